#include "footprint.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

// The end of a range that runs to the end of what holds it.
constexpr std::uint64_t kToTheEnd = UINT64_MAX;
// /sys gives a partition's start and size in these.
constexpr std::uint64_t kSysSectorBytes = 512;
// Levels of devices under a file, and devices under one device: far more
// than any real stack of devices has.
constexpr int kMaxDepth = 16;
constexpr int kMaxSlaves = 16;
constexpr std::size_t kSysDirBytes = 64;
constexpr std::size_t kNumberBytes = 32;
constexpr std::size_t kDirectoryBufferBytes = 2048;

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

// Reads the attribute |name| of the device folder |dir| into |text|, its
// line end dropped; false when it is not there.
bool read_attribute(const char* dir, const char* name, char* text,
                    std::size_t bytes) {
  char path[PATH_MAX];
  const int length = std::snprintf(path, sizeof path, "%s/%s", dir, name);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
    return false;
  }
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t got = read(fd, text, bytes - 1);
  close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  if (text[got - 1] == '\n') text[got - 1] = '\0';
  return true;
}

bool read_number(const char* dir, const char* name, std::uint64_t* value) {
  char text[kNumberBytes];
  if (!read_attribute(dir, name, text, sizeof text)) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long number = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0) return false;
  *value = number;
  return true;
}

// Reads a "MAJ:MIN" attribute.
bool read_device(const char* dir, const char* name, dev_t* dev) {
  char text[kNumberBytes];
  if (!read_attribute(dir, name, text, sizeof text)) return false;
  char* colon = nullptr;
  const unsigned long device_major = std::strtoul(text, &colon, 10);
  if (colon == text || *colon != ':') return false;
  char* end = nullptr;
  const unsigned long device_minor = std::strtoul(colon + 1, &end, 10);
  if (end == colon + 1 || *end != '\0') return false;
  *dev = makedev(device_major, device_minor);
  return true;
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

// Collects the devices under the device-mapper or md device of the folder
// |dir| into |under|; returns how many, or -1 when they cannot all be told.
int read_slaves(const char* dir, dev_t (&under)[kMaxSlaves]) {
  char slaves[kSysDirBytes + sizeof "/slaves"];
  std::snprintf(slaves, sizeof slaves, "%s/slaves", dir);
  const int fd = open(slaves, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  alignas(dirent64) char buffer[kDirectoryBufferBytes];
  int count = 0;
  for (;;) {
    const ssize_t got = getdents64(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      count = -1;
      break;
    }
    for (ssize_t at = 0; at < got && count >= 0;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (entry->d_name[0] == '.') continue;
      char name[sizeof entry->d_name + sizeof "/dev"];
      std::snprintf(name, sizeof name, "%s/dev", entry->d_name);
      if (count == kMaxSlaves || !read_device(slaves, name, &under[count])) {
        count = -1;
      } else {
        ++count;
      }
    }
    if (count < 0) break;
  }
  close(fd);
  return count;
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
  std::snprintf(dir, sizeof dir, "/sys/dev/block/%u:%u", major(dev),
                minor(dev));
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
