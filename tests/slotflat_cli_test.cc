// slotflat at the command line: status, both streams, every file left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "command_lines.h"
#include "d88_builder.h"
#include "slot_model.h"

namespace {

namespace fs = std::filesystem;
using testing_support::expect_run;
using testing_support::model_slot_image;
using testing_support::RunOptions;
using testing_support::RunResult;

constexpr char kUsage[] = "usage: slotflat [-1d] [-k SIZE] [--] SLOT PLAIN\n";

std::string random_bytes(std::size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(length, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

class SlotflatCli : public testing_support::CommandLineTest {
 protected:
  SlotflatCli() : CommandLineTest(SLOTFLAT_PATH, "slotflat", kUsage) {}

  RunResult slotpad(const std::vector<std::string>& args) const {
    return testing_support::run_in(dir(), SLOTPAD_PATH, args);
  }
};

TEST_F(SlotflatCli, CommandLine) {
  const std::vector<testing_support::CommandLineCase> cases = {
      refused({}, "missing SLOT and PLAIN"),
      refused({"s.p31"}, "missing PLAIN"),
      refused({"-1d"}, "missing SLOT and PLAIN"),
      refused({"-k", "1", "s.p31"}, "missing PLAIN"),
      refused({"s.p31", "out.bin", "x"}, "extra operand x"),
      refused({"-x", "s.p31", "out.bin"}, "unknown option -x"),
      // -1d is one word, as slotpad takes it.
      refused({"-1", "s.p31", "out.bin"}, "unknown option -1"),
      refused({"-d", "s.p31", "out.bin"}, "unknown option -d"),
      refused({"-1D", "s.p31", "out.bin"}, "unknown option -1"),
      refused({"-1dk", "0", "s.p31", "out.bin"}, "unknown option -1"),
      refused({"--1d", "s.p31", "out.bin"}, "unknown option --1d"),
      // After "--" it is an operand.
      refused({"--", "-1d", "s.p31", "out.bin"}, "extra operand out.bin"),
      refused({"s.p31", "out.bin", "-k"}, "-k: missing SIZE"),
      refused({"-k", "", "s.p31", "out.bin"}, "-k: bad size "),
      refused({"-k", "k", "s.p31", "out.bin"}, "-k: bad size k"),
      refused({"-k", "1x", "s.p31", "out.bin"}, "-k: bad size 1x"),
      refused({"-k", "1kk", "s.p31", "out.bin"}, "-k: bad size 1kk"),
      refused({"-k", "1K", "s.p31", "out.bin"}, "-k: bad size 1K"),
      refused({"-k", "-1", "s.p31", "out.bin"}, "-k: bad size -1"),
      refused({"-k", "+1", "s.p31", "out.bin"}, "-k: bad size +1"),
      refused({"-k", " 1", "s.p31", "out.bin"}, "-k: bad size  1"),
      refused({"-k", "0x10", "s.p31", "out.bin"}, "-k: bad size 0x10"),
      refused({"-k", "99999999999999999999", "s.p31", "out.bin"},
              "-k: bad size 99999999999999999999"),
      refused({"-k", "9007199254740992k", "s.p31", "out.bin"},
              "-k: bad size 9007199254740992k"),
      refused({"-k1x", "s.p31", "out.bin"}, "-k: bad size 1x"),
      {{"--version"}, 0, "slotflat (floppy-tools) " PROJECT_VERSION "\n", ""},
      {{"--vers"}, 0, "slotflat (floppy-tools) " PROJECT_VERSION "\n", ""},
  };
  put("s.p31", model_slot_image("abc", 0, false));
  expect_command_lines(cases, "out.bin");
  expect_help("  -k SIZE ", "--he");
  expect_closed_output_fails();
  EXPECT_EQ((std::set<std::string>{"s.p31", "out.bin"}), files());
}

// One run of slotpad and slotflat: the layout, the minimum size slotpad
// fills to, and what slotflat is told.
struct RoundTrip {
  const char* name;
  std::vector<std::string> slotpad;  // after NAME
  std::vector<std::string> slotflat;
  bool keep_length;  // -k with the plain image's length
};

// slotflat(slotpad(P)) is P: without fill, with -1d, and with fill and -k
// P's length, for P of the lengths at every edge of the layout (a short
// last sector, whole sectors, a whole side, a real disk).
TEST_F(SlotflatCli, GivesBackWhatSlotpadWasGiven) {
  const std::vector<RoundTrip> trips = {
      {"plain", {"-0"}, {}, false},
      {"one-sided", {"-0", "-1d"}, {"-1d"}, false},
      {"filled", {"-320"}, {}, true},
      {"filled-one-sided", {"-160", "-1d"}, {"-1d"}, true},
      {"fill-to-1k", {"-1"}, {}, true},
  };
  const std::string all = random_bytes(327680, 5);
  for (const std::size_t length :
       {0u, 1u, 255u, 256u, 257u, 511u, 512u, 4095u, 4096u, 4097u, 4352u, 8191u,
        8192u, 143360u, 143400u, 327680u}) {
    const std::string p = all.substr(0, length);
    for (const RoundTrip& trip : trips) {
      SCOPED_TRACE(std::string(trip.name) + " " + std::to_string(length));
      put("disk.bin", p);
      std::vector<std::string> pad{"disk"};
      pad.insert(pad.end(), trip.slotpad.begin(), trip.slotpad.end());
      ASSERT_EQ(0, slotpad(pad).status);
      std::vector<std::string> flat = trip.slotflat;
      if (trip.keep_length) {
        flat.insert(flat.end(), {"-k", std::to_string(length)});
      }
      flat.insert(flat.end(), {"disk.p31", "back.bin"});
      expect_run(run(flat), 0, "", "");
      ASSERT_TRUE(p == get("back.bin"));
      EXPECT_EQ((std::set<std::string>{"disk.bin", "disk.p31", "back.bin"}),
                files());
      fs::remove(at("back.bin"));
    }
  }
}

TEST_F(SlotflatCli, WhatIsWritten) {
  const std::string p = random_bytes(8192 + 300, 6);
  put("s.p31", model_slot_image(p, 0, false));
  put("one.p31", model_slot_image(p, 16384, true));

  // Standard output, a new file, a file it replaces, options after the
  // operands, and -k given in kilobytes.
  expect_run(run({"s.p31", "-"}), 0, p, "");
  expect_run(run({"s.p31", "new.bin"}), 0, "", "");
  EXPECT_TRUE(p == get("new.bin"));
  put("old.bin", "old");
  expect_run(run({"one.p31", "old.bin", "-1d", "-k", "8k"}), 1, "",
             "one.p31: byte 8192 of the sectors is not 0xFF fill; -k 8192 "
             "would drop it\n");
  EXPECT_EQ("old", get("old.bin"));
  expect_run(run({"one.p31", "old.bin", "-1d", "-k", "8492"}), 0, "", "");
  EXPECT_TRUE(p == get("old.bin"));
  put("fill.p31", model_slot_image(p.substr(0, 8192), 16384, false));
  expect_run(run({"fill.p31", "-k8k", "kilo.bin"}), 0, "", "");
  EXPECT_TRUE(p.substr(0, 8192) == get("kilo.bin"));
  // The fill kept, and -k 0: nothing but fill.
  expect_run(run({"-1d", "one.p31", "-"}), 0,
             p + std::string(16384 - p.size(), '\xFF'), "");
  expect_run(run({"-1d", "-k0", "--", "s.p31", "-"}), 1, "",
             "s.p31: byte 0 of the sectors is not 0xFF fill; -k 0 would drop "
             "it\n");
  // Without -1d each blank side is 16 sectors of zeros.
  const std::string stream = p + std::string(16384 - p.size(), '\xFF');
  std::string sides_kept;
  for (std::size_t side = 0; side < stream.size(); side += 4096) {
    sides_kept += stream.substr(side, 4096) + std::string(4096, '\0');
  }
  const RunResult kept = run({"one.p31", "-"});
  EXPECT_EQ(0, kept.status);
  EXPECT_TRUE(sides_kept == kept.out);
  // A slot image of no bytes gives an empty plain image.
  put("empty.p31", "");
  expect_run(run({"empty.p31", "empty.bin"}), 0, "", "");
  EXPECT_EQ("", get("empty.bin"));
  EXPECT_EQ(
      (std::set<std::string>{"s.p31", "one.p31", "new.bin", "old.bin",
                             "fill.p31", "kilo.bin", "empty.p31", "empty.bin"}),
      files());
}

// A slot image with one byte changed where a zero or the fill must be.
struct Broken {
  const char* what;
  std::size_t at;  // in the slot image
  char byte;
  std::vector<std::string> options;
  std::string message;  // after "s.p31: "
};

// Each refusal, of the first byte in file order that breaks a rule: one
// line, status 1, and nothing written, neither to a file it would replace
// (whose temporary file goes), nor to one it writes in place (a file of two
// links, which is checked first), nor to standard output.
TEST_F(SlotflatCli, EachRuleBroken) {
  // 4396 bytes: a side of 16 sectors and a sector and more, filled to
  // 8192; with -1d a blank side after slot 15.
  const std::string p = random_bytes(4396, 7);
  const std::vector<Broken> cases = {
      {"first byte of a zero half",
       256,
       '\x01',
       {},
       "slot 0 holds data past its 256 bytes (byte 256)"},
      {"last byte of a zero half",
       1023,
       '\x80',
       {},
       "slot 1 holds data past its 256 bytes (byte 1023)"},
      {"zero half of slot 17 with -1d",
       16384 + 512 + 300,
       '\xFF',
       {"-1d"},
       "slot 17 holds data past its 256 bytes (byte 17196)"},
      {"first byte of a blank side",
       8192,
       '\x01',
       {"-1d"},
       "the blank side after slot 15 holds data (byte 8192); without -1d it "
       "is kept"},
      {"last byte of a blank side",
       16383,
       '\x01',
       {"-1d"},
       "the blank side after slot 15 holds data (byte 16383); without -1d it "
       "is kept"},
      {"first fill byte",
       16384 + 512 + 44,
       '\xFE',
       {"-1d", "-k", "4396"},
       "byte 4396 of the sectors is not 0xFF fill; -k 4396 would drop it"},
      {"fill byte of the last slot",
       16384 + 15 * 512 + 255,
       '\x00',
       {"-1d", "-k", "4396"},
       "byte 8191 of the sectors is not 0xFF fill; -k 4396 would drop it"},
      {"a fill byte with a smaller kept size",
       16384 + 512 + 44,
       '\x00',
       {"-1d", "-k", "4k"},
       "byte 4096 of the sectors is not 0xFF fill; -k 4096 would drop it"},
  };
  const std::string image = model_slot_image(p, 8192, true);
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.what);
    std::string broken = image;
    broken[c.at] = c.byte;
    put("s.p31", broken);
    put("out.bin", "precious");
    put("in-place.bin", "precious");
    fs::create_hard_link(at("in-place.bin"), at("link.bin"));
    for (const char* output : {"out.bin", "in-place.bin", "new.bin", "-"}) {
      SCOPED_TRACE(output);
      std::vector<std::string> args = c.options;
      args.insert(args.end(), {"s.p31", output});
      expect_run(run(args), 1, "", "s.p31: " + c.message + "\n");
    }
    EXPECT_EQ("precious", get("out.bin"));
    EXPECT_EQ("precious", get("in-place.bin"));
    EXPECT_EQ(
        (std::set<std::string>{"s.p31", "out.bin", "in-place.bin", "link.bin"}),
        files());
    fs::remove(at("link.bin"));
  }
}

// A slot image cut anywhere in its last slot or blank side is read to its
// end, and a byte that breaks a rule there is still found.
TEST_F(SlotflatCli, CutShort) {
  const std::string p = random_bytes(4096 + 256, 8);
  const std::string image = model_slot_image(p, 0, true);  // 16384 + 512
  // The zero half of the last slot cut: its sector written.
  put("s.p31", image.substr(0, 16384 + 300));
  expect_run(run({"-1d", "s.p31", "-"}), 0, p, "");
  // A blank side cut short, or missing.
  put("s.p31", image.substr(0, 8192 + 100));
  expect_run(run({"-1d", "s.p31", "-"}), 0, p.substr(0, 4096), "");
  put("s.p31", image.substr(0, 8192));
  expect_run(run({"-1d", "s.p31", "-"}), 0, p.substr(0, 4096), "");
  std::string cut = image.substr(0, 16384 + 300);
  cut.back() = '\x01';
  put("s.p31", cut);
  expect_run(run({"-1d", "s.p31", "-"}), 1, "",
             "s.p31: slot 16 holds data past its 256 bytes (byte 16683)\n");
}

// The order of the refusals: the slot image's open, the same-file guard,
// the keep test, a D88 image, too few sectors, then the first fault.
TEST_F(SlotflatCli, Refusals) {
  const std::string disk = testing_support::disk_2d();
  std::string broken = model_slot_image(random_bytes(600, 9), 0, false);
  broken[300] = '\x01';
  put("s.p31", broken);
  put("disk.d88", disk);
  put("other.d88", disk);
  fs::create_hard_link(at("s.p31"), at("hard.p31"));
  put("out.bin", "precious");
  ASSERT_EQ(0, mkfifo(at("fifo").c_str(), 0600));

  expect_run(run({"missing.p31", "out.bin"}), 1, "",
             "missing.p31: No such file or directory\n");
  expect_run(run({"fifo", "out.bin"}), 1, "", "fifo: Illegal seek\n");
  expect_run(run({"s.p31", "hard.p31"}), 1, "",
             "hard.p31: same file as s.p31\n");
  expect_run(run({"s.p31", "s.p31"}), 1, "", "s.p31: same file as s.p31\n");
  expect_run(run({"s.p31", "other.d88"}), 1, "",
             "other.d88: is a D88 image, not replaced\n");
  expect_run(run({"disk.d88", "other.d88"}), 1, "",
             "other.d88: is a D88 image, not replaced\n");
  expect_run(run({"-k", "1000k", "disk.d88", "out.bin"}), 1, "",
             "disk.d88: is a D88 image; sectflat writes its plain image\n");
  expect_run(run({"-k", "1000k", "s.p31", "out.bin"}), 1, "",
             "s.p31: holds 600 bytes of sectors, fewer than 1024000\n");
  expect_run(run({"-k", "601", "s.p31", "-"}), 1, "",
             "s.p31: holds 600 bytes of sectors, fewer than 601\n");
  expect_run(run({"-k", "600", "s.p31", "out.bin"}), 1, "",
             "s.p31: slot 0 holds data past its 256 bytes (byte 300)\n");
  EXPECT_EQ("precious", get("out.bin"));
  EXPECT_EQ(disk, get("other.d88"));
  EXPECT_EQ(broken, get("s.p31"));
  EXPECT_EQ((std::set<std::string>{"s.p31", "hard.p31", "disk.d88", "other.d88",
                                   "out.bin", "fifo"}),
            files());
}

// A slot image on a block device is read as a file is; where the machine
// cannot attach a loop device, the case is skipped.
TEST_F(SlotflatCli, BlockDevice) {
  const std::string p = random_bytes(65536, 10);
  put("s.p31", model_slot_image(p, 0, false));
  const testing_support::LoopDevice loop(at("s.p31"));
  if (loop.name().empty()) GTEST_SKIP() << "no loop device";
  expect_run(run({loop.name(), "out.bin"}), 0, "", "");
  EXPECT_TRUE(p == get("out.bin"));
}

}  // namespace
