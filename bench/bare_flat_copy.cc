// The least a whole-disk copy that replaces its output has to do, as a
// floor for sectflat's time on a clean disk: read the image with pread 64
// KiB at a time, place each sector's data by its R in a track buffer, write
// the tracks to a new file beside the output through a 32 KiB stage, and
// put it in the output's place as sectflat does: exchanged with the output
// by renameat2, the old file then removed. (A plain rename over the output
// costs more on ext4, which flushes a file renamed over another.)
//
//   bare_flat_copy IMAGE OUTPUT
//
// It checks nothing but the calls' results and takes the disk as the
// benchmark makes it: every side-0 and side-1 entry up to the last that is
// not 0 names a track of 16 sectors of 256 bytes, stored back to back, its
// sectors in any order of R 1 to 16.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "write_all.h"

namespace {

constexpr int kEntries = 164;
constexpr std::size_t kHeaderBytes = 0x2B0;
constexpr std::size_t kSectorHeaderBytes = 16;
constexpr std::size_t kSectorBytes = 256;
constexpr int kSectors = 16;
constexpr std::size_t kTrackBytes = kSectors * kSectorBytes;
constexpr std::size_t kWindowBytes = 64 * 1024;
constexpr std::size_t kStageBytes = 32 * 1024;

unsigned char window[kWindowBytes];
std::int64_t window_at = -1;
std::size_t window_held = 0;
unsigned char track[kTrackBytes];
unsigned char stage[kStageBytes];
std::size_t staged = 0;

// |bytes| bytes at |offset|, through the window; nullptr past the end.
const unsigned char* bytes_at(int fd, std::int64_t offset, std::size_t bytes) {
  if (window_at < 0 || offset < window_at ||
      offset + static_cast<std::int64_t>(bytes) >
          window_at + static_cast<std::int64_t>(window_held)) {
    const ssize_t got = pread(fd, window, sizeof window, offset);
    if (got < static_cast<ssize_t>(bytes)) return nullptr;
    window_at = offset;
    window_held = static_cast<std::size_t>(got);
  }
  return window + (offset - window_at);
}

bool stage_track(int out) {
  if (staged + kTrackBytes > sizeof stage) {
    if (!write_all(out, stage, staged)) return false;
    staged = 0;
  }
  std::memcpy(stage + staged, track, kTrackBytes);
  staged += kTrackBytes;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("Usage: bare_flat_copy IMAGE OUTPUT\n", stderr);
    return 2;
  }
  const int in = open(argv[1], O_RDONLY);
  // Only the C library, as the tools: the C++ one would cost its loading.
  char temporary[4096];
  std::snprintf(temporary, sizeof temporary, "%s.floor", argv[2]);
  const int out = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_TRUNC, 0644);
  if (in < 0 || out < 0) {
    std::perror("open");
    return 1;
  }
  const unsigned char* header = bytes_at(in, 0, kHeaderBytes);
  if (header == nullptr) {
    std::fputs("bare_flat_copy: no header\n", stderr);
    return 1;
  }
  std::uint32_t table[kEntries];
  int last = -1;
  for (int e = 0; e < kEntries; ++e) {
    const unsigned char* b = header + 0x20 + 4 * e;
    table[e] = b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24;
    if (table[e] != 0) last = e;
  }
  for (int e = 0; e <= last; ++e) {
    std::int64_t at = table[e];
    for (int s = 0; s < kSectors; ++s) {
      const unsigned char* sector =
          bytes_at(in, at, kSectorHeaderBytes + kSectorBytes);
      if (sector == nullptr || sector[2] < 1 || sector[2] > kSectors) {
        std::fputs("bare_flat_copy: not a disk it copies\n", stderr);
        return 1;
      }
      std::memcpy(track + (sector[2] - 1) * kSectorBytes,
                  sector + kSectorHeaderBytes, kSectorBytes);
      at += kSectorHeaderBytes + kSectorBytes;
    }
    if (!stage_track(out)) {
      std::perror(temporary);
      return 1;
    }
  }
  if (!write_all(out, stage, staged) || close(out) != 0) {
    std::perror(temporary);
    return 1;
  }
  // The first run has no output to exchange with.
  const bool exchanged =
      renameat2(AT_FDCWD, temporary, AT_FDCWD, argv[2], RENAME_EXCHANGE) == 0;
  if (exchanged ? unlink(temporary) != 0 : rename(temporary, argv[2]) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
