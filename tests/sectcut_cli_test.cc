// sectcut at the command line: status, both streams, every file left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "d88_builder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::D88Builder;
using testing_support::expect_run;
using testing_support::interleaved_order;
using testing_support::pattern_data;
using testing_support::RunResult;
using testing_support::sector;
using testing_support::SectorSpec;
using testing_support::standard_track;

constexpr char kUsage[] =
    "Usage: sectcut infile outfile start-track start-sector end-track "
    "end-sector\n";

// Data of the sector stored at |position| (from 1) of side-0 track |track|
// of disk_2d(): tracks of cylinders 3, 7, 11, ... are interleaved.
std::string disk_2d_sector(int track, int position) {
  const int r = track % 4 == 3 ? interleaved_order()[position - 1] : position;
  return pattern_data(track, 0, r, 256);
}

class SectcutCli : public testing_support::CliTest {
 protected:
  SectcutCli() : CliTest(SECTCUT_PATH) {}

  // Runs "sectcut disk.d88 out.bin" with the four numbers given.
  RunResult cut(const std::vector<std::string>& numbers) const {
    std::vector<std::string> args = {"disk.d88", "out.bin"};
    args.insert(args.end(), numbers.begin(), numbers.end());
    return run(args);
  }
};

TEST_F(SectcutCli, WrongArgumentCountOpensNothing) {
  put("disk.d88", testing_support::disk_2d());
  expect_run(run({"disk.d88", "out.bin", "0", "1", "0"}), 1, "", kUsage);
  EXPECT_EQ(std::set<std::string>{"disk.d88"}, files());
  put("out.bin", "precious");
  expect_run(run({"disk.d88", "out.bin", "0", "1", "0"}), 1, "", kUsage);
  expect_run(run({"disk.d88", "out.bin", "0", "1", "0", "1", "x"}), 1, "",
             kUsage);
  expect_run(run({}), 1, "", kUsage);
  EXPECT_EQ("precious", get("out.bin"));
}

TEST_F(SectcutCli, ImageThatCannotBeOpened) {
  expect_run(cut({"0", "1", "0", "1"}), 1, "",
             "disk.d88: No such file or directory\n");
  expect_run(run({"", "out.bin", "0", "1", "0", "1"}), 1, "",
             ": No such file or directory\n");
  EXPECT_TRUE(files().empty());
}

struct RangeCase {
  std::vector<std::string> numbers;
  const char* message;  // nullptr: the numbers pass
};

// Failing numbers print their message on standard output and leave an
// existing output file as it was; a number too large for 32 bits fails as
// one out of range. Which numbers pass, and in which order the tests come,
// are range_error's unit tests.
TEST_F(SectcutCli, NumberTests) {
  const RangeCase cases[] = {
      {{"99999999999", "1", "0", "1"}, "start track no. illigal \n"},
      {{"4294967296", "1", "0", "1"}, "start track no. illigal \n"},  // not 0
      {{"5", "1", "4", "1"}, "end track no. illigal \n"},
      {{"0", "x", "0", "1"}, "start sector no. illigal \n"},
      {{"0", "-99999999999", "0", "1"}, "start sector no. illigal \n"},
      {{"0", "4294967297", "0", "1"}, "start sector no. illigal \n"},  // not 1
      {{"0", "1", "0", ""}, "end sector no. illigal \n"},
  };
  put("disk.d88", testing_support::disk_2d());
  put("out.bin", "precious");
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.numbers));
    expect_run(cut(c.numbers), 1, c.message, "");
    EXPECT_EQ("precious", get("out.bin"));
  }
  EXPECT_EQ((std::set<std::string>{"disk.d88", "out.bin"}), files());
}

TEST_F(SectcutCli, NumbersAreReadLikeAtoi) {
  put("disk.d88", testing_support::disk_2d());
  // "abc" as a track is 0; " 7", "+7" and "7x" are all 7.
  expect_run(cut({"abc", " 7", "0x", "7x"}), 0, "", "");
  EXPECT_EQ(disk_2d_sector(0, 7), get("out.bin"));
  expect_run(cut({"\t\n 1", "+7", "1", "8 sectors"}), 0, "", "");
  EXPECT_EQ(disk_2d_sector(1, 7) + disk_2d_sector(1, 8), get("out.bin"));
}

