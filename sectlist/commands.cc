#include "commands.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "guard.h"
#include "names.h"

namespace {

// What sectflat writes for a sector that it cannot take when it salvages a
// disk: the byte that formatting leaves in every sector.
constexpr char kSalvageFill[] = "0xe5";

// The one geometry of a slot image's tracks.
constexpr int kSlotSectors = 16;
constexpr int kSlotSizeCode = 1;

// The "-K" of disk K's outputs in a file of several disks; none for a file
// of one, whose outputs are named as they always were.
int disk_tag(const ImageWalk& w) { return w.disks > 1 ? w.extent.number : 0; }

const char* suffix_of(CommandOutput kind) {
  switch (kind) {
    case CommandOutput::kSide0:
      return kSide0Suffix;
    case CommandOutput::kFlat:
      return kFlatSuffix;
    case CommandOutput::kSlot:
      break;
  }
  return kSlotSuffix;
}

// Why the names keep a command from being printed in |image|'s style, or
// kNone.
NoCommand name_problem(const ImageName& image) {
  if (name_kind(image.name) == NameKind::kControl) return NoCommand::kRename;
  if (image.style == CommandStyle::kScript) return NoCommand::kNone;
  const bool folder_plain =
      image.folder == nullptr || name_kind(image.folder) == NameKind::kPlain;
  if (name_kind(image.name) != NameKind::kPlain || !folder_plain) {
    return NoCommand::kNotUtf8;
  }
  if (image.style == CommandStyle::kRecord &&
      (has_separator(image.name) ||
       (image.folder != nullptr && has_separator(image.folder)))) {
    return NoCommand::kSeparator;
  }
  return NoCommand::kNone;
}

// "no command: ...", or the line that says where a command is.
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
    default:
      std::fputs("no command: ", stdout);
      print_no_command_reason(out);
  }
}

// Whether a no-command line is followed by what the command would have
// written: not for the lines that say where the command is.
bool tells_size(const Output& out) {
  return out.no_command != NoCommand::kNotUtf8 &&
         out.no_command != NoCommand::kSeparator;
}

// The notes that follow a command: "  # " before the first, "; " before
// each other.
struct Notes {
  bool any = false;
  void next() {
    std::fputs(any ? "; " : "  # ", stdout);
    any = true;
  }
};

// "replaces the existing NAME", when the output exists; never for sh,
// whose lines stand alone.
void note_replaces(const ImageName& image, const Output& out, Notes* notes) {
  if (!out.exists || image.style == CommandStyle::kScript) return;
  notes->next();
  std::fputs("replaces the existing ", stdout);
  print_shell_word(out.path);
}

// "327680 bytes: 40 cylinders, 2 sides, 16 sectors of 256 bytes".
void print_geometry(const DiskGeometry& g) {
  std::printf("%lld bytes: %d cylinder%s, %d side%s, %d sector%s of %d bytes",
              static_cast<long long>(g.output_bytes), g.cylinders,
              plural(g.cylinders), sides_written(g), plural(sides_written(g)),
              g.sectors, plural(g.sectors), sector_data_size(g.size_code));
}

}  // namespace

void find_output(const ImageName& image, const ImageWalk& w, CommandOutput kind,
                 Output* out) {
  out->exists = false;
  out->other = nullptr;
  out->error = 0;
  out->path[0] = '\0';
  out->no_command = name_problem(image);
  if (out->no_command != NoCommand::kNone) return;
  const OutputOf of{image.name, image.folder,
                    kind == CommandOutput::kSide0 ? 0 : disk_tag(w)};
  switch (output_path(out->path, of, suffix_of(kind))) {
    case NameFit::kFits:
      break;
    case NameFit::kNameTooLong:
      out->no_command = NoCommand::kNameTooLong;
      return;
    case NameFit::kPathTooLong:
      out->no_command = NoCommand::kPathTooLong;
      return;
  }
  struct stat existing;
  out->exists = lstat(out->path, &existing) == 0;
  if (out->exists) {
    if (stat(out->path, &existing) == 0 && same_file(existing, w.file)) {
      out->no_command = NoCommand::kIsImage;
      return;
    }
    out->other = listed_image(out->path, image.listed, image.listed_count);
    if (out->other != nullptr) {
      out->no_command = NoCommand::kListed;
      return;
    }
    const DiskTest kept = test_kept_disk(out->path);
    if (kept.holds()) {
      out->no_command = NoCommand::kKept;
      return;
    }
    if (kept.answer == DiskAnswer::kUnreadable) {
      out->no_command = NoCommand::kUnreadable;
      out->error = kept.error;
      return;
    }
  }
  out->other = shared_output(out->path, image.index, image.listed,
                             image.listed_count, image.folder);
  if (out->other != nullptr) out->no_command = NoCommand::kShared;
}

