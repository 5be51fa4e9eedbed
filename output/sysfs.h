// Reading what the kernel tells of a block device in its folder
// /sys/dev/block/MAJ:MIN, for the footprint's walk down the devices.
#ifndef OUTPUT_SYSFS_H_
#define OUTPUT_SYSFS_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

/// Devices under one device-mapper or md device: far more than any real
/// one has.
constexpr int kMaxSlaves = 16;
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

#endif  // OUTPUT_SYSFS_H_
