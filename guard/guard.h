// The output guard: what every tool that writes a file does so that it never
// writes into its own input, and never lets a file it opens take the place
// of a standard stream.
#ifndef OUTPUT_GUARD_H_
#define OUTPUT_GUARD_H_

#include <sys/stat.h>

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
/// no file opened later takes its number and receives the messages. It is
/// opened for reading only, so that writing to a stream that was closed
/// fails with EBADF, as it would have. Returns false when that cannot be
/// done.
bool open_standard_descriptors();

/// True when |a| and |b| describe one file: the same inode, or two block or
/// two character devices for the same device, which may have nodes of their
/// own.
bool same_file(const struct stat& a, const struct stat& b);

/// True when the file open on |fd| (also with O_PATH) lies on an overlay
/// file system.
bool on_overlay(int fd);

/// True when writing to |out|, open on |out_fd|, would write into |in|, open
/// on |in_fd|, or into what it lies on: they are one file; or one is a block
/// device that, level by level (partitions, loop devices, device-mapper and
/// md devices), writes into the other, into the device holding its file
/// system (found from the file's mount, and for btrfs among the devices it
/// lists, as a file's device number may be no device's), or into a range of
/// a device that it reads; or an overlay file system shows the one as the
/// other; or a FUSE file system shows the one with the other's inode
/// number, size and modification time. Two regular files with one device
/// number are one file only by their inode, and no device is walked for
/// them. For a regular file, a descriptor that only names it (O_PATH) does;
/// a loop device is asked what it stands for through a descriptor opened on
/// it.
bool writes_into(int out_fd, const struct stat& out, int in_fd,
                 const struct stat& in);

/// True when |name| leads, directly or through symbolic links, to the
/// /proc/self/fd entry of a standard descriptor that was closed when the
/// tool started (/dev/stdout, /dev/fd/1, /proc/self/fd/1): writing there
/// would write to the /dev/null that holds its place.
bool names_closed_standard_stream(const char* name);

#endif  // OUTPUT_GUARD_H_
