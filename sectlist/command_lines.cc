/*
 * Turns what is known of a disk and its outputs into one line of text: a sectcut, sectflat or
 * slotpad command with its notes, or the reason why there is none. Each command printer first
 * tests no_command and hands a refused output to print_no_command, which words some cases itself
 * and passes the others to print_no_command_reason. A Notes object runs through the rest of the
 * line, so that its first note opens the shell comment and later ones continue it. The Output
 * values must have been filled beforehand, since nothing here looks one up.
 */
#include "command_lines.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "names.h"
#include "tool.h"

namespace {

// A path on |stream|: a word for sh in the listing on standard output, a
// name as every message shows it on standard error.
void print_path(std::FILE* stream, const char* path) {
  // The stream also chooses the escaping: a path in the listing has to survive being pasted into
  // sh, while one in a message is only read.
  if (stream == stdout) {
    print_shell_word(path);
  } else {
    print_message_name(stream, path);
  }
}

// An image's name on |stream|, escaped as the listing or as a message.
void print_image(std::FILE* stream, const char* name) {
  if (stream == stdout) {
    print_name(name);
  } else {
    print_message_name(stream, name);
  }
}

// Whether a no-command line is followed by what the command would have
// written: not for the lines that say where the command is.
bool tells_size(const Output& out) {
  // The output path is at fault in neither of these two cases; the line only points to sectlist
  // -c, so a size after it would explain nothing.
  return out.no_command != NoCommand::kNotUtf8 &&
         out.no_command != NoCommand::kSeparator;
}

// "327680 bytes: 40 cylinders, 2 sides, 16 sectors of 256 bytes".
void print_geometry(const DiskGeometry& g) {
  std::printf("%lld bytes: %d cylinder%s, %d side%s, %d sector%s of %d bytes",
              static_cast<long long>(g.output_bytes), g.cylinders,
              plural(g.cylinders), sides_written(g), plural(sides_written(g)),
              g.sectors, plural(g.sectors), sector_data_size(g.size_code));
}

// The sectors that sectflat warns of when it writes the disk strictly: each
// with a deleted mark or a status, once.
int sectors_warned_of(const DiskVerdict& v) {
  if (v.flat == nullptr) return 0;
  int sectors = 0;
  for (int i = 0; i < v.flat->note_count; ++i) {
    const FlatNote& n = v.flat->notes[i];
    // Only the note just before is compared, so this relies on the grouping. Notes for R 5, 5 and
    // 6 of one track side count 1 + 0 + 1 = 2 sectors.
    const FlatNote* before = i > 0 ? &v.flat->notes[i - 1] : nullptr;
    // The notes of one sector come one after the other.
    sectors += before == nullptr || before->cylinder != n.cylinder ||
               before->side != n.side || before->r != n.r;
  }
  return sectors;
}

}  // namespace

void print_no_command(const Output& out) {
  switch (out.no_command) {
    case NoCommand::kNone:
      return;
    case NoCommand::kRename:
      std::fputs("no command: the image's name must be renamed to be copied",
                 stdout);
      return;
    case NoCommand::kNotUtf8:
      std::fputs(
          "no command here: the name is not UTF-8; sectlist -c prints "
          "the command",
          stdout);
      return;
    case NoCommand::kSeparator:
      std::fputs(
          "no command here: the name holds U+2028 or U+2029; sectlist "
          "-c prints the command",
          stdout);
      return;
    // The remaining reasons concern the output rather than the image's name, and share their
    // wording with the messages on standard error.
    default:
      std::fputs("no command: ", stdout);
      print_no_command_reason(stdout, out);
  }
}

// Adds at most one note, through the caller's Notes, so that its separator fits whatever was
// printed before. The link case comes first because writing through a link does not replace the
// link itself; a dangling one counts as existing too.
void note_replaces(const ImageName& image, const Output& out, Notes* notes) {
  if (!out.exists || image.style == CommandStyle::kScript) return;
  notes->next();
  if (out.link) {
    print_shell_word(out.path);
    std::fputs(" is a symbolic link", stdout);
    return;
  }
  std::fputs("replaces the existing ", stdout);
  print_shell_word(out.path);
}

void print_no_command_reason(std::FILE* stream, const Output& out) {
  // The first three reasons are complete sentences of their own and return before "the output " is
  // printed. The two about length leave the path out, since it did not fit.
  if (out.no_command == NoCommand::kNameTooLong) {
    std::fprintf(stream, "the output name would be longer than %zu bytes",
                 kLongestName);
    return;
  }
  // PATH_MAX counts the terminating zero, so the longest path is one byte less: 4095 where
  // PATH_MAX is 4096.
  if (out.no_command == NoCommand::kPathTooLong) {
    std::fprintf(stream, "the output's path would be longer than %d bytes",
                 PATH_MAX - 1);
    return;
  }
  if (out.no_command == NoCommand::kUnreadable) {
    print_path(stream, out.path);
    std::fprintf(stream, " cannot be read: %s", std::strerror(out.error));
    return;
  }
  std::fputs("the output ", stream);
  print_path(stream, out.path);
  switch (out.no_command) {
    case NoCommand::kIsImage:
      std::fputs(" would be the image itself", stream);
      break;
    case NoCommand::kListed:
      std::fputs(" would replace ", stream);
      print_image(stream, out.other);
      std::fputs(", an image listed too", stream);
      break;
    case NoCommand::kHoldsDisk:
      std::fputs(" is a D88 image, which is not replaced", stream);
      break;
    case NoCommand::kShared:
      std::fputs(" would also be written for ", stream);
      print_image(stream, out.other);
      break;
    case NoCommand::kLink:
      std::fputs(" is a symbolic link", stream);
      break;
    // The reasons that print_no_command words itself have no text here and would leave the
    // sentence unfinished.
    default:
      break;
  }
}

