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
#include "guard.h"
#include "image_file.h"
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

// One track's data in R order: up to 255 sectors of 4096 bytes.
unsigned char track_data[kLargestCount * sector_data_size(kLargestSizeCode)];

// Static for their size.
DiskLayout layout;
TrackCheck track;

// More disks than any file of a file system can hold.
constexpr long kMostDisks = 1L << 30;

[[noreturn]] void usage_error(const char* what, const char* detail) {
  ::usage_error("sectflat", kUsage, what, detail);
}

// Reads a DISK: decimal digits for a number from 1 up; -1 for anything
// else.
int read_disk_number(const char* text) {
  if (*text == '\0') return -1;
  long value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return -1;
    value = value * 10 + (*text - '0');
    if (value > kMostDisks) return -1;
  }
  return value >= 1 ? static_cast<int>(value) : -1;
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

// The output, static for its path, so that a failure can undo it.
OutputPlan output;

void print_finding(const char* image_name, const char* kind,
                   const TrackFinding& finding) {
  char text[kFindingMessageBytes];
  format_finding(text, layout.geometry, finding);
  print_message_name(stderr, image_name);
  std::fprintf(stderr, ": %s%s\n", kind, text);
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

// Checks every track, reporting each that does not fit by its first fault;
// true when all fit.
bool all_tracks_fit(const char* image_name, DiskReader* image) {
  const DiskGeometry& g = layout.geometry;
  bool all_fit = true;
  for (int c = 0; c < g.cylinders; ++c) {
    for (int h = g.first_side; h <= g.last_side; ++h) {
      const ReadResult checked =
          check_track(image, layout, c, h, &track, nullptr);
      if (!checked.ok) die(image_name, checked.error);
      if (track.first.what != Finding::kFits) {
        print_finding(image_name, "", track.first);
        all_fit = false;
      }
    }
  }
  return all_fit;
}

// The notes of a strict run that copies while it checks, kept until the
// run is known to succeed: a run that fails reports its faults alone. A
// note is a deleted mark or a status of a sector copied as it stands.
struct Note {
  unsigned char cylinder;
  unsigned char side;
  unsigned char r;
  unsigned char status;  // 0: a deleted mark
};
constexpr int kMostNotes = kTrackTableEntries * kLargestCount * 2;
Note notes[kMostNotes];
int note_count = 0;

void keep_notes() {
  for (int i = 0; i < track.finding_count && note_count < kMostNotes; ++i) {
    const TrackFinding& f = track.findings[i];
    notes[note_count++] = Note{
        static_cast<unsigned char>(f.cylinder),
        static_cast<unsigned char>(f.side), static_cast<unsigned char>(f.r),
        static_cast<unsigned char>(f.what == Finding::kStatus ? f.status : 0)};
  }
}

void print_notes(const char* image_name) {
  for (int i = 0; i < note_count; ++i) {
    const Note& n = notes[i];
    TrackFinding f{};
    f.what = n.status == 0 ? Finding::kDeletedMark : Finding::kStatus;
    f.cylinder = n.cylinder;
    f.side = n.side;
    f.r = n.r;
    f.status = n.status;
    print_finding(image_name, "warning: ", f);
  }
}

// The strict run into a temporary file: each track checked as it is copied.
// At the first track that does not fit, the temporary file goes and the
// check goes on without writing, so that every misfit is reported and the
// output stays as it was; a write failure is reported only once the check
// has found none. Ends the run.
void copy_while_checking(const char* image_name, const char* output_name,
                         DiskReader* image, std::FILE* out,
                         const DiskCount& disks) {
  const DiskGeometry& g = layout.geometry;
  const std::size_t track_bytes =
      static_cast<std::size_t>(sector_data_size(g.size_code)) * g.sectors;
  bool all_fit = true;
  int write_errno = 0;
  for (int c = 0; c < g.cylinders; ++c) {
    for (int h = g.first_side; h <= g.last_side; ++h) {
      const ReadResult checked = check_track(image, layout, c, h, &track,
                                             all_fit ? track_data : nullptr);
      if (!checked.ok) die_abandoning(&output, image_name, checked.error);
      if (track.first.what != Finding::kFits) {
        if (all_fit) abandon_output(&output);
        all_fit = false;
        print_finding(image_name, "", track.first);
        continue;
      }
      if (!all_fit || write_errno != 0) continue;
      keep_notes();
      if (std::fwrite(track_data, 1, track_bytes, out) != track_bytes) {
        write_errno = errno != 0 ? errno : EIO;
      }
    }
  }
  if (!all_fit) std::exit(1);
  if (write_errno != 0) die_abandoning(&output, output_name, write_errno);
  say_trailing_bytes(image_name, disks);
  print_notes(image_name);
  finish_output_or_die(&output);
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file size limit a write fails with EFBIG, which is reported and
  // removes the temporary file, instead of ending the run where it stands.
  if (!start_tool()) return 1;

  // Options may come before, between or after the two operands; "--" ends
  // them, and a lone "-" is an operand.
  static const char* const kMissing[] = {"-d: missing DISK", "-s: missing SIDE",
                                         "-f: missing BYTE"};
  const CommandLine line{"sectflat", kUsage, kHelp, "d:s:f:", kMissing};
  int disk_number = 0;  // none chosen
  SideChoice sides = SideChoice::kPresent;
  int fill = -1;
  const char* operands[2] = {nullptr, nullptr};
  int operand_count = 0;
  for (int found; (found = read_option(argc, argv, line)) != -1;) {
    if (found == 1) {
      if (operand_count == 2) usage_error("extra operand ", optarg);
      operands[operand_count++] = optarg;
    } else if (found == 'd') {
      disk_number = read_disk_number(optarg);
      if (disk_number < 1) usage_error("-d: bad disk ", optarg);
    } else if (found == 's') {
      // A side is 0 or 1, written so.
      if (std::strcmp(optarg, "0") != 0 && std::strcmp(optarg, "1") != 0) {
        usage_error("-s: bad side ", optarg);
      }
      sides = optarg[0] == '0' ? SideChoice::kSide0 : SideChoice::kSide1;
    } else {
      fill = read_byte(optarg);
      if (fill < 0) usage_error("-f: bad byte ", optarg);
    }
  }
  if (operand_count == 0) usage_error("missing IMAGE and OUTPUT", "");
  if (operand_count == 1) usage_error("missing OUTPUT", "");
  const char* image_name = operands[0];
  const char* output_name = operands[1];

  const int file_fd = open_image(image_name);
  if (file_fd < 0) die(image_name, errno);
  // The header is read before anything else is asked of the file.
  DiskReader file;
  if (!open_disk_reader(file_fd, whole_file(kImageHeaderBytes), &file)) {
    die(image_name, errno);
  }
  HeaderCheck header;
  const ReadResult header_read = check_header(&file, &header);
  if (!header_read.ok) die(image_name, header_read.error);
  if (header.test != HeaderTest::kPasses) {
    char text[kHeaderMessageBytes];
    format_header_test(text, header);
    report_text(image_name, text);
    return 1;
  }

  // The disk to write: the only one, or the one chosen with -d.
  std::int64_t length = 0;
  if (!file_length(file_fd, &length)) die(image_name, errno);
  const DiskCount disks = count_disks(file_fd, length);
  // A disk that could not be read may be the one asked for, or make the
  // count of a file of several disks wrong; only a disk chosen before it is
  // written, with a warning.
  if (disks.read_error != 0 &&
      (disk_number == 0 || disk_number > disks.disks)) {
    die(image_name, disks.read_error);
  }
  if (disk_number == 0 && disks.disks > 1) {
    char text[kMessageBytes];
    std::snprintf(text, sizeof text,
                  "holds %d disks; choose one with -d 1 "
                  "to -d %d",
                  disks.disks, disks.disks);
    report_text(image_name, text);
    return 1;
  }
  if (disk_number > disks.disks) {
    char text[kMessageBytes];
    std::snprintf(text, sizeof text, "holds %d disk%s, no disk %d", disks.disks,
                  disks.disks == 1 ? "" : "s", disk_number);
    report_text(image_name, text);
    return 1;
  }
  const DiskExtent disk =
      find_disk(file_fd, length, disk_number == 0 ? 1 : disk_number);
  DiskReader image;
  if (!open_disk_reader(file_fd, disk, &image)) die(image_name, errno);

  // Refused by name before any work; compared with the image again, and an
  // existing D88 disk kept, when the output is opened and when a temporary
  // file takes the place of its name.
  const OutputResult planned = plan_output(
      OutputRequest{output_name, image_name, file_fd, WriteMode::kReplace, true,
                    output_buffer, sizeof output_buffer},
      &output);
  if (!planned.ok()) {
    report_output_failure(output, planned);
    return 1;
  }

  const LayoutResult laid_out = lay_out_disk(&image, sides, &layout);
  switch (laid_out.status) {
    case LayoutStatus::kLaidOut:
      break;
    case LayoutStatus::kNoTrack:
      report_text(image_name, "no track to write");
      return 1;
    case LayoutStatus::kNoSector:
      report_text(image_name, "no track holds a sector");
      return 1;
    case LayoutStatus::kReadFailed:
      die(image_name, laid_out.error);
  }
  const DiskGeometry& g = layout.geometry;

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
      copy_while_checking(image_name, output_name, &image, temporary, disks);
      close(file_fd);
      return 0;
    }
    if (!all_tracks_fit(image_name, &image)) return 1;
  }

  std::FILE* out = open_output(&output);
  if (out == nullptr) fail_output(&output, output.opening);
  say_trailing_bytes(image_name, disks);

  // The copy: each track walked again, its sectors placed by R, what is
  // missing filled, and every finding reported as a warning (in strict mode
  // only notes remain: marks and statuses of sectors copied as they stand).
  const std::size_t sector_bytes = sector_data_size(g.size_code);
  const std::size_t track_bytes = sector_bytes * g.sectors;
  for (int c = 0; c < g.cylinders; ++c) {
    for (int h = g.first_side; h <= g.last_side; ++h) {
      const ReadResult checked =
          check_track(&image, layout, c, h, &track, track_data);
      if (!checked.ok) die_abandoning(&output, image_name, checked.error);
      // The image changed since it was checked.
      if (fill < 0 && track.first.what != Finding::kFits) {
        print_finding(image_name, "", track.first);
        abandon_and_exit(&output);
      }
      for (int i = 0; i < track.finding_count; ++i) {
        print_finding(image_name, "warning: ", track.findings[i]);
      }
      for (int r = 1; r <= g.sectors; ++r) {
        if (!track.taken[r]) {
          std::memset(track_data + (r - 1) * sector_bytes, fill, sector_bytes);
        }
      }
      // What the end of the disk cut off a sector is filled after the
      // bytes that survive.
      if (track.cut_r != 0) {
        const std::size_t kept = static_cast<std::size_t>(track.cut_kept);
        std::memset(track_data + (track.cut_r - 1) * sector_bytes + kept, fill,
                    sector_bytes - kept);
      }
      if (std::fwrite(track_data, 1, track_bytes, out) != track_bytes) {
        die_abandoning(&output, output_name, errno);
      }
    }
  }

  finish_output_or_die(&output);
  close(file_fd);
  return 0;
}
