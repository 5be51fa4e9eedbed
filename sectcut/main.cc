// sectcut: copies the data of a range of sectors of a D88 image's side-0
// tracks into a plain file.
//
//   sectcut infile outfile start-track start-sector end-track end-sector

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cut_rules.h"
#include "disk_reader.h"
#include "disks.h"
#include "guard.h"
#include "image_file.h"
#include "plan.h"
#include "range_walk.h"
#include "tool.h"

namespace {

// The output's stream buffer: a large one makes few writes. The image is
// read through the disk reader's own window.
constexpr std::size_t kOutputBufferBytes = 32 * 1024;
char output_buffer[kOutputBufferBytes];

constexpr char kUsage[] =
    "Usage: sectcut infile outfile start-track start-sector end-track "
    "end-sector\n";

// Static: it holds a path.
OutputPlan output;

// Ends a run that failed: the messages already printed are written out,
// then the output, if it was opened, is closed, so that a failure to write
// its last bytes is reported too.
[[noreturn]] void end_failed_run() {
  std::fflush(stdout);
  if (output.stream != nullptr) {
    const OutputResult closed = finish_output(&output);
    if (!closed.ok()) report(output.request.name, closed.error);
  }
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
  // The range messages and the image errors go to standard output.
  keep_disk_on_standard_output();
  const char* image_name = argv[1];
  const char* output_name = argv[2];

  // The image is read through a reader over pread, so that going to each
  // track makes no system call; its descriptor is the guard's.
  int image_fd = -1;
  die_unless(open_image(image_name, &image_fd), image_name);
  std::int64_t length = 0;
  die_unless(file_length(image_fd, &length), image_name);
  DiskReader image;
  die_unless(open_disk_reader(image_fd, whole_file(length), &image),
             image_name);

  // The numbers are tested before anything is written, so that a bad
  // command line never creates or empties the output file.
  const SectorRange range{read_number(argv[3]), read_number(argv[4]),
                          read_number(argv[5]), read_number(argv[6])};
  if (const char* message = range_error(range)) {
    std::fputs(message, stdout);
    std::exit(1);
  }

  // Refused here by name, before any work; the output is compared with the
  // input again when it is opened, and an existing D88 disk is kept, so
  // that swapped file names never turn an image into a sector dump.
  plan_output_or_die(
      OutputRequest{output_name, image_name, image_fd, WriteMode::kInPlace,
                    kD88DisksKept, false, output_buffer, sizeof output_buffer},
      &output);

  const RangeResult result =
      copy_sector_range(&image, opener_of(&output), range);
  switch (result.status) {
    case RangeStatus::kDone:
      break;
    case RangeStatus::kStopped:
      print_stop(result);
      end_failed_run();
    case RangeStatus::kReadFailed:
      report(image_name, result.error_number);
      end_failed_run();
    case RangeStatus::kOpenFailed:
      report_output_failure(output, output.opening);
      end_failed_run();
    case RangeStatus::kWriteFailed:
      die(output_name, result.error_number);
  }

  // A run that selected nothing still leaves an empty output file.
  finish_output_or_die(&output);
  close(image_fd);
  return 0;
}
