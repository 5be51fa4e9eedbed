// The output guard at the command line, run over every tool that writes an
// output: each row names a tool, its input and output files and a command
// line that writes the output. A new tool gets every case by adding a row.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "cli.h"
#include "d88_builder.h"
#include "plain_image.h"
#include "slot_model.h"

namespace {

namespace fs = std::filesystem;
using testing_support::expect_run;
using testing_support::RunResult;

struct ToolRow {
  const char* tool;
  std::string program;
  std::string input;   // the file the tool reads
  std::string output;  // the file it writes
  std::vector<std::string> args;
  std::string input_bytes;
  std::string output_bytes;  // what a run leaves in the output
  /// What the tool says of an input that is /dev/null: "" when it reads
  /// it, so that only the guard can refuse the run.
  std::string empty_device_error;
  /// The tool reads its input by position, not as a stream.
  bool positions_input;
  /// The input is a D88 disk, which no tool replaces as its output.
  bool input_is_disk;
  /// The tool writes a regular output to a new file and renames it over
  /// the output's name, so a failed run leaves the output as it was.
  bool replaces_output;
};

using testing_support::plain_image;

// disk_2d() as sectflat writes it: every cylinder's side 0 then side 1,
// each track's sectors in R order.
std::string flat_disk_2d() {
  std::string bytes;
  for (int c = 0; c < 40; ++c) {
    for (int h = 0; h < 2; ++h) {
      for (int r = 1; r <= 16; ++r) {
        bytes += testing_support::pattern_data(c, h, r, 256);
      }
    }
  }
  return bytes;
}

std::vector<ToolRow> tool_rows() {
  const std::string disk = testing_support::disk_2d();
  // A loop device ends at the last whole 512-byte block of its file, so the
  // image sectflat reads through one is padded to whole blocks.
  // Its size field counts the padding, which holds no track.
  std::string padded = disk + std::string(512 - disk.size() % 512, '\0');
  for (int i = 0; i < 4; ++i) {
    padded[0x1C + i] = static_cast<char>(padded.size() >> (8 * i) & 0xff);
  }
  return {
      {"slotpad",
       SLOTPAD_PATH,
       "disk.bin",
       "disk.p31",
       {"disk", "-0"},
       plain_image(),
       testing_support::model_slot_image(plain_image(), 0, false),
       "",
       false,
       false,
       false},
      {"sectcut",
       SECTCUT_PATH,
       "disk.d88",
       "out.bin",
       {"disk.d88", "out.bin", "0", "1", "0", "1"},
       disk,
       testing_support::pattern_data(0, 0, 1, 256),
       "",
       true,
       true,
       false},
      {"sectflat",
       SECTFLAT_PATH,
       "disk.d88",
       "disk.bin",
       {"disk.d88", "disk.bin"},
       padded,
       flat_disk_2d(),
       "disk.d88: not a D88 image: 0 bytes, shorter than its 688-byte "
       "header\n",
       true,
       true,
       true},
      {"sectpack",
       SECTPACK_PATH,
       "disk.bin",
       "disk.d88",
       {"-g", "2x1x16x256", "disk.bin", "disk.d88"},
       plain_image(),
       testing_support::full_disk({2, 1, 16, 256}, plain_image(), 0x30),
       "",
       true,
       false,
       true},
  };
}

void PrintTo(const ToolRow& row, std::ostream* os) { *os << row.tool; }

// What every guard case does with a tool's row: its files in a fresh
// folder, its runs and what they are expected to leave.
class GuardCase : public testing::Test {
 protected:
  virtual const ToolRow& row() const = 0;
  fs::path at(const std::string& name) const { return dir_.path() / name; }
  RunResult run(const std::vector<int>& closed = {}) const {
    return testing_support::run_in(dir_.path(), row().program, row().args,
                                   closed);
  }
  RunResult run(const testing_support::RunOptions& limits) const {
    return testing_support::run_in(dir_.path(), row().program, row().args,
                                   limits);
  }
  void put_input() const {
    testing_support::write_file(at(row().input), row().input_bytes);
  }
  std::string get(const std::string& name) const {
    return testing_support::read_file(at(name));
  }
  // The output's name stands for |target|.
  void link_output(const std::string& target) const {
    fs::create_symlink(target, at(row().output));
  }
  void expect_refused(const RunResult& r, const std::string& input) const {
    expect_run(r, 1, "", row().output + ": same file as " + input + "\n");
  }
  // An input and an output that are /dev/null: refused, unless the tool
  // refuses an empty input first.
  void expect_device_refused(const RunResult& r) const {
    if (row().empty_device_error.empty()) {
      expect_refused(r, row().input);
    } else {
      expect_run(r, 1, "", row().empty_device_error);
    }
  }
  // Makes the input's name lead to |input| and the output's to |output|,
  // runs the tool and expects the refusal.
  void expect_refused_between(const std::string& input,
                              const std::string& output) const {
    SCOPED_TRACE("input " + input + ", output " + output);
    link_both(input, output);
    expect_refused(run(), row().input);
  }
  // The same, expecting a run that writes the output.
  void expect_written_between(const std::string& input,
                              const std::string& output) const {
    SCOPED_TRACE("input " + input + ", output " + output);
    link_both(input, output);
    expect_run(run(), 0, "", "");
  }
  // An overlay's merged copy "m/lower" of the input, whose lower file is
  // |lower|, written through: every tool keeps it when it holds a D88 disk,
  // which shows that it was not taken for the input, and writes it
  // otherwise, into |written| (where the overlay puts what is written).
  void expect_merged_copy_handled(const std::string& lower,
                                  const std::string& written) const {
    if (row().input_is_disk) {
      fs::remove(at(row().output));
      link_output("m/lower");
      fs::remove(at(row().input));
      fs::create_symlink(lower, at(row().input));
      expect_run(run(), 1, "",
                 row().output + ": is a D88 image, not replaced\n");
      EXPECT_EQ(row().input_bytes, get("m/lower"));
    } else {
      expect_written_between(lower, "m/lower");
      EXPECT_EQ(row().output_bytes, get(written));
    }
    EXPECT_EQ(row().input_bytes, get(lower));
  }
  // The input's name stands for |input| and the output's for |output|.
  void link_both(const std::string& input, const std::string& output) const {
    fs::remove(at(row().input));
    fs::remove(at(row().output));
    fs::create_symlink(input, at(row().input));
    link_output(output);
  }

