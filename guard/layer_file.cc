// The path of a file on an overlay within the overlay's layers: the file
// in the topmost layer that holds it is the file whose bytes the overlay
// shows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "mountinfo.h"
#include "mounts.h"

namespace {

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
          LayerRole role = LayerRole::kNone;
          return each_layer(option, option_end, &role,
                            [&](const char* name, const char* name_end) {
                              const LayerRole wanted =
                                  upper ? LayerRole::kUpper : LayerRole::kLower;
                              return role != wanted || look(name, name_end);
                            });
        });
    if (lookup != Lookup::kAbsent) break;
  }
  return lookup == Lookup::kHere ? Layers::kFound : Layers::kUntraceable;
}

}  // namespace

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
