// The words of the whole-disk check: why a file fails the header tests, and
// each finding of a track.
#include <cstdio>

#include "disk_check.h"

// Turns the outcome of check_header into one line of text. The buffer comes in as a reference to
// an array, so sizeof text is its whole capacity rather than a pointer's size, and snprintf cuts a
// longer message there and still ends it with a null. A test value without a case would leave text
// as the caller had it.
void format_header_test(char (&text)[kHeaderMessageBytes],
                        const HeaderCheck& check) {
  switch (check.test) {
    case HeaderTest::kPasses:
      std::snprintf(text, sizeof text, "a D88 image");
      return;
    case HeaderTest::kTooShort:
      // bytes_read is what one view of the header got, so here it is below kImageHeaderBytes. The
      // casts make the 64-bit counts match %lld whatever type std::int64_t is.
      std::snprintf(text, sizeof text,
                    "not a D88 image: %lld bytes, shorter than its %lld-byte "
                    "header",
                    static_cast<long long>(check.bytes_read),
                    static_cast<long long>(kImageHeaderBytes));
      return;
    case HeaderTest::kMediaByte:
      // check_header sets media to -1 when the read stops before that byte, but the length test
      // runs first, so a real byte arrives here and two hex digits hold it.
      std::snprintf(text, sizeof text, "not a D88 image: media byte 0x%02x",
                    static_cast<unsigned>(check.media));
      return;
    case HeaderTest::kSizeField:
      std::snprintf(text, sizeof text,
                    "not a D88 image: size field %lu, below %lld",
                    static_cast<unsigned long>(check.size_field),
                    static_cast<long long>(kImageHeaderBytes));
      return;
  }
}

// Returns a string literal, which the caller must not free, or null for a status that has no fixed
// words, so the result has to be tested before it is printed.
const char* layout_failure_text(LayoutStatus status) {
  switch (status) {
    case LayoutStatus::kNoTrack:
      return "no track to write";
    case LayoutStatus::kNoSector:
      return "no track holds a sector";
    // A failed read is explained by the error number in its LayoutResult, and a finished layout
    // has nothing to explain.
    case LayoutStatus::kLaidOut:
    case LayoutStatus::kReadFailed:
      break;
  }
  return nullptr;
}

void format_media_damage(char (&text)[kHeaderMessageBytes], int media,
                         bool strict) {
  // strict picks only the wording. Both formats take the same single unsigned argument, and must
  // go on doing so if either is edited.
  std::snprintf(text, sizeof text,
                strict ? "media byte 0x%02x is not a D88 medium; sectflat -f "
                         "reads it by its tracks"
                       : "warning: media byte 0x%02x is not a D88 medium; "
                         "read by its tracks",
                static_cast<unsigned>(media));
}

void format_size_damage(char (&text)[kHeaderMessageBytes],
                        std::int64_t size_field, std::int64_t end,
                        bool strict) {
  // Both wordings take size_field first and end second, since one argument list serves them.
  std::snprintf(text, sizeof text,
                strict ? "size field %lld is less than the tracks its table "
                         "names (to byte %lld); sectflat -f reads them"
                       : "warning: size field %lld is less than the tracks "
                         "its table names; read to byte %lld",
                static_cast<long long>(size_field),
                static_cast<long long>(end));
}

// f.what decides which other fields of the finding are read, so whoever reports a finding must
// fill the ones its case prints. The disk's own values come from g, the geometry the tracks voted
// for.
void format_finding(char (&text)[kFindingMessageBytes], const DiskGeometry& g,
                    const TrackFinding& f) {
  const int c = f.cylinder;
  const int h = f.side;
  switch (f.what) {
    case Finding::kFits:
      std::snprintf(text, sizeof text, "cylinder %d side %d: fits", c, h);
      return;
    case Finding::kNoSuchTrack:
      std::snprintf(text, sizeof text, "cylinder %d side %d: no such track", c,
                    h);
      return;
    case Finding::kCount:
      // With a voted geometry of 16 sectors, a track of 15 reads "count 15, the disk's tracks have
      // 16".
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d: count %d, the disk's tracks have %d",
                    c, h, f.count, g.sectors);
      return;
    case Finding::kNoSector:
      std::snprintf(text, sizeof text, "cylinder %d side %d: no sector %d", c,
                    h, f.r);
      return;
    case Finding::kTwice:
      std::snprintf(text, sizeof text, "cylinder %d side %d: sector %d twice",
                    c, h, f.r);
      return;
    case Finding::kOutside:
      // Sector numbers run from 1 to g.sectors, so R 0 is outside as well as R 17 on a disk of 16.
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d: sector %d outside 1 to %d", c, h, f.r,
                    g.sectors);
      return;
    case Finding::kOtherSize:
      // Both size codes go through sector_data_size, so the message compares bytes with bytes.
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d: sector %d is %d bytes, the disk's "
                    "are %d",
                    c, h, f.r, sector_data_size(f.size_code),
                    sector_data_size(g.size_code));
      return;
    case Finding::kSizeCodeEnds:
      // Names the header by its position in the track, and prints the bare code without turning it
      // into bytes.
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d: position %d has size code %d, which "
                    "ends the track",
                    c, h, f.position, f.size_code);
      return;
    case Finding::kTrackLost:
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d: the file ends before this track", c,
                    h);
      return;
    case Finding::kRunsPast:
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d: position %d has size code %d: its "
                    "%d bytes run past the end of the disk",
                    c, h, f.position, f.size_code,
                    sector_data_size(f.size_code));
      return;
    case Finding::kByLength:
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d: position %d has size code %d but %d "
                    "data bytes",
                    c, h, f.position, f.size_code, f.data_length);
      return;
    case Finding::kCutShort:
      // The full length is that of the disk's size code in g; the finding's own size_code is not
      // used.
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d: position %d is cut short: %d of %d "
                    "bytes kept",
                    c, h, f.position, f.bytes_kept,
                    sector_data_size(g.size_code));
      return;
    case Finding::kFileEnds:
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d: the file ends at position %d", c, h,
                    f.position);
      return;
    case Finding::kDeletedMark:
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d sector %d: deleted mark", c, h, f.r);
      return;
    case Finding::kStatus:
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d sector %d: status 0x%02x", c, h, f.r,
                    static_cast<unsigned>(f.status));
      return;
    case Finding::kCountVote:
      // Here f.count is what this one header says and f.track_count what the others say, whereas
      // kCount sets f.count against the whole disk's.
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d position %d: count %d, where the "
                    "track's other headers say %d",
                    c, h, f.position, f.count, f.track_count);
      return;
    case Finding::kTakenAs:
      // stored_r is the number in the sector's header and r the one used instead: stored 9 and
      // used 3 gives "R 9 taken as 3".
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d position %d: R %d taken as %d, by "
                    "the disk's order",
                    c, h, f.position, f.stored_r, f.r);
      return;
    case Finding::kNeitherKept:
      // Gives both positions, as the shared sector number alone could not tell the two apart.
      std::snprintf(text, sizeof text,
                    "cylinder %d side %d: sector %d at positions %d and %d, "
                    "neither kept",
                    c, h, f.r, f.position, f.second_position);
      return;
  }
}
