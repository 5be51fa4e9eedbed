// The commands that sectlist prints, for the outputs that find_output
// found, or why there is none. Printing looks at no file.
//
// A command that has notes is followed by two spaces, '#' and the notes,
// so that everything from the command to the end of its line runs in sh as
// it is printed.
#ifndef SECTLIST_COMMAND_LINES_H_
#define SECTLIST_COMMAND_LINES_H_

#include <cstdio>

#include "commands.h"
#include "image_walk.h"
#include "side_runs.h"

/// Why no command writes |out|, after "no command: ", as in "the output
/// x.bin would be the image itself", on |stream|: standard output, with
/// the names as the listing shows them, or standard error, as every
/// message shows them.
void print_no_command_reason(std::FILE* stream, const Output& out);

/// "no command: ..." for |out| on standard output, or the line that says
/// where the command is.
void print_no_command(const Output& out);

/// The notes that follow a command: "  # " before the first, "; " before
/// each other.
struct Notes {
  bool any = false;
  void next() {
    std::fputs(any ? "; " : "  # ", stdout);
    any = true;
  }
};

/// "replaces the existing NAME", when the output exists, or "NAME is a
/// symbolic link", which the command writes through; never for sh, whose
/// lines stand alone.
void note_replaces(const ImageName& image, const Output& out, Notes* notes);

/// The byte that a salvage of |image| fills with: -f FILL, else
/// kDefaultFill.
inline int salvage_fill(const ImageName& image) {
  return image.fill != kNoFill ? image.fill : kDefaultFill;
}

/// The sectcut command for |run| into |side0|, with its output's size and,
/// when |interleaved| tracks of |tracks| store their sectors out of R
/// order, that it copies stored order; else why there is none. Without the
/// line feed.
void print_cut_command(const ImageName& image, const Output& side0, Run run,
                       int interleaved, int tracks);

/// The sectflat command that writes the whole disk into |plain|, strict
/// or, with |salvage|, filling what is missing, with its output's size and
/// geometry; else why there is none. Without the line feed.
void print_flat_command(const ImageName& image, const ImageWalk& w,
                        const Output& plain, bool salvage);

/// The sectflat command alone, for the output |plain| that find_output
/// found free: "sectflat [-f FILL] [-d K] [--] IMAGE OUTPUT".
void print_flat_words(const ImageName& image, const ImageWalk& w,
                      const Output& plain, bool salvage);

/// The slotpad command alone: "slotpad BASE -0 [-1d]".
void print_slot_words(const ImageName& image, const ImageWalk& w);

/// The slotpad command that makes the slot image |slot| of sectflat's
/// output |plain|, a blank side after every track of a disk written with
/// one side; else why there is none: the disk's geometry, or sectflat's
/// reason when it has no command, since slotpad would read something else.
/// |slot| is read only when |plain| is free. Without the line feed.
void print_slot_command(const ImageName& image, const ImageWalk& w,
                        const Output& plain, const Output& slot);

#endif  // SECTLIST_COMMAND_LINES_H_
