// The whole-disk check: whether a D88 image is a D88 image at all, which
// tracks a plain sector image of it holds and with which geometry, and, track
// by track, whether each fits that geometry and what is wrong where it does
// not. sectflat writes the plain image from it; sectlist shows its verdict.
//
// A plain sector image holds cylinders 0 to L, each cylinder's side 0 then
// its side 1 (of the sides written), each track's sectors in the order of
// their R, 1 to n, each 128 << N bytes.
//
// Nothing here prints or ends the process. The functions that read, through
// a disk's reader (disk_reader.h), return a result that fails only when a
// read fails, with the system's error number.
#ifndef D88_DISK_CHECK_H_
#define D88_DISK_CHECK_H_

#include <cstddef>
#include <cstdint>

#include "d88.h"

// --- Is it a D88 image? ------------------------------------------------------

/// The first of the header tests that a file fails, in the order checked.
enum class HeaderTest {
  kPasses,
  kTooShort,   // fewer than kImageHeaderBytes bytes could be read
  kMediaByte,  // byte 0x1B is none of kMediaKinds' bytes
  kSizeField,  // the size field at 0x1C is below kImageHeaderBytes
};

struct HeaderCheck {
  HeaderTest test;
  std::int64_t bytes_read;  // of the header, up to kImageHeaderBytes
  int media;                // byte 0x1B, when read
  std::uint32_t size_field;
};

/// Reads the disk header and the track table's bytes from |image|, which
/// must be at its start, and tests them.
ReadResult check_header(DiskReader* image, HeaderCheck* check);

/// Bytes enough for any header message and its terminating zero.
constexpr std::size_t kHeaderMessageBytes = 112;

/// Why |check| failed, without the image's name and the line feed:
/// "not a D88 image: 100 bytes, shorter than its 688-byte header",
/// "not a D88 image: media byte 0x3f", "not a D88 image: size field 12,
/// below 688".
void format_header_test(char (&text)[kHeaderMessageBytes],
                        const HeaderCheck& check);

/// The damage that sectflat -f reads past and strict mode refuses, in
/// words, without the image's name and the line feed. Strict mode's
/// refusal (|strict|): "media byte 0x61 is not a D88 medium; sectflat -f
/// reads it by its tracks"; -f's warning: "warning: media byte 0x61 is not
/// a D88 medium; read by its tracks".
void format_media_damage(char (&text)[kHeaderMessageBytes], int media,
                         bool strict);

/// Likewise for a size field |size_field| taken as damaged, the disk read
/// to byte |end| of the file: "size field 24576 is less than the tracks its
/// table names (to byte 348848); sectflat -f reads them", "warning: size
/// field 24576 is less than the tracks its table names; read to byte
/// 348848".
void format_size_damage(char (&text)[kHeaderMessageBytes],
                        std::int64_t size_field, std::int64_t end, bool strict);

// --- The layout of the plain image ------------------------------------------

/// Which sides to write: those the disk holds, or one named.
enum class SideChoice { kPresent, kSide0, kSide1 };

/// What the plain image holds.
struct DiskGeometry {
  int first_side;  // the sides written: first_side to last_side
  int last_side;
  int cylinders;  // 0 to cylinders - 1
  int sectors;    // n, sectors per track
  int size_code;  // N
  std::int64_t output_bytes;
};

/// The sides written.
constexpr int sides_written(const DiskGeometry& g) {
  return g.last_side - g.first_side + 1;
}

/// The votes of the tracks for the geometry: for each pair (count, N of
/// the first sector), how many tracks hold it and the order of the first
/// of them.
struct GeometryVotes {
  int tracks[kLargestCount + 1][kLargestSizeCode + 1];
  int first[kLargestCount + 1][kLargestSizeCode + 1];
};

/// The track table and what the first pass over it found.
///
/// An entry names a track of the disk when it is not 0 and lies below the
/// disk's size field (writers put unused tracks at or past it), and, in an
/// older table of 160 entries (its first track at 672), is one of the
/// first 160. A named track is lost when the disk does not hold the five
/// bytes from its offset through its count: the file was cut before it.
/// The disk reaches to the highest cylinder that has a named track, lost or
/// not, on the sides written.
struct DiskLayout {
  TrackTable table;
  /// The disk's size field and its end: the end of the reader it is read
  /// through, which ends at the size field or sooner, or past a size
  /// field taken as damaged (LayoutRules).
  std::int64_t size_field;
  std::int64_t disk_end;
  /// Laid out for sectflat -f: the rules of salvage apply (LayoutRules).
  bool salvage;
  /// entry_of's rule: a one-sided disk (1D, 1DD) whose writer stored
  /// cylinder c at entry c instead of 2c.
  bool track_an_entry;
  /// Whether each entry names a track.
  bool named[kTrackTableEntries];
  /// The count of each named track, 0 to 255, or -1 for a track that is
  /// not named or is lost: byte 4 of its first sector header, or, in
  /// salvage, the count that most of its headers give (vote_track_count).
  int count[kTrackTableEntries];
  /// Byte 4 of each named track's first sector header, or -1 as above.
  int first_count[kTrackTableEntries];
  /// In salvage, the R of each named track's sectors in stored order, as
  /// far as its bytes hold them up to its count: order[e][p - 1] is the R
  /// at position p, for p up to order_length[e].
  unsigned char order[kTrackTableEntries][kLargestCount];
  int order_length[kTrackTableEntries];
  /// Where the data of each named track ends: at the next offset that an
  /// entry names, or at the end of the disk.
  std::int64_t track_end[kTrackTableEntries];
  DiskGeometry geometry;
  /// How the geometry was chosen.
  GeometryVotes votes;
};

