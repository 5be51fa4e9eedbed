// What file system a file lies on and through which mount, the device a
// mount names, and the layers of an overlay file system, as
// /proc/self/mountinfo tells them: for the footprint's walk down from a
// file to the file systems and devices that hold its bytes, and for the
// guard's search of the layer file that a file of an overlay shows.
#ifndef OUTPUT_MOUNTS_H_
#define OUTPUT_MOUNTS_H_

#include <sys/types.h>

#include <cstdint>

/// Different file systems under one overlay: far more than any real one
/// has (its layers, however many, mostly share one).
constexpr int kMaxLayerDevices = 16;

/// What is known of the file system of a file, and of the mount it was
/// reached through.
struct FileMount {
  /// The file system, as statfs tells it.
  enum Kind { kOther, kOverlay, kBtrfs, kFuse, kUnknown } kind;
  /// The mount's id in /proc/self/mountinfo; -1 when not known.
  int mount_id;
  /// statfs's f_fsid, which btrfs makes of its UUID and the id of the
  /// file's subvolume.
  std::uint32_t fsid[2];
};

/// The kind of file system the file open on |fd| (also with O_PATH) lies
/// on; kUnknown when statfs fails.
FileMount::Kind file_system_kind(int fd);

/// Where the file open on |fd| (also with O_PATH) lies: on what kind of
/// file system (statfs) and through which mount: statx's mount id, or,
/// where the kernel is older than statx's, the one /proc/self/fdinfo gives
/// the descriptor. Either is the kernel's own answer for the open file; a
/// search of the mount table by the file's path could be misled by mounts
/// over it since, or by a path outside this process's root.
FileMount locate_file(int fd);

/// Sets |dev| to the device that the mount table names for the mount
/// |mount_id|, or, where that is anonymous (major 0), to the block device
/// its source names. False where the mount is not seen or names no device.
/// Leads a file of a file system that gives its files device numbers of
/// its own, not its device's, down to the device. Uses no heap.
bool find_mount_device(int mount_id, dev_t* dev);

enum class Layers {
  kNotMounted,   // no such mount is seen here
  kNotOverlay,   // the file system is no overlay
  kFound,        // the file systems of all its layers are known
  kUntraceable,  // an overlay whose layers cannot all be found
};

/// A file system under an overlay: its device number and what is known of
/// it.
struct Layer {
  dev_t dev;
  FileMount mount;
};

/// When the file system of |dev| is an overlay, collects the file systems
/// of its layers (lower, upper and work folders) into |layers|, each once,
/// and sets |count|. The overlay is found among the mounts by |mount_id|
/// when it is not -1, else by |dev|: a file of an overlay over several file
/// systems shows a device number of its own, which only a folder shares
/// with the overlay. A layer is found by the name the overlay was mounted
/// with: a name that is not absolute, does not lead to a folder, or holds a
/// backslash (which older kernels show for an escaped colon) cannot be
/// traced. Uses no heap.
Layers find_overlay_layers(dev_t dev, int mount_id,
                           Layer (&layers)[kMaxLayerDevices], int* count);

/// Opens (O_PATH) the file that the regular file open on |fd|, which lies
/// on an overlay, shows: what lies by the file's path within the overlay in
/// the topmost of its layers that has that path, the upper folder first,
/// then the lower folders in their order. The path is the file's name, as
/// /proc/self/fd tells it, less the point where its mount is mounted and
/// under the mount's root, as /proc/self/mountinfo tells them. Holds for a
/// file that the overlay has not renamed or moved in its layers (no
/// redirected folder) and whose bytes lie in the file found (no metacopy).
/// Returns -1 where it cannot be told: the mount or a layer cannot be
/// found or searched, or the file has no name in the overlay (deleted, or
/// not reachable from this process's root). Uses no heap.
int open_layer_file(int fd);

#endif  // OUTPUT_MOUNTS_H_
