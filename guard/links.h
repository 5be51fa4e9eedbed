// The one walk of symbolic links: a link's name replaced by where it leads,
// a step at a time, for whoever follows a name to its file.
#ifndef GUARD_LINKS_H_
#define GUARD_LINKS_H_

#include <limits.h>

#include <cstddef>

/// As many links as the system follows in one path before it gives ELOOP.
constexpr int kMostLinks = 40;

/// A path as the system takes it, with its terminating zero.
using LinkPath = char[PATH_MAX];

/// The length of the folder part of |path|, up to and including its last
/// slash; 0 for a name in the current folder.
std::size_t folder_length(const char* path);

/// Replaces |path|, the name of a symbolic link, with what the link leads
/// to: its target, a relative one taken from the link's folder. False, with
/// errno: EINVAL when |path| is no link (or stopped being one), or
/// ENAMETOOLONG when the target or the joined path does not fit.
bool follow_one_link(LinkPath& path);

#endif  // GUARD_LINKS_H_
