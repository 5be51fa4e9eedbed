#include "name_field.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstring>

namespace {

constexpr char kShiftJis[] = "CP932";
constexpr char kUtf8[] = "UTF-8";

// The bytes of the UTF-8 sequence that |lead| starts and the smallest code
// point it may stand for (a smaller one is an overlong form); 0 for a byte
// that starts none.
struct Sequence {
  int bytes;
  unsigned long least;
};

Sequence sequence_of(unsigned char lead) {
  if (lead < 0x80) return Sequence{1, 0};
  if (lead >= 0xc2 && lead <= 0xdf) return Sequence{2, 0x80};
  if (lead >= 0xe0 && lead <= 0xef) return Sequence{3, 0x800};
  if (lead >= 0xf0 && lead <= 0xf4) return Sequence{4, 0x10000};
  return Sequence{0, 0};
}

constexpr unsigned long kLastCodePoint = 0x10ffff;
constexpr unsigned long kFirstSurrogate = 0xd800;
constexpr unsigned long kLastSurrogate = 0xdfff;

}  // namespace

bool is_utf8_beyond_ascii(const char* text) {
  bool beyond = false;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != '\0') {
    const Sequence s = sequence_of(*p);
    if (s.bytes == 0) return false;
    if (s.bytes == 1) {
      ++p;
      continue;
    }
    // The lead byte's bits below its length marker, then six a byte.
    unsigned long code = *p & (0x7f >> s.bytes);
    for (int i = 1; i < s.bytes; ++i) {
      if ((p[i] & 0xc0) != 0x80) return false;
      code = code << 6 | (p[i] & 0x3f);
    }
    if (code < s.least || code > kLastCodePoint ||
        (code >= kFirstSurrogate && code <= kLastSurrogate)) {
      return false;
    }
    beyond = true;
    p += s.bytes;
  }
  return beyond;
}

NameStatus store_disk_name(const char* name, bool utf8_locale,
                           StoredName& stored) {
  std::memset(stored, 0, sizeof stored);
  if (!utf8_locale || !is_utf8_beyond_ascii(name)) {
    if (std::strlen(name) > kDiskNameBytes) return NameStatus::kTooLong;
    std::memcpy(stored, name, std::strlen(name));
    return NameStatus::kStored;
  }
  iconv_t to_shift_jis = iconv_open(kShiftJis, kUtf8);
  // A C library without the code page cannot give the name that form.
  if (to_shift_jis == reinterpret_cast<iconv_t>(-1)) {
    return NameStatus::kNoShiftJis;
  }
  char* in = const_cast<char*>(name);
  std::size_t in_left = std::strlen(name);
  char* out = stored;
  std::size_t out_left = kDiskNameBytes;
  const std::size_t converted =
      iconv(to_shift_jis, &in, &in_left, &out, &out_left);
  const int error = errno;
  iconv_close(to_shift_jis);
  if (converted != static_cast<std::size_t>(-1)) return NameStatus::kStored;
  std::memset(stored, 0, sizeof stored);
  return error == E2BIG ? NameStatus::kTooLong : NameStatus::kNoShiftJis;
}

bool environment_is_utf8() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), kUtf8) == 0;
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}