void print_cut_command(const ImageName& image, const Output& out, Run run,
                       int interleaved, int tracks) {
  if (out.no_command != NoCommand::kNone) {
    print_no_command(out);
    if (tells_size(out)) {
      std::printf(" (range 0 1 %d %d, %lld bytes)", run.end_track,
                  run.end_sector, run.bytes);
    }
    return;
  }
  std::fputs("sectcut ", stdout);
  print_shell_word(image.name);
  std::putchar(' ');
  print_shell_word(out.path);
  std::printf(" 0 1 %d %d", run.end_track, run.end_sector);
  // The size is always the first note, so the line reads "  # 4096 bytes" and whatever
  // note_replaces adds follows after "; ".
  Notes notes;
  notes.next();
  std::printf("%lld bytes", run.bytes);
  // The noun agrees with the total and the verb with the interleaved count: 1 of 40 gives "1 of 40
  // tracks is interleaved".
  if (interleaved > 0) {
    std::printf(
        ", in stored order: %d of %d track%s %s interleaved; "
        "sectflat writes R order",
        interleaved, tracks, plural(tracks), interleaved == 1 ? "is" : "are");
  }
  note_replaces(image, out, &notes);
}

void print_flat_command(const ImageName& image, const ImageWalk& w,
                        const Output& out, bool salvage) {
  // A refused disk still shows the size in brackets, taken from the same geometry that the
  // command's note would use: the salvage one when salvaging, else the strict one.
  if (out.no_command != NoCommand::kNone) {
    print_no_command(out);
    if (tells_size(out)) {
      std::fputs(" (", stdout);
      print_geometry(salvage ? w.verdict.salvage_geometry : w.verdict.geometry);
      std::putchar(')');
    }
    return;
  }
  print_flat_words(image, w, out, salvage);
  Notes notes;
  notes.next();
  print_geometry(salvage ? w.verdict.salvage_geometry : w.verdict.geometry);
  // A salvage is not counted, as the count describes a strict write. The note appears in the
  // default listing alone; records and scripts go without it.
  const int warned = salvage ? 0 : sectors_warned_of(w.verdict);
  if (image.style == CommandStyle::kListing && warned > 0) {
    notes.next();
    std::printf("sectflat warns of %d sector%s", warned, plural(warned));
  }
  note_replaces(image, out, &notes);
}

void print_flat_words(const ImageName& image, const ImageWalk& w,
                      const Output& out, bool salvage) {
  std::fputs("sectflat ", stdout);
  // The fill is written as two hex digits, so 5 becomes 0x05 and the default 0xe5. The disk number
  // follows only for a file of several disks, where sectflat has to be told which one.
  if (salvage) std::printf("-f 0x%02x ", salvage_fill(image));
  if (w.disks > 1) std::printf("-d %d ", w.extent.number);
  // sectflat reads options after its operands too.
  if (image.name[0] == '-' || out.path[0] == '-') std::fputs("-- ", stdout);
  print_shell_word(image.name);
  std::putchar(' ');
  print_shell_word(out.path);
}

void print_slot_words(const ImageName& image, const ImageWalk& w) {
  char base[kOutputPathBytes];
  // The base takes the same name, folder and disk tag as find_output gives the plain and slot
  // outputs, so that slotpad's files match the paths that were checked.
  output_path(base, OutputOf{image.name, image.folder, disk_tag(w)}, "");
  std::fputs("slotpad ", stdout);
  print_shell_word(base);
  std::fputs(sides_written(w.verdict.geometry) == 1 ? " -0 -1d" : " -0",
             stdout);
}

void print_slot_command(const ImageName& image, const ImageWalk& w,
                        const Output& plain, const Output& slot) {
  const DiskGeometry& g = w.verdict.geometry;
  // The geometry is tested before either output is read, because build_disk_model fills the slot
  // output only for a disk that fits.
  if (!slot_image_fits(w)) {
    std::printf(
        "none: a slot image holds %d sectors of %d bytes a track; "
        "this disk has %d of %d",
        kSlotSectors, sector_data_size(kSlotSizeCode), g.sectors,
        sector_data_size(g.size_code));
    return;
  }
  // slotpad reads sectflat's output: without its command, slotpad's would
  // read something else.
  const Output& out = plain.no_command != NoCommand::kNone ? plain : slot;
  if (out.no_command != NoCommand::kNone) {
    print_no_command(out);
    return;
  }
  // No size is printed here, so a note from note_replaces is the first and opens the shell comment
  // itself.
  print_slot_words(image, w);
  Notes notes;
  note_replaces(image, out, &notes);
}
