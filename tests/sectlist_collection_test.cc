// sectlist -c over a collection, as the README runs it through sh: standard
// output holds only commands; a disk whose outputs exist, a user's own file
// among them, gets none unless -r; a symbolic link under an output's name
// gets none at all; refused disks are named on standard error with a
// summary, and make the status 1; -f salvages them in the same run; files
// that are not D88 images take no part. Also the options -r and -f, and
// the one line that replaces sectcut's stops on a disk of other sectors.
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
using sectlist_testing::kUsage;
using sectlist_testing::sections;
using sectlist_testing::side0_image;
using sectlist_testing::small_2d;
using sectlist_testing::split;
using sectlist_testing::stated_size;
using sectlist_testing::value_of;
using testing_support::D88Builder;
using testing_support::expect_run;
using testing_support::RunResult;
using testing_support::sector;
using testing_support::standard_track;

// Three cylinders of 16 sectors on side 0 alone.
std::string one_side() {
  D88Builder disk;
  for (int c = 0; c < 3; ++c) disk.track(2 * c, standard_track(c, 0));
  return disk.bytes();
}

// small_2d cut inside its last track, as a download that stopped.
std::string cut_download() {
  const std::string whole = small_2d();
  return whole.substr(0, whole.size() - 300);
}

// A file of the user's that is no output of these tools and no D88 image.
const std::string kUsersOwn = "the user's own image of b, kept\n";

// "sectlist" in sh's commands is the built one, so that each line reads as
// the README gives it.
const std::string kSectlist =
    std::string("sectlist() { '") + SECTLIST_PATH + "' \"$@\"; }; ";

class SectlistCollection : public sectlist_testing::SectlistTest {
 protected:
  // Runs |line| with sh in the folder |folder| of the test's own, with
  // sectlist defined.
  RunResult in(const std::string& folder, const std::string& line) const {
    return shell("cd '" + folder + "' && " + kSectlist + line);
  }
  // What the default listing says of the whole disk of |image|.
  std::string whole_disk(const std::string& image) const {
    return value_of(run({image}).out, "whole disk");
  }
};

