// Rect.h -- whether a point lies on a rectangle of the screen: the test every hit area, button and
// menu uses; and the clip of a copy between two pictures. The left and top edges belong to the rectangle, the right and bottom edges do not, so
// rectangles that share an edge never both hold a point. Sums are taken in 64 bits: no position
// or size can overflow them.
#pragma once
#include <algorithm>
#include <cstdint>

// The rectangle whose top-left corner is (left, top): left <= x < left + width, top <= y < top + height.
constexpr bool PointInRect(int64_t x, int64_t y, int64_t left, int64_t top, int64_t width, int64_t height) {
  return x >= left && x < left + width && y >= top && y < top + height;
}

// The rectangle between corners (x0, y0) and (x1, y1): x0 <= x < x1, y0 <= y < y1.
constexpr bool PointInCorners(int64_t x, int64_t y, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  return x >= x0 && x < x1 && y >= y0 && y < y1;
}

// A w x h rectangle read at (sx, sy) of a srcW x srcH picture and written at (dx, dy) of a dstW x
// dstH one, cut to what lies inside both: the source's edges first, then the destination's, the
// two corners moving together. False when nothing is left (the values are then unspecified).
// Sums are taken in 64 bits, so no position or size can overflow them.
inline bool ClipPlacement(int dstW, int dstH, int srcW, int srcH, int& dx, int& dy, int& sx, int& sy,
                          int& w, int& h) {
  int64_t x = dx, y = dy, u = sx, v = sy, cw = w, ch = h;
  if (u < 0) { x -= u; cw += u; u = 0; }
  if (v < 0) { y -= v; ch += v; v = 0; }
  if (x < 0) { u -= x; cw += x; x = 0; }
  if (y < 0) { v -= y; ch += y; y = 0; }
  cw = std::min({cw, int64_t{srcW} - u, int64_t{dstW} - x});
  ch = std::min({ch, int64_t{srcH} - v, int64_t{dstH} - y});
  if (cw <= 0 || ch <= 0) return false;
  dx = static_cast<int>(x); dy = static_cast<int>(y);
  sx = static_cast<int>(u); sy = static_cast<int>(v);
  w = static_cast<int>(cw); h = static_cast<int>(ch);
  return true;
}