  testing_support::TempDir dir_;
};

class Guard : public GuardCase, public testing::WithParamInterface<ToolRow> {
 protected:
  const ToolRow& row() const override { return GetParam(); }
};

TEST_P(Guard, OutputThatIsTheInputIsRefused) {
  put_input();
  link_output(row().input);
  expect_refused(run(), row().input);
  EXPECT_EQ(row().input_bytes, get(row().input));

  fs::remove(at(row().output));
  fs::create_hard_link(at(row().input), at(row().output));
  expect_refused(run(), row().input);
  EXPECT_EQ(row().input_bytes, get(row().input));
}

// Another process keeps swapping the output's name between a file and a
// link to the input while the tool runs again and again. Whatever the name
// is when the output is opened, the input is never emptied or written. A
// run is refused as the same file, or, where the name leads to a D88 disk
// at that moment (the input, or what an earlier run of a tool that writes
// disks left there), by the keep rule.
TEST_P(Guard, OutputSwappedForALinkToTheInputIsRefused) {
  put_input();
  const std::string same =
      row().output + ": same file as " + row().input + "\n";
  const std::string kept = row().output + ": is a D88 image, not replaced\n";
  {
    const testing_support::NameSwapper swapper(dir_.path(), row().output,
                                               row().input);
    for (int i = 0; i < 60; ++i) {
      const RunResult r = run();
      if (r.status == 0) continue;
      EXPECT_EQ(1, r.status);
      EXPECT_TRUE(r.err == same || r.err == kept) << r.err;
      EXPECT_EQ("", r.out);
    }
  }
  EXPECT_EQ(row().input_bytes, get(row().input));
}

// Devices are compared by the device they stand for, so that a raw drive is
// never written while it is being read, through a second node neither.
TEST_P(Guard, OutputThatIsTheInputDeviceIsRefused) {
  fs::create_symlink("/dev/null", at(row().input));
  link_output("/dev/null");
  expect_device_refused(run());
}

TEST_P(Guard, SecondNodeOfTheInputDeviceIsRefused) {
  if (mknod(at(row().output).c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "mknod: " << std::strerror(errno);
  }
  fs::create_symlink("/dev/null", at(row().input));
  expect_device_refused(run());
}

// A loop device attached to the input reads and writes the input: writing
// it, or writing the input while the device is read, would overwrite the
// dump, and so would two loop devices of one file.
TEST_P(Guard, LoopDeviceOfTheInputIsRefused) {
  testing_support::write_file(at("backing"), row().input_bytes);
  const testing_support::LoopDevice loop(at("backing"));
  const testing_support::LoopDevice second(at("backing"));
  if (loop.name().empty() || second.name().empty()) {
    GTEST_SKIP() << "losetup cannot attach a loop device here";
  }
  fs::create_symlink("backing", at(row().input));
  link_output(loop.name());
  expect_refused(run(), row().input);

  fs::remove(at(row().input));
  fs::remove(at(row().output));
  fs::create_symlink(loop.name(), at(row().input));
  link_output("backing");
  expect_refused(run(), row().input);

  fs::remove(at(row().output));
  link_output(loop.name());
  expect_refused(run(), row().input);

  fs::remove(at(row().output));
  link_output(second.name());
  expect_refused(run(), row().input);
  EXPECT_EQ(row().input_bytes, get("backing"));

  // Read through the device into another file, the run succeeds.
  fs::remove(at(row().output));
  expect_run(run(), 0, "", "");
  EXPECT_EQ(row().output_bytes, get(row().output));
}

TEST_P(Guard, OutputThatCannotBeOpened) {
  put_input();
  fs::create_directory(at(row().output));
  expect_run(run(), 1, "", row().output + ": Is a directory\n");
  EXPECT_TRUE(fs::is_empty(at(row().output)));
}

TEST_P(Guard, WriteFailureIsAnError) {
  put_input();
  link_output("/dev/full");
  expect_run(run(), 1, "", row().output + ": No space left on device\n");
}

// Started with its standard streams closed, the tool must not let the files
// it opens take their numbers: the output would receive the messages, or
// the input be written as the output.
TEST_P(Guard, ClosedStandardDescriptorsAreNotReused) {
  put_input();
  const RunResult r = run({0, 1, 2});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(row().output_bytes, get(row().output));
  EXPECT_EQ(row().input_bytes, get(row().input));
}

// Loop devices stacked on loop devices: each level writes into the one
// under it, down to the file, and the file and every level read what any
// level above them writes.
TEST_P(Guard, StackedLoopDevicesAreRefused) {
  testing_support::write_file(at("backing"), row().input_bytes);
  const testing_support::LoopDevice bottom(at("backing"));
  if (bottom.name().empty()) {
    GTEST_SKIP() << "losetup cannot attach a loop device here";
  }
  const testing_support::LoopDevice middle(bottom.name());
  const testing_support::LoopDevice top(middle.name());
  if (middle.name().empty() || top.name().empty()) {
    GTEST_SKIP() << "losetup cannot attach a loop device to a loop device";
  }
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"backing", top.name()},     {top.name(), "backing"},
      {top.name(), bottom.name()}, {bottom.name(), top.name()},
      {middle.name(), top.name()}, {top.name(), middle.name()},
  };
  for (const auto& [input, output] : refused) {
    expect_refused_between(input, output);
  }
  EXPECT_EQ(row().input_bytes, get("backing"));

