// slotpad: turns the plain sector image NAME.bin (else NAME.dsk) into the slot
// image NAME.p31.
//
//   slotpad infile -minsize(Kbytes) [-1d]

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "guard.h"
#include "plan.h"
#include "slot_image.h"
#include "slot_names.h"
#include "tool.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (!start_tool()) return 1;
  if (argc != 3 && argc != 4) usage();

  // The whole first argument is the base name, so that no file is read or
  // written under a name the user did not give. The three names are equally
  // long; one that does not fit a path is refused as the system refuses it.
  const char* base_name = argv[1];
  char input_name[PATH_MAX];
  char output_name[PATH_MAX];
  if (!make_name(input_name, base_name, kPlainSuffix) ||
      !make_name(output_name, base_name, kSlotSuffix)) {
    print_message_name(stderr, base_name);
    std::fprintf(stderr, "%s: %s\n", kOlderPlainSuffix,
                 std::strerror(ENAMETOOLONG));
    std::exit(1);
  }

  // NAME.dsk is read only when there is no NAME.bin: one that is there but
  // cannot be opened is the user's image, and converting an older NAME.dsk
  // in its place would give a slot image of the wrong disk.
  std::FILE* input = std::fopen(input_name, "rb");
  if (input == nullptr) {
    if (errno != ENOENT && errno != ENOTDIR) die(input_name, errno);
    make_name(input_name, base_name, kOlderPlainSuffix);
    input = std::fopen(input_name, "rb");
    if (input == nullptr) die(input_name, errno);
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

  // Refused here by name, before any work; the output is compared with the
  // input again when it is opened, and an existing D88 disk is kept.
  OutputPlan output{};
  plan_output_or_die(
      OutputRequest{output_name, input_name, fileno(input), WriteMode::kInPlace,
                    kD88DisksKept, false, nullptr, 0},
      &output);

  // Static for its size.
  static SlotWork work;
  const SlotResult result = write_slot_image(input, opener_of(&output),
                                             minimum_size, one_sided, &work);
  switch (result.status) {
    case SlotStatus::kDone:
      break;
    case SlotStatus::kReadFailed:
      // What was converted before the failure stays in the output.
      report(input_name, result.error_number);
      if (result.write_error_number != 0) {
        report(output_name, result.write_error_number);
      } else if (output.stream != nullptr) {
        const OutputResult closed = finish_output(&output);
        if (!closed.ok()) report(output_name, closed.error);
      }
      std::exit(1);
    case SlotStatus::kOpenFailed:
      fail_output(&output, output.opening);
    case SlotStatus::kWriteFailed:
      die(output_name, result.error_number);
  }

  // A conversion with nothing to write still leaves an empty NAME.p31.
  std::fclose(input);
  finish_output_or_die(&output);
  return 0;
}
