#include "problems.h"

#include <cstdio>

namespace {

// Why a track's walk ends before its count, when sectcut finds no count.
enum class NotFound { kPastTheEnd, kCountCut };

NotFound not_found_reason(const ImageWalk& w, const TrackWalk& t) {
  return t.offset < 0 || t.offset >= w.side0_end ? NotFound::kPastTheEnd
                                                 : NotFound::kCountCut;
}

const char* reason_text(NotFound reason) {
  return reason == NotFound::kPastTheEnd
             ? "the track's offset is at or past the end of the file"
             : "the file ends before the track's count";
}

// "track 12 position 3: sectcut stops with N is illigal CHRN=0c:00:03:02",
// without the line feed.
void print_stop(const ImageWalk& w, int track_number) {
  const TrackWalk& t = w.tracks[track_number];
  char message[kStopMessageBytes];
  outcome_message(message, track_number, t);
  if (t.stop != Stop::kTrackNotFound) {
    std::printf("track %d position %d: sectcut stops with %s", track_number,
                t.walked, message);
  } else {
    std::printf("track %d: sectcut stops with %s (%s)", track_number, message,
                reason_text(not_found_reason(w, t)));
  }
}

// Starts a line of the problem list, with a blank line before the first,
// and counts a warning; false when the line is only counted.
bool start_problem(Problems* p, bool warning) {
  if (warning) ++p->warnings;
  if (!p->print) return false;
  if (!p->any) std::putchar('\n');
  p->any = true;
  return true;
}

bool misses_count(const ImageWalk& w, int track_number, NotFound reason) {
  const TrackWalk& t = w.tracks[track_number];
  return is_named(t) && t.stops && t.stop == Stop::kTrackNotFound &&
         not_found_reason(w, t) == reason;
}

// Where sectcut finds no count on a track, on one line for every track that
// misses its count for the same reason, at the place of the first:
// "tracks 23-39: the track's offset is at or past the end of the file".
// Nothing at the places of the others.
void print_missed_count(const ImageWalk& w, int track_number,
                        Problems* problems) {
  const NotFound reason = not_found_reason(w, w.tracks[track_number]);
  for (int t = 0; t < track_number; ++t) {
    if (misses_count(w, t, reason)) return;
  }
  int hit = 0;
  for (int t = track_number; t < kSide0Tracks; ++t) {
    if (misses_count(w, t, reason)) ++hit;
  }
  if (!start_problem(problems, false)) return;
  if (hit == 1) {
    print_stop(w, track_number);
    std::putchar('\n');
    return;
  }
  std::fputs("tracks ", stdout);
  const char* separator = "";
  for (int t = track_number; t < kSide0Tracks; ++t) {
    if (!misses_count(w, t, reason)) continue;
    int end = t;
    while (end + 1 < kSide0Tracks && misses_count(w, end + 1, reason)) ++end;
    std::printf(end > t ? "%s%d-%d" : "%s%d", separator, t, end);
    separator = ", ";
    t = end;
  }
  std::printf(": %s\n", reason_text(reason));
}

// The problems of one track: where sectcut stops, and what it reads over
// on the sectors it copies.
void print_track_problems(const ImageWalk& w, int track_number,
                          Problems* problems) {
  const TrackWalk& t = w.tracks[track_number];
  if (t.count >= 0) {
    const int count = word_at(t.headers[0], kCountByte);
    if (count > 0xFF && start_problem(problems, true)) {
      std::printf(
          "track %d: warning: count 0x%04x in the first header; "
          "sectcut reads its low byte, %d\n",
          track_number, static_cast<unsigned>(count), t.count);
    }
  }
  for (int p = 1; p <= t.walked; ++p) {
    if (p == t.walked && t.stops) break;
    const HeaderBytes& h = t.headers[p - 1];
    auto warn = [&] {
      if (!start_problem(problems, true)) return false;
      std::printf("track %d position %d: warning: ", track_number, p);
      return true;
    };
    const int count = word_at(h, kCountByte);
    const int first_count = word_at(t.headers[0], kCountByte);
    if (p > 1 && count != first_count && warn()) {
      std::printf(
          "count %d differs from the first header's %d; sectcut "
          "reads only the first\n",
          count, first_count);
    }
    const int data_size = word_at(h, kDataSizeByte);
    if (data_size != kSectcutSectorBytes && warn()) {
      std::printf(
          "data size field %d on a 256-byte sector; sectcut copies "
          "256 bytes\n",
          data_size);
    }
    const int mark = byte_at(h, kMarkByte);
    if (mark != 0 && warn()) {
      if (mark == kDeletedMark) {
        std::fputs("deleted mark", stdout);
      } else {
        std::printf("mark 0x%02x", static_cast<unsigned>(mark));
      }
      std::fputs("; sectcut copies the sector like any other\n", stdout);
    }
    const int status = byte_at(h, kStatusByte);
    if (status != 0 && warn()) {
      std::printf(
          "status 0x%02x recorded when the disk was read; sectcut "
          "copies the data as stored\n",
          static_cast<unsigned>(status));
    }
  }
  if (!t.stops) return;
  if (t.stop == Stop::kTrackNotFound) {
    print_missed_count(w, track_number, problems);
  } else if (start_problem(problems, false)) {
    print_stop(w, track_number);
    std::putchar('\n');
  }
}

}  // namespace

void print_problems(const ImageWalk& w, Problems* problems) {
  const std::int64_t size = size_field(w);
  if (w.trailing_bytes > 0 && start_problem(problems, true)) {
    std::printf("warning: %lld bytes after disk %d are not a D88 disk\n",
                static_cast<long long>(w.trailing_bytes), w.extent.number);
  }
  if (size > w.file_size - w.extent.start && start_problem(problems, true)) {
    std::printf(
        "warning: size field %lld is larger than the file: the image "
        "is truncated\n",
        static_cast<long long>(size));
  }
  for (int t = 0; t < kSide0Tracks; ++t) {
    if (is_named(w.tracks[t])) print_track_problems(w, t, problems);
  }
}

void outcome_message(char (&text)[kStopMessageBytes], int track_number,
                     const TrackWalk& t) {
  if (!t.stops) {
    std::snprintf(text, sizeof text, "ok");
    return;
  }
  format_stop(text, t.stop, track_number,
              as_read(t.headers[t.walked > 0 ? t.walked - 1 : 0]));
}

void print_obstacle(const ImageWalk& w, Obstacle obstacle) {
  switch (obstacle.kind) {
    case Obstacle::kGap:
      std::printf(
          "track %d: sectcut stops with Track no.%d not found (its table "
          "entry is 0)",
          obstacle.track, obstacle.track);
      break;
    case Obstacle::kStops:
      print_stop(w, obstacle.track);
      break;
    case Obstacle::kLongEndTrack:
      std::printf("track %d: count %d, and END-SECTOR goes up to %d",
                  obstacle.track, w.tracks[obstacle.track].count, kLastSector);
      break;
  }
}