  // Read through every level into another file, the run succeeds.
  expect_written_between(top.name(), "copy");
  EXPECT_EQ(row().output_bytes, get("copy"));
}

// A partition writes into its range of its disk, and so into the disk's
// file; a partition beside it does not.
TEST_P(Guard, PartitionsOfALoopDeviceAreRefused) {
  // The input fills the first partition, which the second follows; the
  // second holds the output (64 KiB at least).
  constexpr long long kSector = 512;
  auto whole_sectors = [](std::size_t bytes) {
    return (static_cast<long long>(bytes) + kSector - 1) / kSector * kSector;
  };
  const long long first_bytes = whole_sectors(row().input_bytes.size());
  const long long second_bytes =
      std::max(64LL * 1024, whole_sectors(row().output_bytes.size()));
  testing_support::write_file(
      at("backing"),
      row().input_bytes +
          std::string(static_cast<std::size_t>(
                          first_bytes + second_bytes -
                          static_cast<long long>(row().input_bytes.size())),
                      '\0'));
  const std::string backing = get("backing");
  const testing_support::LoopDevice disk(at("backing"), true);
  if (disk.name().empty()) {
    GTEST_SKIP() << "losetup cannot attach a loop device here";
  }
  if (!testing_support::add_partition(disk.name(), 1, 0, first_bytes,
                                      at("part1")) ||
      !testing_support::add_partition(disk.name(), 2, first_bytes, second_bytes,
                                      at("part2"))) {
    GTEST_SKIP() << "cannot add partitions to a loop device here";
  }
  struct stat node;
  ASSERT_EQ(0, stat(at("part1").c_str(), &node));
  RecordProperty("partition_major", static_cast<int>(major(node.st_rdev)));

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"backing", "part1"},   {"part1", "backing"}, {"part1", disk.name()},
      {disk.name(), "part1"}, {"backing", "part2"}, {disk.name(), "part2"},
  };
  for (const auto& [input, output] : refused) {
    expect_refused_between(input, output);
  }
  EXPECT_EQ(backing, get("backing"));

  // The second partition lies beside the first: the run writes into it.
  expect_written_between("part1", "part2");
  EXPECT_EQ(row().output_bytes,
            get("backing").substr(static_cast<std::size_t>(first_bytes),
                                  row().output_bytes.size()));
  EXPECT_EQ(row().input_bytes,
            get("backing").substr(0, row().input_bytes.size()));
}

