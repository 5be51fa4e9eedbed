// slotpad: turns the plain sector image NAME.bin (else NAME.dsk) into the slot
// image NAME.p31.
//
//   slotpad infile -minsize(Kbytes) [-1d]

#include <fcntl.h>
#include <linux/loop.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "slot_image.h"

namespace {

constexpr char kUsage[] = "Usage: slotpad infile -minsize(Kbytes) [-1d]\n";
constexpr char kOneSidedSwitch[] = "-1d";

// Kilobyte figures whose byte count fits the signed 32-bit minimum size.
constexpr long kMinKilobytes = std::numeric_limits<std::int32_t>::min() / 1024;
constexpr long kMaxKilobytes = std::numeric_limits<std::int32_t>::max() / 1024;

[[noreturn]] void usage() {
  std::fputs(kUsage, stderr);
  std::exit(1);
}

// Reports |error_number| for |name| in perror form, "<name>: <reason>", also
// for an empty name, and ends the run.
[[noreturn]] void fail(const char* name, int error_number) {
  std::fprintf(stderr, "%s: %s\n", name, std::strerror(error_number));
  std::exit(1);
}

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file opened later takes its number and receives the messages.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
        open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) {
      std::exit(1);
    }
  }
}

// Writes |base| followed by |extension| into |name|; false when the result
// does not fit a path.
bool make_name(char (&name)[PATH_MAX], const char* base,
               const char* extension) {
  const int length = std::snprintf(name, sizeof name, "%s%s", base, extension);
  return length >= 0 && static_cast<std::size_t>(length) < sizeof name;
}

// Reads the kilobyte figure the way atoi would: leading white space, one
// sign, digits up to the first other character; no digits reads as 0.
// Returns false when the figure's byte count does not fit 32 bits; so does
// a figure too large for a long, which strtol clamps.
bool read_kilobytes(const char* text, long* kilobytes) {
  const long value = std::strtol(text, nullptr, 10);
  if (value < kMinKilobytes || value > kMaxKilobytes) return false;
  *kilobytes = value;
  return true;
}

// True when |a| and |b| describe one file: the same inode, or two block or
// two character devices for the same device, which may have nodes of their
// own.
bool same_file(const struct stat& a, const struct stat& b) {
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  if ((S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode)) ||
      (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode))) {
    return a.st_rdev == b.st_rdev;
  }
  return false;
}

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

// True when writing to |out|, open on |out_fd|, would write into |in|, open
// on |in_fd|: they are one file, or one is a loop device attached to the
// other, or both are loop devices attached to one file.
bool writes_into(int out_fd, const struct stat& out, int in_fd,
                 const struct stat& in) {
  if (same_file(out, in)) return true;
  dev_t out_dev = 0;
  dev_t in_dev = 0;
  ino_t out_ino = 0;
  ino_t in_ino = 0;
  const bool out_loop = loop_file(out_fd, out, &out_dev, &out_ino);
  const bool in_loop = loop_file(in_fd, in, &in_dev, &in_ino);
  if (out_loop && in_loop) return out_dev == in_dev && out_ino == in_ino;
  if (out_loop) return out_dev == in.st_dev && out_ino == in.st_ino;
  if (in_loop) return in_dev == out.st_dev && in_ino == out.st_ino;
  return false;
}

[[noreturn]] void refuse_same_file(const char* output_name,
                                   const char* input_name) {
  std::fprintf(stderr, "%s: same file as %s\n", output_name, input_name);
  std::exit(1);
}

// NAME.p31, opened when the conversion has its first byte for it.
struct Output {
  const char* name;
  const char* input_name;
  int input_fd;
  struct stat input;  // the opened input, which the output must never be
  std::FILE* stream;  // nullptr until opened
};

// Opens the output without emptying it, refuses it when it is the input,
// and only then empties it. Comparing the open files, not the names, leaves
// no moment in which the name could be swapped for a link to the input. A
// device, FIFO or terminal is written as it is.
std::FILE* open_output(void* context) {
  Output& out = *static_cast<Output*>(context);
  const int fd = open(out.name, O_WRONLY | O_CREAT, 0666);
  if (fd < 0) fail(out.name, errno);
  struct stat opened;
  if (fstat(fd, &opened) != 0) fail(out.name, errno);
  if (writes_into(fd, opened, out.input_fd, out.input)) {
    refuse_same_file(out.name, out.input_name);
  }
  // A file that is empty already is left alone: emptying it again would
  // only make some file systems (ext4) write the whole output out at the
  // close, as they do for a file replaced by truncation.
  if (S_ISREG(opened.st_mode) && opened.st_size > 0 && ftruncate(fd, 0) != 0) {
    fail(out.name, errno);
  }
  out.stream = fdopen(fd, "wb");
  if (out.stream == nullptr) fail(out.name, errno);
  return out.stream;
}

}  // namespace

int main(int argc, char** argv) {
  open_standard_descriptors();
  if (argc != 3 && argc != 4) usage();

  // The whole first argument is the base name, so that no file is read or
  // written under a name the user did not give. The three names are equally
  // long; one that does not fit a path is refused as the system refuses it.
  const char* base_name = argv[1];
  char input_name[PATH_MAX];
  char output_name[PATH_MAX];
  if (!make_name(input_name, base_name, ".bin") ||
      !make_name(output_name, base_name, ".p31")) {
    std::fprintf(stderr, "%s.dsk: %s\n", base_name,
                 std::strerror(ENAMETOOLONG));
    std::exit(1);
  }

  std::FILE* input = std::fopen(input_name, "rb");
  if (input == nullptr) {
    make_name(input_name, base_name, ".dsk");
    input = std::fopen(input_name, "rb");
    if (input == nullptr) fail(input_name, errno);
  }

  // Every argument is checked before the conversion starts, so that a bad
  // command line never creates or empties NAME.p31.
  const char* size_argument = argv[2];
  if (size_argument[0] != '-') usage();
  long kilobytes = 0;
  if (!read_kilobytes(size_argument + 1, &kilobytes)) usage();
  const auto minimum_size = static_cast<std::int32_t>(kilobytes * 1024);

  bool one_sided = false;
  if (argc == 4) {
    if (std::strcmp(argv[3], kOneSidedSwitch) != 0) usage();
    one_sided = true;
  }

  // Refused here by name, before any work; open_output checks again on the
  // open files.
  Output output{output_name, input_name, fileno(input), {}, nullptr};
  if (fstat(fileno(input), &output.input) != 0) fail(input_name, errno);
  struct stat named;
  if (stat(output_name, &named) == 0 && same_file(named, output.input)) {
    refuse_same_file(output_name, input_name);
  }

  const SlotResult result = write_slot_image(
      input, SlotOutput{open_output, &output}, minimum_size, one_sided);
  if (result.status == SlotStatus::kReadFailed) {
    // What was converted before the failure stays in the output.
    std::fprintf(stderr, "%s: %s\n", input_name,
                 std::strerror(result.error_number));
    if (output.stream != nullptr && std::fclose(output.stream) != 0) {
      fail(output_name, errno);
    }
    std::exit(1);
  }
  if (result.status == SlotStatus::kWriteFailed) {
    fail(output_name, result.error_number);
  }

  // A conversion with nothing to write still leaves an empty NAME.p31.
  if (output.stream == nullptr) open_output(&output);
  std::fclose(input);
  if (std::fclose(output.stream) != 0) fail(output_name, errno);
  return 0;
}
