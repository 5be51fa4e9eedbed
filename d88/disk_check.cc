#include "disk_check.h"

#include <algorithm>
#include <cstring>

#include "disk_reader.h"
#include "track_walk.h"

namespace {

// What each check returns once its reads have all succeeded.
constexpr ReadResult kReadsSucceeded{true, 0};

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

// --- one track -------------------------------------------------------------

struct TrackWalkContext {
  const DiskGeometry* geometry;
  TrackCheck* check;
  unsigned char* data;
};

// What the sector comes to. A header that the end of the disk cuts ends the
// track; so does a size code above 5 that nothing else gets past. A sector
// that would be taken keeps what the disk holds of it; one of another N
// runs past the end of the disk.
SectorFate fate_of(const SectorVisit& sector, const DiskGeometry& g,
                   const bool* taken) {
  const SectorHeader& h = sector.header;
  if (h.length < kSectorHeaderBytes) return SectorFate::kCut;
  if (sector.end == SectorEnd::kSizeCode) return SectorFate::kEndsTrack;
  const bool fits = h.r >= 1 && h.r <= g.sectors && !taken[h.r];
  if (sector.by_length) return SectorFate::kByLength;
  if (sector.end == SectorEnd::kCut) {
    if (h.n != g.size_code) return SectorFate::kRunsPast;
    return fits ? SectorFate::kTakenCut : SectorFate::kCut;
  }
  if (h.r < 1 || h.r > g.sectors) return SectorFate::kOutside;
  if (h.n != g.size_code) return SectorFate::kOtherSize;
  if (taken[h.r]) return SectorFate::kTwice;
  return SectorFate::kTaken;
}

bool place_sector(void* context, const SectorVisit& sector) {
  TrackWalkContext& walk = *static_cast<TrackWalkContext*>(context);
  TrackCheck& check = *walk.check;
  const DiskGeometry& g = *walk.geometry;
  const int i = sector.position - 1;
  const SectorFate fate = fate_of(sector, g, check.taken);
  const SectorHeader& header = sector.header;
  const std::size_t size = sector_data_size(g.size_code);
  const int data_length =
      static_cast<int>(little_endian(header.bytes + kDataSizeByte, 2));
  const int bytes_kept =
      fate == SectorFate::kTakenCut ? static_cast<int>(sector.data_bytes) : 0;
  // A sector stepped over by its length is taken when that length is the
  // disk's sector size and its R fits, and the disk holds all of it.
  const bool taken =
      fate == SectorFate::kTaken || fate == SectorFate::kTakenCut ||
      (fate == SectorFate::kByLength && sector.end == SectorEnd::kWhole &&
       static_cast<std::size_t>(data_length) == size && header.r >= 1 &&
       header.r <= g.sectors && !check.taken[header.r]);
  check.positions[i] = {fate,
                        header.r,
                        header.n,
                        header.bytes[kMarkByte],
                        header.bytes[kStatusByte],
                        data_length,
                        bytes_kept,
                        taken};
  if (taken) {
    check.taken[header.r] = true;
    const std::size_t kept =
        fate == SectorFate::kTakenCut ? sector.data_bytes : size;
    if (fate == SectorFate::kTakenCut) {
      check.cut_r = header.r;
      check.cut_kept = bytes_kept;
    }
    if (walk.data != nullptr) {
      std::memcpy(walk.data + (header.r - 1) * size, sector.data, kept);
    }
  }
  return true;
}

// A finding about sector |r| of the track; with r 0, about the track.
TrackFinding of_sector(Finding what, int r) {
  TrackFinding f{};
  f.what = what;
  f.r = r;
  return f;
}

// A finding about the sector at |position| of the track, whose N is
// |size_code|.
TrackFinding at_position(Finding what, int position, int size_code = 0) {
  TrackFinding f{};
  f.what = what;
  f.position = position;
  f.size_code = size_code;
  return f;
}

void add_finding(TrackCheck* check, TrackFinding finding) {
  finding.cylinder = check->cylinder;
  finding.side = check->side;
  check->findings[check->finding_count++] = finding;
}

// The findings of a walked track, in the order in which they are reported.
void list_findings(const DiskGeometry& g, TrackCheck* check) {
  for (int i = 0; i < check->walked; ++i) {
    const int position = i + 1;
    const SectorSeen& s = check->positions[i];
    TrackFinding f{};
    switch (s.fate) {
      case SectorFate::kTakenCut:
        f = at_position(Finding::kCutShort, position, s.n);
        f.bytes_kept = s.bytes_kept;
        add_finding(check, f);
        break;
      case SectorFate::kByLength:
        f = at_position(Finding::kByLength, position, s.n);
        f.data_length = s.data_length;
        add_finding(check, f);
        break;
      case SectorFate::kRunsPast:
        add_finding(check, at_position(Finding::kRunsPast, position, s.n));
        break;
      case SectorFate::kTaken:
        if (s.mark == kDeletedMark) {
          add_finding(check, of_sector(Finding::kDeletedMark, s.r));
        }
        if (s.status != 0) {
          f = of_sector(Finding::kStatus, s.r);
          f.status = s.status;
          add_finding(check, f);
        }
        break;
      case SectorFate::kOutside:
        add_finding(check, of_sector(Finding::kOutside, s.r));
        break;
      case SectorFate::kOtherSize:
        f = of_sector(Finding::kOtherSize, s.r);
        f.size_code = s.n;
        add_finding(check, f);
        break;
      case SectorFate::kTwice:
        add_finding(check, of_sector(Finding::kTwice, s.r));
        break;
      case SectorFate::kEndsTrack:
        add_finding(check, at_position(Finding::kSizeCodeEnds, position, s.n));
        break;
      case SectorFate::kCut:
        add_finding(check, at_position(Finding::kFileEnds, position));
        break;
    }
  }
  for (int r = 1; r <= g.sectors; ++r) {
    if (!check->taken[r]) add_finding(check, of_sector(Finding::kNoSector, r));
  }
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
                          DiskLayout* layout) {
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
                       offset < layout->size_field &&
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

  // A one-sided disk whose entry 1 names cylinder 1 of side 0, as far as
  // that track's first header tells, is stored a track an entry.
  const int media = got > kMediaByte ? header[kMediaByte] : -1;
  layout->track_an_entry =
      (media == kMedia1D || media == kMedia1DD) && layout->named[1] &&
      (layout->count[1] < 0 || (first_c[1] == 1 && first_h[1] == 0));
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

ReadResult check_track(DiskReader* image, const DiskLayout& layout, int c,
                       int h, TrackCheck* check, unsigned char* data) {
  const DiskGeometry& g = layout.geometry;
  check->cylinder = c;
  check->side = h;
  check->walked = 0;
  check->finding_count = 0;
  check->cut_r = 0;
  check->cut_kept = 0;
  std::memset(check->taken, 0, sizeof check->taken);
  check->first = TrackFinding{};
  check->first.cylinder = c;
  check->first.side = h;

  const int e = entry_of(layout, c, h);
  check->count = e >= 0 ? layout.count[e] : -1;
  if (check->count < 0) {
    add_finding(check,
                of_sector(names_track(layout, c, h) ? Finding::kTrackLost
                                                    : Finding::kNoSuchTrack,
                          0));
    check->first = check->findings[0];
    return kReadsSucceeded;
  }
  const std::int64_t offset = layout.table.offset[e];
  TrackWalkContext context{&g, check, data};
  const TrackResult walked = walk_track_leading_on(
      image, offset, layout.track_end[e], place_sector, &context);
  if (walked.status == TrackStatus::kReadFailed) {
    return ReadResult{false, walked.error_number};
  }
  // The file changed since the first pass: the track is missing now.
  if (walked.status == TrackStatus::kNoCount) {
    check->count = -1;
    add_finding(check, of_sector(Finding::kNoSuchTrack, 0));
    check->first = check->findings[0];
    return kReadsSucceeded;
  }
  check->count = walked.count;
  check->walked = walked.walked;
  list_findings(g, check);

  if (check->count != g.sectors) {
    check->first.what = Finding::kCount;
    check->first.count = check->count;
    return kReadsSucceeded;
  }
  for (int i = 0; i < check->finding_count; ++i) {
    if (is_fault(check->findings[i].what)) {
      check->first = check->findings[i];
      // Strict mode keeps no part of a sector: it says where the disk ends.
      if (check->first.what == Finding::kCutShort) {
        check->first.what = Finding::kFileEnds;
      }
      break;
    }
  }
  return kReadsSucceeded;
}

ReadResult find_first_misfit(DiskReader* image, const DiskLayout& layout,
                             TrackCheck* check) {
  const DiskGeometry& g = layout.geometry;
  for (int c = 0; c < g.cylinders; ++c) {
    for (int h = g.first_side; h <= g.last_side; ++h) {
      const ReadResult checked =
          check_track(image, layout, c, h, check, nullptr);
      if (!checked.ok) return checked;
      if (check->first.what != Finding::kFits) return kReadsSucceeded;
    }
  }
  return kReadsSucceeded;
}
