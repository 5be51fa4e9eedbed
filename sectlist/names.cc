#include "names.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// The bytes of the valid UTF-8 character at |s| (shortest form, no
// surrogate, at most U+10FFFF): 1 for any ASCII byte, 2 to 4 for a longer
// sequence; 0 when the byte at |s| begins none. Reads no byte past the
// first one that fails, so never past a terminating NUL.
int utf8_bytes(const unsigned char* s) {
  const unsigned char lead = s[0];
  if (lead < 0x80) return 1;
  int length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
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

// The bytes of the control character at |s|: 1 for C0 and DEL, 2 for a C1
// control in UTF-8 (C2 80 to C2 9F); 0 when |s| begins none. A byte of 0x80
// to 0x9F alone, as Shift-JIS lead bytes are, is no control character.
int control_bytes(const unsigned char* s) {
  if (s[0] < 0x20 || s[0] == 0x7F) return 1;
  return s[0] == 0xC2 && s[1] >= 0x80 && s[1] <= 0x9F ? 2 : 0;
}

bool is_separator(const unsigned char* s, int bytes) {
  return bytes == 3 && s[0] == 0xE2 && s[1] == 0x80 &&
         (s[2] == 0xA8 || s[2] == 0xA9);
}

// Prints |name|, each byte of a control character, of a byte outside
// UTF-8 and, with |separators|, of U+2028 and U+2029 as \xNN.
void print_escaped(const char* name, bool separators) {
  const auto* s = reinterpret_cast<const unsigned char*>(name);
  while (*s != 0) {
    int bytes = utf8_bytes(s);
    const bool escaped = bytes == 0 || control_bytes(s) > 0 ||
                         (separators && is_separator(s, bytes));
    if (bytes == 0) bytes = 1;
    if (escaped) {
      for (int i = 0; i < bytes; ++i) {
        std::printf("\\x%02x", static_cast<unsigned>(s[i]));
      }
    } else {
      std::fwrite(s, 1, static_cast<std::size_t>(bytes), stdout);
    }
    s += bytes;
  }
}

}  // namespace

NameKind name_kind(const char* name) {
  const auto* s = reinterpret_cast<const unsigned char*>(name);
  NameKind kind = NameKind::kPlain;
  while (*s != 0) {
    if (control_bytes(s) > 0) return NameKind::kControl;
    const int bytes = utf8_bytes(s);
    if (bytes == 0) kind = NameKind::kNotUtf8;
    s += bytes > 0 ? bytes : 1;
  }
  return kind;
}

bool name_needs_escapes(const char* name) {
  return name_kind(name) != NameKind::kPlain;
}

bool has_separator(const char* name) {
  const auto* s = reinterpret_cast<const unsigned char*>(name);
  while (*s != 0) {
    const int bytes = utf8_bytes(s);
    if (is_separator(s, bytes)) return true;
    s += bytes > 0 ? bytes : 1;
  }
  return false;
}

bool is_utf8(const char* bytes, int length) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  for (int i = 0; i < length;) {
    // A sequence cut by the end of the bytes is no character.
    unsigned char character[5] = {};
    for (int j = 0; j < 4 && i + j < length; ++j) character[j] = s[i + j];
    const int n = utf8_bytes(character);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void print_name(const char* name) { print_escaped(name, false); }

void print_record_name(const char* name) { print_escaped(name, true); }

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
