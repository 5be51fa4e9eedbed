/*
 * Puts byte strings behind stdio streams and disk readers. Plain data goes through an anonymous
 * memory file, while a simulated bad spot comes either from custom stream callbacks or from a
 * replaced positional read. That replacement receives only a descriptor, so its limit is kept in a
 * map shared by the readers, filled on construction and cleared on destruction.
 */
#include "streams.h"

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

namespace testing_support {

namespace {

// A descriptor of an anonymous file that holds |bytes|.
int anonymous_file(const std::string& bytes) {
  const int fd = memfd_create("image", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  std::size_t written = 0;
  // A write may take fewer bytes than asked, so the loop goes on from what was stored.
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) throw std::runtime_error("write to memfd failed");
    written += static_cast<std::size_t>(n);
  }
  return fd;
}

}  // namespace

std::FILE* open_bytes(const std::string& bytes) {
  const int fd = anonymous_file(bytes);
  std::FILE* stream = fdopen(fd, "rb");
  if (stream == nullptr) throw std::runtime_error("fdopen failed");
  // Writing left the descriptor's offset at the end of the data; without this, the first read
  // would find nothing.
  std::rewind(stream);
  return stream;
}

namespace {

struct Failing {
  std::string bytes;
  std::size_t good_bytes;
  off64_t position;
};

ssize_t failing_read(void* cookie, char* buffer, std::size_t size) {
  Failing& f = *static_cast<Failing*>(cookie);
  const auto at = static_cast<std::size_t>(f.position);
  const std::size_t end = std::min(f.bytes.size(), f.good_bytes);
  // With 10 bytes and good_bytes 4, a read of 8 at 0 returns 4 bytes, and the next, at 4, fails
  // with EIO.
  if (at >= end) {
    if (f.good_bytes >= f.bytes.size()) return 0;  // the end of the file
    errno = EIO;
    return -1;
  }
  // Up to the bad spot; the next read starts on it and fails.
  const std::size_t n = std::min(size, end - at);
  std::memcpy(buffer, f.bytes.data() + at, n);
  f.position += static_cast<off64_t>(n);
  return static_cast<ssize_t>(n);
}

int failing_seek(void* cookie, off64_t* offset, int whence) {
  Failing& f = *static_cast<Failing*>(cookie);
  off64_t base = 0;
  if (whence == SEEK_CUR) base = f.position;
  // Counts from the full size, not good_bytes, so the bad spot does not shorten the apparent file.
  if (whence == SEEK_END) base = static_cast<off64_t>(f.bytes.size());
  if (base + *offset < 0) {
    errno = EINVAL;
    return -1;
  }
  f.position = base + *offset;
  *offset = f.position;
  return 0;
}

int failing_close(void* cookie) {
  delete static_cast<Failing*>(cookie);
  return 0;
}

}  // namespace

std::FILE* open_failing(const std::string& bytes, std::size_t good_bytes) {
  auto* cookie = new Failing{bytes, good_bytes, 0};
  cookie_io_functions_t io{};
  io.read = failing_read;
  io.seek = failing_seek;
  io.close = failing_close;
  std::FILE* stream = fopencookie(cookie, "rb", io);
  if (stream == nullptr) {
    // The close callback runs only for a stream that was opened, so the cookie is freed here.
    delete cookie;
    throw std::runtime_error("fopencookie failed");
  }
  return stream;
}

std::string contents(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string all;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
    all.append(buffer, got);
  }
  return all;
}

namespace {

// The offset from which each failing reader's reads fail, by descriptor.
std::map<int, std::size_t>& bad_spots() {
  static std::map<int, std::size_t> spots;
  return spots;
}

ssize_t failing_pread(int fd, void* buffer, std::size_t bytes, off_t offset) {
  // at() throws for an unregistered descriptor, so the entry must exist before this function is
  // installed.
  const std::size_t bad = bad_spots().at(fd);
  const auto at = static_cast<std::size_t>(offset);
  if (at >= bad) {
    errno = EIO;
    return -1;
  }
  // Up to the bad spot; the next read starts on it and fails.
  return pread(fd, buffer, std::min(bytes, bad - at), offset);
}

}  // namespace

BytesReader::BytesReader(const std::string& bytes, std::size_t good_bytes)
    : fd_(anonymous_file(bytes)), reader_{} {
  if (!open_disk_reader(
           fd_, whole_file(static_cast<std::int64_t>(bytes.size())), &reader_)
           .ok) {
    // A constructor that throws gets no destructor call, so the descriptor is closed here.
    close(fd_);
    throw std::runtime_error("open_disk_reader failed");
  }
  if (good_bytes < bytes.size()) {
    bad_spots()[fd_] = good_bytes;
    reader_.read_at = failing_pread;
  }
}

BytesReader::~BytesReader() {
  // Erased while the descriptor is still owned, since its number can be reused once closed;
  // without an entry this does nothing.
  bad_spots().erase(fd_);
  close(fd_);
}

}  // namespace testing_support
