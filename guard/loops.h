// What a loop device stands for: the file or device attached to it, and the
// range of that which it shows.
#ifndef OUTPUT_LOOPS_H_
#define OUTPUT_LOOPS_H_

#include <sys/types.h>

#include <cstdint>

/// The file or device behind a loop device.
struct LoopBacking {
  bool is_device;  // a block device dev; else the file known by dev and ino
  dev_t dev;
  ino_t ino;
  std::uint64_t offset;  // where the loop device's first byte lies in it
  std::uint64_t limit;   // how many bytes the loop device shows; 0: all
};

enum class LoopState {
  kNone,         // not a loop device, or one with nothing attached
  kTraced,       // the backing is known
  kUntraceable,  // attached to something that cannot be told
};

/// Finds what the block device |dev| stands for when it is a loop device.
/// The loop driver is asked (LOOP_GET_STATUS64) through |fd| when it is not
/// -1 and is open on |dev|, else through a descriptor opened on the device's
/// node in /dev; that tells the backing file by its device and inode also
/// after it was renamed or deleted, or when its name is too long for /sys.
/// Only where the device cannot be asked is the name in /sys followed, and a
/// file deleted since cannot be traced that way. Uses no heap.
LoopState find_loop_backing(dev_t dev, int fd, LoopBacking* backing);

/// Opens (O_PATH) the backing file of the loop device |dev|, |backing| as
/// find_loop_backing found it, by its name in /sys: -1 when that name no
/// longer leads to it. Tells what file system the file lies on where its
/// device number does not.
int open_loop_backing(dev_t dev, const LoopBacking& backing);

#endif  // OUTPUT_LOOPS_H_
