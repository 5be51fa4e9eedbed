#include "footprint.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

#include "loops.h"
#include "mounts.h"
#include "sysfs.h"

namespace {

// The end of a range that runs to the end of what holds it.
constexpr std::uint64_t kToTheEnd = UINT64_MAX;
// /sys gives a partition's start and size in these.
constexpr std::uint64_t kSysSectorBytes = 512;
// Levels of devices and file systems under a file: far more than any real
// stack of them has.
constexpr int kMaxDepth = 16;

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > kToTheEnd - b ? kToTheEnd : a + b;
}

// Turns [first, end) of a device that shows the |length| bytes (kToTheEnd:
// all) that start at |start| of what lies under it into a range of that.
void map_range(std::uint64_t start, std::uint64_t length, std::uint64_t* first,
               std::uint64_t* end) {
  if (*end > length) *end = length;
  *first = add_saturating(start, *first);
  *end = add_saturating(start, *end);
}

bool push(Footprint* footprint, const Extent& extent, int depth) {
  if (depth > kMaxDepth || footprint->count == kMaxExtents) {
    footprint->complete = false;
    return false;
  }
  footprint->extent[footprint->count++] = extent;
  return true;
}

// Adds the file |ino| of the file system |dev|, reached through |mount|,
// and what holds it.
void add_file(Footprint* footprint, dev_t dev, ino_t ino, std::uint64_t first,
              std::uint64_t end, bool own, int depth, const FileMount& mount);

// Adds the block device |dev|, or the file system of the device number
// |dev| when it has no device (reached through |mount|), and what lies
// under it. |fd| is -1, or open on the device itself.
void add_device(Footprint* footprint, dev_t dev, std::uint64_t first,
                std::uint64_t end, bool own, int depth, int fd,
                const FileMount& mount);

// What is not known of a file system, nor needed for a block device's.
constexpr FileMount kNoMount{FileMount::kUnknown, -1, {0, 0}};

// An overlay's bytes lie in the file systems of its layers, each taken
// whole and none of it a file's own. A file system not seen among the
// mounts here (one of another mount namespace, or a file's own device
// number on an overlay over several file systems) may be an overlay, and
// cannot be followed.
void add_layers(Footprint* footprint, dev_t dev, const FileMount& mount,
                int depth) {
  Layer layers[kMaxLayerDevices]{};
  int count = 0;
  const Layers found = find_overlay_layers(dev, mount.mount_id, layers, &count);
  if (found == Layers::kNotOverlay && mount.kind == FileMount::kUnknown) {
    return;
  }
  if (found != Layers::kFound) {
    footprint->complete = false;
    return;
  }
  for (int i = 0; i < count; ++i) {
    add_device(footprint, layers[i].dev, 0, kToTheEnd, false, depth, -1,
               layers[i].mount);
  }
}

// A file system with a device number of no device (major 0), reached
// through |mount|: what holds its bytes is told by the kind of file system,
// not by the number. btrfs gives each subvolume a number of its own, and
// the mount another; its devices, one or several, are those it lists
// itself. An overlay's lie in its layers. Another leads to the device its
// mount names, where it names one (as a FUSE file system served from a
// device may); the rest (tmpfs, a network file system, a FUSE mirror of a
// folder) have nothing under them that is told here.
void add_file_system(Footprint* footprint, dev_t dev, const FileMount& mount,
                     int depth) {
  if (mount.kind == FileMount::kOverlay || mount.kind == FileMount::kUnknown) {
    add_layers(footprint, dev, mount, depth);
    return;
  }
  if (mount.kind == FileMount::kBtrfs) {
    dev_t devices[kMaxSlaves];
    const int count = find_btrfs_devices(mount.fsid, devices);
    // A mounted btrfs has a device at least.
    if (count <= 0) footprint->complete = false;
    for (int i = 0; i < count; ++i) {
      add_device(footprint, devices[i], 0, kToTheEnd, false, depth, -1,
                 kNoMount);
    }
    return;
  }
  dev_t device = 0;
  if (find_mount_device(mount.mount_id, &device) && major(device) != 0) {
    add_device(footprint, device, 0, kToTheEnd, false, depth, -1, kNoMount);
  }
}

