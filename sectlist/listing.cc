#include "listing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "guard.h"
#include "image_file.h"
#include "names.h"

namespace {

// What sectflat writes for a sector that it cannot take when it salvages a
// disk: the byte that formatting leaves in every sector.
constexpr char kSalvageFill[] = "0xe5";

constexpr int kKeyWidth = 15;  // summary keys, "write protect" and a gap

// sectflat's check of the whole disk; static for their size.
DiskLayout disk_layout;
TrackCheck disk_track;

const char* plural(int n) { return n == 1 ? "" : "s"; }

// A header byte, or -1 when it lies beyond the end of the file, which is
// how sectcut holds C, H, R and N.
int byte_at(const HeaderBytes& h, int i) {
  return i < h.length ? int{h.bytes[i]} : -1;
}

// A 16-bit header field, or -1 when either byte lies beyond the end.
int word_at(const HeaderBytes& h, int i) {
  return i + 1 < h.length ? static_cast<int>(little_endian(h.bytes + i, 2))
                          : -1;
}

// The names of a header byte's values, up to an entry without a name.
struct ByteName {
  int byte;
  const char* name;
};
constexpr ByteName kMediaNames[] = {{0x00, "2D"}, {0x10, "2DD"}, {0x20, "2HD"},
                                    {0x30, "1D"}, {0x40, "1DD"}, {0, nullptr}};
constexpr ByteName kWriteProtectNames[] = {
    {0x00, "no"}, {0x10, "yes"}, {0, nullptr}};
constexpr ByteName kDensityNames[] = {
    {0x00, "double"}, {0x40, "single"}, {0x01, "high"}, {0, nullptr}};
constexpr ByteName kMarkNames[] = {
    {0x00, "normal"}, {kDeletedMark, "deleted"}, {0, nullptr}};

// The name of byte |b|, or the byte in hex when it has none.
void print_named(const ByteName* names, int b) {
  for (; names->name != nullptr; ++names) {
    if (names->byte == b) {
      std::fputs(names->name, stdout);
      return;
    }
  }
  std::printf("0x%02x", static_cast<unsigned>(b));
}

// --- the walk --------------------------------------------------------------

void copy_header_bytes(const SectorHeader& header, HeaderBytes* copy) {
  std::memcpy(copy->bytes, header.bytes, sizeof copy->bytes);
  copy->length = static_cast<unsigned char>(header.length);
}

bool record_sector(void* context, const SectorVisit& sector) {
  TrackWalk& track = *static_cast<TrackWalk*>(context);
  copy_header_bytes(sector.header, &track.headers[sector.position - 1]);
  return true;
}

// Walks one track as sectcut walks it when the track lies in its range.
// False when a read fails.
bool walk_one_track(std::FILE* image, TrackWalk* track) {
  const TrackResult walked =
      walk_track(image, track->offset, kSectcutSizeCodes, record_sector, track);
  track->count = walked.count;
  track->walked = walked.walked;
  switch (walked.status) {
    case TrackStatus::kWalked:
    case TrackStatus::kStopped:
      break;
    case TrackStatus::kNoCount:
    case TrackStatus::kEnded:
      track->stops = true;
      track->stop = stop_of(walked);
      break;
    case TrackStatus::kReadFailed:
      errno = walked.error_number;
      return false;
  }
  // The first header is read even when the count is 0, where the walk
  // leaves the image: its count's high byte may say why sectcut finds no
  // sectors.
  if (walked.count == 0) {
    SectorHeader header;
    if (!read_sector_header(image, &header)) return false;
    copy_header_bytes(header, &track->headers[0]);
  }
  return true;
}

// --- what the walk means ---------------------------------------------------

bool is_named(const TrackWalk& t) { return t.offset != kMissingTrack; }

std::int64_t size_field(const ImageWalk& w) {
  return little_endian(w.disk_header + kSizeField, 4);
}

// The header bytes as sectcut holds them: -1 beyond the end of the file.
SectorHeader as_read(const HeaderBytes& h) {
  SectorHeader header{byte_at(h, 0), byte_at(h, 1), byte_at(h, 2),
                      byte_at(h, 3), {}, h.length};
  std::memcpy(header.bytes, h.bytes, sizeof header.bytes);
  return header;
}

// The detail line that sectcut prints where the track's walk ends, without
// "Error!" and the line feed; "ok" when it copies on.
void outcome_message(char (&text)[kStopMessageBytes], int track_number,
                     const TrackWalk& t) {
  if (!t.stops) {
    std::snprintf(text, sizeof text, "ok");
    return;
  }
  format_stop(text, t.stop, track_number,
              as_read(t.headers[t.walked > 0 ? t.walked - 1 : 0]));
}

// Why a track's walk ends before its count, when sectcut finds no count.
enum class NotFound { kPastTheEnd, kCountCut };

NotFound not_found_reason(const ImageWalk& w, const TrackWalk& t) {
  return t.offset < 0 || t.offset >= w.file_size ? NotFound::kPastTheEnd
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

// What keeps one sectcut run from track 0 position 1 from going further.
struct Obstacle {
  enum Kind { kGap, kStops, kLongEndTrack } kind;
  int track;
};

// A sectcut run from track 0 position 1 to END-TRACK, END-SECTOR that
// completes with status 0; end_track -1 when there is none.
struct Run {
  int end_track;
  int end_sector;
  long long bytes;
};

// The runs from track 0 position 1 over the side-0 tracks.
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

// The run to |end_track|, every track up to which sectcut copies whole.
// END-SECTOR reaches 16 positions at most; a last track without sectors is
// walked and adds nothing, and any END-SECTOR will do.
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

// The line of the problem list that says why a run goes no further,
// without the line feed.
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

// Why a command is not printed.
enum class NoCommand { kNone, kName, kIsImage, kListed, kShared, kKeptImage };

// An output that a printed command writes, in the current folder.
struct Output {
  char name[kOutputNameBytes];
  bool exists;  // a file of that name, which the command replaces
  NoCommand no_command;
  const char* listed;  // kListed: the listed image that the output is
};

// True when the existing file |name| is a D88 image, which sectcut refuses
// to replace.
bool is_kept_image(const char* name) {
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool kept = is_d88_image(fd);
  close(fd);
  return kept;
}

// The output of |image| named with |suffix|, and whether a command may
// write it as printed without destroying anything.
Output output_of(const ImageName& image, const ImageWalk& w,
                 const char* suffix) {
  Output out{};
  if (name_needs_escapes(image.name) ||
      !output_name(out.name, image.name, suffix)) {
    out.no_command = NoCommand::kName;
    return out;
  }
  struct stat existing;
  out.exists = lstat(out.name, &existing) == 0;
  if (out.exists && stat(out.name, &existing) == 0 &&
      same_file(existing, w.file)) {
    out.no_command = NoCommand::kIsImage;
    return out;
  }
  if (out.exists) {
    out.listed = listed_image(out.name, image.listed, image.listed_count);
    if (out.listed != nullptr) out.no_command = NoCommand::kListed;
  }
  if (out.no_command == NoCommand::kNone && image.same_outputs != nullptr) {
    out.no_command = NoCommand::kShared;
  }
  return out;
}

// Why no command writes |out|, from "no command:" on.
void print_no_command(const ImageName& image, const Output& out) {
  if (out.no_command == NoCommand::kNone) return;
  if (out.no_command == NoCommand::kName) {
    std::fputs("no command: the image's name must be renamed to be copied",
               stdout);
    return;
  }
  std::fputs("no command: the output ", stdout);
  print_shell_word(out.name);
  switch (out.no_command) {
    case NoCommand::kNone:
    case NoCommand::kName:
      break;
    case NoCommand::kIsImage:
      std::fputs(" would be the image itself", stdout);
      break;
    case NoCommand::kListed:
      std::fputs(" would replace ", stdout);
      print_name(out.listed);
      std::fputs(", an image listed too", stdout);
      break;
    case NoCommand::kShared:
      std::fputs(" would also be written for ", stdout);
      print_name(image.same_outputs);
      break;
    case NoCommand::kKeptImage:
      std::fputs(" is a D88 image, which sectcut does not replace", stdout);
      break;
  }
}

// "; replaces the existing NAME", when the output exists.
void print_replaces(const Output& out) {
  if (!out.exists) return;
  std::fputs("; replaces the existing ", stdout);
  print_shell_word(out.name);
}

// The sectcut command for |run|, with its output's size, when it runs as
// shown and writes nothing it should not; else why there is none. Without
// the line feed.
void print_command(const ImageName& image, const ImageWalk& w, Run run) {
  Output out = output_of(image, w, kSide0Suffix);
  if (out.no_command == NoCommand::kNone && out.exists &&
      is_kept_image(out.name)) {
    out.no_command = NoCommand::kKeptImage;
  }
  if (out.no_command != NoCommand::kNone) {
    print_no_command(image, out);
    std::printf(" (range 0 1 %d %d, %lld bytes)", run.end_track,
                run.end_sector, run.bytes);
    return;
  }
  std::fputs("sectcut ", stdout);
  print_shell_word(image.name);
  std::putchar(' ');
  print_shell_word(out.name);
  std::printf(" 0 1 %d %d (%lld bytes", run.end_track, run.end_sector,
              run.bytes);
  print_replaces(out);
  std::putchar(')');
}

// --- the whole disk, as sectflat sees it -----------------------------------

// "327680 bytes: 40 cylinders, 2 sides, 16 sectors of 256 bytes".
void print_geometry(const DiskGeometry& g) {
  std::printf("%lld bytes: %d cylinder%s, %d side%s, %d sector%s of %d bytes",
              static_cast<long long>(g.output_bytes), g.cylinders,
              plural(g.cylinders), sides_written(g), plural(sides_written(g)),
              g.sectors, plural(g.sectors), sector_data_size(g.size_code));
}

// The sectflat command that writes the whole disk, strict or, with
// |salvage|, filling what is missing, with its output's size and geometry;
// else why there is none. Without the line feed.
void print_flat_command(const ImageName& image, const ImageWalk& w,
                        bool salvage) {
  const Output out = output_of(image, w, kFlatSuffix);
  if (out.no_command != NoCommand::kNone) {
    print_no_command(image, out);
    std::fputs(" (", stdout);
    print_geometry(w.disk.geometry);
    std::putchar(')');
    return;
  }
  std::fputs("sectflat ", stdout);
  if (salvage) std::printf("-f %s ", kSalvageFill);
  // sectflat reads options after its operands too.
  if (image.name[0] == '-' || out.name[0] == '-') std::fputs("-- ", stdout);
  print_shell_word(image.name);
  std::putchar(' ');
  print_shell_word(out.name);
  std::fputs(" (", stdout);
  print_geometry(w.disk.geometry);
  print_replaces(out);
  std::putchar(')');
}

// Why sectflat refuses the disk, in its words: the first track that does
// not fit, or why it has no geometry. Without the line feed.
void print_refusal(const ImageWalk& w) {
  std::fputs("refused by sectflat: ", stdout);
  switch (w.disk.layout) {
    case LayoutStatus::kNoTrack:
      std::fputs("no track to write", stdout);
      return;
    case LayoutStatus::kNoSector:
      std::fputs("no track holds a sector", stdout);
      return;
    case LayoutStatus::kLaidOut:
    case LayoutStatus::kReadFailed:
      break;
  }
  char text[kFindingMessageBytes];
  format_finding(text, w.disk.geometry, w.disk.misfit);
  std::fputs(text, stdout);
}

bool flattens_strictly(const ImageWalk& w) {
  return w.disk.layout == LayoutStatus::kLaidOut &&
         w.disk.misfit.what == Finding::kFits;
}

// The whole-disk verdict: the sectflat command, or the first reason it
// refuses the disk. Without the line feed.
void print_disk_verdict(const ImageName& image, const ImageWalk& w) {
  if (flattens_strictly(w)) {
    print_flat_command(image, w, false);
  } else {
    print_refusal(w);
  }
}

// The whole-disk line, and the command that salvages a disk that sectflat
// refuses track by track. Without the line feed.
void print_whole_disk(const ImageName& image, const ImageWalk& w) {
  if (flattens_strictly(w)) {
    print_flat_command(image, w, false);
    return;
  }
  print_refusal(w);
  if (w.disk.layout != LayoutStatus::kLaidOut) return;
  std::fputs("; salvage: ", stdout);
  print_flat_command(image, w, true);
}

// The slotpad command that makes the slot image of sectflat's output, a
// blank side after every track of a disk written with one side; else why
// there is none, which is sectflat's when it has no command: slotpad would
// read something else. Without the line feed.
void print_slot_command(const ImageName& image, const ImageWalk& w) {
  const Output flat = output_of(image, w, kFlatSuffix);
  const Output out = flat.no_command != NoCommand::kNone
                         ? flat
                         : output_of(image, w, kSlotSuffix);
  if (out.no_command != NoCommand::kNone) {
    print_no_command(image, out);
    return;
  }
  char base[kOutputNameBytes];
  output_name(base, image.name, "");
  std::fputs("slotpad ", stdout);
  print_shell_word(base);
  std::fputs(sides_written(w.disk.geometry) == 1 ? " -0 -1d" : " -0",
             stdout);
  if (out.exists) {
    std::fputs(" (replaces the existing ", stdout);
    print_shell_word(out.name);
    std::putchar(')');
  }
}

// The whole-side line: the command that copies the whole side, or why no
// single run copies it. Without the line feed.
void print_whole_side(const ImageName& image, const ImageWalk& w,
                      const SideRuns& runs) {
  if (!runs.any_track) {
    std::fputs("no side-0 track", stdout);
  } else if (runs.whole) {
    print_command(image, w, runs.run);
  } else {
    std::fputs("no single run: ", stdout);
    print_obstacle(w, runs.blocks);
  }
}

// The longest-run line, for a side that no single run copies: the longest
// run that sectcut completes, or "none", and the first problem after it.
void print_longest_run(const ImageName& image, const ImageWalk& w,
                       const SideRuns& runs) {
  if (runs.run.end_track < 0) {
    std::fputs("none", stdout);
  } else {
    print_command(image, w, runs.run);
  }
  std::fputs("; ", stdout);
  print_obstacle(w, runs.after);
  std::putchar('\n');
}

// The count shared by every named track; kCountsUnknown when the table
// names no track or none of their counts can be read, kMixedCounts when
// they differ, also when some can be read and some cannot.
constexpr int kCountsUnknown = -1;
constexpr int kMixedCounts = -2;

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

// The side-0 line: "40 tracks of 16 sectors" when every track has the same
// count; else each count with the number of tracks that have it, the most
// common first, and the tracks whose count cannot be read:
// "16 sectors on 23 tracks; 17 tracks cannot be read".
void print_side0_counts(const ImageWalk& w) {
  const int named = named_tracks(w);
  const int sectors = sectors_per_track(w);
  if (named == 0) {
    std::fputs("no tracks\n", stdout);
    return;
  }
  if (sectors >= 0) {
    std::printf("%d track%s of %d sector%s\n", named, plural(named), sectors,
                plural(sectors));
    return;
  }
  constexpr int kCounts = kLargestCount + 1;
  int tracks_with[kCounts] = {};
  int first_track[kCounts] = {};
  int unreadable = 0;
  for (int t = kSide0Tracks - 1; t >= 0; --t) {
    const TrackWalk& track = w.tracks[t];
    if (!is_named(track)) continue;
    if (track.count < 0) {
      ++unreadable;
    } else {
      ++tracks_with[track.count];
      first_track[track.count] = t;
    }
  }
  const char* separator = "";
  for (;;) {
    int most = -1;  // the count next printed
    for (int c = 0; c < kCounts; ++c) {
      if (tracks_with[c] == 0) continue;
      if (most < 0 || tracks_with[c] > tracks_with[most] ||
          (tracks_with[c] == tracks_with[most] &&
           first_track[c] < first_track[most])) {
        most = c;
      }
    }
    if (most < 0) break;
    std::printf("%s%d sector%s on %d track%s", separator, most, plural(most),
                tracks_with[most], plural(tracks_with[most]));
    tracks_with[most] = 0;
    separator = ", ";
  }
  if (unreadable > 0) {
    std::printf("%s%d track%s cannot be read", *separator != '\0' ? "; " : "",
                unreadable, plural(unreadable));
  }
  std::putchar('\n');
}

// Where the problem list goes: printed, or only counted, for the warnings
// field of the short listing, so that the two never disagree.
struct Problems {
  bool print;
  bool any;  // a line has been printed
  int warnings;
};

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

// The problem list, after the track lines: what the size field says, then
// each track's problems.
void print_problems(const ImageWalk& w, Problems* problems) {
  const std::int64_t size = size_field(w);
  if (size != w.file_size && start_problem(problems, true)) {
    if (size < w.file_size) {
      std::printf(
          "warning: size field %lld is smaller than the file: another "
          "image may follow; sectcut reads the first\n",
          static_cast<long long>(size));
    } else {
      std::printf(
          "warning: size field %lld is larger than the file: the image "
          "is truncated\n",
          static_cast<long long>(size));
    }
  }
  for (int t = 0; t < kSide0Tracks; ++t) {
    if (is_named(w.tracks[t])) print_track_problems(w, t, problems);
  }
}

void print_key(const char* key) { std::printf("%-*s", kKeyWidth, key); }

// The disk name in double quotes; a byte outside printable ASCII, a
// backslash and a double quote escaped, so that the text \x1b and the byte
// differ.
void print_disk_name(const ImageWalk& w) {
  std::putchar('"');
  for (std::size_t i = 0; i < kDiskNameBytes && w.disk_header[i] != 0; ++i) {
    const unsigned char c = w.disk_header[i];
    if (c == '\\' || c == '"') {
      std::putchar('\\');
      std::putchar(c);
    } else if (c >= 0x20 && c < 0x7F) {
      std::putchar(c);
    } else {
      std::printf("\\x%02x", c);
    }
  }
  std::putchar('"');
}

// A header byte in a tab-separated field: "-" beyond the end of the file.
void print_field(int value) {
  if (value < 0) {
    std::fputs("\t-", stdout);
  } else {
    std::printf("\t%d", value);
  }
}

void print_named_field(const ByteName* names, int value) {
  std::putchar('\t');
  if (value < 0) {
    std::putchar('-');
  } else {
    print_named(names, value);
  }
}

void print_hex_field(int value) {
  if (value < 0) {
    std::fputs("\t-", stdout);
  } else {
    std::printf("\t0x%02x", static_cast<unsigned>(value));
  }
}

}  // namespace

ListStatus walk_image(std::FILE* image, ImageWalk* walk) {
  // The tests go by the bytes read, which a file in /sys or /proc may hold
  // fewer of than its size says.
  if (!check_header(image, &walk->header)) return ListStatus::kReadFailed;
  if (walk->header.test != HeaderTest::kPasses) return ListStatus::kNotD88;
  if (fseeko(image, 0, SEEK_SET) != 0 ||
      std::fread(walk->disk_header, 1, sizeof walk->disk_header, image) !=
          sizeof walk->disk_header) {
    if (!std::ferror(image)) errno = EIO;  // the file shrank meanwhile
    return ListStatus::kReadFailed;
  }
  // The end of a block device, like that of a file, is where SEEK_END puts
  // the stream.
  if (fseeko(image, 0, SEEK_END) != 0) return ListStatus::kReadFailed;
  walk->file_size = ftello(image);
  if (walk->file_size < 0) return ListStatus::kReadFailed;
  if (fstat(fileno(image), &walk->file) != 0) return ListStatus::kReadFailed;

  TrackTable table;
  if (!read_track_table(image, &table)) return ListStatus::kReadFailed;
  for (int t = 0; t < kSide0Tracks; ++t) {
    TrackWalk& track = walk->tracks[t];
    track.offset = track_offset(table, t);
    track.count = -1;
    track.walked = 0;
    track.stops = false;
    track.stop = Stop::kTrackNotFound;
    if (is_named(track) && !walk_one_track(image, &track)) {
      return ListStatus::kReadFailed;
    }
  }

  DiskVerdict& disk = walk->disk;
  disk.layout = lay_out_disk(image, SideChoice::kPresent, &disk_layout);
  if (disk.layout == LayoutStatus::kReadFailed) return ListStatus::kReadFailed;
  // The side-1 tracks that sectflat finds: an entry that points at or past
  // the end of the file, as writers leave unused ones, holds none.
  walk->side1_tracks = 0;
  for (int c = 0; c < kCylinders; ++c) {
    if (is_present(disk_layout, c, 1)) ++walk->side1_tracks;
  }
  disk.geometry = disk_layout.geometry;
  disk.misfit = TrackFinding{};
  if (disk.layout == LayoutStatus::kLaidOut) {
    if (!find_first_misfit(image, disk_layout, &disk_track)) {
      return ListStatus::kReadFailed;
    }
    disk.misfit = disk_track.first;
  }
  return ListStatus::kWalked;
}

void print_listing(const ImageName& image, const ImageWalk& w) {
  print_key("image");
  print_name(image.name);
  std::putchar('\n');
  print_key("disk name");
  print_disk_name(w);
  std::putchar('\n');
  print_key("file size");
  std::printf("%lld bytes, size field %lld\n",
              static_cast<long long>(w.file_size),
              static_cast<long long>(size_field(w)));
  print_key("media");
  print_named(kMediaNames, w.disk_header[kMediaByte]);
  std::putchar('\n');
  print_key("write protect");
  print_named(kWriteProtectNames, w.disk_header[kWriteProtectByte]);
  std::putchar('\n');
  print_key("side 1");
  if (w.side1_tracks == 0) {
    std::fputs("no tracks\n", stdout);
  } else {
    std::printf("%d track%s, not read by sectcut\n", w.side1_tracks,
                plural(w.side1_tracks));
  }
  print_key("side 0");
  print_side0_counts(w);
  const SideRuns runs = side_runs(w);
  print_key("whole side");
  print_whole_side(image, w, runs);
  std::putchar('\n');
  print_key("whole disk");
  print_whole_disk(image, w);
  std::putchar('\n');
  // A slot image follows whenever sectflat writes the disk, strictly or by
  // salvage.
  if (w.disk.layout == LayoutStatus::kLaidOut) {
    print_key("slot image");
    print_slot_command(image, w);
    std::putchar('\n');
  }
  if (runs.any_track && !runs.whole) {
    print_key("longest run");
    print_longest_run(image, w, runs);
  }

  if (named_tracks(w) > 0) {
    std::fputs("\ntrack  offset    count  R in stored order\n", stdout);
  }
  for (int t = 0; t < kSide0Tracks; ++t) {
    const TrackWalk& track = w.tracks[t];
    if (!is_named(track)) continue;
    std::printf("%5d  0x%06llx  ", t,
                static_cast<unsigned long long>(track.offset));
    if (track.count < 0) {
      std::fputs("    -", stdout);
    } else {
      std::printf("%5d", track.count);
    }
    if (track.walked > 0) std::fputs(" ", stdout);
    for (int p = 0; p < track.walked; ++p) {
      const int r = byte_at(track.headers[p], 2);
      // Three columns an R, and a space before one of three digits, so
      // that neighbours never run together.
      if (r < 0) {
        std::fputs("  -", stdout);
      } else {
        std::printf(r < 100 ? "%3d" : " %d", r);
      }
    }
    std::putchar('\n');
  }

  Problems problems{true, false, 0};
  print_problems(w, &problems);
}

void print_long_listing(const ImageWalk& w) {
  std::fputs(
      "track\tposition\toffset\tC\tH\tR\tN\tcount\tdensity\tmark\t"
      "status\tsize\tsectcut\n",
      stdout);
  char message[kStopMessageBytes];
  for (int t = 0; t < kSide0Tracks; ++t) {
    const TrackWalk& track = w.tracks[t];
    if (!is_named(track)) continue;
    outcome_message(message, t, track);
    if (track.walked == 0) {
      // From position to data size: position, offset, C, H, R, N, count,
      // density, mark, status, size.
      std::printf("%d\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t%s\n", t, message);
      continue;
    }
    for (int p = 1; p <= track.walked; ++p) {
      const HeaderBytes& h = track.headers[p - 1];
      const long long offset =
          track.offset + (p - 1LL) * (kSectorHeaderBytes + kSectcutSectorBytes);
      std::printf("%d\t%d\t0x%06llx", t, p,
                  static_cast<unsigned long long>(offset));
      for (int i = 0; i < 4; ++i) print_field(byte_at(h, i));
      print_field(word_at(h, kCountByte));
      print_named_field(kDensityNames, byte_at(h, kDensityByte));
      print_named_field(kMarkNames, byte_at(h, kMarkByte));
      print_hex_field(byte_at(h, kStatusByte));
      print_field(word_at(h, kDataSizeByte));
      std::printf("\t%s\n", p < track.walked ? "ok" : message);
    }
  }
}

void print_short_listing(const ImageName& image, const ImageWalk& w) {
  print_name(image.name);
  std::putchar('\t');
  print_named(kMediaNames, w.disk_header[kMediaByte]);
  std::printf("\t%d\t", named_tracks(w));
  const int sectors = sectors_per_track(w);
  if (sectors == kMixedCounts) {
    std::fputs("mixed", stdout);
  } else if (sectors == kCountsUnknown) {
    std::putchar('-');
  } else {
    std::printf("%d", sectors);
  }
  std::putchar('\t');
  print_whole_side(image, w, side_runs(w));
  std::putchar('\t');
  print_disk_verdict(image, w);
  Problems problems{false, false, 0};
  print_problems(w, &problems);
  std::printf("\t%d\n", problems.warnings);
}
