// sectlist at the command line: status, both streams, every file left
// behind; and sectlist's word on each track against what sectcut does.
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

using sectlist_testing::small_2d;

namespace fs = std::filesystem;
using testing_support::D88Builder;
using testing_support::expect_run;
using testing_support::interleaved_order;
using testing_support::RunResult;
using testing_support::sector;
using testing_support::SectorSpec;
using testing_support::standard_track;

// Compared byte for byte: Options expects it on standard error after a refused option, or alone
// when no image is named, and as the first line of what --help writes to standard output. A change
// to sectlist's usage line has to be made here as well.
constexpr char kUsage[] = "usage: sectlist [-l | -s | -c] [-o DIR] IMAGE...\n";
// Fourteen fields, the same number as in each row that LongListing expects. The literal is broken
// in the middle of "size" just for line width; adjacent literals join, so the text reads "status",
// tab, "size", tab, "sectcut".
constexpr char kLongHeader[] =
    "disk\ttrack\tposition\toffset\tC\tH\tR\tN\tcount\tdensity\tmark\tstatus\ts"
    "ize\t"
    "sectcut\n";
// It ends in a line feed, which split takes away, so a test that compares a split line with it has
// to add the "\n" back, while one that compares a whole section appends the rows directly.
constexpr char kTrackHeader[] = "track  offset    count  R in stored order\n";

// Works by std::getline, so an empty field between two separators is kept, but a separator at the
// very end adds no empty part and empty text gives no parts. Split at tabs, the output of -s keeps
// its line feeds: the ninth field of a single line ends in "\n", and for several images the fields
// at 4 and 5 are still those of the first image.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// The blank-line-separated parts of a default listing: summary, tracks,
// problems.
std::vector<std::string> sections(const std::string& listing) {
  std::vector<std::string> parts;
  // Start of the part being collected; it moves past both line feeds of each separator found.
  std::size_t from = 0;
  // The length at + 1 - from keeps the first of the two line feeds, so a part ends in "\n" like
  // ordinary text. For "a\n\nb\n" the separator is at 1: the first part is "a\n", from becomes 3,
  // and the rest is "b\n".
  for (std::size_t at; (at = listing.find("\n\n", from)) != std::string::npos;
       from = at + 2) {
    parts.push_back(listing.substr(from, at + 1 - from));
  }
  // Added whether or not a separator was found, so the result has at least one part, and callers
  // may index [0] even when the listing is empty.
  parts.push_back(listing.substr(from));
  return parts;
}

// The summary's value for |key|.
std::string summary_value(const std::string& listing, const std::string& key) {
  // Looks in the first part alone, so with several images listed it reads the summary of the
  // first. The vector that sections returns may die once split has run, because split returns its
  // own copies and the loop keeps those alive.
  for (const std::string& line : split(sections(listing)[0], '\n')) {
    // The space after the key stops a key from matching a longer word that begins with it. Reading
    // line[key.size()] is within bounds even when the line is exactly the key, since a std::string
    // yields '\0' at its size.
    if (line.compare(0, key.size(), key) == 0 && line[key.size()] == ' ') {
      // Skips the padding that aligns the values: for "media          2D" and the key "media", the
      // search starts at 5 and the value "2D" starts at 15.
      return line.substr(line.find_first_not_of(' ', key.size()));
    }
  }
  // A sentence rather than an empty string, so that a failed comparison names the key. Tests also
  // expect this exact text where the summary must not have a line, as for "longest run" and "slot
  // image".
  return "no such key: " + key;
}

// Two side-0 tracks of four sectors, cylinders 0 and 1, nothing on side 1.
std::vector<std::vector<SectorSpec>> two_short_tracks() {
  // Four sectors a track, so with 272 bytes for a header and its 256 data bytes, track 1 starts at
  // 0x2b0 + 4 x 272 = 0x6f0 once side0_image has laid them out. The tests that cut files or aim
  // table entries count on this.
  return {standard_track(0, 0, 4), standard_track(1, 0, 4)};
}

std::string side0_image(const std::vector<std::vector<SectorSpec>>& tracks) {
  D88Builder disk;
  // The track table holds both sides in turn, entry 2 x cylinder + side, so side-0 track t goes to
  // entry 2t: three tracks fill entries 0, 2 and 4, and the odd entries hold no track.
  for (std::size_t t = 0; t < tracks.size(); ++t) disk.track(2 * t, tracks[t]);
  return disk.bytes();
}

// A folder whose sectcut, sectflat and slotpad are the built tools, for a
// PATH on which printed commands run as printed.
class ToolFolder {
 public:
  // Links under the bare names are needed because the printed commands call the tools by name,
  // without a folder. create_symlink throws when it fails, so a test does not go on with a tool
  // that sh would find elsewhere on the PATH.
  ToolFolder() {
    fs::create_symlink(SECTCUT_PATH, dir_.path() / "sectcut");
    fs::create_symlink(SECTFLAT_PATH, dir_.path() / "sectflat");
    fs::create_symlink(SLOTPAD_PATH, dir_.path() / "slotpad");
  }
  std::string path() const { return dir_.path().string(); }

 private:
  // Owns the folder with the links; it is separate from the test's own folder, so the links do not
  // show up in files(), which the tests compare with an exact set of names.
  testing_support::TempDir dir_;
};

// The size that a printed command's notes state: "...  # 512 bytes...".
std::string stated_size(const std::string& command) {
  // For "sectcut a b 0 1 0 2  # 512 bytes" it takes the text between "  # ", four characters long,
  // and the next " bytes": "512". The result stays a string, and callers compare it with
  // std::to_string of the output's size, which "no notes" can never equal.
  const std::size_t notes = command.find("  # ");
  if (notes == std::string::npos) return "no notes";
  return command.substr(notes + 4, command.find(" bytes", notes) - notes - 4);
}

// Fixture of all the tests below. It lists images in the test's folder through CliTest, and runs
// the commands that the listing prints through sh, so that a test can check both the words printed
// and what they do when pasted into a shell.
class SectlistCli : public testing_support::CliTest {
 protected:
  // The disk names' decoding depends on the locale: none unless a test
  // asks for one.
  SectlistCli() : CliTest(SECTLIST_PATH) { setenv("LC_ALL", "C", 1); }

  // Lists |image| as disk.d88 with |options| before the name.
  RunResult list(const std::string& image,
                 std::vector<std::string> options = {}) const {
    // Writes over the disk.d88 of an earlier call, which lets a loop over cases list one image
    // after another in a single folder.
    put("disk.d88", image);
    // options is a copy, so the name can be appended to it. It goes last, where {"-s"} becomes the
    // arguments -s disk.d88.
    options.push_back("disk.d88");
    return run(options);
  }
  // Runs |command| with /bin/sh in the test's folder, the built tools first
  // on the PATH.
  RunResult shell(const std::string& command) const {
    // The assignment is a command of its own, ended by ";", so that sh looks up the printed
    // command on the new PATH. The command has to come last: its notes start with "#", and sh
    // ignores the rest of the line from there, which is why a line can be run with its notes on.
    return testing_support::run_in(
        at(""), "/bin/sh",
        {"-c", "PATH='" + tools_.path() + "':$PATH; " + command});
  }
  // Runs a sectcut command that sectlist printed, "sectcut ...  # N
  // bytes", through the shell exactly as printed, and checks that it
  // succeeds and leaves |output| of the size it states.
  void expect_printed_command_runs(const std::string& command,
                                   const std::string& output) const {
    // rfind with position 0 can match only at the start, so this is a prefix test. ASSERT leaves
    // just this helper, not the test that called it; it keeps a text that is no command, such as
    // "no single run: ...", from being handed to the shell.
    ASSERT_EQ(0u, command.rfind("sectcut ", 0)) << command;
    // Status 0 and both streams empty: a command that sectlist prints must run without a word of
    // complaint.
    expect_run(shell(command), 0, "", "");
    // Runs after the command, since it reads the file that the command has just written.
    EXPECT_EQ(stated_size(command), std::to_string(get(output).size()));
  }
  // The same for a sectflat command, "sectflat ...  # N bytes: ...":
  // strict, it is silent; salvaging, it warns of what it fills or leaves
  // out.
  void expect_flat_command_runs(const std::string& command,
                                const std::string& output, bool salvage) const {
    // Guards the shell call as in expect_printed_command_runs. A caller with a refused disk must
    // first cut off the reason and "; salvage: ", or this fails.
    ASSERT_EQ(0u, command.rfind("sectflat ", 0)) << command;
    const RunResult r = shell(command);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out);
    // A salvaging command has to say on standard error what it did; the exact warnings are not
    // compared here, only that there is one. A strict command that prints anything there fails.
    if (salvage) {
      EXPECT_NE(std::string::npos, r.err.find(": warning: ")) << r.err;
    } else {
      EXPECT_EQ("", r.err);
    }
    EXPECT_EQ(stated_size(command), std::to_string(get(output).size()));
  }

 private:
  // Made once for each test, as GoogleTest builds a new fixture object for each, and removed with
  // it.
  ToolFolder tools_;
};

// The whole listing, compared byte for byte. The numbers follow from the image: 8 tracks x 16
// sectors x 272 bytes + 688 = 35504 bytes of file, 8 x 16 x 256 = 32768 for the whole disk and
// half of that, 16384, for one side. Track 3 of side 0 is table entry 6, at 0x2b0 + 6 x 0x1100 =
// 0x68b0.
TEST_F(SectlistCli, InterleavedDiskListing) {
  expect_run(
      list(small_2d()), 0,
      "image          disk.d88\n"
      "disk name      \"\"\n"
      "file size      35504 bytes, size field 35504\n"
      "media          2D\n"
      "write protect  no\n"
      "side 1         4 tracks, not read by sectcut\n"
      "side 0         4 tracks of 16 sectors\n"
      "whole disk     sectflat disk.d88 disk.bin  # 32768 bytes: 4 cylinders, "
      "2 sides, 16 sectors of 256 bytes\n"
      "slot image     slotpad disk -0\n"
      "whole side     sectcut disk.d88 disk-side0.bin 0 1 3 16  # 16384 bytes, "
      "in stored order: 1 of 4 tracks is interleaved; sectflat writes R "
      "order\n"
      "\n"
      "track  offset    count  R in stored order\n"
      "    0  0x0002b0     16   1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 "
      "16\n"
      "    1  0x0024b0     16   1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 "
      "16\n"
      "    2  0x0046b0     16   1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 "
      "16\n"
      "    3  0x0068b0     16   1 14 11  8  5  2 15 12  9  6  3 16 13 10  7  "
      "4\n",
      "");
  // Listing writes no file: the commands are printed, not run.
  EXPECT_EQ(std::set<std::string>{"disk.d88"}, files());
}

