/*
 * Turns small text files and one folder under /sys into numbers and device numbers. A caller gets
 * a device's folder from sys_block_dir and hands it to the readers. read_number and read_device
 * fetch their text through read_attribute, and read_slaves calls read_device on the entries it
 * lists. Descriptors are closed before return, and nothing is kept between calls.
 */
#include "sysfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// The largest 64-bit number has 20 digits; with line feed and terminating zero that makes 22
// bytes.
constexpr std::size_t kNumberBytes = 32;
constexpr std::size_t kDirectoryBufferBytes = 2048;

}  // namespace

void sys_block_dir(dev_t dev, char (&dir)[kSysDirBytes]) {
  std::snprintf(dir, sizeof dir, "/sys/dev/block/%u:%u", major(dev),
                minor(dev));
}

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
  // strtoull tells of overflow through errno and does not clear it on success, so an old error
  // would refuse a good number.
  errno = 0;
  const unsigned long long number = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0) return false;
  *value = number;
  return true;
}

bool read_device(const char* dir, const char* name, dev_t* dev) {
  char text[kNumberBytes];
  return read_attribute(dir, name, text, sizeof text) &&
         parse_device(text, dev);
}

// In "8:1" the first number must stop at the colon and the second at the terminating zero; "8:"
// fails for want of a minor number.
bool parse_device(const char* text, dev_t* dev) {
  char* colon = nullptr;
  const unsigned long device_major = std::strtoul(text, &colon, 10);
  if (colon == text || *colon != ':') return false;
  char* end = nullptr;
  const unsigned long device_minor = std::strtoul(colon + 1, &end, 10);
  if (end == colon + 1 || *end != '\0') return false;
  *dev = makedev(device_major, device_minor);
  return true;
}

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
      // Moved on before the skip below, or a dot entry would be read forever.
      at += entry->d_reclen;
      if (entry->d_name[0] == '.') continue;
      char name[sizeof entry->d_name + sizeof "/dev"];
      std::snprintf(name, sizeof name, "%s/dev", entry->d_name);
      // The count is tested first, so a 17th device gives -1 and under[16] is never touched.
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
