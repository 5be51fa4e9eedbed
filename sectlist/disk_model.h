// What sectlist shows of one disk, decided before anything is printed: the
// facts of its walk, the commands that may be printed, each with its
// output found once, and the problem list. The views render it; finding
// the outputs is the one step that looks at the file system, and it is
// done here, once for every view.
#ifndef SECTLIST_DISK_MODEL_H_
#define SECTLIST_DISK_MODEL_H_

#include "commands.h"
#include "image_walk.h"
#include "problems.h"
#include "side_runs.h"

/// What -c does with a disk: prints its command (a salvage's too);
/// prints none because an output exists, which -r replaces; or refuses it
/// for any other reason.
enum class ScriptCase { kCommand, kExists, kRefused };

/// One disk as every view of sectlist shows it. Large (its problem list):
/// keep it static.
struct DiskModel {
  const ImageName* image;
  const ImageWalk* walk;  // the facts
  SideRuns runs;
  /// sectflat writes the disk without -f; |laid_out|: with or without it.
  bool strict;
  bool laid_out;
  /// sectflat's output of the disk is what a slot image holds.
  bool slot_fits;
  /// Whether a sectcut command may copy this disk's side 0 (see
  /// cut_refusal).
  bool cuttable;
  /// The outputs of the commands that the image's style shows, found
  /// once: sectcut's, when a run of it is printed as a command; sectflat's,
  /// when sectflat writes the disk; slotpad's, when a slot image fits and
  /// sectflat's output is free. Set only when |found_*|.
  bool found_side0;
  bool found_plain;
  bool found_slot;
  Output side0;
  Output plain;
  Output slot;
  ProblemList problems;
  /// -c: sectflat salvages the disk with -f FILL; what is done with it,
  /// and which output exists (&plain or &slot) when kExists, or which
  /// output has no command when kRefused (nullptr: sectflat refuses the
  /// disk).
  bool salvage;
  ScriptCase script;
  const Output* script_output;
};

/// Why sectcut copies no side 0 of the disk, though a file holds it.
enum class CutRefusal {
  kNone,
  kPastFirstDisk,  // sectcut reads only the first disk of a file
  kTrackAnEntry,   // side 0 is at entries 2c; this disk stores c at c
};
CutRefusal cut_refusal(const ImageWalk& w);

/// Whether sectflat writes the disk without -f.
bool flattens_strictly(const ImageWalk& w);

/// Decides what the views show of the disk |walk| of |image| into |model|,
/// which then points at both: they must outlive it.
void build_disk_model(const ImageName& image, const ImageWalk& walk,
                      DiskModel* model);

#endif  // SECTLIST_DISK_MODEL_H_