// An overlay file system shows a file of its upper layer as a file of its
// own, on another device; once copied up from the lower layer, even under
// the lower file's inode number. A lower file against the merged one is
// safe: opening the merged one for writing copies it up, and a new file
// renamed over it goes to the upper layer.
TEST_P(Guard, OverlayFileAndItsUpperFileAreRefused) {
  for (const char* folder : {"l", "u", "w", "m"}) {
    fs::create_directory(at(folder));
  }
  testing_support::write_file(at("u/upper"), row().input_bytes);
  testing_support::write_file(at("l/copied"), row().input_bytes);
  testing_support::write_file(at("l/lower"), row().input_bytes);
  const testing_support::Mount mount(
      "-t overlay overlay -o lowerdir=" + at("l").string() +
          ",upperdir=" + at("u").string() + ",workdir=" + at("w").string(),
      at("m"));
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount an overlay here";
  fs::permissions(at("m/copied"), fs::perms::owner_exec, fs::perm_options::add);
  ASSERT_TRUE(fs::exists(at("u/copied")));

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"m/upper", "u/upper"},   {"u/upper", "m/upper"},
      {"m/copied", "u/copied"}, {"u/copied", "m/copied"},
      {"m/lower", "l/lower"},
  };
  for (const auto& [input, output] : refused) {
    expect_refused_between(input, output);
  }
  EXPECT_EQ(row().input_bytes, get("u/upper"));
  EXPECT_EQ(row().input_bytes, get("m/copied"));
  EXPECT_EQ(row().input_bytes, get("l/lower"));

  expect_merged_copy_handled("l/lower", "m/lower");
}

