#include "mounts.h"
#include "sysfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A line of /proc/self/mountinfo: an overlay's names of its layers may run
// to a few pages, each character of them escaped in four.
constexpr std::size_t kLineBytes = 32 * 1024;
// The magic number of an overlay file system in statfs's f_type.
constexpr long kOverlayMagic = 0x794c7630;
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

// Reads the next field of |line|, which ends at a space, into [*field,
// return); nullptr when there is none.
const char* next_field(const char** line, const char* end, const char** field) {
  const char* at = *line;
  if (at >= end) return nullptr;
  const char* space = static_cast<const char*>(
      std::memchr(at, ' ', static_cast<std::size_t>(end - at)));
  const char* field_end = space == nullptr ? end : space;
  *field = at;
  *line = space == nullptr ? end : space + 1;
  return field_end;
}

bool is(const char* field, const char* field_end, const char* word) {
  const std::size_t length = std::strlen(word);
  return static_cast<std::size_t>(field_end - field) == length &&
         std::memcmp(field, word, length) == 0;
}

// Copies [field, field_end) into |text| as a string; false when it does
// not fit or is empty.
bool copy_field(const char* field, const char* field_end, char (&text)[32]) {
  const std::size_t length = static_cast<std::size_t>(field_end - field);
  if (length == 0 || length >= sizeof text) return false;
  std::memcpy(text, field, length);
  text[length] = '\0';
  return true;
}

// Reads the "MAJ:MIN" of [field, field_end).
bool read_device(const char* field, const char* field_end, dev_t* dev) {
  char text[32];
  return copy_field(field, field_end, text) && parse_device(text, dev);
}

bool names_device(const char* field, const char* field_end, dev_t dev) {
  dev_t named = 0;
  return read_device(field, field_end, &named) && named == dev;
}

// True when the decimal [field, field_end) is |number|.
bool is_number(const char* field, const char* field_end, long number) {
  char text[32];
  if (!copy_field(field, field_end, text)) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && errno == 0 && value == number;
}

int octal(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

// Decodes the name [name, name_end), in which /proc/self/mountinfo writes
// some characters as a backslash and three octal digits, into |path|; false
// when it does not fit or holds a NUL. A backslash in a layer's name
// (|layer|) stands, on older kernels, before a colon inside the name; such
// a name is not taken apart here.
bool decode_name(const char* name, const char* name_end, bool layer,
                 char (&path)[PATH_MAX]) {
  std::size_t length = 0;
  for (const char* at = name; at < name_end; ++at) {
    char c = *at;
    if (c == '\\' && name_end - at >= 4 && octal(at[1]) >= 0 &&
        octal(at[2]) >= 0 && octal(at[3]) >= 0) {
      c = static_cast<char>(octal(at[1]) << 6 | octal(at[2]) << 3 |
                            octal(at[3]));
      at += 3;
      if (c == '\\' && layer) return false;
    } else if (c == '\\') {
      return false;
    }
    if (c == '\0' || length + 1 == sizeof path) return false;
    path[length++] = c;
  }
  path[length] = '\0';
  return true;
}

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
  const char* equals = static_cast<const char*>(
      std::memchr(option, '=', static_cast<std::size_t>(option_end - option)));
  if (equals == nullptr) return true;
  const char* value = equals + 1;
  dev_t layer_dev = 0;
  if (is(option, equals, "lowerdir")) {
    // Lower folders apart by ':', the data-only ones after "::".
    set->have_lower = true;
    for (const char* at = value; at < option_end;) {
      const char* colon = static_cast<const char*>(
          std::memchr(at, ':', static_cast<std::size_t>(option_end - at)));
      const char* part_end = colon == nullptr ? option_end : colon;
      if (part_end > at && !add_layer(at, part_end, set, &layer_dev)) {
        return false;
      }
      at = colon == nullptr ? option_end : colon + 1;
    }
    return true;
  }
  if (is(option, equals, "lowerdir+") || is(option, equals, "datadir+")) {
    set->have_lower = true;
    return add_layer(value, option_end, set, &layer_dev);
  }
  if (is(option, equals, "upperdir")) {
    set->have_upper = true;
    if (!add_layer(value, option_end, set, &layer_dev)) return false;
    set->upper = layer_dev;
    return true;
  }
  if (is(option, equals, "workdir")) {
    set->have_work = true;
    if (!add_layer(value, option_end, set, &layer_dev)) return false;
    set->work = layer_dev;
    return true;
  }
  return true;
}

