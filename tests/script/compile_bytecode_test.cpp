// The shared image definitions: the keyword table's own consistency, record framing and the
// image layout, checked against bytes written out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/Bytecode.h"

namespace {

TEST(BytecodeKeywords, TableIsConsistent) {
  ASSERT_GT(gCommandKeywordCount, 1u);
  EXPECT_STREQ(gCommandKeywords[gCommandKeywordCount - 1].keyword, "EOC");
  for (size_t i = 0; i < gCommandKeywordCount; ++i) {
    const CommandKeyword& k = gCommandKeywords[i];
    SCOPED_TRACE(k.keyword);
    // An earlier keyword that begins a later one would hide it for ever.
    for (size_t j = i + 1; j < gCommandKeywordCount; ++j)
      EXPECT_NE(std::strncmp(gCommandKeywords[j].keyword, k.keyword, std::strlen(k.keyword)), 0)
          << "shadows " << gCommandKeywords[j].keyword;
    // The opcode layout the interpreter reads is the layout the compiler writes.
    ASSERT_NE(OpcodeOperandLayout(k.opcode), nullptr);
    EXPECT_STREQ(OpcodeOperandLayout(k.opcode), k.operands);
    if (k.params) {
      EXPECT_EQ(std::strlen(k.params), 2 * std::strlen(k.operands));
    }
  }
}

TEST(BytecodeKeywords, MatchingOrderEdges) {
  auto index = [](const char* kw) {
    for (size_t i = 0; i < gCommandKeywordCount; ++i)
      if (std::strcmp(gCommandKeywords[i].keyword, kw) == 0) return static_cast<int>(i);
    return -1;
  };
  EXPECT_LT(index("GAMEINIT"), index("GAME"));
  EXPECT_LT(index("GAMECLR"), index("GAME"));
  EXPECT_LT(index("BGKEEP "), index("BGZOOM"));
  EXPECT_EQ(index("BG "), 0);
}

TEST(BytecodeFraming, SkipOperandsByLayout) {
  struct Case {
    const char* layout;
    std::basic_string<uint8_t> bytes;
    int64_t end;  // -1: runs past the bytes
  };
  const Case cases[] = {
      {"bu", {1, 0x05, 0x00}, 3},
      {"bS", {3, 2, 0, 0, 0xFF, 0xFF}, 6},
      {"bS", {3, 2, 0, 0, 0xFF}, -1},
      {"W", {255}, 1},
      {"W", {2, 0x12, 0xCF}, 3},
      {"vO", {0xFF, 0xFF, 2, 1, 0, 2, 0, 3, 0}, 9},
      {"se", {0, 0, 0x00, 0x00, 0xF5, 0x00, 0x00, 0xFF}, 8},
      {"e", {0xED, 0, 0, 1, 0, 0xEC, 0x2C, 1, 0xEB, 1, 0xF5, 0xFF}, 12},
      {"e", {0xED, 0, 0, 1}, -1},
      {"e", {0x00, 0x01, 0xF5}, -1},
      {"bii", {1, 0, 0, 0, 0, 9, 0, 0, 0}, 9},
      {"C", {3, 1, 2, 3, 4, 5, 6}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(SkipOperands(c.bytes.data(), c.bytes.size(), 0, c.layout), c.end);
  }
}

TEST(BytecodeImage, BuildAndParseByHand) {
  // 3 strings of lengths 1, 2, 3, no labels, 10 bytes of code: P = 10 + 2 + 3 + 4 = 19.
  std::vector<uint8_t> code = {0, 0, 1, 3, 0, 0, 1, 0, 31, 0};
  std::vector<uint8_t> image = BuildScriptImage(code, {}, {"A", "BC", "DEF"}, {}, 7);
  const uint8_t expect[] = {19, 0, 0, 0, 10, 0, 0, 0, 3, 0, 0, 0, 7, 0, 0, 0,
                            0, 0, 1, 3, 0, 0, 1, 0, 31, 0,
                            'A', 0, 'B', 'C', 0, 'D', 'E', 'F', 0};
  ASSERT_EQ(image.size(), 35u);
  EXPECT_EQ(0, std::memcmp(image.data(), expect, sizeof expect));

  // With labels: offsets then names after the strings.
  std::vector<uint8_t> labelled = BuildScriptImage({0}, {0x1234}, {"X"}, {"Top"}, 1);
  const uint8_t expect2[] = {9, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0,
                             0, 0x34, 0x12, 'X', 0, 'T', 'o', 'p', 0};
  ASSERT_EQ(labelled.size(), sizeof expect2);
  EXPECT_EQ(0, std::memcmp(labelled.data(), expect2, sizeof expect2));
  ScriptImage parsed;
  ASSERT_TRUE(ParseScriptImage(labelled.data(), labelled.size(), &parsed));
  EXPECT_EQ(parsed.labelOffsets, std::vector<int32_t>{0x1234});
  EXPECT_EQ(parsed.labelNames, std::vector<std::string>{"Top"});
  EXPECT_EQ(parsed.strings, std::vector<std::string>{"X"});
  // Every truncation is refused, never read past.
  for (size_t n = 0; n < labelled.size(); ++n)
    EXPECT_FALSE(ParseScriptImage(labelled.data(), n, &parsed)) << n;
}

}  // namespace
