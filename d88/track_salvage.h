// The rules of salvage that read more of a track than its first header:
// the count most of its headers give, and the place of a sector whose R is
// damaged, by the order that the disk's other tracks store their R in.
// Used by the layout and the check of a track (disk_check.h) alone.
#ifndef D88_TRACK_SALVAGE_H_
#define D88_TRACK_SALVAGE_H_

#include <cstdint>

#include "d88.h"
#include "disk_check.h"

/// The headers that a track's bytes hold, from its offset to its end,
/// each found where the one before it ends.
struct TrackScan {
  int count;    // the count most of the headers give (vote_track_count)
  int headers;  // headers found, up to kLargestCount
  unsigned char r[kLargestCount];  // their R, in stored order
};

/// Reads the headers of the track at |offset| up to |track_end| and votes
/// for its count: the count, 1 to 255, that most of them give; counts of 0
/// do not vote, since some writers give the count in the first header
/// only. Of counts with as many votes, the largest that the bytes hold;
/// a count they cannot hold gives way to the sectors they hold, when
/// |end_is_sure| (the track's end is not where the file was cut). With no
/// vote, the first header's count, |first_count|.
ReadResult scan_track(DiskReader* image, std::int64_t offset,
                      std::int64_t track_end, bool end_is_sure, int first_count,
                      TrackScan* scan);

/// What the disk's order says of a walked track (check_track): the
/// position to take as another R, or the R of which neither claim is
/// kept, in |check|'s renamed_* and neither_r; both 0 when neither rule
/// applies.
void match_disk_order(const DiskLayout& layout, TrackCheck* check);

#endif  // D88_TRACK_SALVAGE_H_
