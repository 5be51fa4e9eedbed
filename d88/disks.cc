#include "disks.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "d88.h"
#include "disk_reader.h"
#include "track_walk.h"

namespace {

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
// field is not taken as damaged; a read that fails sets |*error|.
std::int64_t tracks_past_size_field(int fd, std::int64_t length,
                                    std::int64_t start, std::int64_t size,
                                    int* error) {
  const std::int64_t bytes = length - start;
  if (size < kImageHeaderBytes || size >= bytes) return 0;
  DiskReader reader;
  const ReadResult opened =
      open_disk_reader(fd, DiskExtent{1, start, bytes, length, false}, &reader);
  if (!opened.ok) {
    *error = opened.error;
    return 0;
  }
  TrackTable table;
  const ReadResult table_read = read_track_table(&reader, &table);
  if (!table_read.ok) {
    *error = table_read.error;
    return 0;
  }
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
      const ReadResult header_read = read_sector_header(&reader, &header);
      if (!header_read.ok) {
        *error = header_read.error;
        return 0;
      }
      if (header.length < kSectorHeaderBytes || header.c != e / kSides ||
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
  if (result.status == TrackStatus::kReadFailed) {
    *error = result.error_number;
    return 0;
  }
  if (walked.end > bytes) walked.end = bytes;
  if (!past && walked.end <= size) return 0;
  const DiskTest next = starts_chained_disk(fd, start + size, bytes - size);
  if (next.answer == DiskAnswer::kUnreadable) *error = next.error;
  if (next.answer != DiskAnswer::kNoDisk) return 0;
  return walked.end;
}

// Reads the disk that starts at |start|: its size field, and so its end.
// A short read of the size field is a file cut inside the header, whose
// disk has no bytes; a failed read fails.
ReadResult extent_at(int fd, std::int64_t length, int number,
                     std::int64_t start, DiskExtent* disk) {
  unsigned char field[4];
  ssize_t got = 0;
  do {
    got = pread(fd, field, sizeof field, start + kSizeField);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return ReadResult{false, errno};
  const std::int64_t size =
      got == static_cast<ssize_t>(sizeof field) ? little_endian(field, 4) : 0;
  const std::int64_t end = size > length - start ? length : start + size;
  // A read that fails while the tracks past the size field are looked at
  // fails: the disk's end is not known.
  int error = 0;
  const std::int64_t past =
      tracks_past_size_field(fd, length, start, size, &error);
  if (error != 0) return ReadResult{false, error};
  *disk = past > size ? DiskExtent{number, start, size, start + past, true}
                      : DiskExtent{number, start, size, end, false};
  return ReadResult{true, 0};
}

}  // namespace

ReadResult file_length(int fd, std::int64_t* length) {
  const off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) return ReadResult{false, errno};
  *length = end;
  return ReadResult{true, 0};
}

ReadResult first_disk(int fd, std::int64_t length, DiskExtent* disk) {
  return extent_at(fd, length, 1, 0, disk);
}

DiskTest next_disk(int fd, std::int64_t length, const DiskExtent& disk,
                   DiskExtent* next) {
  const std::int64_t start =
      disk.size_damaged ? disk.end : disk.start + disk.size_field;
  if (disk.size_field < kImageHeaderBytes || start >= length) {
    return DiskTest{DiskAnswer::kNoDisk, 0};
  }
  const DiskTest found = starts_chained_disk(fd, start, length - start);
  if (!found.holds()) return found;
  const ReadResult read = extent_at(fd, length, disk.number + 1, start, next);
  return read.ok ? found : DiskTest{DiskAnswer::kUnreadable, read.error};
}

DiskCount count_disks(int fd, std::int64_t length) {
  DiskExtent disk{};
  const ReadResult first = first_disk(fd, length, &disk);
  if (!first.ok) return DiskCount{0, 0, first.error};
  DiskTest found{DiskAnswer::kDisk, 0};
  while ((found = next_disk(fd, length, disk, &disk)).holds()) {
  }
  return DiskCount{disk.number, length - disk.end, found.error};
}

ReadResult find_disk(int fd, std::int64_t length, int number,
                     DiskExtent* disk) {
  const ReadResult first = first_disk(fd, length, disk);
  if (!first.ok) return first;
  while (disk->number < number) {
    const DiskTest found = next_disk(fd, length, *disk, disk);
    if (found.answer == DiskAnswer::kUnreadable) {
      return ReadResult{false, found.error};
    }
    if (!found.holds()) break;
  }
  return ReadResult{true, 0};
}

DiskExtent whole_file(std::int64_t length) {
  return DiskExtent{1, 0, length, length, false};
}
