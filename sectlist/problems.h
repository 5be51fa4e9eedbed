// The problem list of sectlist's default listing, in sectcut's terms: each
// place where sectcut stops, and each thing it reads over that a user
// should know; and the lines that say where and why sectcut stops. The list
// is drawn from the walk first, then printed, so that the listing and the
// warnings field of the short listing never disagree.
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

/// One line of the problem list; what it says is read from the walk.
struct Problem {
  enum Kind : unsigned char {
    kTrailingBytes,  // warning: bytes after the last disk that are no disk
    kTruncated,      // warning: a size field past the end of the file
    kCountHighByte,  // warning: the first header's count is over 0xff
    kCountDiffers,   // warning: at |position|, another count than the first
    kDataSize,       // warning: at |position|, a data size field not 256
    kMark,           // warning: at |position|, a mark that is not 0
    kStatus,         // warning: at |position|, a status that is not 0
    kStops,          // where sectcut stops on the track
    kMissedCounts,   // the tracks that miss their count for the reason that
                     // this one misses it, of which this is the first
    kSectorSize,     // no track starts with a sector that sectcut copies;
                     // this track's first sector tells their size
  } kind;
  unsigned char track;
  unsigned char position;
};

/// The most lines a disk's list holds: two for the file, and for each
/// track its count, four for each position and where it stops.
constexpr int kMostProblems = 2 + kSide0Tracks * (2 + 4 * kLargestCount);

/// The problem list of one disk, in the order it is printed.
struct ProblemList {
  int count;
  /// sectflat's lines for the disk without -f, printed after |lines|, and
  /// counted, when they are warnings, in |warnings|.
  int sectflat_lines;
  int warnings;
  Problem lines[kMostProblems];
};

/// Finds the problems of |w|: bytes after the last disk that are no disk,
/// or a size field past the end of the file; then each track's problems.
/// On a disk none of whose tracks starts with a 256-byte sector, where
/// sectcut stops at the first sector of each, one line says so in the
/// place of those stops.
void find_problems(const ImageWalk& w, ProblemList* problems);

/// Prints |problems| of |w| after the track lines, a blank line before the
/// first, then what sectflat says of the disk without -f; nothing when
/// there are none.
void print_problems(const ImageWalk& w, const ProblemList& problems);

#endif  // SECTLIST_PROBLEMS_H_
