// sectpack at the command line: status, both streams, every file left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "command_lines.h"
#include "d88_builder.h"
#include "plain_image.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DiskShape;
using testing_support::expect_run;
using testing_support::full_disk;
using testing_support::RunOptions;

// Runs sectpack on plain sector images and compares the exit status, both streams and the files
// left behind with what is expected. The expected disks come from full_disk, built from the same
// plain bytes, so a packed disk is checked to the last byte. A test puts its inputs, runs a table
// of cases and removes each packed disk before the next run, because sectpack keeps a D88 disk
// that it finds at OUTPUT. Mistakes in the options end with this usage text on stderr; refusals
// over the files themselves do not.
constexpr char kUsage[] =
    "usage: sectpack [-g GEOMETRY] [-m MEDIA] [-n NAME] [-w] [-t TEMPLATE] "
    "[--] PLAIN OUTPUT\n";

using testing_support::kMedia1d;
using testing_support::kMedia1dd;
using testing_support::kMedia2d;
using testing_support::kMedia2dd;
using testing_support::kMedia2hd;
using testing_support::random_plain;

// 40 x 2 x 16 x 256 = 327680 bytes, a size that sectpack recognises without -g; the one-sided
// shape below is half of that, 163840 bytes, and is recognised too.
constexpr DiskShape k40x2{40, 2, 16, 256};
constexpr DiskShape k40x1{40, 1, 16, 256};

// Hands the program's path, its name and its usage text to the shared fixture, whose run, put, get
// and files the tests below work with.
class SectpackCli : public testing_support::CommandLineTest {
 protected:
  SectpackCli() : CommandLineTest(SECTPACK_PATH, "sectpack", kUsage) {}
};

TEST_F(SectpackCli, CommandLine) {
  // The geometry rows go just past a limit or break the form. 83 cylinders of 2 sides would need
  // 166 track entries, where a D88 header has 164. Text from the command line is echoed with
  // control bytes escaped, so the escape byte in the -g row comes back as \x1b in printable
  // characters.
  const std::vector<testing_support::CommandLineCase> cases = {
      refused({}, "missing PLAIN and OUTPUT"),
      refused({"plain.bin"}, "missing OUTPUT"),
      refused({"-g", "40x2x16x256"}, "missing PLAIN and OUTPUT"),
      refused({"plain.bin", "out.d88", "x"}, "extra operand x"),
      refused({"-x", "plain.bin", "out.d88"}, "unknown option -x"),
      // A long option is named up to its '='.
      refused({"plain.bin", "out.d88", "--geometry=40x2x16x256"},
              "unknown option --geometry"),
      refused({"plain.bin", "out.d88", "-g"}, "-g: missing GEOMETRY"),
      refused({"plain.bin", "out.d88", "-m"}, "-m: missing MEDIA"),
      refused({"plain.bin", "out.d88", "-n"}, "-n: missing NAME"),
      refused({"-g", "40x2x16", "plain.bin", "out.d88"},
              "-g: bad geometry 40x2x16"),
      refused({"-g", "83x2x16x256", "plain.bin", "out.d88"},
              "-g: bad geometry 83x2x16x256"),
      refused({"-g", "40x3x16x256", "plain.bin", "out.d88"},
              "-g: bad geometry 40x3x16x256"),
      refused({"-g", "40x2x256x256", "plain.bin", "out.d88"},
              "-g: bad geometry 40x2x256x256"),
      refused({"-g40x2x16x257", "plain.bin", "out.d88"},
              "-g: bad geometry 40x2x16x257"),
      refused({"-g", "40X2X16X256", "plain.bin", "out.d88"},
              "-g: bad geometry 40X2X16X256"),
      refused({"-g", "", "plain.bin", "out.d88"}, "-g: bad geometry "),
      refused({"-g", "4\x1b[2J", "plain.bin", "out.d88"},
              "-g: bad geometry 4\\x1b[2J"),
      refused({"-m", "2HD", "plain.bin", "out.d88"}, "-m: bad media 2HD"),
      refused({"-m3d", "plain.bin", "out.d88"}, "-m: bad media 3d"),
      refused({"-m", "", "plain.bin", "out.d88"}, "-m: bad media "),
      refused({"-n", "eighteen bytes!!!!", "plain.bin", "out.d88"},
              "-n: name longer than 17 bytes"),
      refused({"plain.bin", "out.d88", "-t"}, "-t: missing TEMPLATE"),
      refused({"-t", "disk.d88", "-g", "40x2x16x256", "plain.bin", "out.d88"},
              "-t takes the geometry of its disk; -g and -m go without it"),
      refused({"-m", "2d", "plain.bin", "out.d88", "-t", "disk.d88"},
              "-t takes the geometry of its disk; -g and -m go without it"),
      refused({"-", "out.d88"}, "-: PLAIN must be a file"),
      refused({"--", "-", "out.d88"}, "-: PLAIN must be a file"),
      // The command line is read whole before PLAIN is opened.
      refused({"nosuch.bin", "out.d88", "-m", "4d"}, "-m: bad media 4d"),
      {{"--version"}, 0, "sectpack (floppy-tools) " PROJECT_VERSION "\n", ""},
      // getopt_long's ways: an abbreviated long option, an unknown option
      // inside a cluster, named alone.
      {{"--vers"}, 0, "sectpack (floppy-tools) " PROJECT_VERSION "\n", ""},
      refused({"-xg", "40x2x16x256", "plain.bin", "out.d88"},
              "unknown option -x"),
  };
  // A valid image under the name that most rows use, so that a refusal can only come from the
  // command line and not from a missing or misfit file.
  const std::string plain = random_plain(k40x2, 1);
  put("plain.bin", plain);
  expect_command_lines(cases, "out.d88");
  expect_help("  -g CxHxSxB ", "--hel");
  expect_closed_output_fails();
  EXPECT_EQ(plain, get("plain.bin"));
  // No row of the table packs anything, so out.d88 comes from the shared helpers; the set shows
  // that no other file was left.
  EXPECT_EQ((std::set<std::string>{"plain.bin", "out.d88"}), files());
}