// The README's line over a folder of builder disks, a cut one, a file that
// is no D88 image, a user's file under an output's name and "-x.d88"; then
// a re-run, -r and -f 0xe5.
TEST_F(SectlistCollection, TheReadmesLine) {
  fs::create_directories(at("set"));
  put("set/a.d88", small_2d());
  put("set/b.d88", one_side());
  put("set/-x.d88", small_2d());
  put("set/cut.d88", cut_download());
  put("set/notes.d88", "a text, named as an image\n");
  put("set/b.bin", kUsersOwn);
  const std::string flat_a = get("set/a.d88");
  const std::string refusal = whole_disk("set/cut.d88");
  const std::string fault =
      refusal.substr(21, refusal.find("; salvage: ") - 21);
  ASSERT_EQ(0u, refusal.rfind("refused by sectflat: cylinder 3 side 1: ", 0))
      << refusal;
  const std::string not_d88 =
      "notes.d88: not a D88 image: 26 bytes, shorter than its 688-byte "
      "header\n";

  // Standard output holds the commands alone; the rest is said on
  // standard error, and the status is 1 for the refused disk.
  const std::string first_messages =
      "sectlist: b.d88: b.bin exists; -r replaces it\n"
      "sectlist: cut.d88: refused by sectflat: " +
      fault + "\n" + not_d88 +
      "sectlist: 4 disks: 2 commands, 1 with outputs that exist, 1 "
      "refused; 1 file is not a disk\n";
  expect_run(in("set", "sectlist -c -- *.d88"), 1,
             "sectflat -- -x.d88 -x.bin && slotpad -x -0\n"
             "sectflat a.d88 a.bin && slotpad a -0\n",
             first_messages);
  // sh runs every line; its status is its own, sectlist's shows through
  // pipefail.
  expect_run(in("set", "sectlist -c -- *.d88 | sh"), 0, "", first_messages);
  if (fs::exists("/bin/bash")) {
    const RunResult piped = testing_support::run_in(
        dir(), "/bin/bash",
        {"-c", "cd set && " + kSectlist +
                   "set -o pipefail; sectlist -c -- *.d88 | sh"});
    EXPECT_EQ(1, piped.status) << piped.err;
  }
  EXPECT_EQ(kUsersOwn, get("set/b.bin"));
  EXPECT_EQ(32768u, get("set/a.bin").size());
  EXPECT_EQ(65536u, get("set/a.p31").size());
  EXPECT_EQ(get("set/a.bin"), get("set/-x.bin"));
  EXPECT_EQ(get("set/a.p31"), get("set/-x.p31"));
  EXPECT_EQ(
      (std::set<std::string>{"a.d88", "b.d88", "-x.d88", "cut.d88", "notes.d88",
                             "b.bin", "a.bin", "a.p31", "-x.bin", "-x.p31"}),
      testing_support::list_dir(at("set")));

  // Once the cut disk is moved away, a second run prints no command, and
  // ends 0; over every file, the first run's plain images are no disks,
  // and its slot images go back into D88 images beside their disks.
  fs::rename(at("set/cut.d88"), at("cut.d88"));
  const std::string exist =
      "sectlist: -x.d88: -x.bin exists; -r replaces it\n"
      "sectlist: a.d88: a.bin exists; -r replaces it\n"
      "sectlist: b.d88: b.bin exists; -r replaces it\n";
  expect_run(in("set", "sectlist -c -- *.d88"), 0, "",
             exist + not_d88 +
                 "sectlist: 3 disks: 0 commands, 3 with outputs that exist; "
                 "1 file is not a disk\n");
  const RunResult everything = in("set", "sectlist -c -- *");
  EXPECT_EQ(0, everything.status) << everything.err;
  EXPECT_EQ(
      "slotflat -- -x.p31 -x-back.bin && sectpack -t -x.d88 -- -x-back.bin "
      "-x-back.d88\n"
      "slotflat a.p31 a-back.bin && sectpack -t a.d88 a-back.bin a-back.d88\n",
      everything.out);
  EXPECT_NE(std::string::npos,
            everything.err.find(
                "sectlist: 5 disks: 2 commands, 3 with outputs that exist; 4 "
                "files are not disks\n"))
      << everything.err;

  // -r replaces what exists, the user's file as asked.
  const RunResult again = in("set", "sectlist -c -r -- *.d88");
  expect_run(again, 0,
             "sectflat -- -x.d88 -x.bin && slotpad -x -0\n"
             "sectflat a.d88 a.bin && slotpad a -0\n"
             "sectflat b.d88 b.bin && slotpad b -0 -1d\n",
             not_d88 + "sectlist: 3 disks: 3 commands; 1 file is not a disk\n");
  expect_run(in("set", "sectlist -c -r -- *.d88 | sh"), 0, "", again.err);
  EXPECT_EQ(3u * 16 * 256, get("set/b.bin").size());
  EXPECT_EQ(3u * 2 * 16 * 512, get("set/b.p31").size());

  // -f 0xe5 salvages the cut disk in the same run, to the sizes that the
  // listing states.
  fs::rename(at("cut.d88"), at("set/cut.d88"));
  const std::string salvage = command_in(refusal);
  const std::string salvaged =
      "sectlist: cut.d88: salvaged with -f 0xe5: " + fault + "\n";
  expect_run(in("set", "sectlist -c -f 0xe5 -- *.d88"), 0,
             "sectflat -f 0xe5 cut.d88 cut.bin && slotpad cut -0\n",
             exist + salvaged + not_d88 +
                 "sectlist: 4 disks: 1 command, 3 with outputs that exist; 1 "
                 "file is not a disk\n");
  const RunResult sh = in("set", "sectlist -c -f 0xe5 -- *.d88 | sh");
  EXPECT_EQ(0, sh.status);
  EXPECT_NE(std::string::npos, sh.err.find(salvaged)) << sh.err;
  EXPECT_NE(std::string::npos, sh.err.find("cut.d88: warning: ")) << sh.err;
  EXPECT_EQ(stated_size(salvage), std::to_string(get("set/cut.bin").size()));
  EXPECT_EQ(32768u, get("set/cut.bin").size());
  EXPECT_EQ(65536u, get("set/cut.p31").size());
  EXPECT_EQ(flat_a, get("set/a.d88"));
}