// Copy-protected disks number sectors far past 16: an R of three digits
// still stands apart from the one before it.
TEST_F(SectlistCli, LargeRecordNumbersStayApart) {
  std::vector<SectorSpec> track;
  // Each R is printed after a space and right-aligned to two places, so 7 takes "  7" and 100
  // takes " 100". If the space were part of the width, three digits would touch the number before.
  for (int r : {1, 100, 101, 255, 7}) track.push_back(sector(0, 0, r));
  const RunResult r = list(D88Builder().track(0, track).bytes());
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos,
            r.out.find("    0  0x0002b0      5   1 100 101 255  7\n"))
      << r.out;
}

TEST_F(SectlistCli, FortyCylinderDisk) {
  const RunResult r = list(testing_support::disk_2d());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  const std::vector<std::string> parts = sections(r.out);
  // Summary and track lines, with no third part for problems. It is an ASSERT because parts[1] is
  // read below.
  ASSERT_EQ(2u, parts.size()) << r.out;  // nothing to report
  EXPECT_EQ("40 tracks, not read by sectcut", summary_value(r.out, "side 1"));
  EXPECT_EQ("40 tracks of 16 sectors", summary_value(r.out, "side 0"));
  // 40 tracks x 16 sectors x 256 bytes = 163840. With ten interleaved tracks the notes say "are",
  // where small_2d's single one gives "is".
  EXPECT_EQ(
      "sectcut disk.d88 disk-side0.bin 0 1 39 16  # 163840 bytes, in stored "
      "order: 10 of 40 tracks are interleaved; sectflat writes R order",
      summary_value(r.out, "whole side"));
  const std::vector<std::string> tracks = split(parts[1], '\n');
  // The header line and one line for each of the 40 tracks, so track t is at index t + 1.
  ASSERT_EQ(41u, tracks.size());
  // split has removed the line feed that kTrackHeader ends in.
  EXPECT_EQ(kTrackHeader, tracks[0] + "\n");
  // Side-0 track t is at 0x2b0 + 2t x 0x1100; every fourth is interleaved.
  EXPECT_EQ(
      "   39  0x0530b0     16   1 14 11  8  5  2 15 12  9  6  3 16 13 10  7  4",
      tracks[40]);
  EXPECT_EQ(
      "   38  0x050eb0     16   1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16",
      tracks[39]);
}

// Side-1 entries that point at the end of the file, as writers leave
// unused ones, hold no track: the disk is one-sided, and every line of the
// summary says so.
TEST_F(SectlistCli, SideOneEntriesAtTheEndAreNoTracks) {
  D88Builder disk;
  disk.track(0, standard_track(0, 0)).track(2, standard_track(1, 0));
  // Taken before the two entries are set. They change the table inside the header and not the
  // file's length, so the offset still equals the size of the finished file, the first position
  // with nothing at it.
  const std::uint32_t end = static_cast<std::uint32_t>(disk.bytes().size());
  // Entries 1 and 3 are side 1 of cylinders 0 and 1. Were they counted as tracks, the side 1 line
  // would give a number, and the slot image's command would lose its -1d, the form for a disk of
  // one side.
  disk.entry(1, end).entry(3, end);
  const RunResult r = list(disk.bytes());
  EXPECT_EQ("no tracks", summary_value(r.out, "side 1"));
  EXPECT_EQ("slotpad disk -0 -1d", summary_value(r.out, "slot image"));
}

// A disk and the header facts expected for it; what names the case when it fails.
struct SummaryCase {
  const char* what;
  std::string image;
  const char* summary;  // everything from "disk name" to "side 0"
};

TEST_F(SectlistCli, DiskHeaderFacts) {
  // Two sectors behind the header, 688 + 2 x 272 = 1232 bytes, the file size in the cases built on
  // it. It returns a builder and not bytes, so each case can still set its own header fields.
  const auto one_track = [] {
    return D88Builder().track(0, standard_track(0, 0, 2));
  };
  // Between them the cases cover the five media bytes: 0x00 2D, 0x10 2DD, 0x20 2HD, 0x30 1D and
  // 0x40 1DD. Write protection is "yes" for 0x10, and another value is shown in hex. A disk name
  // stops after 17 bytes, its backslashes and quotes get a backslash before them, and bytes
  // outside printable ASCII become \xNN, so two different names cannot print alike.
  const SummaryCase cases[] = {
      {"a name, a protected 2HD disk",
       one_track().disk_name("GAMES 1").write_protect(0x10).media(0x20).bytes(),
       "disk name      \"GAMES 1\"\n"
       "file size      1232 bytes, size field 1232\n"
       "media          2HD\n"
       "write protect  yes\n"
       "side 1         no tracks\n"
       "side 0         1 track of 2 sectors\n"},
      {"bytes outside printable ASCII, an unnamed flag",
       one_track()
           .disk_name("A\x01\"\x7f\xe3z")
           .write_protect(0x20)
           .media(0x10)
           .bytes(),
       "disk name      \"A\\x01\\\"\\x7f\\xe3z\"\n"
       "file size      1232 bytes, size field 1232\n"
       "media          2DD\n"
       "write protect  0x20\n"
       "side 1         no tracks\n"
       "side 0         1 track of 2 sectors\n"},
      {"a name that fills its 17 bytes stops there",
       one_track().disk_name("ABCDEFGHIJKLMNOPQRSTU").media(0x40).bytes(),
       "disk name      \"ABCDEFGHIJKLMNOPQ\"\n"
       "file size      1232 bytes, size field 1232\n"
       "media          1DD\n"
       "write protect  no\n"
       "side 1         no tracks\n"
       "side 0         1 track of 2 sectors\n"},
      {"side 1 counted, side-0 counts differ",
       D88Builder()
           .media(0x10)
           .track(0, standard_track(0, 0, 1))
           .track(1, standard_track(0, 1, 1))
           .track(2, standard_track(1, 0, 2))
           .track(5, standard_track(2, 1, 1))
           .bytes(),
       "disk name      \"\"\n"
       "file size      2048 bytes, size field 2048\n"
       "media          2DD\n"
       "write protect  no\n"
       "side 1         2 tracks, not read by sectcut\n"
       "side 0         1 sector on 1 track, 2 sectors on 1 track\n"},
      {"a count that cannot be read is not a shared one",
       D88Builder()
           .track(0, standard_track(0, 0, 2))
           .entry(2, 0x00100000)
           .bytes(),
       "disk name      \"\"\n"
       "file size      1232 bytes, size field 1232\n"
       "media          2D\n"
       "write protect  no\n"
       "side 1         no tracks\n"
       "side 0         2 sectors on 1 track; 1 track cannot be read\n"},
      {"no count that can be read",
       D88Builder().entry(0, 0x00100000).entry(2, 0x00100000).bytes(),
       "disk name      \"\"\n"
       "file size      688 bytes, size field 688\n"
       "media          2D\n"
       "write protect  no\n"
       "side 1         no tracks\n"
       "side 0         2 tracks cannot be read\n"},
      {"a backslash and the byte it stands for differ",
       one_track().disk_name("\\x1b=\x1b").bytes(),
       "disk name      \"\\\\x1b=\\x1b\"\n"
       "file size      1232 bytes, size field 1232\n"
       "media          2D\n"
       "write protect  no\n"
       "side 1         no tracks\n"
       "side 0         1 track of 2 sectors\n"},
      {"no track at all", D88Builder().media(0x30).bytes(),
       "disk name      \"\"\n"
       "file size      688 bytes, size field 688\n"
       "media          1D\n"
       "write protect  no\n"
       "side 1         no tracks\n"
       "side 0         no tracks\n"},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = list(c.image);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    const std::string summary = sections(r.out)[0];
    // Cuts the lines from "disk name" to "side 0" out of the summary, so that these cases do not
    // depend on the lines with commands below them.
    const std::size_t name_line = summary.find("disk name");
    // Finds the line feed that ends the "side 0" line; the + 1 in the comparison takes it in, as
    // the expected texts end in one.
    const std::size_t side0_end = summary.find('\n', summary.find("side 0"));
    EXPECT_EQ("image          disk.d88\n", summary.substr(0, name_line));
    EXPECT_EQ(c.summary, summary.substr(name_line, side0_end + 1 - name_line));
  }
}

// A disk with the value of its "whole side" line, which -s must repeat word for word, and that of
// its "longest run" line.
struct WholeSideCase {
  const char* what;
  std::string image;
  const char* whole_side;
  const char* longest_run;  // "" when the summary has no such line
};

