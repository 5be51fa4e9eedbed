#include "listing.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace {

// sectcut copies 256-byte sectors only.
constexpr int kSectorBytes = sector_data_size(kSectcutSizeCode);
constexpr char kWholeSideOutput[] = "side0.bin";

constexpr int kKeyWidth = 15;  // summary keys, "write protect" and a gap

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

void keep(const SectorHeader& header, HeaderBytes* kept) {
  std::memcpy(kept->bytes, header.bytes, sizeof kept->bytes);
  kept->length = static_cast<unsigned char>(header.length);
}

bool record_sector(void* context, const SectorVisit& sector) {
  TrackWalk& track = *static_cast<TrackWalk*>(context);
  keep(sector.header, &track.headers[sector.position - 1]);
  return true;
}

// Walks one track as sectcut walks it when the track lies in its range.
// False when a read fails.
bool walk_track(std::FILE* image, TrackWalk* track) {
  const TrackResult walked = ::walk_track(image, track->offset,
                                          SizeRule::kSectcut, record_sector,
                                          track);
  track->count = walked.count;
  track->walked = walked.walked;
  switch (walked.status) {
    case TrackStatus::kWalked:
    case TrackStatus::kStopped:
      break;
    case TrackStatus::kNoCount:
      track->stops = true;
      track->stop = Stop::kTrackNotFound;
      break;
    case TrackStatus::kEnded:
      track->stops = true;
      track->stop = walked.end == SectorEnd::kSizeCode ? Stop::kIllegalN
                                                       : Stop::kFileLength;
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
    keep(header, &track->headers[0]);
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

// "track 12 position 3: sectcut stops with N is illigal CHRN=0c:00:03:02",
// without the line feed.
void print_stop(const ImageWalk& w, int track_number) {
  const TrackWalk& t = w.tracks[track_number];
  char message[kStopMessageBytes];
  outcome_message(message, track_number, t);
  if (t.stop != Stop::kTrackNotFound) {
    std::printf("track %d position %d: sectcut stops with %s", track_number,
                t.walked, message);
  } else if (t.offset < 0 || t.offset >= w.file_size) {
    std::printf(
        "track %d: sectcut stops with %s (the track's offset is at "
        "or past the end of the file)",
        track_number, message);
  } else {
    std::printf(
        "track %d: sectcut stops with %s (the file ends before the "
        "track's count)",
        track_number, message);
  }
}

// Whether one sectcut run from track 0 position 1 copies every side-0
// sector that the image holds, and if not, why.
struct WholeSide {
  enum Kind { kRun, kNoTrack, kGap, kStops, kLongEndTrack } kind;
  int track;  // kRun: the end track; otherwise the track that prevents it
  int end_sector;
  long long bytes;
};

WholeSide whole_side(const ImageWalk& w) {
  int last = -1;
  for (int t = 0; t < kSide0Tracks; ++t) {
    if (is_named(w.tracks[t])) last = t;
  }
  if (last < 0) return {WholeSide::kNoTrack, 0, 0, 0};
  long long bytes = 0;
  for (int t = 0; t <= last; ++t) {
    const TrackWalk& track = w.tracks[t];
    if (!is_named(track)) return {WholeSide::kGap, t, 0, 0};
    if (track.stops) return {WholeSide::kStops, t, 0, 0};
    bytes += static_cast<long long>(kSectorBytes) * track.count;
  }
  // Positions past 16 can be copied on the tracks before the end track,
  // but END-SECTOR cannot ask for them.
  const int end_count = w.tracks[last].count;
  if (end_count > kLastEndSector) return {WholeSide::kLongEndTrack, last, 0, 0};
  // A last track without sectors is walked and adds nothing; any END-SECTOR
  // will do.
  const int end_sector = end_count > 0 ? end_count : kLastEndSector;
  return {WholeSide::kRun, last, end_sector, bytes};
}

// Prints |word| so that a shell reads it back as it is: as it is when it
// holds only characters that no shell treats specially, else in single
// quotes.
void print_shell_word(const char* word) {
  constexpr char kPlain[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
      "%+,-./:=@_";
  if (word[0] != '\0' && word[std::strspn(word, kPlain)] == '\0') {
    std::fputs(word, stdout);
    return;
  }
  std::putchar('\'');
  for (const char* c = word; *c != '\0'; ++c) {
    if (*c == '\'') {
      std::fputs("'\\''", stdout);
    } else {
      std::putchar(*c);
    }
  }
  std::putchar('\'');
}

// The sectcut command that copies the whole side and its output's size, or
// why no single run copies it; without the line feed.
void print_whole_side(const char* name, const ImageWalk& w) {
  const WholeSide side = whole_side(w);
  switch (side.kind) {
    case WholeSide::kRun:
      std::fputs("sectcut ", stdout);
      print_shell_word(name);
      std::printf(" %s 0 1 %d %d (%lld bytes)", kWholeSideOutput, side.track,
                  side.end_sector, side.bytes);
      break;
    case WholeSide::kNoTrack:
      std::fputs("no side-0 track", stdout);
      break;
    case WholeSide::kGap:
      std::printf(
          "no single run: track %d: sectcut stops with Track no.%d "
          "not found (its table entry is 0)",
          side.track, side.track);
      break;
    case WholeSide::kStops:
      std::fputs("no single run: ", stdout);
      print_stop(w, side.track);
      break;
    case WholeSide::kLongEndTrack:
      std::printf(
          "no single run: track %d: count %d, and END-SECTOR goes "
          "up to %d",
          side.track, w.tracks[side.track].count, kLastEndSector);
      break;
  }
}

// The count shared by every named track, -1 when none can be read;
// kNoCount when the table names no track, kMixedCounts when they differ,
// also when some can be read and some cannot.
constexpr int kNoCount = -1;
constexpr int kMixedCounts = -2;

int sectors_per_track(const ImageWalk& w) {
  bool any = false;
  int shared = kNoCount;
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

const char* plural(int n) { return n == 1 ? "" : "s"; }

// Starts a line of the problem list, with a blank line before the first.
void start_problem(bool* any) {
  if (!*any) std::putchar('\n');
  *any = true;
}

// The problems of one track: where sectcut stops, and what it reads over
// on the sectors it copies.
void print_track_problems(const ImageWalk& w, int track_number, bool* any) {
  const TrackWalk& t = w.tracks[track_number];
  if (t.count >= 0) {
    const int count = word_at(t.headers[0], kCountByte);
    if (count > 0xFF) {
      start_problem(any);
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
      start_problem(any);
      std::printf("track %d position %d: warning: ", track_number, p);
    };
    const int count = word_at(h, kCountByte);
    const int first_count = word_at(t.headers[0], kCountByte);
    if (p > 1 && count != first_count) {
      warn();
      std::printf(
          "count %d differs from the first header's %d; sectcut "
          "reads only the first\n",
          count, first_count);
    }
    const int data_size = word_at(h, kDataSizeByte);
    if (data_size != kSectorBytes) {
      warn();
      std::printf(
          "data size field %d on a 256-byte sector; sectcut copies "
          "256 bytes\n",
          data_size);
    }
    const int mark = byte_at(h, kMarkByte);
    if (mark != 0) {
      warn();
      if (mark == kDeletedMark) {
        std::fputs("deleted mark", stdout);
      } else {
        std::printf("mark 0x%02x", static_cast<unsigned>(mark));
      }
      std::fputs("; sectcut copies the sector like any other\n", stdout);
    }
    const int status = byte_at(h, kStatusByte);
    if (status != 0) {
      warn();
      std::printf(
          "status 0x%02x recorded when the disk was read; sectcut "
          "copies the data as stored\n",
          static_cast<unsigned>(status));
    }
  }
  if (t.stops) {
    start_problem(any);
    print_stop(w, track_number);
    std::putchar('\n');
  }
}

void print_key(const char* key) { std::printf("%-*s", kKeyWidth, key); }

void print_disk_name(const ImageWalk& w) {
  std::putchar('"');
  for (std::size_t i = 0; i < kDiskNameBytes && w.disk_header[i] != 0; ++i) {
    const unsigned char c = w.disk_header[i];
    if (c >= 0x20 && c < 0x7F) {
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
  unsigned char header[kImageHeaderBytes];
  const std::size_t got = std::fread(header, 1, sizeof header, image);
  if (got < sizeof header && std::ferror(image)) return ListStatus::kReadFailed;
  // The end of a block device, like that of a file, is where SEEK_END puts
  // the stream.
  if (fseeko(image, 0, SEEK_END) != 0) return ListStatus::kReadFailed;
  walk->file_size = ftello(image);
  if (walk->file_size < 0) return ListStatus::kReadFailed;
  if (got < sizeof header || walk->file_size < kImageHeaderBytes) {
    return ListStatus::kTooShort;
  }

  std::memcpy(walk->disk_header, header, kDiskHeaderBytes);
  TrackTable table;
  if (!read_track_table(image, &table)) return ListStatus::kReadFailed;
  walk->side1_tracks = 0;
  for (int c = 0; c < kCylinders; ++c) {
    const std::int64_t side1 = table.offset[track_entry(c, 1)];
    if (side1 != kMissingTrack && side1 != kCutOffEntry) ++walk->side1_tracks;
  }
  for (int t = 0; t < kSide0Tracks; ++t) {
    TrackWalk& track = walk->tracks[t];
    track.offset = table.offset[track_entry(t, 0)];
    track.count = -1;
    track.walked = 0;
    track.stops = false;
    track.stop = Stop::kTrackNotFound;
    if (is_named(track) && !walk_track(image, &track)) {
      return ListStatus::kReadFailed;
    }
  }
  return ListStatus::kWalked;
}

void print_listing(const char* name, const ImageWalk& w) {
  print_key("image");
  std::printf("%s\n", name);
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
  const int named = named_tracks(w);
  const int sectors = sectors_per_track(w);
  if (named == 0) {
    std::fputs("no tracks\n", stdout);
  } else if (sectors == kMixedCounts) {
    std::printf("%d track%s, sector counts mixed\n", named, plural(named));
  } else if (sectors == kNoCount) {
    std::printf("%d track%s\n", named, plural(named));
  } else {
    std::printf("%d track%s of %d sector%s\n", named, plural(named), sectors,
                plural(sectors));
  }
  print_key("whole side");
  print_whole_side(name, w);
  std::putchar('\n');

  if (named > 0) {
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

  bool any = false;
  const std::int64_t size = size_field(w);
  if (size < w.file_size) {
    start_problem(&any);
    std::printf(
        "warning: size field %lld is smaller than the file: another "
        "image may follow; sectcut reads the first\n",
        static_cast<long long>(size));
  } else if (size > w.file_size) {
    start_problem(&any);
    std::printf(
        "warning: size field %lld is larger than the file: the image "
        "is truncated\n",
        static_cast<long long>(size));
  }
  for (int t = 0; t < kSide0Tracks; ++t) {
    if (is_named(w.tracks[t])) print_track_problems(w, t, &any);
  }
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
          track.offset + (p - 1LL) * (kSectorHeaderBytes + kSectorBytes);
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

void print_short_listing(const char* name, const ImageWalk& w) {
  std::printf("%s\t", name);
  print_named(kMediaNames, w.disk_header[kMediaByte]);
  std::printf("\t%d\t", named_tracks(w));
  const int sectors = sectors_per_track(w);
  if (sectors == kMixedCounts) {
    std::fputs("mixed", stdout);
  } else if (sectors == kNoCount) {
    std::putchar('-');
  } else {
    std::printf("%d", sectors);
  }
  std::putchar('\t');
  print_whole_side(name, w);
  std::putchar('\n');
}
