#include "mountinfo.h"

#include <cstdlib>

#include "sysfs.h"

// Reads the next field of |line|, which ends at a space, into [*field,
// return); nullptr when there is none.
const char* next_mountinfo_field(const char** line, const char* end,
                                 const char** field) {
  const char* at = *line;
  if (at >= end) return nullptr;
  const char* space = static_cast<const char*>(
      std::memchr(at, ' ', static_cast<std::size_t>(end - at)));
  const char* field_end = space == nullptr ? end : space;
  *field = at;
  *line = space == nullptr ? end : space + 1;
  return field_end;
}

bool field_is(const char* field, const char* field_end, const char* word) {
  const std::size_t length = std::strlen(word);
  return static_cast<std::size_t>(field_end - field) == length &&
         std::memcmp(field, word, length) == 0;
}

namespace {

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
bool read_device_field(const char* field, const char* field_end, dev_t* dev) {
  char text[32];
  return copy_field(field, field_end, text) && parse_device(text, dev);
}

bool names_device(const char* field, const char* field_end, dev_t dev) {
  dev_t named = 0;
  return read_device_field(field, field_end, &named) && named == dev;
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

}  // namespace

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

// Splits one line of mountinfo: "ID PARENT MAJ:MIN ROOT POINT OPTIONS
// [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS". Returns kNotMounted for a
// line of another mount: one of another id than |mount_id|, or when that
// is -1, of another device than |dev|; kNotOverlay for a mount of another
// file system; kFound for an overlay. |mount| is whole for both.
Layers split_line(const char* line, const char* end, dev_t dev, int mount_id,
                  MountLine* mount) {
  const char* field = nullptr;
  const char* field_end = nullptr;
  for (int i = 0; i < 3; ++i) {
    field_end = next_mountinfo_field(&line, end, &field);
    if (field_end == nullptr) return Layers::kNotMounted;
    if (i == 0 && mount_id >= 0 && !is_number(field, field_end, mount_id)) {
      return Layers::kNotMounted;
    }
  }
  if (mount_id < 0 && !names_device(field, field_end, dev)) {
    return Layers::kNotMounted;
  }
  if (!read_device_field(field, field_end, &mount->dev)) {
    return Layers::kUntraceable;
  }
  mount->root_end = next_mountinfo_field(&line, end, &mount->root);
  if (mount->root_end == nullptr) return Layers::kUntraceable;
  mount->point_end = next_mountinfo_field(&line, end, &mount->point);
  if (mount->point_end == nullptr) return Layers::kUntraceable;
  do {
    field_end = next_mountinfo_field(&line, end, &field);
    if (field_end == nullptr) return Layers::kUntraceable;
  } while (!field_is(field, field_end, "-"));
  field_end = next_mountinfo_field(&line, end, &field);
  if (field_end == nullptr) return Layers::kUntraceable;
  const bool overlay = field_is(field, field_end, "overlay");
  mount->source_end = next_mountinfo_field(&line, end, &mount->source);
  if (mount->source_end == nullptr) return Layers::kUntraceable;
  mount->options = line;
  return overlay ? Layers::kFound : Layers::kNotOverlay;
}