// What the summary and -s say about copying the whole side, and, when no
// single run copies it, the longest run that sectcut completes; every
// command they print, run through the shell as printed, succeeds and makes
// an output of the size stated and nothing else.
TEST_F(SectlistCli, WholeSideCommand) {
  // Sets the count in each header and leaves the sectors in the file. With 0 the track takes up
  // room but sectcut finds no sector to copy on it, which is how the cases make an empty track.
  auto count_of = [](std::vector<SectorSpec> track, std::uint16_t count) {
    for (SectorSpec& s : track) s.count = count;
    return track;
  };
  // position counts from 1, as the listing does. N = 2 means 512-byte sectors, and sectcut stops
  // at any N other than 1 that these tests give it.
  auto with_n2 = [](std::vector<SectorSpec> track, int position) {
    track[position - 1].n = 2;
    return track;
  };
  // Complete here; the case "data cut on the last track" drops its last byte, so just the fourth
  // sector of track 1 is incomplete and the run up to track 0 remains.
  const std::string cut_data = side0_image(two_short_tracks());
  // Sizes count whole tracks up to the end track and END-SECTOR of the last: 16 + 5 sectors give
  // 21 x 256 = 5376 bytes. Only the end track is bound by the limit of 16, so 20 + 16 sectors
  // still make one run. Where a run is refused, the longest run ends before the stop, or inside a
  // track of more than 16: counts of 4 and 20 give (4 + 16) x 256 = 5120. The disk cut at 200000
  // bytes ends before track 23, which would start at 688 + 46 x 4352 = 200880.
  const WholeSideCase cases[] = {
      {"interleaved disk", small_2d(),
       "sectcut disk.d88 disk-side0.bin 0 1 3 16  # 16384 bytes, in stored "
       "order: 1 of 4 tracks is interleaved; sectflat writes R order",
       ""},
      {"end sector is the end track's count",
       side0_image({standard_track(0, 0, 16), standard_track(1, 0, 5)}),
       "sectcut disk.d88 disk-side0.bin 0 1 1 5  # 5376 bytes", ""},
      {"more than 16 sectors before the end track",
       side0_image({standard_track(0, 0, 20), standard_track(1, 0, 16)}),
       "sectcut disk.d88 disk-side0.bin 0 1 1 16  # 9216 bytes", ""},
      {"an end track without sectors takes 16",
       side0_image(
           {standard_track(0, 0, 4), count_of(standard_track(1, 0, 1), 0)}),
       "sectcut disk.d88 disk-side0.bin 0 1 1 16  # 1024 bytes", ""},
      {"one empty track", side0_image({count_of(standard_track(0, 0, 2), 0)}),
       "sectcut disk.d88 disk-side0.bin 0 1 0 16  # 0 bytes", ""},
      {"end track longer than 16",
       side0_image({standard_track(0, 0, 16), standard_track(1, 0, 18)}),
       "no single run: track 1: count 18, and END-SECTOR goes up to 16",
       "sectcut disk.d88 disk-side0.bin 0 1 1 16  # 8192 bytes; track 1: "
       "count 18, and END-SECTOR goes up to 16"},
      {"track 0 missing",
       D88Builder().track(2, standard_track(1, 0, 4)).bytes(),
       "no single run: track 0: sectcut stops with Track no.0 not found (its "
       "table entry is 0)",
       "none; track 0: sectcut stops with Track no.0 not found (its table "
       "entry is 0)"},
      {"a gap",
       D88Builder()
           .track(0, standard_track(0, 0, 4))
           .track(2, standard_track(1, 0, 4))
           .track(6, standard_track(3, 0, 4))
           .bytes(),
       "no single run: track 2: sectcut stops with Track no.2 not found (its "
       "table entry is 0)",
       "sectcut disk.d88 disk-side0.bin 0 1 1 4  # 2048 bytes; track 2: "
       "sectcut stops with Track no.2 not found (its table entry is 0)"},
      {"the first stop is named, not a later one",
       side0_image({standard_track(0, 0, 4),
                    with_n2(standard_track(1, 0, 4), 3),
                    with_n2(standard_track(2, 0, 4), 1)}),
       "no single run: track 1 position 3: sectcut stops with N is illigal "
       "CHRN=01:00:03:02",
       "sectcut disk.d88 disk-side0.bin 0 1 0 4  # 1024 bytes; track 1 "
       "position 3: sectcut stops with N is illigal CHRN=01:00:03:02"},
      {"a stop on track 0 leaves no run",
       side0_image(
           {with_n2(standard_track(0, 0, 4), 4), standard_track(1, 0, 4)}),
       "no single run: track 0 position 4: sectcut stops with N is illigal "
       "CHRN=00:00:04:02",
       "none; track 0 position 4: sectcut stops with N is illigal "
       "CHRN=00:00:04:02"},
      {"a run whose end track is longer than 16 stops inside it",
       side0_image({standard_track(0, 0, 4), standard_track(1, 0, 20),
                    with_n2(standard_track(2, 0, 4), 2)}),
       "no single run: track 2 position 2: sectcut stops with N is illigal "
       "CHRN=02:00:02:02",
       "sectcut disk.d88 disk-side0.bin 0 1 1 16  # 5120 bytes; track 1: "
       "count 20, and END-SECTOR goes up to 16"},
      {"data cut on the last track", cut_data.substr(0, cut_data.size() - 1),
       "no single run: track 1 position 4: sectcut stops with File length "
       "illigal CHRN=01:00:04:01",
       "sectcut disk.d88 disk-side0.bin 0 1 0 4  # 1024 bytes; track 1 "
       "position 4: sectcut stops with File length illigal CHRN=01:00:04:01"},
      {"a disk cut short", testing_support::disk_2d().substr(0, 200000),
       "no single run: track 23: sectcut stops with Track no.23 not found "
       "(the track's offset is at or past the end of the file)",
       "sectcut disk.d88 disk-side0.bin 0 1 22 16  # 94208 bytes; track 23: "
       "sectcut stops with Track no.23 not found (the track's offset is at "
       "or past the end of the file)"},
      {"side 1 only", D88Builder().track(1, standard_track(0, 1, 4)).bytes(),
       "no side-0 track", ""},
      {"no track", D88Builder().bytes(), "no side-0 track", ""},
  };
  for (const WholeSideCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = list(c.image);
    EXPECT_EQ(0, r.status);
    // Compared first in the default listing; the same text is looked for in the output of -s
    // below.
    EXPECT_EQ(c.whole_side, summary_value(r.out, "whole side"));
    // An empty longest_run means that the line must be absent, which summary_value reports with
    // its "no such key" text.
    EXPECT_EQ(
        *c.longest_run == '\0' ? "no such key: longest run" : c.longest_run,
        summary_value(r.out, "longest run"));
    const RunResult s = list(c.image, {"-s"});
    EXPECT_EQ(0, s.status);
    const std::vector<std::string> fields = split(s.out, '\t');
    // The nine fields of -s: the whole-side text is at index 4, the whole-disk text at 5 and the
    // slot image at 8. An ASSERT, since the next check indexes the vector.
    ASSERT_EQ(9u, fields.size()) << s.out;
    EXPECT_EQ(c.whole_side, fields[4]);

    for (const std::string command : {c.whole_side, c.longest_run}) {
      // Skips what is not a command: a refusal, "none; ..." and the empty string. The rest,
      // including a longest run followed by the reason it ends there, goes to the shell whole, for
      // the reason stands behind the "#".
      if (command.compare(0, 8, "sectcut ") != 0) continue;
      SCOPED_TRACE(command);
      expect_printed_command_runs(command, "disk-side0.bin");
      // Checked after each command, so a second output or a lost image is noticed at the command
      // that caused it.
      EXPECT_EQ((std::set<std::string>{"disk.d88", "disk-side0.bin"}), files());
      // An output left in place would make the next listing add "; replaces the existing ..." to
      // its command, and the expected text would no longer match.
      fs::remove(at("disk-side0.bin"));
    }
  }
}

// A disk with its "whole disk" line, its "slot image" line and the size of the slot file.
// slot_bytes is 0 where no slotpad command is expected, and is not looked at then.
struct WholeDiskCase {
  const char* what;
  std::string image;
  const char* whole_disk;
  const char* slot_image;  // "" when the summary has no such line
  std::size_t slot_bytes;  // what the slotpad command writes, if any
};

// What the summary and -s say about the whole disk: sectflat's own verdict,
// the command that salvages a disk it refuses, and the slot image of
// either; every command printed, run through the shell as printed, succeeds
// and makes an output of the size stated and nothing else.
TEST_F(SectlistCli, WholeDiskAndSlotImage) {
  // Returns a changed copy of the track with the sector at the 1-based position replaced, header
  // and data together.
  auto with = [](std::vector<SectorSpec> track, int position, SectorSpec s) {
    track[position - 1] = s;
    return track;
  };
  // Both disks have small_2d's shape of four cylinders and two sides, each with a different reason
  // for sectflat to refuse it.
  D88Builder two_sided_bad;
  D88Builder two_sided_missing;
  for (int c = 0; c < 4; ++c) {
    for (int h = 0; h < 2; ++h) {
      // Two faults on purpose: sector 7 of cylinder 2 side 1 has N = 2, and on both sides of
      // cylinder 3 the first sector is a second R 2, so R 1 is missing. Cylinder 2 side 1 is
      // written before cylinder 3, so the refusal must name it and not the later one.
      two_sided_bad.track(
          2 * c + h, c == 2 && h == 1
                         ? with(standard_track(c, h), 7, sector(c, h, 7, 2))
                     : c == 3 ? with(standard_track(c, h), 1, sector(c, h, 2))
                              : standard_track(c, h));
      // Leaves table entry 3 empty, cylinder 1 side 1, with the tracks around it whole.
      if (c != 1 || h != 1) {
        two_sided_missing.track(2 * c + h, standard_track(c, h));
      }
    }
  }
  // One sector is stored, but its header counts 0: a track exists, yet none of its sectors is
  // used. That gives "no track holds a sector" and not "no track to write".
  auto empty = standard_track(0, 0, 1);
  empty[0].count = 0;
  // A slot image gives each 256-byte sector a slot of 512 bytes, so 32768 bytes become 65536. On a
  // one-sided disk each track's 16 x 512 bytes are followed by 8192 blank ones, hence 3 x (8192 +
  // 8192) = 49152 for three cylinders. Salvaging keeps the full size by filling: the disk cut at
  // 200000 bytes still gives 40 x 2 x 16 x 256 = 327680. Its cut falls in the 13th sector of
  // cylinder 22 side 1, as 3472 of that track's bytes are left, 12 sectors of 272 and a part.
  const WholeDiskCase cases[] = {
      {"two sides", small_2d(),
       "sectflat disk.d88 disk.bin  # 32768 bytes: 4 cylinders, 2 sides, 16 "
       "sectors of 256 bytes",
       "slotpad disk -0", 65536},
      {"one side gets a blank side after each track",
       side0_image(
           {standard_track(0, 0), standard_track(1, 0), standard_track(2, 0)}),
       "sectflat disk.d88 disk.bin  # 12288 bytes: 3 cylinders, 1 side, 16 "
       "sectors of 256 bytes",
       "slotpad disk -0 -1d", 3 * (16 * 512 + 8192)},
      {"one track of one sector", side0_image({standard_track(0, 0, 1)}),
       "sectflat disk.d88 disk.bin  # 256 bytes: 1 cylinder, 1 side, 1 sector "
       "of 256 bytes",
       "none: a slot image holds 16 sectors of 256 bytes a track; this disk "
       "has 1 of 256",
       0},
      {"the first track that does not fit, in the order written",
       two_sided_bad.bytes(),
       "refused by sectflat: cylinder 2 side 1: sector 7 is 512 bytes, the "
       "disk's are 256; salvage: sectflat -f 0xe5 disk.d88 disk.bin  # 32768 "
       "bytes: 4 cylinders, 2 sides, 16 sectors of 256 bytes",
       "slotpad disk -0", 65536},
      {"a missing side-1 track", two_sided_missing.bytes(),
       "refused by sectflat: cylinder 1 side 1: no such track; salvage: "
       "sectflat -f 0xe5 disk.d88 disk.bin  # 32768 bytes: 4 cylinders, 2 "
       "sides, 16 sectors of 256 bytes",
       "slotpad disk -0", 65536},
      {"a disk cut short keeps every cylinder its table names",
       testing_support::disk_2d().substr(0, 200000),
       "refused by sectflat: cylinder 22 side 1: the file ends at position "
       "13; salvage: sectflat -f 0xe5 disk.d88 disk.bin  # 327680 bytes: 40 "
       "cylinders, 2 sides, 16 sectors of 256 bytes",
       "slotpad disk -0", 2 * 327680},
      {"side 1 only", D88Builder().track(1, standard_track(0, 1, 4)).bytes(),
       "refused by sectflat: cylinder 0 side 0: no such track; salvage: "
       "sectflat -f 0xe5 disk.d88 disk.bin  # 2048 bytes: 1 cylinder, 2 sides, "
       "4 sectors of 256 bytes",
       "none: a slot image holds 16 sectors of 256 bytes a track; this disk "
       "has 4 of 256",
       0},
      {"no track", D88Builder().bytes(),
       "refused by sectflat: no track to write", "", 0},
      {"no track with a sector", side0_image({empty}),
       "refused by sectflat: no track holds a sector", "", 0},
  };
  for (const WholeDiskCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = list(c.image);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(c.whole_disk, summary_value(r.out, "whole disk"));
    // An empty slot_image stands for a summary without the line; -s, which has a fixed number of
    // fields, says "none: ..." in its place, as checked below.
    EXPECT_EQ(*c.slot_image == '\0' ? "no such key: slot image" : c.slot_image,
              summary_value(r.out, "slot image"));
    // The summary's lines come in this order.
    EXPECT_NE(std::string::npos,
              r.out.find(std::string("\nwhole disk     ") + c.whole_disk +
                         (*c.slot_image == '\0'
                              ? std::string("\n")
                              : "\nslot image     " +
                                    std::string(c.slot_image) + "\n")));
    // -s gives sectflat's command, or the first reason it refuses.
    const std::vector<std::string> fields =
        split(list(c.image, {"-s"}).out, '\t');
    // Must hold before fields[5] and fields[8] are read.
    ASSERT_EQ(9u, fields.size());
    const std::string whole_disk = c.whole_disk;
    // When "; salvage: " is not found, substr with npos returns the whole text, so one comparison
    // serves both accepted and refused disks.
    EXPECT_EQ(whole_disk.substr(0, whole_disk.find("; salvage: ")), fields[5]);
    // The line was split at tabs alone, so its last field still carries the line feed.
    EXPECT_EQ(*c.slot_image == '\0'
                  ? "none: sectflat writes nothing of this disk\n"
                  : std::string(c.slot_image) + "\n",
              fields[8]);

    // sectflat has no track or no sector to write for these disks, so there is no command to run.
    if (*c.slot_image == '\0') continue;
    // No slot image of a disk whose tracks are not 16 sectors of 256 bytes.
    const bool slot = std::string(c.slot_image).rfind("slotpad ", 0) == 0;
    // Picks the kind of run that expect_flat_command_runs checks: warnings are required when
    // salvaging and forbidden otherwise.
    const bool salvage = whole_disk.find("; salvage: ") != std::string::npos;
    // The command starts 11 characters after the start of "; salvage: ", the length of that text.
    // This must run before slotpad, whose command names just the base "disk" and builds on the
    // disk.bin written here.
    expect_flat_command_runs(
        salvage ? whole_disk.substr(whole_disk.find("; salvage: ") + 11)
                : whole_disk,
        "disk.bin", salvage);
    if (slot) {
      expect_run(shell(c.slot_image), 0, "", "");
      EXPECT_EQ(c.slot_bytes, get("disk.p31").size());
    }
    // Without a slotpad command, disk.p31 must not appear either.
    const std::set<std::string> left =
        slot ? std::set<std::string>{"disk.d88", "disk.bin", "disk.p31"}
             : std::set<std::string>{"disk.d88", "disk.bin"};
    EXPECT_EQ(left, files());
    // Clears both outputs so that the next listing does not speak of replacing them. fs::remove
    // just returns false when a file is not there, as disk.p31 is not for a disk without a slot
    // image.
    fs::remove(at("disk.bin"));
    fs::remove(at("disk.p31"));
  }
}

