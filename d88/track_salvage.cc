#include "track_salvage.h"

#include <cstring>

#include "disk_reader.h"

namespace {

// True when a sector whose header is at |at| and whose data is |size|
// bytes long leads on: exactly to the track's end, or to a header with the
// first header's C and H.
bool leads_on(DiskReader* image, std::int64_t at, std::int64_t size,
              std::int64_t track_end, const SectorHeader& first,
              ReadResult* read) {
  const std::int64_t next = at + kSectorHeaderBytes + size;
  if (next == track_end) return true;
  if (next + kSectorHeaderBytes > track_end) return false;
  place_reader(image, next);
  SectorHeader header{};
  *read = read_sector_header(image, &header);
  return read->ok && header.length == kSectorHeaderBytes &&
         header.c == first.c && header.h == first.h;
}

// The count that wins the vote of |votes| (by count, 1 to 255) on a track
// whose bytes hold |held| sectors.
int winning_count(const int (&votes)[kLargestCount + 1], int held,
                  bool end_is_sure, int first_count) {
  int best = 0;
  int best_votes = 0;
  for (int count = 1; count <= kLargestCount; ++count) {
    const int v = votes[count];
    // Of counts with as many votes, a larger one the bytes hold wins.
    const bool beats = v > best_votes || (v != 0 && v == best_votes &&
                                          (count <= held || best > held));
    if (beats) {
      best = count;
      best_votes = v;
    }
  }
  if (best == 0) return first_count;
  if (end_is_sure && best > held && held > 0) return held;
  return best;
}

}  // namespace

ReadResult scan_track(DiskReader* image, std::int64_t offset,
                      std::int64_t track_end, bool end_is_sure, int first_count,
                      TrackScan* scan) {
  int votes[kLargestCount + 1] = {};
  int held = 0;
  scan->headers = 0;
  SectorHeader first{};
  std::int64_t at = offset;
  while (scan->headers < kLargestCount &&
         at + kSectorHeaderBytes <= track_end) {
    place_reader(image, at);
    SectorHeader header{};
    ReadResult read = read_sector_header(image, &header);
    if (!read.ok) return read;
    if (header.length < kSectorHeaderBytes) break;
    if (scan->headers == 0) first = header;
    scan->r[scan->headers++] = static_cast<unsigned char>(header.r);
    ++votes[header.bytes[kCountByte]];
    // The step is 128 << N where that leads on, else the data-length
    // field where it does, else 128 << N.
    const bool known = header.n >= 0 && header.n <= kLargestSizeCode;
    const std::int64_t by_n = known ? sector_data_size(header.n) : -1;
    const std::int64_t by_field =
        little_endian(header.bytes + kDataSizeByte, 2);
    std::int64_t size = by_n;
    if (!known || !leads_on(image, at, by_n, track_end, first, &read)) {
      if (!read.ok) return read;
      if (leads_on(image, at, by_field, track_end, first, &read)) {
        size = by_field;
      }
      if (!read.ok) return read;
    }
    if (size < 0 || at + kSectorHeaderBytes + size > track_end) break;
    ++held;
    at += kSectorHeaderBytes + size;
  }
  votes[0] = 0;
  scan->count = winning_count(votes, held, end_is_sure, first_count);
  return ReadResult{true, 0};
}

namespace {

// The position, from 1, at which the stored order |order| of |length| R
// differs from |check|'s walk of as many positions, when it differs at
// exactly one; else 0.
int only_difference(const TrackCheck& check, const unsigned char* order,
                    int length) {
  int differs_at = 0;
  for (int p = 1; p <= length; ++p) {
    if (order[p - 1] == check.positions[p - 1].stored_r) continue;
    if (differs_at != 0) return 0;
    differs_at = p;
  }
  return differs_at;
}

}  // namespace

void match_disk_order(const DiskLayout& layout, TrackCheck* check) {
  check->renamed_position = check->renamed_r = check->neither_r = 0;
  const int n = check->count;
  if (n != layout.geometry.sectors || check->walked != n) return;
  int held[kLargestCount + 1] = {};
  int outside = 0;
  for (int p = 1; p <= n; ++p) {
    const int r = check->positions[p - 1].stored_r;
    if (r >= 1 && r <= n) {
      ++held[r];
    } else {
      ++outside;
    }
  }
  int missing = 0;
  int twice = 0;
  int lacking = 0;
  for (int r = 1; r <= n; ++r) {
    if (held[r] == 0) {
      missing = r;
      ++lacking;
    }
    if (held[r] > 1) twice = held[r] == 2 && twice == 0 ? r : -1;
  }
  // One R lacks; the damage is one R outside 1 to n, or one held twice.
  if (lacking != 1 || twice < 0 || (outside == 1) == (twice != 0)) return;

  // The orders that differ from this track only at a position whose R is
  // damaged, and name the lacking R there.
  int found_at = 0;
  bool several = false;
  for (int c = 0; c < kCylinders; ++c) {
    const int e = entry_of(layout, c, check->side);
    if (c == check->cylinder || e < 0 || layout.count[e] != n ||
        layout.order_length[e] != n) {
      continue;
    }
    const int p = only_difference(*check, layout.order[e], n);
    if (p == 0 || layout.order[e][p - 1] != missing) continue;
    const int r = check->positions[p - 1].stored_r;
    if (twice != 0 ? r != twice : r >= 1 && r <= n) continue;
    if (found_at != 0 && found_at != p) several = true;
    found_at = p;
  }
  if (found_at != 0 && !several) {
    check->renamed_position = found_at;
    check->renamed_r = missing;
  } else if (twice != 0) {
    check->neither_r = twice;
  }
}
