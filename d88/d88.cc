#include "d88.h"

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>

namespace {

constexpr std::int64_t kTrackTableOffset = 0x20;
constexpr std::size_t kEntryBytes = 4;

enum class Seek { kPositioned, kPastEnd, kFailed };

// Positions |image| at |offset| from its start. A file can be positioned
// past its end, and reads there meet the end of the file. A block device (a
// floppy drive, a loop device) refuses such a position with EINVAL instead;
// that counts as past the end too, once the device's own end confirms it.
// Any other refusal (a pipe, for one) is a failure. An offset that off_t
// cannot hold is past the end of any file that the platform can reach.
Seek seek_to(std::FILE* image, std::int64_t offset) {
  if (offset > std::numeric_limits<off_t>::max()) return Seek::kPastEnd;
  if (fseeko(image, static_cast<off_t>(offset), SEEK_SET) == 0) {
    return Seek::kPositioned;
  }
  const int seek_errno = errno;
  if (seek_errno == EINVAL && fseeko(image, 0, SEEK_END) == 0) {
    const off_t end = ftello(image);
    if (end >= 0 && offset >= end) return Seek::kPastEnd;
  }
  errno = seek_errno;
  return Seek::kFailed;
}

constexpr ReadResult kRead{true, 0};

ReadResult failed() { return ReadResult{false, errno}; }

}  // namespace

ReadResult read_track_table(std::FILE* image, TrackTable* table) {
  unsigned char bytes[kTrackTableEntries * kEntryBytes];
  std::size_t got = 0;
  switch (seek_to(image, kTrackTableOffset)) {
    case Seek::kFailed:
      return failed();
    case Seek::kPastEnd:
      break;
    case Seek::kPositioned:
      got = std::fread(bytes, 1, sizeof bytes, image);
      if (got < sizeof bytes && std::ferror(image)) return failed();
      break;
  }
  for (int e = 0; e < kTrackTableEntries; ++e) {
    const std::size_t at = kEntryBytes * e;
    table->offset[e] =
        at + kEntryBytes <= got
            ? std::int64_t{little_endian(bytes + at, kEntryBytes)}
            : kCutOffEntry;
  }
  return kRead;
}

ReadResult read_sector_count(std::FILE* image, std::int64_t offset,
                             int* count) {
  *count = -1;
  if (offset == kCutOffEntry) return kRead;
  switch (seek_to(image, offset)) {
    case Seek::kFailed:
      return failed();
    case Seek::kPastEnd:
      return kRead;
    case Seek::kPositioned:
      break;
  }
  unsigned char bytes[kCountByte + 1];
  const bool whole = std::fread(bytes, 1, sizeof bytes, image) == sizeof bytes;
  if (!whole && std::ferror(image)) return failed();
  // Back at the track's first header, also when the file ends before its
  // count byte.
  if (seek_to(image, offset) == Seek::kFailed) return failed();
  if (whole) *count = bytes[kCountByte];
  return kRead;
}

ReadResult read_sector_header(std::FILE* image, SectorHeader* header) {
  unsigned char* bytes = header->bytes;
  const std::size_t got = std::fread(bytes, 1, kSectorHeaderBytes, image);
  if (got < kSectorHeaderBytes && std::ferror(image)) return failed();
  std::memset(bytes + got, 0, kSectorHeaderBytes - got);
  header->length = static_cast<int>(got);
  auto byte_at = [&](std::size_t i) { return i < got ? int{bytes[i]} : -1; };
  header->c = byte_at(0);
  header->h = byte_at(1);
  header->r = byte_at(2);
  header->n = byte_at(3);
  return kRead;
}
