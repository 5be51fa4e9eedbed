#include "names.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// The bytes of the character at |s| when it may be printed as it is: 1 for
// printable ASCII, 2 to 4 for a UTF-8 sequence that is valid (shortest form,
// no surrogate, at most U+10FFFF) and no C1 control; 0 when the byte at |s|
// is to be escaped. Reads no byte past the first one that fails, so never
// past the terminating NUL.
int printable_bytes(const unsigned char* s) {
  const unsigned char lead = s[0];
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  int length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    if (lead == 0xC2) low = 0xA0;  // C2 80 to C2 9F are the C1 controls
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s[1] < low || s[1] > high) return 0;
  for (int i = 2; i < length; ++i) {
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool name_needs_escapes(const char* name) {
  const auto* s = reinterpret_cast<const unsigned char*>(name);
  while (*s != 0) {
    const int bytes = printable_bytes(s);
    if (bytes == 0) return true;
    s += bytes;
  }
  return false;
}

void print_name(const char* name) {
  const auto* s = reinterpret_cast<const unsigned char*>(name);
  while (*s != 0) {
    const int bytes = printable_bytes(s);
    if (bytes == 0) {
      std::printf("\\x%02x", static_cast<unsigned>(*s));
      ++s;
    } else {
      std::fwrite(s, 1, static_cast<std::size_t>(bytes), stdout);
      s += bytes;
    }
  }
}

void print_shell_word(const char* word) {
  constexpr char kPlain[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
      "%+,-./:=@_";
  if (word[0] != '\0' && word[std::strspn(word, kPlain)] == '\0') {
    std::fputs(word, stdout);
    return;
  }
  std::putchar('\'');
  for (const char* c = word; *c != '\0'; ++c) {
    if (*c == '\'') {
      std::fputs("'\\''", stdout);
    } else {
      std::putchar(*c);
    }
  }
  std::putchar('\'');
}

const char* plural(int n) { return n == 1 ? "" : "s"; }
