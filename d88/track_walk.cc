#include "track_walk.h"

#include "disk_reader.h"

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
bool read_count(DiskReader* image, std::int64_t offset, int* count,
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

TrackResult walk_track(DiskReader* image, std::int64_t offset, SizeCodes reads,
                       SectorVisitor visit, void* context) {
  int count = -1;
  TrackResult ended{};
  if (!read_count(image, offset, &count, &ended)) return ended;

  std::int64_t at = offset;
  for (int position = 1; position <= count; ++position) {
    SectorVisit sector{position, at, {}, nullptr, 0, SectorEnd::kWhole, false};
    const ReadResult read = read_sector_header(image, &sector.header);
    if (!read.ok) {
      return result(TrackStatus::kReadFailed, count, position - 1,
                    SectorEnd::kWhole, read.error);
    }
    ReadResult data_read{true, 0};
    if (!reads.has(sector.header.n)) {
      sector.end = SectorEnd::kSizeCode;
    } else {
      const std::size_t size = sector_data_size(sector.header.n);
      data_read = view_bytes(image, size, &sector.data, &sector.data_bytes);
      if (sector.data_bytes < size) sector.end = SectorEnd::kCut;
      at += kSectorHeaderBytes + static_cast<std::int64_t>(size);
    }
    if (!visit(context, sector)) {
      return result(TrackStatus::kStopped, count, position, sector.end);
    }
    if (!data_read.ok) {
      return result(TrackStatus::kReadFailed, count, position, sector.end,
                    data_read.error);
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
// the reader is placed anew afterwards.
bool leads_on(DiskReader* image, std::int64_t data_at, std::int64_t size,
              bool last, std::int64_t track_end, const TrackKey& key,
              ReadResult* read) {
  const std::int64_t next = data_at + size;
  if (last) return next == track_end;
  place_reader(image, next);
  SectorHeader header{};
  *read = read_sector_header(image, &header);
  return read->ok && header.length >= kCountByte + 1 && header.c == key.c &&
         header.h == key.h && header.bytes[kCountByte] == key.count;
}

}  // namespace

TrackResult walk_track_leading_on(DiskReader* image, std::int64_t offset,
                                  std::int64_t track_end, SectorVisitor visit,
                                  void* context, int count) {
  const int given = count;
  TrackResult ended{};
  if (!read_count(image, offset, &count, &ended)) return ended;
  if (given >= 0) count = given;

  TrackKey key{};
  std::int64_t at = offset;
  // Of a sector stepped over by its length field, the bytes beyond the
  // largest sector are not handed over: no geometry takes them.
  constexpr std::int64_t kMostData = sector_data_size(kLargestSizeCode);
  for (int position = 1; position <= count; ++position) {
    SectorVisit sector{position, at, {}, nullptr, 0, SectorEnd::kWhole, false};
    place_reader(image, at);
    const ReadResult read = read_sector_header(image, &sector.header);
    if (!read.ok) {
      return result(TrackStatus::kReadFailed, count, position - 1,
                    SectorEnd::kWhole, read.error);
    }
    const SectorHeader& h = sector.header;
    if (position == 1) {
      key = TrackKey{
          h.bytes[0], h.bytes[1],
          static_cast<unsigned char>(given >= 0 ? given : h.bytes[kCountByte])};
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
      ReadResult ahead{true, 0};
      const bool n_leads =
          known && leads_on(image, data_at, by_n, last, track_end, key, &ahead);
      sector.by_length =
          !n_leads && ahead.ok &&
          leads_on(image, data_at, by_field, last, track_end, key, &ahead);
      if (!ahead.ok) {
        return result(TrackStatus::kReadFailed, count, position - 1,
                      SectorEnd::kWhole, ahead.error);
      }
      place_reader(image, data_at);
    }
    const std::int64_t size = sector.by_length ? by_field : by_n;
    ReadResult data_read{true, 0};
    if (h.length < kSectorHeaderBytes) {
      sector.end = SectorEnd::kCut;
    } else if (size < 0) {
      sector.end = SectorEnd::kSizeCode;
    } else {
      const auto wanted =
          static_cast<std::size_t>(size < kMostData ? size : kMostData);
      data_read = view_bytes(image, wanted, &sector.data, &sector.data_bytes);
      // The whole sector lies inside the disk when its last byte does, and
      // inside the file when the read got all it asked for (the file may
      // have shrunk since the disk's length was taken). A failed read
      // hands over the bytes before it, as a cut sector.
      if (sector.data_bytes < wanted || data_at + size > image->length) {
        sector.end = SectorEnd::kCut;
      }
      at = data_at + size;
    }
    if (!visit(context, sector)) {
      return result(TrackStatus::kStopped, count, position, sector.end);
    }
    if (!data_read.ok) {
      return result(TrackStatus::kReadFailed, count, position, sector.end,
                    data_read.error);
    }
    if (sector.end != SectorEnd::kWhole) {
      return result(TrackStatus::kEnded, count, position, sector.end);
    }
  }
  return result(TrackStatus::kWalked, count, count);
}