// The header's fields, from the options or their defaults; options before,
// between and after the operands.
TEST_F(SectpackCli, HeaderFields) {
  // Each row gives the arguments and the header they must lead to. The media byte has to agree
  // with the number of sides, which is why the 1D and 1DD rows use the one-sided shape. The last
  // row's 2 x 2 x 3 x 128 = 1536 bytes are described by -g, and two sides without -m still give
  // 2D.
  const struct {
    const char* what;
    DiskShape shape;
    std::vector<std::string> args;
    std::string output;
    std::uint8_t media;
    std::string name;
  } cases[] = {
      {"defaults", k40x2, {"plain.bin", "out.d88"}, "out.d88", kMedia2d, ""},
      {"media and name",
       k40x2,
       {"-m", "2hd", "-n", "GAMES", "plain.bin", "out.d88"},
       "out.d88",
       kMedia2hd,
       "GAMES"},
      {"in the same word",
       k40x2,
       {"-m2dd", "-nGAMES", "plain.bin", "out.d88"},
       "out.d88",
       kMedia2dd,
       "GAMES"},
      {"after the operands",
       k40x1,
       {"plain.bin", "-n", "A", "out.d88", "-m1dd"},
       "out.d88",
       kMedia1dd,
       "A"},
      {"the last counts",
       k40x1,
       {"-m", "1dd", "-n", "A", "-m", "1d", "-n", "B", "plain.bin", "out.d88"},
       "out.d88",
       kMedia1d,
       "B"},
      {"sixteen bytes",
       k40x2,
       {"-n", "sixteen bytes!!!", "plain.bin", "o.d88"},
       "o.d88",
       kMedia2d,
       "sixteen bytes!!!"},
      {"bytes as given",
       k40x2,
       {"-n", "\x83\x66\x83\x42\x83\x58\x83\x4e\x1b", "plain.bin", "out.d88"},
       "out.d88",
       kMedia2d,
       "\x83\x66\x83\x42\x83\x58\x83\x4e\x1b"},
      {"an empty name",
       k40x2,
       {"-n", "", "plain.bin", "out.d88"},
       "out.d88",
       kMedia2d,
       ""},
      {"operands after --",
       k40x2,
       {"--", "plain.bin", "-n"},
       "-n",
       kMedia2d,
       ""},
      {"a geometry in the same word",
       {2, 2, 3, 128},
       {"-g2x2x3x128", "plain.bin", "out.d88"},
       "out.d88",
       kMedia2d,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The image is made anew for each row because its length must fit the row's shape; the fixed
    // seed keeps the bytes the same from run to run.
    const std::string plain = random_plain(c.shape, 2);
    put("plain.bin", plain);
    expect_run(run(c.args), 0, "", "");
    // Compared with == inside EXPECT_TRUE so that a failure does not print hundreds of kilobytes
    // of binary data, as EXPECT_EQ would.
    EXPECT_TRUE(full_disk(c.shape, plain, c.media, c.name) == get(c.output));
    EXPECT_EQ((std::set<std::string>{"plain.bin", c.output}), files());
    // Without this the next row that writes out.d88 would be refused, since a D88 disk already
    // there is not replaced.
    fs::remove(at(c.output));
  }
}

// -n in Shift-JIS where the locale is UTF-8, its encoded bytes counted up
// to the 17 of the field; as given elsewhere, and where the name is not
// UTF-8. -w sets the protection.
TEST_F(SectpackCli, NameAndProtection) {
  // The locale decides how the bytes of -n are read, so each run below sets it explicitly instead
  // of inheriting the tester's.
  const std::string utf8 = "LC_ALL=C.UTF-8";
  const std::string c_locale = "LC_ALL=C";
  // "テスト" in UTF-8 and in Shift-JIS.
  const std::string test_utf8 = "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88";
  // Three characters take 9 bytes in UTF-8 and 6 here, so the stored name shows which of the two
  // was written.
  const std::string test_sjis = "\x83\x65\x83\x58\x83\x67";
  // Eight "ア" and an "A": 25 bytes of UTF-8, 17 of Shift-JIS.
  std::string eight_a_utf8;
  std::string eight_a_sjis;
  for (int i = 0; i < 8; ++i) {
    eight_a_utf8 += "\xe3\x82\xa2";
    eight_a_sjis += "\x83\x41";
  }
  // Rows hold options alone; the operands are appended in the loop. The name column is what the
  // header must contain, so it differs from the argument only where a conversion is expected.
  const struct {
    const char* what;
    std::string locale;
    std::vector<std::string> args;
    std::string name;      // as stored
    std::uint8_t protect;  // byte 0x1a
  } cases[] = {
      {"kana in a UTF-8 locale", utf8, {"-n", test_utf8}, test_sjis, 0},
      {"kana elsewhere", c_locale, {"-n", test_utf8}, test_utf8, 0},
      {"half-width kana", utf8, {"-n", "\xef\xbd\xb1"}, "\xb1", 0},
      {"17 bytes once encoded",
       utf8,
       {"-n", eight_a_utf8 + "A"},
       eight_a_sjis + "A",
       0},
      {"17 bytes fill the field",
       utf8,
       {"-n", "seventeen bytes!!"},
       "seventeen bytes!!",
       0},
      {"Shift-JIS given", utf8, {"-n", test_sjis}, test_sjis, 0},
      {"protected", c_locale, {"-w"}, "", 0x10},
      {"both", utf8, {"-w", "-n", test_utf8}, test_sjis, 0x10},
  };
  const std::string plain = random_plain(k40x2, 9);
  put("plain.bin", plain);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options;
    options.environment = {c.locale};
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"plain.bin", "out.d88"});
    expect_run(run(args, options), 0, "", "");
    // c.name is already in its stored encoding, so full_disk gets the final bytes and the
    // conversion is left entirely to sectpack.
    std::string expected = full_disk(k40x2, plain, kMedia2d, c.name);
    // Set for every row, also to 0, so the rows without -w check that the disk stays unprotected.
    expected[0x1a] = static_cast<char>(c.protect);
    EXPECT_TRUE(expected == get("out.d88"));
    fs::remove(at("out.d88"));
  }

  // Each limit is passed by one byte: eight kana and AB encode to 16 + 2 = 18, and the 9-byte
  // UTF-8 name given twice is 18 bytes where the locale leaves it unconverted. The last name is
  // short enough but has a character that Shift-JIS lacks.
  const struct {
    std::string locale;
    std::string name;
    std::string err;
  } refusals[] = {
      {utf8, eight_a_utf8 + "AB", "sectpack: -n: name longer than 17 bytes\n"},
      {c_locale, test_utf8 + test_utf8,
       "sectpack: -n: name longer than 17 bytes\n"},
      {utf8, "A\xf0\x9f\x98\x80",
       "sectpack: -n: A\xf0\x9f\x98\x80 has no Shift-JIS form\n"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.err);
    RunOptions options;
    options.environment = {r.locale};
    expect_run(run({"-n", r.name, "plain.bin", "out.d88"}, options), 1, "",
               r.err + kUsage);
  }
  // The loop above removed its last disk, so an out.d88 here could only come from a refused run.
  EXPECT_EQ(std::set<std::string>{"plain.bin"}, files());
}

