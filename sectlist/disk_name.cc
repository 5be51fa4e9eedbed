#include "disk_name.h"

#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "names.h"

namespace {

// Windows' Shift-JIS, which Japanese D88 writers use, and what it becomes.
constexpr char kShiftJis[] = "CP932";
constexpr char kUtf8[] = "UTF-8";

// The longest name field and what its decoding can take: a byte of
// Shift-JIS becomes at most three bytes of UTF-8.
constexpr int kMostNameBytes = 32;
constexpr std::size_t kDecodedBytes = 3 * kMostNameBytes;

// Whether the terminal takes UTF-8, by the locale of the environment. The
// locale is read only for a name that may need it, so that a run over
// names of ASCII loads none.
bool locale_is_utf8() {
  static int utf8 = -1;
  if (utf8 < 0) {
    std::setlocale(LC_CTYPE, "");
    utf8 = std::strcmp(nl_langinfo(CODESET), kUtf8) == 0 ? 1 : 0;
  }
  return utf8 == 1;
}

// Decodes the |size| bytes of |name| from Shift-JIS into |text|, |*length|
// bytes of UTF-8; false when they are no Shift-JIS. iconv and the locale
// are sectlist's one use of heap memory, made only for a name with bytes
// above 0x7F that is no UTF-8.
bool decode_shift_jis(const unsigned char* name, int size,
                      char (&text)[kDecodedBytes], std::size_t* length) {
  const iconv_t convert = iconv_open(kUtf8, kShiftJis);
  if (convert == reinterpret_cast<iconv_t>(-1)) return false;
  char in[kMostNameBytes];
  std::memcpy(in, name, static_cast<std::size_t>(size));
  char* from = in;
  std::size_t from_left = static_cast<std::size_t>(size);
  char* to = text;
  std::size_t to_left = sizeof text;
  // A sequence cut at the end of the name fails too: nothing is left over.
  const bool decoded = iconv(convert, &from, &from_left, &to, &to_left) !=
                           static_cast<std::size_t>(-1) &&
                       iconv(convert, nullptr, nullptr, &to, &to_left) !=
                           static_cast<std::size_t>(-1) &&
                       from_left == 0;
  iconv_close(convert);
  *length = sizeof text - to_left;
  return decoded;
}

void print_byte_escape(unsigned char c) {
  std::printf("\\x%02x", static_cast<unsigned>(c));
}

void print_quoted_character(unsigned char c) {
  std::putchar('\\');
  std::putchar(c);
}

// Text decoded into UTF-8: its control characters (C0, DEL, and C1 as
// C2 80 to C2 9F) escaped byte by byte, every other character as it is.
void print_decoded(const char* text, std::size_t length) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = s[i];
    if (c == '\\' || c == '"') {
      print_quoted_character(c);
    } else if (c < 0x20 || c == 0x7F) {
      print_byte_escape(c);
    } else if (c == 0xC2 && i + 1 < length && s[i + 1] >= 0x80 &&
               s[i + 1] <= 0x9F) {
      print_byte_escape(c);
      print_byte_escape(s[++i]);
    } else {
      std::putchar(c);
    }
  }
}

}  // namespace

void print_disk_name(const unsigned char* bytes, int size) {
  int length = 0;
  bool high = false;
  while (length < size && length < kMostNameBytes && bytes[length] != 0) {
    high = high || bytes[length] > 0x7F;
    ++length;
  }
  std::putchar('"');
  char text[kDecodedBytes];
  std::size_t text_length = 0;
  if (high && !is_utf8(reinterpret_cast<const char*>(bytes), length) &&
      locale_is_utf8() && decode_shift_jis(bytes, length, text, &text_length)) {
    print_decoded(text, text_length);
  } else {
    for (int i = 0; i < length; ++i) {
      const unsigned char c = bytes[i];
      if (c == '\\' || c == '"') {
        print_quoted_character(c);
      } else if (c >= 0x20 && c < 0x7F) {
        std::putchar(c);
      } else {
        print_byte_escape(c);
      }
    }
  }
  std::putchar('"');
}
