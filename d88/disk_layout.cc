// The header tests and the layout of the plain image: which tracks the
// table names, their counts and the geometry they vote for.
#include "disk_check.h"

#include <algorithm>
#include <cstring>

#include "disk_reader.h"
#include "track_salvage.h"

namespace {

LayoutResult read_failed(int error) {
  return LayoutResult{LayoutStatus::kReadFailed, error};
}

// --- the header ------------------------------------------------------------

HeaderTest first_failed_test(const HeaderCheck& check) {
  if (check.bytes_read < kImageHeaderBytes) return HeaderTest::kTooShort;
  if (!is_known_media(check.media)) return HeaderTest::kMediaByte;
  if (check.size_field < kImageHeaderBytes) return HeaderTest::kSizeField;
  return HeaderTest::kPasses;
}

// --- the layout ------------------------------------------------------------

// The highest cylinder with a named track, lost or not, on a side of |g|,
// or -1.
int last_cylinder(const DiskLayout& layout, const DiskGeometry& g) {
  for (int c = kCylinders - 1; c >= 0; --c) {
    for (int h = g.first_side; h <= g.last_side; ++h) {
      if (names_track(layout, c, h)) return c;
    }
  }
  return -1;
}

// True when the table is the older one of 160 entries: its first track
// starts right after them, at 672, and entries 160 to 163 hold that
// track's first bytes.
bool has_old_table(const TrackTable& table) {
  std::int64_t smallest = 0;
  for (int e = 0; e < kOldTrackTableEntries; ++e) {
    const std::int64_t offset = table.offset[e];
    if (offset > 0 && (smallest == 0 || offset < smallest)) smallest = offset;
  }
  return smallest == kOldImageHeaderBytes;
}

// Sets each named track's end: the next offset that an entry names, or
// the end of the disk.
void find_track_ends(DiskLayout* layout) {
  std::int64_t sorted[kTrackTableEntries];
  int named = 0;
  for (int e = 0; e < kTrackTableEntries; ++e) {
    if (layout->named[e]) sorted[named++] = layout->table.offset[e];
  }
  std::sort(sorted, sorted + named);
  for (int e = 0; e < kTrackTableEntries; ++e) {
    const std::int64_t* next =
        std::upper_bound(sorted, sorted + named, layout->table.offset[e]);
    layout->track_end[e] =
        layout->named[e] && next != sorted + named && *next < layout->disk_end
            ? *next
            : layout->disk_end;
  }
}

// Salvage: sets each present track's count to the one most of its headers
// give, and keeps the R of its sectors in stored order.
LayoutResult vote_counts(DiskReader* image, DiskLayout* layout) {
  for (int e = 0; e < kTrackTableEntries; ++e) {
    if (layout->count[e] < 0) continue;
    // The last track's bytes may end where the file was cut.
    const bool end_is_sure = layout->track_end[e] < layout->disk_end ||
                             layout->disk_end >= layout->size_field;
    TrackScan scan;
    const ReadResult read =
        scan_track(image, layout->table.offset[e], layout->track_end[e],
                   end_is_sure, layout->count[e], &scan);
    if (!read.ok) return read_failed(read.error);
    layout->count[e] = scan.count;
    const int length = scan.headers < scan.count ? scan.headers : scan.count;
    std::memcpy(layout->order[e], scan.r, static_cast<std::size_t>(length));
    layout->order_length[e] = length;
  }
  return LayoutResult{LayoutStatus::kLaidOut, 0};
}

}  // namespace

ReadResult check_header(DiskReader* image, HeaderCheck* check) {
  const unsigned char* bytes = nullptr;
  std::size_t got = 0;
  const ReadResult read = view_bytes(image, kImageHeaderBytes, &bytes, &got);
  if (!read.ok) return read;
  *check = HeaderCheck{};
  check->bytes_read = static_cast<std::int64_t>(got);
  check->media = got > kMediaByte ? bytes[kMediaByte] : -1;
  check->size_field =
      got >= kSizeField + 4 ? little_endian(bytes + kSizeField, 4) : 0;
  check->test = first_failed_test(*check);
  return ReadResult{true, 0};
}

