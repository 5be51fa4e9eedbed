// sectflat at the command line: status, both streams, every file left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cli.h"
#include "command_lines.h"
#include "d88_builder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::D88Builder;
using testing_support::expect_run;
using testing_support::interleaved_order;
using testing_support::pattern_data;
using testing_support::RunOptions;
using testing_support::sector;
using testing_support::SectorSpec;
using testing_support::standard_track;

// The fixture hands this line to its base class for the command-line tests. It ends in its own
// newline.
constexpr char kUsage[] =
    "usage: sectflat [-d DISK] [-s SIDE] [-f BYTE] [--] IMAGE OUTPUT\n";

// A sector of the plain image: cylinder, side, R.
using Place = std::tuple<int, int, int>;

// The plain image of |cylinders| cylinders of the sides |first| to |last|,
// |sectors| sectors of 256 bytes a track, each sector's data that of
// sector(c, h, r), except those in |filled|, which are 256 bytes of |fill|.
std::string flat(int cylinders, int first, int last, int sectors = 16,
                 const std::set<Place>& filled = {}, char fill = 0) {
  // Cylinder is the slowest index, then side, then R, so sector (c, h, r) starts at ((c * sides +
  // h - first) * sectors + r - 1) * 256. With both sides and 16 sectors, cylinder 1 side 0 R 9
  // starts at (32 + 8) * 256 = 10240.
  std::string image;
  for (int c = 0; c < cylinders; ++c) {
    for (int h = first; h <= last; ++h) {
      for (int r = 1; r <= sectors; ++r) {
        // |filled| is looked up by the side's real number, not its index among the sides written:
        // an image of side 1 alone still needs places with h = 1.
        image += filled.count({c, h, r}) != 0 ? std::string(256, fill)
                                              : pattern_data(c, h, r, 256);
      }
    }
  }
  return image;
}

// A disk of |cylinders| cylinders, side 0 and, when |two_sided|, side 1, 16
// sectors of 256 bytes a track in R order.
D88Builder disk_of(int cylinders, bool two_sided) {
  // Track entries are numbered 2 * cylinder + side. A one-sided disk sets the even ones only, so
  // its odd entries stay without a track and side 1 counts as absent.
  D88Builder disk;
  for (int c = 0; c < cylinders; ++c) {
    disk.track(2 * c, standard_track(c, 0));
    if (two_sided) disk.track(2 * c + 1, standard_track(c, 1));
  }
  return disk;
}

// The track of cylinder 1, side 0 of a disk of two cylinders and two sides,
// with one thing changed.
std::string disk_with_track_2(const std::vector<SectorSpec>& track) {
  // Setting track 2 again replaces the one disk_of() made. The three sound tracks still hold 16
  // sectors of 256 bytes, so they outvote the changed one and the fault is measured against that
  // geometry.
  return disk_of(2, true).track(2, track).bytes();
}

// Sector R |r| of cylinder |c| side |h|, its data its own, its header's R
// changed to |stored_r|.
SectorSpec flipped(int c, int h, int r, int stored_r) {
  // The data is made from |r| before the header is changed. When -f restores the true R, the
  // output therefore equals flat() with nothing filled; data made from |stored_r| would not match.
  SectorSpec s = sector(c, h, r);
  s.r = stored_r;
  return s;
}

// The track of cylinder 1 side 0 with |s| in place of the sector at |position|. Positions count
// from 1 and must lie in 1 to 16, since nothing checks the index. The track is in R order, so
// position 7 is also where R 7 was.
std::vector<SectorSpec> track_2_with(int position, SectorSpec s) {
  auto track = standard_track(1, 0);
  track[position - 1] = s;
  return track;
}

// Compares output bytes and says where they first differ, rather than
// printing them whole.
void expect_bytes(const std::string& expected, const std::string& actual) {
  // The sizes are compared first and without stopping, so a wrong length is reported as well as
  // the place of the difference.
  EXPECT_EQ(expected.size(), actual.size());
  // The form with four iterators stops at the shorter string's end, so unequal lengths are never
  // read past.
  const auto diff = std::mismatch(expected.begin(), expected.end(),
                                  actual.begin(), actual.end());
  // Both iterators must reach their ends. If |actual| is a proper prefix of 4000 bytes, the second
  // does and the first does not, and the message says byte 4000.
  EXPECT_TRUE(diff.first == expected.end() && diff.second == actual.end())
      << "first difference at byte " << diff.first - expected.begin();
}

// Ties the shared command-line helpers to sectflat: its path, the name its messages bear and its
// usage line. The tests below give run() bare file names and use at() where the test itself needs
// the path of the same file.
class SectflatCli : public testing_support::CommandLineTest {
 protected:
  SectflatCli() : CommandLineTest(SECTFLAT_PATH, "sectflat", kUsage) {}
};

