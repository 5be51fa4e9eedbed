#include "disk_check.h"

#include <cerrno>
#include <cstring>

#include "track_walk.h"

namespace {

// --- the header ------------------------------------------------------------

HeaderTest first_failed_test(const HeaderCheck& check) {
  if (check.bytes_read < kImageHeaderBytes) return HeaderTest::kTooShort;
  if (!is_known_media(check.media)) return HeaderTest::kMediaByte;
  if (check.size_field < kImageHeaderBytes) return HeaderTest::kSizeField;
  return HeaderTest::kPasses;
}

// --- the layout ------------------------------------------------------------

// The highest cylinder with a present track on a side of |g|, or -1.
int last_cylinder(const DiskLayout& layout, const DiskGeometry& g) {
  for (int c = kCylinders - 1; c >= 0; --c) {
    for (int h = g.first_side; h <= g.last_side; ++h) {
      if (is_present(layout, c, h)) return c;
    }
  }
  return -1;
}

// --- one track -------------------------------------------------------------

struct TrackWalkContext {
  const DiskGeometry* geometry;
  std::int64_t file_size;
  TrackCheck* check;
  unsigned char* data;
};

// True when the 128 << N data bytes of a sector whose header ends at
// |data_at| run past |file_size|, for any N up to 255.
bool data_runs_past(std::int64_t data_at, int n, std::int64_t file_size) {
  const std::int64_t room = file_size - data_at;
  return n >= 48 || room < (std::int64_t{128} << n);
}

// What the sector comes to. A sector that the file cuts, in its header or
// in its data, is cut short whatever its N: a size code above 5 ends the
// track only when the file holds the 128 << N bytes it stands for.
SectorFate fate_of(const SectorVisit& sector, const DiskGeometry& g,
                   std::int64_t file_size, const bool* taken) {
  const SectorHeader& h = sector.header;
  if (h.length < kSectorHeaderBytes || sector.end == SectorEnd::kCut) {
    return SectorFate::kCut;
  }
  if (sector.end == SectorEnd::kSizeCode) {
    const std::int64_t data_at = sector.offset + kSectorHeaderBytes;
    return data_runs_past(data_at, h.n, file_size) ? SectorFate::kCut
                                                   : SectorFate::kEndsTrack;
  }
  if (h.r < 1 || h.r > g.sectors) return SectorFate::kOutside;
  if (h.n != g.size_code) return SectorFate::kOtherSize;
  if (taken[h.r]) return SectorFate::kTwice;
  return SectorFate::kTaken;
}

bool place_sector(void* context, const SectorVisit& sector) {
  TrackWalkContext& walk = *static_cast<TrackWalkContext*>(context);
  TrackCheck& check = *walk.check;
  const int i = sector.position - 1;
  const SectorFate fate =
      fate_of(sector, *walk.geometry, walk.file_size, check.taken);
  const SectorHeader& header = sector.header;
  check.positions[i] = {fate, header.r, header.n, header.bytes[kMarkByte],
                        header.bytes[kStatusByte]};
  if (fate == SectorFate::kTaken) {
    check.taken[sector.header.r] = true;
    if (walk.data != nullptr) {
      const std::size_t size = sector_data_size(walk.geometry->size_code);
      std::memcpy(walk.data + (sector.header.r - 1) * size, sector.data, size);
    }
  }
  return true;
}

void add_finding(TrackCheck* check, Finding what, int value, int size_code = 0,
                 int status = 0) {
  check->findings[check->finding_count++] = {
      what, check->cylinder, check->side, value, size_code, status};
}

// The findings of a walked track, in the order in which they are reported.
void list_findings(const DiskGeometry& g, TrackCheck* check) {
  for (int i = 0; i < check->walked; ++i) {
    const int position = i + 1;
    const SectorSeen& s = check->positions[i];
    switch (s.fate) {
      case SectorFate::kTaken:
        if (s.mark == kDeletedMark) {
          add_finding(check, Finding::kDeletedMark, s.r);
        }
        if (s.status != 0) {
          add_finding(check, Finding::kStatus, s.r, 0, s.status);
        }
        break;
      case SectorFate::kOutside:
        add_finding(check, Finding::kOutside, s.r);
        break;
      case SectorFate::kOtherSize:
        add_finding(check, Finding::kOtherSize, s.r, s.n);
        break;
      case SectorFate::kTwice:
        add_finding(check, Finding::kTwice, s.r);
        break;
      case SectorFate::kEndsTrack:
        add_finding(check, Finding::kSizeCodeEnds, position, s.n);
        break;
      case SectorFate::kCut:
        add_finding(check, Finding::kFileEnds, position);
        break;
    }
  }
  for (int r = 1; r <= g.sectors; ++r) {
    if (!check->taken[r]) add_finding(check, Finding::kNoSector, r);
  }
}

}  // namespace

