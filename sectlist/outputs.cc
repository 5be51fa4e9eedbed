#include "outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "guard.h"
#include "image_file.h"
#include "image_walk.h"

namespace {

// More disks than any file of a file system can hold.
constexpr long kMostDisks = 1L << 30;

// The last part of |path| and the length of it without its last extension.
const char* base_name(const char* path, std::size_t* length) {
  const char* slash = std::strrchr(path, '/');
  const char* base = slash != nullptr ? slash + 1 : path;
  const char* dot = std::strrchr(base, '.');
  *length = dot != nullptr && dot != base ? static_cast<std::size_t>(dot - base)
                                          : std::strlen(base);
  return base;
}

// The length of the folder part of |path|, its last '/' included; 0 when
// it names a file in the current folder.
std::size_t folder_length(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? static_cast<std::size_t>(slash - path + 1) : 0;
}

// Whether the folder parts of |a| and |b| name one folder: the same text,
// or two names of the same folder ("a/" and "./a/").
bool same_folder(const char* a, const char* b) {
  const std::size_t a_length = folder_length(a);
  const std::size_t b_length = folder_length(b);
  if (a_length == b_length && std::memcmp(a, b, a_length) == 0) return true;
  char a_folder[kOutputPathBytes];
  char b_folder[kOutputPathBytes];
  std::snprintf(a_folder, sizeof a_folder, "%.*s.",
                static_cast<int>(a_length), a);
  std::snprintf(b_folder, sizeof b_folder, "%.*s.",
                static_cast<int>(b_length), b);
  struct stat a_status;
  struct stat b_status;
  return stat(a_folder, &a_status) == 0 && stat(b_folder, &b_status) == 0 &&
         same_file(a_status, b_status);
}

bool is_disk_suffix(const char* text) {
  return std::strcmp(text, kFlatSuffix) == 0 ||
         std::strcmp(text, kSlotSuffix) == 0;
}

}  // namespace

NameFit output_path(char (&path)[kOutputPathBytes], const OutputOf& of,
                    const char* suffix) {
  std::size_t length = 0;
  const char* base = base_name(of.image, &length);
  char tag[16] = "";
  if (of.disk_tag > 0) std::snprintf(tag, sizeof tag, "-%d", of.disk_tag);
  if (length + std::strlen(tag) + std::strlen(suffix) > kLongestName) {
    return NameFit::kNameTooLong;
  }
  const char* folder = of.image;
  std::size_t folder_bytes = static_cast<std::size_t>(base - of.image);
  const char* separator = "";
  if (of.folder != nullptr) {
    folder = of.folder;
    folder_bytes = std::strlen(of.folder);
    if (folder_bytes > 0 && of.folder[folder_bytes - 1] != '/') separator = "/";
  }
  if (folder_bytes >= PATH_MAX) return NameFit::kPathTooLong;
  const int written = std::snprintf(
      path, sizeof path, "%.*s%s%.*s%s%s", static_cast<int>(folder_bytes),
      folder, separator, static_cast<int>(length), base, tag, suffix);
  // The system opens no path of PATH_MAX bytes or more.
  return written >= 0 && written < PATH_MAX ? NameFit::kFits
                                            : NameFit::kPathTooLong;
}

OutputMatch match_output(const char* base, std::size_t base_length,
                         const char* name) {
  if (std::strncmp(name, base, base_length) != 0) {
    return {OutputMatch::kNone, 0};
  }
  const char* rest = name + base_length;
  if (std::strcmp(rest, kSide0Suffix) == 0) {
    return {OutputMatch::kFirstDisk, 1};
  }
  if (is_disk_suffix(rest)) return {OutputMatch::kOnlyDisk, 1};
  // "-K" and a suffix, K written as sectlist writes it: no leading zero.
  if (rest[0] != '-' || rest[1] < '1' || rest[1] > '9') {
    return {OutputMatch::kNone, 0};
  }
  long disk = 0;
  const char* digit = rest + 1;
  for (; *digit >= '0' && *digit <= '9'; ++digit) {
    disk = disk * 10 + (*digit - '0');
    if (disk > kMostDisks) return {OutputMatch::kNone, 0};
  }
  if (!is_disk_suffix(digit)) return {OutputMatch::kNone, 0};
  return {OutputMatch::kDisk, static_cast<int>(disk)};
}

bool writes_output(const OutputMatch& match, int disks) {
  switch (match.kind) {
    case OutputMatch::kNone:
      return false;
    case OutputMatch::kFirstDisk:
      return disks >= 1;
    case OutputMatch::kOnlyDisk:
      return disks == 1;
    case OutputMatch::kDisk:
      return disks > 1 && disks >= match.disk;
  }
  return false;
}

const char* shared_output(const char* path, int index, char* const* images,
                          int count, const char* folder) {
  const char* name = path + folder_length(path);
  for (int i = 0; i < count; ++i) {
    if (i == index || std::strcmp(images[i], images[index]) == 0) continue;
    std::size_t length = 0;
    const char* base = base_name(images[i], &length);
    const OutputMatch match = match_output(base, length, name);
    // The cheap tests first: most names share no output.
    if (match.kind == OutputMatch::kNone) continue;
    if (folder == nullptr && !same_folder(path, images[i])) continue;
    struct stat mine;
    struct stat theirs;
    if (stat(images[index], &mine) == 0 && stat(images[i], &theirs) == 0 &&
        same_file(mine, theirs)) {
      continue;
    }
    if (writes_output(match, disks_of_file(images[i]))) return images[i];
  }
  return nullptr;
}

const char* listed_image(const char* output, char* const* images, int count) {
  struct stat existing;
  if (stat(output, &existing) != 0) return nullptr;
  for (int i = 0; i < count; ++i) {
    struct stat image;
    if (stat(images[i], &image) == 0 && same_file(existing, image)) {
      return images[i];
    }
  }
  return nullptr;
}

bool holds_kept_disk(const char* path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool kept = holds_d88_disk(fd);
  close(fd);
  return kept;
}
