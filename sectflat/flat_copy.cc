/*
 * Checks the tracks of a laid-out disk and writes them as a plain image, one whole track per
 * write. The passes go through the cylinders in order, and the sides within each, and check_track
 * refills the shared FlatWork for every track. check_every_track and copy_while_checking start the
 * notes afresh and gather them, for report_notes to turn back into findings later.
 * copy_every_track reports findings at once and leaves the notes alone.
 */
#include "flat_copy.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

constexpr FlatResult kDone{FlatStatus::kDone, 0};

FlatResult failed(FlatStatus status, int error) { return {status, error}; }

std::size_t track_bytes(const DiskGeometry& g) {
  return static_cast<std::size_t>(sector_data_size(g.size_code)) * g.sectors;
}

// Keeps the notes of a track that fits: every finding it has is a deleted
// mark or a status.
void keep_notes(FlatWork* work) {
  const TrackCheck& track = work->track;
  // Notes past the capacity of the array are dropped silently, and the copy itself is not
  // affected.
  for (int i = 0; i < track.finding_count && work->note_count < kMostFlatNotes;
       ++i) {
    const TrackFinding& f = track.findings[i];
    work->notes[work->note_count++] = FlatNote{
        static_cast<unsigned char>(f.cylinder),
        static_cast<unsigned char>(f.side), static_cast<unsigned char>(f.r),
        static_cast<unsigned char>(f.what == Finding::kStatus ? f.status : 0)};
  }
}

}  // namespace

FlatResult check_every_track(DiskReader* image, const DiskLayout& layout,
                             FlatWork* work, const FlatReport& report) {
  const DiskGeometry& g = layout.geometry;
  TrackCheck& track = work->track;
  work->note_count = 0;
  bool all_fit = true;
  for (int c = 0; c < g.cylinders; ++c) {
    for (int h = g.first_side; h <= g.last_side; ++h) {
      const ReadResult checked =
          check_track(image, layout, c, h, &track, nullptr);
      if (!checked.ok) return failed(FlatStatus::kReadFailed, checked.error);
      if (track.first.what != Finding::kFits) {
        // The loop goes on after a misfit, so one run names every track that does not fit.
        report.misfit(report.context, track.first);
        all_fit = false;
      } else {
        keep_notes(work);
      }
    }
  }
  return all_fit ? kDone : failed(FlatStatus::kMisfit, 0);
}

FlatResult copy_while_checking(DiskReader* image, const DiskLayout& layout,
                               std::FILE* out, FlatWork* work,
                               const FlatReport& report) {
  const DiskGeometry& g = layout.geometry;
  const std::size_t bytes = track_bytes(g);
  TrackCheck& track = work->track;
  work->note_count = 0;
  bool all_fit = true;
  int write_errno = 0;
  for (int c = 0; c < g.cylinders; ++c) {
    for (int h = g.first_side; h <= g.last_side; ++h) {
      const ReadResult checked = check_track(
          image, layout, c, h, &track, all_fit ? work->track_data : nullptr);
      if (!checked.ok) return failed(FlatStatus::kReadFailed, checked.error);
      if (track.first.what != Finding::kFits) {
        all_fit = false;
        report.misfit(report.context, track.first);
        continue;
      }
      // A failed write ends only the writing. The checks continue, because a misfit on a later
      // track takes precedence over the write error.
      if (!all_fit || write_errno != 0) continue;
      keep_notes(work);
      if (std::fwrite(work->track_data, 1, bytes, out) != bytes) {
        // A short write need not set errno. EIO keeps write_errno nonzero, which is what stops
        // further writes and yields kWriteFailed below.
        write_errno = errno != 0 ? errno : EIO;
      }
    }
  }
  if (!all_fit) return failed(FlatStatus::kMisfit, 0);
  if (write_errno != 0) return failed(FlatStatus::kWriteFailed, write_errno);
  return kDone;
}

TrackFinding finding_of(const FlatNote& note) {
  TrackFinding f{};
  f.what = note.status == 0 ? Finding::kDeletedMark : Finding::kStatus;
  f.cylinder = note.cylinder;
  f.side = note.side;
  f.r = note.r;
  f.status = note.status;
  return f;
}

void report_notes(const FlatWork& work, const FlatReport& report) {
  for (int i = 0; i < work.note_count; ++i) {
    report.warning(report.context, finding_of(work.notes[i]));
  }
}

void fill_track(const DiskGeometry& g, const TrackCheck& track,
                unsigned char fill, unsigned char* data) {
  const std::size_t sector_bytes = sector_data_size(g.size_code);
  // R counts from 1 and the data from 0, so with sectors of 256 bytes R 3 starts at byte 512.
  for (int r = 1; r <= g.sectors; ++r) {
    if (!track.taken[r]) {
      std::memset(data + (r - 1) * sector_bytes, fill, sector_bytes);
    }
  }
  // What the end of the disk cut off a sector is filled after the bytes
  // that survive.
  if (track.cut_r != 0) {
    // With sectors of 256 bytes, cut_r 2 and cut_kept 100, bytes 356 to 511 of the track are
    // filled and 256 to 355 stay.
    const std::size_t kept = static_cast<std::size_t>(track.cut_kept);
    std::memset(data + (track.cut_r - 1) * sector_bytes + kept, fill,
                sector_bytes - kept);
  }
}

FlatResult copy_every_track(DiskReader* image, const DiskLayout& layout,
                            int fill, std::FILE* out, FlatWork* work,
                            const FlatReport& report) {
  const DiskGeometry& g = layout.geometry;
  const std::size_t bytes = track_bytes(g);
  TrackCheck& track = work->track;
  for (int c = 0; c < g.cylinders; ++c) {
    for (int h = g.first_side; h <= g.last_side; ++h) {
      const ReadResult checked =
          check_track(image, layout, c, h, &track, work->track_data);
      if (!checked.ok) return failed(FlatStatus::kReadFailed, checked.error);
      // Tested before the warnings and the write, so a strict run puts out nothing of a track that
      // fails here. The tracks before it are already written.
      if (fill < 0 && track.first.what != Finding::kFits) {
        report.misfit(report.context, track.first);
        return failed(FlatStatus::kMisfit, 0);
      }
      for (int i = 0; i < track.finding_count; ++i) {
        report.warning(report.context, track.findings[i]);
      }
      // Comes after check_track, whose record of taken and cut sectors it reads, and before the
      // write, which always puts out the full track size.
      fill_track(g, track, static_cast<unsigned char>(fill), work->track_data);
      if (std::fwrite(work->track_data, 1, bytes, out) != bytes) {
        return failed(FlatStatus::kWriteFailed, errno);
      }
    }
  }
  return kDone;
}