// An overlay's files lie in the file systems of its layers: writing the
// image of a loop-mounted file system that holds a lower or an upper folder,
// or the loop device, overwrites the input, also through an overlay whose
// lower folder is another overlay, or a loop device of an overlay's file.
// The file system is frozen while the refused runs go, so that its image
// can be compared byte for byte.
TEST_P(Guard, OverlayOnALoopMountedFileSystemIsRefused) {
  if (!testing_support::make_ext4(at("fs.img"), 8 * 1024 * 1024)) {
    GTEST_SKIP() << "mkfs.ext4 cannot make a file system here";
  }
  const testing_support::LoopDevice device(at("fs.img"));
  if (device.name().empty()) {
    GTEST_SKIP() << "losetup cannot attach a loop device here";
  }
  fs::create_directory(at("mnt"));
  const testing_support::Mount ext4("-t ext4 '" + device.name() + "'",
                                    at("mnt"));
  if (!ext4.mounted()) GTEST_SKIP() << "cannot mount ext4 here";
  // Overlay a: its lower folder in the file system; b: its upper one; c:
  // a read-only overlay over a. The other folders lie outside it.
  for (const char* folder : {"mnt/l", "mnt/u", "mnt/w", "al", "au", "aw", "bl",
                             "cl", "ma", "mb", "mc"}) {
    fs::create_directory(at(folder));
  }
  testing_support::write_file(at("mnt/l/lower"), row().input_bytes);
  testing_support::write_file(at("mnt/u/upper"), row().input_bytes);
  auto overlay = [this](const std::string& options, const char* point) {
    return std::make_unique<testing_support::Mount>(
        "-t overlay overlay -o " + options, at(point));
  };
  const auto a = overlay("lowerdir=" + at("mnt/l").string() +
                             ",upperdir=" + at("au").string() +
                             ",workdir=" + at("aw").string(),
                         "ma");
  const auto b = overlay("lowerdir=" + at("bl").string() +
                             ",upperdir=" + at("mnt/u").string() +
                             ",workdir=" + at("mnt/w").string(),
                         "mb");
  if (!a->mounted() || !b->mounted()) {
    GTEST_SKIP() << "cannot mount an overlay here";
  }
  const auto c =
      overlay("lowerdir=" + at("ma").string() + ":" + at("cl").string(), "mc");
  if (!c->mounted()) GTEST_SKIP() << "cannot mount an overlay on an overlay";
  // A loop device of a file of b: the device number that file shows is
  // b's own for files of its upper folder, and no mount's.
  const testing_support::LoopDevice on_overlay(at("mb/upper"));
  if (on_overlay.name().empty()) {
    GTEST_SKIP() << "losetup cannot attach a file of an overlay here";
  }
  auto frozen = std::make_unique<testing_support::FrozenFileSystem>(at("mnt"));
  if (!frozen->frozen()) GTEST_SKIP() << "cannot freeze ext4 here";
  const std::string image = get("fs.img");

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"ma/lower", "fs.img"},        {"ma/lower", device.name()},
      {"mb/upper", "fs.img"},        {"mb/upper", device.name()},
      {"mc/lower", "fs.img"},        {"mc/lower", device.name()},
      {on_overlay.name(), "fs.img"}, {on_overlay.name(), device.name()},
  };
  for (const auto& [input, output] : refused) {
    expect_refused_between(input, output);
  }
  EXPECT_TRUE(image == get("fs.img")) << "fs.img was written";
  frozen.reset();
  EXPECT_EQ(row().input_bytes, get("ma/lower"));
  EXPECT_EQ(row().input_bytes, get("mb/upper"));

  // Another file of the same overlay, or one beside the image, is written.
  expect_written_between("mb/upper", "mb/copy");
  EXPECT_EQ(row().output_bytes, get("mnt/u/copy"));
  expect_written_between("mc/lower", "copy");
  EXPECT_EQ(row().output_bytes, get("copy"));
  expect_written_between(on_overlay.name(), "copy2");
  EXPECT_EQ(row().output_bytes, get("copy2"));
}

// An overlay mounted with xino=on over layers on two file systems gives the
// files of its lower layer inode numbers of its own, so the merged file of
// a lower file is told by where it lies: by its path in the overlay's
// layers. A merged file that is read while its lower file is written, also
// through a link in the merged folder, is refused, as is an upper file
// against its merged one. A lower file against the merged one is safe, as
// without xino: opening the merged one for writing copies it up, and a new
// file renamed over it goes to the upper layer.
TEST_P(Guard, OverlayWithItsOwnInodeNumbersIsTracedByPath) {
  for (const char* folder : {"lower_fs", "upper_fs", "m"}) {
    fs::create_directory(at(folder));
  }
  const testing_support::Mount lower_fs("-t tmpfs tmpfs", at("lower_fs"));
  const testing_support::Mount upper_fs("-t tmpfs tmpfs", at("upper_fs"));
  if (!lower_fs.mounted() || !upper_fs.mounted()) {
    GTEST_SKIP() << "cannot mount tmpfs here";
  }
  for (const char* folder : {"lower_fs/l", "upper_fs/u", "upper_fs/w"}) {
    fs::create_directory(at(folder));
  }
  testing_support::write_file(at("lower_fs/l/lower"), row().input_bytes);
  testing_support::write_file(at("upper_fs/u/upper"), row().input_bytes);
  const testing_support::Mount overlay(
      "-t overlay overlay -o lowerdir=" + at("lower_fs/l").string() +
          ",upperdir=" + at("upper_fs/u").string() +
          ",workdir=" + at("upper_fs/w").string() + ",xino=on",
      at("m"));
  if (!overlay.mounted()) GTEST_SKIP() << "cannot mount an overlay here";
  // Where the overlay cannot give numbers of its own, it mounts without.
  struct stat merged;
  struct stat lower;
  if (stat(at("m/lower").c_str(), &merged) != 0 ||
      stat(at("lower_fs/l/lower").c_str(), &lower) != 0 ||
      merged.st_ino == lower.st_ino) {
    GTEST_SKIP() << "the overlay refuses xino=on here";
  }
  fs::create_symlink(at("lower_fs/l/lower"), at("m/to_lower"));

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"m/lower", "m/to_lower"},
      {"m/lower", "lower_fs/l/lower"},
      {"m/upper", "upper_fs/u/upper"},
      {"upper_fs/u/upper", "m/upper"},
  };
  for (const auto& [input, output] : refused) {
    expect_refused_between(input, output);
  }
  EXPECT_EQ(row().input_bytes, get("lower_fs/l/lower"));
  EXPECT_EQ(row().input_bytes, get("upper_fs/u/upper"));

  expect_merged_copy_handled("lower_fs/l/lower", "upper_fs/u/lower");
}