// Every refusal leaves every file as it was and makes none.
TEST_F(SectpackCli, Refusals) {
  // 348848 bytes: a 688-byte header and 80 tracks of 16 sectors, each 256 bytes of data behind a
  // 16-byte sector header. e5.bin below has the same length but no disk in it, so it must be
  // refused for its geometry and not as a D88 image.
  const std::string disk = testing_support::disk_2d();
  // disk.p31 is 655360 bytes, the size of a plain 80x2x16x256 image but also of 1280 slots of 512
  // bytes. The size cannot tell the two apart, so the name decides unless -g is given.
  std::map<std::string, std::string> inputs = {
      {"plain.bin", random_plain(k40x2, 4)},
      {"side0.bin", random_plain(k40x1, 5)},
      {"small.bin", std::string(1000, 'x')},
      {"empty.bin", ""},
      {"e5.bin", std::string(disk.size(), '\xe5')},
      {"disk.p31", random_plain({80, 2, 16, 256}, 6)},
      {"disk.d88", disk},
      {"cut.d88", disk.substr(0, 100000)},
  };
  for (const auto& [name, bytes] : inputs) put(name, bytes);
  fs::create_directory(at("sub"));
  // Opening a FIFO that has no writer normally blocks, so this input also checks that sectpack
  // does not hang; the error expected for it is the one a seek on a pipe gives.
  ASSERT_EQ(0, mkfifo(at("fifo").c_str(), 0600));
  // A second name for plain.bin: comparing the two path strings would not find that input and
  // output are one file.
  fs::create_symlink("plain.bin", at("link.bin"));
  // Taken after the whole setup, so that it holds the directory and the special files as well as
  // the inputs.
  const std::set<std::string> before = files();

  const std::string slot_named =
      ": is named as a slot image; slotflat writes its plain image\n";
  const std::string a_disk =
      ": is a D88 image; sectpack takes a plain sector image\n";
  // Errors about a file start with its name, those about -m with the program's. The -m 2hd row
  // uses 80 x 1 x 16 x 256 = 327680, which fits plain.bin exactly, so the number of sides is the
  // only thing left to refuse.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"small.bin", "out.d88"},
       "small.bin: cannot tell the geometry of 1000 bytes; give -g CxHxSxB\n"},
      {{"empty.bin", "out.d88"},
       "empty.bin: cannot tell the geometry of 0 bytes; give -g CxHxSxB\n"},
      {{"e5.bin", "out.d88"},
       "e5.bin: cannot tell the geometry of 348848 bytes; give -g CxHxSxB\n"},
      {{"-g", "40x2x16x256", "side0.bin", "out.d88"},
       "side0.bin: 163840 bytes, not 40 cylinders, 2 sides, 16 sectors of 256 "
       "bytes (327680 bytes)\n"},
      {{"-g", "1x1x1x128", "small.bin", "out.d88"},
       "small.bin: 1000 bytes, not 1 cylinder, 1 side, 1 sector of 128 bytes "
       "(128 bytes)\n"},
      {{"-g", "1x1x1x128", "empty.bin", "out.d88"},
       "empty.bin: 0 bytes, not 1 cylinder, 1 side, 1 sector of 128 bytes "
       "(128 bytes)\n"},
      {{"-m", "1d", "plain.bin", "out.d88"},
       "sectpack: -m 1d takes 1 side, not 2\n"},
      {{"-m", "1dd", "plain.bin", "out.d88"},
       "sectpack: -m 1dd takes 1 side, not 2\n"},
      {{"-m", "2d", "side0.bin", "out.d88"},
       "sectpack: -m 2d takes 2 sides, not 1\n"},
      {{"-m", "2dd", "side0.bin", "out.d88"},
       "sectpack: -m 2dd takes 2 sides, not 1\n"},
      {{"-g", "80x1x16x256", "-m", "2hd", "plain.bin", "out.d88"},
       "sectpack: -m 2hd takes 2 sides, not 1\n"},
      {{"disk.p31", "out.d88"}, "disk.p31" + slot_named},
      {{"-m", "2dd", "disk.p31", "out.d88"}, "disk.p31" + slot_named},
      {{"disk.d88", "out.d88"}, "disk.d88" + a_disk},
      {{"cut.d88", "out.d88"}, "cut.d88" + a_disk},
      {{"-g", "40x2x16x256", "disk.d88", "out.d88"}, "disk.d88" + a_disk},
      // Swapped arguments never reach the plain image.
      {{"disk.d88", "plain.bin"}, "disk.d88" + a_disk},
      {{"nosuch.bin", "out.d88"}, "nosuch.bin: No such file or directory\n"},
      {{"no\x1b.bin", "out.d88"}, "no\\x1b.bin: No such file or directory\n"},
      {{"sub", "out.d88"}, "sub: Is a directory\n"},
      {{"fifo", "out.d88"}, "fifo: Illegal seek\n"},
      {{"plain.bin", "sub"}, "sub: Is a directory\n"},
      {{"plain.bin", "nosuch/out.d88"},
       "nosuch/out.d88: No such file or directory\n"},
      {{"plain.bin", "plain.bin"}, "plain.bin: same file as plain.bin\n"},
      {{"plain.bin", "link.bin"}, "link.bin: same file as plain.bin\n"},
      {{"link.bin", "plain.bin"}, "plain.bin: same file as link.bin\n"},
  };
  RunOptions bounded;
  bounded.timeout_seconds = 10;  // a FIFO that is waited for fails the case
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    expect_run(run(c.args, bounded), 1, "", c.err);
    EXPECT_EQ(before, files());
    // sub is also given as OUTPUT, so this makes sure that nothing was written inside it.
    EXPECT_TRUE(fs::is_empty(at("sub")));
    // The set of names would not show an overwritten file, so the contents are compared too, above
    // all for the rows that name an input as OUTPUT.
    for (const auto& [name, bytes] : inputs) {
      EXPECT_TRUE(bytes == get(name)) << name;
    }
  }
  // With -g, a name like a slot image's is packed as any plain image.
  expect_run(run({"-g", "80x2x16x256", "disk.p31", "out.d88"}), 0, "", "");
  // Without -m, 80 cylinders of 2 sides are marked 2DD, where 40 are marked 2D.
  EXPECT_TRUE(full_disk({80, 2, 16, 256}, inputs["disk.p31"], kMedia2dd) ==
              get("out.d88"));
}

