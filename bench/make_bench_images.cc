// Writes the benchmark's input images, streaming, in constant memory:
//
//   make_bench_images plain FILE KIB
//       a plain sector image of KIB kibibytes
//   make_bench_images d88 FILE MIB|dense
//       a D88 image of MIB mebibytes, all 164 track-table entries used, with
//       as many 256-byte sectors a track as fit, at most 255 (the most that
//       the one-byte sector count announces), tracks spread evenly over the
//       file with filler between them; "dense" is the largest image without
//       filler. The last side-0 track (entry 162) has 16 sectors, so that
//       the range 0 1 81 16 takes every side-0 sector.
//   make_bench_images d88-2d FILE
//       a real-size D88 image of a 40-cylinder two-sided disk, 16 sectors
//       of 256 bytes a track, entries 0 to 79 stored back to back and no
//       filler: 348848 bytes, the size of the disks the tools are run on.
//   make_bench_images d88-max FILE
//       the largest disk the format allows: all 164 track-table entries
//       used (82 cylinders, 2 sides), each track 255 sectors of 4096 bytes
//       (N = 5) in R order, media 2HD, no filler: 171964528 bytes, whose
//       plain image is 171294720 bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;
constexpr int kTracks = 164;
constexpr int k2DTracks = 80;
constexpr int k2DSectorsPerTrack = 16;
constexpr int kMaxSectorsPerTrack = 255;
constexpr std::uint64_t kHeaderBytes = 0x2B0;
constexpr std::uint64_t kSectorBytes = 16 + 256;
constexpr std::uint64_t kMaxDataBytes = 4096;
constexpr unsigned char kMedia2HD = 0x20;

void put_le32(unsigned char* at, std::uint64_t value) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void write_filler(std::FILE* out, std::uint64_t n) {
  static unsigned char filler[65536];
  std::memset(filler, 0xE5, sizeof filler);
  while (n > 0) {
    const std::size_t take = n < sizeof filler ? n : sizeof filler;
    std::fwrite(filler, 1, take, out);
    n -= take;
  }
}

void plain(std::FILE* out, std::uint64_t bytes) {
  static unsigned char block[65536];
  for (std::uint64_t done = 0; done < bytes; done += sizeof block) {
    const std::size_t take =
        bytes - done < sizeof block ? bytes - done : sizeof block;
    for (std::size_t i = 0; i < take; ++i) {
      block[i] = static_cast<unsigned char>((done + i) * 7 + (done + i) / 256);
    }
    std::fwrite(block, 1, take, out);
  }
}

// Writes the track of track-table entry |entry|: |sectors| sectors of 256
// bytes, each header giving the entry's cylinder and side, R from 1, N = 1
// and the sector count.
void write_track(std::FILE* out, int entry, std::uint64_t sectors) {
  for (std::uint64_t s = 0; s < sectors; ++s) {
    unsigned char sector[kSectorBytes] = {};
    sector[0] = static_cast<unsigned char>(entry / 2);
    sector[1] = static_cast<unsigned char>(entry % 2);
    sector[2] = static_cast<unsigned char>(s + 1);
    sector[3] = 1;
    sector[4] = static_cast<unsigned char>(sectors);
    sector[15] = 1;  // data length 256, little-endian at bytes 14 and 15
    for (int i = 0; i < 256; ++i)
      sector[16 + i] = static_cast<unsigned char>(entry + s + i);
    std::fwrite(sector, 1, sizeof sector, out);
  }
}

// Writes the track of entry |entry| of the largest disk: 255 sectors of
// 4096 bytes (N = 5), R from 1 in stored order.
void write_max_track(std::FILE* out, int entry) {
  static unsigned char sector[16 + kMaxDataBytes];
  for (int s = 0; s < kMaxSectorsPerTrack; ++s) {
    std::memset(sector, 0, 16);
    sector[0] = static_cast<unsigned char>(entry / 2);
    sector[1] = static_cast<unsigned char>(entry % 2);
    sector[2] = static_cast<unsigned char>(s + 1);
    sector[3] = 5;
    sector[4] = kMaxSectorsPerTrack;
    sector[14] = kMaxDataBytes & 0xFF;
    sector[15] = kMaxDataBytes >> 8;
    for (std::uint64_t i = 0; i < kMaxDataBytes; ++i) {
      sector[16 + i] = static_cast<unsigned char>(entry * 3 + s + i + i / 256);
    }
    std::fwrite(sector, 1, sizeof sector, out);
  }
}

