#include "guard.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "footprint.h"
#include "links.h"
#include "mounts.h"

namespace {

constexpr int kStandardDescriptors = 3;
// Bit n is set when descriptor n was closed when the tool started.
unsigned closed_at_start = 0;

// overlayfs marks an upper file copied up from a lower one with this
// extended attribute (the second name where it runs without privileges).
constexpr const char* kOriginAttributes[] = {"trusted.overlay.origin",
                                             "user.overlay.origin"};

// A descriptor that only names its file (O_PATH) gives EBADF to fgetxattr;
// the file's attributes are read through its /proc entry instead.
bool has_origin(int fd) {
  char path[sizeof "/proc/self/fd/" + 3 * sizeof(int)];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  for (const char* attribute : kOriginAttributes) {
    if (fgetxattr(fd, attribute, nullptr, 0) >= 0) return true;
    if (errno == EBADF && getxattr(path, attribute, nullptr, 0) >= 0) {
      return true;
    }
  }
  return false;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Overlays stacked on overlays, followed down from a file: the kernel
// stacks no more than two.
constexpr int kMaxOverlayLevels = 4;

// True when the regular file open on |fd|, which lies on an overlay, shows
// the regular file |other|: the file by its path in the topmost layer that
// has it is |other|, or, where that layer lies on an overlay too, shows it.
// Told by where the file lies, not by its inode number, which the overlay
// may make up (xino=on sets high bits in the numbers of lower files).
bool layer_file_is(int fd, const struct stat& other) {
  int at = fd;
  bool shows = false;
  for (int level = 0; level < kMaxOverlayLevels; ++level) {
    const int found = open_layer_file(at);
    if (at != fd) close(at);
    at = found;
    struct stat st;
    if (found < 0 || fstat(found, &st) != 0 || !S_ISREG(st.st_mode)) break;
    if (st.st_dev == other.st_dev && st.st_ino == other.st_ino) {
      shows = true;
      break;
    }
    if (!on_overlay(found)) break;
  }
  if (at >= 0 && at != fd) close(at);
  return shows;
}

// True when an overlay file system shows one regular file as the other.
// The merged file shows the bytes of the file by its path in its topmost
// layer that has it: an upper file, or a lower one until it is copied up.
// Where that path cannot be found, the merged file is told by what it
// shows of the file: it has the overlay's device and the upper file's
// inode number, or, once copied up, the lower file's number, while its
// size and times are the upper file's. A lower file against the merged one
// is told apart as soon as opening the merged one for writing copies it
// up: its path then leads to the upper copy, which has a change time of
// its own.
bool overlay_shows(int a_fd, const struct stat& a, int b_fd,
                   const struct stat& b) {
  if (!S_ISREG(a.st_mode) || !S_ISREG(b.st_mode) || a.st_dev == b.st_dev) {
    return false;
  }
  const bool a_overlay = on_overlay(a_fd);
  const bool b_overlay = on_overlay(b_fd);
  if (!a_overlay && !b_overlay) return false;
  if ((a_overlay && layer_file_is(a_fd, b)) ||
      (b_overlay && layer_file_is(b_fd, a))) {
    return true;
  }
  if (a.st_size != b.st_size || !same_time(a.st_mtim, b.st_mtim) ||
      !same_time(a.st_ctim, b.st_ctim)) {
    return false;
  }
  if (a.st_ino == b.st_ino) return true;
  return (a_overlay && has_origin(b_fd)) || (b_overlay && has_origin(a_fd));
}

// True when a FUSE file system shows one regular file as the other. What
// lies under a FUSE file system is its server's to tell, not the kernel's,
// so a file it shows is told by what it shows of it: a mirror of another
// folder (bindfs) passes on the inode number, size and modification time
// of the file it mirrors, under a device number of its own. Two files of
// which one lies on FUSE and that agree in all three are taken for one; a
// file system that makes up its inode numbers cannot be traced.
bool fuse_shows(int a_fd, const struct stat& a, int b_fd,
                const struct stat& b) {
  if (!S_ISREG(a.st_mode) || !S_ISREG(b.st_mode) || a.st_dev == b.st_dev ||
      a.st_ino != b.st_ino || a.st_size != b.st_size ||
      !same_time(a.st_mtim, b.st_mtim)) {
    return false;
  }
  return file_system_kind(a_fd) == FileMount::kFuse ||
         file_system_kind(b_fd) == FileMount::kFuse;
}

}  // namespace

bool open_standard_descriptors() {
  for (int fd = 0; fd < kStandardDescriptors; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      if (open("/dev/null", O_RDONLY) != fd) return false;
      closed_at_start |= 1u << fd;
    }
  }
  return true;
}

bool on_overlay(int fd) { return file_system_kind(fd) == FileMount::kOverlay; }

bool same_file(const struct stat& a, const struct stat& b) {
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  if ((S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode)) ||
      (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode))) {
    return a.st_rdev == b.st_rdev;
  }
  return false;
}

bool writes_into(int out_fd, const struct stat& out, int in_fd,
                 const struct stat& in) {
  if (same_file(out, in) || overlay_shows(out_fd, out, in_fd, in) ||
      fuse_shows(out_fd, out, in_fd, in)) {
    return true;
  }
  // Two regular files of one file system are one file only by their inode:
  // no device lies between them, so none is walked.
  if (S_ISREG(out.st_mode) && S_ISREG(in.st_mode) && out.st_dev == in.st_dev) {
    return false;
  }
  Footprint written;
  Footprint read;
  find_footprint(out_fd, out, &written);
  find_footprint(in_fd, in, &read);
  return footprints_meet(written, read);
}

bool names_closed_standard_stream(const char* name) {
  if (closed_at_start == 0) return false;
  // The fd folder of this process, as /proc/self/fd and /dev/fd lead to it,
  // and of this thread.
  struct stat fd_folders[2];
  const bool have_self = stat("/proc/self/fd", &fd_folders[0]) == 0;
  const bool have_thread = stat("/proc/thread-self/fd", &fd_folders[1]) == 0;
  if (!have_self && !have_thread) return false;
  LinkPath path;
  if (std::snprintf(path, sizeof path, "%s", name) >=
      static_cast<int>(sizeof path)) {
    return false;
  }
  for (int link = 0; link <= kMostLinks; ++link) {
    // The folder the last part of |path| lies in, and that part.
    char folder[PATH_MAX];
    const char* slash = std::strrchr(path, '/');
    const char* last = slash == nullptr ? path : slash + 1;
    if (slash == nullptr) {
      std::strcpy(folder, ".");
    } else if (slash == path) {
      std::strcpy(folder, "/");
    } else {
      std::snprintf(folder, sizeof folder, "%.*s",
                    static_cast<int>(slash - path), path);
    }
    const int number = last[0] >= '0' && last[0] <= '2' && last[1] == '\0'
                           ? last[0] - '0'
                           : -1;
    struct stat folder_st;
    if (number >= 0 && (closed_at_start & 1u << number) != 0 &&
        stat(folder, &folder_st) == 0) {
      for (int i = 0; i < 2; ++i) {
        if ((i == 0 ? have_self : have_thread) &&
            folder_st.st_dev == fd_folders[i].st_dev &&
            folder_st.st_ino == fd_folders[i].st_ino) {
          return true;
        }
      }
    }
    if (!follow_one_link(path)) return false;
  }
  return false;
}
