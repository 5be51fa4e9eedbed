// The disk name as a D88 header stores it: up to the 17 bytes of the name
// field, in Shift-JIS, the code page that the machines of these disks read.
//
// Nothing here prints or ends the process.
#ifndef SECTPACK_NAME_FIELD_H_
#define SECTPACK_NAME_FIELD_H_

#include "d88.h"

enum class NameStatus {
  kStored,
  kTooLong,     // more than kDiskNameBytes bytes, as stored
  kNoShiftJis,  // a character that Shift-JIS does not have
};

/// The name field's bytes and a terminating zero (a full field has none).
using StoredName = char[kDiskNameBytes + 1];

/// True when |text| is valid UTF-8 and holds a character above U+007F.
bool is_utf8_beyond_ascii(const char* text);

/// |name| as the disk stores it, into |stored|: encoded in Shift-JIS (the
/// C library's iconv, CP932) when |utf8_locale| and is_utf8_beyond_ascii,
/// else as given, which keeps bytes already in Shift-JIS as they are.
NameStatus store_disk_name(const char* name, bool utf8_locale,
                           StoredName& stored);

/// True when the locale of LC_CTYPE that the environment names encodes
/// its characters in UTF-8. The tool's own locale stays "C", so that the
/// messages escape what they always escaped.
bool environment_is_utf8();

#endif  // SECTPACK_NAME_FIELD_H_
