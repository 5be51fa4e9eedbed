#include "d88.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

namespace {

constexpr long kTrackTableOffset = 0x20;
constexpr std::size_t kEntryBytes = 4;
constexpr std::size_t kSectorCountByte = 4;

enum class Seek { kPositioned, kPastEnd, kFailed };

// Positions |image| at |offset| from its start. A file can be positioned
// past its end, and reads there meet the end of the file. A block device (a
// floppy drive, a loop device) refuses such a position with EINVAL instead;
// that counts as past the end too, once the device's own end confirms it.
// Any other refusal (a pipe, for one) is a failure. An offset that a long
// cannot hold is past the end of any file that the platform's positioning
// can reach.
Seek seek_to(std::FILE* image, std::int64_t offset) {
  if (offset > LONG_MAX) return Seek::kPastEnd;
  if (std::fseek(image, static_cast<long>(offset), SEEK_SET) == 0) {
    return Seek::kPositioned;
  }
  const int seek_errno = errno;
  if (seek_errno == EINVAL && std::fseek(image, 0, SEEK_END) == 0) {
    const long end = std::ftell(image);
    if (end >= 0 && offset >= end) return Seek::kPastEnd;
  }
  errno = seek_errno;
  return Seek::kFailed;
}

std::int64_t little_endian_32(const unsigned char* bytes) {
  return static_cast<std::int64_t>(bytes[0]) |
         static_cast<std::int64_t>(bytes[1]) << 8 |
         static_cast<std::int64_t>(bytes[2]) << 16 |
         static_cast<std::int64_t>(bytes[3]) << 24;
}

}  // namespace

bool read_track_table(std::FILE* image, Side0TrackTable* table) {
  unsigned char bytes[kTrackTableEntries * kEntryBytes];
  std::size_t got = 0;
  switch (seek_to(image, kTrackTableOffset)) {
    case Seek::kFailed:
      return false;
    case Seek::kPastEnd:
      break;
    case Seek::kPositioned:
      got = std::fread(bytes, 1, sizeof bytes, image);
      if (got < sizeof bytes && std::ferror(image)) return false;
      break;
  }
  table->side1_tracks = 0;
  for (int t = 0; t < kSide0Tracks; ++t) {
    const std::size_t at = kEntryBytes * 2 * t;
    table->offset[t] =
        at + kEntryBytes <= got ? little_endian_32(bytes + at) : kCutOffEntry;
    const std::size_t side1 = at + kEntryBytes;
    if (side1 + kEntryBytes <= got && little_endian_32(bytes + side1) != 0) {
      ++table->side1_tracks;
    }
  }
  return true;
}

bool read_sector_count(std::FILE* image, std::int64_t offset, int* count) {
  *count = -1;
  if (offset == kCutOffEntry) return true;
  switch (seek_to(image, offset)) {
    case Seek::kFailed:
      return false;
    case Seek::kPastEnd:
      return true;
    case Seek::kPositioned:
      break;
  }
  unsigned char bytes[kSectorCountByte + 1];
  if (std::fread(bytes, 1, sizeof bytes, image) < sizeof bytes) {
    return !std::ferror(image);
  }
  if (seek_to(image, offset) != Seek::kPositioned) return false;
  *count = bytes[kSectorCountByte];
  return true;
}

bool read_sector_header(std::FILE* image, SectorHeader* header) {
  unsigned char* bytes = header->bytes;
  const std::size_t got = std::fread(bytes, 1, kSectorHeaderBytes, image);
  if (got < kSectorHeaderBytes && std::ferror(image)) return false;
  std::memset(bytes + got, 0, kSectorHeaderBytes - got);
  header->length = static_cast<int>(got);
  auto byte_at = [&](std::size_t i) { return i < got ? int{bytes[i]} : -1; };
  header->c = byte_at(0);
  header->h = byte_at(1);
  header->r = byte_at(2);
  header->n = byte_at(3);
  return true;
}
