#include "replace.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "guard.h"

namespace {

// As many links as the system follows in one path before it gives ELOOP.
constexpr int kMostLinks = 40;
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kNewFileMode = 0666;
constexpr char kTempSuffix[] = ".XXXXXX";
// The temporary name of an output whose own name is too long to take a dot
// and the suffix within a file system's 255 bytes a name.
constexpr char kShortTempBase[] = "sectflat";
constexpr std::size_t kLongestFileName = 255;
constexpr int kCaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file's name, static so that the signal handler can remove
// it; temp_exists says whether there is one.
char temp_name[kPathBytes];
volatile std::sig_atomic_t temp_exists = 0;

void remove_temp_and_raise(int signal_number) {
  if (temp_exists) unlink(temp_name);
  // The handler was installed to run once: raising the signal again, once
  // the handler returns, ends the process as the signal would have.
  std::raise(signal_number);
}

// Blocks the caught signals while the temporary file comes or goes, so that
// a signal never meets a file that temp_exists does not tell of; |before|
// receives the mask to put back. (Plain calls, not a holder object: its
// destructor would bring in the C++ runtime's unwinding.)
void hold_signals(sigset_t* before) {
  sigset_t held;
  sigemptyset(&held);
  for (const int s : kCaughtSignals) sigaddset(&held, s);
  sigprocmask(SIG_BLOCK, &held, before);
}

void release_signals(const sigset_t& before) {
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Copies |text| to |to|; false, with ENAMETOOLONG, when it does not fit.
bool copy_path(char (&to)[kPathBytes], const char* text) {
  if (std::strlen(text) >= sizeof to) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::strcpy(to, text);
  return true;
}

// Length of the folder part of |path|, up to and including its last slash;
// 0 for a name in the current folder.
std::size_t folder_length(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path + 1);
}

// True when the link |path| lies in /proc (/proc/self/fd/1, which
// /dev/stdout leads to): its target is an open file, as the kernel follows
// it, and its text is no path ("pipe:[4711]", "/tmp/f (deleted)").
bool is_descriptor_link(const char* path) {
  char folder[kPathBytes];
  const std::size_t length = folder_length(path);
  std::snprintf(folder, sizeof folder, "%.*s",
                static_cast<int>(length > 0 ? length : 1),
                length > 0 ? path : ".");
  struct statfs fs;
  return statfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Follows the symbolic links of |name| into |path|, a name that is not a
// link: the file it names, or nothing at all. Stops at a link in /proc,
// which names an open file rather than a path, and sets |*descriptor|.
bool follow_links(const char* name, char (&path)[kPathBytes],
                  bool* descriptor) {
  *descriptor = false;
  if (!copy_path(path, name)) return false;
  for (int links = 0;; ++links) {
    struct stat st;
    if (lstat(path, &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    if (is_descriptor_link(path)) {
      *descriptor = true;
      return true;
    }
    if (links == kMostLinks) {
      errno = ELOOP;
      return false;
    }
    char target[kPathBytes];
    const ssize_t length = readlink(path, target, sizeof target);
    // EINVAL: the name stopped being a link since it was looked at (another
    // process replaced it); look at it again.
    if (length < 0 && errno == EINVAL) continue;
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) >= sizeof target) {
      errno = ENAMETOOLONG;
      return false;
    }
    target[length] = '\0';
    // A relative target is relative to the folder of the link.
    const std::size_t folder = target[0] == '/' ? 0 : folder_length(path);
    if (folder + static_cast<std::size_t>(length) >= sizeof path) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(path + folder, target, static_cast<std::size_t>(length) + 1);
  }
}

// An overlay file system shows a file that lies in its lower layer alone
// just as that file is, so the guard cannot tell the merged file from one
// of the upper layer until it is opened for writing, which copies it up
// under a change time of its own (as the other tools' outputs are, when
// they are opened). Renaming a new file over a merged file that was in the
// lower layer alone puts the new file in the upper layer and leaves the
// lower file as it was; renaming over one of the upper layer replaces it.
// True when the output named by |path_fd|, once opened for writing, is
// apart from the input.
bool apart_once_copied_up(int path_fd, const struct stat& named, int input_fd,
                          const struct stat& input) {
  char path[sizeof "/proc/self/fd/" + 3 * sizeof(int)];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", path_fd);
  const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened;
  const bool apart = fstat(fd, &opened) == 0 &&
                     opened.st_dev == named.st_dev &&
                     opened.st_ino == named.st_ino &&
                     !writes_into(fd, opened, input_fd, input);
  close(fd);
  return apart;
}

}  // namespace

bool examine_output(const char* name, int input_fd, const struct stat& input,
                    NamedOutput* out) {
  out->kind = OutputKind::kNew;
  out->writes_into_input = false;
  const mode_t mask = umask(0);
  umask(mask);
  out->mode = kNewFileMode & ~mask;
  bool descriptor = false;
  if (!follow_links(name, out->path, &descriptor)) return false;

  // A descriptor that only names the file, so that it can be compared with
  // the input as an open file without opening a FIFO or a device.
  const int fd = open(out->path, O_PATH | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT && !descriptor;
  struct stat st;
  const bool examined = fstat(fd, &st) == 0;
  const int fstat_errno = errno;
  if (examined) {
    out->writes_into_input =
        writes_into(fd, st, input_fd, input) &&
        !(S_ISREG(st.st_mode) && on_overlay(fd) && !on_overlay(input_fd) &&
          apart_once_copied_up(fd, st, input_fd, input));
  }
  close(fd);
  if (!examined) {
    errno = fstat_errno;
    return false;
  }
  if (descriptor && !S_ISDIR(st.st_mode)) {
    // An open file named through /proc is written as it stands, as the
    // other tools write it: it has no name of its own to replace.
    out->kind = OutputKind::kDirect;
  } else if (S_ISREG(st.st_mode)) {
    // A file its owner made read-only is not replaced behind their back,
    // as a tool that wrote it in place could not write it either.
    if (faccessat(AT_FDCWD, out->path, W_OK, AT_EACCESS) != 0) return false;
    out->kind = OutputKind::kRegular;
    out->mode = st.st_mode & kPermissionBits;
  } else if (S_ISDIR(st.st_mode)) {
    out->kind = OutputKind::kDirectory;
  } else {
    out->kind = OutputKind::kDirect;
  }
  return true;
}

void remove_replacement_on_signals() {
  for (const int s : kCaughtSignals) {
    struct sigaction action {};
    if (sigaction(s, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) {
      continue;
    }
    action = {};
    action.sa_handler = remove_temp_and_raise;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
}

std::FILE* create_replacement(const NamedOutput& out, char* buffer,
                              std::size_t buffer_bytes) {
  const std::size_t folder = folder_length(out.path);
  const char* base = out.path + folder;
  if (1 + std::strlen(base) + sizeof kTempSuffix - 1 > kLongestFileName) {
    base = kShortTempBase;
  }
  if (folder + 1 + std::strlen(base) + sizeof kTempSuffix > sizeof temp_name) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  sigset_t before;
  hold_signals(&before);
  std::snprintf(temp_name, sizeof temp_name, "%.*s.%s%s",
                static_cast<int>(folder), out.path, base, kTempSuffix);
  const int fd = mkstemp(temp_name);
  const int mkstemp_errno = errno;
  temp_exists = fd >= 0;
  release_signals(before);
  if (fd < 0) {
    errno = mkstemp_errno;
    return nullptr;
  }
  std::FILE* stream = nullptr;
  if (fchmod(fd, out.mode) != 0 || (stream = fdopen(fd, "wb")) == nullptr) {
    const int failed_errno = errno;
    close(fd);
    discard_replacement(nullptr);
    errno = failed_errno;
    return nullptr;
  }
  std::setvbuf(stream, buffer, _IOFBF, buffer_bytes);
  return stream;
}

bool commit_replacement(const NamedOutput& out, std::FILE* stream) {
  // No fsync: every failure that the run can meet (a write error, a full
  // disk, a quota met only at the close) shows at a write or at the close,
  // and an interrupt leaves the old file. A sync would guard only against
  // the machine stopping within the next few seconds, at the price of a
  // journal commit on every run.
  if (std::fclose(stream) != 0) {
    discard_replacement(nullptr);
    return false;
  }
  sigset_t before;
  hold_signals(&before);
  const bool renamed = rename(temp_name, out.path) == 0;
  const int rename_errno = errno;
  if (!renamed) unlink(temp_name);
  temp_exists = 0;
  release_signals(before);
  errno = rename_errno;
  return renamed;
}

void discard_replacement(std::FILE* stream) {
  const int kept_errno = errno;
  if (stream != nullptr) std::fclose(stream);
  sigset_t before;
  hold_signals(&before);
  if (temp_exists) unlink(temp_name);
  temp_exists = 0;
  release_signals(before);
  errno = kept_errno;
}
