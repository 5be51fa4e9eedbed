#include "problems.h"

#include <cstdio>

#include "views.h"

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

bool misses_count(const ImageWalk& w, int track_number, NotFound reason) {
  const TrackWalk& t = w.tracks[track_number];
  return is_named(t) && t.stops && t.stop == Stop::kTrackNotFound &&
         not_found_reason(w, t) == reason;
}

bool is_warning(Problem::Kind kind) {
  return kind != Problem::kStops && kind != Problem::kMissedCounts;
}

void add(ProblemList* problems, Problem::Kind kind, int track, int position) {
  if (is_warning(kind)) ++problems->warnings;
  problems->lines[problems->count++] = {kind, static_cast<unsigned char>(track),
                                        static_cast<unsigned char>(position)};
}

// Where sectcut finds no count on a track: one line for every track that
// misses its count for the same reason, at the place of the first.
void find_missed_count(const ImageWalk& w, int track_number,
                       ProblemList* problems) {
  const NotFound reason = not_found_reason(w, w.tracks[track_number]);
  for (int t = 0; t < track_number; ++t) {
    if (misses_count(w, t, reason)) return;
  }
  add(problems, Problem::kMissedCounts, track_number, 0);
}

// The problems of one track: where sectcut stops, and what it reads over
// on the sectors it copies.
void find_track_problems(const ImageWalk& w, int track_number,
                         ProblemList* problems) {
  const TrackWalk& t = w.tracks[track_number];
  if (t.count >= 0 && word_at(t.headers[0], kCountByte) > 0xFF) {
    add(problems, Problem::kCountHighByte, track_number, 0);
  }
  for (int p = 1; p <= t.walked; ++p) {
    if (p == t.walked && t.stops) break;
    const HeaderBytes& h = t.headers[p - 1];
    if (p > 1 && word_at(h, kCountByte) != word_at(t.headers[0], kCountByte)) {
      add(problems, Problem::kCountDiffers, track_number, p);
    }
    if (word_at(h, kDataSizeByte) != kSectcutSectorBytes) {
      add(problems, Problem::kDataSize, track_number, p);
    }
    if (byte_at(h, kMarkByte) != 0) {
      add(problems, Problem::kMark, track_number, p);
    }
    if (byte_at(h, kStatusByte) != 0) {
      add(problems, Problem::kStatus, track_number, p);
    }
  }
  if (!t.stops) return;
  if (t.stop == Stop::kTrackNotFound) {
    find_missed_count(w, track_number, problems);
  } else {
    add(problems, Problem::kStops, track_number, 0);
  }
}

