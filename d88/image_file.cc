#include "image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "d88.h"

namespace {

// Closes |fd| after a failure, keeping the failure's errno.
void close_after_failure(int fd) {
  const int saved_errno = errno;
  close(fd);
  errno = saved_errno;
}

}  // namespace

int open_image(const char* name) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
  // come; the flag is cleared at once so that reads wait as usual.
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ||
      lseek(fd, 0, SEEK_CUR) == -1) {
    close_after_failure(fd);
    return -1;
  }
  return fd;
}

bool holds_d88_disk(int fd, std::int64_t start, std::int64_t length) {
  if (length < kImageHeaderBytes) return false;
  unsigned char bytes[kImageHeaderBytes];
  if (pread(fd, bytes, sizeof bytes, start) !=
      static_cast<ssize_t>(sizeof bytes)) {
    return false;
  }
  if (!is_known_media(bytes[kMediaByte]) ||
      little_endian(bytes + kSizeField, 4) < kImageHeaderBytes) {
    return false;
  }
  // The smallest non-zero entry of the whole table, and of its first 160.
  std::uint32_t smallest = 0;
  std::uint32_t smallest_of_old = 0;
  for (int i = 0; i < kTrackTableEntries; ++i) {
    const std::uint32_t entry =
        little_endian(bytes + kDiskHeaderBytes + 4 * i, 4);
    if (entry == 0) continue;
    if (smallest == 0 || entry < smallest) smallest = entry;
    if (i < kOldTrackTableEntries &&
        (smallest_of_old == 0 || entry < smallest_of_old)) {
      smallest_of_old = entry;
    }
  }
  return smallest == kImageHeaderBytes ||
         smallest_of_old == kOldImageHeaderBytes;
}

bool holds_d88_disk(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
         holds_d88_disk(fd, 0, st.st_size);
}
