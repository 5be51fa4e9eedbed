// A shim for the tests, preloaded into a tool (LD_PRELOAD), that plays the
// rest of the system around the exchange of a replaced output's name:
//
//   EXCHANGE_SHIM_NAME     the name (in its folder) whose exchanges it
//                          watches: renameat2 with RENAME_EXCHANGE and this
//                          name as the second; every other call goes on as
//                          it is;
//   EXCHANGE_SHIM_MOVE_IN  a file of that folder renamed over the name just
//                          before the first of them, as another process
//                          could between the tool's test and its exchange;
//   EXCHANGE_SHIM_FAIL     the number of the one that fails, from 1, with
//   EXCHANGE_SHIM_ERRNO    this error number.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>

#include <cstdlib>
#include <cstring>

namespace {

using Renameat2 = int (*)(int, const char*, int, const char*, unsigned);

int exchanges = 0;

int number_from(const char* variable) {
  const char* text = std::getenv(variable);
  return text == nullptr ? 0 : std::atoi(text);
}

}  // namespace

extern "C" int renameat2(int old_dir, const char* old_name, int new_dir,
                         const char* new_name, unsigned flags) {
  static const auto real =
      reinterpret_cast<Renameat2>(dlsym(RTLD_NEXT, "renameat2"));
  const char* watched = std::getenv("EXCHANGE_SHIM_NAME");
  if ((flags & RENAME_EXCHANGE) == 0 || watched == nullptr ||
      std::strcmp(new_name, watched) != 0) {
    return real(old_dir, old_name, new_dir, new_name, flags);
  }
  ++exchanges;
  const char* move_in = std::getenv("EXCHANGE_SHIM_MOVE_IN");
  if (exchanges == 1 && move_in != nullptr &&
      real(new_dir, move_in, new_dir, new_name, 0) != 0) {
    return -1;
  }
  if (exchanges == number_from("EXCHANGE_SHIM_FAIL")) {
    errno = number_from("EXCHANGE_SHIM_ERRNO");
    return -1;
  }
  return real(old_dir, old_name, new_dir, new_name, flags);
}
