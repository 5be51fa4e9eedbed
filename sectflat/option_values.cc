/*
 * Reads option words digit by digit and gives -1 for an empty, malformed or too large one.
 */
#include "option_values.h"

namespace {

constexpr int kLargestByte = 255;

}  // namespace

int read_disk_number(const char* text) {
  if (*text == '\0') return -1;
  long value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return -1;
    value = value * 10 + (*text - '0');
    if (value > kMostDisks) return -1;
  }
  return value >= 1 ? static_cast<int>(value) : -1;
}

int read_byte(const char* text) {
  int base = 10;
  if (text[0] == '0' && text[1] == 'x') {
    base = 16;
    text += 2;
  }
  if (*text == '\0') return -1;
  int value = 0;
  for (; *text != '\0'; ++text) {
    const char c = *text;
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    value = value * base + digit;
    // Tested after each digit, so value is at most 255 before it is multiplied again and a long
    // word cannot overflow it. 0x100 goes 1, 16, 256 and is refused.
    if (value > kLargestByte) return -1;
  }
  return value;
}
