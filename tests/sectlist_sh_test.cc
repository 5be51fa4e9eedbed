// The commands that sectlist prints run as printed: every command line of
// the default listing from its command to the end of the line, each command
// field of -s cut out alone, and every line of -c, through sh, on disks of
// several geometries, with the sizes they state; and no slot image is ever
// made of a disk whose tracks are not 16 sectors of 256 bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "d88_builder.h"
#include "sectlist_cli.h"

namespace {

namespace fs = std::filesystem;
using sectlist_testing::command_in;
using sectlist_testing::entries;
using sectlist_testing::split;
using sectlist_testing::stated_size;
using sectlist_testing::value_of;
using testing_support::D88Builder;
using testing_support::expect_run;
using testing_support::RunResult;

struct Shape {
  const char* what;
  int cylinders;
  int sides;
  int sectors;
  int size_code;  // N: 1 for 256 bytes, 3 for 1024
  bool interleaved;
};

constexpr Shape kShapes[] = {
    {"16x256, two sides", 3, 2, 16, 1, false},
    {"16x256, two sides, interleaved", 3, 2, 16, 1, true},
    {"16x256, one side", 3, 1, 16, 1, false},
    {"16x256, one side, interleaved", 2, 1, 16, 1, true},
    {"8x1024, two sides", 2, 2, 8, 3, false},
    {"8x1024, one side, interleaved", 2, 1, 8, 3, true},
    {"10x256, one side", 3, 1, 10, 1, false},
    {"10x256, two sides, interleaved", 2, 2, 10, 1, true},
};

int sector_bytes(const Shape& s) { return 128 << s.size_code; }

bool slot_fits(const Shape& s) { return s.sectors == 16 && s.size_code == 1; }

long long flat_bytes(const Shape& s) {
  return 1LL * s.cylinders * s.sides * s.sectors * sector_bytes(s);
}

// A slot image holds every sector in a slot of 512 bytes, and a blank side
// after each track of a disk of one side.
long long slot_bytes(const Shape& s) {
  return 1LL * s.cylinders * 2 * s.sectors * 512;
}

// A disk of |s|, its tracks stored in R order, or with the stride 3 when
// interleaved.
std::string disk_of(const Shape& s) {
  D88Builder disk;
  disk.media(s.size_code == 3 ? 0x20 : 0x00);
  for (int c = 0; c < s.cylinders; ++c) {
    for (int h = 0; h < s.sides; ++h) {
      std::vector<testing_support::SectorSpec> track;
      for (int p = 0; p < s.sectors; ++p) {
        const int r = s.interleaved ? p * 3 % s.sectors + 1 : p + 1;
        track.push_back(testing_support::sector(c, h, r, s.size_code));
      }
      disk.track(2 * c + h, track);
    }
  }
  return disk.bytes();
}

class SectlistRunsAsPrinted : public sectlist_testing::SectlistTest {
 protected:
  // Two folders that each hold an image of one name, game.d88.
  SectlistRunsAsPrinted() {
    fs::create_directories(at("a"));
    fs::create_directories(at("b"));
  }
  // Puts the disk of |s| as game.d88 in both folders.
  void put_games(const Shape& s) const {
    put("a/game.d88", disk_of(s));
    put("b/game.d88", disk_of(s));
  }
  // Runs a printed command through sh and checks that it succeeds in
  // silence and leaves |output| of the size it states (a slot image: of
  // |slot| bytes).
  void expect_runs(const std::string& command, const std::string& output,
                   long long slot = 0) const {
    SCOPED_TRACE(command);
    expect_run(shell(command), 0, "", "");
    const std::string size = command.rfind("slotpad ", 0) == 0
                                 ? std::to_string(slot)
                                 : stated_size(command);
    EXPECT_EQ(size, std::to_string(get(output).size()));
  }
  // The files left in the folder |folder|.
  std::set<std::string> files_in(const std::string& folder) const {
    return testing_support::list_dir(at(folder));
  }
  // What the commands of |s| leave beside game.d88.
  static std::set<std::string> outputs(const Shape& s, bool with_cut) {
    std::set<std::string> left = {"game.d88", "game.bin"};
    if (slot_fits(s)) left.insert("game.p31");
    if (with_cut) left.insert("game-side0.bin");
    return left;
  }
  void remove_outputs() const {
    for (const char* folder : {"a", "b"}) {
      for (const std::string& name : files_in(folder)) {
        if (name != "game.d88") fs::remove(at(folder) / name);
      }
    }
  }
};

// Every command line of the default listing, from the command to the end
// of the line, for two images of one name in two folders: each writes
// beside its image, and a second run replaces the outputs of the first.
TEST_F(SectlistRunsAsPrinted, DefaultListing) {
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(s.what);
    put_games(s);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "first run" : "over the first run's outputs");
      const RunResult r = run({"a/game.d88", "b/game.d88"});
      ASSERT_EQ(0, r.status);
      EXPECT_EQ("", r.err);
      const std::vector<std::string> found = entries(r.out);
      ASSERT_EQ(2u, found.size());
      for (int i = 0; i < 2; ++i) {
        const std::string folder = i == 0 ? "a" : "b";
        const std::string entry = found[i];
        const std::string disk = value_of(entry, "whole disk");
        const std::string slot = value_of(entry, "slot image");
        const std::string side = value_of(entry, "whole side");
        EXPECT_EQ("sectflat " + folder + "/game.d88 " + folder + "/game.bin",
                  disk.substr(0, disk.find("  # ")));
        EXPECT_EQ(std::to_string(flat_bytes(s)), stated_size(disk));
        EXPECT_EQ(round == 1,
                  disk.find("; replaces the existing") != std::string::npos);
        if (slot_fits(s)) {
          EXPECT_EQ(
              "slotpad " + folder + "/game " + (s.sides == 1 ? "-0 -1d" : "-0"),
              slot.substr(0, slot.find("  # ")));
        } else {
          EXPECT_EQ(
              "none: a slot image holds 16 sectors of 256 bytes a track; this "
              "disk has " +
                  std::to_string(s.sectors) + " of " +
                  std::to_string(sector_bytes(s)),
              slot);
        }
        EXPECT_EQ(s.interleaved && s.size_code == 1,
                  side.find(", in stored order: ") != std::string::npos)
            << side;
        expect_runs(command_in(disk), folder + "/game.bin");
        if (!command_in(slot).empty()) {
          expect_runs(command_in(slot), folder + "/game.p31", slot_bytes(s));
        }
        if (!command_in(side).empty()) {
          expect_runs(command_in(side), folder + "/game-side0.bin");
        }
        EXPECT_EQ(outputs(s, s.size_code == 1), files_in(folder));
      }
    }
    remove_outputs();
  }
}

