// Which names sectlist prints with escapes, and which it gives commands.
#include "names.h"

#include <gtest/gtest.h>

namespace {

TEST(NameNeedsEscapes, PrintableNamesStandAsTheyAre) {
  EXPECT_FALSE(name_needs_escapes(""));
  EXPECT_FALSE(name_needs_escapes("sos.d88"));
  EXPECT_FALSE(name_needs_escapes("it's my disk.d88"));
  EXPECT_FALSE(name_needs_escapes("back\\x1b.d88"));
  EXPECT_FALSE(name_needs_escapes("ディスク.d88"));
  EXPECT_FALSE(name_needs_escapes("\xc2\xa0nbsp \xf0\x9f\x92\xbe.d88"));
}

TEST(NameNeedsEscapes, ControlCharacters) {
  EXPECT_TRUE(name_needs_escapes("esc\x1b[31m.d88"));
  EXPECT_TRUE(name_needs_escapes("tab\t.d88"));
  EXPECT_TRUE(name_needs_escapes("line\n.d88"));
  EXPECT_TRUE(name_needs_escapes("del\x7f.d88"));
  EXPECT_TRUE(name_needs_escapes("c1 \xc2\x80.d88"));
  EXPECT_TRUE(name_needs_escapes("c1 \xc2\x9f.d88"));
}

// Valid UTF-8 only: the shortest form, no surrogate, at most U+10FFFF.
TEST(NameNeedsEscapes, BytesOutsideUtf8) {
  EXPECT_TRUE(name_needs_escapes("latin1 \xe9.d88"));
  EXPECT_TRUE(name_needs_escapes("overlong \xc0\xaf"));
  EXPECT_TRUE(name_needs_escapes("overlong \xe0\x9f\xbf"));
  EXPECT_TRUE(name_needs_escapes("overlong \xf0\x8f\xbf\xbf"));
  EXPECT_TRUE(name_needs_escapes("surrogate \xed\xa0\x80"));
  EXPECT_TRUE(name_needs_escapes("past U+10FFFF \xf4\x90\x80\x80"));
  EXPECT_TRUE(name_needs_escapes("cut \xe3\x83"));
  EXPECT_TRUE(name_needs_escapes("lone continuation \x80"));
  EXPECT_TRUE(name_needs_escapes("five bytes \xf8\x88\x80\x80\x80"));
}

TEST(NameNeedsEscapes, EdgesOfUtf8) {
  EXPECT_FALSE(name_needs_escapes("\xc2\xa0"));          // U+00A0
  EXPECT_FALSE(name_needs_escapes("\xe0\xa0\x80"));      // U+0800
  EXPECT_FALSE(name_needs_escapes("\xed\x9f\xbf"));      // U+D7FF
  EXPECT_FALSE(name_needs_escapes("\xf0\x90\x80\x80"));  // U+10000
  EXPECT_FALSE(name_needs_escapes("\xf4\x8f\xbf\xbf"));  // U+10FFFF
}

// Control characters must be renamed; other bytes outside UTF-8, such as
// Shift-JIS, only keep a name from the listing's commands. A byte of 0x80
// to 0x9F alone is no control character.
TEST(NameKind, TheWorstThatANameHolds) {
  EXPECT_EQ(NameKind::kPlain, name_kind("ディスク.d88"));
  EXPECT_EQ(NameKind::kNotUtf8, name_kind("\x83Q\x81[.d88"));
  EXPECT_EQ(NameKind::kNotUtf8, name_kind("\x85\x9f.d88"));
  EXPECT_EQ(NameKind::kControl, name_kind("\x83Q\x1b.d88"));
  EXPECT_EQ(NameKind::kControl, name_kind("\xe9\xc2\x85.d88"));
  EXPECT_EQ(NameKind::kControl, name_kind("del\x7f"));
}

TEST(HasSeparator, LineAndParagraphSeparators) {
  EXPECT_TRUE(
      has_separator("a\xe2\x80\xa8"
                    "b"));
  EXPECT_TRUE(has_separator("a\xe2\x80\xa9"));
  EXPECT_FALSE(has_separator("a\xe2\x80\xaa"));
  EXPECT_FALSE(has_separator("\xe2\x80"));
  EXPECT_FALSE(has_separator("sos.d88"));
}

TEST(IsUtf8, CountedBytes) {
  EXPECT_TRUE(is_utf8("", 0));
  EXPECT_TRUE(is_utf8("GAMES\x01", 6));
  EXPECT_TRUE(is_utf8("\xe3\x81\x82", 3));
  EXPECT_FALSE(is_utf8("\xe3\x81\x82", 2));
  EXPECT_FALSE(is_utf8("\x83Q", 2));
  EXPECT_FALSE(is_utf8("\xc0\xaf", 2));
}

TEST(Plural, EndingOfACountedWord) {
  EXPECT_STREQ("", plural(1));
  EXPECT_STREQ("s", plural(0));
  EXPECT_STREQ("s", plural(2));
  EXPECT_STREQ("s", plural(-1));
}

}  // namespace
