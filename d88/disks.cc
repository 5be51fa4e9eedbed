#include "disks.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "d88.h"

namespace {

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
  *disk = DiskExtent{number, start, size, end};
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
  const std::int64_t start = disk.start + disk.size_field;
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
  return DiskExtent{1, 0, length, length};
}
