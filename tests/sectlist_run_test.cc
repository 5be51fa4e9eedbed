// What every view of sectlist shares at the command line: names escaped,
// files that are no disk refused, the options, and the failures of the
// run itself (standard output, descriptors, a FIFO).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "d88_builder.h"
#include "sectlist_cli.h"

namespace {

using sectlist_testing::kLongHeader;
using sectlist_testing::kUsage;
using sectlist_testing::SectlistCli;
using sectlist_testing::side0_image;
using sectlist_testing::small_2d;
using sectlist_testing::split;
using sectlist_testing::summary_value;

namespace fs = std::filesystem;
using testing_support::D88Builder;
using testing_support::expect_run;
using testing_support::RunResult;
using testing_support::standard_track;

// What the listing gives for a name.
enum class Given { kCommand, kRename, kNotUtf8 };

// A file name as raw bytes, with the escaped form and the kind of command text that go with it.
struct NameCase {
  std::string name;
  const char* shown;  // as every view prints it
  Given given;
};

// Names are printed with control characters and bytes outside UTF-8 as
// \xNN and every other character as it is, in every view; a name with a
// control character gets no command and must be renamed, one that is no
// UTF-8 gets its command from -c alone, and no name adds a line or a field.
TEST_F(SectlistCli, NamesAreEscapedInEveryView) {
  // One track of 16 sectors of 256 bytes, the layout a slot image needs, so that all three command
  // lines depend on the name alone.
  const std::string image = side0_image({standard_track(0, 0)});
  const NameCase cases[] = {
      {"esc\x1b[31m.d88", "esc\\x1b[31m.d88", Given::kRename},
      {"line\nimage          forged.d88", "line\\x0aimage          forged.d88",
       Given::kRename},
      {"tab\tfield.d88", "tab\\x09field.d88", Given::kRename},
      {"cr\r.d88", "cr\\x0d.d88", Given::kRename},
      {"del\x7f.d88", "del\\x7f.d88", Given::kRename},
      {"c1\xc2\x9b"
       "2J.d88",
       "c1\\xc2\\x9b2J.d88", Given::kRename},
      {"latin1 \xe9.d88", "latin1 \\xe9.d88", Given::kNotUtf8},
      {"overlong\xc0\xaf.d88", "overlong\\xc0\\xaf.d88", Given::kNotUtf8},
      {"surrogate\xed\xa0\x80.d88", "surrogate\\xed\\xa0\\x80.d88",
       Given::kNotUtf8},
      {"cut \xe3\x83.d88", "cut \\xe3\\x83.d88", Given::kNotUtf8},
      {"sjis \x83Q\x81[.d88", "sjis \\x83Q\\x81[.d88", Given::kNotUtf8},
      {"dir\x1b/sos.d88", "dir\\x1b/sos.d88", Given::kRename},
      {"ディスク.d88", "ディスク.d88", Given::kCommand},
      {"\xc2\xa0nbsp \xf0\x9f\x92\xbe.d88", "\xc2\xa0nbsp \xf0\x9f\x92\xbe.d88",
       Given::kCommand},
      {"back\\x1b.d88", "back\\x1b.d88", Given::kCommand},
  };
  const std::string rename =
      "no command: the image's name must be renamed to be copied";
  const std::string not_utf8 =
      "no command here: the name is not UTF-8; sectlist -c prints the command";
  for (const NameCase& c : cases) {
    // PrintToString escapes the name, which keeps its control characters and stray bytes out of
    // the test log.
    SCOPED_TRACE(testing::PrintToString(c.name));
    // One of the names has a folder in it. For the others the parent is the test's own folder,
    // where this does nothing.
    fs::create_directories(at(c.name).parent_path());
    put(c.name, image);
    // The same bytes under a plain name give the listing to compare with: whatever differs between
    // the two comes from the name.
    put("other.d88", image);

    const RunResult listed = run({c.name});
    ASSERT_EQ(0, listed.status);
    EXPECT_EQ(c.shown, summary_value(listed.out, "image"));
    const std::string whole_side = summary_value(listed.out, "whole side");
    const std::string whole_disk = summary_value(listed.out, "whole disk");
    const std::string slot_image = summary_value(listed.out, "slot image");
    switch (c.given) {
      case Given::kCommand:
        // rfind with position 0 tests for a prefix. The opening quote belongs to it: the names
        // given a command here hold a space, a backslash or characters outside ASCII, and must be
        // printed quoted.
        EXPECT_EQ(0u, whole_side.rfind("sectcut '", 0)) << whole_side;
        EXPECT_EQ(0u, whole_disk.rfind("sectflat '", 0)) << whole_disk;
        EXPECT_EQ(0u, slot_image.rfind("slotpad '", 0)) << slot_image;
        break;
      case Given::kRename:
        // The refusal keeps the range and size, 16 sectors of 256 bytes being 4096, whereas the
        // slot image's line has no such note.
        EXPECT_EQ(rename + " (range 0 1 0 16, 4096 bytes)", whole_side);
        EXPECT_EQ(rename +
                      " (4096 bytes: 1 cylinder, 1 side, 16 sectors of "
                      "256 bytes)",
                  whole_disk);
        EXPECT_EQ(rename, slot_image);
        break;
      case Given::kNotUtf8:
        // Here the text stands alone, without range or size, on all three lines.
        EXPECT_EQ(not_utf8, whole_side);
        EXPECT_EQ(not_utf8, whole_disk);
        EXPECT_EQ(not_utf8, slot_image);
        break;
    }
    // Only the image line and the lines with commands differ from another
    // name's.
    std::vector<std::string> lines = split(listed.out, '\n');
    std::vector<std::string> other_lines = split(run({"other.d88"}).out, '\n');
    // A line feed that got through from the name would add a line. This must stop the test when it
    // fails, because the loop below indexes other_lines by the position in lines.
    ASSERT_EQ(other_lines.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("image ", 0) == 0 ||
          lines[i].rfind("whole side ", 0) == 0 ||
          lines[i].rfind("whole disk ", 0) == 0 ||
          lines[i].rfind("slot image ", 0) == 0) {
        continue;
      }
      EXPECT_EQ(other_lines[i], lines[i]);
    }

    // Two images must give two lines of -s, and the first must split into ten fields: a raw line
    // feed or tab in the name would change one of these counts.
    const RunResult short_listed = run({"-s", c.name, "other.d88"});
    ASSERT_EQ(0, short_listed.status);
    lines = split(short_listed.out, '\n');
    ASSERT_EQ(2u, lines.size());
    const std::vector<std::string> fields = split(lines[0], '\t');
    ASSERT_EQ(10u, fields.size());
    EXPECT_EQ(c.shown, fields[0]);
    // The command fields, counted from 0 as 4, 5 and 8, must repeat the default listing's texts
    // word for word, so the switch above covers them too.
    EXPECT_EQ(whole_side, fields[4]);
    EXPECT_EQ(whole_disk, fields[5]);
    EXPECT_EQ(slot_image, fields[8]);

    // A second image is listed because -l heads its lines with the image's name only when there
    // are several, and the heading is where the name appears.
    const RunResult long_listed = run({"-l", c.name, "other.d88"});
    ASSERT_EQ(0, long_listed.status);
    const std::string heading = std::string(c.shown) + ":\n" + kLongHeader;
    EXPECT_EQ(heading, long_listed.out.substr(0, heading.size()));
    // Both images hold the same bytes, so listing other.d88 twice gives the right number of lines;
    // a larger one would come from the name.
    EXPECT_EQ(split(run({"-l", "other.d88", "other.d88"}).out, '\n').size(),
              split(long_listed.out, '\n').size());

    // Nothing below a space reaches the terminal but line feeds, and tabs
    // between the fields of -s and -l.
    for (const std::string& out :
         {listed.out, short_listed.out, long_listed.out}) {
      for (const char byte : out) {
        // Where char is signed, the bytes of UTF-8 characters are negative and would fail the
        // comparison without the cast.
        EXPECT_TRUE(byte == '\n' || byte == '\t' ||
                    static_cast<unsigned char>(byte) >= 0x20)
            << static_cast<int>(byte);
        // DEL lies above the space, so the test before this one lets it through.
        EXPECT_NE('\x7f', byte);
      }
    }
    fs::remove(at(c.name));
  }
}

