// The sectcut runs over a side and the counts its tracks share, on walks
// stated in short.
#include "side_runs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The walk of a side stated in short: one word a side-0 track, from track
// 0 on: a count ("16") for a track that sectcut reads whole, "x16" for one
// it stops in, "?" for one whose count cannot be read, "-" for one the
// table does not name. Tracks past the last word are not named either.
std::unique_ptr<ImageWalk> side(const std::string& tracks) {
  auto w = std::make_unique<ImageWalk>();
  std::istringstream words(tracks);
  std::string word;
  for (int t = 0; words >> word; ++t) {
    TrackWalk& track = w->tracks[t];
    if (word == "-") continue;
    track.offset = 0x2B0 + 0x1000 * t;
    if (word == "?") {
      track.count = -1;
      track.stops = true;
      track.stop = Stop::kTrackNotFound;
      continue;
    }
    track.stops = word[0] == 'x';
    track.count = std::stoi(word.substr(track.stops ? 1 : 0));
    track.walked = track.stops ? 1 : track.count;
    track.stop = track.stops ? Stop::kIllegalN : Stop::kTrackNotFound;
  }
  return w;
}

std::string run_text(const Run& run) {
  if (run.end_track < 0) return "none";
  char text[64];
  std::snprintf(text, sizeof text, "0 1 %d %d, %lld bytes", run.end_track,
                run.end_sector, run.bytes);
  return text;
}

std::string obstacle_text(const Obstacle& o) {
  const char* kind = o.kind == Obstacle::kGap     ? "gap"
                     : o.kind == Obstacle::kStops ? "stops"
                                                  : "long";
  return std::string(kind) + " " + std::to_string(o.track);
}

// side_runs of |tracks| in words: the run that copies the side, or the
// longest run, what keeps a run from copying the side and what stops the
// longest one.
std::string runs(const std::string& tracks) {
  const SideRuns r = side_runs(*side(tracks));
  if (!r.any_track) return "no side-0 track";
  if (r.whole) return "copies " + run_text(r.run);
  return "longest " + run_text(r.run) + "; blocks: " + obstacle_text(r.blocks) +
         "; after: " + obstacle_text(r.after);
}

// |word| |n| times over.
std::string times(int n, const std::string& word) {
  std::string words;
  for (int i = 0; i < n; ++i) words += word + " ";
  return words;
}

// The end sector is the end track's count, up to 16; a track without
// sectors adds nothing, and at the end it takes END-SECTOR 16.
TEST(SideRuns, OneRunCopiesTheSide) {
  EXPECT_EQ("copies 0 1 3 16, 16384 bytes", runs("16 16 16 16"));
  EXPECT_EQ("copies 0 1 0 1, 256 bytes", runs("1"));
  EXPECT_EQ("copies 0 1 1 5, 5376 bytes", runs("16 5"));
  EXPECT_EQ("copies 0 1 1 16, 9216 bytes", runs("20 16"));
  EXPECT_EQ("copies 0 1 2 4, 2048 bytes", runs("4 0 4"));
  EXPECT_EQ("copies 0 1 1 16, 1024 bytes", runs("4 0"));
  EXPECT_EQ("copies 0 1 0 16, 0 bytes", runs("0"));
  EXPECT_EQ("copies 0 1 81 16, 335872 bytes", runs(times(82, "16")));
}

// Tracks that the table does not name after the last one it names are no
// gap.
TEST(SideRuns, UnnamedTracksAfterTheLastAreNoGap) {
  EXPECT_EQ("copies 0 1 1 16, 8192 bytes", runs("16 16 - -"));
  EXPECT_EQ("no side-0 track", runs(""));
  EXPECT_EQ("no side-0 track", runs("- - -"));
}

// END-SECTOR goes up to 16, so a run ends inside an end track with more
// sectors.
TEST(SideRuns, EndTrackLongerThanSixteen) {
  EXPECT_EQ("longest 0 1 0 16, 4096 bytes; blocks: long 0; after: long 0",
            runs("17"));
  EXPECT_EQ("longest 0 1 1 16, 8192 bytes; blocks: long 1; after: long 1",
            runs("16 18"));
  EXPECT_EQ("longest 0 1 1 16, 8192 bytes; blocks: long 1; after: long 1",
            runs("16 255"));
}

