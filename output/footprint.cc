#include "footprint.h"

#include <linux/loop.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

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

// The file or device attached to the loop device of the folder |dir|, with
// the offset and size limit (0: none) of the loop's view of it; false when
// |dir| is not an attached loop device, or its file's name no longer leads
// to it.
bool loop_backing(const char* dir, struct stat* st, std::uint64_t* offset,
                  std::uint64_t* limit) {
  char path[PATH_MAX];
  if (!read_attribute(dir, "loop/backing_file", path, sizeof path) ||
      stat(path, st) != 0) {
    return false;
  }
  *offset = 0;
  *limit = 0;
  read_number(dir, "loop/offset", offset);
  read_number(dir, "loop/sizelimit", limit);
  return true;
}

bool push(Footprint* footprint, const Extent& extent, int depth) {
  if (depth > kMaxDepth || footprint->count == kMaxExtents) {
    footprint->complete = false;
    return false;
  }
  footprint->extent[footprint->count++] = extent;
  return true;
}

void add_file(Footprint* footprint, dev_t dev, ino_t ino, std::uint64_t first,
              std::uint64_t end, bool own, int depth);

void add_device(Footprint* footprint, dev_t dev, std::uint64_t first,
                std::uint64_t end, bool own, int depth) {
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
    add_device(footprint, disk, first, end, own, depth + 1);
    return;
  }
  struct stat backing;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  if (loop_backing(dir, &backing, &offset, &limit)) {
    map_range(offset, limit == 0 ? kToTheEnd : limit, &first, &end);
    if (S_ISBLK(backing.st_mode)) {
      add_device(footprint, backing.st_rdev, first, end, own, depth + 1);
    } else if (S_ISREG(backing.st_mode)) {
      add_file(footprint, backing.st_dev, backing.st_ino, first, end, own,
               depth + 1);
    }
  }
  // Which parts of the devices under it a device-mapper or md device maps
  // is not told here, so each is taken whole.
  dev_t under[kMaxSlaves];
  const int slaves = read_slaves(dir, under);
  if (slaves < 0) footprint->complete = false;
  for (int i = 0; i < slaves; ++i) {
    add_device(footprint, under[i], 0, kToTheEnd, own, depth + 1);
  }
}

void add_file(Footprint* footprint, dev_t dev, ino_t ino, std::uint64_t first,
              std::uint64_t end, bool own, int depth) {
  if (!push(footprint, Extent{true, dev, ino, first, end, own}, depth)) return;
  // Where in its file system's device the file's bytes lie is not known:
  // the whole device holds them.
  add_device(footprint, dev, 0, kToTheEnd, false, depth + 1);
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
  if (!S_ISBLK(st.st_mode)) return;
  add_device(footprint, st.st_rdev, 0, kToTheEnd, true, 0);
  // The loop driver names the file of an open loop device also where /sys
  // is not mounted, or the file's name no longer leads to it.
  loop_info64 info{};
  if (major(st.st_rdev) == LOOP_MAJOR &&
      ioctl(fd, LOOP_GET_STATUS64, &info) == 0) {
    std::uint64_t first = 0;
    std::uint64_t end = kToTheEnd;
    map_range(info.lo_offset,
              info.lo_sizelimit == 0 ? kToTheEnd : info.lo_sizelimit, &first,
              &end);
    add_file(footprint, static_cast<dev_t>(info.lo_device),
             static_cast<ino_t>(info.lo_inode), first, end, true, 1);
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
