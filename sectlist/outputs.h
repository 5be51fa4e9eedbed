// The outputs of the commands that sectlist prints: their names, and which
// other listed image would write an output of the same name.
//
// An output is named after its image, in the image's own folder, so that
// images of one name in different folders never meet, or in the folder
// that -o names: the image's last part without its last extension,
// "-K" for disk K of a file of several, and the kind's suffix.
#ifndef SECTLIST_OUTPUTS_H_
#define SECTLIST_OUTPUTS_H_

#include <climits>
#include <cstddef>

#include "image_file.h"
#include "slot_names.h"

/// What sectcut's output of side 0 is called after the image's name;
/// sectflat's output is the plain image that slotpad reads, and slotpad's
/// the slot image, by the names slotpad gives them.
constexpr char kSide0Suffix[] = "-side0.bin";

/// The longest last part of a path that a file system holds.
constexpr std::size_t kLongestName = 255;
/// Room for an output's path: a folder that the system can open, a name it
/// holds and a suffix.
constexpr std::size_t kOutputPathBytes = PATH_MAX + 2 * kLongestName;

/// Where an output goes and which disk it is of.
struct OutputOf {
  const char* image;   // as the command line names it
  const char* folder;  // -o DIR, or nullptr: the image's own folder
  int disk_tag;        // K for "-K", or 0 for none
};

enum class NameFit { kFits, kNameTooLong, kPathTooLong };

/// Sets |path| to the output of |of| with |suffix|: "dir/sos.d88" and
/// ".bin" give "dir/sos.bin", with the tag 2 "dir/sos-2.bin", in the
/// folder "out" "out/sos.bin". A name with no extension, or whose only dot
/// begins it, is kept whole. kNameTooLong when the last part would be
/// longer than 255 bytes; kPathTooLong when the path would not fit.
NameFit output_path(char (&path)[kOutputPathBytes], const OutputOf& of,
                    const char* suffix);

/// Which disks of an image whose outputs are named |base| (the image's
/// last part without its extension) write an output whose last part is
/// |name|.
struct OutputMatch {
  enum Kind {
    kNone,
    kFirstDisk,  // sectcut's side 0, of the first disk of any file
    kOnlyDisk,   // the whole disk or slot image of a file of one disk
    kDisk,       // disk |disk|'s of a file of several
  } kind;
  int disk;
};
OutputMatch match_output(const char* base, std::size_t base_length,
                         const char* name);

/// Whether a file of |disks| disks whose match is |match| writes the
/// output.
bool writes_output(const OutputMatch& match, int disks);

/// Whether the index of the run's images was made; |error| tells why not.
struct IndexResult {
  bool ok;
  int error;
};

/// Indexes the |count| |images| of the run, which must stay as they are
/// while the run lasts: each is looked at once (stat), and its outputs'
/// base name and its file are sorted, so that shared_output and
/// listed_image find an image by a name or a file in a few steps, whatever
/// the number of images. The index is allocated through index_allocator,
/// the one table that grows with the run; ENOMEM when there is no room.
/// Called again, it indexes the new images. shared_output and listed_image
/// need the index of the images they are given.
IndexResult index_listed_images(char* const* images, int count);

/// Where the index's memory comes from: std::malloc, which a test replaces
/// with one that fails.
using IndexAllocator = void* (*)(std::size_t bytes);
extern IndexAllocator index_allocator;

/// The first of the |count| |images| other than images[index] that would
/// write the output |path| of images[index]: of a name that one of its
/// commands writes, in the same folder. Images that are the same file as
/// images[index] write the same bytes and are passed over, as are images
/// that sectlist would not list. |folder| is -o DIR, or nullptr. nullptr
/// when there is none.
const char* shared_output(const char* path, int index, char* const* images,
                          int count, const char* folder);

/// The first of the |count| |images| that the existing file |output| is,
/// or nullptr: a command that wrote |output| would replace that image. A
/// file that sectlist says is not a D88 image is none: the first run's
/// outputs, listed in a second, are outputs again.
const char* listed_image(const char* output, char* const* images, int count);

/// Whether the existing file |path| holds a D88 disk, which no tool
/// replaces: a regular file or a block device, by the tools' own keep
/// test. kUnreadable when it cannot be opened or read to tell, as the
/// tools then refuse it too; a name that leads nowhere holds none.
DiskTest test_kept_disk(const char* path);

#endif  // SECTLIST_OUTPUTS_H_