// Four of the six names cannot be listed. Their messages must come in the order of the arguments,
// the two good images must be listed as if alone, and the status must be 1, in each of the three
// views.
TEST_F(SectlistCli, SeveralImagesOneUnreadable) {
  const std::string a = side0_image({standard_track(0, 0, 1)});
  const std::string b = side0_image({standard_track(0, 0, 2)});
  put("a.d88", a);
  put("b.d88", b);
  // One byte short of the 688-byte header, the longest file that is still refused for its length.
  put("short.d88", a.substr(0, 687));
  fs::create_directory(at("dir.d88"));
  // The empty name is tried like the others, and its message starts with the colon because there
  // is no name to print.
  const std::vector<std::string> names = {"a.d88",   "gone.d88", "short.d88",
                                          "dir.d88", "",         "b.d88"};
  const char* errors =
      "gone.d88: No such file or directory\n"
      "short.d88: not a D88 image: 687 bytes, shorter than its 688-byte "
      "header\n"
      "dir.d88: Is a directory\n"
      ": No such file or directory\n";

  const RunResult listed = run(names);
  EXPECT_EQ(1, listed.status);
  EXPECT_EQ(errors, listed.err);
  // The blank line stands between listings that were printed: the four failures between a.d88 and
  // b.d88 add none.
  EXPECT_EQ(run({"a.d88"}).out + "\n" + run({"b.d88"}).out, listed.out);

  auto long_names = names;
  long_names.insert(long_names.begin(), "-l");
  const RunResult long_listed = run(long_names);
  EXPECT_EQ(1, long_listed.status);
  EXPECT_EQ(errors, long_listed.err);
  // With -l each listing has its own heading and its own header line, and a blank line parts the
  // two.
  EXPECT_EQ("a.d88:\n" + run({"-l", "a.d88"}).out + "\nb.d88:\n" +
                run({"-l", "b.d88"}).out,
            long_listed.out);

  auto short_names = names;
  short_names.insert(short_names.begin(), "-s");
  const RunResult short_listed = run(short_names);
  EXPECT_EQ(1, short_listed.status);
  EXPECT_EQ(errors, short_listed.err);
  // The records of -s follow each other with no heading and no blank line, so that every line of
  // the output is a disk.
  EXPECT_EQ(run({"-s", "a.d88"}).out + run({"-s", "b.d88"}).out,
            short_listed.out);
  // Listing creates no file, whether it succeeds or fails.
  EXPECT_EQ((std::set<std::string>{"a.d88", "b.d88", "dir.d88", "short.d88"}),
            files());
}

