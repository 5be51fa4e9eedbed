/*
 * Works out the path that a command would write and decides whether the command may be printed.
 * find_output picks the disk tag and suffix and leaves the work to find_output_of, which tests the
 * names, builds the path, examines what already has that path and last looks for another listed
 * image with the same output. The first obstacle met is stored in no_command and ends the search;
 * kNone means that none was found.
 */
#include "commands.h"

#include <sys/stat.h>

#include "guard.h"
#include "names.h"

namespace {

const char* suffix_of(CommandOutput kind) {
  switch (kind) {
    case CommandOutput::kSide0:
      return kSide0Suffix;
    case CommandOutput::kPlain:
      return kPlainSuffix;
    case CommandOutput::kSlot:
      break;
  }
  return kSlotSuffix;
}

// Why the names keep a command from being printed in |image|'s style, or
// kNone.
NoCommand name_problem(const ImageName& image) {
  // A control character rules out every style, the script too, so it is tested first. The script
  // then accepts any other name, while a record alone is also refused for separators.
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

}  // namespace

int disk_tag(const ImageWalk& w) { return w.disks > 1 ? w.extent.number : 0; }

bool slot_image_fits(const ImageWalk& w) {
  return w.verdict.geometry.sectors == kSlotSectors &&
         w.verdict.geometry.size_code == kSlotSizeCode;
}

void find_output(const ImageName& image, const ImageWalk& w, CommandOutput kind,
                 Output* out) {
  // The side 0 output carries no disk tag: build_disk_model asks for it only when cut_refusal
  // allows a cut, which it never does past the first disk.
  find_output_of(image, w.file, kind == CommandOutput::kSide0 ? 0 : disk_tag(w),
                 suffix_of(kind), out);
}

void find_output_of(const ImageName& image, const struct stat& file, int tag,
                    const char* suffix, Output* out) {
  // Every field is set before the first return, so the caller may pass an uninitialised Output and
  // read any of it after a refusal.
  out->exists = false;
  out->link = false;
  out->other = nullptr;
  out->error = 0;
  out->path[0] = '\0';
  out->no_command = name_problem(image);
  if (out->no_command != NoCommand::kNone) return;
  const OutputOf of{image.name, image.folder, tag};
  switch (output_path(out->path, of, suffix)) {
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
  // lstat sees the link itself, so a dangling link counts as existing. The link flag must be taken
  // now, as the stat below overwrites the buffer with the link's target.
  out->exists = lstat(out->path, &existing) == 0;
  out->link = out->exists && S_ISLNK(existing.st_mode);
  if (out->exists) {
    if (stat(out->path, &existing) == 0 && same_file(existing, file)) {
      out->no_command = NoCommand::kIsImage;
      return;
    }
    out->other = listed_image(out->path, image.listed, image.listed_count);
    if (out->other != nullptr) {
      out->no_command = NoCommand::kListed;
      return;
    }
    const DiskTest disk = test_kept_disk(out->path);
    if (disk.holds()) {
      out->no_command = NoCommand::kHoldsDisk;
      return;
    }
    // A file that cannot be read might hold a disk, so it is refused like one, with the error kept
    // for the message.
    if (disk.answer == DiskAnswer::kUnreadable) {
      out->no_command = NoCommand::kUnreadable;
      out->error = disk.error;
      return;
    }
    // What sh writes through a link may lie outside the folder: a
    // collection unpacked from an archive must not lead it there.
    if (out->link && image.style == CommandStyle::kScript) {
      out->no_command = NoCommand::kLink;
      return;
    }
  }
  // This runs for a path that does not exist yet as well: two listed images could both be about to
  // create it.
  out->other = shared_output(out->path, image.index, image.listed,
                             image.listed_count, image.folder);
  if (out->other != nullptr) out->no_command = NoCommand::kShared;
}
