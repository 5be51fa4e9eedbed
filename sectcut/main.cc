// sectcut: copies the data of a range of sectors of a D88 image's side-0
// tracks into a plain file.
//
//   sectcut infile outfile start-track start-sector end-track end-sector

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cut_rules.h"
#include "guard.h"
#include "image_file.h"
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

[[noreturn]] void fail(const char* name, int error_number) {
  report(name, error_number);
  std::exit(1);
}

// Ends a run that failed: the messages already printed are written out,
// then the output, if it was opened, is closed, so that a failure to write
// its last bytes is reported too.
[[noreturn]] void end_failed_run(GuardedOutput& out) {
  std::fflush(stdout);
  if (!close_output(&out)) report(out.name, errno);
  std::exit(1);
}

// Each image error prints "Error!" on a line of its own, then its detail.
void print_stop(const RangeResult& result) {
  char detail[kStopMessageBytes];
  format_stop(detail, result.stop, result.track, result.header);
  std::printf("Error!\n%s\n", detail);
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
  if (!start_tool()) return 1;
  if (argc != 7) {
    std::fputs(kUsage, stderr);
    std::exit(1);
  }
  const char* image_name = argv[1];
  const char* output_name = argv[2];

  std::FILE* image = open_image(image_name);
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
  GuardedOutput output;
  if (!guard_output(&output, output_name, image, image_name)) {
    fail(image_name, errno);
  }
  output.buffer = output_buffer;
  output.buffer_bytes = sizeof output_buffer;
  // Swapped file names must never turn an image into a sector dump of
  // another file, and no sector dump needs to take an image's name.
  output.kept = KeptFiles{is_d88_image, "is a D88 image, not replaced"};
  if (output_names_input(&output)) {
    report_output_failure(output);
    std::exit(1);
  }

  const RangeResult result = copy_sector_range(
      image, CutOutput{open_guarded_output, &output}, range);
  switch (result.status) {
    case RangeStatus::kDone:
      break;
    case RangeStatus::kStopped:
      print_stop(result);
      end_failed_run(output);
    case RangeStatus::kReadFailed:
      report(image_name, result.error_number);
      end_failed_run(output);
    case RangeStatus::kOpenFailed:
      report_output_failure(output);
      end_failed_run(output);
    case RangeStatus::kWriteFailed:
      fail(output_name, result.error_number);
  }

  // A run that selected nothing still leaves an empty output file.
  if (!finish_output(&output)) {
    report_output_failure(output);
    std::exit(1);
  }
  std::fclose(image);
  return 0;
}
