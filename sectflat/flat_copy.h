// sectflat's copy: a D88 disk, laid out by lay_out_disk (disk_check.h),
// written as a plain sector image, cylinder by cylinder, side 0 then side 1,
// each track's sectors in the order of their R; and the strict check that
// decides whether it is written at all.
//
// A run takes the passes that its output and its mode need:
//
//   check_every_track    strict, before an output that is not replaced is
//                        touched: every track that does not fit is found;
//   copy_while_checking  strict, into the temporary file of a replacement:
//                        the image is checked and copied in one pass;
//   copy_every_track     the copy, what is missing filled (or, strict, each
//                        track checked again, since the image may have
//                        changed since the check).
//
// Nothing here prints or ends the process: what a pass finds goes to the
// caller's FlatReport as it is found, in the order in which sectflat prints
// it, and each pass returns a FlatResult. The image is read through its
// disk reader (disk_reader.h).
#ifndef SECTFLAT_FLAT_COPY_H_
#define SECTFLAT_FLAT_COPY_H_

#include <cstdio>

#include "d88.h"
#include "disk_check.h"

/// A note of the strict copy into a temporary file: a deleted mark or a
/// status of a sector copied as it stands, kept until the run is known to
/// succeed, so that a run that fails reports its faults alone.
struct FlatNote {
  unsigned char cylinder;
  unsigned char side;
  unsigned char r;
  unsigned char status;  // 0: a deleted mark
};

/// A note for each sector of a disk, and one more for its status.
constexpr int kMostFlatNotes = kTrackTableEntries * kLargestCount * 2;

/// The memory of the passes: too large for the stack of every platform,
/// and the tools allocate none, so the caller holds it, in static storage.
/// One pass at a time uses it.
struct FlatWork {
  TrackCheck track;
  /// One track's data in R order: up to 255 sectors of 4096 bytes.
  unsigned char track_data[kLargestCount * sector_data_size(kLargestSizeCode)];
  FlatNote notes[kMostFlatNotes];
  int note_count;
};

/// Where a pass tells what it finds, as it finds it.
struct FlatReport {
  /// A track that does not fit, by its first fault.
  void (*misfit)(void* context, const TrackFinding& fault);
  /// A finding of a track that is copied: in strict mode only notes.
  void (*warning)(void* context, const TrackFinding& finding);
  void* context;
};

enum class FlatStatus {
  kDone,
  kMisfit,       // a track did not fit; the report was told of it
  kReadFailed,   // error: the error number of the failed read of the image
  kWriteFailed,  // error: errno of the failed write of the output
};

struct FlatResult {
  FlatStatus status;
  int error;
};

/// Checks every track of |layout| in the order in which they are written,
/// and tells |report| of each that does not fit; kMisfit when any does not.
/// The notes of the tracks that fit are kept in |work|, for report_notes:
/// what the copy warns of when every track fits. Stops at a failed read.
FlatResult check_every_track(DiskReader* image, const DiskLayout& layout,
                             FlatWork* work, const FlatReport& report);

/// The strict copy into |out|, a replacement's temporary file: each track
/// checked as it is copied. At the first track that does not fit the copy
/// stops writing and the check goes on, so that every misfit is told (the
/// caller removes the temporary file when it hears of the first); kMisfit
/// then. A failed write (errno, else EIO) ends the writing too, but is
/// returned only when every track fits. The notes of the tracks written
/// are kept in |work| for report_notes, which a run that succeeds calls.
/// Stops at a failed read.
FlatResult copy_while_checking(DiskReader* image, const DiskLayout& layout,
                               std::FILE* out, FlatWork* work,
                               const FlatReport& report);

/// The finding that |note| tells of: a deleted mark, or a status.
TrackFinding finding_of(const FlatNote& note);

/// Tells |report| of the notes that a strict pass kept, as warnings,
/// in the order in which it found them.
void report_notes(const FlatWork& work, const FlatReport& report);

/// Sets what a track leaves of |data| (n sectors of the disk's size, in R
/// order) to |fill|: each sector that no sector of the track took, and
/// the part of one that the end of the disk cut off.
void fill_track(const DiskGeometry& geometry, const TrackCheck& track,
                unsigned char fill, unsigned char* data);

/// The copy into |out|, track by track: each track walked, its findings
/// told to |report| as warnings, what is missing filled with |fill| (0 to
/// 255), and the track written. With a |fill| below 0 the copy is strict:
/// a track that does not fit, as the image changed since it was checked,
/// is told as a misfit and ends the copy (kMisfit), before anything of it
/// is written. Stops at a failed read or write.
FlatResult copy_every_track(DiskReader* image, const DiskLayout& layout,
                            int fill, std::FILE* out, FlatWork* work,
                            const FlatReport& report);

#endif  // SECTFLAT_FLAT_COPY_H_