TEST_F(SectflatCli, CommandLine) {
  // A row is arguments, status, standard output and standard error; refused() builds one from the
  // arguments and the message. A bad value is echoed as typed, so an empty one leaves the message
  // ending in a space, and one joined to its option is named without it: -s2 gives "bad side 2".
  // Bytes are tried just past the range, 256 and 0x100, and far past what 64 bits hold.
  const std::vector<testing_support::CommandLineCase> cases = {
      refused({}, "missing IMAGE and OUTPUT"),
      refused({"disk.d88"}, "missing OUTPUT"),
      refused({"-f", "1"}, "missing IMAGE and OUTPUT"),
      refused({"disk.d88", "out.bin", "x"}, "extra operand x"),
      refused({"-x", "disk.d88", "out.bin"}, "unknown option -x"),
      refused({"disk.d88", "out.bin", "--fill"}, "unknown option --fill"),
      refused({"disk.d88", "out.bin", "-f"}, "-f: missing BYTE"),
      refused({"disk.d88", "out.bin", "-s"}, "-s: missing SIDE"),
      refused({"-f", "256", "disk.d88", "out.bin"}, "-f: bad byte 256"),
      refused({"-f", "0x100", "disk.d88", "out.bin"}, "-f: bad byte 0x100"),
      refused({"-f", "0x", "disk.d88", "out.bin"}, "-f: bad byte 0x"),
      refused({"-f", "", "disk.d88", "out.bin"}, "-f: bad byte "),
      refused({"-f", "-1", "disk.d88", "out.bin"}, "-f: bad byte -1"),
      refused({"-f", "+1", "disk.d88", "out.bin"}, "-f: bad byte +1"),
      refused({"-f", "0xe5x", "disk.d88", "out.bin"}, "-f: bad byte 0xe5x"),
      refused({"-f", "99999999999999999999", "disk.d88", "out.bin"},
              "-f: bad byte 99999999999999999999"),
      refused({"-s", "2", "disk.d88", "out.bin"}, "-s: bad side 2"),
      refused({"-s", "side0", "disk.d88", "out.bin"}, "-s: bad side side0"),
      refused({"-s2", "disk.d88", "out.bin"}, "-s: bad side 2"),
      refused({"-s", "01", "disk.d88", "out.bin"}, "-s: bad side 01"),
      refused({"-s0x1", "disk.d88", "out.bin"}, "-s: bad side 0x1"),
      refused({"-d", "0", "disk.d88", "out.bin"}, "-d: bad disk 0"),
      refused({"-d", "-1", "disk.d88", "out.bin"}, "-d: bad disk -1"),
      refused({"-d", "x", "disk.d88", "out.bin"}, "-d: bad disk x"),
      refused({"-d", "", "disk.d88", "out.bin"}, "-d: bad disk "),
      refused({"disk.d88", "out.bin", "-d"}, "-d: missing DISK"),
      {{"-d", "2", "disk.d88", "out.bin"},
       1,
       "",
       "disk.d88: holds 1 disk, no disk 2\n"},
      {{"--version"}, 0, "sectflat (floppy-tools) " PROJECT_VERSION "\n", ""},
      // getopt_long's ways: an abbreviated long option, a cluster whose
      // last option takes the next word, an unknown one inside a cluster.
      {{"--vers"}, 0, "sectflat (floppy-tools) " PROJECT_VERSION "\n", ""},
      refused({"-xs", "0", "disk.d88", "out.bin"}, "unknown option -x"),
      refused({"--fill=7", "disk.d88", "out.bin"}, "unknown option --fill"),
  };
  // The disk has to exist for the row with -d 2: that number is well formed, and only reading the
  // image shows that it holds one disk.
  put("disk.d88", disk_of(2, true).bytes());
  expect_command_lines(cases, "out.bin");
  // --he is taken as --help by the same abbreviation rule of getopt_long that the --vers row
  // relies on.
  expect_help("  -f BYTE ", "--he");
  // This test puts no out.bin itself; the name is in the set because the helper above is given it.
  // A stray temporary file or an output named after an operand would show up here.
  EXPECT_EQ((std::set<std::string>{"disk.d88", "out.bin"}), files());
}

TEST_F(SectflatCli, WhatIsWritten) {
  // Three cases share this image, so they differ only in the -s they pass: none writes both sides,
  // 0 and 1 write one each.
  const std::string two_sided = disk_of(3, true).bytes();
  const struct {
    const char* name;
    std::string image;
    std::vector<std::string> args;  // before the operands
    std::string expected;
  } cases[] = {
      {"one-sided", disk_of(3, false).bytes(), {}, flat(3, 0, 0)},
      {"two-sided", two_sided, {}, flat(3, 0, 1)},
      {"side 0 alone", two_sided, {"-s", "0"}, flat(3, 0, 0)},
      {"side 1 alone", two_sided, {"-s1"}, flat(3, 1, 1)},
      {"the 2D disk, interleaved",
       testing_support::disk_2d(),
       {},
       flat(40, 0, 1)},
      {"eight sectors",
       D88Builder()
           .track(0, standard_track(0, 0, 8, {8, 6, 4, 2, 7, 5, 3, 1}))
           .track(2, standard_track(1, 0, 8))
           .bytes(),
       {},
       flat(2, 0, 0, 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put("disk.d88", c.image);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"disk.d88", "out.bin"});
    expect_run(run(args), 0, "", "");
    expect_bytes(c.expected, get("out.bin"));
    EXPECT_EQ((std::set<std::string>{"disk.d88", "out.bin"}), files());
    // The next case must make its own output. If this one stayed, a run that wrote nothing would
    // be compared with old bytes, and the set of files would still match.
    fs::remove(at("out.bin"));
  }
}

TEST_F(SectflatCli, OptionsMayFollowTheOperands) {
  // The disk is complete, so -f 7 has nothing to fill: no warning appears and the output is that
  // of -s 1 alone.
  put("disk.d88", disk_of(2, true).bytes());
  expect_run(run({"disk.d88", "-s", "1", "out.bin", "-f", "7"}), 0, "", "");
  expect_bytes(flat(2, 1, 1), get("out.bin"));
  // Both names begin with a dash and would be read as options were it not for the "--" before
  // them.
  put("-disk.d88", disk_of(1, false).bytes());
  expect_run(run({"--", "-disk.d88", "-out.bin"}), 0, "", "");
  expect_bytes(flat(1, 0, 0), get("-out.bin"));
  // After "--" an option is an operand too.
  expect_run(run({"--", "disk.d88", "-s"}), 0, "", "");
  // Here -s is the output's name and selects no side, so both sides are written.
  expect_bytes(flat(2, 0, 1), get("-s"));
}

