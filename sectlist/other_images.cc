#include "other_images.h"

#include <sys/stat.h>

#include <cstring>

#include "disk_reader.h"
#include "disks.h"
#include "slot_names.h"

namespace {

// Whether the last part of |name| ends in |suffix| after a base of at
// least one byte.
bool named_with(const char* name, const char* suffix) {
  const std::size_t length = std::strlen(name);
  const std::size_t ending = std::strlen(suffix);
  return length > ending && name[length - ending - 1] != '/' &&
         std::strcmp(name + length - ending, suffix) == 0;
}

// Scans the whole file open on |fd| by the slot layout. False when a read
// fails: the file is then listed as before.
bool scan_file(int fd, std::int64_t length, SlotShape* shape) {
  DiskReader reader;
  if (!open_disk_reader(fd, whole_file(length), &reader).ok) return false;
  SlotShapeScan scan = slot_shape_scan();
  for (std::int64_t at = 0; at < length;) {
    const unsigned char* bytes = nullptr;
    std::size_t got = 0;
    const ReadResult read = view_bytes(&reader, kLargestView, &bytes, &got);
    if (!read.ok || got == 0) return false;
    scan_slot_shape(&scan, bytes, got);
    at += static_cast<std::int64_t>(got);
  }
  *shape = slot_shape_of(scan, static_cast<std::uint64_t>(length));
  return true;
}

// The default sizes below the sector data from which on every sector is
// 0xFF.
void find_fill_sizes(OtherImage* o) {
  o->fill_sizes = 0;
  for (const PlainGeometry& g : kDefaultGeometry) {
    const std::int64_t size = plain_bytes(g);
    if (size < o->plain_bytes &&
        static_cast<std::uint64_t>(size) >= o->shape.unfilled_end) {
      o->fill_size[o->fill_sizes++] = size;
    }
  }
}

// The walk of a template, its own: the template of another listed image is
// read while the walk of a disk is being modelled.
ImageWalk template_walk;

// Whether NAME.d88 beside the slot image is a disk that sectflat writes
// without -f, read as sectflat -d 1 reads it; and with how many sides.
void find_template(const ImageName& image, OtherImage* o) {
  o->template_beside = false;
  o->template_one_sided = false;
  if (output_path(o->template_path, OutputOf{image.name, nullptr, 0},
                  kD88Suffix) != NameFit::kFits) {
    return;
  }
  ListedFile file{};
  if (open_listed_file(o->template_path, &file).status != ListStatus::kWalked) {
    close_listed_file(&file);
    return;
  }
  DiskExtent disk{};
  if (file.disks.disks >= 1 && first_disk(file.fd, file.length, &disk).ok &&
      walk_disk(file, disk, &template_walk).status == ListStatus::kWalked &&
      flattens_strictly(template_walk)) {
    o->template_beside = true;
    o->template_one_sided = sides_written(template_walk.verdict.geometry) == 1;
  }
  close_listed_file(&file);
}

// -c's case of a slot image: both outputs free, or the first that is not.
void decide_slot_script(OtherImage* o) {
  o->script = ScriptCase::kRefused;
  o->script_output = nullptr;
  // A size is never guessed: not the disk's among the fill, nor sectpack's
  // geometry, which a template beside it gives.
  if (o->fill_sizes > 0 || (!o->known_size && !o->template_beside)) return;
  // sectpack reads slotflat's output: half the way back is none.
  const Output* blocked = o->plain.no_command != NoCommand::kNone ? &o->plain
                          : o->d88.no_command != NoCommand::kNone ? &o->d88
                                                                  : nullptr;
  if (blocked != nullptr) {
    o->script_output = blocked;
    return;
  }
  o->script = ScriptCase::kCommand;
  if (o->image->replace) return;
  const Output* existing = o->plain.exists ? &o->plain
                           : o->d88.exists ? &o->d88
                                           : nullptr;
  if (existing != nullptr) {
    o->script = ScriptCase::kExists;
    o->script_output = existing;
  }
}

void model_slot_image(const ImageName& image, const ListedFile& file,
                      OtherImage* o) {
  o->plain_bytes = static_cast<std::int64_t>(o->shape.sector_bytes);
  find_fill_sizes(o);
  find_template(image, o);
  o->one_sided =
      o->template_beside ? o->template_one_sided : o->shape.one_sided;
  find_output_of(image, file.status, 0,
                 o->template_beside ? kBackPlainSuffix : kPlainSuffix,
                 &o->plain);
  find_output_of(image, file.status, 0,
                 o->template_beside ? kBackD88Suffix : kD88Suffix, &o->d88);
  decide_slot_script(o);
}

void model_plain_image(const ImageName& image, const ListedFile& file,
                       OtherImage* o) {
  o->one_sided = o->geometry.sides == 1;
  find_output_of(image, file.status, 0, kD88Suffix, &o->d88);
  o->slot_line = SlotLine::kNone;
  const bool bin = named_with(image.name, kPlainSuffix);
  if (!bin && !named_with(image.name, kOlderPlainSuffix)) return;
  if (o->geometry.sectors != kSlotSectors ||
      o->geometry.sector_bytes != sector_data_size(kSlotSizeCode)) {
    o->slot_line = SlotLine::kNoFit;
    return;
  }
  // slotpad reads and writes beside its input, whatever -o says.
  const ImageName beside{image.name,         image.index,  image.listed,
                         image.listed_count, nullptr,      image.style,
                         image.fill,         image.replace};
  if (!bin) {
    char first[kOutputPathBytes];
    struct stat status;
    if (output_path(first, OutputOf{image.name, nullptr, 0}, kPlainSuffix) ==
            NameFit::kFits &&
        lstat(first, &status) == 0) {
      o->slot_line = SlotLine::kBinFirst;
      return;
    }
  }
  o->slot_line = SlotLine::kCommand;
  find_output_of(beside, file.status, 0, kSlotSuffix, &o->slot);
}

}  // namespace

