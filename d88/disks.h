// The disks of a D88 file. Collections keep several disks one after the
// other in one file (a game's disks A and B): each is a whole D88 image,
// header and track table included, its track offsets counted from its own
// first byte, and the next starts where the previous one's size field ends.
//
// Disk 1 starts at byte 0. After disk k, which starts at S and has size
// field Z, disk k + 1 starts at S + Z when that is inside the file and the
// bytes from there hold a D88 disk (holds_d88_disk); otherwise what follows
// is not a disk. A disk whose size field runs past the end of the file is
// the last, cut short. Every disk is read as a file of its own that ends at
// S + Z, or at the file's end when that is sooner, so that what lies past a
// size field is never read as tracks.
#ifndef D88_DISKS_H_
#define D88_DISKS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

/// Where a disk lies in its file.
struct DiskExtent {
  int number;               // 1 for the first
  std::int64_t start;       // its first byte in the file
  std::int64_t size_field;  // what its header says its size is
  std::int64_t end;         // start + size_field, or the file's end
};

/// The disks of a file and what follows the last.
struct DiskCount {
  int disks;
  /// Bytes after the last disk that are no disk: they are reported, never
  /// dropped in silence.
  std::int64_t trailing_bytes;
};

/// The length of the file open on |fd|: a regular file's size, or a block
/// device's. False, with errno, when it cannot be told.
bool file_length(int fd, std::int64_t* length);

/// The first disk of the file open on |fd|, |length| bytes long, whose
/// header passed the header tests.
DiskExtent first_disk(int fd, std::int64_t length);

/// The disk after |disk|: true, with |*next| set, when one follows it.
/// A size field below 688 ends the chain, so that it always goes forward.
bool next_disk(int fd, std::int64_t length, const DiskExtent& disk,
               DiskExtent* next);

/// Counts the disks of the file by their headers alone.
DiskCount count_disks(int fd, std::int64_t length);

/// The extent of disk |number| (1 to count_disks().disks).
DiskExtent find_disk(int fd, std::int64_t length, int number);

/// The whole file as one extent, for a reader that takes the file as it
/// is, past any size field.
DiskExtent whole_file(std::int64_t length);

/// Opens a stream that reads |disk| of the file open on |fd| as a file of
/// its own: offset 0 is the disk's first byte, and the stream ends at the
/// disk's end. It reads a window of 64 KiB at a time with pread and keeps
/// its position itself, so positioning it makes no system call and the
/// descriptor's own offset never moves; the stream has a small buffer of
/// its own over the window (give it no other). One such stream is open at
/// a time. Returns nullptr, with errno, when it cannot be made.
std::FILE* open_disk_stream(int fd, const DiskExtent& disk);

/// Gives the disk streams a window of |capacity| bytes of the caller's
/// instead of their own of 64 KiB: a tool that reads a disk more than once
/// reads it with one pread when the window holds the whole disk.
void use_disk_window(unsigned char* bytes, std::size_t capacity);

/// Forgets what the window holds, so that the next stream reads the file
/// anew (the file may have changed since).
void forget_disk_window();

#endif  // D88_DISKS_H_