void print_no_command_reason(const Output& out) {
  if (out.no_command == NoCommand::kNameTooLong) {
    std::printf("the output name would be longer than %zu bytes", kLongestName);
    return;
  }
  if (out.no_command == NoCommand::kPathTooLong) {
    std::printf("the output's path would be longer than %d bytes",
                PATH_MAX - 1);
    return;
  }
  if (out.no_command == NoCommand::kUnreadable) {
    print_shell_word(out.path);
    std::printf(" cannot be read: %s", std::strerror(out.error));
    return;
  }
  std::fputs("the output ", stdout);
  print_shell_word(out.path);
  switch (out.no_command) {
    case NoCommand::kIsImage:
      std::fputs(" would be the image itself", stdout);
      break;
    case NoCommand::kListed:
      std::fputs(" would replace ", stdout);
      print_name(out.other);
      std::fputs(", an image listed too", stdout);
      break;
    case NoCommand::kKept:
      std::fputs(" is a D88 image, which is not replaced", stdout);
      break;
    case NoCommand::kShared:
      std::fputs(" would also be written for ", stdout);
      print_name(out.other);
      break;
    default:
      break;
  }
}

void print_cut_command(const ImageName& image, const ImageWalk& w, Run run,
                       int interleaved, int tracks) {
  Output out;
  find_output(image, w, CommandOutput::kSide0, &out);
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
  Notes notes;
  notes.next();
  std::printf("%lld bytes", run.bytes);
  if (interleaved > 0) {
    std::printf(
        ", in stored order: %d of %d track%s %s interleaved; "
        "sectflat writes R order",
        interleaved, tracks, plural(tracks), interleaved == 1 ? "is" : "are");
  }
  note_replaces(image, out, &notes);
}

void print_flat_command(const ImageName& image, const ImageWalk& w,
                        bool salvage) {
  Output out;
  find_output(image, w, CommandOutput::kFlat, &out);
  if (out.no_command != NoCommand::kNone) {
    print_no_command(out);
    if (tells_size(out)) {
      std::fputs(" (", stdout);
      print_geometry(w.disk.geometry);
      std::putchar(')');
    }
    return;
  }
  print_flat_words(image, w, out, salvage);
  Notes notes;
  notes.next();
  print_geometry(w.disk.geometry);
  note_replaces(image, out, &notes);
}

void print_flat_words(const ImageName& image, const ImageWalk& w,
                      const Output& out, bool salvage) {
  std::fputs("sectflat ", stdout);
  if (salvage) std::printf("-f %s ", kSalvageFill);
  if (w.disks > 1) std::printf("-d %d ", w.extent.number);
  // sectflat reads options after its operands too.
  if (image.name[0] == '-' || out.path[0] == '-') std::fputs("-- ", stdout);
  print_shell_word(image.name);
  std::putchar(' ');
  print_shell_word(out.path);
}

void print_slot_words(const ImageName& image, const ImageWalk& w) {
  char base[kOutputPathBytes];
  output_path(base, OutputOf{image.name, image.folder, disk_tag(w)}, "");
  std::fputs("slotpad ", stdout);
  print_shell_word(base);
  std::fputs(sides_written(w.disk.geometry) == 1 ? " -0 -1d" : " -0", stdout);
}

bool slot_image_fits(const ImageWalk& w) {
  return w.disk.geometry.sectors == kSlotSectors &&
         w.disk.geometry.size_code == kSlotSizeCode;
}

void print_slot_command(const ImageName& image, const ImageWalk& w) {
  const DiskGeometry& g = w.disk.geometry;
  if (!slot_image_fits(w)) {
    std::printf(
        "none: a slot image holds %d sectors of %d bytes a track; "
        "this disk has %d of %d",
        kSlotSectors, sector_data_size(kSlotSizeCode), g.sectors,
        sector_data_size(g.size_code));
    return;
  }
  Output out;
  find_output(image, w, CommandOutput::kFlat, &out);
  if (out.no_command == NoCommand::kNone) {
    find_output(image, w, CommandOutput::kSlot, &out);
  }
  if (out.no_command != NoCommand::kNone) {
    print_no_command(out);
    return;
  }
  print_slot_words(image, w);
  Notes notes;
  note_replaces(image, out, &notes);
}