// Pins the limit from both sides: 687 bytes are refused, and the 688 bytes of a header without
// tracks are listed with status 0.
TEST_F(SectlistCli, ShortestImageIsItsHeader) {
  const std::string header = D88Builder().bytes();
  ASSERT_EQ(688u, header.size());
  // From an empty file, through a cut at 0x20 where the track table starts, to one byte less than
  // the header.
  for (std::size_t size : {0, 1, 0x20, 687}) {
    SCOPED_TRACE(size);
    expect_run(list(header.substr(0, size)), 1, "",
               "disk.d88: not a D88 image: " + std::to_string(size) +
                   " bytes, shorter than its 688-byte header\n");
  }
  EXPECT_EQ(0, list(header).status);
}

// A file that is no disk and the reason given for it, without the file's name. The reason is a
// bare pointer, so a string it points into must live as long as the table.
struct GarbageCase {
  const char* what;
  std::string bytes;
  const char* reason;
};

// A file that fails sectflat's header tests is no disk: its name and the
// first test it fails on standard error, and the next image still listed,
// in every view.
TEST_F(SectlistCli, FilesThatAreNoDiskAreRefused) {
  // Twenty lines of 55 bytes make 1100, enough to pass the length test. The byte at 0x1B is then
  // taken as the media byte: it is the "a" before "README", hence 0x61.
  std::string text;
  for (int i = 0; i < 20; ++i) {
    text += "A plain text file, such as a README, is no disk image.\n";
  }
  std::string plain;  // sectors as sectflat writes them, R order
  for (int r = 1; r <= 16; ++r) {
    plain += testing_support::pattern_data(0, 0, r, 256);
  }
  // The seed is fixed, and the standard fixes the sequence of mt19937, so the noise is the same on
  // every run.
  std::mt19937 random(688);
  std::string noise(4096, '\0');
  for (char& byte : noise) byte = static_cast<char>(random() & 0xFF);
  char noise_media[8];
  // Without the cast a negative char would be widened and print as 0xffffff.. instead of two
  // digits.
  std::snprintf(noise_media, sizeof noise_media, "0x%02x",
                static_cast<unsigned char>(noise[0x1B]));
  // The reason is built from the noise itself and kept in a named string, since the table stores
  // its c_str().
  const std::string noise_reason =
      std::string("not a D88 image: media byte ") + noise_media;
  std::string small_size =
      D88Builder().track(0, standard_track(0, 0, 2)).bytes();
  // Writes 12 into the little-endian size field of a good image, so that length and media pass and
  // the size test alone refuses it. The explicit length 4 is needed because the literal holds zero
  // bytes.
  small_size.replace(0x1C, 4, std::string("\x0c\0\0\0", 4));
  const GarbageCase cases[] = {
      {"the first bytes of a PNG: signature and IHDR chunk",
       std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x01\0\0\0\0\xc8"
                   "\x08\x06\0\0\0\x8b\x9a\x2c\x3f",
                   33),
       "not a D88 image: 33 bytes, shorter than its 688-byte header"},
      {"a text file", text, "not a D88 image: media byte 0x61"},
      {"a plain sector image", plain, "not a D88 image: media byte 0x6e"},
      {"a blank formatted plain image", std::string(8192, '\xe5'),
       "not a D88 image: media byte 0xe5"},
      {"random bytes", noise, noise_reason.c_str()},
      {"zeros", std::string(4096, '\0'),
       "not a D88 image: size field 0, below 688"},
      {"a size field below the header", small_size,
       "not a D88 image: size field 12, below 688"},
  };
  // With one of these five values the noise could pass the media test and be refused for another
  // reason than the one expected. The length 5 is given because the literal starts with a zero
  // byte.
  ASSERT_EQ(std::string::npos,
            std::string("\x00\x10\x20\x30\x40", 5).find(noise[0x1B]));
  put("disk.d88", small_2d());
  for (const GarbageCase& c : cases) {
    SCOPED_TRACE(c.what);
    put("file", c.bytes);
    const std::string err = std::string("file: ") + c.reason + "\n";
    for (const std::string view : {"", "-l", "-s"}) {
      SCOPED_TRACE(view);
      // The refused file comes first, which shows that the run goes on to the disk after it.
      std::vector<std::string> args = {"file", "disk.d88"};
      if (!view.empty()) args.insert(args.begin(), view);
      std::vector<std::string> alone = {"disk.d88"};
      if (!view.empty()) alone.insert(alone.begin(), view);
      // The disk listed by itself is the expected output, so this test does not depend on what a
      // listing looks like.
      const std::string listing = run(alone).out;
      // A long listing among several is headed by the image's name.
      expect_run(run(args), 1, view == "-l" ? "disk.d88:\n" + listing : listing,
                 err);
    }
  }
  // The refused file and the disk are still there, and nothing has been added beside them.
  EXPECT_EQ((std::set<std::string>{"disk.d88", "file"}), files());
}

