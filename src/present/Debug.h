// Debug.h -- the debug text panes (never shown) and the small texts menus and screens draw: the
// 16 x 16 bitmap font, and characters rendered one at a time at a size.
//
// After start-up each cell of the bitmap font is rendered when its code is first drawn.
//
// Both drawers write level x 0x01010101 AND colour (the grey level in all four bytes, masked by
// the ARGB colour) over every pixel the character covers (level not 0); nothing is blended, and
// pixels outside the soft image are never written (clipped at every edge).
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

inline constexpr int kDebugFontCell = 16;  // cell side in pixels

// Renders the 16 x 16 bitmap font from "ＭＳ ゴシック" at 12 points; the work bitmap keeps that face.
void BuildDebugFont();
// What start-up does instead: the work bitmap takes the face now; every cell is left blank until
// the first draw of its code renders it (in the debug face, whatever face the work bitmap has then).
void PrepareDebugFont();

// Draws at most limit / 8 - 2 bytes of the text with the bitmap font, top-left at (x, y), each
// character 8 pixels a half-width column (16 for codes 0x8140 and above).
void DrawDebugText(std::string_view text, int x, int y, int limit, uint32_t colour, int32_t image);
// One cell of the bitmap font; codes without a cell draw nothing.
void DrawDebugGlyph(uint32_t code, uint32_t colour, int x, int y, int32_t image);
// The text rendered character by character at the font size; column k starts at
// trunc(x + k x size x 2 / 3), a code 0x8140 and above taking two columns.
void DrawGdiText(std::string_view text, int x, int y, uint32_t colour, int32_t image, int size);
// Renders one character at the size into a (size + 12) x (size + 20) cell and draws its levels.
void DrawGdiGlyph(uint32_t code, uint32_t colour, int x, int y, int32_t image, int size);