// "tracks 23-39: the track's offset is at or past the end of the file",
// or the one track's stop when only it misses its count for that reason.
void print_missed_counts(const ImageWalk& w, int track_number) {
  const NotFound reason = not_found_reason(w, w.tracks[track_number]);
  int hit = 0;
  for (int t = track_number; t < kSide0Tracks; ++t) {
    if (misses_count(w, t, reason)) ++hit;
  }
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

// "track 3 position 2: warning: " and what sectcut reads over there.
void print_sector_warning(const ImageWalk& w, const Problem& problem) {
  const TrackWalk& t = w.tracks[problem.track];
  const HeaderBytes& h = t.headers[problem.position - 1];
  std::printf("track %d position %d: warning: ", problem.track,
              problem.position);
  switch (problem.kind) {
    case Problem::kCountDiffers:
      std::printf(
          "count %d differs from the first header's %d; sectcut "
          "reads only the first\n",
          word_at(h, kCountByte), word_at(t.headers[0], kCountByte));
      return;
    case Problem::kDataSize:
      std::printf(
          "data size field %d on a 256-byte sector; sectcut copies "
          "256 bytes\n",
          word_at(h, kDataSizeByte));
      return;
    case Problem::kMark:
      if (byte_at(h, kMarkByte) == kDeletedMark) {
        std::fputs("deleted mark", stdout);
      } else {
        std::printf("mark 0x%02x",
                    static_cast<unsigned>(byte_at(h, kMarkByte)));
      }
      std::fputs("; sectcut copies the sector like any other\n", stdout);
      return;
    default:
      std::printf(
          "status 0x%02x recorded when the disk was read; sectcut "
          "copies the data as stored\n",
          static_cast<unsigned>(byte_at(h, kStatusByte)));
      return;
  }
}

void print_problem(const ImageWalk& w, const Problem& problem) {
  switch (problem.kind) {
    case Problem::kTrailingBytes:
      std::printf("warning: %lld bytes after disk %d are not a D88 disk\n",
                  static_cast<long long>(w.trailing_bytes), w.extent.number);
      return;
    case Problem::kTruncated:
      std::printf(
          "warning: size field %lld is larger than the file: the image "
          "is truncated\n",
          static_cast<long long>(size_field(w)));
      return;
    case Problem::kCountHighByte:
      std::printf(
          "track %d: warning: count 0x%04x in the first header; "
          "sectcut reads its low byte, %d\n",
          problem.track,
          static_cast<unsigned>(
              word_at(w.tracks[problem.track].headers[0], kCountByte)),
          w.tracks[problem.track].count);
      return;
    case Problem::kStops:
      print_stop(w, problem.track);
      std::putchar('\n');
      return;
    case Problem::kMissedCounts:
      print_missed_counts(w, problem.track);
      return;
    case Problem::kSectorSize:
      // Keyed as a line of the summary.
      std::printf(
          "sectcut        copies sectors of %d bytes; this disk has %d\n",
          kSectcutSectorBytes,
          sector_data_size(byte_at(w.tracks[problem.track].headers[0], 3)));
      return;
    case Problem::kCountDiffers:
    case Problem::kDataSize:
    case Problem::kMark:
    case Problem::kStatus:
      print_sector_warning(w, problem);
      return;
  }
}

// The track whose first sector tells the size of a disk's sectors when no
// track starts with one that sectcut copies; -1 when one does, or when the
// first sector that can be read has no size.
int sector_size_track(const ImageWalk& w) {
  int found = -1;
  for (int t = 0; t < kSide0Tracks; ++t) {
    const TrackWalk& track = w.tracks[t];
    if (!is_named(track) || track.count <= 0 || track.walked == 0) continue;
    const int n = byte_at(track.headers[0], 3);
    if (n == kSectcutSizeCode) return -1;
    if (found < 0) {
      if (n < 0 || n > kLargestSizeCode) return -1;
      found = t;
    }
  }
  return found;
}

// Whether |problem| is a stop at a sector of another size.
bool stops_at_size(const ImageWalk& w, const Problem& problem) {
  return problem.kind == Problem::kStops &&
         w.tracks[problem.track].stop == Stop::kIllegalN;
}

// Replaces the stops at sectors of another size by one line, at the place
// of the first: on such a disk every track stops at its first sector, and
// forty lines would say one thing.
void summarize_sector_size(const ImageWalk& w, ProblemList* problems) {
  const int track = sector_size_track(w);
  if (track < 0) return;
  int kept = 0;
  bool summarized = false;
  for (int i = 0; i < problems->count; ++i) {
    const Problem& problem = problems->lines[i];
    if (!stops_at_size(w, problem)) {
      problems->lines[kept++] = problem;
    } else if (!summarized) {
      problems->lines[kept++] = {Problem::kSectorSize,
                                 static_cast<unsigned char>(track), 0};
      summarized = true;
    }
  }
  problems->count = kept;
}

// sectflat's lines for the disk, in its words, without the image's name.
void print_sectflat_lines(const ImageWalk& w) {
  const DiskVerdict& v = w.verdict;
  if (v.damage != Damage::kNone || v.layout != LayoutStatus::kLaidOut ||
      v.misfit_count > 0) {
    if (v.misfit_count <= 1) {
      print_refusal(stdout, w);
      std::putchar('\n');
      return;
    }
    for (int i = 0; i < v.misfit_count; ++i) {
      char text[kFindingMessageBytes];
      format_finding(text, v.geometry, v.misfits[i]);
      std::printf("%s\n", text);
    }
    return;
  }
  if (v.flat == nullptr) return;
  for (int i = 0; i < v.flat->note_count; ++i) {
    char text[kFindingMessageBytes];
    format_finding(text, v.geometry, finding_of(v.flat->notes[i]));
    std::printf("warning: %s\n", text);
  }
}

}  // namespace

void find_problems(const ImageWalk& w, ProblemList* problems) {
  problems->count = 0;
  problems->warnings = 0;
  // What sectflat says of the disk without -f: a refusal before its
  // tracks, a line for each track that does not fit, or its warnings.
  const DiskVerdict& v = w.verdict;
  const int notes = v.flat != nullptr ? v.flat->note_count : 0;
  problems->sectflat_lines =
      v.damage != Damage::kNone || v.layout != LayoutStatus::kLaidOut
          ? 1
          : v.misfit_count + notes;
  if (v.damage == Damage::kNone) problems->warnings += notes;
  if (w.trailing_bytes > 0) add(problems, Problem::kTrailingBytes, 0, 0);
  if (size_field(w) > w.file_size - w.extent.start) {
    add(problems, Problem::kTruncated, 0, 0);
  }
  for (int t = 0; t < kSide0Tracks; ++t) {
    if (is_named(w.tracks[t])) find_track_problems(w, t, problems);
  }
  summarize_sector_size(w, problems);
}

void print_problems(const ImageWalk& w, const ProblemList& problems) {
  if (problems.count > 0 || problems.sectflat_lines > 0) std::putchar('\n');
  for (int i = 0; i < problems.count; ++i) print_problem(w, problems.lines[i]);
  print_sectflat_lines(w);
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
