// The commands of sectlist's default listing at the command line: which
// command is printed for the whole side, the whole disk and the slot
// image, with what notes, and that each runs as printed.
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

using sectlist_testing::SectlistCli;
using sectlist_testing::side0_image;
using sectlist_testing::small_2d;
using sectlist_testing::split;
using sectlist_testing::summary_value;
using sectlist_testing::two_short_tracks;

namespace fs = std::filesystem;
using testing_support::D88Builder;
using testing_support::expect_run;
using testing_support::RunResult;
using testing_support::sector;
using testing_support::SectorSpec;
using testing_support::standard_track;

// One disk and the exact text expected for it. The image is listed as disk.d88, so each expected
// command names that file and disk-side0.bin. A row has a sectcut command in at most one of its
// two text fields.
struct WholeSideCase {
  const char* what;
  std::string image;
  // Either a sectcut command with its note after "#", or the reason why there is none. The byte
  // count in the note is the sum over the tracks: 16 sectors and then 5 give 21 * 256 = 5376.
  const char* whole_side;
  const char* longest_run;  // "" when the summary has no such line
};

// What the summary and -s say about copying the whole side, and, when no
// single run copies it, the longest run that sectcut completes; every
// command they print, run through the shell as printed, succeeds and makes
// an output of the size stated and nothing else.
TEST_F(SectlistCli, WholeSideCommand) {
  // Changes the count that every sector of the track states, without adding or dropping a sector.
  // A count of 0 thus gives a track that is in the table and has a sector stored, yet claims to
  // have none. The track is taken by value, so the caller's copy stays as it was.
  auto count_of = [](std::vector<SectorSpec> track, std::uint16_t count) {
    for (SectorSpec& s : track) s.count = count;
    return track;
  };
  // Gives one sector the size code 2, which means 512 bytes. The position counts from 1, as in the
  // listing's messages, and must lie within the track, since the index is not checked.
  auto with_n2 = [](std::vector<SectorSpec> track, int position) {
    track[position - 1].n = 2;
    return track;
  };
  // Held in a variable because the row below needs its size to drop the final byte. That byte
  // belongs to the fourth sector of track 1, so track 0 is still whole and the longest run ends
  // there with 4 * 256 = 1024 bytes.
  const std::string cut_data = side0_image(two_short_tracks());
  // The expected texts number tracks along side 0, while the builder counts both sides, so its
  // track 2 is track 1 here. In the row with a gap, the builder's tracks 0, 2 and 6 are tracks 0,
  // 1 and 3, and track 2 is reported as not found.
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
    EXPECT_EQ(c.whole_side, summary_value(r.out, "whole side"));
    // summary_value answers with a "no such key" text when the summary has no such line, so an
    // empty expectation checks that the line is absent, not that it is blank.
    EXPECT_EQ(
        *c.longest_run == '\0' ? "no such key: longest run" : c.longest_run,
        summary_value(r.out, "longest run"));
    const RunResult s = list(c.image, {"-s"});
    EXPECT_EQ(0, s.status);
    const std::vector<std::string> fields = split(s.out, '\t');
    // Stops the test before the index below could reach past the end of a shorter line. An ASSERT
    // leaves the whole test, so the rows after this one are not run either.
    ASSERT_EQ(10u, fields.size()) << s.out;
    EXPECT_EQ(c.whole_side, fields[4]);

    // Reasons such as "no single run" and "none;", and the empty string, do not begin with
    // "sectcut " and are skipped. A command can go to the shell with its note attached, because
    // everything from "#" on is a comment there.
    for (const std::string command : {c.whole_side, c.longest_run}) {
      if (command.compare(0, 8, "sectcut ") != 0) continue;
      SCOPED_TRACE(command);
      expect_printed_command_runs(command, "disk-side0.bin");
      // The exact set of files shows that the command made its one output and left nothing else in
      // the folder.
      EXPECT_EQ((std::set<std::string>{"disk.d88", "disk-side0.bin"}), files());
      // The rows share one folder and one output name. An output left behind would still be there
      // when the next row is listed, and its listing would then speak of replacing a file.
      fs::remove(at("disk-side0.bin"));
    }
  }
}