// What a line of /proc/self/mountinfo tells of its mount.
struct MountLine {
  dev_t dev;
  const char* root;  // the folder of the file system the mount shows
  const char* root_end;
  const char* point;  // where it is mounted
  const char* point_end;
  const char* options;  // the file system's own options, to the line's end
};

// Splits one line of mountinfo: "ID PARENT MAJ:MIN ROOT POINT OPTIONS
// [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS". Returns kNotMounted for a
// line of another mount: one of another id than |mount_id|, or when that
// is -1, of another device than |dev|; kNotOverlay for a mount of another
// file system; kFound for an overlay.
Layers split_line(const char* line, const char* end, dev_t dev, int mount_id,
                  MountLine* mount) {
  const char* field = nullptr;
  const char* field_end = nullptr;
  for (int i = 0; i < 3; ++i) {
    field_end = next_field(&line, end, &field);
    if (field_end == nullptr) return Layers::kNotMounted;
    if (i == 0 && mount_id >= 0 && !is_number(field, field_end, mount_id)) {
      return Layers::kNotMounted;
    }
  }
  if (mount_id < 0 && !names_device(field, field_end, dev)) {
    return Layers::kNotMounted;
  }
  if (!read_device(field, field_end, &mount->dev)) {
    return Layers::kUntraceable;
  }
  mount->root_end = next_field(&line, end, &mount->root);
  if (mount->root_end == nullptr) return Layers::kUntraceable;
  mount->point_end = next_field(&line, end, &mount->point);
  if (mount->point_end == nullptr) return Layers::kUntraceable;
  do {
    field_end = next_field(&line, end, &field);
    if (field_end == nullptr) return Layers::kUntraceable;
  } while (!is(field, field_end, "-"));
  field_end = next_field(&line, end, &field);
  if (field_end == nullptr) return Layers::kUntraceable;
  if (!is(field, field_end, "overlay")) return Layers::kNotOverlay;
  const char* source = nullptr;
  if (next_field(&line, end, &source) == nullptr) return Layers::kUntraceable;
  mount->options = line;
  return Layers::kFound;
}

