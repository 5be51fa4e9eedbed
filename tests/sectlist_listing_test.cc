// sectlist's default listing at the command line: the summary of each
// disk, its track lines and its problem list, in sectcut's terms.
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

using sectlist_testing::kTrackHeader;
using sectlist_testing::sections;
using sectlist_testing::SectlistCli;
using sectlist_testing::side0_image;
using sectlist_testing::small_2d;
using sectlist_testing::split;
using sectlist_testing::summary_value;
using sectlist_testing::two_short_tracks;

using testing_support::D88Builder;
using testing_support::expect_run;
using testing_support::RunResult;
using testing_support::sector;
using testing_support::SectorSpec;
using testing_support::standard_track;

// The whole output is compared as one text, so a change of wording, column width or line order
// fails here first. The numbers follow from the image: 8 tracks of 16 sectors, each a 16-byte
// header and 256 bytes of data, are 34816 bytes, and the 688 bytes before the first track (0x2b0)
// make 35504. The whole disk is 8 x 16 x 256 = 32768 bytes and side 0 half of that. Side-0 offsets
// step by 0x2200, two tracks of 0x1100, because side 1 lies between them.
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
  // The listing prints commands without running them: after it, the directory holds the image and
  // none of the outputs those commands name.
  EXPECT_EQ(std::set<std::string>{"disk.d88"}, files());
}

// Copy-protected disks number sectors far past 16: an R of three digits
// still stands apart from the one before it.
TEST_F(SectlistCli, LargeRecordNumbersStayApart) {
  // The five R values mix one, two-column and three-digit widths on purpose. Each number is padded
  // to two columns and has a space of its own before it, so 100 and 101 cannot run together, and
  // the 7 after 255 is still padded.
  std::vector<SectorSpec> track;
  for (int r : {1, 100, 101, 255, 7}) track.push_back(sector(0, 0, r));
  // Entry 0 of the track table is cylinder 0 side 0. With nothing stored before it, the track
  // starts right after the header, which gives the offset 0x0002b0 in the expected line.
  const RunResult r = list(D88Builder().track(0, track).bytes());
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos,
            r.out.find("    0  0x0002b0      5   1 100 101 255  7\n"))
      << r.out;
}

// A full-size disk without problems, checked by its parts rather than as one text: the sections,
// three summary lines, and the last two track lines. It also covers the plural wording, "10 of 40
// tracks are", where the small disk has "1 of 4 tracks is".
TEST_F(SectlistCli, FortyCylinderDisk) {
  const RunResult r = list(testing_support::disk_2d());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  const std::vector<std::string> parts = sections(r.out);
  // A disk with problems has a third section, so a count of two shows that no problem list was
  // printed. The check is an ASSERT because parts[1] is read below.
  ASSERT_EQ(2u, parts.size()) << r.out;  // nothing to report
  EXPECT_EQ("40 tracks, not read by sectcut", summary_value(r.out, "side 1"));
  EXPECT_EQ("40 tracks of 16 sectors", summary_value(r.out, "side 0"));
  // 40 tracks x 16 sectors x 256 bytes are 163840. The 39 in the command is the number of the last
  // track, one less than the count. Tracks 3, 7 and so on up to 39 are the 10 interleaved ones.
  EXPECT_EQ(
      "sectcut disk.d88 disk-side0.bin 0 1 39 16  # 163840 bytes, in stored "
      "order: 10 of 40 tracks are interleaved; sectflat writes R order",
      summary_value(r.out, "whole side"));
  const std::vector<std::string> tracks = split(parts[1], '\n');
  // One header line and 40 track lines, so track t is at tracks[t + 1]. It must hold before
  // tracks[40] is read.
  ASSERT_EQ(41u, tracks.size());
  // split takes the newline off each line while kTrackHeader ends with one, so it is put back for
  // the comparison.
  EXPECT_EQ(kTrackHeader, tracks[0] + "\n");
  // Side-0 track t is at 0x2b0 + 2t x 0x1100; every fourth is interleaved.
  EXPECT_EQ(
      "   39  0x0530b0     16   1 14 11  8  5  2 15 12  9  6  3 16 13 10  7  4",
      tracks[40]);
  // Track 38 is the neighbour in plain order, at 0x2b0 + 76 x 0x1100 = 0x050eb0. Together with
  // track 39 it shows that the R column follows the stored order of each track and not one pattern
  // for the disk.
  EXPECT_EQ(
      "   38  0x050eb0     16   1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16",
      tracks[39]);
}

