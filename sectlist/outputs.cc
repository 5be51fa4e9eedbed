#include "outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "guard.h"
#include "image_file.h"
#include "image_walk.h"
#include "other_images.h"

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
  std::snprintf(a_folder, sizeof a_folder, "%.*s.", static_cast<int>(a_length),
                a);
  std::snprintf(b_folder, sizeof b_folder, "%.*s.", static_cast<int>(b_length),
                b);
  struct stat a_status;
  struct stat b_status;
  return stat(a_folder, &a_status) == 0 && stat(b_folder, &b_status) == 0 &&
         same_file(a_status, b_status);
}

// A disk's two outputs are told apart by suffixes of one length.
static_assert(sizeof kPlainSuffix == sizeof kSlotSuffix);

bool is_disk_suffix(const char* text) {
  return std::strcmp(text, kPlainSuffix) == 0 ||
         std::strcmp(text, kSlotSuffix) == 0;
}

// --- the index of the run's images ------------------------------------------

// An image of the run: its outputs' base name and its file, as stat told
// once.
struct Indexed {
  int index;
  const char* base;
  std::size_t base_length;
  bool stated;
  struct stat status;
};

struct RunIndex {
  char* const* images;
  int count;
  Indexed* by_base;  // sorted by base name, then index
  int* by_file;      // indexes into by_base, sorted by device and inode
  int* where;        // for each image, its place in by_base
  bool any_device;   // an image is a device, compared by what it stands for
};
RunIndex run_index{};

