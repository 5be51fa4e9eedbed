// Salvage at the command line: a disk cut short keeps its whole extent and
// every byte that survives, a sector whose size code disagrees with its
// data length is read past, and a one-sided disk stored a track an entry
// is written in cylinder order.
#include <gtest/gtest.h>

#include <cstdint>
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

constexpr std::size_t kSector = 256;

// Where each sector's data lies in a builder image, in the order sectflat
// writes the sectors: cylinder, side, R.
struct Layout {
  std::string image;
  std::vector<std::size_t> data_at;  // by (c * sides + h) * 16 + r - 1
};

Layout two_sided_disk() {
  D88Builder disk;
  Layout layout;
  layout.data_at.resize(40 * 2 * 16);
  for (int c = 0; c < 40; ++c) {
    for (int h = 0; h < 2; ++h) {
      const std::vector<int> order = c % 4 == 3
                                         ? testing_support::interleaved_order()
                                         : std::vector<int>{};
      disk.track(2 * c + h, standard_track(c, h, 16, order));
    }
  }
  layout.image = disk.bytes();
  for (int c = 0; c < 40; ++c) {
    for (int h = 0; h < 2; ++h) {
      const std::size_t track = disk.track_offset(2 * c + h);
      for (int p = 0; p < 16; ++p) {
        const int r =
            c % 4 == 3 ? testing_support::interleaved_order()[p] : p + 1;
        layout.data_at[(c * 2 + h) * 16 + r - 1] =
            track + p * (16 + kSector) + 16;
      }
    }
  }
  return layout;
}

// What sectflat -f 0xe5 must write of |layout|'s disk cut at |cut|: every
// sector byte the cut file holds where the whole disk puts it, 0xe5 for
// every other.
std::string salvage_of(const Layout& layout, std::size_t cut) {
  std::string plain;
  for (const std::size_t at : layout.data_at) {
    for (std::size_t i = 0; i < kSector; ++i) {
      plain += at + i < cut ? layout.image[at + i] : '\xe5';
    }
  }
  return plain;
}

class Salvage : public testing_support::CliTest {
 protected:
  Salvage() : CliTest(SECTFLAT_PATH) {}
};

// Cut inside a sector's header, inside its data, between tracks, and in
// the first track: the salvage is always the disk's full 40 cylinders and
// 2 sides, with every surviving byte in its place.
TEST_F(Salvage, DiskCutShortKeepsItsExtentAndEverySurvivingByte) {
  const Layout layout = two_sided_disk();
  const std::size_t track_3 = layout.data_at[3 * 16] - 16;
  const std::vector<std::size_t> cuts = {
      5000,                     // in the first track
      track_3 + 16 + 100,       // in a sector's data
      track_3 + 5,              // in a sector's header
      track_3,                  // between tracks
      200000,                   // halfway
      layout.image.size() - 1,  // the last byte
  };
  for (const std::size_t cut : cuts) {
    SCOPED_TRACE(cut);
    put("t.d88", layout.image.substr(0, cut));
    const RunResult r = run({"-f", "0xe5", "t.d88", "t.bin"});
    EXPECT_EQ(0, r.status) << r.err;
    const std::string expected = salvage_of(layout, cut);
    ASSERT_EQ(327680u, get("t.bin").size());
    EXPECT_TRUE(expected == get("t.bin"));
    // Strict mode refuses the disk, and names a lost track as such.
    const RunResult strict = run({"t.d88", "t.bin"});
    EXPECT_EQ(1, strict.status);
    const std::size_t last_track = layout.data_at[(39 * 2 + 1) * 16] - 16;
    EXPECT_EQ(cut < last_track + 5,
              strict.err.find("cylinder 39 side 1: the file ends before this "
                              "track\n") != std::string::npos)
        << strict.err;
  }
}

