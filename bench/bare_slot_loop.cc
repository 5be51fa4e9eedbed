// The least a slot conversion without fill or blank sides has to do, as a
// baseline for slotpad's CPU time on large inputs: read 128 KiB blocks with
// read(2), copy each 256-byte sector and a 256-byte zero half into a stage,
// and write the stage with one write(2) per block.
//
//   bare_slot_loop INFILE OUTFILE
//
// It checks nothing but the calls' results and handles no partial last
// sector: it is measured on images of whole sectors only.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "write_all.h"

namespace {

constexpr std::size_t kSectorBytes = 256;
constexpr std::size_t kBlockBytes = std::size_t{128} * 1024;

unsigned char block[kBlockBytes];
unsigned char stage[2 * kBlockBytes];
const unsigned char zero_half[kSectorBytes] = {};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("Usage: bare_slot_loop INFILE OUTFILE\n", stderr);
    return 2;
  }
  const int in = open(argv[1], O_RDONLY);
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0) {
    std::perror("open");
    return 1;
  }
  for (;;) {
    const ssize_t got = read(in, block, kBlockBytes);
    if (got < 0) {
      std::perror(argv[1]);
      return 1;
    }
    if (got == 0) break;
    const std::size_t sectors = static_cast<std::size_t>(got) / kSectorBytes;
    unsigned char* at = stage;
    for (std::size_t s = 0; s < sectors; ++s) {
      std::memcpy(at, block + s * kSectorBytes, kSectorBytes);
      std::memcpy(at + kSectorBytes, zero_half, kSectorBytes);
      at += 2 * kSectorBytes;
    }
    if (!write_all(out, stage, static_cast<std::size_t>(at - stage))) {
      std::perror(argv[2]);
      return 1;
    }
  }
  if (close(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