// A disk flattened to one side keeps the cylinders of that side's last
// present track, and its missing tracks are filled.
TEST_F(SectflatCli, CylindersRunToTheLastPresentTrackOfTheSidesWritten) {
  D88Builder disk = disk_of(2, false);
  // Entry 7 is 2 * 3 + 1, cylinder 3 side 1. Side 0 ends at cylinder 1 and side 1 has this track
  // alone, so the three runs below need different cylinder counts: 4 for both sides, 2 for side 0,
  // 4 for side 1.
  disk.track(7, standard_track(3, 1));
  put("disk.d88", disk.bytes());
  // Side 1 holds a track, so both sides are written, up to cylinder 3.
  expect_run(run({"disk.d88", "out.bin"}), 1, "",
             "disk.d88: cylinder 0 side 1: no such track\n"
             "disk.d88: cylinder 1 side 1: no such track\n"
             "disk.d88: cylinder 2 side 0: no such track\n"
             "disk.d88: cylinder 2 side 1: no such track\n"
             "disk.d88: cylinder 3 side 0: no such track\n");
  // One missing track is enough to stop strict mode before an output exists.
  EXPECT_FALSE(fs::exists(at("out.bin")));
  expect_run(run({"-s", "0", "disk.d88", "out.bin"}), 0, "", "");
  expect_bytes(flat(2, 0, 0), get("out.bin"));
  expect_run(run({"-s", "1", "-f", "0", "disk.d88", "out.bin"}), 0, "",
             "disk.d88: warning: cylinder 0 side 1: no such track\n"
             "disk.d88: warning: cylinder 1 side 1: no such track\n"
             "disk.d88: warning: cylinder 2 side 1: no such track\n");
  // Cylinders 0 to 2 of side 1 are filled, 3 * 16 = 48 sectors of zeros, and cylinder 3 follows
  // with its own data. The places name side 1 although it is the only side in the output.
  std::set<Place> filled;
  for (int c = 0; c < 3; ++c) {
    for (int r = 1; r <= 16; ++r) filled.insert({c, 1, r});
  }
  expect_bytes(flat(4, 1, 1, 16, filled, 0), get("out.bin"));
}

// The faults of one track, reported by the first in strict mode and each
// with -f. The track is cylinder 1 side 0 of a two-cylinder two-sided disk
// unless the case says otherwise.
struct FaultCase {
  const char* name;
  // The whole disk image, put as disk.d88 before each run.
  std::string image;
  std::string strict;      // standard error without -f
  std::string salvaged;    // standard error with -f 0xe5
  std::set<Place> filled;  // sectors written as 0xe5 with -f
  /// The bytes kept of the last filled sector, which the end of the disk
  /// cut: the rest of it is 0xe5.
  std::size_t kept = 0;
};

// The places of cylinder 1 side 0 from R |r| to 16: 1 gives the whole track, 9 the last eight
// sectors, and anything above 16 an empty set.
std::set<Place> track_2_from(int r) {
  std::set<Place> places;
  for (; r <= 16; ++r) places.insert({1, 0, r});
  return places;
}

std::vector<FaultCase> fault_cases() {
  const std::string at12 = "disk.d88: cylinder 1 side 0: ";
  // The prefixes end in a colon and a space. Messages that go on with a position take the prefix
  // without those two characters, hence w12.substr(0, w12.size() - 2) in the table: "side 0
  // position 7: ..." and not "side 0: position 7: ...".
  const std::string w12 = "disk.d88: warning: cylinder 1 side 0: ";
  const std::string w13 = "disk.d88: warning: cylinder 1 side 1: ";

  auto seventeen = standard_track(1, 0, 17);
  auto fifteen = standard_track(1, 0, 15);
  // Two sectors, the second of which still gives the count 2. That is the count -f falls back on,
  // so R 1 and 2 are kept and 3 to 16 are missing.
  auto counted_0 = standard_track(1, 0, 2);
  counted_0[0].count = 0x0100;  // the low byte alone is read

  D88Builder missing = disk_of(2, true);
  // Only the table entry is cleared. The zero offset alone means that there is no track, and an
  // offset beyond the file's end, as in the next disk, is treated alike.
  missing.entry(2, 0);
  D88Builder past_end = disk_of(2, true);
  past_end.entry(2, 0x7FFFFFFF);

  // The file ends inside the last track, cylinder 1 side 1, in position 9's
  // data or header.
  const D88Builder whole = disk_of(2, true);
  const std::string full = whole.bytes();
  // A stored sector is a 16-byte header and 256 bytes of data, 272 in all, so position 9 begins 8
  // * 272 = 2176 bytes into the track.
  const std::size_t position_9 = whole.track_offset(3) + 8 * (16 + 256);
  // Position 9 keeps its whole header and 100 bytes of data, which is where the 100 in the
  // expected message and in |kept| comes from.
  const std::string cut_in_data = full.substr(0, position_9 + 16 + 100);
  // Three of the header's 16 bytes are left, too few to tell the sector's R or size, so nothing of
  // position 9 can be kept.
  const std::string cut_in_header = full.substr(0, position_9 + 3);
  std::set<Place> side_1_from_9;
  for (int r = 9; r <= 16; ++r) side_1_from_9.insert({1, 1, r});
  // One warning a sector, 9 first. A cut in the data replaces the line for sector 9 by the one
  // about the bytes kept, so that case drops everything up to the first newline; a cut in the
  // header uses all eight lines.
  std::string side_1_missing;
  for (int r = 9; r <= 16; ++r) {
    side_1_missing += w13 + "no sector " + std::to_string(r) + "\n";
  }

  std::string track_2_missing_from_9;
  for (int r = 9; r <= 16; ++r) {
    track_2_missing_from_9 += w12 + "no sector " + std::to_string(r) + "\n";
  }
  std::string track_2_missing_from_3;
  for (int r = 3; r <= 16; ++r) {
    track_2_missing_from_3 += w12 + "no sector " + std::to_string(r) + "\n";
  }

  // Rows follow the order of FaultCase's fields. Strict mode gives the track's first fault, while
  // -f judges sector by sector: with count 17 only the surplus sector is reported and nothing is
  // filled, and with count 15 sector 16 is filled. A size code that ends the track at position 9
  // costs R 9 to 16, but a readable size that is merely different, 512 at position 5, costs that
  // sector alone.
  return {
      {"missing track", missing.bytes(), at12 + "no such track\n",
       w12 + "no such track\n", track_2_from(1)},
      {"entry past the end", past_end.bytes(), at12 + "no such track\n",
       w12 + "no such track\n", track_2_from(1)},
      {"count 17",
       disk_with_track_2(seventeen),
       at12 + "count 17, the disk's tracks have 16\n",
       w12 + "sector 17 outside 1 to 16\n",
       {}},
      {"count 15",
       disk_with_track_2(fifteen),
       at12 + "count 15, the disk's tracks have 16\n",
       w12 + "no sector 16\n",
       {{1, 0, 16}}},
      // -f takes the count the second header gives.
      {"count 0", disk_with_track_2(counted_0),
       at12 + "count 0, the disk's tracks have 16\n",
       w12.substr(0, w12.size() - 2) +
           " position 1: count 0, where the track's other headers say 2\n" +
           track_2_missing_from_3,
       track_2_from(3)},
      // -f places R 7 by the order of the disk's other tracks.
      {"R twice",
       disk_with_track_2(track_2_with(7, flipped(1, 0, 7, 3))),
       at12 + "sector 3 twice\n",
       w12.substr(0, w12.size() - 2) +
           " position 7: R 3 taken as 7, by the disk's order\n",
       {}},
      {"R outside",
       disk_with_track_2(track_2_with(16, flipped(1, 0, 16, 17))),
       at12 + "sector 17 outside 1 to 16\n",
       w12.substr(0, w12.size() - 2) +
           " position 16: R 17 taken as 16, by the disk's order\n",
       {}},
      {"R 0",
       disk_with_track_2(track_2_with(1, flipped(1, 0, 1, 0))),
       at12 + "sector 0 outside 1 to 16\n",
       w12.substr(0, w12.size() - 2) +
           " position 1: R 0 taken as 1, by the disk's order\n",
       {}},
      {"another size",
       disk_with_track_2(track_2_with(5, sector(1, 0, 5, 2))),
       at12 + "sector 5 is 512 bytes, the disk's are 256\n",
       w12 + "sector 5 is 512 bytes, the disk's are 256\n" + w12 +
           "no sector 5\n",
       {{1, 0, 5}}},
      {"size code 6", disk_with_track_2(track_2_with(9, sector(1, 0, 9, 6))),
       at12 + "position 9 has size code 6, which ends the track\n",
       w12 + "position 9 has size code 6, which ends the track\n" +
           track_2_missing_from_9,
       track_2_from(9)},
      {"cut in data", cut_in_data,
       "disk.d88: cylinder 1 side 1: the file ends at position 9\n",
       w13 + "position 9 is cut short: 100 of 256 bytes kept\n" +
           side_1_missing.substr(side_1_missing.find('\n') + 1),
       side_1_from_9, 100},
      {"cut in header", cut_in_header,
       "disk.d88: cylinder 1 side 1: the file ends at position 9\n",
       w13 + "the file ends at position 9\n" + side_1_missing, side_1_from_9},
  };
}

