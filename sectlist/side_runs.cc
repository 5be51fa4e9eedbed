#include "side_runs.h"

#include <algorithm>
#include <iterator>

Run run_to(const ImageWalk& w, int end_track) {
  long long bytes = 0;
  for (int t = 0; t < end_track; ++t) {
    bytes += static_cast<long long>(kSectcutSectorBytes) * w.tracks[t].count;
  }
  const int end_count = w.tracks[end_track].count;
  const int end_sector = std::min(end_count, kLastSector);
  bytes += static_cast<long long>(kSectcutSectorBytes) * end_sector;
  return {end_track, end_sector > 0 ? end_sector : kLastSector, bytes};
}

SideRuns side_runs(const ImageWalk& w) {
  int last = -1;
  for (int t = 0; t < kSide0Tracks; ++t) {
    if (is_named(w.tracks[t])) last = t;
  }
  SideRuns runs{};
  runs.any_track = last >= 0;
  if (!runs.any_track) return runs;
  // sectcut reads and tests every sector of every track of its range, so a
  // run ends before the first track that it misses or stops at.
  int first_bad = last + 1;
  for (int t = 0; t <= last && first_bad > last; ++t) {
    const TrackWalk& track = w.tracks[t];
    if (!is_named(track)) {
      runs.blocks = {Obstacle::kGap, t};
      first_bad = t;
    } else if (track.stops) {
      runs.blocks = {Obstacle::kStops, t};
      first_bad = t;
    }
  }
  runs.run = first_bad > 0 ? run_to(w, first_bad - 1) : Run{-1, 0, 0};
  const bool long_end =
      first_bad > 0 && w.tracks[first_bad - 1].count > kLastSector;
  runs.after =
      long_end ? Obstacle{Obstacle::kLongEndTrack, first_bad - 1} : runs.blocks;
  if (first_bad > last) {
    runs.whole = !long_end;
    runs.blocks = runs.after;
  }
  return runs;
}

int sectors_per_track(const ImageWalk& w) {
  bool any = false;
  int shared = kCountsUnknown;
  for (const TrackWalk& t : w.tracks) {
    if (!is_named(t)) continue;
    if (!any) {
      shared = t.count;
      any = true;
    } else if (t.count != shared) {
      return kMixedCounts;
    }
  }
  return shared;
}

int named_tracks(const ImageWalk& w) {
  return static_cast<int>(
      std::count_if(std::begin(w.tracks), std::end(w.tracks), is_named));
}

int interleaved_tracks(const ImageWalk& w) {
  return static_cast<int>(std::count_if(
      std::begin(w.tracks), std::end(w.tracks), [](const TrackWalk& t) {
        for (int p = 1; p < t.walked; ++p) {
          const int r = byte_at(t.headers[p], 2);
          const int before = byte_at(t.headers[p - 1], 2);
          if (r >= 0 && before >= 0 && r < before) return true;
        }
        return false;
      }));
}