// One disk with the text expected for its plain image and for its slot image. The second depends
// on the first: a slot image is made from what sectflat writes, salvaged or not.
struct WholeDiskCase {
  const char* what;
  std::string image;
  const char* whole_disk;
  // Three kinds of value occur: a slotpad command, a "none:" reason when the tracks are not 16
  // sectors of 256 bytes, and "" when sectflat can write nothing even with -f.
  const char* slot_image;  // "" when the summary has no such line
  // A sector takes 512 bytes in the slot image, so 32768 plain bytes become 65536. With -1d a
  // blank side of 8192 bytes follows each track, so three one-sided tracks give 3 * (8192 + 8192)
  // = 49152. It is 0 in rows without a slotpad command.
  std::size_t slot_bytes;  // what the slotpad command writes, if any
};

// What the summary and -s say about the whole disk: sectflat's own verdict,
// the command that salvages a disk it refuses, and the slot image of
// either; every command printed, run through the shell as printed, succeeds
// and makes an output of the size stated and nothing else.
TEST_F(SectlistCli, WholeDiskAndSlotImage) {
  // Replaces a whole sector, its number included, where with_n2 in the test above changes only the
  // size code. The position counts from 1 here too.
  auto with = [](std::vector<SectorSpec> track, int position, SectorSpec s) {
    track[position - 1] = s;
    return track;
  };
  // Two disks of four cylinders and two sides, filled by the same loop. The first has faults in
  // cylinders 2 and 3, the second lacks one track.
  D88Builder two_sided_bad;
  D88Builder two_sided_missing;
  for (int c = 0; c < 4; ++c) {
    for (int h = 0; h < 2; ++h) {
      // Cylinder 2 side 1 gets a sector 7 of 512 bytes, and both sides of cylinder 3 start with a
      // sector numbered 2. The refusal must name cylinder 2 side 1, the earlier fault in the order
      // written. Track 2 * c + h alternates the sides within each cylinder.
      two_sided_bad.track(
          2 * c + h, c == 2 && h == 1
                         ? with(standard_track(c, h), 7, sector(c, h, 7, 2))
                     : c == 3 ? with(standard_track(c, h), 1, sector(c, h, 2))
                              : standard_track(c, h));
      // Leaves out cylinder 1 side 1, the builder's track 3, so that its table entry has no track
      // although later cylinders do.
      if (c != 1 || h != 1) {
        two_sided_missing.track(2 * c + h, standard_track(c, h));
      }
    }
  }
  // A track that exists but whose only sector states a count of 0. It separates "no track holds a
  // sector" from a disk with no track at all.
  auto empty = standard_track(0, 0, 1);
  empty[0].count = 0;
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
    ASSERT_EQ(10u, fields.size());
    const std::string whole_disk = c.whole_disk;
    // Without a salvage part, find returns npos and substr keeps the whole text, so the field must
    // equal the full command with its note. For a refused disk only the reason before "; salvage:
    // " is expected.
    EXPECT_EQ(whole_disk.substr(0, whole_disk.find("; salvage: ")), fields[5]);
    // The summary leaves the slot line out when sectflat can write nothing, but -s has a fixed
    // number of fields and must put a reason there.
    EXPECT_EQ(*c.slot_image == '\0'
                  ? "none: sectflat writes nothing of this disk"
                  : std::string(c.slot_image),
              fields[8]);
    // split cuts at tabs alone, so the last field still carries the newline that ends the line.
    EXPECT_EQ("d88\n", fields[9]);

    // Only disks that give no plain image have an empty slot text, so there is no command to run
    // and no output to remove.
    if (*c.slot_image == '\0') continue;
    // No slot image of a disk whose tracks are not 16 sectors of 256 bytes.
    const bool slot = std::string(c.slot_image).rfind("slotpad ", 0) == 0;
    const bool salvage = whole_disk.find("; salvage: ") != std::string::npos;
    // The 11 skipped characters are the length of "; salvage: ", which leaves the command that
    // follows it. The last argument tells the helper whether this is the salvaging form.
    expect_flat_command_runs(
        salvage ? whole_disk.substr(whole_disk.find("; salvage: ") + 11)
                : whole_disk,
        "disk.bin", salvage);
    if (slot) {
      // slotpad works on the disk.bin that sectflat has just written, so this must come after the
      // command above and before the removal below.
      expect_run(shell(c.slot_image), 0, "", "");
      EXPECT_EQ(c.slot_bytes, get("disk.p31").size());
    }
    const std::set<std::string> left =
        slot ? std::set<std::string>{"disk.d88", "disk.bin", "disk.p31"}
             : std::set<std::string>{"disk.d88", "disk.bin"};
    EXPECT_EQ(left, files());
    fs::remove(at("disk.bin"));
    // A row without a slot image has no disk.p31. fs::remove returns false for a missing file and
    // does not throw, so no test is needed first.
    fs::remove(at("disk.p31"));
  }
}