// Each command field of -s, cut out alone, runs in sh: the whole disk
// (field 6), the slot image (field 9) and the whole side (field 5); the
// fields that hold no command are not run.
TEST_F(SectlistRunsAsPrinted, ShortListingFields) {
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(s.what);
    put_games(s);
    const RunResult r = run({"-s", "a/game.d88", "b/game.d88"});
    ASSERT_EQ(0, r.status);
    const std::vector<std::string> lines = split(r.out, '\n');
    ASSERT_EQ(2u, lines.size());
    for (int i = 0; i < 2; ++i) {
      const std::string folder = i == 0 ? "a" : "b";
      const std::vector<std::string> fields = split(lines[i], '\t');
      ASSERT_EQ(10u, fields.size()) << lines[i];
      EXPECT_EQ("1/1", fields[7]);
      expect_runs(fields[5], folder + "/game.bin");
      if (slot_fits(s)) {
        expect_runs(fields[8], folder + "/game.p31", slot_bytes(s));
      } else {
        EXPECT_EQ(0u, fields[8].rfind("none: ", 0)) << fields[8];
      }
      if (!command_in(fields[4]).empty()) {
        expect_runs(fields[4], folder + "/game-side0.bin");
      }
      EXPECT_EQ(outputs(s, s.size_code == 1), files_in(folder));
    }
    remove_outputs();
  }
}

// -c prints only what sh runs: a folder of images becomes their slot
// images, and the plain images of the others, beside each image or in the
// folder of -o.
TEST_F(SectlistRunsAsPrinted, ScriptForSh) {
  fs::create_directories(at("out"));
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(s.what);
    put_games(s);
    const std::string slot = slot_fits(s) ? std::string(" && slotpad ") : "";
    const std::string side = s.sides == 1 ? " -0 -1d" : " -0";
    const RunResult r = run({"-c", "a/game.d88", "b/game.d88"});
    expect_run(r, 0,
               "sectflat a/game.d88 a/game.bin" +
                   (slot.empty() ? "" : slot + "a/game" + side) +
                   "\n"
                   "sectflat b/game.d88 b/game.bin" +
                   (slot.empty() ? "" : slot + "b/game" + side) + "\n",
               "");
    expect_run(shell(r.out), 0, "", "");
    for (const char* folder : {"a", "b"}) {
      EXPECT_EQ(outputs(s, false), files_in(folder));
      EXPECT_EQ(flat_bytes(s),
                static_cast<long long>(
                    get(std::string(folder) + "/game.bin").size()));
      if (slot_fits(s)) {
        EXPECT_EQ(slot_bytes(s),
                  static_cast<long long>(
                      get(std::string(folder) + "/game.p31").size()));
      }
    }
    // With -r, the outputs of the first run are replaced as any others.
    const RunResult again = run({"-c", "-r", "a/game.d88", "b/game.d88"});
    EXPECT_EQ(r.out, again.out);
    expect_run(shell(again.out), 0, "", "");
    remove_outputs();

    // With -o, into one folder, where one name twice is flagged.
    const RunResult into = run({"-c", "-o", "out", "a/game.d88"});
    expect_run(into, 0,
               "sectflat a/game.d88 out/game.bin" +
                   (slot.empty() ? "" : slot + "out/game" + side) + "\n",
               "");
    expect_run(shell(into.out), 0, "", "");
    const std::set<std::string> made =
        slot_fits(s) ? std::set<std::string>{"game.bin", "game.p31"}
                     : std::set<std::string>{"game.bin"};
    EXPECT_EQ(made, files_in("out"));
    fs::remove(at("out/game.bin"));
    fs::remove(at("out/game.p31"));
    expect_run(run({"-c", "-o", "out", "a/game.d88", "b/game.d88"}), 1, "",
               "sectlist: a/game.d88: no command: the output out/game.bin "
               "would also be written for b/game.d88\n"
               "sectlist: b/game.d88: no command: the output out/game.bin "
               "would also be written for a/game.d88\n"
               "sectlist: 2 disks: 0 commands, 2 refused\n");
  }
}

}  // namespace
