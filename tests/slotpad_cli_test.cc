// slotpad at the command line: status, both streams, every file left behind.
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
#include "slot_model.h"

namespace {

namespace fs = std::filesystem;
using testing_support::expect_run;
using testing_support::model_slot_image;
using testing_support::RunResult;

constexpr char kUsage[] = "Usage: slotpad infile -minsize(Kbytes) [-1d]\n";

std::string sample_input(std::size_t length, int seed = 0) {
  std::string input(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    input[i] = static_cast<char>(i * 5 + seed + i / 256);
  }
  return input;
}

class SlotpadCli : public testing_support::CliTest {
 protected:
  SlotpadCli() : CliTest(SLOTPAD_PATH) {}
};

TEST_F(SlotpadCli, TypicalRunFillsToFortyTracksWithBlankSides) {
  const std::string disk = sample_input(143360);
  put("disk.bin", disk);
  expect_run(run({"disk", "-160", "-1d"}), 0, "", "");
  EXPECT_EQ((std::set<std::string>{"disk.bin", "disk.p31"}), files());
  const std::string image = get("disk.p31");
  EXPECT_EQ(655360u, image.size());
  EXPECT_EQ(model_slot_image(disk, 163840, true), image);
  EXPECT_EQ(disk, get("disk.bin"));
}

TEST_F(SlotpadCli, EveryByteValuePassesUnchanged) {
  std::string disk;
  for (int i = 0; i < 256; ++i) disk += static_cast<char>(i);
  disk += std::string("\x00\x0A\x0D\x1A\xFF\x0D\x0A", 7);
  put("disk.bin", disk);
  expect_run(run({"disk", "-0"}), 0, "", "");
  EXPECT_EQ(disk.substr(0, 256) + std::string(256, '\0') + disk.substr(256),
            get("disk.p31"));
}

struct SizeForm {
  const char* argument;
  std::int64_t minimum_size;
};

// The second argument as typed and the minimum size it gives.
TEST_F(SlotpadCli, SizeArgumentForms) {
  const SizeForm forms[] = {
      {"-640", 655360},
      {"-640k", 655360},
      {"-0", 0},
      {"-", 0},
      {"-abc", 0},
      {"-+2", 2048},
      {"--2", -2048},
      {"- \t3", 3072},
      {"-1d", 1024},  // two arguments: -1d is the size, the switch is off
      {"--2097152", -2147483648LL},
  };
  const std::string disk = sample_input(300);
  put("disk.bin", disk);
  for (const SizeForm& f : forms) {
    SCOPED_TRACE(f.argument);
    expect_run(run({"disk", f.argument}), 0, "", "");
    EXPECT_EQ(model_slot_image(disk, f.minimum_size, false), get("disk.p31"));
  }
}

TEST_F(SlotpadCli, BinIsPreferredOverDsk) {
  put("disk.bin", sample_input(256, 1));
  put("disk.dsk", sample_input(256, 2));
  expect_run(run({"disk", "-0"}), 0, "", "");
  EXPECT_EQ(model_slot_image(sample_input(256, 1), 0, false), get("disk.p31"));
}

TEST_F(SlotpadCli, DskIsReadWhenThereIsNoBin) {
  put("disk.dsk", sample_input(512, 2));
  expect_run(run({"disk", "-1", "-1d"}), 0, "", "");
  EXPECT_EQ(model_slot_image(sample_input(512, 2), 1024, true),
            get("disk.p31"));
  EXPECT_EQ((std::set<std::string>{"disk.dsk", "disk.p31"}), files());
}

// NAME.dsk stands in only for a NAME.bin that is not there. A NAME.bin that
// is there but cannot be opened is reported, and an older NAME.dsk beside
// it is not converted in its place.
TEST_F(SlotpadCli, DskIsNotReadWhenTheBinCannotBeOpened) {
  put("disk.dsk", sample_input(256, 2));
  fs::create_symlink("disk.bin", at("disk.bin"));  // a loop of links
  expect_run(run({"disk", "-0"}), 1, "",
             "disk.bin: Too many levels of symbolic links\n");
  EXPECT_EQ((std::set<std::string>{"disk.bin", "disk.dsk"}), files());
  // A base name below a file that is not a folder names no NAME.bin at all.
  put("plain", "");
  expect_run(run({"plain/disk", "-0"}), 1, "",
             "plain/disk.dsk: Not a directory\n");
}

TEST_F(SlotpadCli, ExtensionIsAlwaysAppended) {
  put("disk.bin.bin", sample_input(256));
  put("disk.bin", "not read");
  expect_run(run({"disk.bin", "-1"}), 0, "", "");
  EXPECT_EQ(model_slot_image(sample_input(256), 1024, false),
            get("disk.bin.p31"));
  EXPECT_EQ((std::set<std::string>{"disk.bin", "disk.bin.bin", "disk.bin.p31"}),
            files());
}

TEST_F(SlotpadCli, LongBaseNameIsNotCut) {
  const std::string base(250, 'a');
  put(base.substr(0, 200) + ".bin", sample_input(256));
  expect_run(run({base, "-0"}), 1, "",
             base + ".dsk: No such file or directory\n");
  EXPECT_EQ(1u, files().size());
  put(base + ".bin", sample_input(256));
  expect_run(run({base, "-0"}), 0, "", "");
  EXPECT_EQ(512u, get(base + ".p31").size());
  // A name longer than any path is refused the way the system refuses it.
  const std::string too_long = "d/" + std::string(5000, 'a');
  expect_run(run({too_long, "-0"}), 1, "",
             too_long + ".dsk: File name too long\n");
}

// The largest and smallest figures whose byte count fits 32 bits are taken.
TEST_F(SlotpadCli, SizeLimitsAreAccepted) {
  put("disk.bin", "");
  for (const char* figure : {"-2097151", "--2097152"}) {
    SCOPED_TRACE(figure);
    expect_run(run({"disk", figure, "-1d"}), 0, "", "");
    EXPECT_EQ("", get("disk.p31"));
  }
}

// A bad command line never creates or empties the slot image.
TEST_F(SlotpadCli, UsageErrorsLeaveAnExistingOutputAlone) {
  const std::vector<std::vector<std::string>> command_lines = {
      {},
      {"disk"},
      {"disk", "-640", "-1d", "extra"},
      {"disk", "640"},
      {"disk", "-640", "-1D"},
      {"disk", "-640", "1d"},
      {"disk", "-640", "-1d "},
      {"disk", "-640", ""},
      {"disk", "-2097152"},  // 2 GiB does not fit 32 bits
      {"disk", "--2097153"},
      {"disk", "-99999999999999999999999"},
  };
  put("disk.bin", sample_input(256));
  put("disk.p31", "precious");
  for (const auto& args : command_lines) {
    SCOPED_TRACE(testing::PrintToString(args));
    expect_run(run(args), 1, "", kUsage);
    EXPECT_EQ("precious", get("disk.p31"));
    EXPECT_EQ((std::set<std::string>{"disk.bin", "disk.p31"}), files());
  }
}

TEST_F(SlotpadCli, WrongWordCountOpensNothing) {
  expect_run(run({"disk", "-640", "-1d", "extra"}), 1, "", kUsage);
  expect_run(run({"disk"}), 1, "", kUsage);
  EXPECT_TRUE(files().empty());
}

TEST_F(SlotpadCli, MissingInputIsReportedUnderTheDskName) {
  expect_run(run({"disk", "-640"}), 1, "",
             "disk.dsk: No such file or directory\n");
  // The input is opened before the size argument is looked at.
  expect_run(run({"disk", "640"}), 1, "",
             "disk.dsk: No such file or directory\n");
  expect_run(run({"no/such/disk", "-0"}), 1, "",
             "no/such/disk.dsk: No such file or directory\n");
  EXPECT_TRUE(files().empty());
}

// The refusal names the input that was opened, NAME.dsk when there is no
// NAME.bin.
TEST_F(SlotpadCli, OutputThatIsTheDskInputIsRefused) {
  const std::string disk = sample_input(1024);
  put("disk.dsk", disk);
  fs::create_hard_link(at("disk.dsk"), at("disk.p31"));
  expect_run(run({"disk", "-1"}), 1, "", "disk.p31: same file as disk.dsk\n");
  EXPECT_EQ(disk, get("disk.dsk"));
}

// Two different devices are two files.
TEST_F(SlotpadCli, InputAndOutputOnTwoDevices) {
  fs::create_symlink("/dev/null", at("disk.bin"));
  fs::create_symlink("/dev/zero", at("disk.p31"));
  expect_run(run({"disk", "-1"}), 0, "", "");
}

TEST_F(SlotpadCli, WriteFailureIsAnError) {
  fs::create_symlink("/dev/full", at("disk.p31"));
  // When the whole image would sit in a stream buffer until the close.
  put("disk.bin", "x");
  expect_run(run({"disk", "-0"}), 1, "", "disk.p31: No space left on device\n");
  // The stage is written in pieces too large for the stream's buffer, so
  // nothing is left for the close to fail on: a failed write of the stage
  // must be reported itself, whether it is the one write at the end or one
  // in the middle of a long conversion.
  put("disk.bin", sample_input(100000));
  expect_run(run({"disk", "-0"}), 1, "", "disk.p31: No space left on device\n");
  put("disk.bin", sample_input(1 << 20));
  expect_run(run({"disk", "-2048", "-1d"}), 1, "",
             "disk.p31: No space left on device\n");
}

// An input that opens but cannot be read is an error before there is a byte
// to write: no slot image is created, and an existing one keeps its bytes.
TEST_F(SlotpadCli, ReadFailureIsNotTheEndOfTheData) {
  fs::create_directory(at("disk.bin"));
  put("disk.dsk", sample_input(256));  // not tried: disk.bin did open
  expect_run(run({"disk", "-1"}), 1, "", "disk.bin: Is a directory\n");
  EXPECT_EQ((std::set<std::string>{"disk.bin", "disk.dsk"}), files());
  put("disk.p31", "precious");
  expect_run(run({"disk", "-1"}), 1, "", "disk.bin: Is a directory\n");
  EXPECT_EQ("precious", get("disk.p31"));
}

TEST_F(SlotpadCli, EmptyInputWithoutFillGivesAnEmptySlotImage) {
  put("disk.bin", "");
  put("disk.p31", "old");
  expect_run(run({"disk", "-0"}), 0, "", "");
  EXPECT_EQ("", get("disk.p31"));
}

}  // namespace
