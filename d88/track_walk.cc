#include "track_walk.h"

#include <cerrno>

namespace {

TrackResult result(TrackStatus status, int count, int walked,
                   SectorEnd end = SectorEnd::kWhole, int error_number = 0) {
  return {status, count, walked, end, error_number};
}

// Reads the count of the track at |offset| into |*count|. True when the
// walk goes on; otherwise |*ended| is how the walk ends: the read failed,
// or the image does not hold the track (an offset at or past the end of
// the file, one whose count byte lies past it, or an entry that the end
// cut off), whatever the entry says.
bool read_count(std::FILE* image, std::int64_t offset, int* count,
                TrackResult* ended) {
  *count = -1;
  const ReadResult counted = read_sector_count(image, offset, count);
  if (!counted.ok) {
    *ended = result(TrackStatus::kReadFailed, -1, 0, SectorEnd::kWhole,
                    counted.error);
    return false;
  }
  if (*count < 0) {
    *ended = result(TrackStatus::kNoCount, *count, 0);
    return false;
  }
  return true;
}

}  // namespace

TrackResult walk_track(std::FILE* image, std::int64_t offset, SizeCodes reads,
                       SectorVisitor visit, void* context) {
  int count = -1;
  TrackResult ended{};
  if (!read_count(image, offset, &count, &ended)) return ended;

  std::int64_t at = offset;
  unsigned char data[sector_data_size(kLargestSizeCode)];
  for (int position = 1; position <= count; ++position) {
    SectorVisit sector{position, at, {}, data, 0, SectorEnd::kWhole, false};
    const ReadResult read = read_sector_header(image, &sector.header);
    if (!read.ok) {
      return result(TrackStatus::kReadFailed, count, position - 1,
                    SectorEnd::kWhole, read.error);
    }
    bool read_failed = false;
    int read_errno = 0;
    if (!reads.has(sector.header.n)) {
      sector.end = SectorEnd::kSizeCode;
    } else {
      const std::size_t size = sector_data_size(sector.header.n);
      sector.data_bytes = std::fread(data, 1, size, image);
      if (sector.data_bytes < size) {
        sector.end = SectorEnd::kCut;
        read_failed = std::ferror(image) != 0;
        read_errno = errno;
      }
      at += kSectorHeaderBytes + static_cast<std::int64_t>(size);
    }
    if (!visit(context, sector)) {
      return result(TrackStatus::kStopped, count, position, sector.end);
    }
    if (read_failed) {
      return result(TrackStatus::kReadFailed, count, position, sector.end,
                    read_errno);
    }
    if (sector.end != SectorEnd::kWhole) {
      return result(TrackStatus::kEnded, count, position, sector.end);
    }
  }
  return result(TrackStatus::kWalked, count, count);
}

namespace {

// The first header of a track, as the bytes that a header after it must
// repeat to be the track's: C, H and the count.
struct TrackKey {
  unsigned char c;
  unsigned char h;
  unsigned char count;
};

// True when a sector whose data starts at |data_at| and is |size| bytes
// long leads on: to a header of the track at the end of its data, or, for
// the last sector, exactly to the track's end. Reads the header there, so
// the image is positioned anew afterwards.
bool leads_on(std::FILE* image, std::int64_t data_at, std::int64_t size,
              bool last, std::int64_t track_end, const TrackKey& key,
              bool* read_failed) {
  const std::int64_t next = data_at + size;
  if (last) return next == track_end;
  if (fseeko(image, static_cast<off_t>(next), SEEK_SET) != 0) {
    *read_failed = true;
    return false;
  }
  SectorHeader header{};
  if (!read_sector_header(image, &header).ok) {
    *read_failed = true;
    return false;
  }
  return header.length >= kCountByte + 1 && header.c == key.c &&
         header.h == key.h && header.bytes[kCountByte] == key.count;
}

}  // namespace

