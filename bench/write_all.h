// Writing a whole buffer with write(2), for the benchmark's bare programs,
// which stand beside the tools with nothing but the C library.
#ifndef BENCH_WRITE_ALL_H_
#define BENCH_WRITE_ALL_H_

#include <unistd.h>

#include <cstddef>

/// Writes the |n| bytes at |bytes| to |fd|; false when a write fails.
inline bool write_all(int fd, const unsigned char* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t put = write(fd, bytes, n);
    if (put < 0) return false;
    bytes += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

#endif  // BENCH_WRITE_ALL_H_