// A symbolic link under an output's name, dangling or to a file outside
// the folder, leads -c nowhere, with or without -r; the listing says what
// it is.
TEST_F(SectlistCollection, SymbolicLinksUnderOutputNames) {
  fs::create_directories(at("set"));
  fs::create_directories(at("outside"));
  put("outside/notes.txt", "notes\n");
  put("set/a.d88", small_2d());
  put("set/b.d88", small_2d());
  put("set/c.d88", small_2d());
  fs::create_symlink("../outside/created", at("set/a.bin"));
  fs::create_symlink("../outside/notes.txt", at("set/b.bin"));
  fs::create_symlink("../outside/slot", at("set/c.p31"));
  const std::string refused =
      "sectlist: a.d88: a.bin is a symbolic link; -c does not write through "
      "links\n"
      "sectlist: b.d88: b.bin is a symbolic link; -c does not write through "
      "links\n"
      "sectlist: c.d88: c.p31 is a symbolic link; -c does not write through "
      "links\n"
      "sectlist: 3 disks: 0 commands, 3 refused\n";
  for (const char* replace : {"", "-r "}) {
    SCOPED_TRACE(replace);
    expect_run(in("set", std::string("sectlist -c ") + replace + "-- *.d88"), 1,
               "", refused);
    expect_run(
        in("set", std::string("sectlist -c ") + replace + "-- *.d88 | sh"), 0,
        "", refused);
    EXPECT_EQ((std::set<std::string>{"notes.txt"}),
              testing_support::list_dir(at("outside")));
    EXPECT_EQ("notes\n", get("outside/notes.txt"));
    EXPECT_EQ((std::set<std::string>{"a.d88", "b.d88", "c.d88", "a.bin",
                                     "b.bin", "c.p31"}),
              testing_support::list_dir(at("set")));
  }
  const std::string listed = run({"set/a.d88"}).out;
  const std::string flat = value_of(listed, "whole disk");
  EXPECT_EQ("; set/a.bin is a symbolic link",
            flat.substr(flat.rfind("; "), std::string::npos))
      << flat;
  EXPECT_EQ("slotpad set/c -0  # set/c.p31 is a symbolic link",
            value_of(run({"set/c.d88"}).out, "slot image"));
}

// A file that is no D88 image takes no part in the outputs' collisions: it
// is neither an image listed too nor the owner of a shared output.
TEST_F(SectlistCollection, FilesThatAreNoImagesDoNotCollide) {
  put("x.d88", small_2d());
  put("x.bin", kUsersOwn);
  put("y.d88", small_2d());
  put("y.img", "not a disk\n");
  expect_run(run({"-c", "x.d88", "x.bin", "y.d88", "y.img"}), 0,
             "sectflat y.d88 y.bin && slotpad y -0\n",
             "sectlist: x.d88: x.bin exists; -r replaces it\n"
             "x.bin: not a D88 image: 32 bytes, shorter than its 688-byte "
             "header\n"
             "y.img: not a D88 image: 11 bytes, shorter than its 688-byte "
             "header\n"
             "sectlist: 2 disks: 1 command, 1 with outputs that exist; 2 "
             "files are not disks\n");
  expect_run(run({"-c", "-r", "x.d88", "x.bin"}), 0,
             "sectflat x.d88 x.bin && slotpad x -0\n",
             "x.bin: not a D88 image: 32 bytes, shorter than its 688-byte "
             "header\n"
             "sectlist: 1 disk: 1 command; 1 file is not a disk\n");
  // A D88 image listed is still never replaced.
  put("z.d88", small_2d());
  put("z.bin", small_2d());
  const RunResult z = run({"-c", "-r", "z.d88", "z.bin"});
  EXPECT_EQ(1, z.status);
  EXPECT_EQ(0u, z.err.find("sectlist: z.d88: no command: the output z.bin "
                           "would replace z.bin, an image listed too\n"))
      << z.err;
}

// With -o DIR, the outputs that exist are those in DIR.
TEST_F(SectlistCollection, OutputsThatExistInTheFolderOfO) {
  fs::create_directories(at("out"));
  put("game.d88", small_2d());
  put("game.bin", kUsersOwn);
  put("out/game.p31", kUsersOwn);
  expect_run(run({"-c", "-o", "out", "game.d88"}), 0, "",
             "sectlist: game.d88: out/game.p31 exists; -r replaces it\n"
             "sectlist: 1 disk: 0 commands, 1 with outputs that exist\n");
  expect_run(run({"-c", "-r", "-o", "out", "game.d88"}), 0,
             "sectflat game.d88 out/game.bin && slotpad out/game -0\n", "");
  fs::remove(at("out/game.p31"));
  expect_run(run({"-c", "-o", "out", "game.d88"}), 0,
             "sectflat game.d88 out/game.bin && slotpad out/game -0\n", "");
}

