// The lines of sectlist -c: standard output holds only what sh runs, the
// commands; everything else goes to standard error as messages, which sh
// would swallow as comments.
#include <cstdio>

#include "command_lines.h"
#include "names.h"
#include "other_images.h"
#include "tool.h"
#include "views.h"

namespace {

// "sectlist: NAME: " or "sectlist: NAME disk K: ", the name as every
// message shows it.
void start_message(const ImageName& image, const ImageWalk& w) {
  std::fputs("sectlist: ", stderr);
  print_message_name(stderr, image.name);
  if (w.disks > 1) std::fprintf(stderr, " disk %d", w.extent.number);
  std::fputs(": ", stderr);
}

// Why the disk gets no command.
void print_refused(const DiskModel& m) {
  start_message(*m.image, *m.walk);
  const Output* out = m.script_output;
  if (out == nullptr) {
    std::fputs("refused by sectflat: ", stderr);
    print_refusal(stderr, *m.walk);
  } else if (out->no_command == NoCommand::kLink) {
    print_message_name(stderr, out->path);
    std::fputs(" is a symbolic link; -c does not write through links", stderr);
  } else {
    std::fputs("no command: ", stderr);
    print_no_command_reason(stderr, *out);
  }
  std::fputc('\n', stderr);
}

// ", 2 refused" for a part that is not 0.
void print_part(int n, const char* what) {
  if (n > 0) std::fprintf(stderr, ", %d %s", n, what);
}

// Counts one disk whose case in -c is |c|.
void count_case(ScriptCase c, ScriptTally* tally) {
  ++tally->disks;
  switch (c) {
    case ScriptCase::kCommand:
      ++tally->commands;
      return;
    case ScriptCase::kExists:
      ++tally->existing;
      return;
    case ScriptCase::kRefused:
      ++tally->refused;
      return;
  }
}

}  // namespace

void print_script(const DiskModel& m) {
  const ImageName& image = *m.image;
  const ImageWalk& w = *m.walk;
  switch (m.script) {
    case ScriptCase::kRefused:
      print_refused(m);
      return;
    case ScriptCase::kExists:
      start_message(image, w);
      print_message_name(stderr, m.script_output->path);
      std::fputs(" exists; -r replaces it\n", stderr);
      return;
    case ScriptCase::kCommand:
      break;
  }
  if (m.salvage) {
    start_message(image, w);
    std::fprintf(stderr, "salvaged with -f 0x%02x: ", image.fill);
    print_refusal(stderr, w);
    std::fputc('\n', stderr);
  }
  print_flat_words(image, w, m.plain, m.salvage);
  if (m.found_slot) {
    std::fputs(" && ", stdout);
    print_slot_words(image, w);
  }
  std::putchar('\n');
}

void print_script_rename(const char* name) {
  std::fputs("sectlist: ", stderr);
  print_message_name(stderr, name);
  std::fputs(": must be renamed to be copied\n", stderr);
}

void count_script(const DiskModel& m, ScriptTally* tally) {
  count_case(m.script, tally);
}

void count_other_script(const OtherImage& other, ScriptTally* tally) {
  if (other.kind != OtherKind::kSlot) {
    ++tally->others;
    return;
  }
  count_case(other.script, tally);
}

void print_script_summary(const ScriptTally& t) {
  if (t.commands == t.disks && t.others == 0 && t.unread == 0) return;
  std::fprintf(stderr, "sectlist: %d disk%s: %d command%s", t.disks,
               plural(t.disks), t.commands, plural(t.commands));
  print_part(t.existing, "with outputs that exist");
  print_part(t.refused, "refused");
  if (t.others == 1) {
    std::fputs("; 1 file is not a disk", stderr);
  } else if (t.others > 1) {
    std::fprintf(stderr, "; %d files are not disks", t.others);
  }
  std::fputc('\n', stderr);
}
