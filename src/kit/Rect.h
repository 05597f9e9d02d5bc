// Rect.h -- whether a point lies on a rectangle of the screen: the test every hit area, button and
// menu uses. The left and top edges belong to the rectangle, the right and bottom edges do not, so
// rectangles that share an edge never both hold a point. Sums are taken in 64 bits: no position
// or size can overflow them.
#pragma once
#include <cstdint>

// The rectangle whose top-left corner is (left, top): left <= x < left + width, top <= y < top + height.
constexpr bool PointInRect(int64_t x, int64_t y, int64_t left, int64_t top, int64_t width, int64_t height) {
  return x >= left && x < left + width && y >= top && y < top + height;
}

// The rectangle between corners (x0, y0) and (x1, y1): x0 <= x < x1, y0 <= y < y1.
constexpr bool PointInCorners(int64_t x, int64_t y, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  return x >= x0 && x < x1 && y >= y0 && y < y1;
}