// -f sets the fill of the listing's salvage, printed as sectflat's byte;
// -r and -f go with the views they serve, and the errors come in order.
TEST_F(SectlistCollection, OptionsRAndF) {
  put("cut.d88", cut_download());
  // Read as sectflat reads it, printed in one way.
  for (const char* fill : {"0", "229", "0xE5", "0xff"}) {
    SCOPED_TRACE(fill);
    const std::string expected = std::string(fill) == "0"      ? "0x00"
                                 : std::string(fill) == "0xff" ? "0xff"
                                                               : "0xe5";
    const RunResult r = run({"-f", fill, "cut.d88"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("sectflat -f " + expected + " cut.d88 cut.bin",
              command_in(value_of(r.out, "whole disk")).substr(0, 32));
  }
  const std::string usage = kUsage;
  const std::string both = "sectlist: -c, -l and -s exclude each other\n";
  const std::string r_alone = "sectlist: -r goes with -c\n";
  const std::string f_long = "sectlist: -f goes with the listing, -s and -c\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-r", "cut.d88"}, r_alone + usage},
      {{"-s", "-r", "cut.d88"}, r_alone + usage},
      {{"-l", "-f", "0xe5", "cut.d88"}, f_long + usage},
      {{"-f", "256", "cut.d88"}, "sectlist: -f: bad byte 256\n" + usage},
      {{"-c", "-f"}, "sectlist: -f: missing FILL\n" + usage},
      {{"-c", "-r"}, usage},
      {{"-l", "-s", "-r", "-f", "x", "cut.d88"},
       "sectlist: -f: bad byte x\n" + usage},
      {{"-l", "-s", "-r", "-f", "1", "cut.d88"}, both + usage},
      {{"-l", "-r", "-f", "1", "cut.d88"}, r_alone + usage},
      {{"-r", "-l", "-f", "1", "cut.d88"}, r_alone + usage},
      {{"-f", "1", "-l", "cut.d88"}, f_long + usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    expect_run(run(c.args), 1, "", c.err);
  }
  // -f in -s sets no field: -s shows no salvage.
  EXPECT_EQ(run({"-s", "cut.d88"}).out, run({"-s", "-f", "0", "cut.d88"}).out);
}

// On a disk none of whose tracks starts with a 256-byte sector, one line
// replaces sectcut's stop on every track; a disk with some 256-byte tracks
// keeps its lines, and -l its records.
TEST_F(SectlistCollection, SectcutLinesOnlyWhereItApplies) {
  std::vector<std::vector<testing_support::SectorSpec>> large;
  std::vector<std::vector<testing_support::SectorSpec>> mixed;
  for (int c = 0; c < 5; ++c) {
    std::vector<testing_support::SectorSpec> track;
    for (int r = 1; r <= 8; ++r) track.push_back(sector(c, 0, r, 3));
    large.push_back(track);
    mixed.push_back(
        c == 0 ? std::vector<testing_support::SectorSpec>{sector(0, 0, 1, 0)}
               : standard_track(c, 0));
  }
  put("large.d88", side0_image(large));
  const RunResult r = run({"large.d88"});
  ASSERT_EQ(0, r.status) << r.err;
  const std::vector<std::string> parts = sections(r.out);
  ASSERT_EQ(3u, parts.size()) << r.out;
  EXPECT_EQ("sectcut        copies sectors of 256 bytes; this disk has 1024\n",
            parts[2]);
  EXPECT_EQ("0", split(run({"-s", "large.d88"}).out, '\t')[6]);
  const std::string records = run({"-l", "large.d88"}).out;
  for (int c = 0; c < 5; ++c) {
    EXPECT_NE(std::string::npos,
              records.find("\tN is illigal CHRN=0" + std::to_string(c) +
                           ":00:01:03\n"))
        << records;
  }

  put("mixed.d88", side0_image(mixed));
  const std::string listed = run({"mixed.d88"}).out;
  EXPECT_EQ(
      "track 0 position 1: sectcut stops with N is illigal "
      "CHRN=00:00:01:00\n"
      "cylinder 0 side 0: count 1, the disk's tracks have 16\n",
      sections(listed).back());
}

}  // namespace
