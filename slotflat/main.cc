// slotflat: writes the sectors of a slot image, the first 256 bytes of every
// 512-byte slot, as a plain sector image, after checking that the slot
// image holds nothing where slotpad writes zeros: the way back from
// slotpad.
//
//   slotflat [-1d] [-k SIZE] [--] SLOT PLAIN

#include <getopt.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disks.h"
#include "image_file.h"
#include "plan.h"
#include "slot_copy.h"
#include "slot_layout.h"
#include "tool.h"

namespace {

constexpr char kUsage[] = "usage: slotflat [-1d] [-k SIZE] [--] SLOT PLAIN\n";

constexpr char kHelp[] =
    "Writes the sectors of a slot image, the first 256 bytes of every\n"
    "512-byte slot, as a plain sector image: the way back from slotpad.\n"
    "Refuses a slot image that holds data where slotpad writes zeros.\n"
    "\n"
    "  -1d        the slot image has a blank side after every sixteenth\n"
    "             slot, as slotpad -1d writes it: checked and dropped\n"
    "  -k SIZE    write the first SIZE bytes of sectors (digits, k for 1024\n"
    "             bytes); the rest must be slotpad's 0xFF fill\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "PLAIN - is standard output.\n";

// The switch of slotpad's layout, one word as slotpad takes it.
constexpr char kOneSidedSwitch[] = "-1d";

// A size is at most this many bytes, so that a kilobyte figure times 1024
// and a sector count always fit 64 bits.
constexpr std::int64_t kLargestSize = INT64_MAX / 1024;
constexpr std::int64_t kKilobyte = 1024;

// Room for a message about a slot image.
constexpr std::size_t kMessageBytes = 128;

// The output's stream buffer; the slot image is read through the pass's
// own block.
constexpr std::size_t kOutputBufferBytes = 32 * 1024;
char output_buffer[kOutputBufferBytes];

[[noreturn]] void usage_error(const char* what, const char* detail) {
  ::usage_error("slotflat", kUsage, what, detail);
}

// Takes every -1d before "--" out of argv, as a word of its own, so that
// getopt never reads it as -1 and -d; true when there was one.
bool take_out_one_sided(int* argc, char** argv) {
  bool one_sided = false;
  bool options_ended = false;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) options_ended = true;
    if (!options_ended && std::strcmp(argv[i], kOneSidedSwitch) == 0) {
      one_sided = true;
      continue;
    }
    argv[kept++] = argv[i];
  }
  argv[kept] = nullptr;
  *argc = kept;
  return one_sided;
}

// SIZE: decimal digits and an optional k for 1024 bytes; -1 for anything
// else, or a size too large to be one.
std::int64_t read_size(const char* text) {
  std::int64_t value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > kLargestSize) return -1;
  }
  if (p == text) return -1;
  if (*p == 'k') {
    value *= kKilobyte;
    ++p;
  }
  return *p == '\0' ? value : -1;
}

// What the command line asks for.
struct Request {
  bool one_sided;
  std::int64_t keep;  // -1: every sector
  const char* slot_name;
  const char* output_name;
};

// Reads the command line, or ends the run with a usage error. Options may
// come before, between or after the two operands; "--" ends them, and a
// lone "-" is an operand.
Request read_command_line(int argc, char** argv) {
  static const char* const kMissing[] = {"-k: missing SIZE"};
  const CommandLine line{"slotflat", kUsage, kHelp, "k:", kMissing};
  Request request{take_out_one_sided(&argc, argv), -1, nullptr, nullptr};
  TwoOperands operands{nullptr, nullptr, 0};
  for (int found; (found = read_option(argc, argv, line)) != -1;) {
    if (found == 1) {
      take_operand(line, &operands);
    } else {
      request.keep = read_size(optarg);
      if (request.keep < 0) usage_error("-k: bad size ", optarg);
    }
  }
  require_operands(line, operands, "SLOT", "PLAIN");
  request.slot_name = operands.input;
  request.output_name = operands.output;
  return request;
}

// A slot image that holds a D88 disk is the user's disk given in the wrong
// place: its plain image is sectflat's to write.
void refuse_d88_image(OutputPlan* output, const char* slot_name, int slot_fd) {
  const DiskTest disk = holds_d88_disk(slot_fd);
  if (disk.answer == DiskAnswer::kUnreadable) {
    die_abandoning(output, slot_name, disk.error);
  }
  if (disk.holds()) {
    report_text(slot_name, "is a D88 image; sectflat writes its plain image");
    abandon_and_exit(output);
  }
}

