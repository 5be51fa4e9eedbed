// What a replaced file's new file keeps of the old one: its owner, group,
// mode and extended attributes.
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plan_steps.h"

namespace {

constexpr mode_t kModeBits = 07777;

// Extended attributes, copied as bytes: the list of names and one value at
// a time. The kernel takes no value larger than 64 KiB.
constexpr std::size_t kAttributeBytes = 64 * 1024;
char attribute_names[kAttributeBytes];
char attribute_value[kAttributeBytes];
char new_names[kAttributeBytes];

// True when |name| is one of the |bytes| bytes of NUL-ended names |list|.
bool listed_in(const char* name, const char* list, ssize_t bytes) {
  for (ssize_t i = 0; i < bytes;) {
    if (std::strcmp(list + i, name) == 0) return true;
    i += static_cast<ssize_t>(std::strlen(list + i)) + 1;
  }
  return false;
}

// Copies the extended attributes of the file open (O_PATH) on |from| to the
// file open on |to|; false when any cannot be read or written.
bool copy_attributes(int from, int to) {
  ProcPath path;
  proc_path(path, from);
  const ssize_t listed =
      listxattr(path, attribute_names, sizeof attribute_names);
  if (listed < 0 && errno != ENOTSUP) return false;
  // What the new file got of its own (an ACL from its folder's default
  // ACL, say) and the old one did not have goes, so that the new file
  // grants no access the old one did not.
  const ssize_t own = flistxattr(to, new_names, sizeof new_names);
  if (own < 0 && errno != ENOTSUP) return false;
  for (ssize_t i = 0; i < own;) {
    const char* name = new_names + i;
    if (!listed_in(name, attribute_names, listed < 0 ? 0 : listed) &&
        fremovexattr(to, name) != 0) {
      return false;
    }
    i += static_cast<ssize_t>(std::strlen(name)) + 1;
  }
  for (ssize_t i = 0; i < listed;) {
    const char* name = attribute_names + i;
    const ssize_t size =
        getxattr(path, name, attribute_value, sizeof attribute_value);
    if (size < 0 || fsetxattr(to, name, attribute_value,
                              static_cast<std::size_t>(size), 0) != 0) {
      return false;
    }
    i += static_cast<ssize_t>(std::strlen(name)) + 1;
  }
  return true;
}

}  // namespace

bool keep_attributes(int fd, const struct stat& old, int old_fd) {
  struct stat made;
  if (fstat(fd, &made) != 0) return false;
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      fchown(fd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  return fchmod(fd, old.st_mode & kModeBits) == 0 &&
         copy_attributes(old_fd, fd);
}
