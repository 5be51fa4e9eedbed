// sectcut: copies the data of a range of sectors of a D88 image's side-0
// tracks into a plain file.
//
//   sectcut infile outfile start-track start-sector end-track end-sector

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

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

// Reports the failure held in |error_number| for |name| in perror form and
// ends the run.
[[noreturn]] void fail(const char* name, int error_number) {
  errno = error_number;
  std::perror(name);
  std::exit(1);
}

// Each image error prints "Error!" on a line of its own, then its detail.
[[noreturn]] void track_not_found(int track) {
  std::fputs("Error!\n", stdout);
  std::printf("Track no.%d not found\n", track);
  std::exit(1);
}

[[noreturn]] void sector_error(const char* detail_format,
                               const SectorHeader& h) {
  std::fputs("Error!\n", stdout);
  // -1, a header byte beyond the end of the file, prints as ffffffff.
  std::printf(detail_format, static_cast<unsigned>(h.c),
              static_cast<unsigned>(h.h), static_cast<unsigned>(h.r),
              static_cast<unsigned>(h.n));
  std::exit(1);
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

bool same_file(const char* a, const char* b) {
  std::error_code ignored;
  return std::filesystem::equivalent(a, b, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fputs(kUsage, stderr);
    std::exit(1);
  }
  const char* image_name = argv[1];
  const char* output_name = argv[2];

  std::FILE* image = std::fopen(image_name, "rb");
  if (image == nullptr) fail(image_name, errno);
  std::setvbuf(image, image_buffer, _IOFBF, sizeof image_buffer);

  // The numbers are tested before the output is opened, so that a bad
  // command line never creates or empties the output file.
  const SectorRange range{read_number(argv[3]), read_number(argv[4]),
                          read_number(argv[5]), read_number(argv[6])};
  if (const char* message = range_error(range)) {
    std::fputs(message, stdout);
    std::exit(1);
  }

  if (same_file(output_name, image_name)) {
    std::fprintf(stderr, "%s: same file as %s\n", output_name, image_name);
    std::exit(1);
  }
  std::FILE* output = std::fopen(output_name, "wb");
  if (output == nullptr) fail(output_name, errno);
  std::setvbuf(output, output_buffer, _IOFBF, sizeof output_buffer);

  const WalkResult result = copy_sector_range(image, output, range);
  switch (result.status) {
    case WalkStatus::kDone:
      break;
    case WalkStatus::kTrackNotFound:
      track_not_found(result.track);
    case WalkStatus::kIllegalN:
      sector_error("N is illigal CHRN=%02x:%02x:%02x:%02x\n", result.header);
    case WalkStatus::kFileLength:
      sector_error("File length illigal CHRN=%02x:%02x:%02x:%02x\n",
                   result.header);
    case WalkStatus::kReadFailed:
      fail(image_name, result.error_number);
    case WalkStatus::kWriteFailed:
      fail(output_name, result.error_number);
  }

  if (std::fclose(output) != 0) fail(output_name, errno);
  std::fclose(image);
  return 0;
}
