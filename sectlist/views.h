// The three ways sectlist shows the walk of an image: the default listing,
// the long listing of every sector and the short listing of one line.
#ifndef SECTLIST_VIEWS_H_
#define SECTLIST_VIEWS_H_

#include "commands.h"
#include "image_walk.h"

/// The default listing on standard output: a summary with the sectcut
/// command that copies the whole side, when one run can, the sectflat
/// command that copies the whole disk (or why sectflat refuses it, and the
/// command that salvages it) and the slotpad command that makes its slot
/// image, and the longest run that still copies the side when no single
/// run does; one line per side-0 track; then each
/// place where sectcut would stop, and each thing it reads over that a user
/// should know. Commands write into the current folder, under names made
/// from the image's.
void print_listing(const ImageName& image, const ImageWalk& walk);

/// A header line, then one tab-separated line per sector that sectcut
/// walks, with what sectcut does with it.
void print_long_listing(const ImageWalk& walk);

/// One tab-separated line: name, media, side-0 tracks, sectors per track,
/// the whole-side command or why no single run copies the side, the
/// whole-disk command or the first reason sectflat refuses the disk, and
/// how many warnings the default listing prints.
void print_short_listing(const ImageName& image, const ImageWalk& walk);

#endif  // SECTLIST_VIEWS_H_
