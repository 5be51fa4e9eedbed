#include "disks.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "d88.h"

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

DiskExtent extent_at(int fd, std::int64_t length, int number,
                     std::int64_t start) {
  const std::int64_t size = size_field_at(fd, start);
  const std::int64_t end = size > length - start ? length : start + size;
  return DiskExtent{number, start, size, end};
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
  const std::int64_t start = disk.start + disk.size_field;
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
  return DiskExtent{1, 0, length, length};
}