// The whole-disk and slot-image lines follow the rules of the whole-side
// line for names: quoted for the shell, refused when they would write into
// the image or into another image's output, and saying what they replace.
TEST_F(SectlistCli, WholeDiskOutputNames) {
  // One full track of 16 sectors, the smallest disk that gets both a sectflat and a slotpad
  // command; its 4096 bytes are in each expected note.
  const std::string image = side0_image({standard_track(0, 0)});
  const char* geometry =
      "4096 bytes: 1 cylinder, 1 side, 16 sectors of 256 bytes";
  // The two commands fail apart from each other: an image called sos.p31 blocks only the slot
  // image, while sos.bin blocks both, as slotpad has no sectflat output to work from. A name with
  // a leading dash gets "--" before it for sectflat, but is given to slotpad as it is. A quote
  // inside a name closes the quoting, adds \' and opens it again.
  const struct {
    const char* image;
    std::vector<std::string> existing;  // files made before the listing
    std::string whole_disk;
    std::string slot_image;
  } cases[] = {
      {"dir/sos.d88",
       {},
       std::string("sectflat dir/sos.d88 dir/sos.bin  # ") + geometry,
       "slotpad dir/sos -0 -1d"},
      {"it's.d88",
       {},
       std::string("sectflat 'it'\\''s.d88' 'it'\\''s.bin'  # ") + geometry,
       "slotpad 'it'\\''s' -0 -1d"},
      {"-x.d88",
       {},
       std::string("sectflat -- -x.d88 -x.bin  # ") + geometry,
       "slotpad -x -0 -1d"},
      {"sos.d88",
       {"sos.bin", "sos.p31"},
       std::string("sectflat sos.d88 sos.bin  # ") + geometry +
           "; replaces the existing sos.bin",
       "slotpad sos -0 -1d  # replaces the existing sos.p31"},
      {"sos.p31",
       {},
       std::string("sectflat sos.p31 sos.bin  # ") + geometry,
       "no command: the output sos.p31 would be the image itself"},
      {"sos.bin",
       {},
       std::string("no command: the output sos.bin would be the image itself "
                   "(") +
           geometry + ")",
       "no command: the output sos.bin would be the image itself"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    // For a name without a folder the parent is the test's folder, which exists already;
    // create_directories accepts that.
    fs::create_directories(at(c.image).parent_path());
    put(c.image, image);
    // The contents do not matter, only that a file of this name is there when the image is listed.
    for (const std::string& name : c.existing) put(name, "old");
    // "--" ends the options, without which -x.d88 would be read as one.
    const RunResult r = run({"--", c.image});
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(c.whole_disk, summary_value(r.out, "whole disk"));
    EXPECT_EQ(c.slot_image, summary_value(r.out, "slot image"));
    if (c.whole_disk.rfind("sectflat ", 0) == 0) {
      // The image's name without its last extension, in its own folder: "dir/sos.d88" gives
      // "dir/sos", and "sos.d88", with an empty parent, gives plain "sos".
      const std::string base =
          (fs::path(c.image).parent_path() / fs::path(c.image).stem()).string();
      expect_flat_command_runs(c.whole_disk, base + ".bin", false);
      // Nested in the sectflat branch because slotpad comes after it; sos.p31 passes the outer
      // test and stops here, with its slot image refused.
      if (c.slot_image.rfind("slotpad ", 0) == 0) {
        expect_run(shell(c.slot_image), 0, "", "");
        // One track: 16 slots of 512 bytes and the 8192 blank bytes that stand for side 1, 16384
        // in all.
        EXPECT_EQ(16 * 512u + 8192, get(base + ".p31").size());
      }
    }
    // Whatever commands ran, the image itself must be as it was.
    EXPECT_EQ(image, get(c.image));
    // Several cases share the base name sos, and a sos.bin left from one would add "; replaces the
    // existing sos.bin" to the next. remove_all also takes the folder that the first case made.
    for (const std::string& name : files()) fs::remove_all(at(name));
  }
}

TEST_F(SectlistCli, WholeSideCommandQuotesTheNameAsGiven) {
  // Two sectors, so the command ends in "0 1 0 2" and states 512 bytes.
  const std::string image = side0_image({standard_track(0, 0, 2)});
  // Each name has something sh would change if it were bare: a quote and spaces, a variable, a
  // backslash. The dash of -x.d88 is passed to sectcut as it is, without the "--" that sectflat
  // gets. The name a\x1b.d88 holds a real backslash followed by letters, not an escape character.
  const struct {
    const char* name;
    const char* command;
  } cases[] = {
      {"it's my disk.d88",
       "sectcut 'it'\\''s my disk.d88' 'it'\\''s my disk-side0.bin' 0 1 0 2  "
       "# 512 bytes"},
      {"$HOME.d88",
       "sectcut '$HOME.d88' '$HOME-side0.bin' 0 1 0 2  # 512 bytes"},
      {"-x.d88", "sectcut -x.d88 -x-side0.bin 0 1 0 2  # 512 bytes"},
      {"ディスク 1.d88",
       "sectcut 'ディスク 1.d88' 'ディスク 1-side0.bin' 0 1 0 2  # 512 bytes"},
      {"a\\x1b.d88",
       "sectcut 'a\\x1b.d88' 'a\\x1b-side0.bin' 0 1 0 2  # 512 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.name, image);
    const RunResult r = run({"--", c.name});
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(c.command, summary_value(r.out, "whole side"));
    // Drops the four bytes of ".d88" and adds sectcut's ending. This is the name as the file
    // system has it, without the shell's quotes, so finding a file there proves that the quoting
    // was right.
    const std::string output =
        std::string(c.name).substr(0, std::strlen(c.name) - 4) + "-side0.bin";
    expect_printed_command_runs(c.command, output);
    fs::remove(at(output));
    fs::remove(at(c.name));
  }
}

// An image's path and the output that its whole-side command must name.
struct OutputNameCase {
  const char* image;  // made in the test's folder, folders and all
  const char* output;
};

// Outputs are named after the image, without its last extension, and
// written beside it, in its own folder; output_path's unit tests hold the
// rest of the naming.
TEST_F(SectlistCli, OutputsAreNamedAfterTheImage) {
  const std::string image = side0_image({standard_track(0, 0, 2)});
  // Only the last extension goes, whatever its case, so sos.d88.bak keeps ".d88" in the output's
  // name, and the dot in the folder name dir.x is left alone.
  const OutputNameCase cases[] = {
      {"dir/sub/sos.D88", "dir/sub/sos-side0.bin"},
      {"dir.x/sos.d88.bak", "dir.x/sos.d88-side0.bin"},
  };
  for (const OutputNameCase& c : cases) {
    SCOPED_TRACE(c.image);
    fs::create_directories(at(c.image).parent_path());
    put(c.image, image);
    const std::string command = std::string("sectcut ") + c.image + " " +
                                c.output + " 0 1 0 2  # 512 bytes";
    EXPECT_EQ(command, summary_value(run({c.image}).out, "whole side"));
    // The same command in the other view; at() throws when the field is not there, where
    // operator[] would read out of bounds.
    EXPECT_EQ(command, split(run({"-s", c.image}).out, '\t').at(4));
    expect_printed_command_runs(command, c.output);
    // Removes the first component of the path, dir or dir.x, and with it the image, the output and
    // the folders between.
    fs::remove_all(at(fs::path(c.image).begin()->string()));
    EXPECT_EQ(std::set<std::string>{}, files());
  }
}

// No command is printed that would write into the image, into a D88 disk,
// or into the output of another image listed with it; one that replaces a
// file says so. Outputs lie beside their images, so images of one name in
// different folders never meet.
TEST_F(SectlistCli, OutputsThatWouldDestroySomething) {
  const std::string image = side0_image({standard_track(0, 0, 2)});
  fs::create_directories(at("a"));
  fs::create_directories(at("b"));
  put("a/sos.d88", image);
  put("b/sos.d88", image);
  put("a/sos.dsk", image);
  put("other.d88", image);
  // Two sectors a track cannot make a slot image, so each line of the -s output ends in this text
  // and the test is left with the sectcut and sectflat outputs to compare.
  const std::string none =
      "none: a slot image holds 16 sectors of 256 bytes a track; this disk "
      "has 2 of 256";

  // Two images whose outputs have one name, in one folder: also named as
  // "./a/"; the same name twice is one image.
  expect_run(
      run({"-s", "a/sos.d88", "other.d88", "b/sos.d88", "./a/sos.dsk",
           "a/sos.d88"}),
      0,
      "a/sos.d88\t2D\t1\t2\tno command: the output a/sos-side0.bin would "
      "also be written for ./a/sos.dsk (range 0 1 0 2, 512 bytes)\tno "
      "command: the output a/sos.bin would also be written for ./a/sos.dsk "
      "(512 bytes: 1 cylinder, 1 side, 2 sectors of 256 bytes)\t0\t1/1\t" +
          none +
          "\n"
          "other.d88\t2D\t1\t2\tsectcut other.d88 other-side0.bin 0 1 0 2  # "
          "512 bytes\tsectflat other.d88 other.bin  # 512 bytes: 1 cylinder, "
          "1 side, 2 sectors of 256 bytes\t0\t1/1\t" +
          none +
          "\n"
          "b/sos.d88\t2D\t1\t2\tsectcut b/sos.d88 b/sos-side0.bin 0 1 0 2  # "
          "512 bytes\tsectflat b/sos.d88 b/sos.bin  # 512 bytes: 1 cylinder, "
          "1 side, 2 sectors of 256 bytes\t0\t1/1\t" +
          none +
          "\n"
          "./a/sos.dsk\t2D\t1\t2\tno command: the output ./a/sos-side0.bin "
          "would also be written for a/sos.d88 (range 0 1 0 2, 512 "
          "bytes)\tno command: the output ./a/sos.bin would also be written "
          "for a/sos.d88 (512 bytes: 1 cylinder, 1 side, 2 sectors of 256 "
          "bytes)\t0\t1/1\t" +
          none +
          "\n"
          "a/sos.d88\t2D\t1\t2\tno command: the output a/sos-side0.bin would "
          "also be written for ./a/sos.dsk (range 0 1 0 2, 512 bytes)\tno "
          "command: the output a/sos.bin would also be written for "
          "./a/sos.dsk (512 bytes: 1 cylinder, 1 side, 2 sectors of 256 "
          "bytes)\t0\t1/1\t" +
          none + "\n",
      "");
  // One image named twice gives the same output twice, which is no conflict, so its command is
  // still printed.
  EXPECT_EQ("sectcut a/sos.d88 a/sos-side0.bin 0 1 0 2  # 512 bytes",
            split(run({"-s", "a/sos.d88", "a/sos.d88"}).out, '\t').at(4));
  // With -o, every output is in one folder: then they meet.
  fs::create_directories(at("out"));
  // a/sos.d88 and b/sos.d88 had commands for separate folders; under -o out both become
  // out/sos.bin. Field 5 is the sectflat one of the first image listed.
  EXPECT_EQ(
      "no command: the output out/sos.bin would also be written for "
      "b/sos.d88 (512 bytes: 1 cylinder, 1 side, 2 sectors of 256 bytes)",
      split(run({"-s", "-o", "out", "a/sos.d88", "b/sos.d88"}).out, '\t')
          .at(5));
  // fs::remove throws on a folder that is not empty, so this also shows that -o wrote nothing into
  // out.
  fs::remove(at("out"));

  // An output that exists already, which the command replaces.
  put("other-side0.bin", "old");
  // The output made just above holds "old", and listing leaves it alone; the command printed here
  // is what replaces it.
  const RunResult replaced = run({"other.d88"});
  EXPECT_EQ(
      "sectcut other.d88 other-side0.bin 0 1 0 2  # 512 bytes; replaces the "
      "existing other-side0.bin",
      summary_value(replaced.out, "whole side"));
  // Runs the text with the words about replacing still on it, and then finds 512 bytes where the
  // three of "old" were.
  expect_printed_command_runs(summary_value(replaced.out, "whole side"),
                              "other-side0.bin");

  // An output that is the image itself, by a symbolic or a hard link.
  fs::create_symlink("sos.d88", at("a/sos-side0.bin"));
  // Shared by the symbolic and the hard link, since the output must be recognized as the same
  // file, although its name differs from the image's.
  const char* itself =
      "no command: the output a/sos-side0.bin would be the image itself "
      "(range 0 1 0 2, 512 bytes)";
  EXPECT_EQ(itself, summary_value(run({"a/sos.d88"}).out, "whole side"));
  // Removes the link and not the image it points to, which the hard link made next needs.
  fs::remove(at("a/sos-side0.bin"));
  fs::create_hard_link(at("a/sos.d88"), at("a/sos-side0.bin"));
  EXPECT_EQ(itself, summary_value(run({"a/sos.d88"}).out, "whole side"));
  // Also refused with -s; the std::string makes this a comparison of text and not of pointers.
  EXPECT_EQ(std::string(itself),
            split(run({"-s", "a/sos.d88"}).out, '\t').at(4));
  EXPECT_EQ(image, get("a/sos.d88"));
  // Another image under that name is a D88 disk, which no tool replaces.
  fs::remove(at("a/sos-side0.bin"));
  // Now the output's name leads to the contents of b/sos.d88, which is not the image being listed
  // and is not named in this run. It is refused for being a D88 disk.
  fs::create_hard_link(at("b/sos.d88"), at("a/sos-side0.bin"));
  EXPECT_EQ(
      "no command: the output a/sos-side0.bin is a D88 image, which is not "
      "replaced (range 0 1 0 2, 512 bytes)",
      summary_value(run({"a/sos.d88"}).out, "whole side"));
  // Both disks unchanged: the refusals above printed no command, and listing alone writes nothing.
  EXPECT_EQ(image, get("a/sos.d88"));
  EXPECT_EQ(image, get("b/sos.d88"));
}

// No printed command writes over another image listed in the same run, a
// cut one (which sectcut would replace) included, nor over what another
// listed image's command of another kind writes.
TEST_F(SectlistCli, OutputsOfOneRunNeverMeet) {
  // 688 + 2 x 272 = 1232 bytes; without its last 100 it is still longer than a header, so sectlist
  // lists it as an image.
  const std::string image = side0_image({standard_track(0, 0, 2)});
  put("x.d88", image);
  put("x-side0.bin", image.substr(0, image.size() - 100));
  // Both are named in one run on purpose: the conflict is with an image that is listed too, and is
  // worded differently from one with a file that just happens to exist.
  const RunResult listed = run({"x.d88", "x-side0.bin"});
  EXPECT_EQ(
      "no command: the output x-side0.bin would replace x-side0.bin, an image "
      "listed too (range 0 1 0 2, 512 bytes)",
      summary_value(listed.out, "whole side"));
  // The cut image is still there byte for byte.
  EXPECT_EQ(image.substr(0, image.size() - 100), get("x-side0.bin"));

  fs::remove(at("x-side0.bin"));
  // Its base name is x-side0, so its whole-disk output x-side0.bin has the name of the whole-side
  // output of x.d88: a clash between a sectflat and a sectcut command.
  put("x-side0.d88", image);
  const RunResult kinds = run({"-s", "x-side0.d88", "x.d88"});
  const auto lines = split(kinds.out, '\n');
  ASSERT_EQ(2u, lines.size());
  // Each side of the clash names the other image and gives its own command's size or range, in the
  // field of its own kind: 5 for sectflat here, 4 for sectcut below.
  EXPECT_EQ(
      "no command: the output x-side0.bin would also be written for x.d88 "
      "(512 bytes: 1 cylinder, 1 side, 2 sectors of 256 bytes)",
      split(lines[0], '\t').at(5));
  EXPECT_EQ(
      "no command: the output x-side0.bin would also be written for "
      "x-side0.d88 (range 0 1 0 2, 512 bytes)",
      split(lines[1], '\t').at(4));
}

// What the listing gives for a name.
enum class Given { kCommand, kRename, kNotUtf8 };

// A raw file name with the text it must be printed as. given tells which of the three kinds of
// answer stands in place of the commands.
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
  const std::string image = side0_image({standard_track(0, 0)});
  // A control character asks for a new name even when the bytes are valid UTF-8, as with C2 9B,
  // which encodes U+009B; C2 A0, just past those controls, is printed as it is. The bytes outside
  // UTF-8 include an overlong form, a surrogate and a sequence cut short. The literal with \x9b is
  // split because the "2" after it would otherwise be read as part of the hex escape.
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
  // The message sends the user to -c, because in this listing the name appears with \xNN in it,
  // and a command copied from there would not find the file.
  const std::string not_utf8 =
      "no command here: the name is not UTF-8; sectlist -c prints the command";
  for (const NameCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    // The parent folder matters for the one name whose control character is in its folder.
    fs::create_directories(at(c.name).parent_path());
    put(c.name, image);
    put("other.d88", image);

    const RunResult listed = run({c.name});
    ASSERT_EQ(0, listed.status);
    EXPECT_EQ(c.shown, summary_value(listed.out, "image"));
    const std::string whole_side = summary_value(listed.out, "whole side");
    const std::string whole_disk = summary_value(listed.out, "whole disk");
    const std::string slot_image = summary_value(listed.out, "slot image");
    switch (c.given) {
      case Given::kCommand:
        // The opening quote is part of the test: names with spaces, backslashes or bytes beyond
        // ASCII are to be quoted for the shell.
        EXPECT_EQ(0u, whole_side.rfind("sectcut '", 0)) << whole_side;
        EXPECT_EQ(0u, whole_disk.rfind("sectflat '", 0)) << whole_disk;
        EXPECT_EQ(0u, slot_image.rfind("slotpad '", 0)) << slot_image;
        break;
      case Given::kRename:
        // The size still follows the refusal: 16 sectors x 256 bytes = 4096. The slot image's line
        // has no such note, so it is compared with the bare sentence.
        EXPECT_EQ(rename + " (range 0 1 0 16, 4096 bytes)", whole_side);
        EXPECT_EQ(rename +
                      " (4096 bytes: 1 cylinder, 1 side, 16 sectors of "
                      "256 bytes)",
                  whole_disk);
        EXPECT_EQ(rename, slot_image);
        break;
      case Given::kNotUtf8:
        EXPECT_EQ(not_utf8, whole_side);
        EXPECT_EQ(not_utf8, whole_disk);
        EXPECT_EQ(not_utf8, slot_image);
        break;
    }
    // Only the image line and the lines with commands differ from another
    // name's.
    std::vector<std::string> lines = split(listed.out, '\n');
    // other.d88 holds the same bytes under a plain name, so its listing is the pattern for all
    // lines that do not depend on the name.
    std::vector<std::string> other_lines = split(run({"other.d88"}).out, '\n');
    // A name with a line feed that got through unescaped, such as the one with "image
    // forged.d88", would show here as an extra line.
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

    const RunResult short_listed = run({"-s", c.name, "other.d88"});
    ASSERT_EQ(0, short_listed.status);
    lines = split(short_listed.out, '\n');
    // Two images, two lines, in spite of the line feed in one of the names.
    ASSERT_EQ(2u, lines.size());
    const std::vector<std::string> fields = split(lines[0], '\t');
    // A tab in the name would make a tenth field.
    ASSERT_EQ(9u, fields.size());
    EXPECT_EQ(c.shown, fields[0]);
    EXPECT_EQ(whole_side, fields[4]);
    EXPECT_EQ(whole_disk, fields[5]);
    // lines[0] was split at line feeds first, so this last field has none, and it can be compared
    // directly with the summary's value.
    EXPECT_EQ(slot_image, fields[8]);

    const RunResult long_listed = run({"-l", c.name, "other.d88"});
    ASSERT_EQ(0, long_listed.status);
    // With several images, -l puts the name and a colon above each table, so the escaped name has
    // to appear there too.
    const std::string heading = std::string(c.shown) + ":\n" + kLongHeader;
    EXPECT_EQ(heading, long_listed.out.substr(0, heading.size()));
    // The same count of lines as for two plain names; the image is the same, so any difference
    // would come from the name.
    EXPECT_EQ(split(run({"-l", "other.d88", "other.d88"}).out, '\n').size(),
              split(long_listed.out, '\n').size());

    // Nothing below a space reaches the terminal but line feeds, and tabs
    // between the fields of -s and -l.
    for (const std::string& out :
         {listed.out, short_listed.out, long_listed.out}) {
      for (const char byte : out) {
        // The cast is needed where char is signed: the UTF-8 bytes of a Japanese name would be
        // negative there and fail the comparison with 0x20.
        EXPECT_TRUE(byte == '\n' || byte == '\t' ||
                    static_cast<unsigned char>(byte) >= 0x20)
            << static_cast<int>(byte);
        EXPECT_NE('\x7f', byte);
      }
    }
    // The next case has its own name, and only this one's file has to go; other.d88 is written
    // again with the same bytes.
    fs::remove(at(c.name));
  }
}

// A disk and the lines expected in the listing's third part, or "" when there must be no such
// part.
struct ProblemCase {
  const char* what;
  std::string image;
  const char* problems;  // the part after the track lines
};

TEST_F(SectlistCli, ProblemsInSectcutsTerms) {
  const std::string plain = side0_image(two_short_tracks());
  // 688 + 1088 = 1776 = 0x6f0. The cases add multiples of 272 to it to cut the file inside a
  // chosen sector.
  const std::uint32_t second = 0x2B0 + 4 * 272;  // track 1's offset
  // Cylinder 3 with a deleted first sector: a track that can be read but has a warning of its own,
  // placed among tracks whose offsets lie past the end.
  auto deleted_first = standard_track(3, 0, 2);
  deleted_first[0].mark = 0x10;
  // Builds the two plain tracks, lets the case alter them by reference and turns them into an
  // image, so each case states just what differs from plain.
  auto changed = [](auto change) {
    auto tracks = two_short_tracks();
    change(tracks);
    return side0_image(tracks);
  };
  // A cut after C and H leaves two bytes of the fourth header, second + 3 x 272 + 2, and sectcut's
  // message then shows R and N as ffffffff. An entry 1 to 4 bytes before the end of the file
  // leaves no room for the count, which follows the header's first four bytes. When tracks share a
  // reason, their numbers are gathered in one line with ranges, and one track alone gets sectcut's
  // full message.
  const ProblemCase cases[] = {
      {"all well", plain, ""},
      {"densities are no problem", changed([](auto& t) {
         // 0x40 and 0x01 are the two other densities that the long listing has names for; neither
         // is worth a warning.
         t[0][0].density = 0x40;
         t[1][3].density = 0x01;
       }),
       ""},
      {"N = 0", changed([](auto& t) { t[1][1] = sector(1, 0, 2, 0); }),
       "track 1 position 2: sectcut stops with N is illigal "
       "CHRN=01:00:02:00\n"},
      {"N = 2", changed([](auto& t) { t[0][3] = sector(0x0A, 0x01, 0xF3, 2); }),
       "track 0 position 4: sectcut stops with N is illigal "
       "CHRN=0a:01:f3:02\n"},
      {"a header cut after C and H", plain.substr(0, second + 3 * 272 + 2),
       "warning: size field 2864 is larger than the file: the image is "
       "truncated\n"
       "track 1 position 4: sectcut stops with N is illigal "
       "CHRN=01:00:ffffffff:ffffffff\n"},
      {"data cut", plain.substr(0, second + 2 * 272 + 16 + 100),
       "warning: size field 2864 is larger than the file: the image is "
       "truncated\n"
       "track 1 position 3: sectcut stops with File length illigal "
       "CHRN=01:00:03:01\n"},
      {"a count with a high byte", changed([](auto& t) {
         // All four headers of the track get the same 0x0104, so the warning is about the high
         // byte alone, and none says that the counts differ. sectcut reads 0x04, that is 4.
         for (SectorSpec& s : t[0]) s.count = 0x0104;
       }),
       "track 0: warning: count 0x0104 in the first header; sectcut reads its "
       "low byte, 4\n"},
      {"a high byte over a low byte of 0",
       changed([](auto& t) { t[1][0].count = 0x0100; }),
       "track 1: warning: count 0x0100 in the first header; sectcut reads its "
       "low byte, 0\n"},
      {"counts that differ", changed([](auto& t) {
         t[1][2].count = 16;
         // 0x0204 has the low byte 4, the same as the first header's count, but the comparison is
         // of all 16 bits: 516 against 4.
         t[1][3].count = 0x0204;
       }),
       "track 1 position 3: warning: count 16 differs from the first header's "
       "4; sectcut reads only the first\n"
       "track 1 position 4: warning: count 516 differs from the first header's "
       "4; sectcut reads only the first\n"},
      {"a data size field", changed([](auto& t) { t[0][0].size_field = 512; }),
       "track 0 position 1: warning: data size field 512 on a 256-byte sector; "
       "sectcut copies 256 bytes\n"},
      {"marks", changed([](auto& t) {
         t[1][1].mark = 0x10;
         t[1][2].mark = 0x05;
       }),
       "track 1 position 2: warning: deleted mark; sectcut copies the sector "
       "like any other\n"
       "track 1 position 3: warning: mark 0x05; sectcut copies the sector like "
       "any other\n"},
      {"a status byte", changed([](auto& t) { t[0][2].status = 0xB0; }),
       "track 0 position 3: warning: status 0xb0 recorded when the disk was "
       "read; sectcut copies the data as stored\n"},
      {"the sector sectcut stops at has no warnings", changed([](auto& t) {
         // Before the stop, so its warning is expected.
         t[0][1].mark = 0x10;
         // N = 3 stops sectcut here. The whole sector is replaced first, as doing it after the
         // next two assignments would wipe out the status and the mark.
         t[0][2] = sector(0, 0, 3, 3);
         // These two would each give a warning on a sector that is copied; at the stop neither is
         // expected.
         t[0][2].status = 0xB0;
         t[0][2].mark = 0x10;
       }),
       "track 0 position 2: warning: deleted mark; sectcut copies the sector "
       "like any other\n"
       "track 0 position 3: sectcut stops with N is illigal "
       "CHRN=00:00:03:03\n"},
      {"bytes after the disk that are no disk", plain + std::string(256, 'x'),
       "warning: 256 bytes after disk 1 are not a D88 disk\n"},
      {"a track past the end of the file",
       D88Builder()
           .track(0, standard_track(0, 0, 4))
           .entry(2, 0x00100000)
           .bytes(),
       "track 1: sectcut stops with Track no.1 not found (the track's offset "
       "is "
       "at or past the end of the file)\n"},
      {"a track whose count the end of the file cuts",
       D88Builder()
           .track(0, standard_track(0, 0, 4))
           .entry(2, 0x2B0 + 4 * 272 - 4)
           .bytes(),
       "track 1: sectcut stops with Track no.1 not found (the file ends before "
       "the track's count)\n"},
      {"a disk cut short: one line for the tracks past the end",
       testing_support::disk_2d().substr(0, 200000),
       "warning: size field 348848 is larger than the file: the image is "
       "truncated\n"
       "tracks 23-39: the track's offset is at or past the end of the file\n"},
      {"tracks past the end around a missing one and a track with a warning",
       D88Builder()
           .track(0, standard_track(0, 0, 4))
           .track(6, deleted_first)
           .entry(2, 0x00100000)
           .entry(4, 0x00200000)
           .entry(10, 0xFFFFFFF0)
           .entry(14, 0x00100000)
           .entry(16, 0x00100000)
           .bytes(),
       "tracks 1-2, 5, 7-8: the track's offset is at or past the end of the "
       "file\n"
       "track 3 position 1: warning: deleted mark; sectcut copies the sector "
       "like any other\n"},
      {"each reason on its own line",
       D88Builder()
           .track(0, standard_track(0, 0, 4))
           .entry(2, 0x2B0 + 4 * 272 - 4)
           .entry(4, 0x2B0 + 4 * 272 - 1)
           .entry(6, 0x00100000)
           .entry(8, 0x2B0 + 4 * 272 - 2)
           .bytes(),
       "tracks 1-2, 4: the file ends before the track's count\n"
       "track 3: sectcut stops with Track no.3 not found (the track's offset "
       "is at or past the end of the file)\n"},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = list(c.image);
    EXPECT_EQ(0, r.status);
    // Problems belong to the listing: they go to standard output, and a disk that has them still
    // ends with status 0.
    EXPECT_EQ("", r.err);
    const std::vector<std::string> parts = sections(r.out);
    // Nothing to report means that there are two parts and no third, which counts as the empty
    // text.
    EXPECT_EQ(c.problems, parts.size() > 2 ? parts[2] : "");
  }
}

TEST_F(SectlistCli, TrackLinesOfTracksWithProblems) {
  auto stops = standard_track(1, 0, 4);
  // The third position gets R 9 and N = 2. sectcut reads this header before it stops, so the row
  // shows 1, 2 and 9, but not the fourth sector.
  stops[2] = sector(1, 0, 9, 2);
  auto empty = standard_track(2, 0, 1);
  // The row for this track must show the count 0 and no R, though a sector is stored.
  empty[0].count = 0;
  // The offsets in the expected rows follow the real sizes: track 1 at 0x6f0 holds three sectors
  // of 272 bytes and one of 528, so track 2 starts 1344 bytes on, at 0xc30, and track 3 another
  // 272 on, at 0xd40.
  D88Builder disk;
  disk.track(0, standard_track(0, 0, 4))
      .track(2, stops)
      .track(4, empty)
      .track(6, standard_track(3, 0, 2))
      .entry(8, 0x00100000);
  // The end of the file in track 3's second header, after C and H.
  const std::string image =
      disk.bytes().substr(0, disk.track_offset(6) + 272 + 2);
  const RunResult r = list(image);
  EXPECT_EQ(0, r.status);
  // Only the positions that sectcut reads show an R.
  EXPECT_EQ(std::string(kTrackHeader) +
                "    0  0x0002b0      4   1  2  3  4\n"
                "    1  0x0006f0      4   1  2  9\n"
                "    2  0x000c30      0\n"
                "    3  0x000d40      2   1  -\n"
                "    4  0x100000      -\n",
            sections(r.out)[1]);
}

// A disk and the rows of its -l listing, without the header line, which the loop puts before them;
// "" means the header alone.
struct LongCase {
  const char* what;
  std::string image;
  const char* rows;  // after the header line
};

TEST_F(SectlistCli, LongListing) {
  // These headers say C 3 and H 1, yet the track is put in table entry 0: the rows must show track
  // 0 from the table and C and H from the headers.
  auto track = standard_track(3, 1, 3);
  track[0].density = 0x40;
  track[0].status = 0xB0;
  track[1].density = 0x01;
  track[1].mark = 0x10;
  track[1].size_field = 0x1234;
  // A density and a mark without a name, which are shown as hex numbers.
  track[2].density = 0x22;
  track[2].mark = 0x05;
  // 259 in the row, the header's own count in decimal. It does not change how many rows there are,
  // as the first header's 3 decides that.
  track[2].count = 0x0103;
  const std::string named = D88Builder().track(0, track).bytes();

  auto stopped = two_short_tracks();
  // R 0xf3 is 243 in decimal in its column and f3 in sectcut's message. N = 0 makes the sector 128
  // bytes, so track 1 begins at 0x670 and not at 0x6f0.
  stopped[0][1] = sector(0, 0, 0xF3, 0);
  const std::string stops = side0_image(stopped);
  // Start of the fourth sector, 1504 = 0x5e0. Two bytes more leave just C and H, so the other
  // fields of that row are "-"; nine bytes reach to the status byte, so only the size field is
  // unknown and sectcut stops for the file's length instead.
  const std::uint32_t fourth = 0x2B0 + 3 * 272;

  auto empty = standard_track(0, 0, 1);
  empty[0].count = 0;
  const LongCase cases[] = {
      {"fields by name, in hex and in decimal", named,
       "1\t0\t1\t0x0002b0\t3\t1\t1\t1\t3\tsingle\tnormal\t0xb0\t256\tok\n"
       "1\t0\t2\t0x0003c0\t3\t1\t2\t1\t3\thigh\tdeleted\t0x00\t4660\tok\n"
       "1\t0\t3\t0x0004d0\t3\t1\t3\t1\t259\t0x22\t0x05\t0x00\t256\tok\n"},
      {"a track's lines end where sectcut stops", stops,
       "1\t0\t1\t0x0002b0\t0\t0\t1\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t0\t2\t0x0003c0\t0\t0\t243\t0\t4\tdouble\tnormal\t0x00\t128\t"
       "N is illigal CHRN=00:00:f3:00\n"
       "1\t1\t1\t0x000670\t1\t0\t1\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t1\t2\t0x000780\t1\t0\t2\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t1\t3\t0x000890\t1\t0\t3\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t1\t4\t0x0009a0\t1\t0\t4\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"},
      {"a header cut after C and H",
       side0_image({standard_track(0, 0, 4)}).substr(0, fourth + 2),
       "1\t0\t1\t0x0002b0\t0\t0\t1\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t0\t2\t0x0003c0\t0\t0\t2\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t0\t3\t0x0004d0\t0\t0\t3\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t0\t4\t0x0005e0\t0\t0\t-\t-\t-\t-\t-\t-\t-\t"
       "N is illigal CHRN=00:00:ffffffff:ffffffff\n"},
      {"a header cut after the status byte",
       side0_image({standard_track(0, 0, 4)}).substr(0, fourth + 9),
       "1\t0\t1\t0x0002b0\t0\t0\t1\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t0\t2\t0x0003c0\t0\t0\t2\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t0\t3\t0x0004d0\t0\t0\t3\t1\t4\tdouble\tnormal\t0x00\t256\tok\n"
       "1\t0\t4\t0x0005e0\t0\t0\t4\t1\t4\tdouble\tnormal\t0x00\t-\t"
       "File length illigal CHRN=00:00:04:01\n"},
      {"tracks without sectors",
       D88Builder().track(0, empty).entry(2, 0x00100000).bytes(),
       "1\t0\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\tok\n"
       "1\t1\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\tTrack no.1 not found\n"},
      {"no side-0 track",
       D88Builder().track(1, standard_track(0, 1, 2)).bytes(), ""},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The std::string around the rows is needed, since two char pointers cannot be added.
    expect_run(list(c.image, {"-l"}), 0, kLongHeader + std::string(c.rows), "");
  }
}

// One line for each image and no header or blank line between them. When the side-0 tracks have
// different counts, the sectors field says "mixed"; without a count that can be read it is "-".
TEST_F(SectlistCli, ShortListingOfACollection) {
  put("a.d88", small_2d());
  // 26 + 8 sectors x 256 = 8704 bytes for sectcut, which may pass 26 on the way to its end track.
  // sectflat needs one count for the whole disk, so it refuses the same image.
  put("b.d88", D88Builder()
                   .media(0x20)
                   .track(0, standard_track(0, 0, 26))
                   .track(2, standard_track(1, 0, 8))
                   .bytes());
  put("c.d88", D88Builder().media(0x40).bytes());
  // Side 0 has an entry past the end of the file and side 1 a good track. The one side-0 track
  // still counts, and the 16 sectors of side 1 are enough for a slotpad command.
  put("d.d88", D88Builder()
                   .track(1, standard_track(0, 1, 16))
                   .entry(0, 0x00100000)
                   .bytes());
  // For refused disks the whole-disk field gives the reason without the salvage command, which
  // only the default listing shows.
  expect_run(
      run({"-s", "a.d88", "b.d88", "c.d88", "d.d88"}), 0,
      "a.d88\t2D\t4\t16\tsectcut a.d88 a-side0.bin 0 1 3 16  # 16384 bytes, "
      "in stored order: 1 of 4 tracks is interleaved; sectflat writes R "
      "order\tsectflat a.d88 a.bin  # 32768 bytes: 4 cylinders, 2 sides, 16 "
      "sectors of 256 bytes\t0\t1/1\tslotpad a -0\n"
      "b.d88\t2HD\t2\tmixed\tsectcut b.d88 b-side0.bin 0 1 1 8  # 8704 "
      "bytes\trefused by sectflat: cylinder 1 side 0: count 8, the disk's "
      "tracks have 26\t0\t1/1\tnone: a slot image holds 16 sectors of 256 "
      "bytes a track; this disk has 26 of 256\n"
      "c.d88\t1DD\t0\t-\tno side-0 track\trefused by sectflat: no track to "
      "write\t0\t1/1\tnone: sectflat writes nothing of this disk\n"
      "d.d88\t2D\t1\t-\tno single run: track 0: sectcut stops with Track "
      "no.0 not found (the track's offset is at or past the end of the "
      "file)\trefused by sectflat: cylinder 0 side 0: no such track\t0\t1/"
      "1\tslotpad d -0\n",
      "");
}

TEST_F(SectlistCli, SeveralImagesOneUnreadable) {
  const std::string a = side0_image({standard_track(0, 0, 1)});
  const std::string b = side0_image({standard_track(0, 0, 2)});
  put("a.d88", a);
  put("b.d88", b);
  // One byte short of a header: the largest file that is refused for its length.
  put("short.d88", a.substr(0, 687));
  fs::create_directory(at("dir.d88"));
  // Good images stand first and last, so the test sees that a failure neither stops the run nor
  // spoils what is printed afterwards. The empty name is tried like any other, hence the message
  // that starts with a colon.
  const std::vector<std::string> names = {"a.d88",   "gone.d88", "short.d88",
                                          "dir.d88", "",         "b.d88"};
  // One message for each bad name in the order given, the same for all three views.
  const char* errors =
      "gone.d88: No such file or directory\n"
      "short.d88: not a D88 image: 687 bytes, shorter than its 688-byte "
      "header\n"
      "dir.d88: Is a directory\n"
      ": No such file or directory\n";

  const RunResult listed = run(names);
  EXPECT_EQ(1, listed.status);
  EXPECT_EQ(errors, listed.err);
  // The default listings of several images are joined by one blank line, with nothing left where
  // an unreadable image was.
  EXPECT_EQ(run({"a.d88"}).out + "\n" + run({"b.d88"}).out, listed.out);

  auto long_names = names;
  long_names.insert(long_names.begin(), "-l");
  const RunResult long_listed = run(long_names);
  EXPECT_EQ(1, long_listed.status);
  EXPECT_EQ(errors, long_listed.err);
  // A name above each table appears although only two could be read, and -l for one image prints
  // none; so it is added here by hand.
  EXPECT_EQ("a.d88:\n" + run({"-l", "a.d88"}).out + "\nb.d88:\n" +
                run({"-l", "b.d88"}).out,
            long_listed.out);

  auto short_names = names;
  short_names.insert(short_names.begin(), "-s");
  const RunResult short_listed = run(short_names);
  EXPECT_EQ(1, short_listed.status);
  EXPECT_EQ(errors, short_listed.err);
  // Lines of -s follow each other directly.
  EXPECT_EQ(run({"-s", "a.d88"}).out + run({"-s", "b.d88"}).out,
            short_listed.out);
  EXPECT_EQ((std::set<std::string>{"a.d88", "b.d88", "dir.d88", "short.d88"}),
            files());
}

TEST_F(SectlistCli, ShortestImageIsItsHeader) {
  const std::string header = D88Builder().bytes();
  // The cuts below and the messages rely on 688; were the builder to make another size, they would
  // test something else.
  ASSERT_EQ(688u, header.size());
  // From the empty file to one byte short of the header; each reports its own size and leaves
  // standard output empty.
  for (std::size_t size : {0, 1, 0x20, 687}) {
    SCOPED_TRACE(size);
    expect_run(list(header.substr(0, size)), 1, "",
               "disk.d88: not a D88 image: " + std::to_string(size) +
                   " bytes, shorter than its 688-byte header\n");
  }
  // The full header with no track is a disk, if an empty one.
  EXPECT_EQ(0, list(header).status);
}

// A file that is no disk, with the reason that must follow its name on standard error.
struct GarbageCase {
  const char* what;
  std::string bytes;
  const char* reason;
};

// A file that fails sectflat's header tests is no disk: its name and the
// first test it fails on standard error, and the next image still listed,
// in every view.
TEST_F(SectlistCli, FilesThatAreNoDiskAreRefused) {
  // 20 lines of 55 characters, 1100 bytes: long enough to pass the length test, so that the media
  // byte is what fails. That byte, at 0x1b, is the "a" before README, 0x61.
  std::string text;
  for (int i = 0; i < 20; ++i) {
    text += "A plain text file, such as a README, is no disk image.\n";
  }
  std::string plain;  // sectors as sectflat writes them, R order
  for (int r = 1; r <= 16; ++r) {
    plain += testing_support::pattern_data(0, 0, r, 256);
  }
  // A fixed seed, and a generator whose sequence the C++ standard lays down, so the bytes are the
  // same on each run and platform.
  std::mt19937 random(688);
  std::string noise(4096, '\0');
  for (char& byte : noise) byte = static_cast<char>(random() & 0xFF);
  char noise_media[8];
  // The expected text is made from the noise itself, byte 0x1b being the media byte; the cast
  // keeps a value above 0x7f from being widened as a negative number.
  std::snprintf(noise_media, sizeof noise_media, "0x%02x",
                static_cast<unsigned char>(noise[0x1B]));
  // Must live as long as cases, which holds a pointer to its characters and no copy.
  const std::string noise_reason =
      std::string("not a D88 image: media byte ") + noise_media;
  std::string small_size =
      D88Builder().track(0, standard_track(0, 0, 2)).bytes();
  // The size field is the four bytes at 0x1c, lowest first, here 12. The explicit length 4 is
  // needed because the literal contains zero bytes, at which a plain conversion would stop.
  small_size.replace(0x1C, 4, std::string("\x0c\0\0\0", 4));
  // The tests come in the order length, media byte, size field. The zeros show it: they are long
  // enough, their media byte 0x00 is valid, and so they fail at size field 0.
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
  // Should the noise happen to hold one of the five media bytes, it would fail a later test and
  // the expected reason would be wrong; this stops with a plain cause instead. The length 5 keeps
  // the zero byte in the set.
  ASSERT_EQ(std::string::npos,
            std::string("\x00\x10\x20\x30\x40", 5).find(noise[0x1B]));
  put("disk.d88", small_2d());
  for (const GarbageCase& c : cases) {
    SCOPED_TRACE(c.what);
    put("file", c.bytes);
    const std::string err = std::string("file: ") + c.reason + "\n";
    // "" stands for the default view, for which no option may be passed, since an empty argument
    // would be taken as an image's name.
    for (const std::string view : {"", "-l", "-s"}) {
      SCOPED_TRACE(view);
      std::vector<std::string> args = {"file", "disk.d88"};
      if (!view.empty()) args.insert(args.begin(), view);
      std::vector<std::string> alone = {"disk.d88"};
      if (!view.empty()) alone.insert(alone.begin(), view);
      // What the good disk gives alone, to be compared with what it gives behind a refused file.
      const std::string listing = run(alone).out;
      // A long listing among several is headed by the image's name.
      expect_run(run(args), 1, view == "-l" ? "disk.d88:\n" + listing : listing,
                 err);
    }
  }
  EXPECT_EQ((std::set<std::string>{"disk.d88", "file"}), files());
}

// The arguments, and the status and both streams they must lead to, with a short form in out for
// the listings too long to repeat.
struct OptionCase {
  std::vector<std::string> args;
  int status;
  const char* out;  // "=": the default listing of disk.d88; "=-l", "=-s":
                    // its long or short listing
  std::string err;
};

TEST_F(SectlistCli, Options) {
  // The text of --help in full; it starts with the same usage line that errors print.
  const std::string help =
      std::string(kUsage) +
      "Lists every disk of D88 images as sectcut and sectflat read them, "
      "with\n"
      "the commands that copy a whole disk, its slot image and a side.\n"
      "\n"
      "  -l         one tab-separated line per sector that sectcut walks\n"
      "  -s         one line per disk\n"
      "  -c         only the commands that make the slot images, for sh\n"
      "  -o DIR     name every output in DIR, not beside its image\n"
      "  --help     print this help and exit\n"
      "  --version  print the version and exit\n";
  const std::string unknown = std::string("sectlist: unknown option ");
  // Expected for any two different letters of -c, -l and -s, in one argument or two, before or
  // after the image.
  const std::string both =
      std::string("sectlist: -c, -l and -s exclude each other\n") + kUsage;
  // PROJECT_VERSION is a string literal from the build, joined to its neighbours by the compiler,
  // so the test need not change with the version.
  const std::string version = "sectlist (floppy-tools) " PROJECT_VERSION "\n";
  // Arguments are taken from left to right: --help before a bad option prints the help, and after
  // one it is too late. Options may follow names, and repeating a letter is harmless. After "--"
  // everything is a name, so "--help" and "-s" are looked for as files, and a lone "-" is a file's
  // name too, not standard input. A bad DIR stops the run before the image is listed.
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
  // Made once before the loop and used where a case's out is "=", "=-l" or "=-s".
  const std::string listing = run({"disk.d88"}).out;
  const std::string long_listing = run({"-l", "disk.d88"}).out;
  const std::string short_listing = run({"-s", "disk.d88"}).out;
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Compares as std::string, because == on the char pointers would compare addresses. An out
    // that is none of the three marks is taken literally.
    const std::string out = std::string(c.out) == "="     ? listing
                            : std::string(c.out) == "=-l" ? long_listing
                            : std::string(c.out) == "=-s" ? short_listing
                                                          : c.out;
    expect_run(run(c.args), c.status, out, c.err);
  }
  EXPECT_EQ(long_listing, run({"-l", "-l", "disk.d88"}).out);
  // An option between two names holds for the name before it as well.
  EXPECT_EQ(run({"-s", "disk.d88", "disk.d88"}).out,
            run({"disk.d88", "-s", "disk.d88"}).out);
  // Made after the loop, as one of its cases expects that no file called "-" exists.
  put("-", side0_image({standard_track(0, 0, 1)}));
  // The base name is "-" itself, so the outputs are "--side0.bin" and "-.bin". As with other names
  // that begin with a dash, sectflat gets "--" and sectcut does not.
  EXPECT_EQ(
      "-\t2D\t1\t1\tsectcut - --side0.bin 0 1 0 1  # 256 bytes\tsectflat -- - "
      "-.bin  # 256 bytes: 1 cylinder, 1 side, 1 sector of 256 bytes\t0\t1/"
      "1\tnone: a slot image holds 16 sectors of 256 bytes a track; this "
      "disk has 1 of 256\n",
      run({"-s", "-"}).out);
}