TEST_F(SectcutCli, SelectionByTrackAndPosition) {
  auto positions = [](int track, int first, int last) {
    std::string data;
    for (int p = first; p <= last; ++p) data += disk_2d_sector(track, p);
    return data;
  };
  struct Case {
    std::vector<std::string> numbers;
    std::string expected;
  } cases[] = {
      {{"3", "3", "3", "3"}, positions(3, 3, 3)},  // stored order, not R
      {{"2", "15", "3", "2"}, positions(2, 15, 16) + positions(3, 1, 2)},
      {{"5", "9", "5", "4"}, ""},
      {{"0", "1", "0", "16"}, positions(0, 1, 16)},
      {{"6", "16", "9", "1"},
       positions(6, 16, 16) + positions(7, 1, 16) + positions(8, 1, 16) +
           positions(9, 1, 1)},
  };
  put("disk.d88", testing_support::disk_2d());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.numbers));
    expect_run(cut(c.numbers), 0, "", "");
    EXPECT_EQ(c.expected, get("out.bin"));
  }
}

TEST_F(SectcutCli, WholeTwoSidedDiskGivesItsSideZeroInStoredOrder) {
  const std::string disk = testing_support::disk_2d();
  ASSERT_EQ(348848u, disk.size());
  put("disk.d88", disk);
  expect_run(cut({"0", "1", "39", "16"}), 0, "", "");
  std::string expected;
  for (int t = 0; t < 40; ++t) {
    for (int p = 1; p <= 16; ++p) expected += disk_2d_sector(t, p);
  }
  EXPECT_EQ(expected, get("out.bin"));
  EXPECT_EQ((std::set<std::string>{"disk.d88", "out.bin"}), files());
}

TEST_F(SectcutCli, MissingTrackStopsTheWalk) {
  put("disk.d88", testing_support::disk_2d());
  // Entry 80, cylinder 40, is 0; 82 to 163 have no side-0 entry at all.
  expect_run(cut({"39", "15", "41", "1"}), 1, "Error!\nTrack no.40 not found\n",
             "");
  const std::string copied = disk_2d_sector(39, 15) + disk_2d_sector(39, 16);
  EXPECT_EQ(copied, get("out.bin"));
  // A run that stops before its first byte leaves the output as it was.
  for (const char* track : {"40", "81", "82", "163"}) {
    expect_run(cut({track, "1", track, "1"}), 1,
               std::string("Error!\nTrack no.") + track + " not found\n", "");
    EXPECT_EQ(copied, get("out.bin"));
  }
}

TEST_F(SectcutCli, LastSideZeroTrackIsCopied) {
  D88Builder disk;
  disk.track(0, standard_track(0, 0, 1)).track(162, standard_track(81, 0, 2));
  put("disk.d88", disk.bytes());
  expect_run(cut({"81", "2", "81", "16"}), 0, "", "");
  EXPECT_EQ(pattern_data(81, 0, 2, 256), get("out.bin"));
}

TEST_F(SectcutCli, SectorCountsOtherThanSixteen) {
  D88Builder disk;
  auto long_track = standard_track(0, 0, 20);
  auto counted_16 = standard_track(2, 0, 16);
  counted_16[0].count = 0x0110;  // only the low byte, 16, is read
  counted_16[1].count = 0;       // and only the first header's copy
  auto empty = standard_track(3, 0, 2);
  empty[0].count = 0x0100;  // low byte 0: no sectors, none read
  empty[1].n = 3;
  disk.track(0, long_track)
      .track(2, standard_track(1, 0, 20))
      .track(4, counted_16)
      .track(6, empty)
      .track(8, standard_track(4, 0, 4));
  put("disk.d88", disk.bytes());

  auto data = [](const std::vector<SectorSpec>& t, int first, int last) {
    std::string d;
    for (int p = first; p <= last; ++p) d += t[p - 1].data;
    return d;
  };
  // Positions past 16 are copied on a start track that is not the end track
  // and on the tracks between; a start sector past the count copies nothing.
  expect_run(cut({"0", "16", "2", "16"}), 0, "", "");
  EXPECT_EQ(data(long_track, 16, 20) + data(standard_track(1, 0, 20), 1, 20) +
                data(counted_16, 1, 16),
            get("out.bin"));
  expect_run(cut({"3", "1", "4", "16"}), 0, "", "");
  EXPECT_EQ(data(standard_track(4, 0, 4), 1, 4), get("out.bin"));
  expect_run(cut({"4", "5", "4", "16"}), 0, "", "");
  EXPECT_EQ("", get("out.bin"));
}

