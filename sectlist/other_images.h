// The files that fail the header tests but that sectlist still names with
// the commands that take them: a slot image, which slotflat turns back into
// a plain image and sectpack into a D88 image, and a plain image of one of
// sectpack's default sizes, which sectpack packs and slotpad pads.
//
// As for a D88 disk, the model is decided first, with every output found
// once; the views (other_views.cc) print it and look at no file.
#ifndef SECTLIST_OTHER_IMAGES_H_
#define SECTLIST_OTHER_IMAGES_H_

#include <cstdint>

#include "commands.h"
#include "disk_model.h"
#include "image_walk.h"
#include "pack.h"
#include "slot_layout.h"

enum class OtherKind { kNone, kSlot, kPlain };

/// The slot line of a plain image.
enum class SlotLine {
  kNone,      // not named NAME.bin or NAME.dsk: no line
  kCommand,   // slotpad's command, or why |slot| gets none
  kBinFirst,  // NAME.dsk beside a NAME.bin, which slotpad reads first
  kNoFit,     // its tracks are not 16 sectors of 256 bytes
};

/// One slot image or plain image as sectlist shows it.
struct OtherImage {
  const ImageName* image;
  OtherKind kind;
  SlotShape shape;  // kSlot
  /// The plain image's bytes: the sector data of a slot image, the file's.
  std::int64_t plain_bytes;
  /// Whether that is one of sectpack's default sizes, and its geometry.
  bool known_size;
  PlainGeometry geometry;
  /// The default sizes, smaller than the sector data, from which on a slot
  /// image's sectors are all 0xFF: slotpad's fill, maybe.
  int fill_sizes;
  std::int64_t fill_size[kDefaultGeometries];
  /// NAME.d88 beside the slot image, which sectflat writes without -f: the
  /// disk comes back with its face, through the -back outputs.
  bool template_beside;
  bool template_one_sided;
  char template_path[kOutputPathBytes];
  /// The layout slotflat reads: with -1d.
  bool one_sided;
  Output plain;  // kSlot: slotflat's output
  Output d88;    // sectpack's
  SlotLine slot_line;
  Output slot;  // kPlain, kCommand: slotpad's
  /// -c, for a slot image: what is done with it, and which output exists
  /// or has no command (nullptr: the 0xFF fill, whose size is not guessed).
  ScriptCase script;
  const Output* script_output;
};

/// What the file |file|, which failed the header tests, is, read from its
/// first byte. kNone also when it cannot be read, as it then stays what it
/// was: not a D88 image.
OtherKind recognize_other_image(const ImageName& image, const ListedFile& file,
                                OtherImage* other);

/// Whether the file |name|, no D88 image, is a slot image or a plain image
/// whose commands write an output whose last part is its base followed by
/// |rest| (".d88", ".bin", "-back.bin", ...); |beside|: in its own folder,
/// where slotpad writes a plain image's slot image.
bool other_image_writes(const char* name, const char* rest, bool beside);

/// The default listing of |other| on standard output.
void print_other_listing(const OtherImage& other);

/// The record of -s for |other|: its name; media, cylinders and sectors a
/// track of its plain image ("-" for a size of no default); for a slot
/// image slotflat's line, else "-"; the D88 line; 0 warnings; 1/1; for a
/// plain image its slot line, else "-"; and the kind, "slot" or "plain".
void print_other_record(const OtherImage& other);

/// -c's line for |other| on standard output, or on standard error why
/// there is none; a plain image gets neither.
void print_other_script(const OtherImage& other);

#endif  // SECTLIST_OTHER_IMAGES_H_
