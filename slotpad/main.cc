// slotpad: turns the plain sector image NAME.bin (else NAME.dsk) into the slot
// image NAME.p31.
//
//   slotpad infile -minsize(Kbytes) [-1d]

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "slot_image.h"

namespace {

constexpr char kUsage[] = "Usage: slotpad infile -minsize(Kbytes) [-1d]\n";
constexpr char kOneSidedSwitch[] = "-1d";

// Kilobyte figures whose byte count fits the signed 32-bit minimum size.
constexpr long kMinKilobytes = -2097152;
constexpr long kMaxKilobytes = 2097151;

[[noreturn]] void usage() {
  std::fputs(kUsage, stderr);
  std::exit(1);
}

// Reports the failure held in |error_number| for |name| in perror form and
// ends the run.
[[noreturn]] void fail(const std::string& name, int error_number) {
  errno = error_number;
  std::perror(name.c_str());
  std::exit(1);
}

// Reads the kilobyte figure the way atoi would: leading white space, one
// sign, digits up to the first other character; no digits reads as 0.
// Returns false when the figure's byte count does not fit 32 bits.
bool read_kilobytes(const char* text, long* kilobytes) {
  errno = 0;
  const long value = std::strtol(text, nullptr, 10);
  if (errno == ERANGE || value < kMinKilobytes || value > kMaxKilobytes) {
    return false;
  }
  *kilobytes = value;
  return true;
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ignored;
  return std::filesystem::equivalent(a, b, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) usage();

  // The whole first argument is the base name, so that no file is read or
  // written under a name the user did not give.
  const std::string base_name = argv[1];

  std::string input_name = base_name + ".bin";
  std::FILE* input = std::fopen(input_name.c_str(), "rb");
  if (input == nullptr) {
    input_name = base_name + ".dsk";
    input = std::fopen(input_name.c_str(), "rb");
    if (input == nullptr) fail(input_name, errno);
  }

  // Every argument is checked before the output is opened, so that a bad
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

  const std::string output_name = base_name + ".p31";
  if (same_file(output_name, input_name)) {
    std::fprintf(stderr, "%s: same file as %s\n", output_name.c_str(),
                 input_name.c_str());
    std::exit(1);
  }
  std::FILE* output = std::fopen(output_name.c_str(), "wb");
  if (output == nullptr) fail(output_name, errno);

  const SlotResult result =
      write_slot_image(input, output, minimum_size, one_sided);
  if (result.status == SlotStatus::kReadFailed) {
    fail(input_name, result.error_number);
  }
  if (result.status == SlotStatus::kWriteFailed) {
    fail(output_name, result.error_number);
  }

  std::fclose(input);
  if (std::fclose(output) != 0) fail(output_name, errno);
  return 0;
}
