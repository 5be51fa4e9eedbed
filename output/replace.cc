// The replacement of a regular file: the temporary file that keeps what the
// old file was, unnamed where the file system allows, and the exchange that
// puts it in its place.
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "guard.h"
#include "plan_steps.h"
#include "temp_signals.h"

namespace {

constexpr OutputResult kDone{OutputFailure::kNone, 0};
constexpr OutputResult kSameFile{OutputFailure::kSameFile, 0};

OutputResult system_failure(int error) {
  return OutputResult{OutputFailure::kSystem, error};
}

OutputResult kept_aside(int error) {
  return OutputResult{OutputFailure::kKeptAside, error};
}

constexpr mode_t kNewFileMode = 0666;
constexpr char kTempLetters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTempRandomLetters = 6;
// Times the last step meets the output's name again when it keeps coming
// and going between its renames.
constexpr int kPlaceAttempts = 8;
// The temporary name of an output whose own name is too long to take a dot
// and the suffix within a file system's 255 bytes a name.
constexpr char kShortTempBase[] = "output";
constexpr std::size_t kLongestFileName = NAME_MAX;

// Makes the temporary file under a name of its own, known to the signal
// handlers from the moment it exists. Returns its descriptor, or -1 with
// errno.
int create_temp_file(OutputPlan* plan) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    if (!name_temp_file(plan->base, plan->temp)) return -1;
    sigset_t before;
    hold_signals(&before);
    const int fd =
        openat(plan->folder_fd, plan->temp,
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int open_errno = errno;
    if (fd >= 0) set_signal_temp(plan->folder_fd, plan->temp);
    release_signals(before);
    if (fd >= 0 || open_errno != EEXIST) {
      if (fd < 0) plan->temp[0] = '\0';
      errno = open_errno;
      return fd;
    }
  }
  plan->temp[0] = '\0';
  errno = EEXIST;
  return -1;
}

// The errors of an O_TMPFILE open that say the file system (or a kernel
// older than O_TMPFILE, which takes it for O_DIRECTORY) makes no unnamed
// file.
bool no_unnamed_files(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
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
  return test_keep(plan->request.keep, *old_fd, st);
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
    result = test_keep(plan.request.keep, fd, st);
  }
  close(fd);
  return result;
}

// After the exchange, what the name held lies under the temporary name: it
// is removed, or, when it is to be kept, exchanged back and the new file
// removed. What goes back goes back whole: when the exchange back fails,
// the old file stays under the temporary name rather than be removed.
OutputResult settle_exchange(OutputPlan* plan) {
  const int folder = plan->folder_fd;
  const OutputResult tested = test_exchanged(*plan);
  if (tested.ok()) {
    if (unlinkat(folder, plan->temp, 0) != 0) return kept_aside(errno);
    plan->temp[0] = '\0';
    return kDone;
  }
  if (renameat2(folder, plan->temp, folder, plan->base, RENAME_EXCHANGE) != 0) {
    return kept_aside(errno);
  }
  if (unlinkat(folder, plan->temp, 0) != 0) return system_failure(errno);
  plan->temp[0] = '\0';
  return tested;
}

// Ends a last step that put nothing in place: the temporary file goes.
OutputResult give_up(OutputPlan* plan, int error) {
  if (plan->temp[0] != '\0' && unlinkat(plan->folder_fd, plan->temp, 0) == 0) {
    plan->temp[0] = '\0';
  }
  return system_failure(error);
}

// Gives the temporary file the output's name while that is free, without
// replacing any file: by a rename that replaces nothing, or by a link where
// the file system knows no such rename. False, with errno (EEXIST when the
// name is taken), when it did not.
bool take_free_name(OutputPlan* plan) {
  const int folder = plan->folder_fd;
  if (renameat2(folder, plan->temp, folder, plan->base, RENAME_NOREPLACE) ==
      0) {
    plan->temp[0] = '\0';
    return true;
  }
  if (errno != EINVAL ||
      linkat(folder, plan->temp, folder, plan->base, 0) != 0) {
    return false;
  }
  if (unlinkat(folder, plan->temp, 0) != 0) return false;
  plan->temp[0] = '\0';
  return true;
}

// Puts the temporary file, under its name in the folder, in the place of
// the output's name: a free name is taken, a file that has it is exchanged
// with it. A name that comes or goes in between is met again.
OutputResult place_named(OutputPlan* plan, bool free_name) {
  const int folder = plan->folder_fd;
  for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
    if (free_name) {
      if (take_free_name(plan)) return kDone;
      if (errno != EEXIST) return give_up(plan, errno);
    } else {
      if (renameat2(folder, plan->temp, folder, plan->base, RENAME_EXCHANGE) ==
          0) {
        return settle_exchange(plan);
      }
      if (errno != ENOENT) return give_up(plan, errno);
    }
    free_name = !free_name;
  }
  return give_up(plan, EAGAIN);
}