TEST_F(SectflatCli, StrictModeWritesNothingAndNamesEachTracksFirstFault) {
  for (const FaultCase& c : fault_cases()) {
    SCOPED_TRACE(c.name);
    put("disk.d88", c.image);
    expect_run(run({"disk.d88", "out.bin"}), 1, "", c.strict);
    // The first run finds no output and must not make one, not even a temporary file.
    EXPECT_EQ(std::set<std::string>{"disk.d88"}, files());
    // The second run meets an existing output, which must keep its bytes.
    put("out.bin", "precious");
    expect_run(run({"disk.d88", "out.bin"}), 1, "", c.strict);
    EXPECT_EQ("precious", get("out.bin"));
    EXPECT_EQ((std::set<std::string>{"disk.d88", "out.bin"}), files());
    // The next case begins by expecting disk.d88 alone, so the old output has to go.
    fs::remove(at("out.bin"));
  }
}

TEST_F(SectflatCli, FillWritesWhatIsMissingAndWarnsOfEach) {
  for (const FaultCase& c : fault_cases()) {
    SCOPED_TRACE(c.name);
    put("disk.d88", c.image);
    // An old file of another length is there first, so the run must replace it whole and not write
    // over its start.
    put("out.bin", "precious");
    expect_run(run({"-f", "0xe5", "disk.d88", "out.bin"}), 0, "", c.salvaged);
    // Filled places hold 0xe5 and all others their pattern, so this also checks that a fault in
    // one track leaves the other three as they were.
    std::string expected = flat(2, 0, 1, 16, c.filled, '\xe5');
    if (c.kept > 0) {
      // The cut sector is the last one filled: its first bytes survive.
      const auto [cc, ch, cr] = *c.filled.begin();
      // For {1, 1, 9} this is ((2 + 1) * 16 + 8) * 256 = 14336, where the 100 bytes kept replace
      // the fill. The constant is a size_t so that the product is one too. The local |at| hides
      // the fixture's at() inside this block.
      const std::size_t at = ((cc * 2 + ch) * 16 + (cr - 1)) * std::size_t{256};
      expected.replace(at, c.kept,
                       pattern_data(cc, ch, cr, 256).substr(0, c.kept));
    }
    expect_bytes(expected, get("out.bin"));
    EXPECT_EQ((std::set<std::string>{"disk.d88", "out.bin"}), files());
  }
}

TEST_F(SectflatCli, EveryTrackThatDoesNotFitIsReportedInOrder) {
  // The damage is done in the order 1, 4, 5, 2, and the report must come by cylinder and then
  // side. The geometry stays 16 sectors of 256 bytes: tracks 0, 2, 3 and 4 vote for it, as 2 and 4
  // are changed only after their first sector, against one vote from track 1.
  D88Builder disk = disk_of(3, true);
  disk.track(1, standard_track(0, 1, 15))
      .track(4, track_2_with(2, sector(2, 0, 2, 0)))
      .entry(5, 0);
  auto cut = disk.track(2, track_2_with(3, sector(1, 0, 3, 7)));
  put("disk.d88", cut.bytes());
  expect_run(run({"disk.d88", "out.bin"}), 1, "",
             "disk.d88: cylinder 0 side 1: count 15, the disk's tracks have "
             "16\n"
             "disk.d88: cylinder 1 side 0: position 3 has size code 7, which "
             "ends the track\n"
             "disk.d88: cylinder 2 side 0: sector 2 is 128 bytes, the disk's "
             "are 256\n"
             "disk.d88: cylinder 2 side 1: no such track\n");
  EXPECT_EQ(std::set<std::string>{"disk.d88"}, files());
}

