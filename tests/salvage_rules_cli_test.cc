// The rules of salvage at the command line, each on a copy of a 2D disk
// whose every sector holds its own place, one byte of it damaged: with -f,
// sectflat writes the undamaged disk's plain image wherever the bytes
// survive, with a warning that names the rule; strict mode refuses with its
// own words.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "d88_builder.h"

namespace {

using testing_support::D88Builder;
using testing_support::expect_run;
using testing_support::RunResult;
using testing_support::SectorSpec;
using testing_support::standard_track;

constexpr std::size_t kTrackBytes = 16 * (16 + 256);
constexpr std::size_t kHeaderBytes = 0x2B0;

// Where header byte |byte| of position |p| of cylinder |c| side |h| lies
// in testing_support::disk_2d(), whose tracks follow the table in entry
// order.
std::size_t header_byte(int c, int h, int p, int byte) {
  return kHeaderBytes + (2 * c + h) * kTrackBytes + (p - 1) * (16 + 256) + byte;
}

// disk_2d() with the byte at |at| set to |value|.
std::string damaged(std::size_t at, int value) {
  std::string disk = testing_support::disk_2d();
  disk[at] = static_cast<char>(value);
  return disk;
}

class SalvageRules : public testing_support::CliTest {
 protected:
  SalvageRules() : CliTest(SECTFLAT_PATH) {
    put("whole.d88", testing_support::disk_2d());
    EXPECT_EQ(0, run({"whole.d88", "whole.bin"}).status);
    whole_ = get("whole.bin");
  }
  std::string whole_;
};

struct Damage {
  const char* name;
  std::string image;
  std::string strict;    // strict mode's stderr
  std::string salvaged;  // -f's stderr
};

std::vector<Damage> damages() {
  const std::string w = "disk.d88: warning: ";
  return {
      // Cylinder 7 stores its R interleaved: 1, 14, 11, 8, ...
      {"a flipped R on an interleaved track",
       damaged(header_byte(7, 1, 4, 2), 3),
       "disk.d88: cylinder 7 side 1: sector 3 twice\n",
       w + "cylinder 7 side 1 position 4: R 3 taken as 8, by the disk's "
           "order\n"},
      {"a flipped R on a plain track", damaged(header_byte(6, 0, 8, 2), 3),
       "disk.d88: cylinder 6 side 0: sector 3 twice\n",
       w + "cylinder 6 side 0 position 8: R 3 taken as 8, by the disk's "
           "order\n"},
      {"an R outside the count", damaged(header_byte(6, 0, 8, 2), 0x48),
       "disk.d88: cylinder 6 side 0: sector 72 outside 1 to 16\n",
       w + "cylinder 6 side 0 position 8: R 72 taken as 8, by the disk's "
           "order\n"},
      {"a flipped count", damaged(header_byte(7, 1, 1, 4), 15),
       "disk.d88: cylinder 7 side 1: count 15, the disk's tracks have 16\n",
       w + "cylinder 7 side 1 position 1: count 15, where the track's other "
           "headers say 16\n"},
      {"a count of 0 in the first header", damaged(header_byte(2, 0, 1, 4), 0),
       "disk.d88: cylinder 2 side 0: count 0, the disk's tracks have 16\n",
       w + "cylinder 2 side 0 position 1: count 0, where the track's other "
           "headers say 16\n"},
      {"a zeroed size-field byte", damaged(0x1E, 0),
       "disk.d88: size field 21168 is less than the tracks its table names "
       "(to byte 348848); sectflat -f reads them\n",
       w + "size field 21168 is less than the tracks its table names; read "
           "to byte 348848\n"},
      {"a changed media byte", damaged(0x1B, 0x61),
       "disk.d88: media byte 0x61 is not a D88 medium; sectflat -f reads it "
       "by its tracks\n",
       w + "media byte 0x61 is not a D88 medium; read by its tracks\n"},
  };
}

TEST_F(SalvageRules, EachDamageGivesTheUndamagedImageWithItsWarning) {
  for (const Damage& d : damages()) {
    SCOPED_TRACE(d.name);
    put("disk.d88", d.image);
    expect_run(run({"disk.d88", "out.bin"}), 1, "", d.strict);
    EXPECT_EQ(std::set<std::string>({"whole.d88", "whole.bin", "disk.d88"}),
              files());
    expect_run(run({"-f", "0xe5", "disk.d88", "out.bin"}), 0, "", d.salvaged);
    EXPECT_TRUE(whole_ == get("out.bin"));
    std::filesystem::remove(at("out.bin"));
  }
}

// Two R swapped leave every R present: nothing tells the damage, and the
// two sectors are written where their headers put them.
TEST_F(SalvageRules, TwoSwappedRAreTakenAsTheyStand) {
  std::string disk = damaged(header_byte(6, 0, 8, 2), 9);
  disk[header_byte(6, 0, 9, 2)] = 8;
  put("disk.d88", disk);
  expect_run(run({"disk.d88", "out.bin"}), 0, "", "");
  std::string expected = whole_;
  const std::size_t r8 = ((6 * 2) * 16 + 7) * 256;
  expected.replace(r8, 512,
                   whole_.substr(r8 + 256, 256) + whole_.substr(r8, 256));
  EXPECT_TRUE(expected == get("out.bin"));
}

// Where no other track's order tells which of two sectors that claim an R
// is damaged, neither is kept, and both places are filled.
TEST_F(SalvageRules, AnRHeldTwiceThatNoOrderPlacesKeepsNeither) {
  D88Builder disk;
  std::vector<SectorSpec> track = standard_track(0, 0);
  track[7].r = 3;
  disk.track(0, track).track(2, standard_track(1, 0, 16,
                                               {2, 1, 3, 4, 5, 6, 7, 8, 9, 10,
                                                11, 12, 13, 14, 15, 16}));
  put("disk.d88", disk.bytes());
  expect_run(run({"-f", "0xe5", "disk.d88", "out.bin"}), 0, "",
             "disk.d88: warning: cylinder 0 side 0: sector 3 at positions 3 "
             "and 8, neither kept\n"
             "disk.d88: warning: cylinder 0 side 0: no sector 8\n");
  const std::string out = get("out.bin");
  ASSERT_EQ(2u * 16 * 256, out.size());
  EXPECT_EQ(std::string(256, '\xe5'), out.substr(2 * 256, 256));
  EXPECT_EQ(std::string(256, '\xe5'), out.substr(7 * 256, 256));
  EXPECT_EQ(testing_support::pattern_data(0, 0, 4, 256),
            out.substr(3 * 256, 256));
}

// A sector rescued by its length field or cut short is reported with its
// mark and status, as a sector copied in strict mode is.
TEST_F(SalvageRules, RescuedSectorsKeepTheirMarks) {
  D88Builder by_length;
  std::vector<SectorSpec> track = standard_track(0, 0);
  track[4].n = 7;  // its length field, 256, leads on
  track[4].mark = 0x10;
  track[4].status = 0xb0;
  by_length.track(0, track);
  put("disk.d88", by_length.bytes());
  expect_run(run({"-f", "0xe5", "disk.d88", "out.bin"}), 0, "",
             "disk.d88: warning: cylinder 0 side 0: position 5 has size code "
             "7 but 256 data bytes\n"
             "disk.d88: warning: cylinder 0 side 0 sector 5: deleted mark\n"
             "disk.d88: warning: cylinder 0 side 0 sector 5: status 0xb0\n");

  D88Builder cut;
  std::vector<SectorSpec> last = standard_track(0, 0);
  last[15].status = 0xb0;
  cut.track(0, last);
  put("disk.d88", cut.bytes().substr(0, cut.bytes().size() - 100));
  expect_run(run({"-f", "0xe5", "disk.d88", "out.bin"}), 0, "",
             "disk.d88: warning: cylinder 0 side 0: position 16 is cut short: "
             "156 of 256 bytes kept\n"
             "disk.d88: warning: cylinder 0 side 0 sector 16: status 0xb0\n");
}

// A file whose first size field is damaged reads its second disk where the
// first disk's tracks end.
TEST_F(SalvageRules, TheNextDiskStartsWhereTheTracksEnd) {
  const std::string one = testing_support::disk_2d();
  std::string file = one + one;
  file[0x1E] = 0;
  put("disk.d88", file);
  expect_run(run({"-d", "2", "disk.d88", "out.bin"}), 0, "", "");
  EXPECT_TRUE(whole_ == get("out.bin"));
  expect_run(run({"-f", "0", "-d", "1", "disk.d88", "out.bin"}), 0, "",
             "disk.d88: warning: size field 21168 is less than the tracks its "
             "table names; read to byte 348848\n");
  EXPECT_TRUE(whole_ == get("out.bin"));
}

}  // namespace
