// What sectcut and sectflat would read in one disk of a D88 file, as
// sectlist walks it.
//
// The walk reads every side-0 track that the track table names with the
// shared walk of a track, in sectcut's terms, one track at a time as if it
// were the only track of a sectcut range, up to the first sector that
// sectcut would stop at. Besides, it keeps what sectcut reads over: the
// disk header and every byte of each sector header; and it runs sectflat's
// check of the whole disk.
//
// Each disk is read as sectflat -d reads it: through a reader whose offsets
// count from the disk's first byte and which ends at its size field. Only
// the side-0 walk of the first disk reads the whole file, as sectcut does,
// which takes a file's first disk and reads past its size field.
#ifndef SECTLIST_IMAGE_WALK_H_
#define SECTLIST_IMAGE_WALK_H_

#include <sys/stat.h>

#include <cstdint>

#include "cut_rules.h"
#include "d88.h"
#include "disk_check.h"
#include "disks.h"
#include "flat_copy.h"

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
  /// when the count is 0, for the count's high byte. They lie in the
  /// walk's header_pool.
  HeaderBytes* headers;
};

/// The damage for which sectflat refuses a disk before its tracks, and
/// which -f reads past.
enum class Damage { kNone, kMediaByte, kSizeField };

/// sectflat's verdict on the whole disk, from its own check.
struct DiskVerdict {
  LayoutStatus layout;    // kLaidOut, kNoTrack or kNoSector
  DiskGeometry geometry;  // when laid out
  /// The geometry of sectflat -f, whose rules may count tracks otherwise.
  DiskGeometry salvage_geometry;
  Damage damage;
  /// When laid out, the first track that does not fit, in the order in
  /// which sectflat checks them; what is kFits when every track fits.
  TrackFinding misfit;
  /// Every track that does not fit, by its first fault, in that order.
  TrackFinding misfits[kTrackTableEntries];
  int misfit_count;
  /// When every track fits, what sectflat warns of: the notes of |flat|.
  const FlatWork* flat;
};

/// A file opened for listing, whose first disk passed the header tests.
struct ListedFile {
  int fd;  // as opened, or -1
  std::int64_t length;
  /// The header tests of the first disk, which sectflat makes too; nothing
  /// below is set when the file fails them.
  HeaderCheck header;
  /// The media byte of a first disk that holds_d88_disk keeps though its
  /// media byte names no medium, or -1: such a disk is listed.
  int damaged_media;
  DiskCount disks;
  struct stat status;  // which no printed command may write into
};

/// One disk as sectlist lists it. Large (about 400 KiB): keep it static.
struct ImageWalk {
  /// The disk's header tests.
  HeaderCheck header;
  /// As ListedFile's, for the first disk; -1 for any other.
  int damaged_media;
  /// The image file as opened, which no printed command may write into.
  struct stat file;
  /// Where the disk lies, and how many disks the file holds.
  DiskExtent extent;
  int disks;
  /// Bytes after the last disk that are no disk; 0 but for the last.
  std::int64_t trailing_bytes;
  unsigned char disk_header[kDiskHeaderBytes];
  std::int64_t file_size;
  /// Where the side-0 walk met the end of what it read: the file's length
  /// for the first disk, the disk's own length for any other.
  std::int64_t side0_end;
  /// Side-1 tracks that the image holds: a count can be read at their
  /// table entry.
  int side1_tracks;
  TrackWalk tracks[kSide0Tracks];
  /// The headers of the tracks, one track's after the other's, so that a
  /// disk of short tracks touches few pages of memory: a page costs a fault
  /// the first time it is touched.
  HeaderBytes header_pool[kSide0Tracks * kLargestCount];
  DiskVerdict verdict;
  /// sectflat's check of the whole disk, which |verdict| and
  /// |side1_tracks| are drawn from.
  DiskLayout disk_layout;
  /// The layout of sectflat -f, for its geometry.
  DiskLayout salvage_layout;
};

enum class ListStatus { kWalked, kNotD88, kReadFailed };

struct ListResult {
  ListStatus status;
  int error;  // for kReadFailed
};

/// Opens |name|, tests its first disk's header and counts its disks.
/// kNotD88: the first disk fails the header tests (but for a damaged media
/// byte, which is listed), and only file->header is set. kReadFailed: opening
/// or reading failed, error tells why. The file is open unless kReadFailed.
ListResult open_listed_file(const char* name, ListedFile* file);
void close_listed_file(ListedFile* file);

/// Reads the disk header, the track table and every side-0 track of
/// |disk| of |file| into |walk|, and checks the whole disk as sectflat
/// does. kNotD88: the disk fails the header tests, and only walk->header
/// is set. kReadFailed: a read failed, error tells why.
ListResult walk_disk(const ListedFile& file, const DiskExtent& disk,
                     ImageWalk* walk);

/// The disks of the file |name|, as sectlist would list it; 0 when it would
/// list none.
int disks_of_file(const char* name);

/// Whether the file |name| can be read and fails the header tests, so that
/// sectlist says it is not a D88 image.
bool fails_header_tests(const char* name);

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
