// Following an output's name to the file it stands for, and opening the
// folder that file lies in.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "links.h"
#include "plan_steps.h"

namespace {

// Copies |text| to |to|; false, with ENAMETOOLONG, when it does not fit.
bool copy_path(char (&to)[kPathBytes], const char* text) {
  if (std::strlen(text) >= sizeof to) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::strcpy(to, text);
  return true;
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
    // EINVAL: the name stopped being a link since it was looked at (another
    // process replaced it); look at it again.
    if (!follow_one_link(path) && errno != EINVAL) return false;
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
