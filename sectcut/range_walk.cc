#include "range_walk.h"

#include <cerrno>
#include <cstddef>

namespace {

constexpr int kAcceptedSizeCode = 1;
constexpr std::size_t kSectorBytes = sector_data_size(kAcceptedSizeCode);

bool is_selected(const SectorRange& range, int track, int position) {
  if (track == range.start_track && position < range.start_sector) {
    return false;
  }
  if (track == range.end_track && position > range.end_sector) return false;
  return true;
}

WalkResult stop(WalkStatus status, int track, SectorHeader header) {
  return {status, track, header, 0};
}

WalkResult failure(WalkStatus status, int error_number) {
  return {status, 0, {}, error_number};
}

}  // namespace

WalkResult copy_sector_range(std::FILE* image, CutOutput output,
                             const SectorRange& range) {
  std::FILE* stream = nullptr;  // opened with the first byte to write
  Side0TrackTable table;
  if (!read_track_table(image, &table)) {
    return failure(WalkStatus::kReadFailed, errno);
  }

  for (int track = range.start_track; track <= range.end_track; ++track) {
    // Track numbers 82 to 163 pass the argument test but have no side-0
    // entry; they are missing tracks like an entry of 0.
    if (track >= kSide0Tracks || table.offset[track] == kMissingTrack) {
      return stop(WalkStatus::kTrackNotFound, track, {});
    }
    int count = 0;
    if (!read_sector_count(image, table.offset[track], &count)) {
      return failure(WalkStatus::kReadFailed, errno);
    }
    // An offset at or past the end of the file, one whose count byte lies
    // past it, or an entry that the end cut off: the image does not hold the
    // track, whatever the entry says.
    if (count < 0) return stop(WalkStatus::kTrackNotFound, track, {});
    for (int position = 1; position <= count; ++position) {
      SectorHeader header{};
      if (!read_sector_header(image, &header)) {
        return failure(WalkStatus::kReadFailed, errno);
      }
      if (header.n != kAcceptedSizeCode) {
        return stop(WalkStatus::kIllegalN, track, header);
      }
      unsigned char data[kSectorBytes];
      const std::size_t got = std::fread(data, 1, kSectorBytes, image);
      const int read_errno = errno;
      if (got > 0 && is_selected(range, track, position)) {
        if (stream == nullptr) stream = output.open(output.context);
        if (std::fwrite(data, 1, got, stream) != got) {
          return failure(WalkStatus::kWriteFailed, errno);
        }
      }
      if (got < kSectorBytes) {
        if (std::ferror(image)) {
          return failure(WalkStatus::kReadFailed, read_errno);
        }
        return stop(WalkStatus::kFileLength, track, header);
      }
    }
  }
  return {WalkStatus::kDone, 0, {}, 0};
}
