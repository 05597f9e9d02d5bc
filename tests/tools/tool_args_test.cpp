// The tools' one rule for numeric arguments: a whole decimal number within the range, nothing
// after it; out-of-range, empty, trailing text and numbers past a long are bad usage.
#include <gtest/gtest.h>

#include "../../tools/ToolArgs.h"

namespace {

TEST(ToolArgs, NumbersWithinRangeOnly) {
  struct Case {
    const char* text;
    long min, max;
    bool ok;
    long value;
  } cases[] = {
      {"0", 0, 10, true, 0},      {"10", 0, 10, true, 10},   {"-128", -128, 127, true, -128},
      {"+7", 0, 10, true, 7},     {" 7", 0, 10, true, 7},    {"11", 0, 10, false, 0},
      {"-1", 0, 10, false, 0},    {"", 0, 10, false, 0},     {" ", 0, 10, false, 0},
      {"-", 0, 10, false, 0},     {"7x", 0, 10, false, 0},   {"7 ", 0, 10, false, 0},
      {"0x10", 0, 100, false, 0}, {"99999999999999999999999", 0, 0x7FFFFFFF, false, 0},
  };
  for (const Case& c : cases) {
    long out = -99;
    EXPECT_EQ(ParseNumber(c.text, c.min, c.max, &out), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(out, c.ok ? c.value : -99) << '"' << c.text << '"';
  }
}

}  // namespace
