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

TEST(Sjis, ReadsTheCharacterCodeAtABoundary) {
  const struct {
    std::string_view text;
    size_t at;
    uint32_t code;
    size_t length;
  } cases[] = {
      {"A", 0, 0x41, 1},
      {"\x82\xa0" "B", 0, 0x82A0, 2},                 // あ: lead byte and trail byte
      {"\x82\xa0" "B", 2, 0x42, 1},
      {"\xb1", 0, 0xB1, 1},                           // a half-width katakana byte is no lead byte
      {"\x81\x40", 0, 0x8140, 2},                     // full-width space
      {"A\x82", 1, 0x82, 1},                          // a lead byte as the last byte stands alone
      {std::string_view("\x82\0", 2), 0, 0x8200, 2},  // within the text, any next byte is the trail
  };
  for (const auto& c : cases) {
    size_t length = 0;
    EXPECT_EQ(SjisCodeAt(c.text, c.at, &length), c.code) << c.at;
    EXPECT_EQ(length, c.length) << c.at;
  }
}

TEST(Sjis, ConvertsToAndFromUtf8) {
  std::string sjis = "\x93\xfa\x96\x7b";  // 日本
  EXPECT_EQ(SjisToUtf8(sjis), "日本");
  EXPECT_EQ(Utf8ToSjis("日本"), sjis);
  EXPECT_EQ(SjisToUtf8("abc"), "abc");
}
