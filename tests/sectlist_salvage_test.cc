// sectlist says what sectflat will say: for a disk with one byte damaged,
// the listing gives sectflat's refusal or warnings after sectcut's
// problems, its whole-disk line the salvage by -f's rules, and -s the
// media and warnings fields that agree.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "cli.h"
#include "d88_builder.h"
#include "sectlist_cli.h"

namespace {

using sectlist_testing::sections;
using sectlist_testing::SectlistCli;
using sectlist_testing::split;
using sectlist_testing::value_of;
using testing_support::RunResult;

constexpr std::size_t kTrackBytes = 16 * (16 + 256);

// Header byte |byte| of position |p| of cylinder |c| side |h| of
// testing_support::disk_2d().
std::size_t header_byte(int c, int h, int p, int byte) {
  return 0x2B0 + (2 * c + h) * kTrackBytes + (p - 1) * (16 + 256) + byte;
}

std::string damaged(std::size_t at, int value) {
  std::string disk = testing_support::disk_2d();
  disk[at] = static_cast<char>(value);
  return disk;
}

struct Listed {
  const char* name;
  std::string image;
  std::string media;  // the listing's media line and -s's field
  std::string short_media;
  std::string whole_disk;  // up to the salvage
  std::string sectflat;    // the problem list's last lines
  std::string warnings;    // -s's warnings field
};

std::vector<Listed> listed() {
  const std::string salvage =
      "; salvage: sectflat -f 0xe5 disk.d88 disk.bin  # 327680 bytes: 40 "
      "cylinders, 2 sides, 16 sectors of 256 bytes";
  return {
      {"a changed media byte", damaged(0x1B, 0x61), "unknown (0x61)", "0x61",
       "refused by sectflat: media byte 0x61 is not a D88 medium; sectflat -f "
       "reads it by its tracks" +
           salvage,
       "media byte 0x61 is not a D88 medium; sectflat -f reads it by its "
       "tracks\n",
       "0"},
      {"a zeroed size-field byte", damaged(0x1E, 0), "2D", "2D",
       "refused by sectflat: size field 21168 is less than the tracks its "
       "table names (to byte 348848); sectflat -f reads them" +
           salvage,
       "size field 21168 is less than the tracks its table names (to byte "
       "348848); sectflat -f reads them\n",
       "0"},
      {"a flipped R", damaged(header_byte(7, 1, 4, 2), 3), "2D", "2D",
       "refused by sectflat: cylinder 7 side 1: sector 3 twice" + salvage,
       "cylinder 7 side 1: sector 3 twice\n", "0"},
      {"a mark and a status on side 1",
       damaged(header_byte(5, 1, 2, 7), 0x10)
           .replace(header_byte(5, 1, 2, 8), 1, "\xb0"),
       "2D", "2D",
       "sectflat disk.d88 disk.bin  # 327680 bytes: 40 cylinders, 2 sides, 16 "
       "sectors of 256 bytes; sectflat warns of 1 sector",
       "warning: cylinder 5 side 1 sector 2: deleted mark\n"
       "warning: cylinder 5 side 1 sector 2: status 0xb0\n",
       "2"},
  };
}

TEST_F(SectlistCli, SaysWhatSectflatWillSay) {
  for (const Listed& c : listed()) {
    SCOPED_TRACE(c.name);
    const RunResult r = list(c.image);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(c.media, value_of(r.out, "media"));
    EXPECT_EQ(c.whole_disk, value_of(r.out, "whole disk"));
    EXPECT_EQ(c.sectflat, sections(r.out).back());
    const std::vector<std::string> fields =
        split(list(c.image, {"-s"}).out, '\t');
    ASSERT_EQ(10u, fields.size());
    EXPECT_EQ(c.short_media, fields[1]);
    EXPECT_EQ(c.warnings, fields[6]);
  }
}

// The salvage that the listing prints writes the undamaged disk's image.
TEST_F(SectlistCli, ItsSalvageWritesTheUndamagedImage) {
  put("whole.d88", testing_support::disk_2d());
  ASSERT_EQ(0, shell("sectflat whole.d88 whole.bin").status);
  const std::string whole = get("whole.bin");
  for (const Listed& c : listed()) {
    SCOPED_TRACE(c.name);
    const std::string line = value_of(list(c.image).out, "whole disk");
    if (line.find("; salvage: ") == std::string::npos) continue;
    const RunResult r = shell(sectlist_testing::command_in(line));
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(whole == get("disk.bin"));
  }
}

}  // namespace
