#include "plan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "guard.h"
#include "plan_steps.h"

namespace {

constexpr OutputResult kDone{OutputFailure::kNone, 0};
constexpr mode_t kNewFileMode = 0666;

OutputResult system_failure(int error) {
  return OutputResult{OutputFailure::kSystem, error};
}

constexpr OutputResult kSameFile{OutputFailure::kSameFile, 0};

void use_buffer(const OutputPlan& plan, std::FILE* stream) {
  if (plan.request.buffer != nullptr) {
    std::setvbuf(stream, plan.request.buffer, _IOFBF,
                 plan.request.buffer_bytes);
  }
}

// An overlay file system shows a file that lies in its lower layer alone
// just as that file is, so the guard cannot tell the merged file from one
// of the upper layer until it is opened for writing, which copies it up
// under a change time of its own (as an output written in place is, when it
// is opened). Renaming a new file over a merged file that was in the lower
// layer alone puts the new file in the upper layer and leaves the lower file
// as it was; renaming over one of the upper layer replaces it. True when the
// output named by |path_fd|, once opened for writing, is apart from the
// input.
bool apart_once_copied_up(int path_fd, const struct stat& named, int input_fd,
                          const struct stat& input) {
  ProcPath path;
  proc_path(path, path_fd);
  const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened;
  const bool apart = fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev &&
                     opened.st_ino == named.st_ino &&
                     !writes_into(fd, opened, input_fd, input);
  close(fd);
  return apart;
}

// True when the file the plan's name leads to writes into the input; it is
// compared as an open file, through a descriptor that only names it, so
// that no FIFO or device is opened for it.
bool replacement_writes_into_input(const OutputPlan& plan) {
  const int fd =
      openat(plan.folder_fd, plan.base, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const int input_fd = plan.request.input_fd;
  const bool into =
      fstat(fd, &st) == 0 && writes_into(fd, st, input_fd, plan.input) &&
      !(S_ISREG(st.st_mode) && on_overlay(fd) && !on_overlay(input_fd) &&
        apart_once_copied_up(fd, st, input_fd, plan.input));
  close(fd);
  return into;
}

// The file an existing output's name leads to, for a replacement: its links
// followed, its folder opened, and what it is now.
OutputResult plan_replacement(OutputPlan* plan) {
  bool descriptor = false;
  if (!follow_links(plan->request.name, plan->path, &descriptor)) {
    return system_failure(errno);
  }
  if (descriptor) {
    // An open file named through /proc (/dev/stdout) has no name of its own
    // to replace: it is written as it stands.
    plan->kind = OutputKind::kDirect;
    return kDone;
  }
  if (!open_folder_of(plan->path, &plan->folder_fd, &plan->base)) {
    return system_failure(errno);
  }
  if (fstatat(plan->folder_fd, plan->base, &plan->existing,
              AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return system_failure(errno);
    plan->kind = OutputKind::kNewFile;
    plan->replacing = true;
    return kDone;
  }
  if (replacement_writes_into_input(*plan)) return kSameFile;
  if (!S_ISREG(plan->existing.st_mode)) return kDone;
  // A file its owner made read-only is not replaced behind their back, as a
  // tool that wrote it in place could not write it either.
  if (faccessat(plan->folder_fd, plan->base, W_OK, AT_EACCESS) != 0) {
    return system_failure(errno);
  }
  // A new file would take the name of one of its links only, leaving the
  // others with the old bytes.
  plan->replacing = plan->existing.st_nlink == 1;
  return kDone;
}

// Opens a regular file, device or FIFO by name for writing, at the first
// byte: the open file is compared with the input, an existing file that
// holds a D88 disk is kept, and only then is the file emptied.
std::FILE* open_in_place(OutputPlan* plan) {
  auto fail = [plan](OutputResult result) -> std::FILE* {
    plan->opening = result;
    return nullptr;
  };
  const char* name = plan->request.name;
  if (names_closed_standard_stream(name)) return fail(system_failure(EBADF));
  const int fd =
      open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, kNewFileMode);
  if (fd < 0) return fail(system_failure(errno));
  struct stat opened;
  OutputResult result = kDone;
  if (fstat(fd, &opened) != 0) {
    result = system_failure(errno);
  } else if (writes_into(fd, opened, plan->request.input_fd, plan->input)) {
    result = kSameFile;
  } else if (S_ISREG(opened.st_mode)) {
    result = test_keep(plan->request.keep, fd, opened);
    // A file that is empty already is left alone: emptying it again would
    // only make some file systems (ext4) write the whole output out at the
    // close, as they do for a file replaced by truncation.
    if (result.ok() && opened.st_size > 0 && ftruncate(fd, 0) != 0) {
      result = system_failure(errno);
    }
  } else if (S_ISBLK(opened.st_mode)) {
    result = test_keep(plan->request.keep, fd, opened);
  }
  std::FILE* stream = nullptr;
  if (result.ok() && (stream = fdopen(fd, "wb")) == nullptr) {
    result = system_failure(errno);
  }
  if (!result.ok()) {
    close(fd);
    return fail(result);
  }
  use_buffer(*plan, stream);
  return stream;
}

std::FILE* open_through_plan(void* context) {
  return open_output(static_cast<OutputPlan*>(context));
}

}  // namespace

OutputResult plan_output(const OutputRequest& request, OutputPlan* plan) {
  *plan = OutputPlan{};
  plan->request = request;
  plan->folder_fd = -1;
  plan->temp_fd = -1;
  if (fstat(request.input_fd, &plan->input) != 0) {
    return system_failure(errno);
  }
  if (request.dash_is_standard_output && std::strcmp(request.name, "-") == 0) {
    plan->kind = OutputKind::kStandardOutput;
    struct stat out;
    if (fstat(STDOUT_FILENO, &out) != 0) return system_failure(errno);
    if (writes_into(STDOUT_FILENO, out, request.input_fd, plan->input)) {
      return kSameFile;
    }
    return test_standard_stream(STDOUT_FILENO, request.keep);
  }
  struct stat named;
  if (stat(request.name, &named) != 0) {
    if (errno != ENOENT) return system_failure(errno);
    plan->kind = OutputKind::kNewFile;
  } else if (S_ISDIR(named.st_mode)) {
    return system_failure(EISDIR);
  } else if (same_file(named, plan->input)) {
    return kSameFile;
  } else {
    plan->kind = S_ISREG(named.st_mode) ? OutputKind::kExistingFile
                                        : OutputKind::kDirect;
  }
  if (request.mode == WriteMode::kReplace) {
    return plan_replacement(plan);
  }
  return kDone;
}

std::FILE* open_output(OutputPlan* plan) {
  plan->opening = kDone;
  if (plan->kind == OutputKind::kStandardOutput) {
    plan->stream = stdout;
  } else if (plan->replacing) {
    bool replaced = true;
    plan->opening = make_temp_file(plan, &replaced);
    if (!plan->opening.ok()) return nullptr;
    if (!replaced) {
      plan->replacing = false;
      plan->stream = open_in_place(plan);
    }
  } else {
    plan->stream = open_in_place(plan);
  }
  if (plan->stream != nullptr) use_buffer(*plan, plan->stream);
  return plan->stream;
}

std::FILE* open_temporary_output(OutputPlan* plan) {
  plan->opening = kDone;
  if (!plan->replacing) return nullptr;
  bool replaced = true;
  plan->opening = make_temp_file(plan, &replaced);
  if (!plan->opening.ok()) return nullptr;
  if (!replaced) {
    plan->replacing = false;
    return nullptr;
  }
  use_buffer(*plan, plan->stream);
  return plan->stream;
}

OutputOpener opener_of(OutputPlan* plan) {
  return OutputOpener{open_through_plan, plan};
}

OutputResult finish_output(OutputPlan* plan) {
  if (plan->stream == nullptr && open_output(plan) == nullptr) {
    return plan->opening;
  }
  std::FILE* stream = plan->stream;
  plan->stream = nullptr;
  // A stream's last bytes are written at its close; errors of earlier
  // writes that the stream kept show here too.
  errno = 0;
  bool lost = std::fflush(stream) != 0 || std::ferror(stream);
  int flush_error = errno != 0 ? errno : EIO;
  // A block device takes the bytes into its cache and reports a failure
  // to write them (a full file under a loop device, a bad sector) only to
  // a sync, which the run waits for so that it never reports success for
  // bytes that did not land.
  struct stat written;
  if (!lost && fstat(fileno(stream), &written) == 0 &&
      S_ISBLK(written.st_mode) && fsync(fileno(stream)) != 0) {
    lost = true;
    flush_error = errno;
  }
  const bool closed = std::fclose(stream) == 0;
  const int close_error = errno;
  if (lost || !closed) {
    if (plan->replacing) remove_temp_file(plan);
    return system_failure(lost ? flush_error : close_error);
  }
  if (!plan->replacing) return kDone;
  return commit_temp_file(plan);
}

void abandon_output(OutputPlan* plan) {
  const int kept_errno = errno;
  if (plan->stream != nullptr && plan->stream != stdout) {
    std::fclose(plan->stream);
  } else if (plan->stream == stdout) {
    std::fflush(stdout);
  }
  plan->stream = nullptr;
  if (plan->replacing) remove_temp_file(plan);
  errno = kept_errno;
}