// Side-1 entries that point at the end of the file, as writers leave
// unused ones, hold no track: the disk is one-sided, and every line of the
// summary says so.
TEST_F(SectlistCli, SideOneEntriesAtTheEndAreNoTracks) {
  // Entries are numbered 2 x cylinder + side, so entries 0 and 2 are side 0 of cylinders 0 and 1,
  // and entries 1 and 3 are their side 1.
  D88Builder disk;
  disk.track(0, standard_track(0, 0)).track(2, standard_track(1, 0));
  // The end is taken once both tracks are in, because another track would move it. Setting an
  // entry changes the table and adds no data, so the value still equals the file size when the
  // image is built below.
  const std::uint32_t end = static_cast<std::uint32_t>(disk.bytes().size());
  disk.entry(1, end).entry(3, end);
  const RunResult r = list(disk.bytes());
  EXPECT_EQ("no tracks", summary_value(r.out, "side 1"));
  // The -1d appears because side 1 has no tracks. If these entries were taken for tracks, the
  // command would be the plain "slotpad disk -0" of a two-sided disk.
  EXPECT_EQ("slotpad disk -0 -1d", summary_value(r.out, "slot image"));
}

// One row of the table in DiskHeaderFacts. The image is a std::string because its bytes include
// zeros, and "what" names the row when a check fails. The summary must end with the newline of its
// "side 0" line, since the comparison takes that newline in.
struct SummaryCase {
  const char* what;
  std::string image;
  const char* summary;  // everything from "disk name" to "side 0"
};

// Shows how the header's fields turn into words: known media and write-protect values get a name,
// an unnamed flag such as 0x20 is printed in hex, and the disk name is quoted with escapes. The
// later rows cover how side-0 counts are grouped, and that tracks which cannot be read are counted
// apart from them.
TEST_F(SectlistCli, DiskHeaderFacts) {
  const auto one_track = [] {
    // Each call returns a new builder by value, so a name or flag set in one row does not reach
    // the next. One track of 2 sectors gives 688 + 2 x 272 = 1232 bytes, the size most rows
    // expect.
    return D88Builder().track(0, standard_track(0, 0, 2));
  };
  // Take care when editing the names: a \x escape in a C++ literal takes in as many hex digits as
  // follow it. "\xe3z" works because z is not one; "\xe3a" would be read as a single, too large
  // value. In the expected texts the backslash itself is doubled, which keeps the four characters
  // \x1b apart from the byte 0x1b.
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
    // The first section is the summary. The lines after "side 0" hold the commands, which are left
    // out of this comparison.
    const std::string summary = sections(r.out)[0];
    const std::size_t name_line = summary.find("disk name");
    // The search for the newline starts at "side 0", so side0_end is the end of that line. It
    // relies on no earlier line containing "side 0", so a disk name with that text in it would cut
    // the comparison short.
    const std::size_t side0_end = summary.find('\n', summary.find("side 0"));
    EXPECT_EQ("image          disk.d88\n", summary.substr(0, name_line));
    EXPECT_EQ(c.summary, summary.substr(name_line, side0_end + 1 - name_line));
  }
}

// One row of the table in ProblemsInSectcutsTerms. An empty "problems" means that the listing has
// no third section at all.
struct ProblemCase {
  const char* what;
  std::string image;
  const char* problems;  // the part after the track lines
};