LayoutResult lay_out_disk(DiskReader* image, SideChoice sides,
                          DiskLayout* layout, LayoutRules rules) {
  unsigned char header[kDiskHeaderBytes];
  std::size_t got = 0;
  place_reader(image, 0);
  const ReadResult header_read = read_bytes(image, header, sizeof header, &got);
  if (!header_read.ok) return read_failed(header_read.error);
  layout->size_field =
      got == sizeof header ? little_endian(header + kSizeField, 4) : 0;
  const ReadResult table = read_track_table(image, &layout->table);
  if (!table.ok) return read_failed(table.error);
  layout->disk_end = image->length;
  layout->salvage = rules.salvage;
  // Past a damaged size field, the reader's end bounds the named tracks.
  const std::int64_t names_below =
      rules.size_damaged && layout->disk_end > layout->size_field
          ? layout->disk_end
          : layout->size_field;

  // Which entries name a track, and the count and first N of each that the
  // disk holds. The disk holds the five bytes through the count, so the
  // header's first four are always read.
  const bool old_table = has_old_table(layout->table);
  int first_n[kTrackTableEntries];
  int first_c[kTrackTableEntries];
  int first_h[kTrackTableEntries];
  for (int e = 0; e < kTrackTableEntries; ++e) {
    layout->count[e] = -1;
    first_n[e] = first_c[e] = first_h[e] = -1;
    const std::int64_t offset = layout->table.offset[e];
    layout->named[e] = offset != kMissingTrack && offset != kCutOffEntry &&
                       offset < names_below &&
                       !(old_table && e >= kOldTrackTableEntries);
    if (!layout->named[e]) continue;
    const ReadResult counted =
        read_sector_count(image, offset, &layout->count[e]);
    if (!counted.ok) return read_failed(counted.error);
    if (layout->count[e] < 0) continue;
    SectorHeader first{};
    const ReadResult read = read_sector_header(image, &first);
    if (!read.ok) return read_failed(read.error);
    first_n[e] = first.n;
    first_c[e] = first.c;
    first_h[e] = first.h;
  }
  find_track_ends(layout);
  std::memcpy(layout->first_count, layout->count, sizeof layout->count);
  std::memset(layout->order_length, 0, sizeof layout->order_length);
  if (rules.salvage) {
    const LayoutResult voted = vote_counts(image, layout);
    if (voted.status != LayoutStatus::kLaidOut) return voted;
  }

  // A one-sided disk whose entry 1 names cylinder 1 of side 0, as far as
  // that track's first header tells, is stored a track an entry; so is a
  // disk whose media byte names no medium when that header says so.
  const int media = got > kMediaByte ? header[kMediaByte] : -1;
  const bool entry1_is_cylinder1 = first_c[1] == 1 && first_h[1] == 0;
  layout->track_an_entry =
      layout->named[1] && ((media == kMedia1D || media == kMedia1DD)
                               ? layout->count[1] < 0 || entry1_is_cylinder1
                               : !is_known_media(media) && entry1_is_cylinder1);
  bool side1_named = false;
  for (int c = 0; c < kCylinders; ++c) {
    side1_named = side1_named || names_track(*layout, c, 1);
  }

  DiskGeometry& g = layout->geometry;
  g = DiskGeometry{};
  g.first_side = sides == SideChoice::kSide1 ? 1 : 0;
  g.last_side = sides == SideChoice::kSide0                  ? 0
                : sides == SideChoice::kSide1 || side1_named ? 1
                                                             : 0;
  g.cylinders = last_cylinder(*layout, g) + 1;
  if (g.cylinders == 0) return LayoutResult{LayoutStatus::kNoTrack, 0};

  // A readable track's vote for the geometry: its count and the N of its
  // first sector.
  GeometryVotes& votes = layout->votes;
  std::memset(&votes, 0, sizeof votes);
  int order = 0;
  int best_count = -1;
  int best_n = -1;
  for (int c = 0; c < g.cylinders; ++c) {
    for (int h = g.first_side; h <= g.last_side; ++h, ++order) {
      const int e = entry_of(*layout, c, h);
      if (e < 0) continue;
      const int count = layout->count[e];
      const int n = first_n[e];
      if (count < 1 || n < 0 || n > kLargestSizeCode) continue;
      if (votes.tracks[count][n]++ == 0) votes.first[count][n] = order;
      if (best_count < 0 ||
          votes.tracks[count][n] > votes.tracks[best_count][best_n] ||
          (votes.tracks[count][n] == votes.tracks[best_count][best_n] &&
           votes.first[count][n] < votes.first[best_count][best_n])) {
        best_count = count;
        best_n = n;
      }
    }
  }
  if (best_count < 0) return LayoutResult{LayoutStatus::kNoSector, 0};
  g.sectors = best_count;
  g.size_code = best_n;
  g.output_bytes = std::int64_t{g.cylinders} * sides_written(g) * g.sectors *
                   sector_data_size(g.size_code);
  return LayoutResult{LayoutStatus::kLaidOut, 0};
}
