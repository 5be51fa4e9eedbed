// Whether a folder's file system exchanges two names (RENAME_EXCHANGE),
// found before a replacement writes its first byte.
#include <linux/fs.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "plan_steps.h"
#include "temp_signals.h"

namespace {

constexpr OutputResult kDone{OutputFailure::kNone, 0};

OutputResult system_failure(int error) {
  return OutputResult{OutputFailure::kSystem, error};
}

// Exchanges two symbolic links of its own in the folder of |plan|, made
// and removed with the signals held: true when the file system exchanged
// them. Names that do not exist, or two links to one file, would be
// answered by the system without asking the file system. A failure to
// make or remove them is a system failure.
OutputResult probe_exchange(const OutputPlan& plan, bool* exchanges) {
  const int folder = plan.folder_fd;
  char names[2][kNameBytes];
  int made = 0;
  int error = 0;
  sigset_t before;
  hold_signals(&before);
  for (int attempt = 0; made < 2 && attempt < kTempAttempts; ++attempt) {
    if (!name_temp_file(plan.base, names[made])) {
      error = errno;
      break;
    }
    if (symlinkat(".", folder, names[made]) == 0) {
      ++made;
    } else if (errno != EEXIST) {
      error = errno;
      break;
    }
  }
  if (made < 2 && error == 0) error = EEXIST;
  // Whatever the file system answers, a file system that does not
  // exchange these two takes no exchange of the output either, and the
  // output is then written in place, which needs none.
  *exchanges = made == 2 && renameat2(folder, names[0], folder, names[1],
                                      RENAME_EXCHANGE) == 0;
  for (int i = 0; i < made; ++i) {
    if (unlinkat(folder, names[i], 0) != 0 && error == 0) error = errno;
  }
  release_signals(before);
  return error == 0 ? kDone : system_failure(error);
}

}  // namespace

OutputResult test_exchange(const OutputPlan& plan, int fd, bool* exchanges) {
  struct statfs fs;
  if (fstatfs(plan.folder_fd, &fs) != 0) return system_failure(errno);
  *exchanges = true;
  switch (fs.f_type) {
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    // An overlay exchanges in its upper layer; where that cannot, the
    // exchange at the end fails and nothing is replaced.
    case OVERLAYFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return kDone;
    case EXT4_SUPER_MAGIC: {
      char label[FSLABEL_MAX];
      if (fd >= 0 && ioctl(fd, FS_IOC_GETFSLABEL, label) == 0) return kDone;
      break;
    }
    default:
      break;
  }
  return probe_exchange(plan, exchanges);
}
