// The replacement of a regular file: the keep test, the temporary file that
// keeps what the old file was, and the exchange that puts it in its place.
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "d88.h"
#include "guard.h"
#include "image_file.h"
#include "plan_steps.h"
#include "temp_signals.h"

namespace {

constexpr OutputResult kDone{OutputFailure::kNone, 0};
constexpr OutputResult kKept{OutputFailure::kKept, 0};
constexpr OutputResult kSameFile{OutputFailure::kSameFile, 0};

OutputResult system_failure(int error) {
  return OutputResult{OutputFailure::kSystem, error};
}

constexpr mode_t kModeBits = 07777;
constexpr mode_t kNewFileMode = 0666;
constexpr char kTempLetters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTempRandomLetters = 6;
constexpr int kTempAttempts = 100;
// The temporary name of an output whose own name is too long to take a dot
// and the suffix within a file system's 255 bytes a name.
constexpr char kShortTempBase[] = "output";
constexpr std::size_t kLongestFileName = NAME_MAX;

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

using ProcPath = char[sizeof "/proc/self/fd/" + 3 * sizeof(int)];

void proc_path(ProcPath& path, int fd) {
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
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

// Gives the new file open on |fd| the owner, group and mode of |old|, in
// that order (a mode set after an ACL would rewrite its mask), then the
// extended attributes of the file open on |old_fd|.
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

// Writes the temporary name ".BASE.XXXXXX", with random letters, into
// plan->temp.
bool name_temp_file(OutputPlan* plan) {
  const char* base = plan->base;
  if (1 + std::strlen(base) + 1 + kTempRandomLetters > kLongestFileName) {
    base = kShortTempBase;
  }
  unsigned char random[kTempRandomLetters];
  if (getrandom(random, sizeof random, 0) !=
      static_cast<ssize_t>(sizeof random)) {
    return false;
  }
  char letters[kTempRandomLetters + 1];
  for (int i = 0; i < kTempRandomLetters; ++i) {
    letters[i] = kTempLetters[random[i] % (sizeof kTempLetters - 1)];
  }
  letters[kTempRandomLetters] = '\0';
  std::snprintf(plan->temp, sizeof plan->temp, ".%s.%s", base, letters);
  return true;
}

// Makes the temporary file, known to the signal handlers from the moment
// it exists. Returns its descriptor, or -1 with errno.
int create_temp_file(OutputPlan* plan) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    if (!name_temp_file(plan)) return -1;
    sigset_t before;
    hold_signals(&before);
    const int fd =
        openat(plan->folder_fd, plan->temp,
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int open_errno = errno;
    if (fd >= 0) set_signal_temp(plan->folder_fd, plan->temp);
    release_signals(before);
    if (fd >= 0 || open_errno != EEXIST) {
      errno = open_errno;
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

// The existing file by the plan's name, tested again now: not the input,
// and kept when it holds a D88 disk. |*old_fd| names it (O_PATH).
OutputResult examine_existing(OutputPlan* plan, int* old_fd) {
  *old_fd =
      openat(plan->folder_fd, plan->base, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (*old_fd < 0) return system_failure(errno);
  struct stat st;
  if (fstat(*old_fd, &st) != 0) return system_failure(errno);
  if (S_ISLNK(st.st_mode)) {
    // Made a link since the plan was made: the exchange replaces the link
    // alone, and never a file it leads to, but a link to the input is
    // refused as the input itself is.
    const int target = openat(plan->folder_fd, plan->base, O_PATH | O_CLOEXEC);
    struct stat target_st;
    const bool into =
        target >= 0 && fstat(target, &target_st) == 0 &&
        writes_into(target, target_st, plan->request.input_fd, plan->input);
    if (target >= 0) close(target);
    return into ? kSameFile : kDone;
  }
  if (writes_into(*old_fd, st, plan->request.input_fd, plan->input)) {
    return kSameFile;
  }
  if (S_ISDIR(st.st_mode)) return system_failure(EISDIR);
  if (!S_ISREG(st.st_mode)) return kDone;
  plan->existing = st;
  return test_keep(*old_fd, st);
}

// Tests what an exchange took out of the name, now by the temporary name:
// the input, a D88 disk or a file that cannot be tested goes back.
OutputResult test_exchanged(const OutputPlan& plan) {
  const int fd =
      openat(plan.folder_fd, plan.temp, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return system_failure(errno);
  struct stat st;
  OutputResult result = kDone;
  if (fstat(fd, &st) != 0) {
    result = system_failure(errno);
  } else if (writes_into(fd, st, plan.request.input_fd, plan.input)) {
    result = kSameFile;
  } else if (S_ISDIR(st.st_mode)) {
    result = system_failure(EISDIR);
  } else if (S_ISREG(st.st_mode)) {
    result = test_keep(fd, st);
  }
  close(fd);
  return result;
}

}  // namespace

bool proc_is_mounted() {
  struct statfs fs;
  return statfs("/proc/self", &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

OutputResult test_keep(int fd, const struct stat& st) {
  // A block device is tested as a file is: a loop device or a drive may
  // hold the only copy of a disk.
  if (S_ISREG(st.st_mode) ? st.st_size < kImageHeaderBytes
                          : !S_ISBLK(st.st_mode)) {
    return kDone;
  }
  ProcPath path;
  proc_path(path, fd);
  const int read_fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (read_fd < 0) {
    if (errno == ENOENT && !proc_is_mounted()) {
      return OutputResult{OutputFailure::kNoProc, ENOENT};
    }
    return system_failure(errno);
  }
  struct stat examined;
  OutputResult result = kDone;
  if (fstat(read_fd, &examined) != 0) {
    result = system_failure(errno);
  } else if (examined.st_dev != st.st_dev || examined.st_ino != st.st_ino) {
    // Replaced between the two opens: not the file that was compared.
    result = system_failure(EAGAIN);
  } else {
    // A file that cannot be read to the end of the test is not replaced:
    // a bad block may hide the disk.
    const DiskTest disk = holds_d88_disk(read_fd);
    if (disk.holds()) {
      result = kKept;
    } else if (disk.answer == DiskAnswer::kUnreadable) {
      result = system_failure(disk.error);
    }
  }
  close(read_fd);
  return result;
}

OutputResult make_temp_file(OutputPlan* plan, bool* kept) {
  *kept = true;
  int old_fd = -1;
  if (plan->kind == OutputKind::kExistingFile) {
    const OutputResult result = examine_existing(plan, &old_fd);
    if (!result.ok()) {
      if (old_fd >= 0) close(old_fd);
      return result;
    }
    // Only a regular file has attributes to keep; whatever else has taken
    // its name since the plan was made is replaced as a new file would be.
    struct stat now;
    if (fstat(old_fd, &now) != 0 || !S_ISREG(now.st_mode)) {
      close(old_fd);
      old_fd = -1;
    }
  }
  catch_ending_signals();
  const int fd = create_temp_file(plan);
  if (fd < 0) {
    const int create_errno = errno;
    if (old_fd >= 0) close(old_fd);
    // A folder the user may not write takes no new file; an existing file
    // the user may write is then written in place.
    if (plan->kind == OutputKind::kExistingFile &&
        (create_errno == EACCES || create_errno == EPERM)) {
      *kept = false;
      return kDone;
    }
    return system_failure(create_errno);
  }
  bool attributes_kept = true;
  if (old_fd >= 0) {
    attributes_kept = keep_attributes(fd, plan->existing, old_fd);
    close(old_fd);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, kNewFileMode & ~mask);
  }
  if (!attributes_kept) {
    close(fd);
    remove_temp_file(plan);
    *kept = false;
    return kDone;
  }
  plan->stream = fdopen(fd, "wb");
  if (plan->stream == nullptr) {
    const int fdopen_errno = errno;
    close(fd);
    remove_temp_file(plan);
    return system_failure(fdopen_errno);
  }
  return kDone;
}

OutputResult commit_temp_file(OutputPlan* plan) {
  // No fsync: every failure that the run can meet (a write error, a full
  // disk, a quota met only at the close) shows at a write or at the close,
  // and an interrupt leaves the old file. A sync would guard only against
  // the machine stopping within the next few seconds, at the price of a
  // journal commit on every run.
  const int folder = plan->folder_fd;
  sigset_t before;
  hold_signals(&before);
  OutputResult result = kDone;
  // A new name is taken only if it is still free. An existing file is
  // exchanged with the temporary one and tested where it then lies, so
  // that nothing swapped in after the last test can be lost: a D88 disk or
  // the input goes back.
  if (renameat2(folder, plan->temp, folder, plan->base, RENAME_NOREPLACE) ==
      0) {
    set_signal_temp(-1, nullptr);
  } else if (errno == EEXIST && renameat2(folder, plan->temp, folder,
                                          plan->base, RENAME_EXCHANGE) == 0) {
    result = test_exchanged(*plan);
    // What goes back goes back whole: when the exchange back fails, the
    // kept file stays under the temporary name rather than be removed.
    if (result.ok() || renameat2(folder, plan->temp, folder, plan->base,
                                 RENAME_EXCHANGE) == 0) {
      unlinkat(folder, plan->temp, 0);
    }
    set_signal_temp(-1, nullptr);
  } else if (errno == EINVAL) {
    // A file system that cannot exchange: the name is tested, then renamed
    // over.
    const int fd = openat(folder, plan->base, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0) {
      if (writes_into(fd, st, plan->request.input_fd, plan->input)) {
        result = kSameFile;
      } else {
        result = test_keep(fd, st);
      }
    }
    if (fd >= 0) close(fd);
    if (result.ok() && renameat(folder, plan->temp, folder, plan->base) != 0) {
      result = system_failure(errno);
    }
    if (!result.ok()) unlinkat(folder, plan->temp, 0);
    set_signal_temp(-1, nullptr);
  } else {
    result = system_failure(errno);
    unlinkat(folder, plan->temp, 0);
    set_signal_temp(-1, nullptr);
  }
  release_signals(before);
  plan->replacing = false;
  return result;
}

void remove_temp_file(OutputPlan* plan) {
  const int kept_errno = errno;
  sigset_t before;
  hold_signals(&before);
  if (plan->temp[0] != '\0') unlinkat(plan->folder_fd, plan->temp, 0);
  plan->temp[0] = '\0';
  set_signal_temp(-1, nullptr);
  release_signals(before);
  errno = kept_errno;
}
