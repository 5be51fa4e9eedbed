// Opening a D88 image, and telling a D88 image from other files.
#ifndef D88_IMAGE_FILE_H_
#define D88_IMAGE_FILE_H_

#include <cstdio>

/// Opens the D88 image |name| for reading. A D88 image is read by position,
/// so anything that cannot be positioned (a FIFO, a pipe, a terminal) is
/// refused at once with ESPIPE, without waiting for a FIFO's writer.
/// Returns nullptr, with errno, when the image cannot be opened.
std::FILE* open_image(const char* name);

/// True when the file open for reading on |fd| is a D88 image: a regular
/// file at least as long as the disk header and the track table, whose size
/// field gives its length and whose media byte is one of the known five.
/// Reads without moving the file's position.
bool is_d88_image(int fd);

#endif  // D88_IMAGE_FILE_H_