TEST_F(SectflatCli, FillByteForms) {
  // Only the first of three tracks is short, so the other two set the count at 16 and exactly one
  // sector, R 16, takes the fill byte.
  D88Builder disk = disk_of(3, false);
  disk.track(0, standard_track(0, 0, 15));
  put("disk.d88", disk.bytes());
  const std::string warning =
      "disk.d88: warning: cylinder 0 side 0: no sector 16\n";
  // A leading zero does not mean octal: 010 is ten, byte 0x0a, and not eight. Hexadecimal digits
  // may be of either case and have leading zeros, as 0x00ff has.
  for (const auto& [text, byte] :
       std::vector<std::pair<std::string, char>>{{"0", '\0'},
                                                 {"255", '\xff'},
                                                 {"010", '\x0a'},
                                                 {"0x0a", '\x0a'},
                                                 {"0xE5", '\xe5'},
                                                 {"0x00ff", '\xff'}}) {
    SCOPED_TRACE(text);
    expect_run(run({"-f", text, "disk.d88", "out.bin"}), 0, "", warning);
    expect_bytes(flat(3, 0, 0, 16, {{0, 0, 16}}, byte), get("out.bin"));
    // The same value joined to its option, as in -f0x0a, must read the same.
    expect_run(run({"-f" + text, "disk.d88", "out.bin"}), 0, "", warning);
    expect_bytes(flat(3, 0, 0, 16, {{0, 0, 16}}, byte), get("out.bin"));
  }
}

// The geometry is the pair (count, N of the first sector) of most tracks.
TEST_F(SectflatCli, GeometryIsWhatMostTracksHold) {
  auto eight = [](int c, int h) { return standard_track(c, h, 8); };
  // Two tracks of 8 sectors outvote one of 16, so the larger track is the one at fault. The number
  // of tracks decides, not the number of sectors.
  D88Builder majority;
  majority.track(0, eight(0, 0))
      .track(2, standard_track(1, 0))
      .track(4, eight(2, 0));
  put("disk.d88", majority.bytes());
  expect_run(run({"disk.d88", "out.bin"}), 1, "",
             "disk.d88: cylinder 1 side 0: count 16, the disk's tracks have "
             "8\n");

  // A tie goes to the pair met first; side 1 follows side 0.
  D88Builder tie;
  // One vote each: track 0, with 16 sectors, is met before track 1, with 8, so side 1 is reported.
  tie.track(0, standard_track(0, 0)).track(1, eight(0, 1));
  put("disk.d88", tie.bytes());
  expect_run(run({"disk.d88", "out.bin"}), 1, "",
             "disk.d88: cylinder 0 side 1: count 8, the disk's tracks have "
             "16\n");

  // A track votes with the N of its first sector, even when the file cuts
  // that sector short; a track of count 0 does not vote.
  auto big = [](int c) {
    auto t = standard_track(c, 0);
    // Each sector is made anew with size code 3, 1024 bytes, and keeps the R it had.
    for (auto& s : t) s = sector(c, 0, s.r, 3);
    return t;
  };
  // It serves as track 1, cylinder 0 side 1. Without a vote it is still a present track, so side 1
  // is written too, and the absent tracks of cylinders 1 and 2 on that side are faults.
  auto empty = standard_track(1, 1, 1);
  empty[0].count = 0;
  D88Builder sizes;
  sizes.track(0, big(0)).track(1, empty).track(2, standard_track(1, 0));
  sizes.track(4, big(2));
  const std::string whole = sizes.bytes();
  // Track 4 keeps its first header and 1000 of that sector's 1024 bytes. Its vote joins that of
  // track 0, two for 1024 bytes against track 2's one for 256, and then it is reported itself as
  // cut at position 1.
  put("disk.d88", whole.substr(0, sizes.track_offset(4) + 16 + 1000));
  expect_run(run({"disk.d88", "out.bin"}), 1, "",
             "disk.d88: cylinder 0 side 1: count 0, the disk's tracks have "
             "16\n"
             "disk.d88: cylinder 1 side 0: sector 1 is 256 bytes, the disk's "
             "are 1024\n"
             "disk.d88: cylinder 1 side 1: no such track\n"
             "disk.d88: cylinder 2 side 0: the file ends at position 1\n"
             "disk.d88: cylinder 2 side 1: no such track\n");
}

TEST_F(SectflatCli, NoTrackToGoBy) {
  // Both tracks are present but neither can vote: one has count 0, the other a first sector of
  // size code 7. That gives a message of its own, apart from the one for a disk with no track on
  // the sides asked for.
  D88Builder empty_tracks;
  auto t = standard_track(0, 0, 1);
  t[0].count = 0;
  auto seven = standard_track(1, 0, 1);
  seven[0].n = 7;
  empty_tracks.track(0, t).track(2, seven);
  const struct {
    const char* name;
    std::string image;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"no track", D88Builder().bytes(), {}, "disk.d88: no track to write\n"},
      {"side 1 of a one-sided disk",
       disk_of(2, false).bytes(),
       {"-s", "1"},
       "disk.d88: no track to write\n"},
      {"entries past the end",
       D88Builder().entry(0, 0x10000).entry(1, 0x2B0).bytes(),
       {},
       "disk.d88: no track to write\n"},
      {"no votes",
       empty_tracks.bytes(),
       {"-f", "0"},
       "disk.d88: no track holds a sector\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put("disk.d88", c.image);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"disk.d88", "out.bin"});
    expect_run(run(args), 1, "", c.err);
    EXPECT_EQ(std::set<std::string>{"disk.d88"}, files());
  }
}

