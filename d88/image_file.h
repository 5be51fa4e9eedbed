// Opening a D88 image, and telling a D88 image from other files.
#ifndef D88_IMAGE_FILE_H_
#define D88_IMAGE_FILE_H_

#include <cstdint>

#include "d88.h"

/// Opens the image |name| for reading, its descriptor in |*fd|. An image is
/// read by position, so anything that cannot be positioned (a FIFO, a pipe,
/// a terminal) is refused at once with ESPIPE, without waiting for a FIFO's
/// writer. Fails with the reason when it cannot be opened.
ReadResult open_image(const char* name, int* fd);

/// Tests tell a D88 image from other files, for three purposes:
///
/// - The header tests (check_header in disk_check.h: a known media byte, a
///   size field of at least 688) decide whether an input is worth reading.
///   sectlist and sectflat use them on their inputs, and say why a file
///   fails them.
/// - holds_d88_disk decides whether a file is a disk that must not be
///   destroyed: every tool that writes uses it on an existing output, and
///   sectpack on its input, so that swapped arguments never overwrite a
///   disk. It holds for every file the tools read as a disk: a whole
///   image, one cut short, one with bytes after it, one whose track 0 is
///   missing, one whose writer left stray entries in its table, a blank
///   disk and a file of several disks. It cannot lean on the size field
///   matching the file, and it looks at the track table, so that a plain
///   sector image whose first sector happens to pass the header tests is
///   not taken for a disk.
/// - starts_chained_disk decides where the disks of one file end: the
///   bytes after a disk's size field are another disk only when their
///   table is as clean as a writer of such files makes it, so that no
///   stray bytes are read as a disk.
///
/// A test answers three ways: a read that fails is never taken for "no disk
/// here", since a disk behind a bad block must not be replaced.

enum class DiskAnswer {
  kDisk,        // holds a D88 disk
  kNoDisk,      // holds none, or is too short to hold one
  kUnreadable,  // a read failed; error says why
};

struct DiskTest {
  DiskAnswer answer;
  int error;  // for kUnreadable
  bool holds() const { return answer == DiskAnswer::kDisk; }
};

/// Whether the |length| bytes of the file open on |fd| from |start| on hold
/// a D88 disk that must be kept: a file's first disk. They do when there
/// are at least 688 of them, they pass the header tests but for the media
/// byte (a disk whose media byte alone is damaged is still a disk, which
/// sectflat -f reads), and
///   - the table's smallest non-zero entry is 688 (the table of 164
///     entries), or its smallest non-zero among entries 0 to 159 is 672 (an
///     older table of 160 entries, the first track's bytes in the place of
///     entries 160 to 163); or
///   - an entry from 672 up, whose 16 bytes lie within |length|, points at
///     a sector header (R 1 to 255, size code 0 to 7, a 16-bit count of 1
///     to 255) that is followed, where its data-length field says its data
///     ends, by a second header with the same C, H and count: a track, what
///     ever the other entries hold and however its writer numbers C; or
///   - every entry is 0 and the size field is |length|: a blank disk.
/// Entries at or past the size field are allowed: writers put unused
/// tracks there. Reads with pread, so the file's position does not move.
DiskTest holds_d88_disk(int fd, std::int64_t start, std::int64_t length);

/// holds_d88_disk for the whole of a regular file or a block device, from
/// its first byte; anything else (a FIFO, a terminal, a character device)
/// holds none.
DiskTest holds_d88_disk(int fd);

/// Whether the |length| bytes from |start| on begin another disk of a file
/// of several: at least 688 bytes that pass the header tests and whose
/// table's smallest non-zero entry is 688, or 672 among its first 160.
DiskTest starts_chained_disk(int fd, std::int64_t start, std::int64_t length);

#endif  // D88_IMAGE_FILE_H_