// Calls |option| with each of the comma-separated options [at, end) until
// it returns false; false then. The overlay escapes every comma, space and
// backslash in its folders' names.
template <typename Option>
bool each_option(const char* at, const char* end, Option option) {
  while (at < end) {
    const char* comma = static_cast<const char*>(
        std::memchr(at, ',', static_cast<std::size_t>(end - at)));
    const char* option_end = comma == nullptr ? end : comma;
    if (!option(at, option_end)) return false;
    at = comma == nullptr ? end : comma + 1;
  }
  return true;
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

// Calls |visit| with each line of /proc/self/mountinfo, [line, end), and
// whether it is whole (false for the start of a line too long for the
// buffer), until it returns other than kNotMounted; returns that, or
// kNotMounted after the last line. Uses no heap.
template <typename Visit>
Layers scan_mountinfo(Visit visit) {
  const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Layers::kNotMounted;
  char buffer[kLineBytes];
  std::size_t held = 0;
  // True while the rest of a line too long for the buffer is passed over.
  bool passing = false;
  Layers result = Layers::kNotMounted;
  for (bool at_end = false; !at_end && result == Layers::kNotMounted;) {
    const ssize_t got = read(fd, buffer + held, sizeof buffer - held);
    if (got < 0) {
      if (errno == EINTR) continue;
      result = Layers::kUntraceable;
      break;
    }
    at_end = got == 0;
    held += static_cast<std::size_t>(got);
    std::size_t start = 0;
    while (result == Layers::kNotMounted && start < held) {
      const char* line = buffer + start;
      const char* newline =
          static_cast<const char*>(std::memchr(line, '\n', held - start));
      if (newline == nullptr && !at_end) break;
      const char* line_end = newline == nullptr ? buffer + held : newline;
      if (!passing) result = visit(line, line_end, true);
      passing = false;
      start = static_cast<std::size_t>(line_end - buffer) + 1;
    }
    if (start >= held) {
      held = 0;
    } else if (start > 0) {
      std::memmove(buffer, buffer + start, held - start);
      held -= start;
    } else if (held == sizeof buffer) {
      if (!passing) result = visit(buffer, buffer + held, false);
      passing = true;
      held = 0;
    }
  }
  close(fd);
  return result;
}

// What looking for a path in one layer found.
enum class Lookup {
  kAbsent,  // the layer has nothing by that path: the next one may
  kHere,    // the layer has it, and it hides the layers below
  kStop,    // the layer cannot be searched, or hides the path below
};

// Looks for |relative| (a path within the overlay, without a leading
// slash) in the layer folder named by the escaped name [name, name_end),
// following no symbolic link after the folder itself: the overlay takes a
// link, as any other file that is no folder, for what hides the layers
// below. Sets |*found| to a descriptor (O_PATH) of what is there. A name
// that leads into the overlay |overlay| itself hides its layer.
Lookup look_in_layer(const char* name, const char* name_end,
                     const char* relative, dev_t overlay, int* found) {
  char path[PATH_MAX];
  if (!decode_name(name, name_end, true, path) || path[0] != '/') {
    return Lookup::kStop;
  }
  int folder = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return Lookup::kStop;
  struct stat st;
  if (fstat(folder, &st) != 0 || st.st_dev == overlay) {
    close(folder);
    return Lookup::kStop;
  }
  char part[PATH_MAX];
  for (const char* at = relative;;) {
    const char* slash = std::strchr(at, '/');
    const std::size_t length = slash == nullptr
                                   ? std::strlen(at)
                                   : static_cast<std::size_t>(slash - at);
    std::memcpy(part, at, length);
    part[length] = '\0';
    const int next = openat(
        folder, part,
        O_PATH | O_NOFOLLOW | O_CLOEXEC | (slash == nullptr ? 0 : O_DIRECTORY));
    const int open_errno = errno;
    close(folder);
    if (next < 0) return open_errno == ENOENT ? Lookup::kAbsent : Lookup::kStop;
    if (slash == nullptr) {
      *found = next;
      return Lookup::kHere;
    }
    folder = next;
    at = slash + 1;
  }
}

// The search for a file's path in the layers of the overlay it lies on.
struct LayerSearch {
  int mount_id;
  const char* name;  // the file's name, as /proc/self/fd tells it
  int found;         // what was found, or -1
};

// Makes |relative| the path of the file |name| within the file system of
// |mount|: |name| less the mount point, under the mount's root, without a
// leading slash. False when |name| does not lie under the mount point, or
// is its root.
bool path_in_mount(const MountLine& mount, const char* name,
                   char (&relative)[PATH_MAX]) {
  char root[PATH_MAX];
  char point[PATH_MAX];
  if (!decode_name(mount.root, mount.root_end, false, root) ||
      !decode_name(mount.point, mount.point_end, false, point) ||
      root[0] != '/' || point[0] != '/') {
    return false;
  }
  // The part of |name| under the mount point, from its slash on.
  const char* rest = name;
  if (std::strcmp(point, "/") != 0) {
    const std::size_t length = std::strlen(point);
    if (std::strncmp(name, point, length) != 0 || name[length] != '/') {
      return false;
    }
    rest = name + length;
  }
  const char* root_part = std::strcmp(root, "/") == 0 ? "" : root + 1;
  const int written =
      std::snprintf(relative, sizeof relative, "%s%s", root_part,
                    root_part[0] == '\0' ? rest + 1 : rest);
  return written > 0 && written < static_cast<int>(sizeof relative);
}

// Looks at one line of mountinfo for the search: on the line of its mount,
// looks for the file's path in the upper folder, then in the lower folders
// from the top down, and stops at the first that has it or hides it.
Layers search_line(const char* line, const char* end, bool whole,
                   LayerSearch* search) {
  MountLine mount;
  const Layers split = split_line(line, end, 0, search->mount_id, &mount);
  if (split != Layers::kFound || !whole) {
    return split == Layers::kNotMounted ? split : Layers::kUntraceable;
  }
  char relative[PATH_MAX];
  if (!path_in_mount(mount, search->name, relative)) {
    return Layers::kUntraceable;
  }
  Lookup lookup = Lookup::kAbsent;
  auto look = [&](const char* name, const char* name_end) {
    lookup = look_in_layer(name, name_end, relative, mount.dev, &search->found);
    return lookup == Lookup::kAbsent;
  };
  for (int pass = 0; pass < 2; ++pass) {
    const bool upper = pass == 0;
    each_option(
        mount.options, end, [&](const char* option, const char* option_end) {
          const char* equals = static_cast<const char*>(std::memchr(
              option, '=', static_cast<std::size_t>(option_end - option)));
          if (equals == nullptr) return true;
          const char* value = equals + 1;
          if (upper) {
            return !is(option, equals, "upperdir") || look(value, option_end);
          }
          if (is(option, equals, "lowerdir")) {
            // Lower folders apart by ':', the data-only ones after "::".
            for (const char* at = value; at < option_end;) {
              const char* colon = static_cast<const char*>(std::memchr(
                  at, ':', static_cast<std::size_t>(option_end - at)));
              const char* part_end = colon == nullptr ? option_end : colon;
              if (part_end > at && !look(at, part_end)) return false;
              at = colon == nullptr ? option_end : colon + 1;
            }
            return true;
          }
          if (is(option, equals, "lowerdir+") ||
              is(option, equals, "datadir+")) {
            return look(value, option_end);
          }
          return true;
        });
    if (lookup != Lookup::kAbsent) break;
  }
  return lookup == Lookup::kHere ? Layers::kFound : Layers::kUntraceable;
}

}  // namespace

