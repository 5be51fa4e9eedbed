#include "track_walk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "streams.h"

namespace {

using testing_support::D88Builder;
using testing_support::sector;
using testing_support::SectorSpec;
using testing_support::standard_track;

// The walk of 256-byte sectors only, as sectcut reads them.
constexpr SizeCodes k256Bytes = only_size_code(1);

// What a walk handed over, sector by sector.
struct Seen {
  int position;
  std::int64_t offset;
  int r;
  // -1 when the file ends before the header's N byte.
  int n;
  std::string data;
  SectorEnd end;
};

struct Walk {
  TrackResult result;
  std::vector<Seen> sectors;
  int stop_after = -1;  // the visitor stops the walk after this position
};

bool record(void* context, const SectorVisit& v) {
  Walk& w = *static_cast<Walk*>(context);
  w.sectors.push_back(
      {v.position, v.offset, v.header.r, v.header.n,
       std::string(reinterpret_cast<const char*>(v.data), v.data_bytes),
       v.end});
  return v.position != w.stop_after;
}

// Walks the track at entry 0 of |bytes| (cut to |length| bytes).
Walk walk(const D88Builder& disk, SizeCodes reads,
          std::size_t length = std::string::npos, int stop_after = -1) {
  testing_support::BytesReader image(disk.bytes().substr(0, length));
  Walk w;
  w.stop_after = stop_after;
  w.result = walk_track(image.get(), disk.track_offset(0), reads, record, &w);
  return w;
}

TEST(WalkTrack, HandsOverEverySectorInStoredOrder) {
  D88Builder disk;
  disk.track(0, standard_track(0, 0, 3, {3, 1, 2}));
  const Walk w = walk(disk, k256Bytes);
  EXPECT_EQ(TrackStatus::kWalked, w.result.status);
  EXPECT_EQ(3, w.result.count);
  EXPECT_EQ(3, w.result.walked);
  ASSERT_EQ(3u, w.sectors.size());
  const std::int64_t first = disk.track_offset(0);
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(p + 1, w.sectors[p].position);
    EXPECT_EQ(first + 272 * p, w.sectors[p].offset);
    EXPECT_EQ(SectorEnd::kWhole, w.sectors[p].end);
  }
  EXPECT_EQ(3, w.sectors[0].r);
  EXPECT_EQ(testing_support::pattern_data(0, 0, 2, 256), w.sectors[2].data);
}

TEST(SizeCodes, HoldTheCodesNamed) {
  EXPECT_TRUE(k256Bytes.has(1));
  EXPECT_FALSE(k256Bytes.has(0));
  EXPECT_FALSE(k256Bytes.has(2));
  EXPECT_FALSE(k256Bytes.has(-1));
  EXPECT_TRUE(kKnownSizeCodes.has(0));
  EXPECT_TRUE(kKnownSizeCodes.has(5));
  EXPECT_FALSE(kKnownSizeCodes.has(6));
  EXPECT_FALSE(kKnownSizeCodes.has(-1));
  EXPECT_FALSE(kKnownSizeCodes.has(33));  // past the bits of the set
  EXPECT_FALSE(kKnownSizeCodes.has(255));
}

// A walk reads the data of the size codes its caller names and stops at the
// first sector with another: 256-byte sectors only, or every size whose
// length is known.
TEST(WalkTrack, SizeCodesTheCallerReads) {
  D88Builder disk;
  disk.track(0, {sector(0, 0, 1, 2), sector(0, 0, 2, 0), sector(0, 0, 3, 6),
                 sector(0, 0, 4)});
  const Walk cut = walk(disk, k256Bytes);
  EXPECT_EQ(TrackStatus::kEnded, cut.result.status);
  EXPECT_EQ(SectorEnd::kSizeCode, cut.result.end);
  ASSERT_EQ(1u, cut.sectors.size());
  EXPECT_EQ("", cut.sectors[0].data);

  const Walk known = walk(disk, kKnownSizeCodes);
  EXPECT_EQ(TrackStatus::kEnded, known.result.status);
  EXPECT_EQ(3, known.result.walked);
  ASSERT_EQ(3u, known.sectors.size());
  EXPECT_EQ(512u, known.sectors[0].data.size());
  EXPECT_EQ(disk.track_offset(0) + 16 + 512, known.sectors[1].offset);
  EXPECT_EQ(128u, known.sectors[1].data.size());
  EXPECT_EQ(6, known.sectors[2].n);
  EXPECT_EQ(SectorEnd::kSizeCode, known.sectors[2].end);
}

