// The reader of a D88 disk: its bytes read with pread into a window, a
// window at a time, and handed out as pointers into it. The reader keeps
// its position itself, so that going to a track costs no system call and
// the descriptor's own offset never moves, and a byte is copied once, from
// the file into the window.
//
// One window serves every reader of a run, so that a tool that reads a
// disk more than once (its header, its layout, its tracks) reads the bytes
// the window holds once. It is kept by file and file offset: readers of one
// file, as told by its device, inode, size and times of change, share what
// it holds, and a reader of another file, or of the file changed since, is
// never handed its bytes but reads its own into it. The window
// is small unless a tool gives a larger one: a page of memory costs a fault
// the first time it is touched, dearer than a read from the page cache into
// a page touched before, so a 2D disk read twice through 64 KiB costs less
// than once through a window that holds it whole.
#ifndef D88_DISK_READER_H_
#define D88_DISK_READER_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "d88.h"
#include "disks.h"

/// Where a reader's bytes come from: pread on its descriptor, unless a
/// test gives a source that fails.
using ReadAt = ssize_t (*)(int fd, void* buffer, std::size_t bytes,
                           off_t offset);

/// A reader of one disk of a file: offset 0 is the disk's first byte, and
/// the disk ends after |length| bytes, at its size field or at the file's
/// end when that is sooner.
/// A file as the window tells it from another, or from itself changed.
struct FileKey {
  dev_t dev;
  ino_t ino;
  off_t size;
  timespec modified;
  timespec changed;
};

struct DiskReader {
  int fd;
  std::int64_t start;     // the disk's first byte in the file
  std::int64_t length;    // the disk's bytes
  std::int64_t position;  // the offset read next, from start
  ReadAt read_at;
  FileKey file;
  /// The window holds this reader's file while its generation is this.
  unsigned generation;
};

/// The window's own bytes, and the most bytes one view hands out.
constexpr std::size_t kLargestView = 64 * 1024;

/// Opens a reader of |disk| of the file open on |fd|, at offset 0. Fails
/// with the reason when the file cannot be told apart from the one whose
/// bytes the window holds (fstat fails).
ReadResult open_disk_reader(int fd, const DiskExtent& disk, DiskReader* reader);

/// Hands out up to |wanted| bytes (at most kLargestView) from the reader's
/// position on and moves the position past them: |*bytes| points into the
/// window and stays valid until the next read through any reader. Fewer
/// than |wanted| only at the end of the disk, or when a read fails; then
/// the result says why, and the bytes before the failure are handed out.
ReadResult view_bytes(DiskReader* reader, std::size_t wanted,
                      const unsigned char** bytes, std::size_t* got);

/// view_bytes, copied to |into|.
ReadResult read_bytes(DiskReader* reader, void* into, std::size_t wanted,
                      std::size_t* got);

/// Places the reader at |offset| from the disk's first byte; past the end
/// of the disk is allowed, and reads there meet the end.
inline void place_reader(DiskReader* reader, std::int64_t offset) {
  reader->position = offset;
}

/// Gives the readers a window of |capacity| bytes (kLargestView or more)
/// of the caller's instead of their own: a tool that reads each disk many
/// times over reads a disk that the window holds with one pread.
void use_disk_window(unsigned char* bytes, std::size_t capacity);

/// Forgets what the window holds, so that the next read reads the file
/// anew (the file may have changed since).
void forget_disk_window();

#endif  // D88_DISK_READER_H_