// A command line and its whole result; both outputs are compared in full, so an empty string means
// that nothing may be printed there.
struct OptionCase {
  std::vector<std::string> args;
  int status;
  const char* out;  // "=": the default listing of disk.d88; "=-l", "=-s":
                    // its long or short listing
  std::string err;
};

TEST_F(SectlistCli, Options) {
  // The help starts with the same usage text that follows an error, but goes to standard output
  // with status 0.
  const std::string help =
      std::string(kUsage) +
      "Lists every disk of D88 images as sectcut and sectflat read them, "
      "with\n"
      "the commands that copy a whole disk, its slot image and a side.\n"
      "\n"
      "  -l         one tab-separated line per sector that sectcut walks\n"
      "  -s         one line per disk\n"
      "  -c         only the commands that make the slot images, for sh\n"
      "  -r         with -c, also the commands whose outputs exist\n"
      "  -f FILL    salvage with FILL; with -c, the disks sectflat refuses\n"
      "  -o DIR     name every output in DIR, not beside its image\n"
      "  --help     print this help and exit\n"
      "  --version  print the version and exit\n";
  const std::string unknown = std::string("sectlist: unknown option ");
  const std::string both =
      std::string("sectlist: -c, -l and -s exclude each other\n") + kUsage;
  const std::string version = "sectlist (floppy-tools) " PROJECT_VERSION "\n";
  // Options are handled in order: "-l --help -x" prints the help before -x is seen, while "-x
  // --help" fails at -x. They are also found after file names, until "--" makes all that follows a
  // name.
  const OptionCase cases[] = {
      {{}, 1, "", kUsage},
      {{"-l"}, 1, "", kUsage},
      {{"-c"}, 1, "", kUsage},
      {{"--"}, 1, "", kUsage},
      {{"-x", "disk.d88"}, 1, "", (unknown + "-x\n" + kUsage)},
      {{"disk.d88", "-x"}, 1, "", (unknown + "-x\n" + kUsage)},
      {{"-lx", "disk.d88"}, 1, "", (unknown + "-x\n" + kUsage)},
      {{"--long", "disk.d88"}, 1, "", (unknown + "--long\n" + kUsage)},
      // Short options cluster, as getopt reads them.
      {{"-ls", "disk.d88"}, 1, "", both},
      {{"-ll", "disk.d88"}, 0, "=-l", ""},
      {{"-l", "-s", "disk.d88"}, 1, "", both},
      {{"-s", "-l", "disk.d88"}, 1, "", both},
      {{"-l", "disk.d88", "-s"}, 1, "", both},
      {{"-c", "-s", "disk.d88"}, 1, "", both},
      {{"-l", "-c", "disk.d88"}, 1, "", both},
      {{"-sc", "disk.d88"}, 1, "", both},
      {{"-o"}, 1, "", "sectlist: -o: missing DIR\n" + std::string(kUsage)},
      {{"disk.d88", "-o"},
       1,
       "",
       "sectlist: -o: missing DIR\n" + std::string(kUsage)},
      {{"-o", "nowhere", "disk.d88"},
       1,
       "",
       "nowhere: No such file or directory\n"},
      {{"-o", "disk.d88", "disk.d88"}, 1, "", "disk.d88: Not a directory\n"},
      {{"--help"}, 0, help.c_str(), ""},
      // Any abbreviation of --help and --version that is one.
      {{"--hel", "disk.d88"}, 0, help.c_str(), ""},
      {{"--h"}, 0, help.c_str(), ""},
      {{"--vers"}, 0, version.c_str(), ""},
      {{"-l", "--help", "-x"}, 0, help.c_str(), ""},
      {{"disk.d88", "--help"}, 0, help.c_str(), ""},
      {{"--version"}, 0, version.c_str(), ""},
      {{"-x", "--help"}, 1, "", (unknown + "-x\n" + kUsage)},
      {{"--", "--help"}, 1, "", "--help: No such file or directory\n"},
      {{"disk.d88", "--", "-x"}, 1, "=", "-x: No such file or directory\n"},
      {{"disk.d88", "-l"}, 0, "=-l", ""},
      {{"disk.d88", "-s", "-s"}, 0, "=-s", ""},
      {{"-"}, 1, "", "-: No such file or directory\n"},
      {{"-l", "-l", "--", "-s"}, 1, "", "-s: No such file or directory\n"},
      {{"--", "-s", "disk.d88"}, 1, "=", "-s: No such file or directory\n"},
  };
  put("disk.d88", small_2d());
  // Taken once before the loop, these stand for "=", "=-l" and "=-s" in the table, which then
  // checks which view was chosen and not its contents.
  const std::string listing = run({"disk.d88"}).out;
  const std::string long_listing = run({"-l", "disk.d88"}).out;
  const std::string short_listing = run({"-s", "disk.d88"}).out;
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const std::string out = std::string(c.out) == "="     ? listing
                            : std::string(c.out) == "=-l" ? long_listing
                            : std::string(c.out) == "=-s" ? short_listing
                                                          : c.out;
    expect_run(run(c.args), c.status, out, c.err);
  }
  EXPECT_EQ(long_listing, run({"-l", "-l", "disk.d88"}).out);
  // An option between two names holds for both, the one before it included.
  EXPECT_EQ(run({"-s", "disk.d88", "disk.d88"}).out,
            run({"disk.d88", "-s", "disk.d88"}).out);
  // This must come after the loop, where the case "-" expects that no such file exists. The name
  // means a file here, not standard input.
  put("-", side0_image({standard_track(0, 0, 1)}));
  // The name is followed by "-side0.bin", which makes the output "--side0.bin". The sectflat
  // command has a "--" before its names, and the sectcut command has none.
  EXPECT_EQ(
      "-\t2D\t1\t1\tsectcut - --side0.bin 0 1 0 1  # 256 bytes\tsectflat -- - "
      "-.bin  # 256 bytes: 1 cylinder, 1 side, 1 sector of 256 bytes\t0\t1/"
      "1\tnone: a slot image holds 16 sectors of 256 bytes a track; this "
      "disk has 1 of 256\td88\n",
      run({"-s", "-"}).out);
}