std::uint64_t track_sectors(int entry, int per_track) {
  return entry == 162 ? 16 : static_cast<std::uint64_t>(per_track);
}

std::uint64_t tracks_bytes(int per_track) {
  std::uint64_t total = 0;
  for (int e = 0; e < kTracks; ++e)
    total += track_sectors(e, per_track) * kSectorBytes;
  return total;
}

bool d88(std::FILE* out, std::uint64_t bytes) {
  int per_track = kMaxSectorsPerTrack;
  if (bytes == 0) bytes = kHeaderBytes + tracks_bytes(per_track);
  while (per_track > 16 && kHeaderBytes + tracks_bytes(per_track) > bytes)
    --per_track;
  const std::uint64_t needed = kHeaderBytes + tracks_bytes(per_track);
  if (bytes < needed || bytes > 0xFFFFFFFFu) {
    std::fputs("a D88 image must be 1 MiB to 4 GiB\n", stderr);
    return false;
  }
  const std::uint64_t gap = (bytes - needed) / kTracks;
  unsigned char header[kHeaderBytes] = {};
  std::uint64_t offset = kHeaderBytes;
  for (int e = 0; e < kTracks; ++e) {
    put_le32(header + 0x20 + 4 * e, offset);
    offset += track_sectors(e, per_track) * kSectorBytes + gap;
  }
  put_le32(header + 0x1C, bytes);
  std::fwrite(header, 1, sizeof header, out);
  for (int e = 0; e < kTracks; ++e) {
    write_track(out, e, track_sectors(e, per_track));
    write_filler(out, gap);
  }
  write_filler(out, bytes - needed - gap * kTracks);
  return true;
}

void d88_2d(std::FILE* out) {
  constexpr std::uint64_t kTrackBytes = k2DSectorsPerTrack * kSectorBytes;
  unsigned char header[kHeaderBytes] = {};
  for (int e = 0; e < k2DTracks; ++e) {
    put_le32(header + 0x20 + 4 * e, kHeaderBytes + e * kTrackBytes);
  }
  put_le32(header + 0x1C, kHeaderBytes + k2DTracks * kTrackBytes);
  std::fwrite(header, 1, sizeof header, out);
  for (int e = 0; e < k2DTracks; ++e) write_track(out, e, k2DSectorsPerTrack);
}

void d88_max(std::FILE* out) {
  constexpr std::uint64_t kTrackBytes =
      kMaxSectorsPerTrack * (16 + kMaxDataBytes);
  unsigned char header[kHeaderBytes] = {};
  for (int e = 0; e < kTracks; ++e) {
    put_le32(header + 0x20 + 4 * e, kHeaderBytes + e * kTrackBytes);
  }
  header[0x1B] = kMedia2HD;
  put_le32(header + 0x1C, kHeaderBytes + kTracks * kTrackBytes);
  std::fwrite(header, 1, sizeof header, out);
  for (int e = 0; e < kTracks; ++e) write_max_track(out, e);
}

}  // namespace

int main(int argc, char** argv) {
  static const char kUsage[] =
      "Usage: make_bench_images plain FILE KIB | d88 FILE MIB|dense | d88-2d "
      "FILE"
      " | d88-max FILE\n";
  const std::string kind = argc > 1 ? argv[1] : "";
  if (!(argc == 4 && (kind == "plain" || kind == "d88")) &&
      !(argc == 3 && (kind == "d88-2d" || kind == "d88-max"))) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  // "dense" (any text without digits) reads as 0: the generator's own size.
  const std::uint64_t figure =
      argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 0;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  bool ok = true;
  if (kind == "plain") {
    plain(out, figure * kKiB);
  } else if (kind == "d88") {
    ok = d88(out, figure * kMiB);
  } else if (kind == "d88-2d") {
    d88_2d(out);
  } else {
    d88_max(out);
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[2]);
    ok = false;
  }
  return ok ? 0 : 1;
}
