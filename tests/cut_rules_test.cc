/*
 * Tests the limits on a range of tracks and sectors, the lookup of a track's offset, and the
 * reason and wording given when a cut stops. range_error is checked both for its verdict and for
 * the order of its tests. track_offset runs on a table whose offsets reveal which entry was read.
 * stop_of turns the result of a track walk into a Stop, and format_stop words it with the track
 * number or the sector header.
 */
#include "cut_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// range_error's message for the numbers given, or "passes".
std::string error(int start_track, int start_sector, int end_track,
                  int end_sector) {
  const char* message =
      range_error({start_track, start_sector, end_track, end_sector});
  return message != nullptr ? message : "passes";
}

constexpr char kStartTrack[] = "start track no. illigal \n";
constexpr char kEndTrack[] = "end track no. illigal \n";
constexpr char kStartSector[] = "start sector no. illigal \n";
constexpr char kEndSector[] = "end sector no. illigal \n";

TEST(RangeError, TrackNumbersRunOverTheWholeTable) {
  EXPECT_EQ("passes", error(0, 1, 0, 1));
  EXPECT_EQ("passes", error(0, 1, 163, 1));
  EXPECT_EQ("passes", error(163, 1, 163, 1));
  EXPECT_EQ(kStartTrack, error(-1, 1, 0, 1));
  EXPECT_EQ(kStartTrack, error(164, 1, 164, 1));
  EXPECT_EQ(kEndTrack, error(0, 1, 164, 1));
  // A range that runs backwards, here from 5 to 4, is charged to the end track.
  EXPECT_EQ(kEndTrack, error(5, 1, 4, 1));
}

TEST(RangeError, SectorPositionsRunFromOneToSixteen) {
  EXPECT_EQ("passes", error(0, 16, 0, 16));
  EXPECT_EQ(kStartSector, error(0, 0, 0, 1));
  EXPECT_EQ(kStartSector, error(0, 17, 0, 1));
  EXPECT_EQ(kEndSector, error(0, 1, 0, 0));
  EXPECT_EQ(kEndSector, error(0, 1, 0, 17));
}

// The start sector is not compared with the end sector, on one track or
// on two.
TEST(RangeError, StartSectorMayFollowEndSector) {
  EXPECT_EQ("passes", error(0, 16, 0, 1));
  EXPECT_EQ("passes", error(3, 9, 4, 2));
}

TEST(RangeError, FirstFailingTestInOrder) {
  EXPECT_EQ(kStartTrack, error(-1, 0, -2, 0));
  EXPECT_EQ(kEndTrack, error(3, 0, 2, 0));
  EXPECT_EQ(kStartSector, error(0, 0, 0, 0));
}

TEST(TrackOffset, SideZeroOfTheCylinderOfTheTrackNumber) {
  TrackTable table;
  // Each offset carries its entry number, and track t is looked up at entry 2t: track 81 gives
  // 0x1000 + 162. Track 82 would need entry 164, past the last entry 163, so it is missing
  // although range_error lets it pass.
  for (int e = 0; e < kTrackTableEntries; ++e) table.offset[e] = 0x1000 + e;
  EXPECT_EQ(0x1000, track_offset(table, 0));
  EXPECT_EQ(0x1002, track_offset(table, 1));
  EXPECT_EQ(0x1000 + 162, track_offset(table, 81));
  EXPECT_EQ(kMissingTrack, track_offset(table, 82));
  EXPECT_EQ(kMissingTrack, track_offset(table, 163));
}

TrackResult ended(TrackStatus status, SectorEnd end) {
  return {status, 16, 3, end, 0};
}

TEST(StopOf, HowTheWalkOfATrackEnded) {
  EXPECT_EQ(Stop::kTrackNotFound,
            stop_of(ended(TrackStatus::kNoCount, SectorEnd::kWhole)));
  EXPECT_EQ(Stop::kIllegalN,
            stop_of(ended(TrackStatus::kEnded, SectorEnd::kSizeCode)));
  EXPECT_EQ(Stop::kFileLength,
            stop_of(ended(TrackStatus::kEnded, SectorEnd::kCut)));
}

TEST(FormatStop, SectcutsDetailLines) {
  char text[kStopMessageBytes];
  SectorHeader h{0x0c, 0, 3, 2, {}, 16};
  format_stop(text, Stop::kTrackNotFound, 40, h);
  EXPECT_STREQ("Track no.40 not found", text);
  format_stop(text, Stop::kIllegalN, 12, h);
  EXPECT_STREQ("N is illigal CHRN=0c:00:03:02", text);
  // A header byte that the file no longer holds is -1. It is printed as an unsigned int, so it
  // takes eight digits where the other fields take two.
  h.r = -1;
  h.n = -1;
  format_stop(text, Stop::kFileLength, 12, h);
  EXPECT_STREQ("File length illigal CHRN=0c:00:ffffffff:ffffffff", text);
}

}  // namespace
