// The commands that sectlist prints: the outputs' names, and which command
// may be printed, as it stands, without writing into the image, into
// another listed image, into a D88 image that sectcut keeps or onto an
// output that another listed image's command writes.
#ifndef SECTLIST_COMMANDS_H_
#define SECTLIST_COMMANDS_H_

#include <cstddef>

#include "image_walk.h"
#include "side_runs.h"

/// An image as the command line names it.
struct ImageName {
  const char* name;  // as given
  /// Another image listed in the same run whose outputs would have the same
  /// names, or nullptr.
  const char* same_outputs;
  /// Every image listed in the run, which no printed command may replace.
  char* const* listed;
  int listed_count;
};

/// What the outputs are called after the image's name: sectcut's,
/// sectflat's (which slotpad reads) and slotpad's.
constexpr char kSide0Suffix[] = "-side0.bin";
constexpr char kFlatSuffix[] = ".bin";
constexpr char kSlotSuffix[] = ".p31";

/// Room for an output name: the last part of a path, which a file system
/// holds to 255 bytes, and a suffix.
constexpr std::size_t kOutputNameBytes = 512;

/// Sets |output| to the name, in the current folder, of an output made from
/// the image |image|: the image's name without its folder and without its
/// last extension, followed by |suffix|. "dir/sos.d88" and "-side0.bin"
/// give "sos-side0.bin"; a name with no extension, or whose only dot begins
/// it, is kept whole. False when the name does not fit.
bool output_name(char (&output)[kOutputNameBytes], const char* image,
                 const char* suffix);

/// The first of the |count| |images| other than images[index] one of whose
/// outputs, of any kind, has the name of one of images[index]'s: sectcut's
/// "x-side0.bin" for "x.d88" is sectflat's for "x-side0.d88". nullptr when
/// there is none. The same name given twice names one image, whose
/// commands write the same bytes.
const char* same_outputs(int index, char* const* images, int count);

/// The first of the |count| |images| that the existing file |output| is,
/// or nullptr: a command that wrote |output| would replace that image.
const char* listed_image(const char* output, char* const* images, int count);

/// The sectcut command for |run|, with its output's size, when it runs as
/// shown and writes nothing it should not; else why there is none. Without
/// the line feed.
void print_cut_command(const ImageName& image, const ImageWalk& w, Run run);

/// The sectflat command that writes the whole disk, strict or, with
/// |salvage|, filling what is missing, with its output's size and geometry;
/// else why there is none. Without the line feed.
void print_flat_command(const ImageName& image, const ImageWalk& w,
                        bool salvage);

/// The slotpad command that makes the slot image of sectflat's output, a
/// blank side after every track of a disk written with one side; else why
/// there is none, which is sectflat's when it has no command: slotpad would
/// read something else. Without the line feed.
void print_slot_command(const ImageName& image, const ImageWalk& w);

#endif  // SECTLIST_COMMANDS_H_
