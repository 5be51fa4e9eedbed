// Runs a tool with a shim library preloaded, which plays what the rest of
// the system may do: a bad block in a file (pread_shim.cc), or a name
// moved or an exchange refused around an output's last step
// (exchange_shim.cc).
#ifndef TESTS_SUPPORT_SHIMS_H_
#define TESTS_SUPPORT_SHIMS_H_

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"

namespace testing_support {

/// A run with |shim| preloaded and |variables| set for it. Under the
/// sanitizers the shim comes before their runtime, which they allow when
/// told; their other options stay.
inline RunOptions preloading(
    const std::string& shim,
    const std::vector<std::pair<std::string, std::string>>& variables) {
  RunOptions options;
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.environment = {
      "LD_PRELOAD=" + shim,
      "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
          ":verify_asan_link_order=0"};
  for (const auto& [name, value] : variables) {
    options.environment.push_back(name + "=" + value);
  }
  return options;
}

/// A run in which every read of |file| that reaches byte |from| or beyond
/// fails with EIO.
inline RunOptions with_bad_block(const std::filesystem::path& file,
                                 long long from) {
  return preloading(PREAD_SHIM_PATH,
                    {{"PREAD_SHIM_FILE", file.string()},
                     {"PREAD_SHIM_FROM", std::to_string(from)}});
}

/// A run in which only the |nth| read of |file| fails with EIO.
inline RunOptions with_failing_read(const std::filesystem::path& file,
                                    int nth) {
  return preloading(PREAD_SHIM_PATH, {{"PREAD_SHIM_FILE", file.string()},
                                      {"PREAD_SHIM_NTH", std::to_string(nth)}});
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_SHIMS_H_
