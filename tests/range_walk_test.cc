// The walk of a range of sectors on images in memory; sectcut's
// command-line tests show the rest.
#include "range_walk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "d88_builder.h"
#include "streams.h"

namespace {

using testing_support::D88Builder;
using testing_support::standard_track;

std::FILE* open_temporary(void* context) {
  auto* output = static_cast<std::FILE**>(context);
  *output = std::tmpfile();
  return *output;
}

// Only the side-0 entries lead sectcut to a track: side-1 entries that
// point anywhere change nothing it copies.
TEST(CopySectorRange, SideOneEntriesNeverMatter) {
  D88Builder plain;
  plain.track(0, standard_track(0, 0, 2)).track(2, standard_track(1, 0, 2));
  D88Builder noisy = plain;
  for (int e = 1; e < 164; e += 2) noisy.entry(e, 0xA5000000u + e);
  std::string copied[2];
  int i = 0;
  for (const D88Builder* disk : {&plain, &noisy}) {
    testing_support::BytesReader image(disk->bytes());
    std::FILE* output = nullptr;
    const RangeResult result =
        copy_sector_range(image.get(), OutputOpener{open_temporary, &output},
                          SectorRange{0, 1, 1, 2});
    EXPECT_EQ(RangeStatus::kDone, result.status);
    ASSERT_NE(nullptr, output);
    copied[i++] = testing_support::contents(output);
    std::fclose(output);
  }
  EXPECT_EQ(4u * 256, copied[0].size());
  EXPECT_EQ(copied[0], copied[1]);
}

// A read failure of the image is not the end of the file: the walk stops at
// the failing read, whether it reads the track table, a count, a header or
// data, and the output holds what was selected before it.
TEST(CopySectorRange, ReadFailureStopsTheWalk) {
  D88Builder disk;
  disk.track(0, standard_track(0, 0, 2)).track(2, standard_track(1, 0, 2));
  const std::string bytes = disk.bytes();
  const std::size_t track0 = disk.track_offset(0);
  const std::size_t track1 = disk.track_offset(2);
  const std::string first = bytes.substr(track0 + 16, 256);
  const struct {
    const char* what;
    std::size_t good_bytes;
    std::string copied;
  } cases[] = {
      {"track table", 0x30, ""},
      {"count of track 0", track0 + 2, ""},
      {"second header of track 0", track0 + 272 + 3, first},
      {"data of the second sector", track0 + 272 + 16 + 100,
       first + bytes.substr(track0 + 272 + 16, 100)},
      {"count of track 1", track1 + 4, first + bytes.substr(track0 + 288, 256)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::BytesReader image(bytes, c.good_bytes);
    std::FILE* output = nullptr;
    const RangeResult result =
        copy_sector_range(image.get(), OutputOpener{open_temporary, &output},
                          SectorRange{0, 1, 1, 16});
    EXPECT_EQ(RangeStatus::kReadFailed, result.status);
    EXPECT_EQ(EIO, result.error_number);
    EXPECT_EQ(!c.copied.empty(), output != nullptr);
    if (output != nullptr) {
      EXPECT_EQ(c.copied, testing_support::contents(output));
      std::fclose(output);
    }
  }
}

}  // namespace