// An existing OUTPUT that holds a D88 disk, whole or cut short, also behind
// a link, is kept; a file that holds none is replaced.
TEST_F(SectpackCli, ExistingD88DiskIsKept) {
  const std::string plain = random_plain(k40x2, 7);
  const std::string disk = testing_support::disk_2d();
  // A damaged media byte leaves a disk, which is kept.
  std::string unknown_media = disk;
  // 0x1B is the media byte of the header, right after the protection byte at 0x1a.
  unknown_media[0x1B] = 0x50;
  put("plain.bin", plain);
  // The cut copy keeps the 688-byte header and 312 bytes after it. The last variant stays in
  // out.d88 when the loop ends, and the check through the link below relies on that, so the order
  // matters.
  for (const std::string& existing :
       {disk, disk.substr(0, 1000), unknown_media, disk + "more bytes"}) {
    put("out.d88", existing);
    expect_run(run({"plain.bin", "out.d88"}), 1, "",
               "out.d88: is a D88 image, not replaced\n");
    EXPECT_TRUE(existing == get("out.d88"));
    EXPECT_EQ((std::set<std::string>{"plain.bin", "out.d88"}), files());
  }
  fs::create_symlink("out.d88", at("link.d88"));
  // The message names the link as it was typed, not the file it leads to.
  expect_run(run({"plain.bin", "link.d88"}), 1, "",
             "link.d88: is a D88 image, not replaced\n");
  EXPECT_TRUE(disk + "more bytes" == get("out.d88"));
  // The link has to go before the next loop, whose check of the file names allows only two.
  fs::remove(at("link.d88"));

  for (const std::string& existing :
       {std::string("plain bytes"), std::string()}) {
    // Written anew in each round: the round before left a D88 disk here, which sectpack would
    // refuse to replace.
    put("out.d88", existing);
    expect_run(run({"plain.bin", "out.d88"}), 0, "", "");
    EXPECT_TRUE(full_disk(k40x2, plain, kMedia2d) == get("out.d88"));
    EXPECT_EQ((std::set<std::string>{"plain.bin", "out.d88"}), files());
  }
  EXPECT_TRUE(plain == get("plain.bin"));
}

