// The outputs of the commands that sectlist prints, and whether a command
// may be printed as it stands, without writing into the image, into another
// listed image, into a D88 disk or onto an output that another listed
// image's command writes. Finding that out looks at the file system; the
// printing of the commands (command_lines.h) does not.
#ifndef SECTLIST_COMMANDS_H_
#define SECTLIST_COMMANDS_H_

#include "image_walk.h"
#include "outputs.h"

/// Where the commands go: the default listing, a field of -s, or a line of
/// -c, which goes to sh and so names a file that is no UTF-8 too; none for
/// the long listing, which shows no command.
enum class CommandStyle { kListing, kRecord, kScript, kNone };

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
  /// -f FILL: the byte that a salvage writes for what it cannot take, or
  /// kNoFill when none was given; the listing's salvage lines then fill
  /// with kDefaultFill, and -c salvages no disk.
  int fill;
  /// -r: -c prints the command of a disk whose outputs exist.
  bool replace;
};

constexpr int kNoFill = -1;
/// What formatting leaves in every sector.
constexpr int kDefaultFill = 0xe5;

enum class CommandOutput { kSide0, kPlain, kSlot };

/// sectpack's output, the D88 image of a plain image.
constexpr char kD88Suffix[] = ".d88";
/// slotflat's and sectpack's outputs when the slot image goes back into a
/// D88 image beside it, which they must not replace.
constexpr char kBackPlainSuffix[] = "-back.bin";
constexpr char kBackD88Suffix[] = "-back.d88";

/// Why a command is not printed.
enum class NoCommand {
  kNone,
  kRename,       // the image's name holds a control character
  kNotUtf8,      // a name that only sectlist -c gives to the shell
  kSeparator,    // a name with U+2028 or U+2029, in a record
  kNameTooLong,  // the output's last part: over 255 bytes
  kPathTooLong,
  kIsImage,
  kListed,      // the output is another listed image
  kHoldsDisk,   // the output holds a D88 disk, which is never replaced
  kUnreadable,  // the output cannot be read to tell whether it holds one
  kShared,      // another listed image's command writes it too
  kLink,        // -c: a symbolic link, which sh would write through
};

/// An output of one disk's command.
struct Output {
  char path[kOutputPathBytes];
  bool exists;  // a file of that name, which the command replaces
  bool link;    // that name is a symbolic link, dangling or not
  NoCommand no_command;
  const char* other;  // kListed, kShared: the other image
  int error;          // kUnreadable: why
};

/// The "-K" of disk K's outputs in a file of several disks; 0, none, for a
/// file of one, whose outputs are named as they always were.
int disk_tag(const ImageWalk& w);

/// The one geometry of a slot image's tracks.
constexpr int kSlotSectors = 16;
constexpr int kSlotSizeCode = 1;

/// Whether sectflat's output of |w| holds tracks of 16 sectors of 256
/// bytes, the only ones that a slot image holds.
bool slot_image_fits(const ImageWalk& w);

/// The output of |kind| of the disk |w| of |image|, and whether a command
/// may write it as printed without destroying anything.
void find_output(const ImageName& image, const ImageWalk& w, CommandOutput kind,
                 Output* out);

/// find_output for an output named with |suffix| of the image |image|, the
/// file |file|, whose disk tag is |tag|: also of the files that are no D88
/// images.
void find_output_of(const ImageName& image, const struct stat& file, int tag,
                    const char* suffix, Output* out);

#endif  // SECTLIST_COMMANDS_H_
