/*
 * Turns the small text files and folder listings of /sys into numbers, device numbers and lists of
 * devices. A single value goes through read_attribute, which opens, reads and closes the file, and
 * then through a parser that also checks where the text ends. A list comes from each_entry walking
 * an open folder while read_linked_devices reads the "dev" file under each name. The btrfs search
 * makes two such walks: one to find the folder whose UUID fits, one over its devices. Calls share
 * no state, as the buffers lie on the stack and each descriptor is closed by the function that
 * opened it.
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
#include <cstring>

namespace {

constexpr std::size_t kNumberBytes = 32;
constexpr std::size_t kDirectoryBufferBytes = 2048;
// The folder of every mounted btrfs, by its UUID.
constexpr char kBtrfsFolder[] = "/sys/fs/btrfs";
// A UUID as text: 32 digits and 4 dashes.
constexpr std::size_t kUuidTextBytes = 36;
// The ids btrfs gives the subvolumes that hold files: the top one, and the
// first of those made in it.
constexpr std::uint64_t kTopSubvolume = 5;
constexpr std::uint64_t kFirstSubvolume = 256;

// Calls |visit| with the name of each entry of the folder open on |fd|
// that does not start with '.', until it returns false. False when it
// returned false, or the folder cannot be read.
template <typename Visit>
bool each_entry(int fd, Visit visit) {
  // The records are read in place as dirent64, so the buffer needs that type's alignment.
  alignas(dirent64) char buffer[kDirectoryBufferBytes];
  for (;;) {
    const ssize_t got = getdents64(fd, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) return false;
    // One call can return several records of differing length; d_reclen leads from one to the
    // next.
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (entry->d_name[0] != '.' && !visit(entry->d_name)) return false;
    }
  }
}

// Collects the devices that the entries of |folder|, open on |fd|, lead
// to: each a link to a device's folder in /sys, which has its number in
// "dev". Returns how many, or -1 when they cannot all be told.
int read_linked_devices(int fd, const char* folder,
                        dev_t (&devices)[kMaxSlaves]) {
  int count = 0;
  const bool read = each_entry(fd, [&](const char* entry) {
    char name[PATH_MAX];
    const int length = std::snprintf(name, sizeof name, "%s/dev", entry);
    // The count is tested before &devices[count] is formed, so an entry beyond kMaxSlaves fails
    // the walk instead of writing past the array.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof name ||
        count == kMaxSlaves || !read_device(folder, name, &devices[count])) {
      return false;
    }
    ++count;
    return true;
  });
  // After a failure the array may hold some devices already, but -1 tells the caller not to use
  // them.
  return read ? count : -1;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint32_t big_endian_word(const unsigned char* bytes) {
  // Widened before the shift: a byte of 0x80 or more, promoted to int, would not fit when shifted
  // by 24.
  return static_cast<std::uint32_t>(bytes[0]) << 24 |
         static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

}  // namespace

void sys_block_dir(dev_t dev, char (&dir)[kSysDirBytes]) {
  std::snprintf(dir, sizeof dir, "/sys/dev/block/%u:%u", major(dev),
                minor(dev));
}

bool read_attribute(const char* dir, const char* name, char* text,
                    std::size_t bytes) {
  char path[PATH_MAX];
  // The name may climb out of the folder: the footprint asks for "../dev" in a partition's folder
  // to get its disk.
  const int length = std::snprintf(path, sizeof path, "%s/%s", dir, name);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
    return false;
  }
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // One byte is kept back for the NUL, so |bytes| must be at least 2 for anything to be read.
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
  // An overflow shows only in errno, since the value then returned, ULLONG_MAX, is also a valid
  // number.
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
  const int count = read_linked_devices(fd, slaves, under);
  close(fd);
  return count;
}

bool parse_uuid(const char* text, unsigned char (&uuid)[kUuidBytes]) {
  std::size_t byte = 0;
  for (std::size_t at = 0; at < kUuidTextBytes;) {
    if (at == 8 || at == 13 || at == 18 || at == 23) {
      if (text[at++] != '-') return false;
      continue;
    }
    const int high = hex_digit(text[at]);
    // The second digit is looked at only when the first is one, so a text that ends early is not
    // read beyond its NUL.
    const int low = high < 0 ? -1 : hex_digit(text[at + 1]);
    if (low < 0) return false;
    uuid[byte++] = static_cast<unsigned char>(high << 4 | low);
    at += 2;
  }
  return text[kUuidTextBytes] == '\0';
}

bool btrfs_fsid_matches(const std::uint32_t (&fsid)[2],
                        const unsigned char (&uuid)[kUuidBytes]) {
  // XOR undoes itself, so the right UUID leaves just the subvolume id. With UUID words 1, 2, 3, 4
  // and subvolume 256, fsid is {2, 0x106}: high is 2 ^ 1 ^ 3 = 0 and low is 0x106 ^ 2 ^ 4 = 256, a
  // match.
  const std::uint32_t high =
      fsid[0] ^ big_endian_word(uuid) ^ big_endian_word(uuid + 8);
  const std::uint32_t low =
      fsid[1] ^ big_endian_word(uuid + 4) ^ big_endian_word(uuid + 12);
  return high == 0 && (low == kTopSubvolume || low >= kFirstSubvolume);
}

int find_btrfs_devices(const std::uint32_t (&fsid)[2],
                       dev_t (&devices)[kMaxSlaves]) {
  const int fd = open(kBtrfsFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  char found[kUuidTextBytes + 1] = "";
  int matches = 0;
  const bool read = each_entry(fd, [&](const char* name) {
    unsigned char uuid[kUuidBytes];
    if (parse_uuid(name, uuid) && btrfs_fsid_matches(fsid, uuid)) {
      // parse_uuid has accepted the name, so it is exactly 36 characters and its NUL, which fills
      // |found|.
      std::memcpy(found, name, sizeof found);
      ++matches;
    }
    // The walk goes on after a match, as a second one makes the answer ambiguous; names that are
    // no UUID are passed over.
    return true;
  });
  close(fd);
  if (!read || matches != 1) return -1;
  char folder[sizeof kBtrfsFolder + sizeof found + sizeof "/devices"];
  std::snprintf(folder, sizeof folder, "%s/%s/devices", kBtrfsFolder, found);
  const int devices_fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (devices_fd < 0) return -1;
  const int count = read_linked_devices(devices_fd, folder, devices);
  close(devices_fd);
  return count;
}