TEST_F(SectflatCli, NotAD88Image) {
  std::string size = disk_of(1, false).bytes();
  // The size field is the four bytes from 0x1C, lowest first. With the upper three cleared it
  // reads 12, less than the header alone takes.
  size[0x1C] = 12;
  size[0x1D] = size[0x1E] = size[0x1F] = 0;
  std::string largest_media = disk_of(1, false).bytes();
  // This value at 0x1B must be accepted, so the image is run apart from the cases that fail.
  largest_media[0x1B] = 0x40;
  const struct {
    std::string image;
    // A file of 687 bytes is one short of a header. All three cases run with -f 0, which does not
    // excuse an unreadable header.
    std::string err;
  } cases[] = {
      {"",
       "disk.d88: not a D88 image: 0 bytes, shorter than its 688-byte "
       "header\n"},
      {std::string(687, '\0'),
       "disk.d88: not a D88 image: 687 bytes, shorter than its 688-byte "
       "header\n"},
      {size, "disk.d88: not a D88 image: size field 12, below 688\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    put("disk.d88", c.image);
    expect_run(run({"-f", "0", "disk.d88", "out.bin"}), 1, "", c.err);
    EXPECT_EQ(std::set<std::string>{"disk.d88"}, files());
  }
  // It comes after the loop because it succeeds and leaves an out.bin, which the loop's check for
  // disk.d88 alone would not allow.
  put("disk.d88", largest_media);
  expect_run(run({"disk.d88", "out.bin"}), 0, "", "");
}

TEST_F(SectflatCli, DeletedMarksAndStatusesAreCopiedWithAWarning) {
  D88Builder disk = disk_of(2, true);
  auto marked = standard_track(1, 0, 16, interleaved_order());
  // The index is the position less one, and the interleaved order puts R 14, 11, 8 and 5 at
  // positions 2 to 5. The notes must come in that stored order, not in R order, with a sector's
  // mark before its status.
  marked[1].mark = 0x10;    // R 14
  marked[2].status = 0xb0;  // R 11
  marked[3].mark = 0x10;    // R 8, both
  marked[3].status = 0x01;
  marked[4].mark = 0x20;  // R 5: not a deleted mark
  disk.track(2, marked);
  put("disk.d88", disk.bytes());
  const std::string notes =
      "disk.d88: warning: cylinder 1 side 0 sector 14: deleted mark\n"
      "disk.d88: warning: cylinder 1 side 0 sector 11: status 0xb0\n"
      "disk.d88: warning: cylinder 1 side 0 sector 8: deleted mark\n"
      "disk.d88: warning: cylinder 1 side 0 sector 8: status 0x01\n";
  // The notes are warnings only: status 0 without -f, and the marked sectors' data copied like any
  // other.
  expect_run(run({"disk.d88", "out.bin"}), 0, "", notes);
  expect_bytes(flat(2, 0, 1), get("out.bin"));
  // Nothing is missing, so -f changes neither the notes nor the output.
  expect_run(run({"-f", "1", "disk.d88", "out.bin"}), 0, "", notes);
  expect_bytes(flat(2, 0, 1), get("out.bin"));

  // A track that does not fit silences them: its fault alone is reported.
  disk.track(1, standard_track(0, 1, 15));
  put("disk.d88", disk.bytes());
  expect_run(run({"disk.d88", "out2.bin"}), 1, "",
             "disk.d88: cylinder 0 side 1: count 15, the disk's tracks have "
             "16\n");
  // With -f, a sector left out gets its fault and no note. With no other
  // track to tell which of the two R 3 is damaged, neither is kept.
  auto left_out = standard_track(0, 0);
  // Position 4 now repeats R 3, so R 4 is missing as well. The mark and status set on it would
  // each earn a note if the sector were kept.
  left_out[3] = sector(0, 0, 3);
  left_out[3].status = 0xb0;
  left_out[3].mark = 0x10;
  // A single track leaves no other order to compare with, unlike the "R twice" case above, where
  // the other tracks settle it.
  put("disk.d88", disk_of(1, false).track(0, left_out).bytes());
  expect_run(run({"-f", "0", "disk.d88", "out.bin"}), 0, "",
             "disk.d88: warning: cylinder 0 side 0: sector 3 at positions 3 "
             "and 4, neither kept\n"
             "disk.d88: warning: cylinder 0 side 0: no sector 4\n");
}

TEST_F(SectflatCli, StandardOutput) {
  put("disk.d88", disk_of(3, true).bytes());
  RunOptions piped;
  piped.stdout_pipe = true;
  expect_run(run({"disk.d88", "-"}, piped), 0, flat(3, 0, 1), "");
  expect_run(run({"-s", "1", "disk.d88", "-"}), 0, flat(3, 1, 1), "");
  // A dash must not make a file of that name.
  EXPECT_EQ(std::set<std::string>{"disk.d88"}, files());

  // Standard output that is the image is refused before anything is
  // written.
  const std::string image = get("disk.d88");
  RunOptions into_image;
  into_image.stdout_file = "disk.d88";
  expect_run(run({"disk.d88", "-"}, into_image), 1, "",
             "-: same file as disk.d88\n");
  EXPECT_EQ(image, get("disk.d88"));

  // Names that lead to standard output through /proc name the open file,
  // a pipe or the image, and not a file to replace.
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    // Each name is run twice: to a pipe, where the image comes out as it does for "-", and onto
    // the disk image, where it is refused under the name typed.
    expect_run(run({"disk.d88", name}, piped), 0, flat(3, 0, 1), "");
    expect_run(run({"disk.d88", name}, into_image), 1, "",
               std::string(name) + ": same file as disk.d88\n");
    EXPECT_EQ(image, get("disk.d88"));
  }
  put("out.bin", "old");
  RunOptions into_file;
  into_file.stdout_file = "out.bin";
  // Standard output is now an ordinary file other than the image, which is allowed. The bytes land
  // in out.bin, so the captured output is expected empty.
  expect_run(run({"disk.d88", "/dev/stdout"}, into_file), 0, "", "");
  EXPECT_EQ(flat(3, 0, 1), get("out.bin"));
  EXPECT_EQ((std::set<std::string>{"disk.d88", "out.bin"}), files());
}

