// sectlist's names at the command line: Shift-JIS file names, whose command
// only -c prints; Shift-JIS disk names, decoded in a UTF-8 locale; line
// separators in records; output names too long to be made; outputs that
// hold a D88 disk; and the comments of -c where no command is printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "d88_builder.h"
#include "sectlist_cli.h"
#include "shims.h"

namespace {

namespace fs = std::filesystem;
using sectlist_testing::entries;
using sectlist_testing::split;
using sectlist_testing::value_of;
using testing_support::D88Builder;
using testing_support::expect_run;
using testing_support::RunResult;
using testing_support::standard_track;

// One cylinder of two sides, 16 sectors of 256 bytes, named |name|.
std::string small_disk(const std::string& name = "") {
  return D88Builder()
      .track(0, standard_track(0, 0))
      .track(1, standard_track(0, 1))
      .disk_name(name)
      .bytes();
}

// "ゲーム" in Shift-JIS.
const std::string kShiftJisGame = "\x83Q\x81[\x83\x80";

class SectlistNames : public sectlist_testing::SectlistTest {
 protected:
  // Runs sectlist with |args| in the locale |locale|.
  RunResult run_in_locale(const std::string& locale,
                          const std::vector<std::string>& args) const {
    setenv("LC_ALL", locale.c_str(), 1);
    const RunResult r = run(args);
    setenv("LC_ALL", "C", 1);
    return r;
  }
};

// A file named in Shift-JIS is listed escaped, and its lines say where the
// command is; -c prints it with the name's bytes as they are, and it runs.
TEST_F(SectlistNames, ShiftJisFileName) {
  const std::string name = kShiftJisGame + ".d88";
  put(name, small_disk());
  const RunResult listed = run({name});
  ASSERT_EQ(0, listed.status);
  const std::string here =
      "no command here: the name is not UTF-8; sectlist -c prints the command";
  EXPECT_EQ("\\x83Q\\x81[\\x83\\x80.d88", value_of(listed.out, "image"));
  for (const char* key : {"whole disk", "slot image", "whole side"}) {
    EXPECT_EQ(here, value_of(listed.out, key)) << key;
  }
  const std::vector<std::string> fields = split(run({"-s", name}).out, '\t');
  ASSERT_EQ(10u, fields.size());
  EXPECT_EQ("\\x83Q\\x81[\\x83\\x80.d88", fields[0]);
  EXPECT_EQ(here, fields[4]);
  EXPECT_EQ(here, fields[5]);
  EXPECT_EQ(here, fields[8]);

  const RunResult script = run({"-c", name});
  expect_run(script, 0,
             "sectflat '" + name + "' '" + kShiftJisGame +
                 ".bin' && slotpad '" + kShiftJisGame + "' -0\n",
             "");
  expect_run(shell(script.out), 0, "", "");
  EXPECT_EQ(2u * 16 * 256, get(kShiftJisGame + ".bin").size());
  EXPECT_EQ(2u * 16 * 512, get(kShiftJisGame + ".p31").size());
  EXPECT_EQ((std::set<std::string>{name, kShiftJisGame + ".bin",
                                   kShiftJisGame + ".p31"}),
            files());
}

struct DiskNameCase {
  const char* what;
  std::string name;   // the header's bytes
  const char* utf8;   // shown in a UTF-8 locale
  const char* plain;  // shown in the C locale
};

// A disk name in Shift-JIS is shown decoded where the terminal takes UTF-8,
// its control characters still escaped; otherwise, or when it is UTF-8
// already or no Shift-JIS, escaped as ever.
TEST_F(SectlistNames, ShiftJisDiskNames) {
  const DiskNameCase cases[] = {
      {"ゲーム１", kShiftJisGame + "\x82P", "\"ゲーム１\"",
       "\"\\x83Q\\x81[\\x83\\x80\\x82P\""},
      {"a control character", "\x83Q\x01\x83\x80", "\"ゲ\\x01ム\"",
       "\"\\x83Q\\x01\\x83\\x80\""},
      {"a backslash and a quote", "\x83Q\\\"", "\"ゲ\\\\\\\"\"",
       "\"\\x83Q\\\\\\\"\""},
      {"half-width katakana", "\xb6\xde\xd1", "\"ｶﾞﾑ\"", "\"\\xb6\\xde\\xd1\""},
      {"UTF-8 stays escaped", "\xe3\x81\x82", "\"\\xe3\\x81\\x82\"",
       "\"\\xe3\\x81\\x82\""},
      {"a lead byte without its trail", "ab\x83", "\"ab\\x83\"", "\"ab\\x83\""},
      {"ASCII", "GAMES 1", "\"GAMES 1\"", "\"GAMES 1\""},
  };
  for (const DiskNameCase& c : cases) {
    SCOPED_TRACE(c.what);
    put("disk.d88", small_disk(c.name));
    EXPECT_EQ(c.utf8, value_of(run_in_locale("C.UTF-8", {"disk.d88"}).out,
                               "disk name"));
    EXPECT_EQ(c.plain,
              value_of(run_in_locale("C", {"disk.d88"}).out, "disk name"));
  }
}

// U+2028 and U+2029 end a line for some readers: in the records of -s and
// -l they are escaped, and a command field says where the command is; the
// listing and -c print the name as it is.
TEST_F(SectlistNames, SeparatorsInRecords) {
  for (const std::string separator : {"\xe2\x80\xa8", "\xe2\x80\xa9"}) {
    const std::string name = "a" + separator + "b.d88";
    const std::string shown = std::string("a\\xe2\\x80\\x") +
                              (separator[2] == '\xa8' ? "a8" : "a9") + "b.d88";
    SCOPED_TRACE(shown);
    put(name, small_disk());
    put("other.d88", small_disk());
    const std::vector<std::string> fields = split(run({"-s", name}).out, '\t');
    ASSERT_EQ(10u, fields.size());
    EXPECT_EQ(shown, fields[0]);
    const std::string here =
        "no command here: the name holds U+2028 or U+2029; sectlist -c "
        "prints the command";
    EXPECT_EQ(here, fields[4]);
    EXPECT_EQ(here, fields[5]);
    EXPECT_EQ(here, fields[8]);
    const std::string long_listing = run({"-l", name, "other.d88"}).out;
    EXPECT_EQ(shown + ":\n", long_listing.substr(0, shown.size() + 2));
    EXPECT_EQ(std::string::npos, long_listing.find(separator));
    const RunResult listed = run({name});
    EXPECT_EQ(name, value_of(listed.out, "image"));
    expect_run(shell(run({"-c", name}).out), 0, "", "");
    EXPECT_EQ(2u * 16 * 512, get("a" + separator + "b.p31").size());
    for (const std::string& file : files()) fs::remove(at(file));
  }
}

// No output name longer than 255 bytes is printed: the side image of a
// name of 250 bytes would be 260.
TEST_F(SectlistNames, OutputNamesLongerThanAFileSystemHolds) {
  const std::string base(250, 'n');
  put(base + ".d88", small_disk());
  const RunResult listed = run({base + ".d88"});
  ASSERT_EQ(0, listed.status);
  EXPECT_EQ(
      "no command: the output name would be longer than 255 bytes (range 0 1 "
      "0 16, 4096 bytes)",
      value_of(listed.out, "whole side"));
  EXPECT_EQ("sectflat " + base + ".d88 " + base + ".bin",
            value_of(listed.out, "whole disk")
                .substr(0, value_of(listed.out, "whole disk").find("  # ")));
  // The disks of a file of two add "-1" and "-2".
  const std::string two(250, 't');
  put(two + ".d88", small_disk() + small_disk());
  EXPECT_EQ("sectlist: " + two +
                ".d88 disk 1: no command: the output name would be longer "
                "than 255 bytes\n"
                "sectlist: " +
                two +
                ".d88 disk 2: no command: the output name would be longer "
                "than 255 bytes\n"
                "sectlist: 2 disks: 0 commands, 2 refused\n",
            run({"-c", two + ".d88"}).err);
}

// No command of any kind writes over a file that holds a D88 disk, by its
// name or through a link.
TEST_F(SectlistNames, OutputsThatHoldADiskAreKept) {
  const std::string disk = small_disk();
  put("game.d88", disk);
  put("keep.d88", disk + disk);
  const char* kept = "is a D88 image, which is not replaced";
  for (const char* output : {"game.bin", "game.p31", "game-side0.bin"}) {
    SCOPED_TRACE(output);
    for (int link = 0; link < 3; ++link) {
      if (link == 0) put(output, get("keep.d88"));
      if (link == 1) fs::create_symlink("keep.d88", at(output));
      if (link == 2) fs::create_hard_link(at("keep.d88"), at(output));
      const RunResult r = run({"game.d88"});
      const std::string key = std::string(output) == "game.bin" ? "whole disk"
                              : std::string(output) == "game.p31"
                                  ? "slot image"
                                  : "whole side";
      EXPECT_EQ(0u, value_of(r.out, key)
                        .find(std::string("no command: the "
                                          "output ") +
                              output + " " + kept))
          << value_of(r.out, key);
      const RunResult listed = run({"-c", "game.d88"});
      const std::string script = listed.out;
      if (key != "whole side") {
        EXPECT_NE(std::string::npos,
                  listed.err.find(std::string("sectlist: game.d88: no "
                                              "command: the output ") +
                                  output + " " + kept + "\n"))
            << listed.err;
      }
      expect_run(shell(script), 0, "", "");
      EXPECT_EQ(disk + disk, get(output));
      fs::remove(at(output));
    }
  }
  EXPECT_EQ(disk + disk, get("keep.d88"));
}

// An output that cannot be read to be tested gets no command, as the tools
// would refuse it; nor does one that holds a disk with a stray table
// entry, which sectlist itself lists as a disk.
TEST_F(SectlistNames, OutputsThatCannotBeTestedOrHoldAnyDiskAreKept) {
  put("game.d88", small_disk());
  put("game.bin", small_disk());
  const RunResult r =
      run({"game.d88"}, testing_support::with_bad_block(at("game.bin"), 0));
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, value_of(r.out, "whole disk")
                    .find("no command: game.bin cannot be read: Input/output "
                          "error"))
      << value_of(r.out, "whole disk");
  const RunResult script = testing_support::run_in(
      dir(), SECTLIST_PATH, {"-c", "game.d88"},
      testing_support::with_bad_block(at("game.bin"), 0));
  EXPECT_EQ("", script.out);
  EXPECT_EQ(
      "sectlist: game.d88: no command: game.bin cannot be read: Input/output "
      "error\n"
      "sectlist: 1 disk: 0 commands, 1 refused\n",
      script.err);

