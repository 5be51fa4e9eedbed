// What sectcut would read in one D88 image, and the three ways sectlist
// shows it.
//
// The walk reads every side-0 track that the track table names with
// sectcut's own reading operations, one track at a time as if it were the
// only track of a sectcut range: the count from byte 4 of the first sector
// header, positions in stored order, each header, then 256 data bytes, up to
// the first sector that sectcut would stop at. Besides, it keeps what sectcut
// reads over: the disk header, the side-1 entries and every byte of each
// sector header.
//
//   disk header byte 0x00 to 0x10  disk name, NUL-terminated
//                    0x1A          write protect: 0x00 no, 0x10 yes
//                    0x1B          media: 0x00 2D, 0x10 2DD, 0x20 2HD,
//                                  0x30 1D, 0x40 1DD
//                    0x1C to 0x1F  size of the whole image
//   sector header byte 4 and 5     sector count of the track, 16 bits
//                 byte 6           density: 0x00 double, 0x40 single, 0x01 high
//                 byte 7           mark: 0x00 normal, 0x10 deleted
//                 byte 8           status recorded when the disk was read
//                 byte 14 and 15   data size
//
// Multi-byte fields are little-endian.
#ifndef SECTLIST_LISTING_H_
#define SECTLIST_LISTING_H_

#include <cstdint>
#include <cstdio>

#include "d88.h"

/// The disk header and the track table: an image shorter than this is not
/// listed.
constexpr std::int64_t kImageHeaderBytes = 0x2B0;
constexpr int kDiskHeaderBytes = 0x20;
/// The most positions a count byte can name.
constexpr int kMostPositions = 255;

/// What sectcut does at the end of a track's walk: copies on, or stops with
/// one of its messages.
enum class Outcome { kOk, kTrackNotFound, kIllegalN, kFileLength };

/// The bytes of one sector header as read; only the first |length| lie
/// inside the file.
struct HeaderBytes {
  unsigned char bytes[kSectorHeaderBytes];
  unsigned char length;
};

/// One side-0 track as sectcut walks it.
struct TrackWalk {
  /// The track's side-0 table entry: kMissingTrack when the table does not
  /// name the track, which is then not walked.
  std::int64_t offset;
  /// Byte 4 of the first sector header, or -1 when it cannot be read.
  int count;
  /// Positions read, 1 to |walked|; the walk ends at the count or at the
  /// first sector that sectcut stops at.
  int walked;
  /// kOk when sectcut reads every position of the track; otherwise what it
  /// stops with, at position |walked| (kTrackNotFound: at the track).
  Outcome outcome;
  /// headers[p - 1] is the header of position p. headers[0] is also read
  /// when the count is 0, for the count's high byte.
  HeaderBytes headers[kMostPositions];
};

/// One image as sectlist lists it. Large (about 350 KiB): keep it static.
struct ImageWalk {
  unsigned char disk_header[kDiskHeaderBytes];
  std::int64_t file_size;
  /// Side-1 table entries that are not 0.
  int side1_tracks;
  TrackWalk tracks[kSide0Tracks];
};

enum class WalkStatus { kWalked, kTooShort, kReadFailed };

/// Reads the disk header, the track table and every side-0 track of
/// |image|, which must be positioned at its start and be seekable, into
/// |walk|. kTooShort: the file is shorter than kImageHeaderBytes, and only
/// walk->file_size is set. kReadFailed: a read or a positioning failed, with
/// errno telling why.
WalkStatus walk_image(std::FILE* image, ImageWalk* walk);

/// The default listing on standard output: a summary with the sectcut
/// command that copies the whole side, when one run can; one line per
/// side-0 track; then each place where sectcut would stop, and each thing it
/// reads over that a user should know. |name| is the image's name as given.
void print_listing(const char* name, const ImageWalk& walk);

/// A header line, then one tab-separated line per sector that sectcut
/// walks, with what sectcut does with it.
void print_long_listing(const ImageWalk& walk);

/// One tab-separated line: name, media, side-0 tracks, sectors per track,
/// and the whole-side command or why no single run copies the side.
void print_short_listing(const char* name, const ImageWalk& walk);

#endif  // SECTLIST_LISTING_H_
