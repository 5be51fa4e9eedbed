#include "disks.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "d88.h"
#include "image_file.h"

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

// The one disk stream: where its disk lies and the position read next, and
// a window of the file's bytes read with one pread, so that a position
// inside the window costs no system call. The window is kept by file
// offset for the next stream over the same file, so that a tool that reads
// a disk more than once reads the bytes of the window once.
constexpr std::size_t kWindowBytes = 64 * 1024;
constexpr std::size_t kStreamBufferBytes = 4 * 1024;
char stream_buffer[kStreamBufferBytes];
unsigned char own_window[kWindowBytes];

struct DiskView {
  int fd;
  std::int64_t start;
  std::int64_t end;
  std::int64_t position;  // from start
};
DiskView view;

struct Window {
  unsigned char* bytes;
  std::size_t capacity;
  dev_t dev;  // the file whose bytes it holds
  ino_t ino;
  std::int64_t at;  // file offset of bytes[0]
  std::size_t held;
};
Window window{own_window, kWindowBytes, 0, 0, 0, 0};

ssize_t read_view(void* cookie, char* buffer, std::size_t bytes) {
  auto* v = static_cast<DiskView*>(cookie);
  const std::int64_t left = v->end - v->start - v->position;
  if (left <= 0 || bytes == 0) return 0;
  if (static_cast<std::int64_t>(bytes) > left) {
    bytes = static_cast<std::size_t>(left);
  }
  const std::int64_t offset = v->start + v->position;
  // A read as large as the window goes straight to the caller.
  if (bytes >= window.capacity) {
    const ssize_t got = pread(v->fd, buffer, bytes, offset);
    if (got > 0) v->position += got;
    return got;
  }
  const bool inside =
      offset >= window.at &&
      offset < window.at + static_cast<std::int64_t>(window.held);
  if (!inside) {
    const std::size_t wanted = left < static_cast<std::int64_t>(window.capacity)
                                   ? static_cast<std::size_t>(left)
                                   : window.capacity;
    const ssize_t got = pread(v->fd, window.bytes, wanted, offset);
    if (got <= 0) {
      window.held = 0;
      return got;
    }
    window.at = offset;
    window.held = static_cast<std::size_t>(got);
  }
  const auto from = static_cast<std::size_t>(offset - window.at);
  const std::size_t available = window.held - from;
  std::size_t given = bytes < available ? bytes : available;
  // Bytes the window holds past the disk's end are not the disk's.
  if (static_cast<std::int64_t>(given) > left) {
    given = static_cast<std::size_t>(left);
  }
  std::memcpy(buffer, window.bytes + from, given);
  v->position += static_cast<std::int64_t>(given);
  return static_cast<ssize_t>(given);
}

int seek_view(void* cookie, off64_t* offset, int whence) {
  auto* v = static_cast<DiskView*>(cookie);
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = v->position;
  if (whence == SEEK_END) base = v->end - v->start;
  const std::int64_t to = base + *offset;
  if (to < 0) {
    errno = EINVAL;
    return -1;
  }
  v->position = to;
  *offset = to;
  return 0;
}

int close_view(void*) { return 0; }

}  // namespace

bool file_length(int fd, std::int64_t* length) {
  const off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) return false;
  *length = end;
  return true;
}

DiskExtent first_disk(int fd, std::int64_t length) {
  return extent_at(fd, length, 1, 0);
}

bool next_disk(int fd, std::int64_t length, const DiskExtent& disk,
               DiskExtent* next) {
  if (disk.size_field < kImageHeaderBytes) return false;
  const std::int64_t start = disk.start + disk.size_field;
  if (start >= length || !holds_d88_disk(fd, start, length - start)) {
    return false;
  }
  *next = extent_at(fd, length, disk.number + 1, start);
  return true;
}

DiskCount count_disks(int fd, std::int64_t length) {
  DiskExtent disk = first_disk(fd, length);
  while (next_disk(fd, length, disk, &disk)) {
  }
  return DiskCount{disk.number, length - disk.end};
}

DiskExtent find_disk(int fd, std::int64_t length, int number) {
  DiskExtent disk = first_disk(fd, length);
  while (disk.number < number && next_disk(fd, length, disk, &disk)) {
  }
  return disk;
}

DiskExtent whole_file(std::int64_t length) {
  return DiskExtent{1, 0, length, length};
}

void use_disk_window(unsigned char* bytes, std::size_t capacity) {
  window = Window{bytes, capacity, 0, 0, 0, 0};
}

std::FILE* open_disk_stream(int fd, const DiskExtent& disk) {
  // What the window holds of another file, or of this one before it was
  // opened again, is forgotten.
  struct stat st;
  if (fstat(fd, &st) != 0) return nullptr;
  if (st.st_dev != window.dev || st.st_ino != window.ino) {
    window.dev = st.st_dev;
    window.ino = st.st_ino;
    window.held = 0;
  }
  view = DiskView{fd, disk.start, disk.end, 0};
  std::FILE* stream = fopencookie(
      &view, "rb",
      cookie_io_functions_t{read_view, nullptr, seek_view, close_view});
  // A small stdio buffer over the window: stdio throws it away at every
  // positioning of a stream like this, and refills it from the window
  // without a system call.
  if (stream != nullptr) {
    std::setvbuf(stream, stream_buffer, _IOFBF, sizeof stream_buffer);
  }
  return stream;
}

void forget_disk_window() { window.held = 0; }