TEST_F(SectcutCli, SizeFieldIsNotConsulted) {
  auto track = standard_track(0, 0, 3);
  track[0].size_field = 1024;
  put("disk.d88", D88Builder().track(0, track).bytes());
  expect_run(cut({"0", "1", "0", "3"}), 0, "", "");
  EXPECT_EQ(track[0].data + track[1].data + track[2].data, get("out.bin"));
}

TEST_F(SectcutCli, SectorOfAnotherSizeIsAnErrorEvenWhenNotSelected) {
  auto track = standard_track(0, 0, 4);
  track[3] = sector(0x0A, 0x01, 0xF3, 2);
  put("disk.d88",
      D88Builder().track(0, standard_track(0, 0, 16)).track(2, track).bytes());
  expect_run(cut({"0", "16", "1", "2"}), 1,
             "Error!\nN is illigal CHRN=0a:01:f3:02\n", "");
  EXPECT_EQ(pattern_data(0, 0, 16, 256) + track[0].data + track[1].data,
            get("out.bin"));
}

TEST_F(SectcutCli, ImageEndingInsideSelectedDataKeepsWhatWasRead) {
  D88Builder disk;
  disk.track(0, standard_track(0, 0, 4));
  const std::string whole = disk.bytes();
  const std::size_t third = disk.track_offset(0) + 2 * 272;
  put("disk.d88", whole.substr(0, third + 16 + 100));
  expect_run(cut({"0", "2", "0", "4"}), 1,
             "Error!\nFile length illigal CHRN=00:00:03:01\n", "");
  EXPECT_EQ(whole.substr(third - 256, 256) + whole.substr(third + 16, 100),
            get("out.bin"));

  // An end among the twelve bytes after C, H, R, N shows at the data. Nothing
  // was selected before it, so no output is created.
  fs::remove(at("out.bin"));
  put("disk.d88", whole.substr(0, third + 9));
  expect_run(cut({"0", "4", "0", "4"}), 1,
             "Error!\nFile length illigal CHRN=00:00:03:01\n", "");
  EXPECT_EQ(std::set<std::string>{"disk.d88"}, files());
}

TEST_F(SectcutCli, CutHeaderPrintsMinusOneAsEightDigits) {
  D88Builder disk;
  disk.track(0, standard_track(0, 0, 4));
  const std::string whole = disk.bytes();
  const std::size_t fourth = disk.track_offset(0) + 3 * 272;
  put("disk.d88", whole.substr(0, fourth + 2));
  expect_run(cut({"0", "1", "0", "1"}), 1,
             "Error!\nN is illigal CHRN=00:00:ffffffff:ffffffff\n", "");
  EXPECT_EQ(pattern_data(0, 0, 1, 256), get("out.bin"));
}