OtherKind recognize_other_image(const ImageName& image, const ListedFile& file,
                                OtherImage* o) {
  o->image = &image;
  o->kind = OtherKind::kNone;
  o->script = ScriptCase::kRefused;
  o->script_output = nullptr;
  o->slot_line = SlotLine::kNone;
  if (named_with(image.name, kSlotSuffix) &&
      scan_file(file.fd, file.length, &o->shape) && o->shape.slot_image) {
    o->kind = OtherKind::kSlot;
    o->known_size = geometry_of_size(
        static_cast<std::int64_t>(o->shape.sector_bytes), &o->geometry);
    model_slot_image(image, file, o);
    return o->kind;
  }
  o->plain_bytes = file.length;
  if (geometry_of_size(file.length, &o->geometry)) {
    o->kind = OtherKind::kPlain;
    o->known_size = true;
    model_plain_image(image, file, o);
  }
  return o->kind;
}

bool other_image_writes(const char* name, const char* rest, bool beside) {
  ListedFile file{};
  if (open_listed_file(name, &file).status != ListStatus::kNotD88) {
    close_listed_file(&file);
    return false;
  }
  // Only the kind and the template matter: no output of its own is looked
  // for, so that two images never look for each other's.
  SlotShape shape{};
  OtherImage o{};
  const bool slot = named_with(name, kSlotSuffix) &&
                    scan_file(file.fd, file.length, &shape) && shape.slot_image;
  const bool plain = !slot && geometry_of_size(file.length, &o.geometry);
  close_listed_file(&file);
  if (slot) {
    const ImageName image{
        name, 0, nullptr, 0, nullptr, CommandStyle::kNone, kNoFill, false};
    find_template(image, &o);
    return std::strcmp(rest, o.template_beside ? kBackPlainSuffix
                                               : kPlainSuffix) == 0 ||
           std::strcmp(rest, o.template_beside ? kBackD88Suffix : kD88Suffix) ==
               0;
  }
  if (!plain) return false;
  // slotpad reads NAME.bin, else NAME.dsk.
  char first[kOutputPathBytes];
  struct stat status;
  const bool padded = named_with(name, kPlainSuffix) ||
                      (named_with(name, kOlderPlainSuffix) &&
                       output_path(first, OutputOf{name, nullptr, 0},
                                   kPlainSuffix) == NameFit::kFits &&
                       lstat(first, &status) != 0);
  return std::strcmp(rest, kD88Suffix) == 0 ||
         (beside && padded && std::strcmp(rest, kSlotSuffix) == 0);
}
