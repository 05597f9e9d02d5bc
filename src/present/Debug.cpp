// Debug.cpp -- the debug panes and the small-text drawers.
#include "present/Debug.h"
#include "present/Debug_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/Sjis.h"
#include "kit/Draw.h"
#include "kit/Font.h"
#include "present/Text.h"

GlyphCells gDebugFontAtlas;
// Since PrepareDebugFont, a cell is rendered by the first draw of its code: the font never costs
// more than the characters a draw needs (building all of it takes a fifth of a second).
static bool sDebugFontOwed = false;
static std::vector<bool> sCellRendered;  // per cell, while owed: rendered already
static KitHandle sDebugFont = -1;        // the debug face, kept apart from the work bitmap's

// [SECTION] The bitmap font

namespace {

constexpr int kCellBytes = kDebugFontCell * kDebugFontCell;
constexpr int kDebugFontPoints = 12;  // every display counts as 96 dots per inch: 16 pixels
constexpr int kWorkBitmapSide = 256;  // the shared work bitmap; no character cell is larger

// Writes a width x height map of levels into the image at (x, y), clipped at every edge:
//   pixel = level x 0x01010101 & colour, where level is not 0.
void PutLevels(const uint8_t* levels, int width, int height, uint32_t colour, int x, int y, int32_t image) {
  int w = 0, h = 0;
  if (KitGetSoftImageFormat(image) == kKitSoftImagePal8 || KitGetSoftImageSize(image, &w, &h) != 0) return;
  uint8_t* pixels = KitGetSoftImagePixels(image);
  int pitch = KitGetSoftImagePitch(image);
  if (pixels == nullptr) return;
  int64_t c0 = std::max<int64_t>(0, -static_cast<int64_t>(x)), c1 = std::min<int64_t>(width, int64_t(w) - x);
  int64_t r0 = std::max<int64_t>(0, -static_cast<int64_t>(y)), r1 = std::min<int64_t>(height, int64_t(h) - y);
  for (int64_t r = r0; r < r1; ++r) {
    uint8_t* row = pixels + (y + r) * pitch;
    for (int64_t c = c0; c < c1; ++c) {
      uint32_t level = levels[r * width + c];
      if (level == 0) continue;
      uint32_t value = level * 0x01010101u & colour;
      std::memcpy(row + (x + c) * 4, &value, 4);
    }
  }
}

// Renders one code into its cell with the font: the character drawn white on black at the
// top-left by text output.
void RenderDebugCell(uint32_t code, KitHandle font) {
  int cell = GlyphSlot(code);
  if (cell < 0) return;
  uint8_t* levels = gDebugFontAtlas.data() + static_cast<size_t>(cell) * kCellBytes;
  std::memset(levels, 0, kCellBytes);
  std::string text;
  if (code >= 0x100) text += static_cast<char>(code >> 8);
  text += static_cast<char>(code & 0xFF);
  KitRenderText(font, text, levels, kDebugFontCell, kDebugFontCell);
}

// The codes that have a rendered cell; the others stay blank.
bool RenderedCode(uint32_t code) {
  const uint32_t lead = code >> 8, trail = code & 0xFF;
  if (lead == 0) return (code >= 0x20 && code <= 0x7E) || (code >= 0xA1 && code <= 0xDF);
  return ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF)) && trail >= 0x40 && trail <= 0xFC &&
         trail != 0x7F;
}

}  // namespace

static void SetDebugFace() {
  SetGlyphCanvasFont(Utf8ToSjis("ＭＳ ゴシック"), -KitPointsToPixels(kDebugFontPoints), 0);
}

// The debug face's own font, opened again when the kit dropped it.
static KitHandle DebugFont() {
  if (KitFontPixelSize(sDebugFont) == 0)
    sDebugFont = KitCreateFont(Utf8ToSjis("ＭＳ ゴシック"), -KitPointsToPixels(kDebugFontPoints), 0);
  return sDebugFont;
}

void PrepareDebugFont() {
  SetDebugFace();
  // Zeroed pages, and the face opened by the first draw: a game that never draws debug text
  // pays for neither.
  const size_t bytes = static_cast<size_t>(kGlyphSlotCount) * kCellBytes;
  if (!gDebugFontAtlas.MapZeroed(bytes)) gDebugFontAtlas.assign(bytes, 0);
  sCellRendered.assign(kGlyphSlotCount, false);
  sDebugFontOwed = true;
}

