// What sectcut and sectflat would read in one D88 image, as sectlist walks
// it.
//
// The walk reads every side-0 track that the track table names with the
// shared walk of a track, in sectcut's terms, one track at a time as if it
// were the only track of a sectcut range, up to the first sector that
// sectcut would stop at. Besides, it keeps what sectcut reads over: the
// disk header and every byte of each sector header; and it runs sectflat's
// check of the whole disk.
#ifndef SECTLIST_IMAGE_WALK_H_
#define SECTLIST_IMAGE_WALK_H_

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "cut_rules.h"
#include "d88.h"
#include "disk_check.h"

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
  /// Whether sectcut reads every position of the track; if not, what it
  /// stops with, at position |walked| (kTrackNotFound: at the track).
  bool stops;
  Stop stop;
  /// headers[p - 1] is the header of position p. headers[0] is also read
  /// when the count is 0, for the count's high byte.
  HeaderBytes headers[kLargestCount];
};

/// sectflat's verdict on the whole disk, from its own check.
struct DiskVerdict {
  LayoutStatus layout;    // kLaidOut, kNoTrack or kNoSector
  DiskGeometry geometry;  // when laid out
  /// When laid out, the first track that does not fit, in the order in
  /// which sectflat checks them; what is kFits when every track fits.
  TrackFinding misfit;
};

/// One image as sectlist lists it. Large (about 400 KiB): keep it static.
struct ImageWalk {
  /// The header tests that sectflat makes too; nothing below is set when
  /// the file fails them.
  HeaderCheck header;
  /// The image file as opened, which no printed command may write into.
  struct stat file;
  unsigned char disk_header[kDiskHeaderBytes];
  std::int64_t file_size;
  /// Side-1 tracks that the image holds: a count can be read at their
  /// table entry.
  int side1_tracks;
  TrackWalk tracks[kSide0Tracks];
  DiskVerdict disk;
  /// sectflat's check of the whole disk, which |disk| and |side1_tracks|
  /// are drawn from.
  DiskLayout disk_layout;
  TrackCheck disk_track;
};

enum class ListStatus { kWalked, kNotD88, kReadFailed };

/// Reads the disk header, the track table and every side-0 track of
/// |image|, which must be positioned at its start and be seekable, into
/// |walk|, and checks the whole disk as sectflat does. kNotD88: the file
/// fails the header tests, and only walk->header is set. kReadFailed: a read
/// or a positioning failed, with errno telling why.
ListStatus walk_image(std::FILE* image, ImageWalk* walk);

// --- what the walk means ---------------------------------------------------

/// Whether the table names the track.
inline bool is_named(const TrackWalk& t) { return t.offset != kMissingTrack; }

/// The disk header's size field.
inline std::int64_t size_field(const ImageWalk& w) {
  return little_endian(w.disk_header + kSizeField, 4);
}

/// A header byte, or -1 when it lies beyond the end of the file, which is
/// how sectcut holds C, H, R and N.
inline int byte_at(const HeaderBytes& h, int i) {
  return i < h.length ? int{h.bytes[i]} : -1;
}

/// A 16-bit header field, or -1 when either byte lies beyond the end.
inline int word_at(const HeaderBytes& h, int i) {
  return i + 1 < h.length ? static_cast<int>(little_endian(h.bytes + i, 2))
                          : -1;
}

/// The header bytes as sectcut holds them: -1 beyond the end of the file.
SectorHeader as_read(const HeaderBytes& h);

#endif  // SECTLIST_IMAGE_WALK_H_
