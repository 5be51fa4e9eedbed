// The disks of a D88 file. Collections keep several disks one after the
// other in one file (a game's disks A and B): each is a whole D88 image,
// header and track table included, its track offsets counted from its own
// first byte, and the next starts where the previous one's size field ends.
//
// Disk 1 starts at byte 0. After disk k, which starts at S and has size
// field Z, disk k + 1 starts at S + Z when that is inside the file and the
// bytes from there begin a disk (starts_chained_disk); otherwise what
// follows is not a disk. A disk whose size field runs past the end of the file
// is the last, cut short. Every disk is read as a file of its own that ends at
// S + Z, or at the file's end when that is sooner (disk_reader.h), so that
// what lies past a size field is never read as tracks.
//
// Unless the size field is damaged: when the disk's table names tracks past
// it (entries from Z up to the file's end, each whose offset holds a sector
// header with the entry's C and H: cylinder e / 2, side e % 2), or the
// sectors of the last track it names run past it, and no disk begins at
// S + Z, the disk ends where the last of those tracks ends, walked as the
// whole-disk check walks it (the file's end at most), and the next disk
// starts there.
#ifndef D88_DISKS_H_
#define D88_DISKS_H_

#include <cstdint>

#include "image_file.h"

/// Where a disk lies in its file.
struct DiskExtent {
  int number;               // 1 for the first
  std::int64_t start;       // its first byte in the file
  std::int64_t size_field;  // what its header says its size is
  std::int64_t end;         // start + size_field, or the file's end
  /// The size field is damaged: the disk ends at |end|, past it, where
  /// the last track that its table names ends.
  bool size_damaged;
};

/// The disks of a file and what follows the last.
struct DiskCount {
  int disks;
  /// Bytes after the last disk that are no disk: they are reported, never
  /// dropped in silence.
  std::int64_t trailing_bytes;
  /// 0, or why the bytes after the last disk could not be read to tell
  /// whether another disk follows: then trailing_bytes are not known to
  /// be no disk.
  int read_error;
};

/// The length of the file open on |fd|: a regular file's size, or a block
/// device's. Fails with the reason when it cannot be told.
ReadResult file_length(int fd, std::int64_t* length);

/// The first disk of the file open on |fd|, |length| bytes long, whose
/// header passed the header tests, into |*disk|. Fails when its size field
/// cannot be read.
ReadResult first_disk(int fd, std::int64_t length, DiskExtent* disk);

/// The disk after |disk|: kDisk, with |*next| set, when one follows it;
/// kUnreadable when its bytes cannot be read to tell. A size field below
/// 688 ends the chain, so that it always goes forward.
DiskTest next_disk(int fd, std::int64_t length, const DiskExtent& disk,
                   DiskExtent* next);

/// Counts the disks of the file by their headers alone, up to the first
/// that cannot be read (none when the first cannot: read_error says why).
DiskCount count_disks(int fd, std::int64_t length);

/// The extent of disk |number| (1 to count_disks().disks) into |*disk|;
/// fails when a read on the way fails.
ReadResult find_disk(int fd, std::int64_t length, int number, DiskExtent* disk);

/// The whole file as one extent, for a reader that takes the file as it
/// is, past any size field.
DiskExtent whole_file(std::int64_t length);

#endif  // D88_DISKS_H_
