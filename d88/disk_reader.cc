#include "disk_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

unsigned char own_window[kLargestView];

// The window: the bytes of one file from file offset |at| on, |held| of
// them, and the file they are of, told by its device, inode, size and time
// of change, so that a file written since they were read is read anew.
struct Window {
  unsigned char* bytes;
  std::size_t capacity;
  dev_t dev;
  ino_t ino;
  off_t size;
  timespec changed;
  std::int64_t at;
  std::size_t held;
};
Window window{own_window, sizeof own_window, 0, 0, 0, {}, 0, 0};

bool is_same_file(const Window& w, const struct stat& st) {
  return w.dev == st.st_dev && w.ino == st.st_ino && w.size == st.st_size &&
         w.changed.tv_sec == st.st_mtim.tv_sec &&
         w.changed.tv_nsec == st.st_mtim.tv_nsec;
}

// Reads from file offset |offset| into the window until it holds |needed|
// bytes from there, or as many as the disk has when it ends sooner; it
// reads up to |fill| bytes, so that the reads after this one find their
// bytes there. A failed read of more than was needed is tried again for
// the needed bytes alone, so that a bad spot past them (on a real disk)
// does not fail a read that does not reach it.
ReadResult fill_window(const DiskReader& reader, std::int64_t offset,
                       std::size_t needed, std::size_t fill) {
  window.at = offset;
  window.held = 0;
  while (window.held < needed) {
    const ssize_t got = reader.read_at(
        reader.fd, window.bytes + window.held, fill - window.held,
        static_cast<off_t>(offset) + static_cast<off_t>(window.held));
    if (got > 0) {
      window.held += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno == EINTR) {
      continue;
    } else if (fill > needed) {
      fill = needed;
    } else {
      return ReadResult{false, errno};
    }
  }
  return ReadResult{true, 0};
}

}  // namespace

bool open_disk_reader(int fd, const DiskExtent& disk, DiskReader* reader) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (!is_same_file(window, st)) {
    window.dev = st.st_dev;
    window.ino = st.st_ino;
    window.size = st.st_size;
    window.changed = st.st_mtim;
    window.held = 0;
  }
  *reader = DiskReader{fd, disk.start, disk.end - disk.start, 0, pread};
  return true;
}

ReadResult view_bytes(DiskReader* reader, std::size_t wanted,
                      const unsigned char** bytes, std::size_t* got) {
  *got = 0;
  *bytes = window.bytes;
  const std::int64_t left = reader->length - reader->position;
  if (left <= 0 || wanted == 0) return ReadResult{true, 0};
  if (wanted > kLargestView) wanted = kLargestView;
  if (static_cast<std::int64_t>(wanted) > left) {
    wanted = static_cast<std::size_t>(left);
  }
  const std::int64_t offset = reader->start + reader->position;
  const bool inside = offset >= window.at &&
                      offset + static_cast<std::int64_t>(wanted) <=
                          window.at + static_cast<std::int64_t>(window.held);
  ReadResult read{true, 0};
  if (!inside) {
    // The window never reads past the disk's end: what lies there may be
    // another disk, or unreadable.
    const std::size_t fill = left < static_cast<std::int64_t>(window.capacity)
                                 ? static_cast<std::size_t>(left)
                                 : window.capacity;
    read = fill_window(*reader, offset, wanted, fill);
  }
  const auto from = static_cast<std::size_t>(offset - window.at);
  const std::size_t available = window.held - from;
  *got = wanted < available ? wanted : available;
  *bytes = window.bytes + from;
  reader->position += static_cast<std::int64_t>(*got);
  return read;
}

ReadResult read_bytes(DiskReader* reader, void* into, std::size_t wanted,
                      std::size_t* got) {
  const unsigned char* bytes = nullptr;
  const ReadResult read = view_bytes(reader, wanted, &bytes, got);
  if (*got != 0) std::memcpy(into, bytes, *got);
  return read;
}

void use_disk_window(unsigned char* bytes, std::size_t capacity) {
  window = Window{bytes, capacity, 0, 0, 0, {}, 0, 0};
}

void forget_disk_window() { window.held = 0; }