  std::string stray = small_disk();
  stray[0x20 + 4 * 100] = 0x00;
  stray[0x20 + 4 * 100 + 1] = 0x01;
  put("b.d88", stray);
  fs::create_symlink("b.d88", at("b2.bin"));
  put("b2.d88", small_disk());
  const RunResult b2 = run({"-c", "b2.d88"});
  const std::string commands = b2.out;
  EXPECT_EQ(0u, b2.err.find("sectlist: b2.d88: no command: the output b2.bin "
                            "is a D88 image, which is not replaced"))
      << b2.err;
  expect_run(shell(commands), 0, "", "");
  EXPECT_EQ(stray, get("b.d88"));
}

// -c says on standard error why a disk gets no command, as it reports what
// cannot be listed, and sums up; every line still runs in sh.
TEST_F(SectlistNames, ScriptComments) {
  auto bad = standard_track(0, 1);
  bad[3] = testing_support::sector(0, 1, 4, 2);
  const std::string refused =
      D88Builder().track(0, standard_track(0, 0)).track(1, bad).bytes();
  put("bad.d88", refused);
  put("two.d88", small_disk() + refused);
  put("esc\x1b[2J.d88", small_disk());
  put("hd.d88", D88Builder()
                    .media(0x20)
                    .track(0, {testing_support::sector(0, 0, 1, 3)})
                    .bytes());
  put("notes.txt", "text");
  const RunResult r = run({"-c", "bad.d88", "two.d88", "esc\x1b[2J.d88",
                           "hd.d88", "gone.d88", "notes.txt"});
  expect_run(r, 1,
             "sectflat -d 1 two.d88 two-1.bin && slotpad two-1 -0\n"
             "sectflat hd.d88 hd.bin\n",
             "sectlist: bad.d88: refused by sectflat: cylinder 0 side 1: "
             "sector 4 is 512 bytes, the disk's are 256\n"
             "sectlist: two.d88 disk 2: refused by sectflat: cylinder 0 side "
             "1: sector 4 is 512 bytes, the disk's are 256\n"
             "sectlist: esc\\x1b[2J.d88: must be renamed to be copied\n"
             "gone.d88: No such file or directory\n"
             "notes.txt: not a D88 image: 4 bytes, shorter than its 688-byte "
             "header\n"
             "sectlist: 5 disks: 2 commands, 3 refused; 1 file is not a "
             "disk\n");
  expect_run(shell(r.out), 0, "", "");
  EXPECT_EQ(1024u, get("hd.bin").size());
  EXPECT_EQ(
      (std::set<std::string>{"bad.d88", "two.d88", "esc\x1b[2J.d88", "hd.d88",
                             "notes.txt", "two-1.bin", "two-1.p31", "hd.bin"}),
      files());
}

}  // namespace
