#include "footprint.h"

#include <climits>
#include <cstdint>

#include "loops.h"
#include "sysfs.h"

namespace {

// The end of a range that runs to the end of what holds it.
constexpr std::uint64_t kToTheEnd = UINT64_MAX;
// /sys gives a partition's start and size in these.
constexpr std::uint64_t kSysSectorBytes = 512;
// Levels of devices under a file: far more than any real stack of devices
// has.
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

// Adds the file |ino| of the file system |dev|, and what holds it.
void add_file(Footprint* footprint, dev_t dev, ino_t ino, std::uint64_t first,
              std::uint64_t end, bool own, int depth);

// Adds the block device |dev| and what lies under it. |fd| is -1, or open
// on the device itself.
void add_device(Footprint* footprint, dev_t dev, std::uint64_t first,
                std::uint64_t end, bool own, int depth, int fd) {
  if (!push(footprint, Extent{false, dev, 0, first, end, own}, depth)) return;
  char dir[kSysDirBytes];
  sys_block_dir(dev, dir);
  // A file system with no device of its own (tmpfs, overlay, a network
  // file system) has no folder here, and nothing under it.
  std::uint64_t number = 0;
  if (read_number(dir, "partition", &number)) {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    dev_t disk = 0;
    if (!read_number(dir, "start", &start) || !read_number(dir, "size", &size) ||
        !read_device(dir, "../dev", &disk) || start > kToTheEnd / kSysSectorBytes ||
        size > kToTheEnd / kSysSectorBytes) {
      footprint->complete = false;
      return;
    }
    map_range(start * kSysSectorBytes, size * kSysSectorBytes, &first, &end);
    add_device(footprint, disk, first, end, own, depth + 1, -1);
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
      add_device(footprint, backing.dev, first, end, own, depth + 1, -1);
    } else {
      add_file(footprint, backing.dev, backing.ino, first, end, own,
               depth + 1);
    }
    return;
  }
  // Which parts of the devices under it a device-mapper or md device maps
  // is not told here, so each is taken whole.
  dev_t under[kMaxSlaves];
  const int slaves = read_slaves(dir, under);
  if (slaves < 0) footprint->complete = false;
  for (int i = 0; i < slaves; ++i) {
    add_device(footprint, under[i], 0, kToTheEnd, own, depth + 1, -1);
  }
}

void add_file(Footprint* footprint, dev_t dev, ino_t ino, std::uint64_t first,
              std::uint64_t end, bool own, int depth) {
  if (!push(footprint, Extent{true, dev, ino, first, end, own}, depth)) return;
  // Where in its file system's device the file's bytes lie is not known:
  // the whole device holds them.
  add_device(footprint, dev, 0, kToTheEnd, false, depth + 1, -1);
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
    add_file(footprint, st.st_dev, st.st_ino, 0, kToTheEnd, true, 0);
    return;
  }
  if (S_ISBLK(st.st_mode)) {
    add_device(footprint, st.st_rdev, 0, kToTheEnd, true, 0, fd);
  }
}

bool footprints_meet(const Footprint& a, const Footprint& b) {
  if (!a.complete || !b.complete) return true;
  for (int i = 0; i < a.count; ++i) {
    for (int j = 0; j < b.count; ++j) {
      if (extents_meet(a.extent[i], b.extent[j])) return true;
    }
  }
  return false;
}