// Puts the unnamed temporary file in the place of the output's name: a new
// output is linked to its name, which replaces nothing; otherwise the file
// is linked to a random temporary name and placed from there.
OutputResult place_unnamed(OutputPlan* plan) {
  ProcPath path;
  proc_path(path, plan->temp_fd);
  const int folder = plan->folder_fd;
  if (plan->kind == OutputKind::kNewFile) {
    if (linkat(AT_FDCWD, path, folder, plan->base, AT_SYMLINK_FOLLOW) == 0) {
      return kDone;
    }
    if (errno != EEXIST) return system_failure(errno);
  }
  for (int attempt = 0;; ++attempt) {
    if (attempt == kTempAttempts) return system_failure(EEXIST);
    if (!name_temp_file(plan->base, plan->temp)) return system_failure(errno);
    if (linkat(AT_FDCWD, path, folder, plan->temp, AT_SYMLINK_FOLLOW) == 0) {
      break;
    }
    plan->temp[0] = '\0';
    if (errno != EEXIST) return system_failure(errno);
  }
  return place_named(plan, false);
}

// Opens the temporary file: unnamed where the file system makes one, which
// needs no signal handlers, since the file goes with the process; otherwise
// under its name, with the handlers that remove it. Sets |*exchanges| to
// whether the folder's file system exchanges names; where it does not, no
// file is made. Returns the descriptor, or -1 with errno.
int open_temp_file(OutputPlan* plan, bool* exchanges) {
  *exchanges = true;
  // An unnamed file is given its name through /proc/self/fd: without /proc
  // it could never be named.
  const int fd =
      proc_is_mounted()
          ? openat(plan->folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
          : (errno = EOPNOTSUPP, -1);
  if (fd < 0 && !no_unnamed_files(errno)) return -1;
  const OutputResult tested = test_exchange(*plan, fd, exchanges);
  if (!tested.ok() || !*exchanges) {
    if (fd >= 0) close(fd);
    errno = tested.error;
    return -1;
  }
  if (fd >= 0) {
    plan->temp_fd = fd;
    return fd;
  }
  catch_ending_signals();
  return create_temp_file(plan);
}

}  // namespace

bool name_temp_file(const char* base, char (&name)[kNameBytes]) {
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
  std::snprintf(name, sizeof name, ".%s.%s", base, letters);
  return true;
}

OutputResult make_temp_file(OutputPlan* plan, bool* replaced) {
  *replaced = true;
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
  bool exchanges = true;
  const int fd = open_temp_file(plan, &exchanges);
  if (fd < 0) {
    const int open_errno = errno;
    if (old_fd >= 0) close(old_fd);
    // A file system that cannot exchange two names would have the new file
    // renamed over whatever has the name by then: the output is written in
    // place, and its keep test made on the descriptor it is written
    // through. A folder the user may not write takes no new file; an
    // existing file the user may write is then written in place too.
    if (!exchanges || (plan->kind == OutputKind::kExistingFile &&
                       (open_errno == EACCES || open_errno == EPERM))) {
      *replaced = false;
      return kDone;
    }
    return system_failure(open_errno);
  }
  bool attributes_kept = true;
  int attributes_errno = 0;
  if (old_fd >= 0) {
    attributes_kept = keep_attributes(fd, plan->existing, old_fd);
    close(old_fd);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, kNewFileMode & ~mask) != 0) attributes_errno = errno;
  }
  // The unnamed file is known by a descriptor of its own from here on, so
  // that it outlives the stream's, and can be linked once that is closed.
  const int stream_fd =
      attributes_kept && attributes_errno == 0 && plan->temp_fd >= 0
          ? fcntl(fd, F_DUPFD_CLOEXEC, 0)
          : fd;
  if (stream_fd < 0) attributes_errno = errno;
  if (!attributes_kept || attributes_errno != 0) {
    if (fd != plan->temp_fd) close(fd);
    remove_temp_file(plan);
    if (attributes_errno != 0) return system_failure(attributes_errno);
    *replaced = false;
    return kDone;
  }
  plan->stream = fdopen(stream_fd, "wb");
  if (plan->stream == nullptr) {
    const int fdopen_errno = errno;
    if (stream_fd != plan->temp_fd) close(stream_fd);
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
  //
  // The last step runs with the signals held, so that none ends the run
  // between its links and renames; the handlers of a named temporary file
  // are told that it is gone before they run.
  sigset_t before;
  hold_signals(&before);
  OutputResult result =
      plan->temp_fd >= 0
          ? place_unnamed(plan)
          : place_named(plan, plan->kind == OutputKind::kNewFile);
  set_signal_temp(-1, nullptr);
  release_signals(before);
  if (plan->temp_fd >= 0) {
    if (close(plan->temp_fd) != 0 && result.ok()) {
      result = system_failure(errno);
    }
    plan->temp_fd = -1;
  }
  plan->replacing = false;
  return result;
}

void remove_temp_file(OutputPlan* plan) {
  const int saved_errno = errno;
  sigset_t before;
  hold_signals(&before);
  if (plan->temp[0] != '\0') unlinkat(plan->folder_fd, plan->temp, 0);
  plan->temp[0] = '\0';
  set_signal_temp(-1, nullptr);
  release_signals(before);
  if (plan->temp_fd >= 0) close(plan->temp_fd);
  plan->temp_fd = -1;
  errno = saved_errno;
}
