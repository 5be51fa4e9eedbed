// Reading /proc/self/mountinfo, for the overlay's layers and for the path of
// a file within them. Internal to guard/.
#ifndef GUARD_MOUNTINFO_H_
#define GUARD_MOUNTINFO_H_

#include <fcntl.h>
#include <limits.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "mounts.h"

/// A line of /proc/self/mountinfo: an overlay's names of its layers may run
/// to a few pages, each character of them escaped in four.
constexpr std::size_t kLineBytes = 32 * 1024;

/// Reads the next field of a mountinfo line |line|, which ends at a space,
/// into [*field, return); nullptr when there is none.
const char* next_mountinfo_field(const char** line, const char* end,
                                 const char** field);

/// True when [field, field_end) is |word|.
bool field_is(const char* field, const char* field_end, const char* word);

/// Decodes the name [name, name_end), in which /proc/self/mountinfo writes
/// some characters as a backslash and three octal digits, into |path|; false
/// when it does not fit or holds a NUL. A backslash in a layer's name
/// (|layer|) stands, on older kernels, before a colon inside the name; such
/// a name is not taken apart here.
bool decode_name(const char* name, const char* name_end, bool layer,
                 char (&path)[PATH_MAX]);

/// What a line of /proc/self/mountinfo tells of its mount.
struct MountLine {
  dev_t dev;
  const char* root;  // the folder of the file system the mount shows
  const char* root_end;
  const char* point;  // where it is mounted
  const char* point_end;
  const char* source;  // what it was mounted from, as the mount table says
  const char* source_end;
  const char* options;  // the file system's own options, to the line's end
};

/// Splits one line of mountinfo: "ID PARENT MAJ:MIN ROOT POINT OPTIONS
/// [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS". Returns kNotMounted for a
/// line of another mount: one of another id than |mount_id|, or when that
/// is -1, of another device than |dev|; kNotOverlay for a mount of another
/// file system; kFound for an overlay. |mount| is whole for both.
Layers split_line(const char* line, const char* end, dev_t dev, int mount_id,
                  MountLine* mount);

/// Calls |option| with each of the comma-separated options [at, end) until
/// it returns false; false then. The overlay escapes every comma, space and
/// backslash in its folders' names.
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

/// What an overlay's option names.
enum class LayerRole { kNone, kLower, kUpper, kWork };

/// Calls |layer| with the name [name, name_end) of each folder that the
/// overlay's option [option, option_end) names, after setting |*role| to
/// what it names them as: the lower folders of "lowerdir", apart by ':'
/// (the data-only ones after "::"), the one of "lowerdir+" or "datadir+"
/// (lower folders too), of "upperdir" and of "workdir"; any other option
/// names none (kNone). Stops, returning false, when |layer| does.
template <typename Layer>
bool each_layer(const char* option, const char* option_end, LayerRole* role,
                Layer layer) {
  *role = LayerRole::kNone;
  const char* equals = static_cast<const char*>(
      std::memchr(option, '=', static_cast<std::size_t>(option_end - option)));
  if (equals == nullptr) return true;
  const char* value = equals + 1;
  if (field_is(option, equals, "lowerdir")) {
    *role = LayerRole::kLower;
    for (const char* at = value; at < option_end;) {
      const char* colon = static_cast<const char*>(
          std::memchr(at, ':', static_cast<std::size_t>(option_end - at)));
      const char* part_end = colon == nullptr ? option_end : colon;
      if (part_end > at && !layer(at, part_end)) return false;
      at = colon == nullptr ? option_end : colon + 1;
    }
    return true;
  }
  if (field_is(option, equals, "lowerdir+") ||
      field_is(option, equals, "datadir+")) {
    *role = LayerRole::kLower;
  } else if (field_is(option, equals, "upperdir")) {
    *role = LayerRole::kUpper;
  } else if (field_is(option, equals, "workdir")) {
    *role = LayerRole::kWork;
  } else {
    return true;
  }
  return layer(value, option_end);
}

/// Calls |visit| with each line of /proc/self/mountinfo, [line, end), and
/// whether it is whole (false for the start of a line too long for the
/// buffer), until it returns other than kNotMounted; returns that, or
/// kNotMounted after the last line. Uses no heap.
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

#endif  // GUARD_MOUNTINFO_H_