bool check_header(std::FILE* image, HeaderCheck* check) {
  unsigned char bytes[kImageHeaderBytes];
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, image);
  if (got < sizeof bytes && std::ferror(image)) return false;
  *check = HeaderCheck{};
  check->bytes_read = static_cast<std::int64_t>(got);
  check->media = got > kMediaByte ? bytes[kMediaByte] : -1;
  check->size_field = got >= kSizeField + 4 ? little_endian(bytes + kSizeField, 4)
                                            : 0;
  check->test = first_failed_test(*check);
  return true;
}

void format_header_test(char (&text)[kHeaderMessageBytes],
                        const HeaderCheck& check) {
  switch (check.test) {
    case HeaderTest::kPasses:
      std::snprintf(text, sizeof text, "a D88 image");
      return;
    case HeaderTest::kTooShort:
      std::snprintf(text, sizeof text,
                    "not a D88 image: %lld bytes, shorter than its %lld-byte "
                    "header",
                    static_cast<long long>(check.bytes_read),
                    static_cast<long long>(kImageHeaderBytes));
      return;
    case HeaderTest::kMediaByte:
      std::snprintf(text, sizeof text, "not a D88 image: media byte 0x%02x",
                    static_cast<unsigned>(check.media));
      return;
    case HeaderTest::kSizeField:
      std::snprintf(text, sizeof text,
                    "not a D88 image: size field %lu, below %lld",
                    static_cast<unsigned long>(check.size_field),
                    static_cast<long long>(kImageHeaderBytes));
      return;
  }
}

