/*
 * Judges a range, looks up a track's offset and turns the end of a walk into a message, all
 * without touching a file: stop_of picks the reason and format_stop words it.
 */
#include "cut_rules.h"

#include <cstdio>

const char* range_error(const SectorRange& range) {
  if (range.start_track < 0 || range.start_track > kLastTrackNumber) {
    return "start track no. illigal \n";
  }
  // The start track has passed by now, so an end track not below it cannot be negative either.
  if (range.end_track < range.start_track ||
      range.end_track > kLastTrackNumber) {
    return "end track no. illigal \n";
  }
  if (range.start_sector < kFirstSector || range.start_sector > kLastSector) {
    return "start sector no. illigal \n";
  }
  if (range.end_sector < kFirstSector || range.end_sector > kLastSector) {
    return "end sector no. illigal \n";
  }
  return nullptr;
}

std::int64_t track_offset(const TrackTable& table, int track) {
  // Only the upper bound is tested here, so the track must already be 0 or more.
  return track < kSide0Tracks ? table.offset[track_entry(track, 0)]
                              : kMissingTrack;
}

Stop stop_of(const TrackResult& walked) {
  if (walked.status == TrackStatus::kNoCount) return Stop::kTrackNotFound;
  return walked.end == SectorEnd::kSizeCode ? Stop::kIllegalN
                                            : Stop::kFileLength;
}

void format_stop(char (&text)[kStopMessageBytes], Stop stop, int track,
                 const SectorHeader& h) {
  if (stop == Stop::kTrackNotFound) {
    std::snprintf(text, sizeof text, "Track no.%d not found", track);
    return;
  }
  // The longest text, "File length" with four times ffffffff, is 60 characters and a terminating
  // zero, within the 80 bytes.
  std::snprintf(text, sizeof text, "%s illigal CHRN=%02x:%02x:%02x:%02x",
                stop == Stop::kIllegalN ? "N is" : "File length",
                static_cast<unsigned>(h.c), static_cast<unsigned>(h.h),
                static_cast<unsigned>(h.r), static_cast<unsigned>(h.n));
}
