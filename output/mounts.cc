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

// Adds the file system of the layer folder named by the escaped name
// [name, name_end) to |set|; false when it cannot be traced.
bool add_layer(const char* name, const char* name_end, LayerSet* set,
               dev_t* layer_dev) {
  char path[PATH_MAX];
  std::size_t length = 0;
  for (const char* at = name; at < name_end; ++at) {
    char c = *at;
    if (c == '\\' && name_end - at >= 4 && octal(at[1]) >= 0 &&
        octal(at[2]) >= 0 && octal(at[3]) >= 0) {
      c = static_cast<char>(octal(at[1]) << 6 | octal(at[2]) << 3 |
                            octal(at[3]));
      at += 3;
      // A backslash in the name itself stands, on older kernels, before a
      // colon inside a name; either way the name is not taken apart here.
      if (c == '\\') return false;
    } else if (c == '\\') {
      return false;
    }
    if (c == '\0' || length + 1 == sizeof path) return false;
    path[length++] = c;
  }
  path[length] = '\0';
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

// Looks at one line of mountinfo: "ID PARENT MAJ:MIN ROOT POINT OPTIONS
// [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS". Returns kNotMounted for a
// line of another mount: one of another id than |mount_id|, or when that
// is -1, of another device than |dev|.
Layers read_line(const char* line, const char* end, dev_t dev, int mount_id,
                 LayerSet* set) {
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
  if (!read_device(field, field_end, &set->overlay)) {
    return Layers::kUntraceable;
  }
  do {
    field_end = next_field(&line, end, &field);
    if (field_end == nullptr) return Layers::kUntraceable;
  } while (!is(field, field_end, "-"));
  field_end = next_field(&line, end, &field);
  if (field_end == nullptr) return Layers::kUntraceable;
  if (!is(field, field_end, "overlay")) return Layers::kNotOverlay;
  const char* source = nullptr;
  if (next_field(&line, end, &source) == nullptr) return Layers::kUntraceable;
  // The super options are the rest of the line; the overlay escapes every
  // comma, space and backslash in its folders' names.
  for (const char* at = line; at < end;) {
    const char* comma = static_cast<const char*>(
        std::memchr(at, ',', static_cast<std::size_t>(end - at)));
    const char* option_end = comma == nullptr ? end : comma;
    if (!add_option(at, option_end, set)) return Layers::kUntraceable;
    at = comma == nullptr ? end : comma + 1;
  }
  // The work folder lies on the upper folder's file system, or the names
  // led elsewhere than where the overlay found them.
  if (!set->have_lower || set->have_upper != set->have_work ||
      (set->have_upper && set->upper != set->work)) {
    return Layers::kUntraceable;
  }
  return Layers::kFound;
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
  const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Layers::kNotMounted;
  LayerSet set{layers, 0, false, false, false, 0, 0, 0};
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
      if (!passing) result = read_line(line, line_end, dev, mount_id, &set);
      passing = false;
      start = static_cast<std::size_t>(line_end - buffer) + 1;
    }
    if (start >= held) {
      held = 0;
    } else if (start > 0) {
      std::memmove(buffer, buffer + start, held - start);
      held -= start;
    } else if (held == sizeof buffer) {
      // A line longer than the buffer: when it is the device's, its layers
      // cannot be read.
      if (!passing && read_line(buffer, buffer + held, dev, mount_id, &set) !=
                          Layers::kNotMounted) {
        result = Layers::kUntraceable;
      }
      passing = true;
      held = 0;
    }
  }
  close(fd);
  *count = set.count;
  return result;
}