TEST_F(SectpackCli, StandardOutput) {
  // 2 x 1 x 16 x 256 = 8192 bytes, with the geometry given by -g in each run; one side without -m
  // makes the expected media 1D.
  const DiskShape shape{2, 1, 16, 256};
  const std::string plain = random_plain(shape, 8);
  put("plain.bin", plain);
  const std::string packed = full_disk(shape, plain, kMedia1d);
  expect_run(run({"-g", "2x1x16x256", "plain.bin", "-"}), 0, packed, "");
  RunOptions piped;
  // A pipe cannot be rewound, so the disk has to come out in order from first byte to last, header
  // included.
  piped.stdout_pipe = true;
  expect_run(run({"-g", "2x1x16x256", "plain.bin", "-"}, piped), 0, packed, "");
  // Standard output that is PLAIN is refused before anything is written.
  RunOptions into_plain;
  // The run must open this file without truncating it, or the comparison with plain below would
  // fail whatever sectpack did.
  into_plain.stdout_file = "plain.bin";
  expect_run(run({"-g", "2x1x16x256", "plain.bin", "-"}, into_plain), 1, "",
             "-: same file as plain.bin\n");
  EXPECT_TRUE(plain == get("plain.bin"));
  EXPECT_EQ(std::set<std::string>{"plain.bin"}, files());
}