/// The table entry of cylinder |c|, side |h| of the disk, or -1 when the
/// disk's way of storing has none (side 1 of a disk stored a track an
/// entry).
constexpr int entry_of(const DiskLayout& layout, int c, int h) {
  if (layout.track_an_entry) return h == 0 ? c : -1;
  return track_entry(c, h);
}

enum class LayoutStatus {
  kLaidOut,
  kNoTrack,   // no entry names a track on the sides chosen
  kNoSector,  // none of those tracks that the disk holds votes for a
              // geometry
  kReadFailed,
};

struct LayoutResult {
  LayoutStatus status;
  int error;  // kReadFailed: the error number of the failed read
};

/// How a disk is laid out: strictly, as sectflat checks it, or for its
/// salvage (sectflat -f), where a track's count is the one most of its
/// headers give and the disk's order places a sector whose R is damaged
/// (check_track). |size_damaged|: the reader reaches past the size field
/// to the tracks that the table names there (disks.h), so entries up to
/// the reader's end name tracks.
struct LayoutRules {
  bool salvage;
  bool size_damaged;
};

/// Reads the header and the track table of |image| (a disk, as
/// open_disk_reader gives it) and the first sector header of each track
/// that it names and the disk holds, and lays out the plain image: the
/// sides (|sides|, or with kPresent both when a side-1 entry names a track,
/// else side 0), the cylinders up to the last one with a named track on a
/// side written, and the geometry. n and N are the pair (count, N of the
/// first sector) that most of those tracks hold that the disk holds, among
/// those whose count is at least 1 and whose N is 0 to 5; of pairs with as
/// many tracks, the one met first in the image's order.
LayoutResult lay_out_disk(DiskReader* image, SideChoice sides,
                          DiskLayout* layout, LayoutRules rules = {});

/// Why a disk has no plain image, as sectflat says it: "no track to
/// write" for kNoTrack, "no track holds a sector" for kNoSector; nullptr
/// for the other statuses.
const char* layout_failure_text(LayoutStatus status);

/// True when the track of cylinder |c|, side |h| can be read.
inline bool is_present(const DiskLayout& layout, int c, int h) {
  const int e = entry_of(layout, c, h);
  return e >= 0 && layout.count[e] >= 0;
}

/// True when the table names the track of cylinder |c|, side |h|, read or
/// lost.
inline bool names_track(const DiskLayout& layout, int c, int h) {
  const int e = entry_of(layout, c, h);
  return e >= 0 && layout.named[e];
}

// --- One track against the geometry -----------------------------------------

/// What one finding says. The faults first: any of them means the track
/// does not fit. Then the notes on sectors that are copied as they stand.
enum class Finding {
  kFits,
  kNoSuchTrack,   // the table names no such track
  kTrackLost,     // the table names it, but the file ends before it
  kCount,         // count: the track's count, other than n
  kNoSector,      // r: an R of 1 to n that no sector supplies
  kTwice,         // r: an R already supplied by an earlier sector
  kOutside,       // r: an R outside 1 to n
  kOtherSize,     // r; size_code: the sector's own N, not the disk's
  kSizeCodeEnds,  // position; size_code: above 5, ending the walk
  kRunsPast,      // position; size_code: another N whose data runs past
                  // the end of the disk
  kByLength,      // position; size_code: its N; data_length: its
                  // data-length field, by which the walk stepped over it
  kFileEnds,      // position: the one whose header or data the file cuts
  kCutShort,      // position: of a sector that would be taken, cut by the
                  // end of the disk; bytes_kept
  kDeletedMark,   // r: of a sector whose header byte 7 is 0x10
  kStatus,        // r; status: header byte 8, not 0
  // Salvage alone (LayoutRules::salvage) finds these.
  kCountVote,    // position; count: its header's count; track_count: the
                 // count most of the track's headers give
  kTakenAs,      // position; stored_r: its header's R; r: the R that the
                 // disk's order names there, which it is taken as
  kNeitherKept,  // r: an R that two sectors claim; position and
                 // second_position: theirs, neither taken
};