TEST_F(SectflatCli, OutputThatIsTheImageIsRefused) {
  put("disk.d88", disk_of(2, true).bytes());
  const std::string image = get("disk.d88");
  // A symbolic link stores its target as text, read from the link's own directory, so a bare name
  // is right here. A hard link needs the real path of an existing file, hence at() for both names
  // below.
  fs::create_symlink("disk.d88", at("link.bin"));
  fs::create_hard_link(at("disk.d88"), at("hard.bin"));
  fs::create_symlink("link.bin", at("link2.bin"));
  for (const std::string name :
       {"disk.d88", "./disk.d88", "link.bin", "link2.bin", "hard.bin"}) {
    SCOPED_TRACE(name);
    // The message names the output first and then the image, each as typed, whichever way the two
    // are spelled.
    expect_run(run({"disk.d88", name}), 1, "",
               name + ": same file as disk.d88\n");
    // The roles are swapped: the alias is read and the image's own name is the output. The -f
    // option does not lift the refusal.
    expect_run(run({"-f", "0", name, "disk.d88"}), 1, "",
               "disk.d88: same file as " + name + "\n");
    EXPECT_EQ(image, get("disk.d88"));
    EXPECT_EQ((std::set<std::string>{"disk.d88", "hard.bin", "link.bin",
                                     "link2.bin"}),
              files());
  }
}

TEST_F(SectflatCli, LoopDeviceOfTheImageIsRefused) {
  // A loop device ends at the last whole 512-byte block of its file; the
  // size field counts the padding, so that no bytes follow the disk.
  std::string padded = disk_of(2, true).bytes();
  // Rounds up to a multiple of 512: a length of 18096 becomes 18607 / 512 = 36 blocks, 18432
  // bytes.
  padded.resize((padded.size() + 511) / 512 * 512, '\0');
  for (int i = 0; i < 4; ++i) {
    // Stores the new length lowest byte first: 18432 is 0x4800, so the bytes are 00, 48, 00, 00.
    padded[0x1C + i] = static_cast<char>(padded.size() >> (8 * i) & 0xff);
  }
  put("disk.d88", padded);
  const std::string image = get("disk.d88");
  const testing_support::LoopDevice loop(at("disk.d88"));
  // A second device on the same file has a name of its own, so the two can be told to be one only
  // through the file behind them.
  const testing_support::LoopDevice second(at("disk.d88"));
  // An empty name means that the device could not be attached, and the test is skipped rather than
  // failed.
  if (loop.name().empty() || second.name().empty()) {
    GTEST_SKIP() << "losetup cannot attach a loop device here";
  }
  const std::string& drive = loop.name();
  // The pairs run through file to device, device to file, device to device, and device to a
  // standard output open on the file.
  expect_run(run({"disk.d88", drive}), 1, "",
             drive + ": same file as disk.d88\n");
  expect_run(run({drive, "disk.d88"}), 1, "",
             "disk.d88: same file as " + drive + "\n");
  expect_run(run({drive, second.name()}), 1, "",
             second.name() + ": same file as " + drive + "\n");
  RunOptions into_image;
  into_image.stdout_file = "disk.d88";
  expect_run(run({drive, "-"}, into_image), 1, "",
             "-: same file as " + drive + "\n");
  // Checked once after all four refusals: none may have written through either name.
  EXPECT_EQ(image, get("disk.d88"));
  // A loop device reads as its file does.
  expect_run(run({drive, "out.bin"}), 0, "", "");
  expect_bytes(flat(2, 0, 1), get("out.bin"));
}

TEST_F(SectflatCli, LinkedOutputIsWrittenThrough) {
  put("disk.d88", disk_of(2, false).bytes());
  fs::create_directory(at("sub"));
  put("sub/old.bin", "old");
  // The target is relative to the link's directory: this one leads into sub, and the next, which
  // lies in sub, leads to sub/new.bin.
  fs::create_symlink("sub/old.bin", at("link.bin"));
  fs::create_symlink("new.bin", at("sub/dangling.bin"));
  expect_run(run({"disk.d88", "link.bin"}), 0, "", "");
  // Still being a link shows that the file behind it was written, and not a new file put in the
  // link's place.
  EXPECT_TRUE(fs::is_symlink(at("link.bin")));
  expect_bytes(flat(2, 0, 0), get("sub/old.bin"));
  // A link to nothing makes the file it names, beside the link.
  expect_run(run({"disk.d88", "sub/dangling.bin"}), 0, "", "");
  EXPECT_TRUE(fs::is_symlink(at("sub/dangling.bin")));
  expect_bytes(flat(2, 0, 0), get("sub/new.bin"));
  // Both outputs end up in sub, so a temporary file left over from either run would be seen here.
  EXPECT_EQ((std::set<std::string>{"dangling.bin", "new.bin", "old.bin"}),
            testing_support::list_dir(at("sub")));
}

TEST_F(SectflatCli, ReplacedFileKeepsItsPermissions) {
  put("disk.d88", disk_of(1, false).bytes());
  put("kept.bin", "old");
  // 0640 differs from the 0644 a new file gets under the common umask of 022, so a replacement
  // that forgot the old mode would be noticed.
  fs::permissions(at("kept.bin"), fs::perms(0640));
  expect_run(run({"disk.d88", "kept.bin"}), 0, "", "");
  EXPECT_EQ(fs::perms(0640),
            fs::status(at("kept.bin")).permissions() & fs::perms::mask);
  // The umask can be read only by setting it, so it is set to 0 and put back at once, before the
  // program runs and inherits it.
  const mode_t mask = umask(0);
  umask(mask);
  expect_run(run({"disk.d88", "new.bin"}), 0, "", "");
  // A new file gets 0666 less the umask: 0644 for 022.
  EXPECT_EQ(fs::perms(0666 & ~mask),
            fs::status(at("new.bin")).permissions() & fs::perms::mask);
}

TEST_F(SectflatCli, FailedWriteLeavesTheOldOutput) {
  // The output would be 40 * 2 * 16 * 256 = 327680 bytes, well over the limit set below, so
  // writing fails partway.
  put("disk.d88", disk_of(40, true).bytes());
  put("out.bin", "old");
  RunOptions limited;
  limited.file_size_limit = 100000;
  expect_run(run({"disk.d88", "out.bin"}, limited), 1, "",
             "out.bin: File too large\n");
  EXPECT_EQ("old", get("out.bin"));
  EXPECT_EQ((std::set<std::string>{"disk.d88", "out.bin"}), files());
  // With no old file to keep, neither new.bin nor a partial file under another name may remain.
  expect_run(run({"disk.d88", "new.bin"}, limited), 1, "",
             "new.bin: File too large\n");
  EXPECT_EQ((std::set<std::string>{"disk.d88", "out.bin"}), files());
}

