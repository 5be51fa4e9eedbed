#include "d88.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "d88_builder.h"
#include "streams.h"

namespace {

using testing_support::D88Builder;
using testing_support::sector;
using testing_support::standard_track;

// A sector holds 128 bytes shifted left by its size code, so code 5 gives 128 * 32 = 4096.
static_assert(sector_data_size(0) == 128 && sector_data_size(1) == 256 &&
              sector_data_size(5) == 4096);

// The reading operations run on a reader of a real file, which can be
// placed past its end.
class D88Reading : public testing::Test {
 protected:
  DiskReader* open_image(const std::string& bytes) {
    image_ = std::make_unique<testing_support::BytesReader>(bytes);
    return image_->get();
  }

  TrackTable table_of(const std::string& bytes) {
    TrackTable table;
    EXPECT_TRUE(read_track_table(open_image(bytes), &table).ok);
    return table;
  }

  // The next byte the reader hands out.
  static char next_byte(DiskReader* image) {
    char byte = 0;
    std::size_t got = 0;
    EXPECT_TRUE(read_bytes(image, &byte, 1, &got).ok);
    EXPECT_EQ(1u, got);
    return byte;
  }

  std::unique_ptr<testing_support::BytesReader> image_;
};

// The name and the sides of the kind of disk that a media byte names.
std::string kind_of(int byte) {
  const MediaKind* kind = media_kind(byte);
  if (kind == nullptr) return "none";
  return std::string(kind->name) + " " + std::to_string(kind->sides);
}

TEST(MediaKind, NamesEachMediaByteAndItsSides) {
  EXPECT_EQ("2D 2", kind_of(0x00));
  EXPECT_EQ("2DD 2", kind_of(0x10));
  EXPECT_EQ("2HD 2", kind_of(0x20));
  EXPECT_EQ("1D 1", kind_of(0x30));
  EXPECT_EQ("1DD 1", kind_of(0x40));
  EXPECT_EQ("none", kind_of(0x50));
  EXPECT_EQ("none", kind_of(0x01));
  EXPECT_EQ("none", kind_of(0xff));
  EXPECT_EQ("none", kind_of(-1));
  EXPECT_TRUE(is_known_media(kMedia1DD));
  EXPECT_FALSE(is_known_media(0x3f));
}

// Entry 2c + h belongs to cylinder c side h: entry 5 is cylinder 2 side 1, and the last, 163, is
// cylinder 81 side 1.
TEST_F(D88Reading, TrackTableHoldsBothSidesOfEachCylinder) {
  D88Builder disk;
  disk.track(0, standard_track(0, 0, 1)).track(5, standard_track(2, 1, 1));
  disk.entry(6, 0x12345678).entry(163, 0xFFFFFFFF);
  const TrackTable table = table_of(disk.bytes());
  EXPECT_EQ(disk.track_offset(0), table.offset[track_entry(0, 0)]);
  EXPECT_EQ(kMissingTrack, table.offset[track_entry(0, 1)]);
  EXPECT_EQ(disk.track_offset(5), table.offset[track_entry(2, 1)]);
  // These two offsets lie far past the end of the image. An entry is reported as stored, without
  // comparing it with the file's length.
  EXPECT_EQ(0x12345678, table.offset[track_entry(3, 0)]);
  EXPECT_EQ(0xFFFFFFFF, table.offset[track_entry(81, 1)]);
}

TEST_F(D88Reading, CutOffEntriesCountAsPastTheEnd) {
  D88Builder disk;
  for (int e = 0; e < 164; ++e) disk.entry(e, 0x1000 + e);
  const std::string whole = disk.bytes();
  // Entry e spans bytes 0x20 + 4e to 0x23 + 4e.
  const TrackTable table = table_of(whole.substr(0, 0x20 + 4 * 6 + 2));
  EXPECT_EQ(0x1000 + 5, table.offset[5]);
  EXPECT_EQ(kCutOffEntry, table.offset[6]);  // two of its bytes are there
  EXPECT_EQ(kCutOffEntry, table.offset[163]);

  // None of these lengths reaches a byte of entry 0. The read still succeeds, and even an empty
  // file gives a full table of cut-off entries.
  for (std::size_t cut : {0, 0x10, 0x1C, 0x20}) {
    const TrackTable none = table_of(whole.substr(0, cut));
    for (int e = 0; e < kTrackTableEntries; ++e) {
      EXPECT_EQ(kCutOffEntry, none.offset[e]) << cut;
    }
  }
}

TEST_F(D88Reading, SectorCountIsTheLowByteOfTheFirstHeader) {
  D88Builder disk;
  auto track = standard_track(0, 0, 3);
  track[0].count = 0x0110;  // a 16-bit count of 272
  track[1].count = 7;       // later copies are not consulted
  disk.track(0, track);
  DiskReader* image = open_image(disk.bytes());
  int count = 0;
  ASSERT_TRUE(read_sector_count(image, disk.track_offset(0), &count).ok);
  EXPECT_EQ(0x10, count);
  // The reader is back on the first sector header.
  SectorHeader h;
  ASSERT_TRUE(read_sector_header(image, &h).ok);
  EXPECT_EQ(0, h.c);
  EXPECT_EQ(1, h.r);
  EXPECT_EQ(1, h.n);
  EXPECT_EQ(track[0].data[0], next_byte(image));
}

TEST_F(D88Reading, SectorCountPastTheEndIsMinusOne) {
  D88Builder disk;
  disk.track(0, standard_track(0, 0, 1));
  const std::string bytes = disk.bytes();
  const std::int64_t track = disk.track_offset(0);
  struct {
    std::size_t length;
    std::int64_t offset;
    int count;
  } cases[] = {
      {bytes.size(), static_cast<std::int64_t>(bytes.size()), -1},
      {bytes.size(), 0x7FFFFFFF, -1},
      {bytes.size(), kCutOffEntry, -1},
      {static_cast<std::size_t>(track) + 4, track, -1},  // fifth byte missing
      {static_cast<std::size_t>(track) + 5, track, 1},
  };
  for (const auto& c : cases) {
    DiskReader* image = open_image(bytes.substr(0, c.length));
    int count = 99;
    ASSERT_TRUE(read_sector_count(image, c.offset, &count).ok);
    EXPECT_EQ(c.count, count) << c.length << " " << c.offset;
  }
}

// Also when the file ends before the count byte, the reader is left at the
// offset read, so that the header read next is the track's first.
TEST_F(D88Reading, SectorCountLeavesTheReaderAtTheOffsetAlsoWhenCut) {
  D88Builder disk;
  disk.track(0, standard_track(0, 0, 1));
  const std::int64_t track = disk.track_offset(0);
  for (const std::size_t length : {static_cast<std::size_t>(track) + 2,
                                   static_cast<std::size_t>(track) + 4,
                                   static_cast<std::size_t>(track) + 16}) {
    DiskReader* image = open_image(disk.bytes().substr(0, length));
    int count = 99;
    ASSERT_TRUE(read_sector_count(image, track, &count).ok);
    EXPECT_EQ(track, image->position) << length;
  }
}

TEST_F(D88Reading, CutSectorHeaderGivesMinusOneForMissingBytes) {
  D88Builder disk;
  disk.track(0, {sector(5, 1, 9)});
  const std::string bytes = disk.bytes();
  const std::size_t header = disk.track_offset(0);
  DiskReader* image = open_image(bytes.substr(0, header + 2));
  place_reader(image, static_cast<std::int64_t>(header));
  SectorHeader h;
  ASSERT_TRUE(read_sector_header(image, &h).ok);
  EXPECT_EQ(5, h.c);
  EXPECT_EQ(1, h.h);
  EXPECT_EQ(-1, h.r);
  EXPECT_EQ(-1, h.n);
}

TEST_F(D88Reading, HeaderLeavesTheReaderAtTheData) {
  D88Builder disk;
  auto s = sector(1, 0, 3);
  s.size_field = 128;  // the length field is never consulted
  disk.track(0, {s});
  DiskReader* image = open_image(disk.bytes());
  place_reader(image, disk.track_offset(0));
  SectorHeader h;
  ASSERT_TRUE(read_sector_header(image, &h).ok);
  std::string data(256, '\0');
  std::size_t got = 0;
  EXPECT_TRUE(read_bytes(image, data.data(), 256, &got).ok);
  EXPECT_EQ(256u, got);
  EXPECT_EQ(s.data, data);
  // A cut header leaves the reader at the end of the disk.
  DiskReader* cut =
      open_image(disk.bytes().substr(0, disk.track_offset(0) + 5));
  place_reader(cut, disk.track_offset(0));
  ASSERT_TRUE(read_sector_header(cut, &h).ok);
  EXPECT_EQ(5, h.length);
  EXPECT_EQ(disk.track_offset(0) + 5, cut->position);
}

}  // namespace
