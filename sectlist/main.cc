// sectlist: shows what sectcut and sectflat read in D88 images: each side-0
// track with its sectors in stored order, where a copy would stop and why,
// and the commands that copy a whole side, flatten the whole disk and make
// its slot image.
//
//   sectlist [-l | -s] IMAGE...

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "guard.h"
#include "tool.h"
#include "image_file.h"
#include "image_walk.h"
#include "names.h"
#include "views.h"

namespace {

constexpr char kUsage[] = "usage: sectlist [-l | -s] IMAGE...\n";
constexpr char kHelp[] =
    "Lists D88 images as sectcut and sectflat read them, with the\n"
    "commands that copy a side, a whole disk and its slot image.\n"
    "\n"
    "  -l         one tab-separated line per sector that sectcut walks\n"
    "  -s         one line per image\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n";

// The walk reads a sector at a time and positions the image at each side-0
// track; sectcut reads through a buffer of the same size.
constexpr std::size_t kImageBufferBytes = 8 * 1024;
char image_buffer[kImageBufferBytes];

// Static for its size; each image's walk replaces the last.
ImageWalk walk;

enum class View { kDefault, kLong, kShort };

// Prints what is wrong with the command line, when |what| says, and the
// usage line, and exits.
[[noreturn]] void usage_error(const char* what, const char* detail) {
  ::usage_error("sectlist", kUsage, what, detail);
}

// Flushes and closes standard output; false, reported, when anything
// written to it was lost.
bool closed_standard_output() {
  const OutputResult closed = close_standard_output();
  if (!closed.ok()) report("standard output", closed.error);
  return closed.ok();
}

// Lists one image in |view|, or reports on standard error why it cannot.
// |separate| puts a blank line before the listing; |heading| its name, for a
// long listing among several.
bool list_image(const ImageName& listed, View view, bool separate,
                bool heading) {
  const char* name = listed.name;
  std::FILE* image = open_image(name);
  if (image == nullptr) {
    report(name, errno);
    return false;
  }
  std::setvbuf(image, image_buffer, _IOFBF, sizeof image_buffer);
  const ListStatus status = walk_image(image, &walk);
  const int walk_errno = errno;
  std::fclose(image);
  switch (status) {
    case ListStatus::kWalked:
      break;
    case ListStatus::kNotD88: {
      char text[kHeaderMessageBytes];
      format_header_test(text, walk.header);
      report_text(name, text);
      return false;
    }
    case ListStatus::kReadFailed:
      report(name, walk_errno);
      return false;
  }

  if (separate && view != View::kShort) std::putchar('\n');
  switch (view) {
    case View::kDefault:
      print_listing(listed, walk);
      break;
    case View::kLong:
      if (heading) {
        print_name(name);
        std::fputs(":\n", stdout);
      }
      print_long_listing(walk);
      break;
    case View::kShort:
      print_short_listing(listed, walk);
      break;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // No image opened later may take the number of a closed standard stream
  // and receive the listing or the messages.
  if (!start_tool()) return 1;

  // Options may come before, between and after the images, and are all
  // read before any image; "--" ends them, and "-" alone is the name of an
  // image, as every other word is. The images are gathered, in their order,
  // at the front of argv.
  View view = View::kDefault;
  char** const images = argv + 1;
  int count = 0;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    char* const arg = argv[i];
    if (options_ended || arg[0] != '-' || arg[1] == '\0') {
      images[count++] = arg;
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      options_ended = true;
      continue;
    }
    if (std::strcmp(arg, "--help") == 0) {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return closed_standard_output() ? 0 : 1;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::puts("sectlist (floppy-tools) " PROJECT_VERSION);
      return closed_standard_output() ? 0 : 1;
    }
    const View chosen = std::strcmp(arg, "-l") == 0   ? View::kLong
                        : std::strcmp(arg, "-s") == 0 ? View::kShort
                                                      : View::kDefault;
    if (chosen == View::kDefault) usage_error("unknown option ", arg);
    if (view != View::kDefault && view != chosen) {
      usage_error("-l and -s exclude each other", "");
    }
    view = chosen;
  }
  if (count == 0) usage_error(nullptr, nullptr);

  bool all_listed = true;
  bool listed_any = false;
  for (int i = 0; i < count && !std::ferror(stdout); ++i) {
    const ImageName listed{images[i], same_outputs(i, images, count), images,
                           count};
    if (list_image(listed, view, listed_any, count > 1)) {
      listed_any = true;
    } else {
      all_listed = false;
    }
  }
  const bool written = closed_standard_output();
  return all_listed && written ? 0 : 1;
}