TrackResult walk_track_leading_on(std::FILE* image, std::int64_t offset,
                                  std::int64_t track_end, SectorVisitor visit,
                                  void* context) {
  int count = -1;
  TrackResult ended{};
  if (!read_count(image, offset, &count, &ended)) return ended;

  TrackKey key{};
  std::int64_t at = offset;
  // read_sector_count leaves the stream at the track's first header.
  std::int64_t stream_at = offset;
  unsigned char data[sector_data_size(kLargestSizeCode)];
  for (int position = 1; position <= count; ++position) {
    SectorVisit sector{position, at, {}, data, 0, SectorEnd::kWhole, false};
    // The stream is where the last sector's data ended, unless a look
    // ahead moved it: only then is it positioned, which throws away what
    // the stream holds.
    const bool placed =
        stream_at == at || fseeko(image, static_cast<off_t>(at), SEEK_SET) == 0;
    const ReadResult read = placed ? read_sector_header(image, &sector.header)
                                   : ReadResult{false, errno};
    if (!read.ok) {
      return result(TrackStatus::kReadFailed, count, position - 1,
                    SectorEnd::kWhole, read.error);
    }
    const SectorHeader& h = sector.header;
    if (position == 1) {
      key = TrackKey{h.bytes[0], h.bytes[1], h.bytes[kCountByte]};
    }
    const std::int64_t data_at = at + kSectorHeaderBytes;
    const bool known = h.n >= 0 && h.n <= kLargestSizeCode;
    const std::int64_t by_n = known ? sector_data_size(h.n) : -1;
    const std::int64_t by_field = little_endian(h.bytes + kDataSizeByte, 2);
    // Only a sector whose length field disagrees with its N can be read
    // otherwise; 128 << N for N of 16 and more fits no 16-bit field.
    constexpr int kLargestFieldCode = 15;
    const bool agrees = h.n >= 0 && h.n <= kLargestFieldCode &&
                        (std::int64_t{128} << h.n) == by_field;
    if (h.length == kSectorHeaderBytes && !agrees) {
      const bool last = position == count;
      bool read_failed = false;
      const bool n_leads = known && leads_on(image, data_at, by_n, last,
                                             track_end, key, &read_failed);
      sector.by_length = !n_leads && !read_failed &&
                         leads_on(image, data_at, by_field, last, track_end,
                                  key, &read_failed);
      if (read_failed) {
        return result(TrackStatus::kReadFailed, count, position - 1,
                      SectorEnd::kWhole, errno);
      }
      if (fseeko(image, static_cast<off_t>(data_at), SEEK_SET) != 0) {
        return result(TrackStatus::kReadFailed, count, position - 1,
                      SectorEnd::kWhole, errno);
      }
    }
    stream_at = -1;
    std::int64_t size = sector.by_length ? by_field : by_n;
    if (h.length < kSectorHeaderBytes) {
      sector.end = SectorEnd::kCut;
    } else if (size < 0) {
      sector.end = SectorEnd::kSizeCode;
    } else {
      // Of a sector stepped over by its length field, the bytes beyond the
      // largest sector are skipped: no geometry takes them.
      const std::size_t wanted = static_cast<std::size_t>(
          size < static_cast<std::int64_t>(sizeof data) ? size : sizeof data);
      sector.data_bytes = std::fread(data, 1, wanted, image);
      if (sector.data_bytes < wanted && std::ferror(image)) {
        return result(TrackStatus::kReadFailed, count, position - 1,
                      SectorEnd::kWhole, errno);
      }
      // The whole sector lies inside the disk when its last byte does.
      if (sector.data_bytes < wanted ||
          (size > static_cast<std::int64_t>(wanted) &&
           (fseeko(image, static_cast<off_t>(data_at + size - 1), SEEK_SET) !=
                0 ||
            std::fgetc(image) == EOF))) {
        sector.end = SectorEnd::kCut;
      }
      at = data_at + size;
      // Read to its end, the sector leaves the stream at the next header.
      if (sector.data_bytes == wanted &&
          size == static_cast<std::int64_t>(wanted)) {
        stream_at = at;
      }
    }
    if (!visit(context, sector)) {
      return result(TrackStatus::kStopped, count, position, sector.end);
    }
    if (sector.end != SectorEnd::kWhole) {
      return result(TrackStatus::kEnded, count, position, sector.end);
    }
  }
  return result(TrackStatus::kWalked, count, count);
}
