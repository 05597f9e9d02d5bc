#include <gtest/gtest.h>

#include "core/Sub.h"

TEST(FieldHelpers, SplitsAtCommaAndColon) {
  struct Case {
    const char* text;
    int n;
    const char* arg;
    const char* argOrEol;
  } cases[] = {
      {"a,b:c", 2, "c", "c"},
      {"a,b:c", 3, "", "_EOL_"},
      {"  a, b", 0, "a", "a"},
      {"  a, b", 1, " b", " b"},
      {"a,,b", 1, "", ""},
      {"a,", 1, "", "_EOL_"},
      {"", 0, "", "_EOL_"},
      {"   ", 0, "", "_EOL_"},
      // The trail byte of a double-byte character is never a separator: 0x81 0x3A would be
      // ":" if read byte by byte.
      {"\x81\x3A" "x,y", 0, "\x81\x3A" "x", "\x81\x3A" "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetArg(c.text, c.n), c.arg) << c.text << " n=" << c.n;
    EXPECT_EQ(GetArgOrEol(c.text, c.n), c.argOrEol) << c.text << " n=" << c.n;
  }
  EXPECT_EQ(GetArgInt("  a, 12", 1), 12);
  EXPECT_EQ(GetArgInt("", 3), 0);
  EXPECT_EQ(GetArgInt("   ", 0), 0);
}

TEST(ParseInt, ReadsSignsHexAndStopsAtOtherCharacters) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"-12x", -12}, {"$1f", 31}, {"$1F", 31}, {"$-5", 0}, {"12$", 12}, {"x", 0},
      {"-", 0},      {"$", 0},    {"", 0},     {" \t42", 42}, {"-$10", -16},
      {"4294967297", 1},  // wraps
      {"2147483648", INT32_MIN}, {"-2147483648", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInt(c.text), c.value) << c.text;
}

TEST(Crc32, KnownAnswer) {
  EXPECT_EQ(Crc32Update("abc", 3, 0), 0xCA6598D0u);
  // Running value: two halves give the same as the whole.
  EXPECT_EQ(Crc32Update("c", 1, Crc32Update("ab", 2, 0)), 0xCA6598D0u);
}

TEST(LongPath, DirectoryFormCutsAtNul) {
  EXPECT_EQ(ExpandLongDirectoryPath(std::string_view("/tmp/x/\0garbage", 15)), "/tmp/x/");
  EXPECT_EQ(ExpandLongPath("/no/such/folder"), "/no/such/folder");
}

// 64-bit results brought back to 32 bits: wrapped as the machine's int arithmetic did, or, for a
// drawing position, clamped to +-2^30 inclusive.
TEST(Arithmetic32, WrapAndClampEdges) {
  const int64_t k30 = int64_t{1} << 30;
  struct Case {
    int64_t v;
    int32_t wrapped, clamped;
  } cases[] = {
      {0, 0, 0},
      {-5, -5, -5},
      {k30, 1 << 30, 1 << 30},
      {k30 + 1, (1 << 30) + 1, 1 << 30},
      {-k30, -(1 << 30), -(1 << 30)},
      {-k30 - 1, -(1 << 30) - 1, -(1 << 30)},
      {INT32_MAX, INT32_MAX, 1 << 30},
      {int64_t{INT32_MAX} + 1, INT32_MIN, 1 << 30},
      {int64_t{INT32_MIN} - 1, INT32_MAX, -(1 << 30)},
      {int64_t{1} << 32, 0, 1 << 30},
      {(int64_t{1} << 32) + 7, 7, 1 << 30},
      {INT64_MIN, 0, -(1 << 30)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Wrap32(c.v), c.wrapped) << c.v;
    EXPECT_EQ(ClampToInt(c.v), c.clamped) << c.v;
  }
  EXPECT_EQ(Add32(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(Add32(INT32_MIN, -1), INT32_MAX);
}
