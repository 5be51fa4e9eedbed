// The keep test of an existing output, made on the open file through a
// descriptor opened on it for reading, and the name by which an open file
// is opened again.
#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

#include "loops.h"
#include "plan_steps.h"

namespace {

constexpr OutputResult kDone{OutputFailure::kNone, 0};
constexpr OutputResult kKept{OutputFailure::kKept, 0};

OutputResult system_failure(int error) {
  return OutputResult{OutputFailure::kSystem, error};
}

// A loop device that shows a window of a file (losetup -o or --sizelimit)
// writes into that file, which is tested whole: the disk it holds begins
// before the window, or the window cuts it short. A file that no longer
// has its name cannot be opened to be tested.
OutputResult test_loop_window(const KeepTest& keep, const struct stat& st,
                              int fd) {
  LoopBacking backing{};
  if (find_loop_backing(st.st_rdev, fd, &backing) != LoopState::kTraced ||
      backing.is_device || (backing.offset == 0 && backing.limit == 0)) {
    return kDone;
  }
  const int file = open_loop_backing(st.st_rdev, backing);
  if (file < 0) return kDone;
  struct stat file_st;
  const OutputResult result = fstat(file, &file_st) == 0
                                  ? test_keep(keep, file, file_st)
                                  : system_failure(errno);
  close(file);
  return result;
}

}  // namespace

bool proc_is_mounted() {
  struct statfs fs;
  return statfs("/proc/self", &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

OutputResult test_keep(const KeepTest& keep, int fd, const struct stat& st) {
  // A block device is tested as a file is: a loop device or a drive may
  // hold the only copy of a disk.
  if (S_ISREG(st.st_mode) ? st.st_size < keep.smallest : !S_ISBLK(st.st_mode)) {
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
    // a bad block may hide what it holds.
    const KeepResult verdict = keep.test(read_fd);
    if (verdict.answer == KeepAnswer::kKeep) {
      result = kKept;
    } else if (verdict.answer == KeepAnswer::kUntested) {
      result = system_failure(verdict.error);
    } else if (S_ISBLK(st.st_mode)) {
      result = test_loop_window(keep, st, read_fd);
    }
  }
  close(read_fd);
  return result;
}

OutputResult test_standard_stream(int fd, const KeepTest& keep) {
  struct stat st;
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || (flags & O_APPEND) != 0 ||
      (flags & O_ACCMODE) == O_RDONLY || fstat(fd, &st) != 0) {
    return kDone;
  }
  return test_keep(keep, fd, st);
}

void proc_path(ProcPath& path, int fd) {
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
}