void report_finding(const char* slot_name, const SlotFinding& finding,
                    std::int64_t keep) {
  char text[kMessageBytes] = "";
  const auto slot = static_cast<unsigned long long>(finding.slot);
  const auto byte = static_cast<unsigned long long>(finding.byte);
  switch (finding.fault) {
    case SlotFault::kZeroHalf:
      std::snprintf(text, sizeof text,
                    "slot %llu holds data past its %zu bytes (byte %llu)", slot,
                    kSectorBytes, byte);
      break;
    case SlotFault::kBlankSide:
      std::snprintf(text, sizeof text,
                    "the blank side after slot %llu holds data (byte %llu); "
                    "without %s it is kept",
                    slot, byte, kOneSidedSwitch);
      break;
    case SlotFault::kFill:
      std::snprintf(text, sizeof text,
                    "byte %llu of the sectors is not 0xFF fill; "
                    "-k %lld would drop it",
                    byte, static_cast<long long>(keep));
      break;
    case SlotFault::kNone:
      break;
  }
  report_text(slot_name, text);
}

// Ends a run whose pass failed: the fault, or the failed read or write, is
// reported, and the output abandoned (a temporary file goes).
[[noreturn]] void end_failed_pass(OutputPlan* output,
                                  const SlotCopyResult& result,
                                  const Request& request) {
  if (result.status == SlotCopyStatus::kReadFailed) {
    die_abandoning(output, request.slot_name, result.error);
  }
  if (result.status == SlotCopyStatus::kWriteFailed) {
    die_abandoning(output, request.output_name, result.error);
  }
  report_finding(request.slot_name, result.finding, request.keep);
  abandon_and_exit(output);
}

}  // namespace

int main(int argc, char** argv) {
  if (!start_tool()) return 1;
  const Request request = read_command_line(argc, argv);
  const char* slot_name = request.slot_name;

  // A FIFO or a pipe is refused here: the slot image is read by position.
  int slot_fd = -1;
  die_unless(open_image(slot_name, &slot_fd), slot_name);

  // Refused by name before any work; compared with the slot image again,
  // and an existing D88 disk kept, when the output is opened and when a
  // temporary file takes the place of its name. Static for its size.
  static OutputPlan output;
  plan_output_or_die(OutputRequest{request.output_name, slot_name, slot_fd,
                                   WriteMode::kReplace, kD88DisksKept, true,
                                   output_buffer, sizeof output_buffer},
                     &output);

  // A replacement's temporary file is made first: its keep test comes
  // before the refusals of the slot image, which then remove it.
  std::FILE* out = open_temporary_output(&output);
  if (out == nullptr && !output.opening.ok()) {
    fail_output(&output, output.opening);
  }
  refuse_d88_image(&output, slot_name, slot_fd);
  std::int64_t length = 0;
  const ReadResult measured = file_length(slot_fd, &length);
  if (!measured.ok) die_abandoning(&output, slot_name, measured.error);
  const std::uint64_t sector_bytes =
      sector_bytes_of(static_cast<std::uint64_t>(length), request.one_sided);
  if (request.keep >= 0 &&
      sector_bytes < static_cast<std::uint64_t>(request.keep)) {
    char text[kMessageBytes];
    std::snprintf(text, sizeof text,
                  "holds %llu bytes of sectors, fewer than %lld",
                  static_cast<unsigned long long>(sector_bytes),
                  static_cast<long long>(request.keep));
    report_text(slot_name, text);
    abandon_and_exit(&output);
  }

  // A replacement is checked while it is copied into its temporary file,
  // so that the slot image is read once, and the file goes at the first
  // fault; another output is checked first, so that a slot image that
  // breaks a rule never touches it.
  static SlotCopyWork work;
  if (out == nullptr) {
    const SlotCopyResult checked = copy_slot_image(
        slot_fd, length, request.one_sided, request.keep, nullptr, &work);
    if (checked.status != SlotCopyStatus::kDone) {
      end_failed_pass(&output, checked, request);
    }
    out = open_output(&output);
    if (out == nullptr) fail_output(&output, output.opening);
  }
  // The copy after a check reads the image again, and checks it again:
  // the file may have changed since.
  const SlotCopyResult copied = copy_slot_image(
      slot_fd, length, request.one_sided, request.keep, out, &work);
  if (copied.status != SlotCopyStatus::kDone) {
    end_failed_pass(&output, copied, request);
  }
  finish_output_or_die(&output);
  close(slot_fd);
  return 0;
}