// Each kind of run that writes to standard output, on disk.d88.
std::vector<std::vector<std::string>> every_output_view() {
  // Shared by the two tests of failing output below. An entry must succeed on disk.d88, because
  // status 0 is expected of it when standard error alone is closed.
  return {{"disk.d88"},
          {"-l", "disk.d88"},
          {"-s", "disk.d88"},
          {"--help"},
          {"--version"}};
}

TEST_F(SectlistCli, WriteErrorIsReported) {
  put("disk.d88", small_2d());
  for (const std::vector<std::string>& args : every_output_view()) {
    SCOPED_TRACE(testing::PrintToString(args));
    // /dev/full opens normally and fails each write for lack of space. The redirection needs a
    // shell, and exec puts sectlist in its place. The arguments are plain words, so they are
    // joined without quotes.
    std::string command = std::string("exec '") + SECTLIST_PATH + "'";
    for (const std::string& a : args) command += " " + a;
    expect_run(shell(command + " > /dev/full"), 1, "",
               "standard output: No space left on device\n");
  }
}

TEST_F(SectlistCli, ClosedDescriptorsDoNotTakeTheImage) {
  put("disk.d88", small_2d());
  // With standard output closed, the listing has nowhere to go: the
  // /dev/null in its place is open only for reading, so that writing the
  // listing fails there as it would have on the closed descriptor, after
  // the other images have been tried.
  expect_run(run({"disk.d88", "gone.d88"}, {1}), 1, "",
             "gone.d88: No such file or directory\n"
             "standard output: Bad file descriptor\n");
  // open returns the lowest free descriptor, so with 1 left closed the image itself could take
  // that number and be where the listing is written. Its bytes must be unchanged.
  EXPECT_EQ(small_2d(), get("disk.d88"));
}

