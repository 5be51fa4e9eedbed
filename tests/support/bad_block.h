// Runs a tool with a bad block in one of its files: the pread shim fails
// every read of |file| that reaches byte |from| or beyond with EIO.
#ifndef TESTS_SUPPORT_BAD_BLOCK_H_
#define TESTS_SUPPORT_BAD_BLOCK_H_

#include <filesystem>
#include <string>

#include "cli.h"

namespace testing_support {

inline RunOptions with_bad_block(const std::filesystem::path& file,
                                 long long from) {
  RunOptions options;
  options.environment = {
      "LD_PRELOAD=" PREAD_SHIM_PATH, "PREAD_SHIM_FILE=" + file.string(),
      "PREAD_SHIM_FROM=" + std::to_string(from),
      // The shim comes before a sanitizer's runtime in the process.
      "ASAN_OPTIONS=verify_asan_link_order=0"};
  return options;
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_BAD_BLOCK_H_