// A track whose sector count cannot be read, because its offset or its count
// byte lies at or past the end of the file or the end cut off its entry, is
// one the image does not hold. The output keeps what was copied before it.
TEST_F(SectcutCli, TrackWhoseCountCannotBeReadIsNotFound) {
  D88Builder two_tracks;
  two_tracks.track(0, standard_track(0, 0, 1))
      .track(4, standard_track(2, 0, 1));
  two_tracks.entry(2, 0x00100000);  // track 1 far past the end
  D88Builder one_track;
  one_track.track(0, standard_track(0, 0, 1));
  const std::string disk = testing_support::disk_2d();
  std::string noise(100, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) {
    noise[i] = static_cast<char>(i * 37 + 11);
  }
  D88Builder disk_layout;  // the offsets of disk_2d()'s tracks
  for (int e = 0; e < 80; ++e)
    disk_layout.track(e, standard_track(e / 2, e % 2));
  std::string side0_before_20;
  for (int t = 0; t < 20; ++t) {
    for (int p = 1; p <= 16; ++p) side0_before_20 += disk_2d_sector(t, p);
  }

  const struct {
    const char* what;
    std::string image;
    std::vector<std::string> numbers;
    int track;
    std::string copied;
  } cases[] = {
      {"offset past the end",
       two_tracks.bytes(),
       {"0", "1", "2", "1"},
       1,
       pattern_data(0, 0, 1, 256)},
      {"count byte past the end",
       one_track.bytes().substr(0, one_track.track_offset(0) + 4),
       {"0", "1", "0", "1"},
       0,
       ""},
      {"empty file", "", {"0", "1", "0", "1"}, 0, ""},
      {"100 bytes that are no image", noise, {"0", "1", "0", "1"}, 0, ""},
      {"cut inside the track table",
       disk.substr(0, 0x20 + 8 * 5 + 2),
       {"0", "1", "39", "16"},
       0,
       ""},
      {"entry of the track asked for cut off",
       disk.substr(0, 0x20 + 8 * 5 + 2),
       {"5", "1", "5", "1"},
       5,
       ""},
      {"cut at the start of track 20",
       disk.substr(0, disk_layout.track_offset(40)),
       {"0", "1", "39", "16"},
       20,
       side0_before_20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(at("out.bin"));
    put("disk.d88", c.image);
    expect_run(cut(c.numbers), 1,
               "Error!\nTrack no." + std::to_string(c.track) + " not found\n",
               "");
    if (c.copied.empty()) {
      EXPECT_EQ(std::set<std::string>{"disk.d88"}, files());
    } else {
      EXPECT_EQ(c.copied, get("out.bin"));
    }
  }
  expect_run(run({"/dev/null", "out.bin", "0", "1", "0", "1"}), 1,
             "Error!\nTrack no.0 not found\n", "");
}

// Swapped arguments name the only copy of a dump as the output: the run
// stops at the first track, before it has a byte to write, and the dump
// keeps every byte.
TEST_F(SectcutCli, SwappedArgumentsLeaveTheImageIntact) {
  const std::string disk = testing_support::disk_2d();
  put("disk.d88", disk);
  put("boot.bin", std::string(256, '\x3E'));
  expect_run(run({"boot.bin", "disk.d88", "0", "1", "0", "1"}), 1,
             "Error!\nTrack no.0 not found\n", "");
  EXPECT_EQ(disk, get("disk.d88"));
  EXPECT_EQ((std::set<std::string>{"boot.bin", "disk.d88"}), files());
}

// A plain file that happens to read as a D88 image: its track 0 has one
// 256-byte sector, so swapped arguments give sectcut a byte to write.
std::string d88_looking_plain_file() {
  std::string bytes(4096, '\0');
  bytes[0x20] = 0x30;
  bytes[0x33] = 1;
  bytes[0x34] = 1;
  return bytes;
}

// An existing output that is a D88 image is never replaced: not with
// swapped arguments over a plain file that reads as an image, not with one
// image's sectors over another. A run that stops before its first byte
// keeps its own messages.
TEST_F(SectcutCli, ExistingD88ImageIsNotReplaced) {
  const std::string disk = testing_support::disk_2d();
  put("disk.d88", disk);
  put("plain.bin", d88_looking_plain_file());
  put("other.d88", disk);
  const std::string kept = ": is a D88 image, not replaced\n";
  expect_run(run({"plain.bin", "disk.d88", "0", "1", "0", "1"}), 1, "",
             "disk.d88" + kept);
  expect_run(run({"disk.d88", "other.d88", "0", "1", "0", "1"}), 1, "",
             "other.d88" + kept);
  expect_run(run({"disk.d88", "other.d88", "5", "16", "5", "1"}), 1, "",
             "other.d88" + kept);
  put("boot.bin", std::string(256, '\x3E'));
  expect_run(run({"boot.bin", "disk.d88", "0", "1", "0", "1"}), 1,
             "Error!\nTrack no.0 not found\n", "");
  EXPECT_EQ(disk, get("disk.d88"));
  EXPECT_EQ(disk, get("other.d88"));
  EXPECT_EQ(d88_looking_plain_file(), get("plain.bin"));

  // The plain file that reads as an image is no image, and is replaced.
  expect_run(run({"disk.d88", "plain.bin", "0", "1", "0", "1"}), 0, "", "");
  EXPECT_EQ(disk_2d_sector(0, 1), get("plain.bin"));
}

// An output that holds a D88 disk is kept, though the disk is cut short or
// its size field is off; what holds none is replaced as any output is: a
// plain file, one whose media byte is not an image's, one shorter than the
// header, and /dev/null.
TEST_F(SectcutCli, OutputThatHoldsNoD88DiskIsReplaced) {
  const std::string disk = testing_support::disk_2d();
  put("disk.d88", disk);
  std::string unknown_media = disk;
  unknown_media[0x1B] = 0x50;
  std::string wrong_size = disk;
  wrong_size[0x1C] = static_cast<char>(wrong_size[0x1C] + 1);
  std::string short_header(0x2AF, '\0');
  short_header[0x1C] = static_cast<char>(0xAF);
  short_header[0x1D] = 0x02;
  for (const std::string& existing :
       {disk.substr(0, 1000), wrong_size, unknown_media}) {
    put("out.bin", existing);
    expect_run(cut({"0", "1", "0", "1"}), 1, "",
               "out.bin: is a D88 image, not replaced\n");
    EXPECT_EQ(existing, get("out.bin"));
  }
  for (const std::string& existing :
       {std::string("plain bytes"), short_header}) {
    put("out.bin", existing);
    expect_run(cut({"0", "1", "0", "1"}), 0, "", "");
    EXPECT_EQ(disk_2d_sector(0, 1), get("out.bin"));
  }
  expect_run(run({"disk.d88", "/dev/null", "0", "1", "0", "1"}), 0, "", "");
  EXPECT_EQ(disk, get("disk.d88"));
}

// With standard output closed at start, its names lead to the /dev/null
// that holds its place, which would swallow the sectors.
TEST_F(SectcutCli, OutputNamedAsAClosedStandardOutputIsRefused) {
  put("disk.d88", testing_support::disk_2d());
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    expect_run(run({"disk.d88", name, "0", "1", "0", "1"}, {1}), 1, "",
               std::string(name) + ": Bad file descriptor\n");
  }
  expect_run(run({"disk.d88", "/dev/stdout", "0", "1", "0", "1"}), 0,
             disk_2d_sector(0, 1), "");
  expect_run(run({"disk.d88", "/dev/null", "0", "1", "0", "1"}, {1}), 0, "",
             "");
}

