#include "track_walk.h"

#include <cerrno>

namespace {

TrackResult result(TrackStatus status, int count, int walked,
                   SectorEnd end = SectorEnd::kWhole, int error_number = 0) {
  return {status, count, walked, end, error_number};
}

}  // namespace

TrackResult walk_track(std::FILE* image, std::int64_t offset, SizeCodes reads,
                       SectorVisitor visit, void* context) {
  int count = -1;
  if (!read_sector_count(image, offset, &count)) {
    return result(TrackStatus::kReadFailed, -1, 0, SectorEnd::kWhole, errno);
  }
  // An offset at or past the end of the file, one whose count byte lies
  // past it, or an entry that the end cut off: the image does not hold the
  // track, whatever the entry says.
  if (count < 0) return result(TrackStatus::kNoCount, count, 0);

  std::int64_t at = offset;
  unsigned char data[sector_data_size(kLargestSizeCode)];
  for (int position = 1; position <= count; ++position) {
    SectorVisit sector{position, at, {}, data, 0, SectorEnd::kWhole};
    if (!read_sector_header(image, &sector.header)) {
      return result(TrackStatus::kReadFailed, count, position - 1,
                    SectorEnd::kWhole, errno);
    }
    bool read_failed = false;
    int read_errno = 0;
    if (!reads.has(sector.header.n)) {
      sector.end = SectorEnd::kSizeCode;
    } else {
      const std::size_t size = sector_data_size(sector.header.n);
      sector.data_bytes = std::fread(data, 1, size, image);
      if (sector.data_bytes < size) {
        sector.end = SectorEnd::kCut;
        read_failed = std::ferror(image) != 0;
        read_errno = errno;
      }
      at += kSectorHeaderBytes + static_cast<std::int64_t>(size);
    }
    if (!visit(context, sector)) {
      return result(TrackStatus::kStopped, count, position, sector.end);
    }
    if (read_failed) {
      return result(TrackStatus::kReadFailed, count, position, sector.end,
                    read_errno);
    }
    if (sector.end != SectorEnd::kWhole) {
      return result(TrackStatus::kEnded, count, position, sector.end);
    }
  }
  return result(TrackStatus::kWalked, count, count);
}
