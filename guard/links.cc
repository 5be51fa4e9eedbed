/*
 * Rewrites a link's name in place, one link per call; a failed call leaves the path unchanged.
 */
#include "links.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

std::size_t folder_length(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path + 1);
}

bool follow_one_link(LinkPath& path) {
  char target[sizeof(LinkPath)];
  const ssize_t length = readlink(path, target, sizeof target);
  if (length < 0) return false;
  // readlink cuts a long target short without an error, so a full buffer counts as too long.
  if (static_cast<std::size_t>(length) >= sizeof target) {
    errno = ENAMETOOLONG;
    return false;
  }
  target[length] = '\0';
  // For /dev/stdout leading to fd/1, the 5 characters of /dev/ stay, giving /dev/fd/1.
  const std::size_t folder = target[0] == '/' ? 0 : folder_length(path);
  if (folder + static_cast<std::size_t>(length) >= sizeof(LinkPath)) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(path + folder, target, static_cast<std::size_t>(length) + 1);
  return true;
}