// The whole-disk and slot-image lines follow the rules of the whole-side
// line for names: quoted for the shell, refused when they would write into
// the image or into another image's output, and saying what they replace.
TEST_F(SectlistCli, WholeDiskOutputNames) {
  // One track on side 0, 16 * 256 = 4096 bytes, so every row shares the geometry text below and
  // only the names differ.
  const std::string image = side0_image({standard_track(0, 0)});
  const char* geometry =
      "4096 bytes: 1 cylinder, 1 side, 16 sectors of 256 bytes";
  // The image's name varies here, with its folder, extension and characters. Both output names are
  // built from it, so an image called sos.p31 or sos.bin is itself one of its own outputs.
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
    // Makes the folder for dir/sos.d88. For the other names the parent is the test's own folder,
    // which exists, and the call does nothing.
    fs::create_directories(at(c.image).parent_path());
    put(c.image, image);
    // These files hold 3 bytes, so the size checks below also show that the commands replaced
    // them.
    for (const std::string& name : c.existing) put(name, "old");
    // The "--" keeps -x.d88 from being read as an option.
    const RunResult r = run({"--", c.image});
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(c.whole_disk, summary_value(r.out, "whole disk"));
    EXPECT_EQ(c.slot_image, summary_value(r.out, "slot image"));
    // The slotpad command is tried only inside this branch because it needs the plain image. For
    // sos.p31 sectflat's command runs and slotpad has none; for sos.bin neither has one.
    if (c.whole_disk.rfind("sectflat ", 0) == 0) {
      // The unquoted name without its extension, as the commands should reach it once the shell
      // has removed the quotes: dir/sos.d88 gives dir/sos, and a name without a folder gives the
      // stem alone.
      const std::string base =
          (fs::path(c.image).parent_path() / fs::path(c.image).stem()).string();
      expect_flat_command_runs(c.whole_disk, base + ".bin", false);
      if (c.slot_image.rfind("slotpad ", 0) == 0) {
        expect_run(shell(c.slot_image), 0, "", "");
        // One track of 16 * 512 bytes and the blank side of 8192 that -1d adds, 16384 in all.
        EXPECT_EQ(16 * 512u + 8192, get(base + ".p31").size());
      }
    }
    // The listed image must be unchanged whether commands ran or were refused.
    EXPECT_EQ(image, get(c.image));
    // Empties the folder, since several rows use the stem sos and a leftover output would add a
    // "replaces" note to a later one. remove_all is needed for dir, which still has files in it.
    for (const std::string& name : files()) fs::remove_all(at(name));
  }
}

// Checks that a printed sectcut command reaches the right files when sh reads it. An apostrophe
// closes the quotes, stands escaped and opens them again; $HOME is quoted so that the shell does
// not expand it. The name -x.d88 is printed without "--", unlike in sectflat's command.
TEST_F(SectlistCli, WholeSideCommandQuotesTheNameAsGiven) {
  const std::string image = side0_image({standard_track(0, 0, 2)});
  // In the last row the doubled backslash is C++ spelling: the file's name holds a backslash
  // followed by x1b, not an escape character.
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
    // Drops the four bytes of ".d88" from the raw name, so -x.d88 gives -x-side0.bin. Counting
    // bytes also works for the Japanese name, whose extension is plain ASCII.
    const std::string output =
        std::string(c.name).substr(0, std::strlen(c.name) - 4) + "-side0.bin";
    // The command carries the quoted name and the second argument the raw one, so the two agree
    // only if the shell undoes the quoting exactly.
    expect_printed_command_runs(c.command, output);
    fs::remove(at(output));
    fs::remove(at(c.name));
  }
}

}  // namespace