// A one-sided disk cut short stays one-sided, with its full extent.
TEST_F(Salvage, OneSidedDiskCutShortKeepsItsCylinders) {
  D88Builder disk;
  for (int c = 0; c < 35; ++c) disk.track(2 * c, standard_track(c, 0));
  put("t.d88", disk.bytes().substr(0, 20000));
  const RunResult r = run({"-f", "0xe5", "t.d88", "t.bin"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(35u * 16 * kSector, get("t.bin").size());
}

// One size code flipped to 7 in the first, a middle and the last sector of
// a track, its data length intact: strict mode names both values; salvage
// copies the sector, as its length is the disk's sector size.
TEST_F(Salvage, FlippedSizeCodeWithItsLengthIntactIsReadPast) {
  D88Builder whole;
  for (int c = 0; c < 2; ++c) {
    whole.track(2 * c, standard_track(c, 0));
  }
  put("whole.d88", whole.bytes());
  ASSERT_EQ(0, run({"whole.d88", "whole.bin"}).status);
  const std::string flat = get("whole.bin");
  for (const int position : {1, 8, 16}) {
    SCOPED_TRACE(position);
    std::vector<SectorSpec> track = standard_track(1, 0);
    track[position - 1].n = 7;
    D88Builder disk;
    disk.track(0, standard_track(0, 0)).track(2, track);
    put("t.d88", disk.bytes());
    const std::string finding = "cylinder 1 side 0: position " +
                                std::to_string(position) +
                                " has size code 7 but 256 data bytes\n";
    expect_run(run({"t.d88", "t.bin"}), 1, "", "t.d88: " + finding);
    expect_run(run({"-f", "0xe5", "t.d88", "t.bin"}), 0, "",
               "t.d88: warning: " + finding);
    EXPECT_TRUE(flat == get("t.bin"));
  }
}

// A data-length field flipped under an intact size code changes nothing:
// the size code leads on to the next header.
TEST_F(Salvage, FlippedLengthUnderAnIntactSizeCodeChangesNothing) {
  std::vector<SectorSpec> track = standard_track(0, 0);
  for (const int position : {1, 8, 16}) track[position - 1].size_field = 0x1234;
  D88Builder flipped;
  flipped.track(0, track);
  D88Builder intact;
  intact.track(0, standard_track(0, 0));
  put("flipped.d88", flipped.bytes());
  put("intact.d88", intact.bytes());
  expect_run(run({"flipped.d88", "flipped.bin"}), 0, "", "");
  expect_run(run({"intact.d88", "intact.bin"}), 0, "", "");
  EXPECT_EQ(get("intact.bin"), get("flipped.bin"));
}

// A 1D disk whose writer stored cylinder c at entry c reads as the same
// disk stored at entry 2c: one side, in cylinder order, with -s 0 too.
TEST_F(Salvage, OneSidedDiskStoredATrackAnEntry) {
  D88Builder at_2c;
  D88Builder at_c;
  for (int c = 0; c < 20; ++c) {
    at_2c.track(2 * c, standard_track(c, 0));
    at_c.track(c, standard_track(c, 0));
  }
  at_2c.media(0x30);
  at_c.media(0x30);
  put("2c.d88", at_2c.bytes());
  put("c.d88", at_c.bytes());
  expect_run(run({"2c.d88", "2c.bin"}), 0, "", "");
  ASSERT_EQ(20u * 16 * kSector, get("2c.bin").size());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"c.d88", "c.bin"},
        std::vector<std::string>{"-s", "0", "c.d88", "c.bin"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    expect_run(run(args), 0, "", "");
    EXPECT_TRUE(get("2c.bin") == get("c.bin"));
  }
  // sectlist lists it as one side of 20 cylinders, whose slot image has the
  // blank sides of a one-sided disk, and which sectcut cannot copy.
  const RunResult listed =
      testing_support::run_in(dir(), SECTLIST_PATH, {"c.d88"});
  EXPECT_EQ(0, listed.status);
  for (const char* line :
       {"whole disk     sectflat c.d88 c.bin  # 81920 bytes: 20 cylinders, 1 "
        "side, 16 sectors of 256 bytes",
        "slot image     slotpad c -0 -1d",
        "whole side     no command: sectcut reads side 0 at entries 2c, this "
        "disk stores cylinder c at entry c\n"}) {
    EXPECT_NE(std::string::npos, listed.out.find(line)) << line;
  }
  EXPECT_EQ(std::string::npos, listed.out.find("longest run"));

  // On a 2D disk the same table is read as entry 2c + h, as always.
  at_c.media(0x00);
  put("c.d88", at_c.bytes());
  expect_run(run({"c.d88", "c.bin"}), 0, "", "");
  EXPECT_EQ(10u * 2 * 16 * kSector, get("c.bin").size());
}

}  // namespace