// The expected lists keep one order: warnings about the file, then lines that start with "track"
// and tell what sectcut does, then lines that name a cylinder and side, in the terms sectflat uses
// to refuse or warn. Tracks count side 0 alone and positions count from 1 in stored order, so one
// fault can appear twice under different names.
TEST_F(SectlistCli, ProblemsInSectcutsTerms) {
  // An intact image of two side-0 tracks with 4 sectors of 256 bytes: 688 + 8 x 272 = 2864 bytes.
  // The rows that cut it keep that size field, which is why they also expect the "truncated"
  // warning.
  const std::string plain = side0_image(two_short_tracks());
  // Each sector takes 272 bytes, a 16-byte header and 256 of data. A cut at second + 3 x 272 + 2
  // therefore leaves just C and H of the fourth header, and one at second + 2 x 272 + 16 + 100
  // leaves the third header whole with 100 bytes of its data.
  const std::uint32_t second = 0x2B0 + 4 * 272;  // track 1's offset
  // Serves the row with tracks past the end, as track 3. Its deleted mark gives the track a
  // warning of its own, and its 2 sectors differ from the 4 of track 0.
  auto deleted_first = standard_track(3, 0, 2);
  deleted_first[0].mark = 0x10;
  // Builds an image from a fresh copy of the two tracks after "change" has edited them, so rows do
  // not affect each other. Both indexes count from 0: t[1][2] is reported as "track 1 position 3".
  auto changed = [](auto change) {
    auto tracks = two_short_tracks();
    change(tracks);
    return side0_image(tracks);
  };
  // The rows with hand-set entries use the file's end, 0x2B0 + 4 x 272 = 1776. An offset 4, 2 or 1
  // bytes before it leaves too little for the count, which follows C, H, R and N; 0x00100000 is
  // past the end. Tracks that share a reason share a line, with neighbours joined into ranges:
  // entries 2, 4, 10, 14 and 16 become "tracks 1-2, 5, 7-8". In the disk cut at 200000 bytes,
  // cylinder 22 side 1 starts at 196528, and the remaining 3472 bytes hold 12 whole sectors, so
  // the file ends at position 13.
  const ProblemCase cases[] = {
      {"all well", plain, ""},
      {"densities are no problem", changed([](auto& t) {
         // Two different density values, in different tracks, must leave the problem list empty.
         t[0][0].density = 0x40;
         t[1][3].density = 0x01;
       }),
       ""},
      {"N = 0", changed([](auto& t) { t[1][1] = sector(1, 0, 2, 0); }),
       "track 1 position 2: sectcut stops with N is illigal "
       "CHRN=01:00:02:00\n"
       "cylinder 1 side 0: sector 2 is 128 bytes, the disk's are 256\n"},
      {"N = 2", changed([](auto& t) { t[0][3] = sector(0x0A, 0x01, 0xF3, 2); }),
       "track 0 position 4: sectcut stops with N is illigal "
       "CHRN=0a:01:f3:02\n"
       "cylinder 0 side 0: sector 243 outside 1 to 4\n"},
      {"a header cut after C and H", plain.substr(0, second + 3 * 272 + 2),
       "warning: size field 2864 is larger than the file: the image is "
       "truncated\n"
       "track 1 position 4: sectcut stops with N is illigal "
       "CHRN=01:00:ffffffff:ffffffff\n"
       "cylinder 1 side 0: the file ends at position 4\n"},
      {"data cut", plain.substr(0, second + 2 * 272 + 16 + 100),
       "warning: size field 2864 is larger than the file: the image is "
       "truncated\n"
       "track 1 position 3: sectcut stops with File length illigal "
       "CHRN=01:00:03:01\n"
       "cylinder 1 side 0: the file ends at position 3\n"},
      {"a count with a high byte", changed([](auto& t) {
         // All headers of the track get the same count, so none differs from the first and the
         // high byte is the one thing reported. The low byte is still the true 4, so no cylinder
         // line follows.
         for (SectorSpec& s : t[0]) s.count = 0x0104;
       }),
       "track 0: warning: count 0x0104 in the first header; sectcut reads its "
       "low byte, 4\n"},
      {"a high byte over a low byte of 0",
       changed([](auto& t) { t[1][0].count = 0x0100; }),
       "track 1: warning: count 0x0100 in the first header; sectcut reads its "
       "low byte, 0\n"
       "cylinder 1 side 0: count 0, the disk's tracks have 4\n"},
      {"counts that differ", changed([](auto& t) {
         t[1][2].count = 16;
         // 0x0204 is 516, whose low byte is the expected 4. The warning shows that counts are
         // compared as whole 16-bit values; comparing low bytes would miss this sector.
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
         // The deleted mark is reported twice, once for sectcut and once by cylinder and sector.
         // The unnamed mark 0x05 on the next sector gets the track line alone.
         t[1][1].mark = 0x10;
         t[1][2].mark = 0x05;
       }),
       "track 1 position 2: warning: deleted mark; sectcut copies the sector "
       "like any other\n"
       "track 1 position 3: warning: mark 0x05; sectcut copies the sector like "
       "any other\n"
       "warning: cylinder 1 side 0 sector 2: deleted mark\n"},
      {"a status byte", changed([](auto& t) { t[0][2].status = 0xB0; }),
       "track 0 position 3: warning: status 0xb0 recorded when the disk was "
       "read; sectcut copies the data as stored\n"
       "warning: cylinder 0 side 0 sector 3: status 0xb0\n"},
      {"the sector sectcut stops at has no warnings", changed([](auto& t) {
         t[0][1].mark = 0x10;
         // This replaces the whole sector, so its status and mark have to be set afterwards. N = 3
         // stops sectcut here, and neither of the two is reported, while the deleted mark at
         // position 2, which is copied before the stop, is.
         t[0][2] = sector(0, 0, 3, 3);
         t[0][2].status = 0xB0;
         t[0][2].mark = 0x10;
       }),
       "track 0 position 2: warning: deleted mark; sectcut copies the sector "
       "like any other\n"
       "track 0 position 3: sectcut stops with N is illigal "
       "CHRN=00:00:03:03\n"
       "cylinder 0 side 0: sector 3 is 1024 bytes, the disk's are 256\n"},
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
       "the track's count)\n"
       "cylinder 1 side 0: the file ends before this track\n"},
      {"a disk cut short: one line for the tracks past the end",
       testing_support::disk_2d().substr(0, 200000),
       "warning: size field 348848 is larger than the file: the image is "
       "truncated\n"
       "tracks 23-39: the track's offset is at or past the end of the file\n"
       "cylinder 22 side 1: the file ends at position 13\n"
       "cylinder 23 side 0: the file ends before this track\n"
       "cylinder 23 side 1: the file ends before this track\n"
       "cylinder 24 side 0: the file ends before this track\n"
       "cylinder 24 side 1: the file ends before this track\n"
       "cylinder 25 side 0: the file ends before this track\n"
       "cylinder 25 side 1: the file ends before this track\n"
       "cylinder 26 side 0: the file ends before this track\n"
       "cylinder 26 side 1: the file ends before this track\n"
       "cylinder 27 side 0: the file ends before this track\n"
       "cylinder 27 side 1: the file ends before this track\n"
       "cylinder 28 side 0: the file ends before this track\n"
       "cylinder 28 side 1: the file ends before this track\n"
       "cylinder 29 side 0: the file ends before this track\n"
       "cylinder 29 side 1: the file ends before this track\n"
       "cylinder 30 side 0: the file ends before this track\n"
       "cylinder 30 side 1: the file ends before this track\n"
       "cylinder 31 side 0: the file ends before this track\n"
       "cylinder 31 side 1: the file ends before this track\n"
       "cylinder 32 side 0: the file ends before this track\n"
       "cylinder 32 side 1: the file ends before this track\n"
       "cylinder 33 side 0: the file ends before this track\n"
       "cylinder 33 side 1: the file ends before this track\n"
       "cylinder 34 side 0: the file ends before this track\n"
       "cylinder 34 side 1: the file ends before this track\n"
       "cylinder 35 side 0: the file ends before this track\n"
       "cylinder 35 side 1: the file ends before this track\n"
       "cylinder 36 side 0: the file ends before this track\n"
       "cylinder 36 side 1: the file ends before this track\n"
       "cylinder 37 side 0: the file ends before this track\n"
       "cylinder 37 side 1: the file ends before this track\n"
       "cylinder 38 side 0: the file ends before this track\n"
       "cylinder 38 side 1: the file ends before this track\n"
       "cylinder 39 side 0: the file ends before this track\n"
       "cylinder 39 side 1: the file ends before this track\n"},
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
       "like any other\n"
       "cylinder 1 side 0: no such track\n"
       "cylinder 2 side 0: no such track\n"
       "cylinder 3 side 0: count 2, the disk's tracks have 4\n"},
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
       "is at or past the end of the file)\n"
       "cylinder 1 side 0: the file ends before this track\n"
       "cylinder 2 side 0: the file ends before this track\n"
       "cylinder 3 side 0: no such track\n"
       "cylinder 4 side 0: the file ends before this track\n"},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = list(c.image);
    // Problems are part of the listing on standard output: even for a damaged image the status is
    // 0 and standard error stays empty.
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    const std::vector<std::string> parts = sections(r.out);
    // The third section exists when there is something to report, so its absence is compared as an
    // empty text.
    EXPECT_EQ(c.problems, parts.size() > 2 ? parts[2] : "");
  }
}

