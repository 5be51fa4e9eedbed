// sectflat: writes a whole D88 disk as a plain sector image, cylinder by
// cylinder, side 0 then side 1, each track's sectors in the order of their
// R, after checking that every track fits the disk's geometry.
//
//   sectflat [-s SIDE] [-f BYTE] [--] IMAGE OUTPUT

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disk_check.h"
#include "disk_reader.h"
#include "disks.h"
#include "flat_copy.h"
#include "guard.h"
#include "image_file.h"
#include "option_values.h"
#include "plan.h"
#include "tool.h"

namespace {

constexpr char kUsage[] =
    "usage: sectflat [-d DISK] [-s SIDE] [-f BYTE] [--] IMAGE OUTPUT\n";
// Room for a message about the disks of a file.
constexpr std::size_t kMessageBytes = 96;

constexpr char kHelp[] =
    "Writes a D88 disk image as a plain sector image: every track, cylinder\n"
    "by cylinder, side 0 then side 1, each track's sectors in R order.\n"
    "Refuses, track by track, a disk whose tracks do not all fit.\n"
    "\n"
    "  -d DISK    write disk DISK (1 to N) of a file of N disks\n"
    "  -s SIDE    write side SIDE (0 or 1) alone\n"
    "  -f BYTE    write what is missing as BYTE (0 to 255, or 0x00 to 0xff),\n"
    "             leave out what does not fit, and warn of each\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "OUTPUT - is standard output.\n";

// The output's stream buffer: the output is written a track at a time. The
// image is read through the disk reader's own window.
constexpr std::size_t kOutputBufferBytes = 32 * 1024;
char output_buffer[kOutputBufferBytes];

[[noreturn]] void usage_error(const char* what, const char* detail) {
  ::usage_error("sectflat", kUsage, what, detail);
}

// What the printers of a pass's report need.
struct Printer {
  const char* image_name;
  const DiskGeometry* geometry;
  // The output whose temporary file goes at the first misfit, until then.
  OutputPlan* to_abandon;
};

void print_finding(const Printer& p, const char* kind,
                   const TrackFinding& finding) {
  char text[kFindingMessageBytes];
  format_finding(text, *p.geometry, finding);
  print_message_name(stderr, p.image_name);
  std::fprintf(stderr, ": %s%s\n", kind, text);
}

void print_misfit(void* context, const TrackFinding& fault) {
  print_finding(*static_cast<Printer*>(context), "", fault);
}

void print_warning(void* context, const TrackFinding& finding) {
  print_finding(*static_cast<Printer*>(context), "warning: ", finding);
}

// The strict copy into a temporary file: at the first track that does not
// fit, the temporary file goes, so that the output stays as it was while
// the check goes on.
void abandon_and_print_misfit(void* context, const TrackFinding& fault) {
  Printer& p = *static_cast<Printer*>(context);
  if (p.to_abandon != nullptr) abandon_output(p.to_abandon);
  p.to_abandon = nullptr;
  print_finding(p, "", fault);
}

// What follows the last disk is said first in every run that writes.
void say_trailing_bytes(const char* image_name, const DiskCount& disks) {
  char text[kMessageBytes];
  if (disks.read_error != 0) {
    // The bytes after the disk written could not be read: whether they
    // hold another disk is not known.
    std::snprintf(text, sizeof text, "warning: %s after disk %d",
                  std::strerror(disks.read_error), disks.disks);
  } else if (disks.trailing_bytes != 0) {
    std::snprintf(text, sizeof text,
                  "warning: %lld bytes after disk %d are not a D88 disk",
                  static_cast<long long>(disks.trailing_bytes), disks.disks);
  } else {
    return;
  }
  report_text(image_name, text);
}

// The damage that -f reads past: said after the trailing bytes in a run
// that salvages, and the only line of a strict run, which it ends.
void say_damage(const char* image_name, const DiskExtent& disk,
                int damaged_media, bool strict) {
  char text[kHeaderMessageBytes];
  if (damaged_media >= 0) {
    format_media_damage(text, damaged_media, strict);
    report_text(image_name, text);
    if (strict) std::exit(1);
  }
  if (disk.size_damaged) {
    format_size_damage(text, disk.size_field, disk.end, strict);
    report_text(image_name, text);
    if (strict) std::exit(1);
  }
}

// Opens IMAGE and tests its header before anything else is asked of the
// file; returns its descriptor, or ends the run. |*damaged_media|: the
// media byte of a disk that the keep test holds, which names no medium
// (and -1 for a known one): such a disk is read by its tracks.
int open_d88_image(const char* image_name, int* damaged_media) {
  *damaged_media = -1;
  int file_fd = -1;
  die_unless(open_image(image_name, &file_fd), image_name);
  DiskReader file;
  die_unless(open_disk_reader(file_fd, whole_file(kImageHeaderBytes), &file),
             image_name);
  HeaderCheck header;
  const ReadResult header_read = check_header(&file, &header);
  if (!header_read.ok) die(image_name, header_read.error);
  if (header.test == HeaderTest::kMediaByte) {
    const DiskTest kept = holds_d88_disk(file_fd);
    if (kept.answer == DiskAnswer::kUnreadable) die(image_name, kept.error);
    if (kept.holds()) *damaged_media = header.media;
  }
  if (header.test != HeaderTest::kPasses && *damaged_media < 0) {
    char text[kHeaderMessageBytes];
    format_header_test(text, header);
    report_text(image_name, text);
    std::exit(1);
  }
  return file_fd;
}

// The disk to write: the only one, or the one chosen with -d (0 for
// none); |disks| receives what the file holds. Ends the run when there is
// no such disk.
DiskExtent choose_disk(const char* image_name, int file_fd, int disk_number,
                       DiskCount* disks) {
  std::int64_t length = 0;
  die_unless(file_length(file_fd, &length), image_name);
  *disks = count_disks(file_fd, length);
  const int count = disks->disks;
  // A disk that could not be read may be the one asked for, or make the
  // count of a file of several disks wrong; only a disk chosen before it is
  // written, with a warning.
  if (disks->read_error != 0 && (disk_number == 0 || disk_number > count)) {
    die(image_name, disks->read_error);
  }
  char text[kMessageBytes];
  if (disk_number == 0 && count > 1) {
    std::snprintf(text, sizeof text,
                  "holds %d disks; choose one with -d 1 "
                  "to -d %d",
                  count, count);
    report_text(image_name, text);
    std::exit(1);
  }
  if (disk_number > count) {
    std::snprintf(text, sizeof text, "holds %d disk%s, no disk %d", count,
                  count == 1 ? "" : "s", disk_number);
    report_text(image_name, text);
    std::exit(1);
  }
  DiskExtent disk{};
  die_unless(
      find_disk(file_fd, length, disk_number == 0 ? 1 : disk_number, &disk),
      image_name);
  return disk;
}

// Lays out the plain image of |image|, or ends the run when it has none.
void lay_out_or_exit(const char* image_name, DiskReader* image,
                     SideChoice sides, LayoutRules rules, DiskLayout* layout) {
  const LayoutResult laid_out = lay_out_disk(image, sides, layout, rules);
  switch (laid_out.status) {
    case LayoutStatus::kLaidOut:
      return;
    case LayoutStatus::kNoTrack:
    case LayoutStatus::kNoSector:
      report_text(image_name, layout_failure_text(laid_out.status));
      std::exit(1);
    case LayoutStatus::kReadFailed:
      die(image_name, laid_out.error);
  }
}

// Ends a run whose copy failed: a failed read or write is reported, and
// the output abandoned.
[[noreturn]] void end_failed_copy(OutputPlan* output, const FlatResult& result,
                                  const char* image_name,
                                  const char* output_name) {
  if (result.status == FlatStatus::kReadFailed) {
    die_abandoning(output, image_name, result.error);
  }
  if (result.status == FlatStatus::kWriteFailed) {
    die_abandoning(output, output_name, result.error);
  }
  abandon_and_exit(output);
}

// What the command line asks for.
struct Request {
  int disk_number;  // 0: none chosen
  SideChoice sides;
  int fill;  // -1: strict
  const char* image_name;
  const char* output_name;
};

// Reads the command line, or ends the run with a usage error. Options may
// come before, between or after the two operands; "--" ends them, and a
// lone "-" is an operand.
Request read_command_line(int argc, char** argv) {
  static const char* const kMissing[] = {"-d: missing DISK", "-s: missing SIDE",
                                         "-f: missing BYTE"};
  const CommandLine line{"sectflat", kUsage, kHelp, "d:s:f:", kMissing};
  Request request{0, SideChoice::kPresent, -1, nullptr, nullptr};
  TwoOperands operands{nullptr, nullptr, 0};
  for (int found; (found = read_option(argc, argv, line)) != -1;) {
    if (found == 1) {
      take_operand(line, &operands);
    } else if (found == 'd') {
      request.disk_number = read_disk_number(optarg);
      if (request.disk_number < 1) usage_error("-d: bad disk ", optarg);
    } else if (found == 's') {
      // A side is 0 or 1, written so.
      if (std::strcmp(optarg, "0") != 0 && std::strcmp(optarg, "1") != 0) {
        usage_error("-s: bad side ", optarg);
      }
      request.sides =
          optarg[0] == '0' ? SideChoice::kSide0 : SideChoice::kSide1;
    } else {
      request.fill = read_byte(optarg);
      if (request.fill < 0) usage_error("-f: bad byte ", optarg);
    }
  }
  require_operands(line, operands, "IMAGE");
  request.image_name = operands.input;
  request.output_name = operands.output;
  return request;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file size limit a write fails with EFBIG, which is reported and
  // removes the temporary file, instead of ending the run where it stands.
  if (!start_tool()) return 1;
  const Request request = read_command_line(argc, argv);
  const char* image_name = request.image_name;
  const char* output_name = request.output_name;
  const int fill = request.fill;

  int damaged_media = -1;
  const int file_fd = open_d88_image(image_name, &damaged_media);
  DiskCount disks{};
  const DiskExtent disk =
      choose_disk(image_name, file_fd, request.disk_number, &disks);
  DiskReader image;
  die_unless(open_disk_reader(file_fd, disk, &image), image_name);

  // Refused by name before any work; compared with the image again, and an
  // existing D88 disk kept, when the output is opened and when a temporary
  // file takes the place of its name. Static, as the two below, for its
  // size.
  static OutputPlan output;
  plan_output_or_die(
      OutputRequest{output_name, image_name, file_fd, WriteMode::kReplace,
                    kD88DisksKept, true, output_buffer, sizeof output_buffer},
      &output);

  static DiskLayout layout;
  lay_out_or_exit(image_name, &image, request.sides,
                  LayoutRules{fill >= 0, disk.size_damaged}, &layout);
  if (fill < 0) say_damage(image_name, disk, damaged_media, true);
  static FlatWork work;
  Printer printer{image_name, &layout.geometry, nullptr};
  const FlatReport report{print_misfit, print_warning, &printer};

  // Strict: every track that does not fit is reported by its first fault,
  // and nothing is written. A replacement is checked while it is copied
  // into its temporary file, so that the image is read once; another
  // output is checked first, so that a disk that does not fit never
  // touches it.
  if (fill < 0) {
    std::FILE* temporary = open_temporary_output(&output);
    if (temporary == nullptr && !output.opening.ok()) {
      fail_output(&output, output.opening);
    }
    if (temporary != nullptr) {
      Printer abandoning{image_name, &layout.geometry, &output};
      const FlatResult copied = copy_while_checking(
          &image, layout, temporary, &work,
          FlatReport{abandon_and_print_misfit, print_warning, &abandoning});
      // The misfits are all reported, the temporary file gone.
      if (copied.status == FlatStatus::kMisfit) std::exit(1);
      if (copied.status != FlatStatus::kDone) {
        end_failed_copy(&output, copied, image_name, output_name);
      }
      say_trailing_bytes(image_name, disks);
      report_notes(work, report);
      finish_output_or_die(&output);
      close(file_fd);
      return 0;
    }
    const FlatResult checked = check_every_track(&image, layout, &work, report);
    if (checked.status == FlatStatus::kReadFailed) {
      die(image_name, checked.error);
    }
    if (checked.status == FlatStatus::kMisfit) return 1;
  }

  std::FILE* out = open_output(&output);
  if (out == nullptr) fail_output(&output, output.opening);
  say_trailing_bytes(image_name, disks);
  if (fill >= 0) say_damage(image_name, disk, damaged_media, false);

  // The copy: each track walked again, its sectors placed by R, what is
  // missing filled, and every finding reported as a warning (in strict mode
  // only notes remain: marks and statuses of sectors copied as they stand;
  // a track that no longer fits ends the run).
  const FlatResult copied =
      copy_every_track(&image, layout, fill, out, &work, report);
  if (copied.status != FlatStatus::kDone) {
    end_failed_copy(&output, copied, image_name, output_name);
  }
  finish_output_or_die(&output);
  close(file_fd);
  return 0;
}
