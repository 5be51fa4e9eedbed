// The disk name as stored: which names are UTF-8 beyond ASCII, and what
// each becomes in the name field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "name_field.h"

namespace {

// The stored bytes of |name|, or "too long" / "no Shift-JIS".
std::string stored(const std::string& name, bool utf8_locale) {
  StoredName field;
  switch (store_disk_name(name.c_str(), utf8_locale, field)) {
    case NameStatus::kStored:
      return std::string(field, std::strlen(field));
    case NameStatus::kTooLong:
      return "too long";
    case NameStatus::kNoShiftJis:
      return "no Shift-JIS";
  }
  return "?";
}

TEST(DiskName, Utf8BeyondAscii) {
  EXPECT_FALSE(is_utf8_beyond_ascii(""));
  EXPECT_FALSE(is_utf8_beyond_ascii("GAMES"));
  EXPECT_TRUE(is_utf8_beyond_ascii("\xe3\x83\x86"));      // テ
  EXPECT_TRUE(is_utf8_beyond_ascii("A\xc3\xa9"));         // é
  EXPECT_TRUE(is_utf8_beyond_ascii("\xf0\x9f\x98\x80"));  // an emoji
  // Shift-JIS bytes, a cut sequence, overlong forms, a surrogate, past
  // U+10FFFF.
  EXPECT_FALSE(is_utf8_beyond_ascii("\x83\x65\x83\x58"));
  EXPECT_FALSE(is_utf8_beyond_ascii("\xe3\x83"));
  EXPECT_FALSE(is_utf8_beyond_ascii("\xc0\xaf"));
  EXPECT_FALSE(is_utf8_beyond_ascii("\xe0\x80\xaf"));
  EXPECT_FALSE(is_utf8_beyond_ascii("\xed\xa0\x80"));
  EXPECT_FALSE(is_utf8_beyond_ascii("\xf4\x90\x80\x80"));
}

TEST(DiskName, Stored) {
  EXPECT_EQ("GAMES", stored("GAMES", true));
  EXPECT_EQ("seventeen bytes!!", stored("seventeen bytes!!", true));
  EXPECT_EQ("too long", stored("eighteen bytes!!!!", false));
  EXPECT_EQ("\x83\x65\x83\x58\x83\x67",
            stored("\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88", true));
  EXPECT_EQ("\xe3\x83\x86", stored("\xe3\x83\x86", false));
  EXPECT_EQ("\xb1", stored("\xef\xbd\xb1", true));  // half-width ｱ
  EXPECT_EQ("no Shift-JIS", stored("\xf0\x9f\x98\x80", true));
  // Nine kana: 18 bytes of Shift-JIS.
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "\xe3\x82\xa2";
  EXPECT_EQ("too long", stored(nine, true));
  EXPECT_EQ("\x83\x65\x83\x58", stored("\x83\x65\x83\x58", true));
}

}  // namespace
