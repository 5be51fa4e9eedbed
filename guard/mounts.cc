#include "mounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mountinfo.h"

namespace {

// The magic numbers of statfs's f_type told apart here.
// They are 32-bit, as f_type is on some machines.
constexpr std::uint32_t kOverlayMagic = 0x794c7630;
constexpr std::uint32_t kBtrfsMagic = 0x9123683e;
// Every FUSE file system, with a block device under it or not.
constexpr std::uint32_t kFuseMagic = 0x65735546;
// /proc/self/fdinfo/N of a descriptor: its position, flags, mount id and
// what its kind of file adds.
constexpr std::size_t kFdInfoBytes = 1024;

// The devices of an overlay's layers, collected once each.
struct LayerSet {
  Layer (&layers)[kMaxLayerDevices];
  int count;
  bool have_lower;
  bool have_upper;
  bool have_work;
  dev_t upper;
  dev_t work;
  dev_t overlay;  // the overlay's own device
};

// Adds the file system of the layer folder named by the escaped name
// [name, name_end) to |set|; false when it cannot be traced.
bool add_layer(const char* name, const char* name_end, LayerSet* set,
               dev_t* layer_dev) {
  char path[PATH_MAX];
  if (!decode_name(name, name_end, true, path)) return false;
  if (path[0] != '/') return false;
  const int fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool found = fstat(fd, &st) == 0;
  const FileMount mount = locate_file(fd);
  close(fd);
  if (!found) return false;
  // A name that leads into the overlay itself, as when it is mounted over
  // its lower folder, hides the layer.
  if (st.st_dev == set->overlay) return false;
  *layer_dev = st.st_dev;
  for (int i = 0; i < set->count; ++i) {
    if (set->layers[i].dev == st.st_dev) return true;
  }
  if (set->count == kMaxLayerDevices) return false;
  set->layers[set->count++] = Layer{st.st_dev, mount};
  return true;
}

// Adds the layers that the overlay's option [option, option_end) names;
// false when one of them cannot be traced.
bool add_option(const char* option, const char* option_end, LayerSet* set) {
  LayerRole role = LayerRole::kNone;
  dev_t layer_dev = 0;
  const bool added = each_layer(
      option, option_end, &role, [&](const char* name, const char* name_end) {
        return add_layer(name, name_end, set, &layer_dev);
      });
  switch (role) {
    case LayerRole::kLower:
      set->have_lower = true;
      break;
    case LayerRole::kUpper:
      set->have_upper = true;
      if (added) set->upper = layer_dev;
      break;
    case LayerRole::kWork:
      set->have_work = true;
      if (added) set->work = layer_dev;
      break;
    case LayerRole::kNone:
      break;
  }
  return added;
}

// Looks at one line of mountinfo for the layers of the overlay; returns
// kNotMounted for a line of another mount, as split_line does.
Layers read_line(const char* line, const char* end, dev_t dev, int mount_id,
                 LayerSet* set) {
  MountLine mount;
  const Layers split = split_line(line, end, dev, mount_id, &mount);
  if (split != Layers::kFound) return split;
  set->overlay = mount.dev;
  if (!each_option(mount.options, end,
                   [set](const char* option, const char* option_end) {
                     return add_option(option, option_end, set);
                   })) {
    return Layers::kUntraceable;
  }
  // The work folder lies on the upper folder's file system, or the names
  // led elsewhere than where the overlay found them.
  if (!set->have_lower || set->have_upper != set->have_work ||
      (set->have_upper && set->upper != set->work)) {
    return Layers::kUntraceable;
  }
  return Layers::kFound;
}

FileMount::Kind kind_of(const struct statfs& fs) {
  switch (static_cast<std::uint32_t>(fs.f_type)) {
    case kOverlayMagic:
      return FileMount::kOverlay;
    case kBtrfsMagic:
      return FileMount::kBtrfs;
    case kFuseMagic:
      return FileMount::kFuse;
    default:
      return FileMount::kOther;
  }
}

// The mount id that /proc/self/fdinfo gives the descriptor |fd|; -1 when
// it cannot be read.
int fdinfo_mount_id(int fd) {
  char path[sizeof "/proc/self/fdinfo/" + 3 * sizeof(int)];
  std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
  const int info_fd = open(path, O_RDONLY | O_CLOEXEC);
  if (info_fd < 0) return -1;
  char info[kFdInfoBytes];
  const ssize_t got = read(info_fd, info, sizeof info - 1);
  close(info_fd);
  if (got <= 0) return -1;
  info[got] = '\0';
  for (const char* line = info; line != nullptr;) {
    if (std::strncmp(line, "mnt_id:", 7) == 0) {
      char* end = nullptr;
      errno = 0;
      const long id = std::strtol(line + 7, &end, 10);
      if (end != line + 7 && (*end == '\n' || *end == '\0') && errno == 0 &&
          id >= 0 && id <= INT_MAX) {
        return static_cast<int>(id);
      }
      return -1;
    }
    line = std::strchr(line, '\n');
    if (line != nullptr) ++line;
  }
  return -1;
}

}  // namespace

FileMount::Kind file_system_kind(int fd) {
  struct statfs fs;
  return fstatfs(fd, &fs) == 0 ? kind_of(fs) : FileMount::kUnknown;
}

FileMount locate_file(int fd) {
  FileMount mount{FileMount::kUnknown, -1, {0, 0}};
  struct statfs fs;
  if (fstatfs(fd, &fs) == 0) {
    mount.kind = kind_of(fs);
    for (int i = 0; i < 2; ++i) {
      mount.fsid[i] = static_cast<std::uint32_t>(fs.f_fsid.__val[i]);
    }
  }
  struct statx stx;
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &stx) ==
          0 &&
      (stx.stx_mask & STATX_MNT_ID) != 0 && stx.stx_mnt_id <= INT_MAX) {
    mount.mount_id = static_cast<int>(stx.stx_mnt_id);
    return mount;
  }
  mount.mount_id = fdinfo_mount_id(fd);
  return mount;
}

bool find_mount_device(int mount_id, dev_t* dev) {
  if (mount_id < 0) return false;
  bool found = false;
  scan_mountinfo([&](const char* line, const char* end, bool whole) {
    MountLine mount;
    const Layers split = split_line(line, end, 0, mount_id, &mount);
    if (split == Layers::kNotMounted) return split;
    // The mount's line ends the scan, whether it names a device or not.
    if (split == Layers::kUntraceable || !whole) return Layers::kFound;
    char source[PATH_MAX];
    struct stat st;
    if (major(mount.dev) != 0) {
      *dev = mount.dev;
      found = true;
    } else if (decode_name(mount.source, mount.source_end, false, source) &&
               source[0] == '/' && stat(source, &st) == 0 &&
               S_ISBLK(st.st_mode)) {
      *dev = st.st_rdev;
      found = true;
    }
    return Layers::kFound;
  });
  return found;
}

Layers find_overlay_layers(dev_t dev, int mount_id,
                           Layer (&layers)[kMaxLayerDevices], int* count) {
  *count = 0;
  LayerSet set{layers, 0, false, false, false, 0, 0, 0};
  const Layers result =
      scan_mountinfo([&](const char* line, const char* end, bool whole) {
        const Layers read = read_line(line, end, dev, mount_id, &set);
        // A line longer than the buffer: when it is the device's, its
        // layers cannot be read.
        return whole || read == Layers::kNotMounted ? read
                                                    : Layers::kUntraceable;
      });
  *count = set.count;
  return result;
}
