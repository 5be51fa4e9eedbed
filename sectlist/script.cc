// The lines of sectlist -c: standard output holds only what sh runs, the
// commands and comments.
#include <cstdio>

#include "command_lines.h"
#include "names.h"
#include "views.h"

namespace {

// "# NAME: " or "# NAME disk K: ", the name escaped as the listing shows
// it, so that no name breaks the line.
void start_comment(const ImageName& image, const ImageWalk& w) {
  std::fputs("# ", stdout);
  print_name(image.name);
  if (w.disks > 1) std::printf(" disk %d", w.extent.number);
  std::fputs(": ", stdout);
}

void print_no_command_comment(const ImageName& image, const ImageWalk& w,
                              const Output& out) {
  start_comment(image, w);
  std::fputs("no command: ", stdout);
  print_no_command_reason(out);
  std::putchar('\n');
}

}  // namespace

void print_script(const DiskModel& m) {
  const ImageName& image = *m.image;
  const ImageWalk& w = *m.walk;
  if (!m.strict) {
    start_comment(image, w);
    std::fputs("refused by sectflat: ", stdout);
    print_refusal(w);
    std::putchar('\n');
    return;
  }
  if (m.plain.no_command != NoCommand::kNone) {
    print_no_command_comment(image, w, m.plain);
    return;
  }
  print_flat_words(image, w, m.plain, false);
  if (!m.slot_fits) {
    std::putchar('\n');
    return;
  }
  if (m.slot.no_command != NoCommand::kNone) {
    std::putchar('\n');
    print_no_command_comment(image, w, m.slot);
    return;
  }
  std::fputs(" && ", stdout);
  print_slot_words(image, w);
  std::putchar('\n');
}

void print_script_rename(const char* name) {
  std::fputs("# ", stdout);
  print_name(name);
  std::fputs(": must be renamed to be copied\n", stdout);
}