// A run ends before the first track that sectcut misses or stops at.
TEST(SideRuns, FirstGapOrStopEndsEveryRun) {
  EXPECT_EQ("longest none; blocks: gap 0; after: gap 0", runs("- 4"));
  EXPECT_EQ("longest 0 1 1 4, 2048 bytes; blocks: gap 2; after: gap 2",
            runs("4 4 - 4"));
  EXPECT_EQ("longest none; blocks: stops 0; after: stops 0", runs("x4 4"));
  EXPECT_EQ("longest 0 1 0 4, 1024 bytes; blocks: stops 1; after: stops 1",
            runs("4 x4 x4"));
  EXPECT_EQ("longest 0 1 0 4, 1024 bytes; blocks: gap 1; after: gap 1",
            runs("4 - x4"));
  EXPECT_EQ("longest 0 1 0 16, 4096 bytes; blocks: stops 1; after: stops 1",
            runs("16 ?"));
  EXPECT_EQ("longest 0 1 0 16, 4096 bytes; blocks: stops 1; after: stops 1",
            runs("16 x16 - 16"));
}

// The longest run may end inside a long end track before the first stop.
TEST(SideRuns, LongEndTrackBeforeAStop) {
  EXPECT_EQ("longest 0 1 1 16, 5120 bytes; blocks: stops 2; after: long 1",
            runs("4 20 x4"));
  EXPECT_EQ("longest 0 1 0 16, 4096 bytes; blocks: gap 1; after: long 0",
            runs("30 - 16"));
}

int sectors(const std::string& tracks) {
  return sectors_per_track(*side(tracks));
}

TEST(SectorsPerTrack, CountSharedByTheNamedTracks) {
  EXPECT_EQ(16, sectors("16 16 16"));
  EXPECT_EQ(16, sectors("16 - 16"));
  EXPECT_EQ(4, sectors("4 x4"));
  EXPECT_EQ(0, sectors("0 0"));
  EXPECT_EQ(255, sectors("255"));
}

TEST(SectorsPerTrack, CountsThatDiffer) {
  EXPECT_EQ(kMixedCounts, sectors("16 8"));
  EXPECT_EQ(kMixedCounts, sectors("16 16 0"));
  EXPECT_EQ(kMixedCounts, sectors("16 ?"));
  EXPECT_EQ(kMixedCounts, sectors("? 16"));
}

TEST(SectorsPerTrack, NoCountKnown) {
  EXPECT_EQ(kCountsUnknown, sectors("? ?"));
  EXPECT_EQ(kCountsUnknown, sectors("- ?"));
  EXPECT_EQ(kCountsUnknown, sectors(""));
}

// A walk of one track whose positions read the R of |order| ("-" for a
// header cut before its R).
std::unique_ptr<ImageWalk> stored(const std::vector<std::vector<int>>& tracks) {
  auto w = std::make_unique<ImageWalk>();
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    TrackWalk& track = w->tracks[t];
    track.headers = w->header_pool + kLargestCount * t;
    track.offset = 0x2B0 + 0x1000 * static_cast<int>(t);
    track.walked = static_cast<int>(tracks[t].size());
    for (std::size_t p = 0; p < tracks[t].size(); ++p) {
      HeaderBytes& h = track.headers[p];
      h.length = tracks[t][p] < 0 ? 2 : 16;
      h.bytes[2] = static_cast<unsigned char>(tracks[t][p]);
    }
  }
  return w;
}

// A track is interleaved where a position's R is below the one before it.
TEST(InterleavedTracks, StoredOutOfROrder) {
  EXPECT_EQ(0, interleaved_tracks(*stored({{1, 2, 3}, {1, 2, 3}})));
  EXPECT_EQ(1, interleaved_tracks(*stored({{1, 2, 3}, {1, 3, 2}})));
  EXPECT_EQ(2, interleaved_tracks(*stored({{2, 1}, {3, 1, 2}})));
  EXPECT_EQ(0, interleaved_tracks(*stored({{1, 1, 2}, {1, 5, 9}})));
  EXPECT_EQ(0, interleaved_tracks(*stored({{1, 2, -1}})));
  EXPECT_EQ(0, interleaved_tracks(*stored({})));
}

TEST(NamedTracks, EveryTrackTheTableNames) {
  EXPECT_EQ(0, named_tracks(*side("")));
  EXPECT_EQ(0, named_tracks(*side("- -")));
  EXPECT_EQ(4, named_tracks(*side("16 - ? x4 0")));
  EXPECT_EQ(82, named_tracks(*side(times(82, "16"))));
}

}  // namespace