// A FUSE file system that mirrors a folder (bindfs) shows each of its
// files under a device number of its own, with the file's inode number,
// size and times: a file read through the mirror while written through the
// folder, the other way round, or through two mirrors, is the same file.
// Another file of the mirror, or one beside it, is written.
TEST_P(Guard, FuseMirrorOfTheInputIsRefused) {
  for (const char* folder : {"real", "mir", "mir2"}) {
    fs::create_directory(at(folder));
  }
  testing_support::write_file(at("real/input"), row().input_bytes);
  const std::string bindfs = "-t fuse.bindfs '" + at("real").string() + "'";
  const testing_support::Mount mirror(bindfs, at("mir"));
  const testing_support::Mount second(bindfs, at("mir2"));
  if (!mirror.mounted() || !second.mounted()) {
    GTEST_SKIP() << "cannot mount bindfs here";
  }

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"real/input", "mir/input"},
      {"mir/input", "real/input"},
      {"mir/input", "mir2/input"},
  };
  for (const auto& [input, output] : refused) {
    expect_refused_between(input, output);
  }
  EXPECT_EQ(row().input_bytes, get("real/input"));

  expect_written_between("real/input", "mir/copy");
  EXPECT_EQ(row().output_bytes, get("real/copy"));
  expect_written_between("mir/input", "copy");
  EXPECT_EQ(row().output_bytes, get("copy"));
}

// Each loop device in a stack is asked what it stands for, so that a file
// under the bottom one is traced by its inode: also once deleted while a
// second name keeps it, or renamed.
TEST_P(Guard, StackOnADeletedOrRenamedFileIsRefused) {
  testing_support::write_file(at("gone"), row().input_bytes);
  testing_support::write_file(at("old"), row().input_bytes);
  const testing_support::LoopDevice deleted(at("gone"));
  const testing_support::LoopDevice renamed(at("old"));
  if (deleted.name().empty() || renamed.name().empty()) {
    GTEST_SKIP() << "losetup cannot attach a loop device here";
  }
  const testing_support::LoopDevice on_deleted(deleted.name());
  const testing_support::LoopDevice on_renamed(renamed.name());
  if (on_deleted.name().empty() || on_renamed.name().empty()) {
    GTEST_SKIP() << "losetup cannot attach a loop device to a loop device";
  }
  fs::create_hard_link(at("gone"), at("keep"));
  fs::remove(at("gone"));
  fs::rename(at("old"), at("new"));

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"keep", on_deleted.name()},
      {on_deleted.name(), "keep"},
      {"new", on_renamed.name()},
      {on_renamed.name(), "new"},
  };
  for (const auto& [input, output] : refused) {
    expect_refused_between(input, output);
  }
  EXPECT_EQ(row().input_bytes, get("keep"));
  EXPECT_EQ(row().input_bytes, get("new"));

  expect_written_between(on_deleted.name(), "copy");
  EXPECT_EQ(row().output_bytes, get("copy"));
}

// A file whose path is longer than /sys can name, under a stack of loop
// devices, is traced all the same.
TEST_P(Guard, StackOnAFileDeeperThanAPathIsRefused) {
  fs::create_directory(at("deep"));
  testing_support::write_file(at("deep/backing"), row().input_bytes);
  fs::create_hard_link(at("deep/backing"), at("keep"));
  const testing_support::LoopDevice bottom(at("deep/backing"));
  if (bottom.name().empty()) {
    GTEST_SKIP() << "losetup cannot attach a loop device here";
  }
  const testing_support::LoopDevice top(bottom.name());
  if (top.name().empty()) {
    GTEST_SKIP() << "losetup cannot attach a loop device to a loop device";
  }
  const testing_support::DeepFolder deep(dir_.path(), "deep", 20);
  if (!deep.made()) GTEST_SKIP() << "cannot nest folders that deep here";

  expect_refused_between("keep", top.name());
  expect_refused_between(top.name(), "keep");
  EXPECT_EQ(row().input_bytes, get("keep"));

  expect_written_between(top.name(), "copy");
  EXPECT_EQ(row().output_bytes, get("copy"));
}

