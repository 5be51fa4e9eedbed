#include "disks.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "d88.h"
#include "disk_reader.h"
#include "track_walk.h"

namespace {

// The size field of the disk that starts at |start|, or 0 when it cannot
// be read.
std::int64_t size_field_at(int fd, std::int64_t start) {
  unsigned char field[4];
  if (pread(fd, field, sizeof field, start + kSizeField) !=
      static_cast<ssize_t>(sizeof field)) {
    return 0;
  }
  return little_endian(field, 4);
}

// The end, counted from the disk's start, of the last sector that the
// track at |offset| holds, walked as the whole-disk check walks it.
struct TrackEnd {
  std::int64_t end;
};

bool note_sector_end(void* context, const SectorVisit& sector) {
  const std::int64_t data =
      sector.by_length ? little_endian(sector.header.bytes + kDataSizeByte, 2)
                       : static_cast<std::int64_t>(sector.data_bytes);
  static_cast<TrackEnd*>(context)->end =
      sector.offset + sector.header.length + data;
  return true;
}

// The end, from |start|, of the tracks that the table of the disk at
// |start| names past its size field |size| (disks.h), or 0 when the size
// field is not taken as damaged.
std::int64_t tracks_past_size_field(int fd, std::int64_t length,
                                    std::int64_t start, std::int64_t size) {
  const std::int64_t bytes = length - start;
  if (size < kImageHeaderBytes || size >= bytes) return 0;
  DiskReader reader;
  if (!open_disk_reader(fd, DiskExtent{1, start, bytes, length, false}, &reader)
           .ok) {
    return 0;
  }
  TrackTable table;
  if (!read_track_table(&reader, &table).ok) return 0;
  // The track that ends the disk: the last one past the size field, or
  // else the last one below it.
  std::int64_t last = 0;
  bool past = false;
  for (int e = 0; e < kTrackTableEntries; ++e) {
    const std::int64_t offset = table.offset[e];
    if (offset == kMissingTrack || offset == kCutOffEntry || offset >= bytes) {
      continue;
    }
    if (offset >= size) {
      place_reader(&reader, offset);
      SectorHeader header{};
      if (!read_sector_header(&reader, &header).ok ||
          header.length < kSectorHeaderBytes || header.c != e / kSides ||
          header.h != e % kSides) {
        return 0;
      }
      past = true;
    }
    if (offset > last) last = offset;
  }
  if (last == 0) return 0;
  std::int64_t track_end = bytes;
  for (int e = 0; e < kTrackTableEntries; ++e) {
    const std::int64_t offset = table.offset[e];
    if (offset > last && offset < track_end) track_end = offset;
  }
  TrackEnd walked{0};
  const TrackResult result =
      walk_track_leading_on(&reader, last, track_end, note_sector_end, &walked);
  if (result.status == TrackStatus::kReadFailed) return 0;
  if (walked.end > bytes) walked.end = bytes;
  if (!past && walked.end <= size) return 0;
  if (starts_chained_disk(fd, start + size, bytes - size).answer !=
      DiskAnswer::kNoDisk) {
    return 0;
  }
  return walked.end;
}

DiskExtent extent_at(int fd, std::int64_t length, int number,
                     std::int64_t start) {
  const std::int64_t size = size_field_at(fd, start);
  const std::int64_t end = size > length - start ? length : start + size;
  const std::int64_t past = tracks_past_size_field(fd, length, start, size);
  if (past > size) return DiskExtent{number, start, size, start + past, true};
  return DiskExtent{number, start, size, end, false};
}

}  // namespace

ReadResult file_length(int fd, std::int64_t* length) {
  const off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) return ReadResult{false, errno};
  *length = end;
  return ReadResult{true, 0};
}

DiskExtent first_disk(int fd, std::int64_t length) {
  return extent_at(fd, length, 1, 0);
}

DiskTest next_disk(int fd, std::int64_t length, const DiskExtent& disk,
                   DiskExtent* next) {
  const std::int64_t start =
      disk.size_damaged ? disk.end : disk.start + disk.size_field;
  if (disk.size_field < kImageHeaderBytes || start >= length) {
    return DiskTest{DiskAnswer::kNoDisk, 0};
  }
  const DiskTest found = starts_chained_disk(fd, start, length - start);
  if (found.holds()) *next = extent_at(fd, length, disk.number + 1, start);
  return found;
}

DiskCount count_disks(int fd, std::int64_t length) {
  DiskExtent disk = first_disk(fd, length);
  DiskTest found{DiskAnswer::kDisk, 0};
  while ((found = next_disk(fd, length, disk, &disk)).holds()) {
  }
  return DiskCount{disk.number, length - disk.end, found.error};
}

DiskExtent find_disk(int fd, std::int64_t length, int number) {
  DiskExtent disk = first_disk(fd, length);
  while (disk.number < number && next_disk(fd, length, disk, &disk).holds()) {
  }
  return disk;
}

DiskExtent whole_file(std::int64_t length) {
  return DiskExtent{1, 0, length, length, false};
}
