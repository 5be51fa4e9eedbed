#include "loops.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "sysfs.h"

namespace {

// What /sys adds to the name of a backing file that was deleted.
constexpr char kDeleted[] = " (deleted)";
// "DEVNAME=" and a device's name under /dev.
constexpr std::size_t kUeventBytes = 512;

enum class Asked { kTraced, kDetached, kCannot };

Asked ask_driver(int fd, LoopBacking* backing) {
  loop_info64 info{};
  if (ioctl(fd, LOOP_GET_STATUS64, &info) != 0) {
    return errno == ENXIO ? Asked::kDetached : Asked::kCannot;
  }
  // The driver gives the backing file's own device number too; a regular
  // file has none, and a device number 0 is no block device.
  backing->is_device = info.lo_rdevice != 0;
  backing->dev =
      static_cast<dev_t>(backing->is_device ? info.lo_rdevice : info.lo_device);
  backing->ino = backing->is_device ? 0 : static_cast<ino_t>(info.lo_inode);
  backing->offset = info.lo_offset;
  backing->limit = info.lo_sizelimit;
  return Asked::kTraced;
}

// Opens the node of the block device |dev| under /dev, named by its
// DEVNAME in /sys; -1 when there is none, or the node is another device's.
int open_node(const char* dir, dev_t dev) {
  char uevent[kUeventBytes];
  if (!read_attribute(dir, "uevent", uevent, sizeof uevent)) return -1;
  const char* name = nullptr;
  for (char* line = uevent; line != nullptr;) {
    char* next = std::strchr(line, '\n');
    if (next != nullptr) *next++ = '\0';
    if (std::strncmp(line, "DEVNAME=", 8) == 0) name = line + 8;
    line = next;
  }
  if (name == nullptr || name[0] == '\0' || std::strstr(name, "..")) {
    return -1;
  }
  char path[sizeof "/dev/" + kUeventBytes];
  std::snprintf(path, sizeof path, "/dev/%s", name);
  // Only the device's own node is opened, and never waited on.
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != dev) {
    return -1;
  }
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != dev) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads the name /sys gives the backing file of the loop device of |dir|:
// false when there is none, or it tells that the file was deleted.
bool read_backing_name(const char* dir, char (&path)[PATH_MAX]) {
  if (!read_attribute(dir, "loop/backing_file", path, sizeof path)) {
    return false;
  }
  const std::size_t length = std::strlen(path);
  const std::size_t deleted = sizeof kDeleted - 1;
  return path[0] == '/' &&
         !(length >= deleted &&
           std::strcmp(path + length - deleted, kDeleted) == 0);
}

// The backing as /sys names it: only a name that leads to a file now.
LoopState sys_backing(const char* dir, LoopBacking* backing) {
  struct stat st;
  if (stat(dir, &st) != 0) return LoopState::kUntraceable;
  char loop[kSysDirBytes + sizeof "/loop"];
  std::snprintf(loop, sizeof loop, "%s/loop", dir);
  if (stat(loop, &st) != 0) {
    return errno == ENOENT ? LoopState::kNone : LoopState::kUntraceable;
  }
  char path[PATH_MAX];
  if (!read_backing_name(dir, path) || stat(path, &st) != 0) {
    return LoopState::kUntraceable;
  }
  if (S_ISBLK(st.st_mode)) {
    *backing = LoopBacking{true, st.st_rdev, 0, 0, 0};
  } else if (S_ISREG(st.st_mode)) {
    *backing = LoopBacking{false, st.st_dev, st.st_ino, 0, 0};
  } else {
    return LoopState::kUntraceable;
  }
  if (!read_number(dir, "loop/offset", &backing->offset) ||
      !read_number(dir, "loop/sizelimit", &backing->limit)) {
    return LoopState::kUntraceable;
  }
  return LoopState::kTraced;
}

}  // namespace

LoopState find_loop_backing(dev_t dev, int fd, LoopBacking* backing) {
  if (major(dev) != LOOP_MAJOR) return LoopState::kNone;
  char dir[kSysDirBytes];
  sys_block_dir(dev, dir);
  Asked asked = Asked::kCannot;
  if (fd >= 0) asked = ask_driver(fd, backing);
  if (asked == Asked::kCannot) {
    const int node = open_node(dir, dev);
    if (node >= 0) {
      asked = ask_driver(node, backing);
      close(node);
    }
  }
  if (asked == Asked::kTraced) return LoopState::kTraced;
  if (asked == Asked::kDetached) return LoopState::kNone;
  return sys_backing(dir, backing);
}

int open_loop_backing(dev_t dev, const LoopBacking& backing) {
  char dir[kSysDirBytes];
  sys_block_dir(dev, dir);
  char path[PATH_MAX];
  if (backing.is_device || !read_backing_name(dir, path)) return -1;
  const int fd = open(path, O_PATH | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != backing.dev ||
      st.st_ino != backing.ino) {
    close(fd);
    return -1;
  }
  return fd;
}