// Past the file size limit a write fails with EFBIG, reported as any other
// write failure, instead of the signal ending the tool in silence. A tool
// that writes in place leaves the bytes up to the limit; one that replaces
// its output leaves the old output, or none, and no file of its own.
TEST_P(Guard, FileSizeLimitIsAWriteFailure) {
  put_input();
  testing_support::RunOptions limits;
  limits.file_size_limit = 100;
  const std::string old_output = "the output before the run\n";
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "over an old output" : "no output before");
    if (existed) testing_support::write_file(at(row().output), old_output);
    expect_run(run(limits), 1, "", row().output + ": File too large\n");
    std::optional<std::string> left;
    if (!row().replaces_output) left = row().output_bytes.substr(0, 100);
    if (row().replaces_output && existed) left = old_output;
    const std::set<std::string> files =
        left ? std::set<std::string>{row().input, row().output}
             : std::set<std::string>{row().input};
    EXPECT_EQ(files, testing_support::list_dir(dir_.path()));
    if (left) {
      EXPECT_EQ(*left, get(row().output));
    }
    EXPECT_EQ(row().input_bytes, get(row().input));
  }
}

// With standard output closed at start, a name that leads to it leads to
// the /dev/null that holds its place: the output would be lost. /dev/null
// named as itself is a fine output, and so is an open standard output.
TEST_P(Guard, ClosedStandardOutputIsNoOutput) {
  put_input();
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    fs::remove(at(row().output));
    link_output(name);
    expect_run(run({1}), 1, "", row().output + ": Bad file descriptor\n");
    expect_run(run(), 0, row().output_bytes, "");
  }
  fs::remove(at(row().output));
  link_output("/dev/null");
  expect_run(run({1}), 0, "", "");
  EXPECT_EQ(row().input_bytes, get(row().input));
}

