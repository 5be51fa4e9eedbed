// sectflat: writes a whole D88 disk as a plain sector image, cylinder by
// cylinder, side 0 then side 1, each track's sectors in the order of their
// R, after checking that every track fits the disk's geometry.
//
//   sectflat [-s SIDE] [-f BYTE] [--] IMAGE OUTPUT

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disk_check.h"
#include "guard.h"
#include "image_file.h"
#include "replace.h"

namespace {

constexpr char kUsage[] = "usage: sectflat [-s SIDE] [-f BYTE] [--] IMAGE OUTPUT\n";
constexpr char kHelp[] =
    "Writes a D88 disk image as a plain sector image: every track, cylinder\n"
    "by cylinder, side 0 then side 1, each track's sectors in R order.\n"
    "Refuses, track by track, a disk whose tracks do not all fit.\n"
    "\n"
    "  -s SIDE    write side SIDE (0 or 1) alone\n"
    "  -f BYTE    write what is missing as BYTE (0 to 255, or 0x00 to 0xff),\n"
    "             leave out what does not fit, and warn of each\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "OUTPUT - is standard output.\n";

// Stream buffers. The image is read in stored order, three times over
// (counts, check, copy), with a positioning at each track that stays inside
// the buffer when the track does: 64 KiB makes a sixth of the reads that
// 8 KiB does. The output is written a track at a time.
constexpr std::size_t kImageBufferBytes = 64 * 1024;
constexpr std::size_t kOutputBufferBytes = 128 * 1024;
char image_buffer[kImageBufferBytes];
char output_buffer[kOutputBufferBytes];

// One track's data in R order: up to 255 sectors of 4096 bytes.
unsigned char track_data[kLargestCount *
                         sector_data_size(kLargestSizeCode)];

// Static for their size.
DiskLayout layout;
TrackCheck track;

constexpr char kStandardOutput[] = "-";

[[noreturn]] void usage_error(const char* what, const char* detail) {
  if (what != nullptr) std::fprintf(stderr, "sectflat: %s%s\n", what, detail);
  std::fputs(kUsage, stderr);
  std::exit(1);
}

[[noreturn]] void fail(const char* name, int error_number) {
  report(name, error_number);
  std::exit(1);
}

// Reads a BYTE: decimal digits (leading zeros are decimal too), or 0x and
// hexadecimal digits; 0 to 255. Returns -1 for anything else.
int read_byte(const char* text) {
  int base = 10;
  if (text[0] == '0' && text[1] == 'x') {
    base = 16;
    text += 2;
  }
  if (*text == '\0') return -1;
  int value = 0;
  for (; *text != '\0'; ++text) {
    const char c = *text;
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    value = value * base + digit;
    if (value > 255) return -1;
  }
  return value;
}

// Flushes and closes standard output; false, with errno, when anything
// written to it was lost.
bool close_standard_output() {
  errno = 0;
  const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout);
  const int flush_errno = errno != 0 ? errno : EIO;
  if (std::fclose(stdout) != 0 || lost) {
    if (lost) errno = flush_errno;
    return false;
  }
  return true;
}

// The output as opened, so that a failure can undo it.
struct FlatOutput {
  const char* name;
  NamedOutput named;
  GuardedOutput direct;
  std::FILE* stream;
  bool replacing;
};

FlatOutput output;

// Ends a failed run: a temporary file is removed, a direct output closed.
[[noreturn]] void fail_run() {
  if (output.replacing) {
    discard_replacement(output.stream);
  } else if (output.direct.stream != nullptr) {
    close_output(&output.direct);
  }
  std::exit(1);
}

[[noreturn]] void fail_run(const char* name, int error_number) {
  report(name, error_number);
  fail_run();
}