// Five tracks, each showing another form of the R column: complete, ended by a stop, empty, cut by
// the end of the file, and not readable at all.
TEST_F(SectlistCli, TrackLinesOfTracksWithProblems) {
  auto stops = standard_track(1, 0, 4);
  // N = 2 stops sectcut at position 3. That position still shows its R, 9, but the fourth does
  // not, although the count column keeps the stored 4.
  stops[2] = sector(1, 0, 9, 2);
  auto empty = standard_track(2, 0, 1);
  // The count is 0 but the sector's 272 bytes stay in the file, so the next track starts at 0xc30
  // + 0x110 = 0xd40.
  empty[0].count = 0;
  D88Builder disk;
  // Offsets add up in the order of these calls. Track 1 has three sectors of 272 bytes and one of
  // 16 + 512, 1344 in all, which puts track 2 at 0x6f0 + 1344 = 0xc30. Entry 8 points past the
  // end, so track 4 shows "-" where the count would be.
  disk.track(0, standard_track(0, 0, 4))
      .track(2, stops)
      .track(4, empty)
      .track(6, standard_track(3, 0, 2))
      .entry(8, 0x00100000);
  // The end of the file in track 3's second header, after C and H.
  const std::string image =
      disk.bytes().substr(0, disk.track_offset(6) + 272 + 2);
  // Track 3's first header is whole, so its count of 2 and first R can be read; the second R lies
  // past the cut and shows as "-".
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

}  // namespace