int compare_bases(const char* a, std::size_t a_length, const char* b,
                  std::size_t b_length) {
  const int c = std::memcmp(a, b, a_length < b_length ? a_length : b_length);
  if (c != 0) return c;
  return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

int by_base(const void* a, const void* b) {
  const auto* x = static_cast<const Indexed*>(a);
  const auto* y = static_cast<const Indexed*>(b);
  const int c = compare_bases(x->base, x->base_length, y->base, y->base_length);
  if (c != 0) return c;
  return x->index - y->index;
}

// Orders the stated images by device and inode, the others last.
int compare_files(const Indexed& x, const Indexed& y) {
  if (x.stated != y.stated) return x.stated ? -1 : 1;
  if (!x.stated) return x.index - y.index;
  if (x.status.st_dev != y.status.st_dev) {
    return x.status.st_dev < y.status.st_dev ? -1 : 1;
  }
  if (x.status.st_ino != y.status.st_ino) {
    return x.status.st_ino < y.status.st_ino ? -1 : 1;
  }
  return x.index - y.index;
}

int by_file(const void* a, const void* b) {
  return compare_files(run_index.by_base[*static_cast<const int*>(a)],
                       run_index.by_base[*static_cast<const int*>(b)]);
}

// The first entry of by_base whose base is |base|, or count when none is.
int first_with_base(const char* base, std::size_t length) {
  int low = 0;
  int high = run_index.count;
  while (low < high) {
    const int mid = low + (high - low) / 2;
    const Indexed& e = run_index.by_base[mid];
    if (compare_bases(e.base, e.base_length, base, length) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

// Whether |text| is the end of a name that only a slot image's or a plain
// image's commands write.
bool is_packed_suffix(const char* text) {
  return std::strcmp(text, kD88Suffix) == 0 ||
         std::strcmp(text, kBackPlainSuffix) == 0 ||
         std::strcmp(text, kBackD88Suffix) == 0;
}

// The most bases that one output name may have.
constexpr int kCandidateBases = 5;

// The bases whose outputs may be named |name|: the name without
// "-side0.bin", without ".bin" or ".p31", and without "-K" and one of
// those; without ".d88", "-back.bin" or "-back.d88". Returns how many of
// |lengths| it set.
int candidate_bases(const char* name, std::size_t (&lengths)[kCandidateBases]) {
  const std::size_t length = std::strlen(name);
  int found = 0;
  const std::size_t back = sizeof kBackPlainSuffix - 1;
  static_assert(sizeof kBackPlainSuffix == sizeof kBackD88Suffix);
  static_assert(sizeof kD88Suffix == sizeof kPlainSuffix);
  if (length >= back && is_packed_suffix(name + length - back)) {
    lengths[found++] = length - back;
  }
  if (length >= sizeof kD88Suffix - 1 &&
      std::strcmp(name + length - (sizeof kD88Suffix - 1), kD88Suffix) == 0) {
    lengths[found++] = length - (sizeof kD88Suffix - 1);
  }
  const std::size_t side0 = sizeof kSide0Suffix - 1;
  if (length >= side0 &&
      std::strcmp(name + length - side0, kSide0Suffix) == 0) {
    lengths[found++] = length - side0;
  }
  const std::size_t suffix = sizeof kPlainSuffix - 1;
  if (length >= suffix && is_disk_suffix(name + length - suffix)) {
    std::size_t at = length - suffix;
    lengths[found++] = at;
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9') --at;
    if (at > 0 && at < length - suffix && name[at - 1] == '-') {
      lengths[found++] = at - 1;
    }
  }
  return found;
}

// shared_output's test of one other image |i|.
bool writes_same_output(const char* path, const char* name, int index,
                        const Indexed& other, char* const* images,
                        const char* folder, const struct stat* mine) {
  const int i = other.index;
  if (i == index || std::strcmp(images[i], images[index]) == 0) return false;
  const OutputMatch match = match_output(other.base, other.base_length, name);
  // What only a slot image's or a plain image's commands write.
  const bool packed = std::strncmp(name, other.base, other.base_length) == 0 &&
                      is_packed_suffix(name + other.base_length);
  if (match.kind == OutputMatch::kNone && !packed) return false;
  if (folder == nullptr && !same_folder(path, images[i])) return false;
  if (mine != nullptr && other.stated && same_file(*mine, other.status)) {
    return false;
  }
  const int disks = disks_of_file(images[i]);
  if (disks > 0) return writes_output(match, disks);
  // A file that is no D88 image writes the outputs of its kind, if any.
  return other_image_writes(images[i], name + other.base_length,
                            folder == nullptr);
}

}  // namespace

IndexAllocator index_allocator = std::malloc;

IndexResult index_listed_images(char* const* images, int count) {
  std::free(run_index.by_base);
  std::free(run_index.by_file);
  std::free(run_index.where);
  run_index = RunIndex{};
  const std::size_t room = static_cast<std::size_t>(count) + 1;
  auto* entries =
      static_cast<Indexed*>(index_allocator(sizeof(Indexed) * room));
  auto* files = static_cast<int*>(index_allocator(sizeof(int) * room));
  auto* where = static_cast<int*>(index_allocator(sizeof(int) * room));
  if (entries == nullptr || files == nullptr || where == nullptr) {
    std::free(entries);
    std::free(files);
    std::free(where);
    return {false, ENOMEM};
  }
  for (int i = 0; i < count; ++i) {
    Indexed& e = entries[i];
    e.index = i;
    e.base = base_name(images[i], &e.base_length);
    e.stated = stat(images[i], &e.status) == 0;
    run_index.any_device =
        run_index.any_device ||
        (e.stated && (S_ISBLK(e.status.st_mode) || S_ISCHR(e.status.st_mode)));
  }
  std::qsort(entries, count, sizeof *entries, by_base);
  run_index.images = images;
  run_index.count = count;
  run_index.by_base = entries;
  run_index.by_file = files;
  run_index.where = where;
  for (int i = 0; i < count; ++i) {
    files[i] = i;
    where[entries[i].index] = i;
  }
  std::qsort(files, count, sizeof *files, by_file);
  return {true, 0};
}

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
  // Only images of one of the bases an output of this name has can write
  // it; of those, the first in the run's order is named.
  const Indexed* mine = &run_index.by_base[run_index.where[index]];
  std::size_t lengths[kCandidateBases];
  const int bases = candidate_bases(name, lengths);
  int first = count;
  for (int b = 0; b < bases; ++b) {
    for (int e = first_with_base(name, lengths[b]); e < count; ++e) {
      const Indexed& other = run_index.by_base[e];
      if (compare_bases(other.base, other.base_length, name, lengths[b]) != 0 ||
          other.index >= first) {
        break;
      }
      if (writes_same_output(path, name, index, other, images, folder,
                             mine->stated ? &mine->status : nullptr)) {
        first = other.index;
        break;
      }
    }
  }
  return first < count ? images[first] : nullptr;
}

const char* listed_image(const char* output, char* const* images, int count) {
  struct stat existing;
  if (stat(output, &existing) != 0) return nullptr;
  const bool device = S_ISBLK(existing.st_mode) || S_ISCHR(existing.st_mode);
  // A device is compared by what it stands for, which the order of files
  // does not tell: then every image is looked at.
  if (!(device && run_index.any_device)) {
    // The stated images in the order of their files: the first of those
    // that is this file.
    Indexed key{};
    key.stated = true;
    key.status = existing;
    key.index = -1;
    int low = 0;
    int high = count;
    while (low < high) {
      const int mid = low + (high - low) / 2;
      if (compare_files(run_index.by_base[run_index.by_file[mid]], key) < 0) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    if (low == count) return nullptr;
    const Indexed& found = run_index.by_base[run_index.by_file[low]];
    return found.stated && same_file(existing, found.status) &&
                   !fails_header_tests(images[found.index])
               ? images[found.index]
               : nullptr;
  }
  for (int i = 0; i < count; ++i) {
    struct stat image;
    if (stat(images[i], &image) == 0 && same_file(existing, image) &&
        !fails_header_tests(images[i])) {
      return images[i];
    }
  }
  return nullptr;
}

DiskTest test_kept_disk(const char* path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return errno == ENOENT ? DiskTest{DiskAnswer::kNoDisk, 0}
                           : DiskTest{DiskAnswer::kUnreadable, errno};
  }
  const DiskTest kept = holds_d88_disk(fd);
  close(fd);
  return kept;
}
