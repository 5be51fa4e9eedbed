// Where an open file's bytes lie: the file itself, and down through the
// block devices under it, level by level, as the kernel describes them in
// /sys/dev/block/MAJ:MIN and the loop driver tells of each loop device,
// through the devices of a btrfs, as /sys/fs/btrfs lists them, and through
// the layers of an overlay, as /proc/self/mountinfo names them. The
// output guard compares an output's footprint with its input's to tell
// whether writing the one writes into the other.
#ifndef OUTPUT_FOOTPRINT_H_
#define OUTPUT_FOOTPRINT_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

/// A byte range, [first, end), of a file or of a block device.
struct Extent {
  bool is_file;  // a file known by dev and ino; else the block device dev
  dev_t dev;
  ino_t ino;
  std::uint64_t first;
  std::uint64_t end;
  /// True for bytes that reading the file reads and writing it writes;
  /// false for a device that holds the file's file system, in which its
  /// bytes lie somewhere.
  bool own;
};

/// Enough for a file on a device-mapper device over a dozen partitions, or
/// for a stack of loop devices many levels deep.
constexpr int kMaxExtents = 64;

struct Footprint {
  Extent extent[kMaxExtents];
  int count;
  /// False when the devices went deeper or wider than a footprint holds.
  bool complete;
};

/// Sets |footprint| to that of |st|, open on |fd|. A regular file's is the
/// file and the devices its file system lies on, found from its mount
/// where its device number is no device's: for btrfs, every device the file
/// system lists; on an overlay, those of the file systems of all its
/// layers. A block device's is the device and
/// what it stands for, level by level: a partition's range of its disk, a
/// loop device's range of its file (known by device and inode, also once
/// renamed or deleted) or device, the devices under a device-mapper or md
/// device. Other files have none. A level that cannot be followed to its
/// end leaves the footprint not complete. Uses no heap.
void find_footprint(int fd, const struct stat& st, Footprint* footprint);

/// True when writing the file of |a| may write bytes that reading the file
/// of |b| reads, or the other way round: an own range of one overlaps a
/// range of the other. Two files that only share a file system do not
/// meet. A footprint that is not complete meets every other but an empty
/// one: a pipe, a terminal or a character device holds no file's bytes.
bool footprints_meet(const Footprint& a, const Footprint& b);

#endif  // OUTPUT_FOOTPRINT_H_