// sectlist's product is its listing: one that cannot be written is a
// failure, also for --help and --version; a message that cannot reach a
// closed standard error changes nothing.
TEST_F(SectlistCli, ClosedStandardOutputIsAFailure) {
  put("disk.d88", small_2d());
  for (const std::vector<std::string>& args : every_output_view()) {
    SCOPED_TRACE(testing::PrintToString(args));
    expect_run(run(args, {1}), 1, "", "standard output: Bad file descriptor\n");
    // With both closed no message can be seen, and the status is the only sign of the failure.
    EXPECT_EQ(1, run(args, {1, 2}).status);
    // With standard error alone closed the listing is complete, so the run succeeds.
    EXPECT_EQ(0, run(args, {2}).status);
  }
  // The message about the missing image is lost, but the status still reports it.
  EXPECT_EQ(1, run({"disk.d88", "gone.d88"}, {2}).status);
}

// An image that cannot be positioned is refused at once, a FIFO without a
// writer too, and the next image is listed.
TEST_F(SectlistCli, FifoIsRefusedAtOnce) {
  put("disk.d88", small_2d());
  // Nothing ever opens this FIFO for writing, so a plain open for reading would wait without end.
  ASSERT_EQ(0, mkfifo(at("fifo").c_str(), 0600));
  // The disk's record by itself, which must come out unchanged after the FIFO has been refused.
  const RunResult alone = run({"-s", "disk.d88"});
  testing_support::RunOptions limits;
  // Turns a run that hangs on the FIFO into a failed test after ten seconds instead of a stuck
  // one.
  limits.timeout_seconds = 10;
  expect_run(testing_support::run_in(dir(), SECTLIST_PATH,
                                     {"-s", "fifo", "disk.d88"}, limits),
             1, alone.out, "fifo: Illegal seek\n");
}

}  // namespace
