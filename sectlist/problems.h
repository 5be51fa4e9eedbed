// The problem list of sectlist's default listing, in sectcut's terms: each
// place where sectcut stops, and each thing it reads over that a user
// should know; and the lines that say where and why sectcut stops.
#ifndef SECTLIST_PROBLEMS_H_
#define SECTLIST_PROBLEMS_H_

#include "cut_rules.h"
#include "image_walk.h"
#include "side_runs.h"

/// The detail line that sectcut prints where the walk of track
/// |track_number| ends, without "Error!" and the line feed; "ok" when it
/// copies on.
void outcome_message(char (&text)[kStopMessageBytes], int track_number,
                     const TrackWalk& t);

/// The line of the problem list that says why a run goes no further,
/// without the line feed.
void print_obstacle(const ImageWalk& w, Obstacle obstacle);

/// Where the problem list goes: printed, or only counted, for the warnings
/// field of the short listing, so that the two never disagree.
struct Problems {
  bool print;
  bool any;  // a line has been printed
  int warnings;
};

/// The problem list, after the track lines: bytes after the last disk that
/// are no disk, or a size field past the end of the file; then each track's
/// problems.
void print_problems(const ImageWalk& w, Problems* problems);

#endif  // SECTLIST_PROBLEMS_H_