// A file that yields fewer bytes than its size: a file of the kernel's,
// whose size is a page and which holds a line. The output is removed, and
// one that was there before stays as it was.
TEST_F(SectpackCli, PlainThatEndsBeforeItsSizeIsReported) {
  const std::string name = "/sys/devices/system/cpu/online";
  std::error_code error;
  // On an error file_size returns the largest value of its type, so a missing file skips the test
  // too, as does a system with another page size.
  if (fs::file_size(name, error) != 4096 || error) {
    GTEST_SKIP() << name << " is not a 4096-byte file here";
  }
  // The real length is read here because it depends on the machine: a line of "0-7" and its
  // newline would be 4 bytes, and the message would then say byte 4 of 4096.
  const std::size_t held = testing_support::read_file(name).size();
  ASSERT_LT(held, 4096u);
  const std::string err =
      name + ": cut short at byte " + std::to_string(held) + " of 4096\n";
  // 1 x 1 x 16 x 256 = 4096 agrees with the reported size, so the size check passes and the
  // shortage shows only while reading.
  expect_run(run({"-g", "1x1x16x256", name, "out.d88"}), 1, "", err);
  EXPECT_TRUE(files().empty());
  // These bytes are no D88 disk, so sectpack may replace them; that they survive shows that a
  // failed run leaves the old output alone.
  put("out.d88", "old");
  expect_run(run({"-g", "1x1x16x256", name, "out.d88"}), 1, "", err);
  EXPECT_EQ("old", get("out.d88"));
  EXPECT_EQ(std::set<std::string>{"out.d88"}, files());
}

}  // namespace