// Each kind of run that writes to standard output, on disk.d88.
std::vector<std::vector<std::string>> every_output_view() {
  // The images' views and the two options that print without an image; the caller must have put
  // disk.d88 in place first.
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
    // exec makes sectlist take the place of sh, so the status seen is its own. It is called by its
    // built path, as the tool folder has no link for it.
    std::string command = std::string("exec '") + SECTLIST_PATH + "'";
    for (const std::string& a : args) command += " " + a;
    // Writing to /dev/full fails with "No space left on device". The arguments are joined without
    // quotes, which serves because none of them has a character special to sh.
    expect_run(shell(command + " > /dev/full"), 1, "",
               "standard output: No space left on device\n");
  }
}

TEST_F(SectlistCli, ClosedDescriptorsDoNotTakeTheImage) {
  // open gives the lowest free descriptor, so with 1 closed the image could become standard output
  // and the listing could be written over it; the last check compares its bytes.
  put("disk.d88", small_2d());
  // With standard output closed, the listing has nowhere to go: the
  // /dev/null in its place is open only for reading, so that writing the
  // listing fails there as it would have on the closed descriptor, after
  // the other images have been tried.
  expect_run(run({"disk.d88", "gone.d88"}, {1}), 1, "",
             "gone.d88: No such file or directory\n"
             "standard output: Bad file descriptor\n");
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
    // With standard error closed too there is no message to compare, and the status alone must
    // tell of the failure.
    EXPECT_EQ(1, run(args, {1, 2}).status);
    // Here the listing was written in full, so a closed standard error is no failure.
    EXPECT_EQ(0, run(args, {2}).status);
  }
  // The message about gone.d88 is lost, but the status still reports that an image could not be
  // read.
  EXPECT_EQ(1, run({"disk.d88", "gone.d88"}, {2}).status);
}

// An image that cannot be positioned is refused at once, a FIFO without a
// writer too, and the next image is listed.
TEST_F(SectlistCli, FifoIsRefusedAtOnce) {
  put("disk.d88", small_2d());
  // Opening a FIFO for reading normally waits until something opens it for writing, and nothing
  // here does.
  ASSERT_EQ(0, mkfifo(at("fifo").c_str(), 0600));
  const RunResult alone = run({"-s", "disk.d88"});
  testing_support::RunOptions limits;
  // Turns a sectlist that hangs on the FIFO into a failed test after ten seconds, where the whole
  // run would otherwise stand still.
  limits.timeout_seconds = 10;
  expect_run(testing_support::run_in(dir(), SECTLIST_PATH,
                                     {"-s", "fifo", "disk.d88"}, limits),
             1, alone.out, "fifo: Illegal seek\n");
}

}  // namespace
