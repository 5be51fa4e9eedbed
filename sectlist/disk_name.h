// The disk name of a D88 disk header as the listing shows it.
#ifndef SECTLIST_DISK_NAME_H_
#define SECTLIST_DISK_NAME_H_

/// Prints the disk name, the |bytes| of the disk header's name field up to
/// the first NUL, in double quotes, a backslash as \\ and a double quote as
/// \". A name that is not valid UTF-8 but is valid Shift-JIS, as Japanese
/// writers store it, is shown decoded when the locale's character set is
/// UTF-8, its control characters as \xNN, byte by byte in UTF-8;
/// otherwise every byte outside printable ASCII is shown as \xNN, so that
/// the text \x1b and the byte differ.
void print_disk_name(const unsigned char* bytes, int size);

#endif  // SECTLIST_DISK_NAME_H_
