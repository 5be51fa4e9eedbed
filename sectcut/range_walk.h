// The walk that copies a range of sector positions of a D88 image's side-0
// tracks into a plain file.
#ifndef SECTCUT_RANGE_WALK_H_
#define SECTCUT_RANGE_WALK_H_

#include <cstdio>

#include "cut_rules.h"
#include "d88.h"
#include "opener.h"

// Where the copied bytes go: the walk calls output.open(context) once, when
// it has its first byte to write, and writes to the stream it returns, open
// in binary mode and empty; nullptr when the output cannot be opened, and
// the opener holds why. So a walk that stops before it has anything to
// write, or selects nothing, never calls it.

enum class RangeStatus {
  kDone,
  kStopped,      // stop, track, header: an image error that sectcut reports
  kReadFailed,   // error_number: errno of the failed read of the image
  kOpenFailed,   // the output could not be opened; the opener says why
  kWriteFailed,  // error_number: errno of the failed write of the output
};

struct RangeResult {
  RangeStatus status;
  Stop stop;
  int track;
  SectorHeader header;
  int error_number;
};

/// Walks side-0 tracks range.start_track to range.end_track of |image| and
/// writes the data of the selected sector positions to |output|, in image
/// order. Every sector of those tracks is read and tested, selected or not.
/// A track whose sector count cannot be read is one the image does not hold.
/// Stops at the first image error; the output then holds the selected bytes
/// read before it, the first part of a cut selected sector included.
/// |range| must name tracks from 0 on, the end track not below the start
/// track; track numbers past the side-0 table are missing tracks.
RangeResult copy_sector_range(DiskReader* image, OutputOpener output,
                              const SectorRange& range);

#endif  // SECTCUT_RANGE_WALK_H_