TEST_F(SectcutCli, RangeThatSelectsNothingStillCreatesAnEmptyOutput) {
  put("disk.d88", testing_support::disk_2d());
  expect_run(cut({"5", "16", "5", "1"}), 0, "", "");
  EXPECT_EQ("", get("out.bin"));
  put("out.bin", "old");
  expect_run(cut({"5", "16", "5", "1"}), 0, "", "");
  EXPECT_EQ("", get("out.bin"));
}

TEST_F(SectcutCli, OutputThatIsTheImageIsRefused) {
  const std::string disk = testing_support::disk_2d();
  put("disk.d88", disk);
  expect_run(run({"disk.d88", "disk.d88", "0", "1", "0", "1"}), 1, "",
             "disk.d88: same file as disk.d88\n");
  EXPECT_EQ(disk, get("disk.d88"));
}

// Devices are compared by the device they stand for: a raw drive or a loop
// device is never written while it is being read.
TEST_F(SectcutCli, OutputThatIsTheImageDeviceIsRefused) {
  expect_run(run({"/dev/null", "/dev/null", "0", "1", "0", "1"}), 1, "",
             "/dev/null: same file as /dev/null\n");
  // Two different devices are two files.
  expect_run(run({"/dev/zero", "/dev/null", "0", "1", "0", "1"}), 1,
             "Error!\nTrack no.0 not found\n", "");
}

