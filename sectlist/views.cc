#include "views.h"

#include <cstddef>
#include <cstdio>

#include "command_lines.h"
#include "disk_name.h"
#include "names.h"
#include "problems.h"
#include "side_runs.h"
namespace {

constexpr int kKeyWidth = 15;  // summary keys, "write protect" and a gap

// The names of a header byte's values, up to an entry without a name;
// the media's are d88's.
struct ByteName {
  int byte;
  const char* name;
};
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

// The name of the media byte |b|, or the byte in hex when it names none.
void print_media(int b) {
  const MediaKind* kind = media_kind(b);
  if (kind != nullptr) {
    std::fputs(kind->name, stdout);
  } else {
    std::printf("0x%02x", static_cast<unsigned>(b));
  }
}

// The whole-disk verdict: the sectflat command, or the first reason it
// refuses the disk. Without the line feed.
void print_disk_verdict(const DiskModel& m) {
  if (m.strict) {
    print_flat_command(*m.image, *m.walk, m.plain, false);
  } else {
    std::fputs("refused by sectflat: ", stdout);
    print_refusal(stdout, *m.walk);
  }
}

// The whole-disk line, and the command that salvages a disk that sectflat
// refuses track by track. Without the line feed.
void print_whole_disk(const DiskModel& m) {
  print_disk_verdict(m);
  if (m.strict || !m.laid_out) return;
  std::fputs("; salvage: ", stdout);
  print_flat_command(*m.image, *m.walk, m.plain, true);
}

// The whole-side line: the command that copies the whole side, or why no
// single run copies it. Without the line feed.
void print_whole_side(const DiskModel& m) {
  const ImageWalk& w = *m.walk;
  switch (cut_refusal(w)) {
    case CutRefusal::kPastFirstDisk:
      std::fputs("no command: sectcut reads only the first disk of a file",
                 stdout);
      return;
    case CutRefusal::kTrackAnEntry:
      std::fputs(
          "no command: sectcut reads side 0 at entries 2c, this disk "
          "stores cylinder c at entry c",
          stdout);
      return;
    case CutRefusal::kNone:
      break;
  }
  if (!m.runs.any_track) {
    std::fputs("no side-0 track", stdout);
  } else if (m.runs.whole) {
    print_cut_command(*m.image, m.side0, m.runs.run, interleaved_tracks(w),
                      named_tracks(w));
  } else {
    std::fputs("no single run: ", stdout);
    print_obstacle(w, m.runs.blocks);
  }
}

// The longest-run line, for a side that no single run copies: the longest
// run that sectcut completes, or "none", and the first problem after it.
void print_longest_run(const DiskModel& m) {
  if (m.runs.run.end_track < 0) {
    std::fputs("none", stdout);
  } else {
    print_cut_command(*m.image, m.side0, m.runs.run, 0, 0);
  }
  // After a command the problem is one more of its notes.
  std::fputs("; ", stdout);
  print_obstacle(*m.walk, m.runs.after);
  std::putchar('\n');
}

// The slot-image line: whenever sectflat writes the disk, strictly or by
// salvage.
void print_slot_image(const DiskModel& m) {
  if (m.laid_out) {
    print_slot_command(*m.image, *m.walk, m.plain, m.slot);
  } else {
    std::fputs("none: sectflat writes nothing of this disk", stdout);
  }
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

void print_key(const char* key) { std::printf("%-*s", kKeyWidth, key); }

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

void print_refusal(std::FILE* stream, const ImageWalk& w) {
  char damage[kHeaderMessageBytes];
  if (w.verdict.damage == Damage::kMediaByte) {
    format_media_damage(damage, w.damaged_media, true);
  } else if (w.verdict.damage == Damage::kSizeField) {
    format_size_damage(damage, w.extent.size_field, w.extent.end, true);
  }
  if (w.verdict.damage != Damage::kNone) {
    std::fputs(damage, stream);
    return;
  }
  switch (w.verdict.layout) {
    case LayoutStatus::kNoTrack:
      std::fputs("no track to write", stream);
      return;
    case LayoutStatus::kNoSector:
      std::fputs("no track holds a sector", stream);
      return;
    case LayoutStatus::kLaidOut:
    case LayoutStatus::kReadFailed:
      break;
  }
  char text[kFindingMessageBytes];
  format_finding(text, w.verdict.geometry, w.verdict.misfit);
  std::fputs(text, stream);
}

void print_listing(const DiskModel& m) {
  const ImageWalk& w = *m.walk;
  print_key("image");
  print_name(m.image->name);
  if (w.disks > 1) {
    std::printf(", disk %d of %d (at byte %lld)", w.extent.number, w.disks,
                static_cast<long long>(w.extent.start));
  }
  std::putchar('\n');
  print_key("disk name");
  print_disk_name(w.disk_header, kDiskNameBytes);
  std::putchar('\n');
  print_key("file size");
  std::printf("%lld bytes, size field %lld\n",
              static_cast<long long>(w.file_size),
              static_cast<long long>(size_field(w)));
  print_key("media");
  if (!is_known_media(w.disk_header[kMediaByte])) {
    std::fputs("unknown (", stdout);
    print_media(w.disk_header[kMediaByte]);
    std::fputs(")\n", stdout);
  } else {
    print_media(w.disk_header[kMediaByte]);
    std::putchar('\n');
  }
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
  // The whole disk first: sectcut's side is in stored order.
  print_key("whole disk");
  print_whole_disk(m);
  std::putchar('\n');
  if (m.laid_out) {
    print_key("slot image");
    print_slot_image(m);
    std::putchar('\n');
  }
  print_key("whole side");
  print_whole_side(m);
  std::putchar('\n');
  if (m.cuttable && m.runs.any_track && !m.runs.whole) {
    print_key("longest run");
    print_longest_run(m);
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
  print_problems(w, m.problems);
}

void print_long_header() {
  std::fputs(
      "disk\ttrack\tposition\toffset\tC\tH\tR\tN\tcount\tdensity\tmark\t"
      "status\tsize\tsectcut\n",
      stdout);
}

void print_long_listing(const DiskModel& m) {
  const ImageWalk& w = *m.walk;
  const int disk = w.extent.number;
  char message[kStopMessageBytes];
  for (int t = 0; t < kSide0Tracks; ++t) {
    const TrackWalk& track = w.tracks[t];
    if (!is_named(track)) continue;
    outcome_message(message, t, track);
    if (track.walked == 0) {
      // From position to data size: position, offset, C, H, R, N, count,
      // density, mark, status, size.
      std::printf("%d\t%d\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t%s\n", disk, t,
                  message);
      continue;
    }
    for (int p = 1; p <= track.walked; ++p) {
      const HeaderBytes& h = track.headers[p - 1];
      const long long offset =
          track.offset + (p - 1LL) * (kSectorHeaderBytes + kSectcutSectorBytes);
      std::printf("%d\t%d\t%d\t0x%06llx", disk, t, p,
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

void print_short_listing(const DiskModel& m) {
  const ImageWalk& w = *m.walk;
  print_record_name(m.image->name);
  std::putchar('\t');
  print_media(w.disk_header[kMediaByte]);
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
  print_whole_side(m);
  std::putchar('\t');
  print_disk_verdict(m);
  std::printf("\t%d\t%d/%d\t", m.problems.warnings, w.extent.number, w.disks);
  print_slot_image(m);
  std::fputs("\td88\n", stdout);
}