void print_finding(const char* image_name, const char* kind,
                   const TrackFinding& finding) {
  char text[kFindingMessageBytes];
  format_finding(text, layout.geometry, finding);
  std::fprintf(stderr, "%s: %s%s\n", image_name, kind, text);
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file size limit a write fails with EFBIG, which is reported and
  // removes the temporary file, instead of ending the run where it stands.
  if (!start_tool()) return 1;

  // Options may come before, between or after the two operands; "--" ends
  // them, and a lone "-" is an operand.
  SideChoice sides = SideChoice::kPresent;
  int fill = -1;
  const char* operands[2] = {nullptr, nullptr};
  int operand_count = 0;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (options_ended || arg[0] != '-' || arg[1] == '\0') {
      if (operand_count == 2) usage_error("extra operand ", arg);
      operands[operand_count++] = arg;
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      options_ended = true;
    } else if (std::strcmp(arg, "--help") == 0) {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      if (!close_standard_output()) fail("standard output", errno);
      return 0;
    } else if (std::strcmp(arg, "--version") == 0) {
      std::puts("sectflat (floppy-tools) " PROJECT_VERSION);
      if (!close_standard_output()) fail("standard output", errno);
      return 0;
    } else if (arg[1] == 's' || arg[1] == 'f') {
      // The value follows in the same word (-s1) or in the next (-s 1).
      const char* value = arg[2] != '\0' ? arg + 2 : argv[i + 1];
      if (arg[2] == '\0' && ++i == argc) {
        usage_error(arg[1] == 's' ? "-s: missing SIDE" : "-f: missing BYTE",
                    "");
      }
      if (arg[1] == 's') {
        // A side is 0 or 1, written so.
        if (std::strcmp(value, "0") != 0 && std::strcmp(value, "1") != 0) {
          usage_error("-s: bad side ", value);
        }
        sides = value[0] == '0' ? SideChoice::kSide0 : SideChoice::kSide1;
      } else {
        fill = read_byte(value);
        if (fill < 0) usage_error("-f: bad byte ", value);
      }
    } else {
      usage_error("unknown option ", arg);
    }
  }
  if (operand_count == 0) usage_error("missing IMAGE and OUTPUT", "");
  if (operand_count == 1) usage_error("missing OUTPUT", "");
  const char* image_name = operands[0];
  output.name = operands[1];

  std::FILE* image = open_image(image_name);
  if (image == nullptr) fail(image_name, errno);
  std::setvbuf(image, image_buffer, _IOFBF, sizeof image_buffer);

  HeaderCheck header;
  if (!check_header(image, &header)) fail(image_name, errno);
  if (header.test != HeaderTest::kPasses) {
    char text[kHeaderMessageBytes];
    format_header_test(text, header);
    std::fprintf(stderr, "%s: %s\n", image_name, text);
    return 1;
  }

  // Refused by name before any work. A named output is examined once more
  // where it is opened: a device when open_output opens it; a regular file
  // is never written, only replaced, so a name swapped in between cannot
  // make the run write into the image.
  const int image_fd = fileno(image);
  struct stat image_stat;
  if (fstat(image_fd, &image_stat) != 0) fail(image_name, errno);
  const bool to_standard_output = std::strcmp(output.name, kStandardOutput) == 0;
  if (to_standard_output) {
    struct stat out_stat;
    if (fstat(STDOUT_FILENO, &out_stat) != 0) fail(output.name, errno);
    if (writes_into(STDOUT_FILENO, out_stat, image_fd, image_stat)) {
      report_same_file(output.name, image_name);
      return 1;
    }
  } else {
    if (!examine_output(output.name, image_fd, image_stat, &output.named)) {
      fail(output.name, errno);
    }
    if (output.named.writes_into_input) {
      report_same_file(output.name, image_name);
      return 1;
    }
    if (output.named.kind == OutputKind::kDirectory) fail(output.name, EISDIR);
  }

  switch (lay_out_disk(image, sides, &layout)) {
    case LayoutStatus::kLaidOut:
      break;
    case LayoutStatus::kNoTrack:
      std::fprintf(stderr, "%s: no track to write\n", image_name);
      return 1;
    case LayoutStatus::kNoSector:
      std::fprintf(stderr, "%s: no track holds a sector\n", image_name);
      return 1;
    case LayoutStatus::kReadFailed:
      fail(image_name, errno);
  }
  const DiskGeometry& g = layout.geometry;

  // Strict: every track is checked before the output is opened, and each
  // that does not fit is reported by its first fault, and nothing else.
  if (fill < 0) {
    bool all_fit = true;
    for (int c = 0; c < g.cylinders; ++c) {
      for (int h = g.first_side; h <= g.last_side; ++h) {
        if (!check_track(image, layout, c, h, &track, nullptr)) {
          fail(image_name, errno);
        }
        if (track.first.what != Finding::kFits) {
          print_finding(image_name, "", track.first);
          all_fit = false;
        }
      }
    }
    if (!all_fit) return 1;
  }

  if (to_standard_output) {
    output.stream = stdout;
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  } else if (output.named.kind == OutputKind::kDirect) {
    if (!guard_output(&output.direct, output.name, image, image_name)) {
      fail(image_name, errno);
    }
    output.direct.buffer = output_buffer;
    output.direct.buffer_bytes = sizeof output_buffer;
    output.stream = open_output(&output.direct);
    if (output.stream == nullptr) {
      report_output_failure(output.direct);
      return 1;
    }
  } else {
    remove_replacement_on_signals();
    output.stream =
        create_replacement(output.named, output_buffer, sizeof output_buffer);
    if (output.stream == nullptr) fail(output.name, errno);
    output.replacing = true;
  }

  // The copy: each track walked again, its sectors placed by R, what is
  // missing filled, and every finding reported as a warning (in strict mode
  // only notes remain: marks and statuses of sectors copied as they stand).
  const std::size_t sector_bytes = sector_data_size(g.size_code);
  const std::size_t track_bytes = sector_bytes * g.sectors;
  for (int c = 0; c < g.cylinders; ++c) {
    for (int h = g.first_side; h <= g.last_side; ++h) {
      if (!check_track(image, layout, c, h, &track, track_data)) {
        fail_run(image_name, errno);
      }
      // The image changed since it was checked.
      if (fill < 0 && track.first.what != Finding::kFits) {
        print_finding(image_name, "", track.first);
        fail_run();
      }
      for (int i = 0; i < track.finding_count; ++i) {
        print_finding(image_name, "warning: ", track.findings[i]);
      }
      for (int r = 1; r <= g.sectors; ++r) {
        if (!track.taken[r]) {
          std::memset(track_data + (r - 1) * sector_bytes, fill, sector_bytes);
        }
      }
      if (std::fwrite(track_data, 1, track_bytes, output.stream) !=
          track_bytes) {
        fail_run(output.name, errno);
      }
    }
  }

  if (to_standard_output) {
    if (!close_standard_output()) fail(output.name, errno);
  } else if (output.replacing) {
    output.replacing = false;
    if (!commit_replacement(output.named, output.stream)) {
      fail(output.name, errno);
    }
  } else if (!close_output(&output.direct)) {
    fail(output.name, errno);
  }
  std::fclose(image);
  return 0;
}
