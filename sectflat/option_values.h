// The values that sectflat's options take, read from their words.
#ifndef SECTFLAT_OPTION_VALUES_H_
#define SECTFLAT_OPTION_VALUES_H_

/// More disks than any file of a file system can hold.
constexpr long kMostDisks = 1L << 30;

/// Reads a DISK: decimal digits for a number from 1 to kMostDisks; -1 for
/// anything else.
int read_disk_number(const char* text);

/// Reads a BYTE: decimal digits (leading zeros are decimal too), or 0x and
/// hexadecimal digits; 0 to 255. Returns -1 for anything else.
int read_byte(const char* text);

#endif  // SECTFLAT_OPTION_VALUES_H_