/// True for the findings that make a track not fit.
constexpr bool is_fault(Finding f) {
  return f != Finding::kFits && f != Finding::kDeletedMark &&
         f != Finding::kStatus && f != Finding::kCountVote &&
         f != Finding::kTakenAs;
}

/// A finding and the facts it is told with; each kind sets those that
/// its comment above names, the others are 0.
struct TrackFinding {
  Finding what;
  int cylinder;
  int side;
  int r;         // the sector's R
  int position;  // the sector's place in the track, from 1
  int count;     // the track's count
  int size_code;
  int status;
  int data_length;  // the sector's data-length field
  int bytes_kept;   // the bytes of a cut sector that the disk holds
  int track_count;
  int stored_r;
  int second_position;
};

/// The most findings of one track: for each position its count, a fault
/// or what it is taken as, and two notes; and a kNoSector for each R.
constexpr int kMostFindings = 5 * kLargestCount;

/// What each sector of a track comes to, in stored order.
enum class SectorFate : unsigned char {
  kTaken,      // its data is sector R of the track
  kTakenCut,   // the first bytes of sector R, the rest cut off by the end
  kByLength,   // stepped over by its data-length field; taken when that is
               // the disk's sector size and its R fits, else left out
  kRunsPast,   // another N whose data runs past the end of the disk
  kOutside,    // left out: R outside 1 to n
  kOtherSize,  // left out: its N is not the disk's
  kTwice,      // left out: an earlier sector took its R
  kEndsTrack,  // its N is above 5: the walk ends before its data
  kCut,        // the file ends in its header or its data: the walk ends
  kNeither,    // left out: two sectors claim its R, and the disk's order
               // tells neither the damaged one (salvage)
};

/// A sector of a track as read: what it comes to and the header bytes that
/// say so. r and n are -1 when the file cuts the header before them.
struct SectorSeen {
  SectorFate fate;
  int r;
  int n;
  int mark;         // header byte 7
  int status;       // header byte 8
  int data_length;  // the data-length field, bytes 14 and 15
  int bytes_kept;   // kTakenCut: the bytes of it that the disk holds
  bool taken;       // its data is sector R's, whole or in part
  int stored_r;     // its header's R: other than r when taken as r
  int count;        // header byte 4
};

/// One track checked against the geometry: its positions, the first fault
/// (which decides whether it fits), and every finding in the order in which
/// they are reported: one for each position that is not taken, or a note
/// for each mark or status of one that is, in stored order; then a
/// kNoSector for each R not taken, in R order. A missing track has the one
/// finding kNoSuchTrack. The first fault is the missing track, else a
/// count other than n, else the first finding that is a fault.
struct TrackCheck {
  int cylinder;
  int side;
  int count;   // -1: missing
  int walked;  // positions read
  /// positions[p - 1]: the sector at position p, 1 to walked.
  SectorSeen positions[kLargestCount];
  /// taken[r]: a sector supplied R (1 to n).
  bool taken[kLargestCount + 1];
  /// The R whose sector the end of the disk cut, 0 for none, and the bytes
  /// of it kept: the rest is to be filled.
  int cut_r;
  int cut_kept;
  /// Salvage: the position whose sector the disk's order takes as
  /// |renamed_r| (0: none), or the R that two sectors claim and neither
  /// is kept for (0: none).
  int renamed_position;
  int renamed_r;
  int neither_r;
  TrackFinding first;  // what is kFits when the track fits
  TrackFinding findings[kMostFindings];
  int finding_count;
};

/// Checks the track of cylinder |c|, side |h| of |image| against
/// |layout|'s geometry. In salvage, a track that lacks one R and holds at
/// one position an R held twice or outside 1 to n is matched against the
/// orders of the other tracks of its side with its count: when exactly
/// one order differs from it only there, the sector there is taken as the
/// R that order names (kTakenAs); else of an R held twice neither sector
/// is kept (kNeitherKept). When |data| is not null, the data of each sector
/// taken is stored at data + (R - 1) * 128 << N; the bytes of the R not
/// taken are left as they were. data needs room for n sectors.
ReadResult check_track(DiskReader* image, const DiskLayout& layout, int c,
                       int h, TrackCheck* check, unsigned char* data);

/// Checks the tracks of |layout| in the order in which they are written,
/// as sectflat's strict pass does, up to the first that does not fit, which
/// |check| then holds; check->first.what is kFits when every track fits.
ReadResult find_first_misfit(DiskReader* image, const DiskLayout& layout,
                             TrackCheck* check);

/// Bytes enough for any finding and its terminating zero.
constexpr std::size_t kFindingMessageBytes = 96;

/// |finding| in words, without the image's name and the line feed:
/// "cylinder 12 side 1: no sector 7", "cylinder 3 side 0: count 17, the
/// disk's tracks have 16", "cylinder 3 side 0 sector 4: status 0xb0".
void format_finding(char (&text)[kFindingMessageBytes],
                    const DiskGeometry& geometry, const TrackFinding& finding);

#endif  // D88_DISK_CHECK_H_