LayoutStatus lay_out_disk(std::FILE* image, SideChoice sides,
                          DiskLayout* layout) {
  if (!read_track_table(image, &layout->table)) return LayoutStatus::kReadFailed;
  // The end of a block device, like that of a file, is where SEEK_END puts
  // the stream.
  if (fseeko(image, 0, SEEK_END) != 0) return LayoutStatus::kReadFailed;
  layout->file_size = ftello(image);
  if (layout->file_size < 0) return LayoutStatus::kReadFailed;
  // The N of each present track's first sector. The file holds the five
  // bytes through the count, so the header's first four are always read.
  int first_n[kTrackTableEntries];
  bool side1_present = false;
  for (int e = 0; e < kTrackTableEntries; ++e) {
    layout->count[e] = -1;
    first_n[e] = -1;
    const std::int64_t offset = layout->table.offset[e];
    if (offset == kMissingTrack) continue;
    if (!read_sector_count(image, offset, &layout->count[e])) {
      return LayoutStatus::kReadFailed;
    }
    if (layout->count[e] < 0) continue;
    SectorHeader header{};
    if (!read_sector_header(image, &header)) return LayoutStatus::kReadFailed;
    first_n[e] = header.n;
    side1_present = side1_present || e % kSides == 1;
  }

  DiskGeometry& g = layout->geometry;
  g = DiskGeometry{};
  g.first_side = sides == SideChoice::kSide1 ? 1 : 0;
  g.last_side = sides == SideChoice::kSide0                         ? 0
                : sides == SideChoice::kSide1 || side1_present ? 1
                                                                   : 0;
  g.cylinders = last_cylinder(*layout, g) + 1;
  if (g.cylinders == 0) return LayoutStatus::kNoTrack;

  // A track's vote for the geometry: its count and the N of its first
  // sector.
  GeometryVotes& votes = layout->votes;
  std::memset(&votes, 0, sizeof votes);
  int order = 0;
  int best_count = -1;
  int best_n = -1;
  for (int c = 0; c < g.cylinders; ++c) {
    for (int h = g.first_side; h <= g.last_side; ++h, ++order) {
      const int e = track_entry(c, h);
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
  if (best_count < 0) return LayoutStatus::kNoSector;
  g.sectors = best_count;
  g.size_code = best_n;
  g.output_bytes = std::int64_t{g.cylinders} * sides_written(g) * g.sectors *
                   sector_data_size(g.size_code);
  return LayoutStatus::kLaidOut;
}

bool check_track(std::FILE* image, const DiskLayout& layout, int c, int h,
                 TrackCheck* check, unsigned char* data) {
  const DiskGeometry& g = layout.geometry;
  check->cylinder = c;
  check->side = h;
  check->count = layout.count[track_entry(c, h)];
  check->walked = 0;
  check->finding_count = 0;
  std::memset(check->taken, 0, sizeof check->taken);
  check->first = {Finding::kFits, c, h, 0, 0, 0};

  if (check->count < 0) {
    add_finding(check, Finding::kNoSuchTrack, 0);
    check->first = check->findings[0];
    return true;
  }
  TrackWalkContext context{&g, layout.file_size, check, data};
  const TrackResult walked =
      walk_track(image, layout.table.offset[track_entry(c, h)],
                 kKnownSizeCodes, place_sector, &context);
  if (walked.status == TrackStatus::kReadFailed) {
    errno = walked.error_number;
    return false;
  }
  // The file changed since the first pass: the track is missing now.
  if (walked.status == TrackStatus::kNoCount) {
    check->count = -1;
    add_finding(check, Finding::kNoSuchTrack, 0);
    check->first = check->findings[0];
    return true;
  }
  check->count = walked.count;
  check->walked = walked.walked;
  list_findings(g, check);

  if (check->count != g.sectors) {
    check->first = {Finding::kCount, c, h, check->count, 0, 0};
    return true;
  }
  for (int i = 0; i < check->finding_count; ++i) {
    if (is_fault(check->findings[i].what)) {
      check->first = check->findings[i];
      break;
    }
  }
  return true;
}

bool find_first_misfit(std::FILE* image, const DiskLayout& layout,
                       TrackCheck* check) {
  const DiskGeometry& g = layout.geometry;
  for (int c = 0; c < g.cylinders; ++c) {
    for (int h = g.first_side; h <= g.last_side; ++h) {
      if (!check_track(image, layout, c, h, check, nullptr)) return false;
      if (check->first.what != Finding::kFits) return true;
    }
  }
  return true;
}

void format_finding(char (&text)[kFindingMessageBytes],
                    const DiskGeometry& g, const TrackFinding& f) {
  const int c = f.cylinder;
  const int h = f.side;
  switch (f.what) {
    case Finding::kFits:
      std::snprintf(text, sizeof text, "cylinder %d side %d: fits", c, h);
      return;
    case Finding::kNoSuchTrack:
      std::snprintf(text, sizeof text, "cylinder %d side %d: no such track", c,
                    h);
      return;
    case Finding::kCount:
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d: count %d, the disk's tracks have %d",
                    c, h, f.value, g.sectors);
      return;
    case Finding::kNoSector:
      std::snprintf(text, sizeof text, "cylinder %d side %d: no sector %d", c,
                    h, f.value);
      return;
    case Finding::kTwice:
      std::snprintf(text, sizeof text, "cylinder %d side %d: sector %d twice",
                    c, h, f.value);
      return;
    case Finding::kOutside:
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d: sector %d outside 1 to %d", c, h,
                    f.value, g.sectors);
      return;
    case Finding::kOtherSize:
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d: sector %d is %d bytes, the disk's "
                    "are %d",
                    c, h, f.value, sector_data_size(f.size_code),
                    sector_data_size(g.size_code));
      return;
    case Finding::kSizeCodeEnds:
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d: position %d has size code %d, which "
                    "ends the track",
                    c, h, f.value, f.size_code);
      return;
    case Finding::kFileEnds:
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d: the file ends at position %d", c, h,
                    f.value);
      return;
    case Finding::kDeletedMark:
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d sector %d: deleted mark", c, h,
                    f.value);
      return;
    case Finding::kStatus:
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d sector %d: status 0x%02x", c, h,
                    f.value, static_cast<unsigned>(f.status));
      return;
  }
}
