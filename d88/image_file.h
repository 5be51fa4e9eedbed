// Opening a D88 image, and telling a D88 image from other files.
#ifndef D88_IMAGE_FILE_H_
#define D88_IMAGE_FILE_H_

#include <cstdint>

/// Opens the image |name| for reading and returns its descriptor. An image
/// is read by position, so anything that cannot be positioned (a FIFO, a
/// pipe, a terminal) is refused at once with ESPIPE, without waiting for a
/// FIFO's writer. Returns -1, with errno, when it cannot be opened.
int open_image(const char* name);

/// Two tests tell a D88 image from other files, for two purposes:
///
/// - The header tests (check_header in disk_check.h: a known media byte, a
///   size field of at least 688) decide whether an input is worth reading.
///   sectlist and sectflat use them on their inputs, and say why a file
///   fails them.
/// - holds_d88_disk decides whether a file is a disk that must not be
///   destroyed: every tool that writes uses it on an existing output, and
///   sectpack on its input, so that swapped arguments never overwrite a
///   disk. It holds for a whole image, one cut short, one with bytes after
///   it, one whose track 0 is missing and a file of several disks, so it
///   cannot lean on the size field matching the file. It also looks at the
///   track table, so that a plain sector image whose first sector happens
///   to pass the header tests is not taken for a disk.

/// True when the |length| bytes of the file open on |fd| from |start| on
/// hold a D88 disk: at least 688 of them, passing the header tests, with a
/// track table that has a non-zero entry, whose smallest non-zero entry is
/// 688 (the table of 164 entries) or whose smallest non-zero among entries
/// 0 to 159 is 672 (an older table of 160 entries, the first track's bytes
/// in the place of entries 160 to 163). Entries at or past the size field
/// are allowed: writers put unused tracks there. Reads with pread, so the
/// file's position does not move; false also when the read fails.
bool holds_d88_disk(int fd, std::int64_t start, std::int64_t length);

/// holds_d88_disk for the whole of a regular file, from its first byte.
bool holds_d88_disk(int fd);

#endif  // D88_IMAGE_FILE_H_
