// The output guard at the command line, run over every tool that writes an
// output: each row names a tool, its input and output files and a command
// line that writes the output. A new tool gets every case by adding a row.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "d88_builder.h"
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
};

std::string plain_image() {
  std::string bytes(8192, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(i * 7 + i / 256);
  }
  return bytes;
}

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
  const std::string padded = disk + std::string(512 - disk.size() % 512, '\0');
  return {
      {"slotpad", SLOTPAD_PATH, "disk.bin", "disk.p31", {"disk", "-0"},
       plain_image(), testing_support::model_slot_image(plain_image(), 0, false),
       ""},
      {"sectcut", SECTCUT_PATH, "disk.d88", "out.bin",
       {"disk.d88", "out.bin", "0", "1", "0", "1"}, disk,
       testing_support::pattern_data(0, 0, 1, 256), ""},
      {"sectflat", SECTFLAT_PATH, "disk.d88", "disk.bin",
       {"disk.d88", "disk.bin"}, padded, flat_disk_2d(),
       "disk.d88: not a D88 image: 0 bytes, shorter than its 688-byte "
       "header\n"},
  };
}

void PrintTo(const ToolRow& row, std::ostream* os) { *os << row.tool; }

class Guard : public testing::TestWithParam<ToolRow> {
 protected:
  const ToolRow& row() const { return GetParam(); }
  fs::path at(const std::string& name) const { return dir_.path() / name; }
  RunResult run(const std::vector<int>& closed = {}) const {
    return testing_support::run_in(dir_.path(), row().program, row().args,
                                   closed);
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

  testing_support::TempDir dir_;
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
// is when the output is opened, the input is never emptied or written.
TEST_P(Guard, OutputSwappedForALinkToTheInputIsRefused) {
  put_input();
  {
    const testing_support::NameSwapper swapper(dir_.path(), row().output,
                                               row().input);
    for (int i = 0; i < 60; ++i) {
      const RunResult r = run();
      if (r.status != 0) expect_refused(r, row().input);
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

INSTANTIATE_TEST_SUITE_P(
    EveryWriter, Guard, testing::ValuesIn(tool_rows()),
    [](const testing::TestParamInfo<ToolRow>& info) {
      return std::string(info.param.tool);
    });

}  // namespace