// A tool that positions its input refuses a FIFO at once, with or without
// a writer; one that reads a stream reads it to its end.
TEST_P(Guard, FifoInput) {
  ASSERT_EQ(0, mkfifo(at(row().input).c_str(), 0600));
  testing_support::RunOptions limits;
  limits.timeout_seconds = 10;
  if (row().positions_input) {
    expect_run(run(limits), 1, "", row().input + ": Illegal seek\n");
    EXPECT_FALSE(fs::exists(at(row().output)));
    return;
  }
  // The writer waits for the tool to open the FIFO, without blocking, so
  // that a tool that never opens it fails the test instead of hanging it.
  std::thread writer([this] {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int fd = -1;
    while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
      fd = open(at(row().input).c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const std::string& bytes = row().input_bytes;
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t put = write(fd, bytes.data() + at, bytes.size() - at);
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
    close(fd);
  });
  const RunResult r = run(limits);
  writer.join();
  expect_run(r, 0, "", "");
  EXPECT_EQ(row().output_bytes, get(row().output));
}

// A file system over one or more loop devices of images beside the test's
// files, mounted at "mnt", with the input in it.
struct FileSystemRow {
  const char* name;
  const char* mkfs;  // run with the images' names
  const char* type;  // as mount -t takes it
  int images;
  long long image_bytes;
  /// A btrfs subvolume made in it that holds the input; nullptr for none.
  const char* subvolume;
};

void PrintTo(const FileSystemRow& row, std::ostream* os) { *os << row.name; }

// btrfs gives each subvolume's files a device number of no device (another
// than the mount's, which is no device's either): the top one's and
// another's, and those of a btrfs over two devices, which the mount table
// names one of.
std::vector<FileSystemRow> file_system_rows() {
  constexpr long long kExt4Bytes = 8 * 1024 * 1024;
  // The least a btrfs that keeps data and metadata together takes.
  constexpr long long kBtrfsBytes = 16 * 1024 * 1024;
  return {
      {"ext4", "mkfs.ext4 -q -F", "ext4", 1, kExt4Bytes, nullptr},
      {"btrfs", "mkfs.btrfs -q --mixed", "btrfs", 1, kBtrfsBytes, nullptr},
      {"btrfs_subvolume", "mkfs.btrfs -q --mixed", "btrfs", 1, kBtrfsBytes,
       "sub"},
      {"btrfs_two_devices", "mkfs.btrfs -q --mixed -d single -m single",
       "btrfs", 2, kBtrfsBytes, nullptr},
  };
}

class FileSystemGuard
    : public GuardCase,
      public testing::WithParamInterface<std::tuple<ToolRow, FileSystemRow>> {
 protected:
  const ToolRow& row() const override { return std::get<0>(GetParam()); }
  const FileSystemRow& file_system() const { return std::get<1>(GetParam()); }
};

// Writing a device that holds the input's file system, or the file that
// holds that device, overwrites the input with the file system: every
// device of it, found from the input's mount, also where the input's device
// number is no device's. The file system is frozen while the refused runs
// go, so that its images can be compared byte for byte.
TEST_P(FileSystemGuard, DeviceHoldingTheInputsFileSystemIsRefused) {
  const FileSystemRow& made = file_system();
  std::vector<fs::path> images;
  for (int i = 0; i < made.images; ++i) {
    images.push_back(at("fs" + std::to_string(i) + ".img"));
  }
  if (!testing_support::make_file_system(made.mkfs, images, made.image_bytes)) {
    GTEST_SKIP() << made.mkfs << " cannot make a file system here";
  }
  std::vector<std::unique_ptr<testing_support::LoopDevice>> devices;
  for (const fs::path& image : images) {
    devices.push_back(std::make_unique<testing_support::LoopDevice>(image));
    if (devices.back()->name().empty()) {
      GTEST_SKIP() << "losetup cannot attach a loop device here";
    }
  }
  // The mount names the first device; the others are scanned through
  // "device=" options.
  std::string options = std::string("-t ") + made.type;
  for (std::size_t i = 1; i < devices.size(); ++i) {
    options += (i == 1 ? " -o device=" : ",device=") + devices[i]->name();
  }
  fs::create_directory(at("mnt"));
  const testing_support::Mount mount(
      options + " '" + devices.front()->name() + "'", at("mnt"));
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount " << made.type << " here";
  std::string folder = "mnt";
  if (made.subvolume != nullptr) {
    folder += std::string("/") + made.subvolume;
    const std::string create =
        "btrfs subvolume create '" + at(folder).string() + "' >/dev/null 2>&1";
    if (std::system(create.c_str()) != 0) {
      GTEST_SKIP() << "cannot make a btrfs subvolume here";
    }
  }
  const std::string input = folder + "/input";
  testing_support::write_file(at(input), row().input_bytes);
  auto frozen = std::make_unique<testing_support::FrozenFileSystem>(at("mnt"));
  if (!frozen->frozen())
    GTEST_SKIP() << "cannot freeze " << made.type << " here";
  std::vector<std::string> held;
  for (const fs::path& image : images) held.push_back(get(image.filename()));

  for (std::size_t i = 0; i < images.size(); ++i) {
    expect_refused_between(input, devices[i]->name());
    expect_refused_between(input, images[i].filename());
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    EXPECT_TRUE(held[i] == get(images[i].filename()))
        << images[i].filename() << " was written";
  }
  frozen.reset();
  EXPECT_EQ(row().input_bytes, get(input));

  // Another file in the same file system, or beside its images, is written.
  expect_written_between(input, folder + "/copy");
  EXPECT_EQ(row().output_bytes, get(folder + "/copy"));
  expect_written_between(input, "copy");
  EXPECT_EQ(row().output_bytes, get("copy"));
}
INSTANTIATE_TEST_SUITE_P(EveryWriter, Guard, testing::ValuesIn(tool_rows()),
                         [](const testing::TestParamInfo<ToolRow>& info) {
                           return std::string(info.param.tool);
                         });

INSTANTIATE_TEST_SUITE_P(
    EveryWriter, FileSystemGuard,
    testing::Combine(testing::ValuesIn(tool_rows()),
                     testing::ValuesIn(file_system_rows())),
    [](const testing::TestParamInfo<std::tuple<ToolRow, FileSystemRow>>& info) {
      return std::string(std::get<0>(info.param).tool) + "_" +
             std::get<1>(info.param).name;
    });

}  // namespace
