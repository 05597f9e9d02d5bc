// Font.h -- the kit's fonts: faces found by family name through fontconfig, glyphs rasterised from
// their outlines by FreeType (never from embedded bitmaps), measured and placed the way the
// Windows text calls the engine was written against measure and place them.
//
// Sizes. A font is made from a height in pixels with the Windows sign rule: a negative height is
// the character height (the em square) in pixels, a positive one the cell height (win ascent +
// win descent) in pixels. A point size becomes pixels at 96 dots per inch, so a size in points
// p is the character height -KitPointsToPixels(p) = -round(p x 96 / 72): 12 points are 16
// pixels, 24 points 32 pixels. The screen's dot density never enters: every display counts as 96.
//
// Text is Shift-JIS; a character code is a single byte, or lead byte x 256 + trail byte.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Kit.h"

// Pixels of a size in points at 96 dots per inch, rounded to nearest: (points x 96 + 36) / 72.
int KitPointsToPixels(int points);

// Opens the face of the family (Shift-JIS name) at the height (sign rule above; 0 counts as -16),
// emboldened when bold is not 0. An unknown family falls back: a Windows Japanese family to its
// IPA counterpart when installed, everything else to the default Japanese face (IPA Gothic).
// Returns a font handle, or -1 when no face can be opened at all.
KitHandle KitCreateFont(std::string_view sjisFamily, int height, int bold);
// Frees a font; -1 and stale handles are ignored.
void KitDeleteFont(KitHandle font);
// The family actually opened (Shift-JIS), empty for a handle the kit does not know.
std::string KitFontFamily(KitHandle font);
// The em square in pixels the font renders at, 0 for an unknown handle.
int KitFontPixelSize(KitHandle font);

// The text metrics: ascent = the face's win ascent x pixel size / units per em, rounded
// (the typographic ascender when the face has no OS/2 table); descent likewise from win descent.
struct KitFontMetrics {
  int ascent;   // baseline's distance from the cell top, pixels
  int descent;  // cell bottom's distance below the baseline, pixels
  int height;   // ascent + descent
};
// 0 ok, -1 unknown handle.
int KitGetFontMetrics(KitHandle font, KitFontMetrics* metrics);

// One character's grey outline bitmap, as the glyph-outline call returns it: rows top first, each
// row padded to a multiple of 4 bytes, levels 0 (empty) to 64 (covered).
struct KitGlyphBitmap {
  int blackBoxX = 0, blackBoxY = 0;  // bitmap width and height in pixels
  int originX = 0, originY = 0;      // black box's left edge right of the pen, top edge above the baseline
  int cellIncX = 0;                  // pen advance, pixels
  int pitch = 0;                     // bytes per row: blackBoxX rounded up to a multiple of 4
  std::vector<uint8_t> levels;       // pitch x blackBoxY bytes
};
// Rasterises the character code. Returns the bitmap's byte size (pitch x blackBoxY; 0 with an
// empty bitmap for a character without ink: a blank, an unassigned code, or one the face lacks),
// or -1 for an unknown handle or a code that is not shaped as a Shift-JIS character.
int KitGetGlyphBitmap(KitHandle font, uint32_t code, KitGlyphBitmap* glyph);

// Text output: draws the Shift-JIS text (pen from x = 0, cell top at y = 0, baseline at the
// ascent) into a width x height grey canvas of levels 0-255, clipped at every edge, combining by
// maximum with what the canvas holds. Characters the face lacks are skipped, advancing nothing.
// Returns the pen's final x.
int KitRenderText(KitHandle font, std::string_view sjisText, uint8_t* canvas, int width, int height);
// The advance of the text in pixels (the pen's final x of KitRenderText).
int KitMeasureText(KitHandle font, std::string_view sjisText);

// The installed families that carry Japanese (Shift-JIS) characters, each once by its Japanese
// name when it has one, in Shift-JIS, sorted by byte value. Names that do not convert are left out.
std::vector<std::string> KitListJapaneseFonts();
// Releases what fontconfig keeps between look-ups (KitEnd calls it); the next look-up starts it
// again. Open fonts stay usable.
void KitReleaseFontLookup();

// [SECTION] The default font (the one plain text calls use: the default Japanese face)

// Character height in pixels of the default font (initially 16); values below 1 are ignored.
void KitSetDefaultFontSize(int pixels);
int KitGetDefaultFontSize();
// Advance of the text in the default font, pixels.
int KitGetTextWidth(std::string_view sjisText);
// Draws the text in the default font on the draw target, cell top-left at (x, y), in the RGB of
// colour (opaque), each pixel mixed with what lies under it by the glyph's coverage. 0 ok, -1 no
// framebuffer or no font.
int KitDrawText(int x, int y, std::string_view sjisText, uint32_t colour);