TEST(WalkTrack, EndOfTheFile) {
  D88Builder disk;
  disk.track(0, standard_track(0, 0, 3));
  const std::size_t second = disk.track_offset(0) + 272;
  const struct {
    const char* what;
    std::size_t length;
    SectorEnd end;
    std::size_t data_bytes;
    int n;
  } cases[] = {
      {"inside the data", second + 16 + 100, SectorEnd::kCut, 100, 1},
      {"after N", second + 9, SectorEnd::kCut, 0, 1},
      {"before N", second + 2, SectorEnd::kSizeCode, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Walk w = walk(disk, kKnownSizeCodes, c.length);
    EXPECT_EQ(TrackStatus::kEnded, w.result.status);
    EXPECT_EQ(2, w.result.walked);
    ASSERT_EQ(2u, w.sectors.size());
    EXPECT_EQ(c.end, w.sectors[1].end);
    EXPECT_EQ(c.data_bytes, w.sectors[1].data.size());
    EXPECT_EQ(c.n, w.sectors[1].n);
  }
  // A count that the file does not hold: the image has no such track.
  const Walk none = walk(disk, k256Bytes, disk.track_offset(0) + 4);
  EXPECT_EQ(TrackStatus::kNoCount, none.result.status);
  EXPECT_EQ(-1, none.result.count);
  EXPECT_TRUE(none.sectors.empty());
}

TEST(WalkTrack, CountOfZeroLeavesTheReaderOnTheFirstHeader) {
  D88Builder disk;
  auto track = standard_track(0, 0, 2);
  track[0].count = 0x0100;
  disk.track(0, track);
  testing_support::BytesReader image(disk.bytes());
  Walk w;
  w.result =
      walk_track(image.get(), disk.track_offset(0), k256Bytes, record, &w);
  EXPECT_EQ(TrackStatus::kWalked, w.result.status);
  EXPECT_EQ(0, w.result.count);
  EXPECT_TRUE(w.sectors.empty());
  SectorHeader h;
  ASSERT_TRUE(read_sector_header(image.get(), &h).ok);
  EXPECT_EQ(0x01, h.bytes[kCountByte + 1]);
}

TEST(WalkTrack, VisitorStopsTheWalk) {
  D88Builder disk;
  disk.track(0, standard_track(0, 0, 4));
  const Walk w = walk(disk, k256Bytes, std::string::npos, 2);
  EXPECT_EQ(TrackStatus::kStopped, w.result.status);
  EXPECT_EQ(2, w.result.walked);
  EXPECT_EQ(2u, w.sectors.size());
}

// A failed read is not the end of the file; the bytes of a sector read
// before it are handed over first.
TEST(WalkTrack, ReadFailure) {
  D88Builder disk;
  disk.track(0, standard_track(0, 0, 2));
  const std::size_t at = disk.track_offset(0);
  for (const std::size_t good : {at + 2, at + 16 + 100, at + 272 + 3}) {
    SCOPED_TRACE(good);
    testing_support::BytesReader image(disk.bytes(), good);
    Walk w;
    w.result = walk_track(image.get(), at, k256Bytes, record, &w);
    EXPECT_EQ(TrackStatus::kReadFailed, w.result.status);
    EXPECT_EQ(EIO, w.result.error_number);
  }
  testing_support::BytesReader image(disk.bytes(), at + 116);
  Walk w;
  walk_track(image.get(), at, k256Bytes, record, &w);
  ASSERT_EQ(1u, w.sectors.size());
  EXPECT_EQ(100u, w.sectors[0].data.size());
}

// The whole-disk check's walk keeps the same promise: the bytes of a
// sector read before a failed read are handed over, as a cut sector.
TEST(WalkTrackLeadingOn, ReadFailureHandsOverTheBytesBeforeIt) {
  D88Builder disk;
  disk.track(0, standard_track(0, 0, 2));
  const std::size_t at = disk.track_offset(0);
  const std::string bytes = disk.bytes();
  testing_support::BytesReader image(bytes, at + 16 + 100);
  Walk w;
  w.result = walk_track_leading_on(
      image.get(), at, static_cast<std::int64_t>(bytes.size()), record, &w);
  EXPECT_EQ(TrackStatus::kReadFailed, w.result.status);
  EXPECT_EQ(EIO, w.result.error_number);
  ASSERT_EQ(1u, w.sectors.size());
  EXPECT_EQ(bytes.substr(at + 16, 100), w.sectors[0].data);
  EXPECT_EQ(SectorEnd::kCut, w.sectors[0].end);
}

}  // namespace
