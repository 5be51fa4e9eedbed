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

std::FILE* open_image(const char* name) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
  // come; the flag is cleared at once so that reads wait as usual.
  const int fd = open(name, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ||
      lseek(fd, 0, SEEK_CUR) == -1) {
    close_after_failure(fd);
    return nullptr;
  }
  std::FILE* image = fdopen(fd, "rb");
  if (image == nullptr) close_after_failure(fd);
  return image;
}

bool is_d88_image(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size < kImageHeaderBytes) {
    return false;
  }
  unsigned char header[kDiskHeaderBytes];
  if (pread(fd, header, sizeof header, 0) !=
      static_cast<ssize_t>(sizeof header)) {
    return false;
  }
  if (little_endian(header + kSizeField, 4) !=
      static_cast<std::uint64_t>(st.st_size)) {
    return false;
  }
  return is_known_media(header[kMediaByte]);
}