// A loop device that no file is attached to: a block device of size 0, as
// an empty drive is. Empty when the machine has none. The highest one is
// taken, as losetup, which attaches the lowest free one for another test,
// is least likely to take it meanwhile.
std::string unattached_loop_device() {
  for (int n = 63; n >= 0; --n) {
    const std::string name = "loop" + std::to_string(n);
    std::ifstream size("/sys/block/" + name + "/size");
    long long sectors = -1;
    if (size >> sectors && sectors == 0 && fs::exists("/dev/" + name)) {
      return "/dev/" + name;
    }
  }
  return "";
}

// Block devices refuse to be positioned past their end, which for an image
// is a track the image does not hold, as it is in a file. And a block device
// is never written while it is read, through a second node neither.
TEST_F(SectcutCli, BlockDeviceIsReadAsAFileIs) {
  const std::string drive = unattached_loop_device();
  if (drive.empty()) GTEST_SKIP() << "no unattached loop device";
  expect_run(run({drive, "out.bin", "0", "1", "0", "1"}), 1,
             "Error!\nTrack no.0 not found\n", "");
  EXPECT_TRUE(files().empty());
  expect_run(run({drive, drive, "0", "1", "0", "1"}), 1, "",
             drive + ": same file as " + drive + "\n");
}

TEST_F(SectcutCli, SecondNodeOfABlockDeviceIsTheDevice) {
  const std::string drive = unattached_loop_device();
  struct stat device;
  if (drive.empty() || stat(drive.c_str(), &device) != 0) {
    GTEST_SKIP() << "no unattached loop device";
  }
  if (mknod(at("node").c_str(), S_IFBLK | 0600, device.st_rdev) != 0) {
    GTEST_SKIP() << "mknod: " << std::strerror(errno);
  }
  expect_run(run({drive, "node", "0", "1", "0", "1"}), 1, "",
             "node: same file as " + drive + "\n");
}

TEST_F(SectcutCli, OutputThatCannotBeOpened) {
  put("disk.d88", testing_support::disk_2d());
  expect_run(run({"disk.d88", "no/such/out.bin", "0", "1", "0", "1"}), 1, "",
             "no/such/out.bin: No such file or directory\n");
  expect_run(run({"disk.d88", "", "0", "1", "0", "1"}), 1, "",
             ": No such file or directory\n");
  EXPECT_EQ(std::set<std::string>{"disk.d88"}, files());
}

TEST_F(SectcutCli, WriteFailureIsAnError) {
  put("disk.d88", testing_support::disk_2d());
  expect_run(run({"disk.d88", "/dev/full", "0", "1", "0", "1"}), 1, "",
             "/dev/full: No space left on device\n");
  fs::create_symlink("/dev/full", at("full.bin"));
  expect_run(run({"disk.d88", "full.bin", "0", "1", "39", "16"}), 1, "",
             "full.bin: No space left on device\n");
  // An image error keeps its own messages and status; the output is closed
  // after it, and its failure is reported too.
  expect_run(run({"disk.d88", "/dev/full", "39", "16", "40", "1"}), 1,
             "Error!\nTrack no.40 not found\n",
             "/dev/full: No space left on device\n");
}

TEST_F(SectcutCli, ReadFailureIsNotTheEndOfTheFile) {
  fs::create_directory(at("disk.d88"));
  expect_run(cut({"0", "1", "0", "1"}), 1, "", "disk.d88: Is a directory\n");
  EXPECT_EQ(std::set<std::string>{"disk.d88"}, files());
  put("out.bin", "precious");
  expect_run(cut({"0", "1", "0", "1"}), 1, "", "disk.d88: Is a directory\n");
  EXPECT_EQ("precious", get("out.bin"));
}

// Started with its standard input and output closed, the tool must not let
// the files it opens take their numbers: the image error below would land in
// the output file.
TEST_F(SectcutCli, ClosedStandardDescriptorsAreNotReused) {
  put("disk.d88", testing_support::disk_2d());
  const RunResult r =
      run({"disk.d88", "out.bin", "39", "16", "40", "1"}, {0, 1});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(disk_2d_sector(39, 16), get("out.bin"));
}

}  // namespace
