#include <gtest/gtest.h>

#include "core/Sjis.h"

TEST(Sjis, UpperCasesAsciiOnlyAndSkipsTrailBytes) {
  // 0x82 0x61 is a full-width letter whose trail byte looks like "a".
  EXPECT_EQ(SjisUpper("ab\x82\x61" "c"), "AB\x82\x61" "C");
  EXPECT_TRUE(SjisEqualNoCase("_start", "_START"));
  EXPECT_FALSE(SjisEqualNoCase("\x82\x61", "\x82\x41"));
}

TEST(Sjis, SearchesOnlyAtCharacterBoundaries) {
  // Full-width space is 0x81 0x40: its trail byte is "@" but must not be found as one.
  std::string s = "\x81\x40" "x@y";
  EXPECT_EQ(SjisFindChar(s, '@'), 3u);
  EXPECT_EQ(SjisFind(s, "@y"), 3u);
  EXPECT_EQ(SjisFindNoCase("AB\x82\x61" "cd", "CD"), 4u);
  // 0x5C ("\") as a trail byte is not a backslash.
  EXPECT_EQ(SjisFindChar("\x95\x5C", '\\'), std::string_view::npos);
}

TEST(Sjis, ConvertsToAndFromUtf8) {
  std::string sjis = "\x93\xfa\x96\x7b";  // 日本
  EXPECT_EQ(SjisToUtf8(sjis), "日本");
  EXPECT_EQ(Utf8ToSjis("日本"), sjis);
  EXPECT_EQ(SjisToUtf8("abc"), "abc");
}
