/*
 * Walks a run of tracks and writes the data of the selected sectors to one stream, opened on
 * demand. copy_sector_range finds each track's offset and gives walk_track the callback
 * copy_sector with a Copy that lives for the whole run. The callback writes, or records in that
 * Copy why it gave up, and the walk's status and those flags together decide the RangeResult.
 */
#include "range_walk.h"

#include <cerrno>
#include <cstddef>

#include "track_walk.h"

namespace {

// What the walk of one track needs to copy its selected sectors.
struct Copy {
  const SectorRange* range;
  int track;
  OutputOpener output;
  std::FILE* stream;  // opened with the first byte to write
  bool open_failed;
  bool write_failed;
  int error_number;
  SectorHeader last;  // the header of the sector walked last
};

// The two sector bounds apply only on their own tracks. From track 2 sector 5 to track 4 sector 3,
// track 2 gives positions from 5 on, track 3 all, track 4 those up to 3.
bool is_selected(const SectorRange& range, int track, int position) {
  if (track == range.start_track && position < range.start_sector) {
    return false;
  }
  if (track == range.end_track && position > range.end_sector) return false;
  return true;
}

bool copy_sector(void* context, const SectorVisit& sector) {
  Copy& copy = *static_cast<Copy*>(context);
  copy.last = sector.header;
  if (sector.data_bytes == 0 ||
      !is_selected(*copy.range, copy.track, sector.position)) {
    return true;
  }
  if (copy.stream == nullptr) {
    copy.stream = copy.output.open(copy.output.context);
    if (copy.stream == nullptr) {
      copy.open_failed = true;
      return false;
    }
  }
  if (std::fwrite(sector.data, 1, sector.data_bytes, copy.stream) !=
      sector.data_bytes) {
    copy.write_failed = true;
    // Saved at once, since a later library call may change errno before the result is built.
    copy.error_number = errno;
    return false;
  }
  return true;
}

RangeResult stopped(Stop stop, int track, const SectorHeader& header) {
  return {RangeStatus::kStopped, stop, track, header, 0};
}

RangeResult failure(RangeStatus status, int error_number) {
  return {status, Stop::kTrackNotFound, 0, {}, error_number};
}

}  // namespace

RangeResult copy_sector_range(DiskReader* image, OutputOpener output,
                              const SectorRange& range) {
  TrackTable table;
  const ReadResult read = read_track_table(image, &table);
  if (!read.ok) return failure(RangeStatus::kReadFailed, read.error);

  Copy copy{&range, 0, output, nullptr, false, false, 0, {}};
  for (int track = range.start_track; track <= range.end_track; ++track) {
    const std::int64_t offset = track_offset(table, track);
    if (offset == kMissingTrack) {
      return stopped(Stop::kTrackNotFound, track, {});
    }
    copy.track = track;
    const TrackResult walked =
        walk_track(image, offset, kSectcutSizeCodes, copy_sector, &copy);
    switch (walked.status) {
      case TrackStatus::kWalked:
        break;
      case TrackStatus::kNoCount:
        return stopped(stop_of(walked), track, {});
      case TrackStatus::kEnded:
        return stopped(stop_of(walked), track, copy.last);
      case TrackStatus::kStopped:
        // copy_sector sets one of its two flags before it returns false, so without open_failed
        // the cause is the write.
        if (copy.open_failed) return failure(RangeStatus::kOpenFailed, 0);
        return failure(RangeStatus::kWriteFailed, copy.error_number);
      case TrackStatus::kReadFailed:
        return failure(RangeStatus::kReadFailed, walked.error_number);
    }
  }
  // The stream is neither flushed nor closed here, so buffered bytes can still fail to be written
  // after kDone.
  return {RangeStatus::kDone, Stop::kTrackNotFound, 0, {}, 0};
}
