// Following an output's name to the file it stands for, and opening the
// folder that file lies in.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "plan_steps.h"

namespace {

// As many links as the system follows in one path before it gives ELOOP.
constexpr int kMostLinks = 40;

// Copies |text| to |to|; false, with ENAMETOOLONG, when it does not fit.
bool copy_path(char (&to)[kPathBytes], const char* text) {
  if (std::strlen(text) >= sizeof to) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::strcpy(to, text);
  return true;
}

// Length of the folder part of |path|, up to and including its last slash;
// 0 for a name in the current folder.
std::size_t folder_length(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path + 1);
}

// True when the link |path| lies in /proc (/proc/self/fd/1, which
// /dev/stdout leads to): its target is an open file, as the kernel follows
// it, and its text is no path ("pipe:[4711]", "/tmp/f (deleted)").
bool is_descriptor_link(const char* path) {
  char folder[kPathBytes];
  const std::size_t length = folder_length(path);
  std::snprintf(folder, sizeof folder, "%.*s",
                static_cast<int>(length > 0 ? length : 1),
                length > 0 ? path : ".");
  struct statfs fs;
  return statfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

bool follow_links(const char* name, char (&path)[kPathBytes],
                  bool* descriptor) {
  *descriptor = false;
  if (!copy_path(path, name)) return false;
  for (int links = 0;; ++links) {
    struct stat st;
    if (lstat(path, &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    if (is_descriptor_link(path)) {
      *descriptor = true;
      return true;
    }
    if (links == kMostLinks) {
      errno = ELOOP;
      return false;
    }
    char target[kPathBytes];
    const ssize_t length = readlink(path, target, sizeof target);
    // EINVAL: the name stopped being a link since it was looked at (another
    // process replaced it); look at it again.
    if (length < 0 && errno == EINVAL) continue;
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) >= sizeof target) {
      errno = ENAMETOOLONG;
      return false;
    }
    target[length] = '\0';
    // A relative target is relative to the folder of the link.
    const std::size_t folder = target[0] == '/' ? 0 : folder_length(path);
    if (folder + static_cast<std::size_t>(length) >= sizeof path) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(path + folder, target, static_cast<std::size_t>(length) + 1);
  }
}

bool open_folder_of(const char* path, int* folder_fd, const char** base) {
  const std::size_t length = folder_length(path);
  char folder[kPathBytes];
  std::snprintf(folder, sizeof folder, "%.*s",
                static_cast<int>(length > 0 ? length : 1),
                length > 0 ? path : ".");
  *base = path + length;
  *folder_fd = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  return *folder_fd >= 0;
}
