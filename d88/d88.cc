/*
 * Decodes the track table and sector headers of a disk image into plain structs. A caller takes an
 * offset from the table, passes it to read_sector_count, which leaves the reader on the track's
 * first header, and then calls read_sector_header from there. Data that ends early is still an ok
 * result, marked by -1 values; only a failed read gives ok false.
 */
#include "d88.h"

#include <cstddef>
#include <cstring>

#include "disk_reader.h"

namespace {

constexpr std::int64_t kTrackTableOffset = 0x20;
constexpr std::size_t kEntryBytes = 4;

}  // namespace

ReadResult read_track_table(DiskReader* image, TrackTable* table) {
  const unsigned char* bytes = nullptr;
  std::size_t got = 0;
  place_reader(image, kTrackTableOffset);
  const ReadResult read =
      view_bytes(image, kTrackTableEntries * kEntryBytes, &bytes, &got);
  if (!read.ok) return read;
  for (int e = 0; e < kTrackTableEntries; ++e) {
    const std::size_t at = kEntryBytes * e;
    // With got 10, entry 1 (bytes 4 to 7) is decoded, but entry 2 would need byte 11 and becomes
    // kCutOffEntry. Widening the unsigned value to 64 bits keeps a stored 0xFFFFFFFF from turning
    // into that -1.
    table->offset[e] =
        at + kEntryBytes <= got
            ? std::int64_t{little_endian(bytes + at, kEntryBytes)}
            : kCutOffEntry;
  }
  return read;
}

ReadResult read_sector_count(DiskReader* image, std::int64_t offset,
                             int* count) {
  *count = -1;
  // The reader is not moved here. kMissingTrack is not caught, so callers must filter it out, or
  // byte 4 of the disk header is taken as a count.
  if (offset == kCutOffEntry) return ReadResult{true, 0};
  place_reader(image, offset);
  const unsigned char* bytes = nullptr;
  std::size_t got = 0;
  const ReadResult read = view_bytes(image, kCountByte + 1, &bytes, &got);
  if (!read.ok) return read;
  // Back at the track's first header, also when the disk ends before its
  // count byte.
  place_reader(image, offset);
  if (got == kCountByte + 1) *count = bytes[kCountByte];
  return read;
}

ReadResult read_sector_header(DiskReader* image, SectorHeader* header) {
  const unsigned char* bytes = nullptr;
  std::size_t got = 0;
  const ReadResult read = view_bytes(image, kSectorHeaderBytes, &bytes, &got);
  if (!read.ok) return read;
  if (got == kSectorHeaderBytes) {
    std::memcpy(header->bytes, bytes, kSectorHeaderBytes);
    header->length = kSectorHeaderBytes;
    header->c = bytes[0];
    header->h = bytes[1];
    header->r = bytes[2];
    header->n = bytes[3];
    return read;
  }
  // Cut by the end of the disk: the bytes missing are 0, and of C, H, R
  // and N -1.
  std::memset(header->bytes, 0, kSectorHeaderBytes);
  // At the end of the disk bytes may still be null, which memcpy must not be given even for length
  // 0.
  if (got != 0) std::memcpy(header->bytes, bytes, got);
  header->length = static_cast<int>(got);
  // With got 2, C and H are real while R and N become -1, which a stored 0 cannot be mistaken for.
  auto byte_at = [&](std::size_t i) { return i < got ? int{bytes[i]} : -1; };
  header->c = byte_at(0);
  header->h = byte_at(1);
  header->r = byte_at(2);
  header->n = byte_at(3);
  return read;
}
