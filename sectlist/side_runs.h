// The sectcut runs over a side: which run from track 0 position 1 copies
// every side-0 sector, or why none does and how far the longest goes; and
// the sector counts that the side-0 tracks share. Pure arithmetic on the
// walk of an image.
#ifndef SECTLIST_SIDE_RUNS_H_
#define SECTLIST_SIDE_RUNS_H_

#include "image_walk.h"

/// What keeps one sectcut run from track 0 position 1 from going further.
struct Obstacle {
  enum Kind { kGap, kStops, kLongEndTrack } kind;
  int track;
};

/// A sectcut run from track 0 position 1 to END-TRACK, END-SECTOR that
/// completes with status 0; end_track -1 when there is none.
struct Run {
  int end_track;
  int end_sector;
  long long bytes;
};

/// The runs from track 0 position 1 over the side-0 tracks.
struct SideRuns {
  bool any_track;  // the table names a side-0 track
  bool whole;      // |run| copies every side-0 sector
  // whole: the run that copies the side. Otherwise the longest run that
  // sectcut completes, which stops at |after|, while |blocks| says why no
  // run copies the side.
  Run run;
  Obstacle blocks;
  Obstacle after;
};

/// The run to |end_track|, every track up to which sectcut copies whole.
/// END-SECTOR reaches 16 positions at most; a last track without sectors is
/// walked and adds nothing, and any END-SECTOR will do.
Run run_to(const ImageWalk& w, int end_track);

/// The runs over the side-0 tracks of |w|.
SideRuns side_runs(const ImageWalk& w);

/// The count shared by every named track; kCountsUnknown when the table
/// names no track or none of their counts can be read, kMixedCounts when
/// they differ, also when some can be read and some cannot.
constexpr int kCountsUnknown = -1;
constexpr int kMixedCounts = -2;
int sectors_per_track(const ImageWalk& w);

/// The side-0 tracks that the table names.
int named_tracks(const ImageWalk& w);

/// The side-0 tracks that store their sectors out of R order, which
/// sectcut copies as they are stored: a position read whose R is below the
/// R of the position before it.
int interleaved_tracks(const ImageWalk& w);

#endif  // SECTLIST_SIDE_RUNS_H_
