/*
 * Keeps a tool from overwriting its own input. A GuardedOutput carries the state from call to
 * call: guard_output fills it with the input's descriptor and stat data, output_names_input can
 * refuse early by name, and open_output decides on the opened file before emptying it.
 * finish_output opens the output if nothing has done so yet, then closes it. Failures to open are
 * kept in the struct for report_output_failure to print.
 */
#include "guard.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The file attached to the loop device open on |fd|, as the device and inode
// of that file; false for anything but a loop device with a file attached.
// Writing to such a device writes into the file.
bool loop_file(int fd, const struct stat& st, dev_t* dev, ino_t* ino) {
  if (!S_ISBLK(st.st_mode) || major(st.st_rdev) != LOOP_MAJOR) return false;
  loop_info64 info{};
  if (ioctl(fd, LOOP_GET_STATUS64, &info) != 0) return false;
  *dev = static_cast<dev_t>(info.lo_device);
  *ino = static_cast<ino_t>(info.lo_inode);
  return true;
}

}  // namespace

bool open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // open returns the lowest free number, so going upward makes it land on fd itself: with only 1
    // closed, 0 is taken and open gives 1.
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
        open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) {
      return false;
    }
  }
  return true;
}

void report(const char* name, int error_number) {
  std::fprintf(stderr, "%s: %s\n", name, std::strerror(error_number));
}

bool same_file(const struct stat& a, const struct stat& b) {
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  // Block and character devices are numbered separately, so block 7:0 and character 7:0 are
  // different devices.
  if ((S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode)) ||
      (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode))) {
    return a.st_rdev == b.st_rdev;
  }
  return false;
}

bool writes_into(int out_fd, const struct stat& out, int in_fd,
                 const struct stat& in) {
  if (same_file(out, in)) return true;
  dev_t out_dev = 0;
  dev_t in_dev = 0;
  ino_t out_ino = 0;
  ino_t in_ino = 0;
  const bool out_loop = loop_file(out_fd, out, &out_dev, &out_ino);
  const bool in_loop = loop_file(in_fd, in, &in_dev, &in_ino);
  // Two loop devices have different numbers, say 7:0 and 7:1, so same_file tells them apart even
  // when both are attached to inode 42 of one file system; comparing the attached files finds the
  // match.
  if (out_loop && in_loop) return out_dev == in_dev && out_ino == in_ino;
  if (out_loop) return out_dev == in.st_dev && out_ino == in.st_ino;
  if (in_loop) return in_dev == out.st_dev && in_ino == out.st_ino;
  return false;
}

bool guard_output(GuardedOutput* out, const char* name, std::FILE* input,
                  const char* input_name) {
  *out = GuardedOutput{};
  // Both names are kept as pointers and must outlive the struct. The reset above also clears
  // buffer, so a caller sets that after this call.
  out->name = name;
  out->input_name = input_name;
  // The descriptor is borrowed: the input must stay open until open_output has compared against
  // it.
  out->input_fd = fileno(input);
  return fstat(out->input_fd, &out->input) == 0;
}

bool output_names_input(GuardedOutput* out) {
  struct stat named;
  if (stat(out->name, &named) != 0 || !same_file(named, out->input)) {
    return false;
  }
  out->failure = OutputFailure::kSameFile;
  return true;
}

std::FILE* open_output(GuardedOutput* out) {
  auto fail = [out](OutputFailure failure, int error_number) -> std::FILE* {
    out->failure = failure;
    out->error_number = error_number;
    return nullptr;
  };
  const int fd = open(out->name, O_WRONLY | O_CREAT, 0666);
  if (fd < 0) return fail(OutputFailure::kSystem, errno);
  struct stat opened;
  if (fstat(fd, &opened) != 0) {
    // Saved first because close may change errno.
    const int fstat_errno = errno;
    close(fd);
    return fail(OutputFailure::kSystem, fstat_errno);
  }
  if (writes_into(fd, opened, out->input_fd, out->input)) {
    close(fd);
    return fail(OutputFailure::kSameFile, 0);
  }
  // A file that is empty already is left alone: emptying it again would
  // only make some file systems (ext4) write the whole output out at the
  // close, as they do for a file replaced by truncation.
  if (S_ISREG(opened.st_mode) && opened.st_size > 0 && ftruncate(fd, 0) != 0) {
    const int truncate_errno = errno;
    close(fd);
    return fail(OutputFailure::kSystem, truncate_errno);
  }
  out->stream = fdopen(fd, "wb");
  if (out->stream == nullptr) {
    const int fdopen_errno = errno;
    close(fd);
    return fail(OutputFailure::kSystem, fdopen_errno);
  }
  if (out->buffer != nullptr) {
    // setvbuf has to come before any other operation on the stream, and the buffer must last until
    // the stream is closed.
    std::setvbuf(out->stream, out->buffer, _IOFBF, out->buffer_bytes);
  }
  return out->stream;
}

std::FILE* open_guarded_output(void* context) {
  return open_output(static_cast<GuardedOutput*>(context));
}

void report_output_failure(const GuardedOutput& out) {
  if (out.failure == OutputFailure::kSameFile) {
    std::fprintf(stderr, "%s: same file as %s\n", out.name, out.input_name);
  } else {
    report(out.name, out.error_number);
  }
}

bool close_output(GuardedOutput* out) {
  if (out->stream == nullptr) return true;
  std::FILE* stream = out->stream;
  // Cleared even if fclose fails, since the stream is unusable afterwards; a second call then
  // returns true.
  out->stream = nullptr;
  return std::fclose(stream) == 0;
}

bool finish_output(GuardedOutput* out) {
  // A null stream means not opened yet, so calling this after close_output would open the output
  // again and empty it.
  if (out->stream == nullptr && open_output(out) == nullptr) return false;
  if (close_output(out)) return true;
  out->failure = OutputFailure::kSystem;
  out->error_number = errno;
  return false;
}