void add_device(Footprint* footprint, dev_t dev, std::uint64_t first,
                std::uint64_t end, bool own, int depth, int fd,
                const FileMount& mount) {
  if (!push(footprint, Extent{false, dev, 0, first, end, own}, depth)) return;
  if (major(dev) == 0) {
    add_file_system(footprint, dev, mount, depth + 1);
    return;
  }
  char dir[kSysDirBytes];
  sys_block_dir(dev, dir);
  std::uint64_t number = 0;
  if (read_number(dir, "partition", &number)) {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    dev_t disk = 0;
    if (!read_number(dir, "start", &start) ||
        !read_number(dir, "size", &size) ||
        !read_device(dir, "../dev", &disk) ||
        start > kToTheEnd / kSysSectorBytes ||
        size > kToTheEnd / kSysSectorBytes) {
      footprint->complete = false;
      return;
    }
    map_range(start * kSysSectorBytes, size * kSysSectorBytes, &first, &end);
    add_device(footprint, disk, first, end, own, depth + 1, -1, kNoMount);
    return;
  }
  LoopBacking backing{};
  const LoopState loop = find_loop_backing(dev, fd, &backing);
  if (loop == LoopState::kUntraceable) {
    footprint->complete = false;
    return;
  }
  if (loop == LoopState::kTraced) {
    map_range(backing.offset, backing.limit == 0 ? kToTheEnd : backing.limit,
              &first, &end);
    if (backing.is_device) {
      add_device(footprint, backing.dev, first, end, own, depth + 1, -1,
                 kNoMount);
    } else {
      // A file system with no device of its own is told by the file, where
      // its name still leads to it.
      FileMount where = kNoMount;
      if (major(backing.dev) == 0) {
        const int backing_fd = open_loop_backing(dev, backing);
        if (backing_fd >= 0) {
          where = locate_file(backing_fd);
          close(backing_fd);
        }
      }
      add_file(footprint, backing.dev, backing.ino, first, end, own, depth + 1,
               where);
    }
    return;
  }
  // Which parts of the devices under it a device-mapper or md device maps
  // is not told here, so each is taken whole.
  dev_t under[kMaxSlaves];
  const int slaves = read_slaves(dir, under);
  if (slaves < 0) footprint->complete = false;
  for (int i = 0; i < slaves; ++i) {
    add_device(footprint, under[i], 0, kToTheEnd, own, depth + 1, -1, kNoMount);
  }
}

void add_file(Footprint* footprint, dev_t dev, ino_t ino, std::uint64_t first,
              std::uint64_t end, bool own, int depth, const FileMount& mount) {
  if (!push(footprint, Extent{true, dev, ino, first, end, own}, depth)) return;
  // Where in its file system's device the file's bytes lie is not known:
  // the whole device holds them.
  add_device(footprint, dev, 0, kToTheEnd, false, depth + 1, -1, mount);
}

bool extents_meet(const Extent& a, const Extent& b) {
  return (a.own || b.own) && a.is_file == b.is_file && a.dev == b.dev &&
         (!a.is_file || a.ino == b.ino) && a.first < b.end && b.first < a.end;
}

}  // namespace

void find_footprint(int fd, const struct stat& st, Footprint* footprint) {
  footprint->count = 0;
  footprint->complete = true;
  if (S_ISREG(st.st_mode)) {
    add_file(footprint, st.st_dev, st.st_ino, 0, kToTheEnd, true, 0,
             locate_file(fd));
    return;
  }
  if (S_ISBLK(st.st_mode)) {
    add_device(footprint, st.st_rdev, 0, kToTheEnd, true, 0, fd, kNoMount);
  }
}

bool footprints_meet(const Footprint& a, const Footprint& b) {
  // What has no footprint (a pipe, a terminal, a character device) holds
  // no bytes of a file, also where the other's walk could not finish.
  if ((a.complete && a.count == 0) || (b.complete && b.count == 0)) {
    return false;
  }
  if (!a.complete || !b.complete) return true;
  for (int i = 0; i < a.count; ++i) {
    for (int j = 0; j < b.count; ++j) {
      if (extents_meet(a.extent[i], b.extent[j])) return true;
    }
  }
  return false;
}
