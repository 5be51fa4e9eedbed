#include "disk_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

unsigned char own_window[kLargestView];

// The window: the bytes of one file from file offset |at| on, |held| of
// them, and the file they are of. Its generation changes whenever it is
// given to another file, so that a view tells by one comparison whether
// the window holds its reader's file.
struct Window {
  unsigned char* bytes;
  std::size_t capacity;
  FileKey file;
  unsigned generation;
  std::int64_t at;
  std::size_t held;
};
Window window{own_window, sizeof own_window, {}, 0, 0, 0};
unsigned last_generation = 0;

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The change time is compared too: a writer can set the modification time
// back (utime), but not the change time.
bool same_key(const FileKey& a, const FileKey& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
         same_time(a.modified, b.modified) && same_time(a.changed, b.changed);
}

// Gives the window to the file |key|, holding none of its bytes yet.
void give_window(const FileKey& key, unsigned generation) {
  window.file = key;
  window.generation = generation;
  window.held = 0;
}

// Reads from the reader's position into the window until it holds
// |wanted| bytes from there, or as many as the disk has when it ends
// sooner, and hands them out. It reads up to a whole window (never past the
// disk's end: what lies there may be another disk, or unreadable), so that
// the views after this one find their bytes there. A failed read of more
// than was wanted is tried again for the bytes wanted alone, so that a bad
// spot past them (on a real disk) does not fail a read that does not reach
// it. Kept out of view_bytes, which it would slow for every view the
// window holds.
[[gnu::noinline]] ReadResult fill_window(DiskReader* reader, std::size_t wanted,
                                         const unsigned char** bytes,
                                         std::size_t* got) {
  if (reader->generation != window.generation) {
    give_window(reader->file, reader->generation);
  }
  const std::int64_t offset = reader->start + reader->position;
  const std::int64_t left = reader->length - reader->position;
  std::size_t fill = left < static_cast<std::int64_t>(window.capacity)
                         ? static_cast<std::size_t>(left)
                         : window.capacity;
  window.at = offset;
  window.held = 0;
  ReadResult read{true, 0};
  while (window.held < wanted) {
    const ssize_t n = reader->read_at(
        reader->fd, window.bytes + window.held, fill - window.held,
        static_cast<off_t>(offset) + static_cast<off_t>(window.held));
    if (n > 0) {
      window.held += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno == EINTR) {
      continue;
    } else if (fill > wanted) {
      fill = wanted;
    } else {
      read = ReadResult{false, errno};
      break;
    }
  }
  *bytes = window.bytes;
  *got = wanted < window.held ? wanted : window.held;
  reader->position += static_cast<std::int64_t>(*got);
  return read;
}

}  // namespace

ReadResult open_disk_reader(int fd, const DiskExtent& disk,
                            DiskReader* reader) {
  struct stat st;
  if (fstat(fd, &st) != 0) return ReadResult{false, errno};
  const FileKey key{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  if (last_generation == 0 || !same_key(window.file, key)) {
    give_window(key, ++last_generation);
  }
  *reader = DiskReader{fd,    disk.start, disk.end - disk.start, 0,
                       pread, key,        window.generation};
  return ReadResult{true, 0};
}

ReadResult view_bytes(DiskReader* reader, std::size_t wanted,
                      const unsigned char** bytes, std::size_t* got) {
  const std::int64_t left = reader->length - reader->position;
  if (wanted > kLargestView) wanted = kLargestView;
  if (static_cast<std::int64_t>(wanted) > left) {
    wanted = left > 0 ? static_cast<std::size_t>(left) : 0;
  }
  const std::int64_t from = reader->start + reader->position - window.at;
  if (wanted != 0 && (reader->generation != window.generation || from < 0 ||
                      from + static_cast<std::int64_t>(wanted) >
                          static_cast<std::int64_t>(window.held))) {
    return fill_window(reader, wanted, bytes, got);
  }
  *bytes = window.bytes + (wanted != 0 ? from : 0);
  *got = wanted;
  reader->position += static_cast<std::int64_t>(wanted);
  return ReadResult{true, 0};
}

ReadResult read_bytes(DiskReader* reader, void* into, std::size_t wanted,
                      std::size_t* got) {
  const unsigned char* bytes = nullptr;
  const ReadResult read = view_bytes(reader, wanted, &bytes, got);
  if (*got != 0) std::memcpy(into, bytes, *got);
  return read;
}

void use_disk_window(unsigned char* bytes, std::size_t capacity) {
  window.bytes = bytes;
  window.capacity = capacity;
  window.held = 0;
}

void forget_disk_window() { window.held = 0; }
