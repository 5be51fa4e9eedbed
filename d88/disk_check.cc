// One track checked against the geometry, and the first that does not fit.
#include "disk_check.h"

#include <cstring>

#include "disk_reader.h"
#include "track_salvage.h"
#include "track_walk.h"

namespace {

// What each check returns once its reads have all succeeded.
constexpr ReadResult kReadsSucceeded{true, 0};

// --- one track -------------------------------------------------------------

struct TrackWalkContext {
  const DiskGeometry* geometry;
  TrackCheck* check;
  unsigned char* data;
};

// The R that the sector at |position| is taken by: its header's, unless
// the disk's order names another there.
int effective_r(const TrackCheck& check, int position, int stored_r) {
  return position == check.renamed_position ? check.renamed_r : stored_r;
}

// What the sector comes to. A header that the end of the disk cuts ends the
// track; so does a size code above 5 that nothing else gets past. A sector
// that would be taken keeps what the disk holds of it; one of another N
// runs past the end of the disk.
SectorFate fate_of(const SectorVisit& sector, const DiskGeometry& g,
                   const TrackCheck& check, int r) {
  const bool* taken = check.taken;
  const SectorHeader& h = sector.header;
  if (h.length < kSectorHeaderBytes) return SectorFate::kCut;
  if (sector.end == SectorEnd::kSizeCode) return SectorFate::kEndsTrack;
  const bool neither = r == check.neither_r && r != 0;
  const bool fits = r >= 1 && r <= g.sectors && !taken[r] && !neither;
  if (sector.by_length) return SectorFate::kByLength;
  if (sector.end == SectorEnd::kCut) {
    if (h.n != g.size_code) return SectorFate::kRunsPast;
    return fits ? SectorFate::kTakenCut : SectorFate::kCut;
  }
  if (r < 1 || r > g.sectors) return SectorFate::kOutside;
  if (neither) return SectorFate::kNeither;
  if (h.n != g.size_code) return SectorFate::kOtherSize;
  if (taken[r]) return SectorFate::kTwice;
  return SectorFate::kTaken;
}

bool place_sector(void* context, const SectorVisit& sector) {
  TrackWalkContext& walk = *static_cast<TrackWalkContext*>(context);
  TrackCheck& check = *walk.check;
  const DiskGeometry& g = *walk.geometry;
  const int i = sector.position - 1;
  const SectorHeader& header = sector.header;
  const int r = effective_r(check, sector.position, header.r);
  const SectorFate fate = fate_of(sector, g, check, r);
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
       static_cast<std::size_t>(data_length) == size && r >= 1 &&
       r <= g.sectors && !check.taken[r] && r != check.neither_r);
  check.positions[i] = {fate,
                        r,
                        header.n,
                        header.bytes[kMarkByte],
                        header.bytes[kStatusByte],
                        data_length,
                        bytes_kept,
                        taken,
                        header.r,
                        header.bytes[kCountByte]};
  if (taken) {
    check.taken[r] = true;
    const std::size_t kept =
        fate == SectorFate::kTakenCut ? sector.data_bytes : size;
    if (fate == SectorFate::kTakenCut) {
      check.cut_r = r;
      check.cut_kept = bytes_kept;
    }
    if (walk.data != nullptr) {
      std::memcpy(walk.data + (r - 1) * size, sector.data, kept);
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

// The deleted mark and the status of a sector that is taken, by the R it
// is taken as.
void add_notes(TrackCheck* check, const SectorSeen& s) {
  if (!s.taken) return;
  if (s.mark == kDeletedMark) {
    add_finding(check, of_sector(Finding::kDeletedMark, s.r));
  }
  if (s.status != 0) {
    TrackFinding f = of_sector(Finding::kStatus, s.r);
    f.status = s.status;
    add_finding(check, f);
  }
}

// The position at which the sector that two claim of |r| was first met.
int first_claim(const TrackCheck& check, int r) {
  int p = 1;
  while (p < check.walked && check.positions[p - 1].stored_r != r) ++p;
  return p;
}

// What salvage says of the sector at |position| before its fate: a count
// other than the track's, when the track's is not its first header's; the
// R that the disk's order takes it as.
void add_salvage_findings(int first_count, int position, TrackCheck* check) {
  const SectorSeen& s = check->positions[position - 1];
  if (first_count != check->count && s.count != check->count) {
    TrackFinding f = at_position(Finding::kCountVote, position);
    f.count = s.count;
    f.track_count = check->count;
    add_finding(check, f);
  }
  if (position == check->renamed_position) {
    TrackFinding f = at_position(Finding::kTakenAs, position);
    f.r = s.r;
    f.stored_r = s.stored_r;
    add_finding(check, f);
  }
}

// The findings of a walked track, in the order in which they are reported.
void list_findings(const DiskLayout& layout, int first_count,
                   TrackCheck* check) {
  const DiskGeometry& g = layout.geometry;
  for (int i = 0; i < check->walked; ++i) {
    const int position = i + 1;
    if (layout.salvage) add_salvage_findings(first_count, position, check);
    const SectorSeen& s = check->positions[i];
    TrackFinding f{};
    switch (s.fate) {
      case SectorFate::kTakenCut:
        f = at_position(Finding::kCutShort, position, s.n);
        f.bytes_kept = s.bytes_kept;
        add_finding(check, f);
        add_notes(check, s);
        break;
      case SectorFate::kByLength:
        f = at_position(Finding::kByLength, position, s.n);
        f.data_length = s.data_length;
        add_finding(check, f);
        add_notes(check, s);
        break;
      case SectorFate::kRunsPast:
        add_finding(check, at_position(Finding::kRunsPast, position, s.n));
        break;
      case SectorFate::kTaken:
        add_notes(check, s);
        break;
      case SectorFate::kNeither:
        // Told once, at the second claim.
        if (first_claim(*check, s.r) != position) {
          f = of_sector(Finding::kNeitherKept, s.r);
          f.position = first_claim(*check, s.r);
          f.second_position = position;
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
    if (!check->taken[r] && r != check->neither_r) {
      add_finding(check, of_sector(Finding::kNoSector, r));
    }
  }
}

}  // namespace

ReadResult check_track(DiskReader* image, const DiskLayout& layout, int c,
                       int h, TrackCheck* check, unsigned char* data) {
  const DiskGeometry& g = layout.geometry;
  check->cylinder = c;
  check->side = h;
  check->walked = 0;
  check->finding_count = 0;
  check->cut_r = 0;
  check->cut_kept = 0;
  check->renamed_position = check->renamed_r = check->neither_r = 0;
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
  const int count = layout.salvage ? layout.count[e] : -1;
  TrackResult walked = walk_track_leading_on(image, offset, layout.track_end[e],
                                             place_sector, &context, count);
  if (layout.salvage && walked.status != TrackStatus::kReadFailed &&
      walked.status != TrackStatus::kNoCount) {
    check->count = walked.count;
    check->walked = walked.walked;
    match_disk_order(layout, check);
    // The walk again, with the sector that the order names placed by it.
    if (check->renamed_position != 0 || check->neither_r != 0) {
      check->cut_r = check->cut_kept = 0;
      std::memset(check->taken, 0, sizeof check->taken);
      walked = walk_track_leading_on(image, offset, layout.track_end[e],
                                     place_sector, &context, count);
    }
  }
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
  list_findings(layout, layout.first_count[e], check);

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
