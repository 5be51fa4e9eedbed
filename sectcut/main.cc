// sectcut: copies the data of a range of sectors of a D88 image's side-0
// tracks into a plain file.
//
//   sectcut infile outfile start-track start-sector end-track end-sector

#include <fcntl.h>
#include <linux/loop.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "range_walk.h"

namespace {

// Stream buffers. The walk reads a sector at a time and positions the image
// at each side-0 track, skipping the side-1 track stored after it; a small
// image buffer wastes little of each skipped track, while a large output
// buffer makes few writes. Measured against cat of the image, 8 KiB and
// 128 KiB do best; the 4 KiB default costs half as much time again.
constexpr std::size_t kImageBufferBytes = 8 * 1024;
constexpr std::size_t kOutputBufferBytes = 128 * 1024;
char image_buffer[kImageBufferBytes];
char output_buffer[kOutputBufferBytes];

constexpr char kUsage[] =
    "Usage: sectcut infile outfile start-track start-sector end-track "
    "end-sector\n";

// Reports |error_number| for |name| in perror form, "<name>: <reason>", also
// for an empty name.
void report(const char* name, int error_number) {
  std::fprintf(stderr, "%s: %s\n", name, std::strerror(error_number));
}

[[noreturn]] void fail(const char* name, int error_number) {
  report(name, error_number);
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
                                   const char* image_name) {
  std::fprintf(stderr, "%s: same file as %s\n", output_name, image_name);
  std::exit(1);
}

// The output file, opened when the walk has its first byte for it.
struct Output {
  const char* name;
  const char* image_name;
  int image_fd;
  struct stat image;  // the opened image, which the output must never be
  std::FILE* stream;  // nullptr until opened
};

// Opens the output without emptying it, refuses it when it is the image,
// and only then empties it. Comparing the open files, not the names, leaves
// no moment in which the name could be swapped for a link to the image. A
// device, FIFO or terminal is written as it is.
std::FILE* open_output(void* context) {
  Output& out = *static_cast<Output*>(context);
  const int fd = open(out.name, O_WRONLY | O_CREAT, 0666);
  if (fd < 0) fail(out.name, errno);
  struct stat opened;
  if (fstat(fd, &opened) != 0) fail(out.name, errno);
  if (writes_into(fd, opened, out.image_fd, out.image)) {
    refuse_same_file(out.name, out.image_name);
  }
  // A file that is empty already is left alone: emptying it again would
  // only make some file systems (ext4) write the whole output out at the
  // close, as they do for a file replaced by truncation.
  if (S_ISREG(opened.st_mode) && opened.st_size > 0 && ftruncate(fd, 0) != 0) {
    fail(out.name, errno);
  }
  out.stream = fdopen(fd, "wb");
  if (out.stream == nullptr) fail(out.name, errno);
  std::setvbuf(out.stream, output_buffer, _IOFBF, sizeof output_buffer);
  return out.stream;
}

// Ends a run that failed: the messages already printed are written out,
// then the output, if it was opened, is closed, so that a failure to write
// its last bytes is reported too.
[[noreturn]] void end_failed_run(Output& out) {
  std::fflush(stdout);
  if (out.stream != nullptr && std::fclose(out.stream) != 0) {
    report(out.name, errno);
  }
  std::exit(1);
}

// Track numbers run over the whole track table, one for each of its
// entries, though only the side-0 entries hold a track that sectcut reads.
constexpr int kLastTrackNumber = kTrackTableEntries - 1;
constexpr int kFirstSector = 1;
constexpr int kLastSector = 16;

// Returns the message for the first test that |range| fails, in the order
// start track, end track, start sector, end sector, or nullptr when it
// passes them all. The start sector is not compared with the end sector.
const char* range_error(const SectorRange& range) {
  if (range.start_track < 0 || range.start_track > kLastTrackNumber) {
    return "start track no. illigal \n";
  }
  if (range.end_track < range.start_track ||
      range.end_track > kLastTrackNumber) {
    return "end track no. illigal \n";
  }
  if (range.start_sector < kFirstSector || range.start_sector > kLastSector) {
    return "start sector no. illigal \n";
  }
  if (range.end_sector < kFirstSector || range.end_sector > kLastSector) {
    return "end sector no. illigal \n";
  }
  return nullptr;
}

// Each image error prints "Error!" on a line of its own, then its detail.
void track_not_found(int track) {
  std::fputs("Error!\n", stdout);
  std::printf("Track no.%d not found\n", track);
}

// |what| is "N is" or "File length". -1, a header byte beyond the end of the
// file, prints as ffffffff.
void sector_error(const char* what, const SectorHeader& h) {
  std::fputs("Error!\n", stdout);
  std::printf("%s illigal CHRN=%02x:%02x:%02x:%02x\n", what,
              static_cast<unsigned>(h.c), static_cast<unsigned>(h.h),
              static_cast<unsigned>(h.r), static_cast<unsigned>(h.n));
}

// Reads a number the way atoi would: leading white space, one sign, digits
// up to the first other character; no digits reads as 0. A number too large
// for 32 bits is clamped, so it fails its range test like any other.
int read_number(const char* text) {
  const long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  open_standard_descriptors();
  if (argc != 7) {
    std::fputs(kUsage, stderr);
    std::exit(1);
  }
  const char* image_name = argv[1];
  const char* output_name = argv[2];

  std::FILE* image = std::fopen(image_name, "rb");
  if (image == nullptr) fail(image_name, errno);
  std::setvbuf(image, image_buffer, _IOFBF, sizeof image_buffer);

  // The numbers are tested before anything is written, so that a bad
  // command line never creates or empties the output file.
  const SectorRange range{read_number(argv[3]), read_number(argv[4]),
                          read_number(argv[5]), read_number(argv[6])};
  if (const char* message = range_error(range)) {
    std::fputs(message, stdout);
    std::exit(1);
  }

  // Refused here by name, before any work; open_output checks again on the
  // open files.
  Output output{output_name, image_name, fileno(image), {}, nullptr};
  if (fstat(fileno(image), &output.image) != 0) fail(image_name, errno);
  struct stat named;
  if (stat(output_name, &named) == 0 && same_file(named, output.image)) {
    refuse_same_file(output_name, image_name);
  }

  const WalkResult result =
      copy_sector_range(image, CutOutput{open_output, &output}, range);
  switch (result.status) {
    case WalkStatus::kDone:
      break;
    case WalkStatus::kTrackNotFound:
      track_not_found(result.track);
      end_failed_run(output);
    case WalkStatus::kIllegalN:
      sector_error("N is", result.header);
      end_failed_run(output);
    case WalkStatus::kFileLength:
      sector_error("File length", result.header);
      end_failed_run(output);
    case WalkStatus::kReadFailed:
      report(image_name, result.error_number);
      end_failed_run(output);
    case WalkStatus::kWriteFailed:
      fail(output_name, result.error_number);
  }

  // A run that selected nothing still leaves an empty output file.
  if (output.stream == nullptr) open_output(&output);
  if (std::fclose(output.stream) != 0) fail(output_name, errno);
  std::fclose(image);
  return 0;
}
