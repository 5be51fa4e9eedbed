// A stand-in for pread that fails, loaded into a tool with LD_PRELOAD, so
// that the tests can show what a tool does when a file has a bad block.
//
// PREAD_SHIM_FILE names the file whose reads fail (compared by device and
// inode, so that any name or descriptor of it fails alike), and
// PREAD_SHIM_FROM the first bad byte: a read that reaches it or anything
// after it fails with EIO, as a drive fails a read of many blocks for one
// bad block among them. With PREAD_SHIM_NTH=N instead of PREAD_SHIM_FROM,
// only the Nth read of the file fails, wherever it reads: a read that
// fails once. Every other read is the C library's.

// pread and pread64 are defined here side by side, which the headers allow
// only when they do not rename the one to the other.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace {

using Pread = ssize_t (*)(int, void*, std::size_t, off_t);

// The reads of the file made so far.
long long reads_of_file = 0;

bool reaches_bad_spot(int fd, std::size_t bytes, off_t offset) {
  const char* file = std::getenv("PREAD_SHIM_FILE");
  const char* from = std::getenv("PREAD_SHIM_FROM");
  const char* nth = std::getenv("PREAD_SHIM_NTH");
  if (file == nullptr || (from == nullptr && nth == nullptr) || bytes == 0) {
    return false;
  }
  struct stat bad;
  struct stat read;
  if (stat(file, &bad) != 0 || fstat(fd, &read) != 0 ||
      bad.st_dev != read.st_dev || bad.st_ino != read.st_ino) {
    return false;
  }
  ++reads_of_file;
  if (nth != nullptr) return reads_of_file == std::atoll(nth);
  const long long first_bad = std::atoll(from);
  return offset + static_cast<long long>(bytes) > first_bad;
}

ssize_t shimmed(const char* real_name, int fd, void* buffer, std::size_t bytes,
                off_t offset) {
  if (reaches_bad_spot(fd, bytes, offset)) {
    errno = EIO;
    return -1;
  }
  const auto real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, real_name));
  return real(fd, buffer, bytes, offset);
}

}  // namespace

extern "C" {

ssize_t pread(int fd, void* buffer, std::size_t bytes, off_t offset) {
  return shimmed("pread", fd, buffer, bytes, offset);
}

ssize_t pread64(int fd, void* buffer, std::size_t bytes, off_t offset) {
  return shimmed("pread64", fd, buffer, bytes, offset);
}

// What a build with _FORTIFY_SOURCE calls; the buffer's size is checked by
// the real call this leads to.
ssize_t __pread_chk(int fd, void* buffer, std::size_t bytes, off_t offset,
                    std::size_t) {
  return shimmed("pread", fd, buffer, bytes, offset);
}

ssize_t __pread64_chk(int fd, void* buffer, std::size_t bytes, off_t offset,
                      std::size_t) {
  return shimmed("pread64", fd, buffer, bytes, offset);
}
}
