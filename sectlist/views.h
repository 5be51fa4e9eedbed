// The ways sectlist shows the model of a disk: the default listing, the
// long listing of every sector, the short listing of one line, and the
// lines for sh of -c. They only print what the model holds and what its
// walk tells.
#ifndef SECTLIST_VIEWS_H_
#define SECTLIST_VIEWS_H_

#include <cstdio>

#include "disk_model.h"
#include "image_walk.h"

/// The default listing on standard output: a summary with the sectflat
/// command that copies the whole disk (or why sectflat refuses it, and the
/// command that salvages it) and the slotpad command that makes its slot
/// image, the sectcut command that copies the whole side, when one run can,
/// and the longest run that still copies the side when no single run does;
/// one line per side-0 track; then each place where sectcut would stop, and
/// each thing it reads over that a user should know.
void print_listing(const DiskModel& model);

/// The header line of the long listing.
void print_long_header();

/// One tab-separated line per sector that sectcut walks, with the disk's
/// number first and what sectcut does with it last.
void print_long_listing(const DiskModel& model);

/// One tab-separated line: name, media, side-0 tracks, sectors per track,
/// the whole-side command or why no single run copies the side, the
/// whole-disk command or the first reason sectflat refuses the disk, how
/// many warnings the default listing prints, the disk as K/N, the
/// slot-image command or why there is none, and the kind, "d88".
void print_short_listing(const DiskModel& model);

/// The line of -c for one disk on standard output, one that sh runs: the
/// sectflat command that writes the disk strictly, or with -f FILL salvages
/// it, with the slotpad command after "&&" when a slot image fits. When
/// there is none, standard error says why; and what a salvage reads over.
void print_script(const DiskModel& model);

/// The message of -c for an image whose name must be renamed to be copied.
void print_script_rename(const char* name);

/// What -c did with the disks of a run, and the files it could not list.
struct ScriptTally {
  int disks;
  int commands;
  int existing;  // no command: an output exists
  int refused;   // no command for any other reason
  int others;    // readable files that are not D88 images
  int unread;    // files that could not be read, whole or in part
};

/// Counts the disk |model| in |tally|.
void count_script(const DiskModel& model, ScriptTally* tally);

struct OtherImage;
/// Counts the slot image or plain image |other| in |tally|: a slot image
/// as a disk, a plain image with the files that are not disks.
void count_other_script(const OtherImage& other, ScriptTally* tally);

/// The last line of -c on standard error, when anything got no command:
/// "sectlist: 5 disks: 3 commands, 1 with outputs that exist, 1 refused;
/// 2 files are not disks", each part after the commands only when it is
/// not 0.
void print_script_summary(const ScriptTally& tally);

/// Why sectflat refuses the disk, in its words, after "refused by
/// sectflat: ": the first track that does not fit, or why it has no
/// geometry, on |stream|. Without the line feed.
void print_refusal(std::FILE* stream, const ImageWalk& w);

#endif  // SECTLIST_VIEWS_H_
