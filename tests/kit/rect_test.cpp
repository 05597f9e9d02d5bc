// The screen's rectangle test: left and top edges inside, right and bottom edges outside, in both
// the corner-and-size and the two-corner forms; sizes near the 32-bit limit do not wrap.
#include <gtest/gtest.h>

#include <cstdint>

#include "kit/Rect.h"

namespace {

TEST(Rect, EdgesAndEmptyRectangles) {
  // The rectangle 10 <= x < 20, 30 <= y < 35.
  struct Case {
    int64_t x, y;
    bool in;
  } cases[] = {
      {10, 30, true},  {19, 34, true},  {15, 32, true},   // the corners and the middle
      {9, 30, false},  {10, 29, false},                   // just before the left and top edges
      {20, 30, false}, {10, 35, false}, {20, 35, false},  // on the right and bottom edges
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PointInRect(c.x, c.y, 10, 30, 10, 5), c.in) << c.x << "," << c.y;
    EXPECT_EQ(PointInCorners(c.x, c.y, 10, 30, 20, 35), c.in) << c.x << "," << c.y;
  }
  // No size, a negative size or swapped corners hold nothing.
  EXPECT_FALSE(PointInRect(10, 30, 10, 30, 0, 5));
  EXPECT_FALSE(PointInRect(9, 29, 10, 30, -5, -5));
  EXPECT_FALSE(PointInCorners(15, 32, 20, 35, 10, 30));
  // A rectangle reaching past INT32_MAX still holds its far points.
  EXPECT_TRUE(PointInRect(INT32_MAX, 0, INT32_MAX - 1, 0, INT32_MAX, 1));
  EXPECT_FALSE(PointInRect(INT32_MIN, 0, INT32_MAX - 1, 0, INT32_MAX, 1));
}

}  // namespace
