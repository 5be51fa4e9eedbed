// The commands that sectlist prints, and which command may be printed, as
// it stands, without writing into the image, into another listed image,
// into a D88 disk or onto an output that another listed image's command
// writes.
//
// A command that has notes is followed by two spaces, '#' and the notes,
// so that everything from the command to the end of its line runs in sh as
// it is printed.
#ifndef SECTLIST_COMMANDS_H_
#define SECTLIST_COMMANDS_H_

#include "image_walk.h"
#include "outputs.h"
#include "side_runs.h"

/// Where the commands go: the default listing, a field of -s, or a line of
/// -c, which goes to sh and so names a file that is no UTF-8 too.
enum class CommandStyle { kListing, kRecord, kScript };

/// An image as the command line names it, and how its commands are
/// printed.
struct ImageName {
  const char* name;  // as given
  int index;         // in |listed|
  /// Every image listed in the run, which no printed command may replace.
  char* const* listed;
  int listed_count;
  const char* folder;  // -o DIR, or nullptr for the image's own folder
  CommandStyle style;
};

enum class CommandOutput { kSide0, kFlat, kSlot };

/// Why a command is not printed.
enum class NoCommand {
  kNone,
  kRename,       // the image's name holds a control character
  kNotUtf8,      // a name that only sectlist -c gives to the shell
  kSeparator,    // a name with U+2028 or U+2029, in a record
  kNameTooLong,  // the output's last part: over 255 bytes
  kPathTooLong,
  kIsImage,
  kListed,  // the output is another listed image
  kKept,    // the output holds a D88 disk
  kUnreadable,  // the output cannot be read to tell whether it holds one
  kShared,  // another listed image's command writes it too
};

/// An output of one disk's command.
struct Output {
  char path[kOutputPathBytes];
  bool exists;  // a file of that name, which the command replaces
  NoCommand no_command;
  const char* other;  // kListed, kShared: the other image
  int error;          // kUnreadable: why
};

/// The output of |kind| of the disk |w| of |image|, and whether a command
/// may write it as printed without destroying anything.
void find_output(const ImageName& image, const ImageWalk& w, CommandOutput kind,
                 Output* out);

/// Why no command writes |out|, after "no command: ", as in "the output
/// x.bin would be the image itself".
void print_no_command_reason(const Output& out);

/// The sectcut command for |run|, with its output's size and, when
/// |interleaved| tracks of |tracks| store their sectors out of R order,
/// that it copies stored order; else why there is none. Without the line
/// feed.
void print_cut_command(const ImageName& image, const ImageWalk& w, Run run,
                       int interleaved, int tracks);

/// The sectflat command that writes the whole disk, strict or, with
/// |salvage|, filling what is missing, with its output's size and geometry;
/// else why there is none. Without the line feed.
void print_flat_command(const ImageName& image, const ImageWalk& w,
                        bool salvage);

/// The sectflat command alone, for the output |out| that find_output found
/// free: "sectflat [-f 0xe5] [-d K] [--] IMAGE OUTPUT".
void print_flat_words(const ImageName& image, const ImageWalk& w,
                      const Output& out, bool salvage);

/// The slotpad command alone: "slotpad BASE -0 [-1d]".
void print_slot_words(const ImageName& image, const ImageWalk& w);

/// Whether sectflat's output of |w| holds tracks of 16 sectors of 256
/// bytes, the only ones that a slot image holds.
bool slot_image_fits(const ImageWalk& w);

/// The slotpad command that makes the slot image of sectflat's output, a
/// blank side after every track of a disk written with one side; else why
/// there is none: the disk's geometry, or sectflat's reason when it has no
/// command, since slotpad would read something else. Without the line
/// feed.
void print_slot_command(const ImageName& image, const ImageWalk& w);

#endif  // SECTLIST_COMMANDS_H_