FileMount locate_file(int fd) {
  FileMount mount{FileMount::kUnknown, -1};
  struct statfs fs;
  if (fstatfs(fd, &fs) == 0) {
    mount.kind = static_cast<long>(fs.f_type) == kOverlayMagic
                     ? FileMount::kOverlay
                     : FileMount::kNotOverlay;
  }
  char path[sizeof "/proc/self/fdinfo/" + 3 * sizeof(int)];
  std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
  const int info_fd = open(path, O_RDONLY | O_CLOEXEC);
  if (info_fd < 0) return mount;
  char info[kFdInfoBytes];
  const ssize_t got = read(info_fd, info, sizeof info - 1);
  close(info_fd);
  if (got <= 0) return mount;
  info[got] = '\0';
  for (const char* line = info; line != nullptr;) {
    if (std::strncmp(line, "mnt_id:", 7) == 0) {
      char* end = nullptr;
      errno = 0;
      const long id = std::strtol(line + 7, &end, 10);
      if (end != line + 7 && (*end == '\n' || *end == '\0') && errno == 0 &&
          id >= 0 && id <= INT_MAX) {
        mount.mount_id = static_cast<int>(id);
      }
      break;
    }
    line = std::strchr(line, '\n');
    if (line != nullptr) ++line;
  }
  return mount;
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

int open_layer_file(int fd) {
  const FileMount mount = locate_file(fd);
  if (mount.kind != FileMount::kOverlay || mount.mount_id < 0) return -1;
  char path[sizeof "/proc/self/fd/" + 3 * sizeof(int)];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  char name[PATH_MAX];
  const ssize_t length = readlink(path, name, sizeof name);
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof name ||
      name[0] != '/') {
    return -1;
  }
  name[length] = '\0';
  LayerSearch search{mount.mount_id, name, -1};
  const Layers found =
      scan_mountinfo([&search](const char* line, const char* end, bool whole) {
        return search_line(line, end, whole, &search);
      });
  if (found != Layers::kFound && search.found >= 0) {
    close(search.found);
    search.found = -1;
  }
  return search.found;
}