void BuildDebugFont() {
  sDebugFontOwed = false;
  sCellRendered.clear();
  gDebugFontAtlas.assign(static_cast<size_t>(kGlyphSlotCount) * kCellBytes, 0);
  SetDebugFace();
  for (uint32_t c = 0x20; c <= 0x7E; ++c) RenderDebugCell(c, GlyphCanvasFont());
  for (uint32_t c = 0xA1; c <= 0xDF; ++c) RenderDebugCell(c, GlyphCanvasFont());
  for (uint32_t lead = 0x81; lead <= 0xEF; ++lead) {
    if (lead == 0xA0) lead = 0xE0;
    for (uint32_t trail = 0x40; trail <= 0xFC; ++trail)
      if (trail != 0x7F) RenderDebugCell(lead << 8 | trail, GlyphCanvasFont());
  }
}

void DrawDebugGlyph(uint32_t code, uint32_t colour, int x, int y, int32_t image) {
  const int cell = GlyphSlot(code);
  if (cell < 0 || gDebugFontAtlas.size() != static_cast<size_t>(kGlyphSlotCount) * kCellBytes) return;
  if (sDebugFontOwed && !sCellRendered[static_cast<size_t>(cell)]) {
    sCellRendered[static_cast<size_t>(cell)] = true;
    if (RenderedCode(code)) RenderDebugCell(code, DebugFont());
  }
  PutLevels(gDebugFontAtlas.data() + static_cast<size_t>(cell) * kCellBytes, kDebugFontCell, kDebugFontCell,
            colour, x, y, image);
}

void DrawDebugText(std::string_view text, int x, int y, int limit, uint32_t colour, int32_t image) {
  // A lead byte just inside the limit still takes its trail byte from beyond it.
  int64_t n = std::min<int64_t>(static_cast<int64_t>(text.size()), limit / 8 - 2);
  int64_t k = 0;
  for (size_t i = 0, length = 0; static_cast<int64_t>(i) < n; i += length) {
    uint32_t code = SjisCodeAt(text, i, &length);
    int64_t column = x + 8 * k;
    if (column >= int64_t(1) << 30) break;  // off every image from here on
    DrawDebugGlyph(code, colour, static_cast<int>(column), y, image);
    k += SjisCodeColumns(code);
  }
}

// [SECTION] Characters rendered at a size

void DrawGdiGlyph(uint32_t code, uint32_t colour, int x, int y, int32_t image, int size) {
  if (code < 0x20) return;
  int width = size + 12, height = size + 20;
  if (size < 1 || height > kWorkBitmapSide) return;  // no cell that large fits the work bitmap
  SetGlyphCanvasFontHeight(-KitPointsToPixels(size));
  std::string text;
  if (code >= 0x100) text += static_cast<char>(code >> 8);
  text += static_cast<char>(code & 0xFF);
  static std::vector<uint8_t> levels;
  levels.assign(static_cast<size_t>(width) * height, 0);
  KitRenderText(GlyphCanvasFont(), text, levels.data(), width, height);
  PutLevels(levels.data(), width, height, colour, x, y, image);
}

void DrawGdiText(std::string_view text, int x, int y, uint32_t colour, int32_t image, int size) {
  int64_t k = 0;
  for (size_t i = 0, length = 0; i < text.size(); i += length) {
    uint32_t code = SjisCodeAt(text, i, &length);
    // The product in floating point, truncated toward zero.
    double column = std::trunc(x + static_cast<double>(k) * size * 2 / 3);
    if (column >= double(1 << 30) || column <= -double(1 << 30)) break;
    DrawGdiGlyph(code, colour, static_cast<int>(column), y, image, size);
    k += SjisCodeColumns(code);
  }
}

// [SECTION] Reset for the tests

void ResetDebugState() {
  if (sDebugFont != -1) KitDeleteFont(sDebugFont);
  sDebugFont = -1;
  sCellRendered.clear();
  sDebugFontOwed = false;
  gDebugFontAtlas.clear();
}
