// Reading what the kernel tells of a block device in its folder
// /sys/dev/block/MAJ:MIN, and of a mounted btrfs in /sys/fs/btrfs/UUID, for
// the footprint's walk down the devices.
#ifndef OUTPUT_SYSFS_H_
#define OUTPUT_SYSFS_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

/// Devices under one device-mapper or md device, or of one btrfs: far more
/// than any real one has.
constexpr int kMaxSlaves = 16;
/// The bytes of a UUID.
constexpr std::size_t kUuidBytes = 16;
/// Enough for "/sys/dev/block/MAJ:MIN" with any device number.
constexpr std::size_t kSysDirBytes = 64;

/// Writes the /sys folder of the block device |dev| into |dir|.
void sys_block_dir(dev_t dev, char (&dir)[kSysDirBytes]);

/// Reads the attribute |name| (a path under |dir|) into |text|, its line end
/// dropped; false when it is not there, is empty or cannot be read.
bool read_attribute(const char* dir, const char* name, char* text,
                    std::size_t bytes);

/// Reads a decimal attribute.
bool read_number(const char* dir, const char* name, std::uint64_t* value);

/// Reads a "MAJ:MIN" attribute.
bool read_device(const char* dir, const char* name, dev_t* dev);

/// Reads |text|, a device number written "MAJ:MIN" as /sys and
/// /proc/self/mountinfo write it; false for anything else.
bool parse_device(const char* text, dev_t* dev);

/// Collects the devices under the device-mapper or md device of the folder
/// |dir| into |under|; returns how many (0 for a device with none, or no
/// slaves folder), or -1 when they cannot all be told.
int read_slaves(const char* dir, dev_t (&under)[kMaxSlaves]);

/// Reads |text|, a UUID as /sys/fs/btrfs names the folder of a file system
/// (32 hexadecimal digits in groups of 8, 4, 4, 4 and 12 apart by '-'), into
/// |uuid|; false for anything else.
bool parse_uuid(const char* text, unsigned char (&uuid)[kUuidBytes]);

/// True when |fsid|, statfs's f_fsid of a file on btrfs, may be the file
/// system's of |uuid|. btrfs folds its UUID, taken as four big-endian
/// 32-bit words, to two (the first XOR the third, the second XOR the
/// fourth) and XORs them with the high and low halves of the id of the
/// file's subvolume; what the UUID leaves must be such an id: 5 for the top
/// one, or one of those numbered from 256 up, all below 2^32 (btrfs numbers
/// them one after another).
bool btrfs_fsid_matches(const std::uint32_t (&fsid)[2],
                        const unsigned char (&uuid)[kUuidBytes]);

/// Collects the devices of the mounted btrfs that a file of it, whose
/// statfs f_fsid is |fsid|, lies on: of the file systems in /sys/fs/btrfs,
/// the one btrfs_fsid_matches, whose devices its devices folder lists.
/// Returns how many, or -1 when they cannot be told: /sys/fs/btrfs cannot
/// be read, no file system or more than one matches (the file's own is
/// always among them), or its devices cannot all be read. Uses no heap.
int find_btrfs_devices(const std::uint32_t (&fsid)[2],
                       dev_t (&devices)[kMaxSlaves]);

#endif  // OUTPUT_SYSFS_H_