// An output name as long as a file system takes still gets its temporary
// file beside it, under a shorter name, and nothing else is left behind.
TEST_F(SectflatCli, LongestOutputNameIsWritten) {
  put("disk.d88", disk_of(1, false).bytes());
  // 255 bytes is the longest name usual Linux file systems take, so a temporary name made by
  // adding to it would be refused.
  const std::string name(255, 'b');
  put(name, "old");
  expect_run(run({"disk.d88", name}), 0, "", "");
  EXPECT_EQ(flat(1, 0, 0), get(name));
  EXPECT_EQ((std::set<std::string>{"disk.d88", name}), files());
}

// With standard output closed, the help and the version are lost: a
// failure, said of standard output.
TEST_F(SectflatCli, ClosedStandardOutputIsAFailure) {
  expect_closed_output_fails();
}

TEST_F(SectflatCli, FilesThatCannotBeUsed) {
  put("disk.d88", disk_of(1, false).bytes());
  fs::create_directory(at("sub"));
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"nosuch.d88", "out.bin"}, "nosuch.d88: No such file or directory\n"},
      {{"sub", "out.bin"}, "sub: Is a directory\n"},
      {{"disk.d88", "sub"}, "sub: Is a directory\n"},
      {{"disk.d88", "nosuch/out.bin"},
       "nosuch/out.bin: No such file or directory\n"},
      {{"disk.d88", "disk.d88/out.bin"}, "disk.d88/out.bin: Not a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    expect_run(run(c.args), 1, "", c.err);
    EXPECT_EQ((std::set<std::string>{"disk.d88", "sub"}), files());
    // An output that is a directory must not get a temporary file inside it.
    EXPECT_TRUE(fs::is_empty(at("sub")));
  }
}

TEST_F(SectflatCli, DeviceIsWrittenDirectly) {
  put("disk.d88", disk_of(2, true).bytes());
  expect_run(run({"disk.d88", "/dev/null"}), 0, "", "");
  // Were the output put in place by renaming, a run with enough rights would turn /dev/null into a
  // regular file.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// For a disk whose tracks all fit, each side-0 track of the output is what
// sectcut copies of that track, its positions taken in R order; and slotpad
// makes of the output the slot image of its size.
TEST(SectflatAgainstSectcut, OutputIsSectcutsTracksInROrder) {
  // The seed is fixed, so the generator gives the same numbers in each run and a failing round can
  // be repeated.
  std::mt19937 random(17);
  for (int round = 0; round < 12; ++round) {
    const int cylinders = 1 + static_cast<int>(random() % 12);
    // Odd rounds are two-sided, so each layout gets six of the twelve.
    const bool two_sided = round % 2 == 1;
    const int sectors = 1 + static_cast<int>(random() % 16);
    D88Builder disk;
    std::map<int, std::vector<int>> orders;  // of the side-0 tracks
    for (int c = 0; c < cylinders; ++c) {
      for (int h = 0; h <= (two_sided ? 1 : 0); ++h) {
        std::vector<int> order;
        for (int r = 1; r <= sectors; ++r) order.push_back(r);
        // The order is shuffled anew for each track, so no track can be put right by the order of
        // another.
        std::shuffle(order.begin(), order.end(), random);
        // Side 1 is shuffled as well, but only side 0 is compared with sectcut below, so only its
        // order is kept.
        if (h == 0) orders[c] = order;
        disk.track(2 * c + h, standard_track(c, h, sectors, order));
      }
    }
    SCOPED_TRACE(testing::Message() << cylinders << " cylinders, " << sectors
                                    << " sectors, two-sided " << two_sided);
    testing_support::TempDir dir;
    testing_support::write_file(dir.path() / "disk.d88", disk.bytes());
    expect_run(testing_support::run_in(dir.path(), SECTFLAT_PATH,
                                       {"disk.d88", "disk.bin"}),
               0, "", "");
    const std::string output =
        testing_support::read_file(dir.path() / "disk.bin");
    const int sides = two_sided ? 2 : 1;
    const std::size_t track_bytes = 256u * sectors;
    // This stops the test at a wrong size, because the substr() calls below would throw on an
    // offset past the end.
    ASSERT_EQ(track_bytes * sides * cylinders, output.size());
    for (int c = 0; c < cylinders; ++c) {
      const std::string n = std::to_string(c);
      expect_run(testing_support::run_in(dir.path(), SECTCUT_PATH,
                                         {"disk.d88", "track.bin", n, "1", n,
                                          std::to_string(sectors)}),
                 0, "", "");
      const std::string stored =
          testing_support::read_file(dir.path() / "track.bin");
      std::string in_r_order(track_bytes, '\0');
      for (int p = 0; p < sectors; ++p) {
        // The sector at position p + 1 moves to the place of its R. With the order 3, 1, 2 the
        // stored sectors go to offsets 512, 0 and 256.
        in_r_order.replace(256u * (orders[c][p] - 1), 256,
                           stored.substr(256u * p, 256));
      }
      // Side 0 of cylinder c starts after c whole cylinders: with two sides of 16 sectors,
      // cylinder 1 starts at 8192.
      EXPECT_EQ(in_r_order, output.substr(track_bytes * sides * c, track_bytes))
          << "cylinder " << c;
    }
    std::vector<std::string> slot_args = {"disk", "-0"};
    if (!two_sided) slot_args.push_back("-1d");
    expect_run(testing_support::run_in(dir.path(), SLOTPAD_PATH, slot_args), 0,
               "", "");
    const std::uintmax_t slots = output.size() / 256;
    // Each 256-byte sector takes a 512-byte slot. A one-sided disk adds 8192 bytes, 16 more slots,
    // for each full 16, and the division drops the rest: 40 sectors give 20480 + 2 * 8192 = 36864,
    // and fewer than 16 add nothing.
    EXPECT_EQ(512 * slots + (two_sided ? 0 : 8192 * (slots / 16)),
              fs::file_size(dir.path() / "disk.p31"));
  }
}

}  // namespace
