// The 16 x 16 bitmap font and the characters rendered at a size: cell numbering, the byte limit,
// column advance, the colour mask, and clipping at every edge.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "present/Debug.h"
#include "present/Debug_state.h"
#include "core/Sjis.h"
#include "kit/Draw.h"
#include "kit/Font.h"
#include "present/Text.h"

#include "../fixtures/Images.h"

namespace {

// Every cell holds its own number: the top-left byte is cell & 0xFF | 1, the rest of the cell
// level 0x10, so a probe sees both where a cell went and which cell it was.
void FillNumberedCells() {
  gDebugFontAtlas.assign(static_cast<size_t>(kGlyphSlotCount) * 256, 0x10);
  for (int cell = 0; cell < kGlyphSlotCount; ++cell) gDebugFontAtlas[cell * 256] = static_cast<uint8_t>(cell | 1);
}

TEST(DebugFont, CodesDrawTheirNumberedCell) {
  FillNumberedCells();
  struct Case {
    uint32_t code;
    int cell;  // -1: nothing drawn
  } cases[] = {
      {0x20, 0},     {'A', 33},     {0xDF, 191},   {0x8140, 192},  {0x82A0, 477},
      {0x9FFC, 6050}, {0xE040, 6051}, {0xEFFC, 9074},
      {0x1F, -1},    {0x00, -1},    {0xE0, -1},     {0x813F, -1},  {0x81FD, -1},
      {0xA040, -1},  {0xE03F, -1},   {0xF040, -1},   {0x10000 + 'A', -1},
  };
  for (const Case& c : cases) {
    SoftImage image(20, 20);
    DrawDebugGlyph(c.code, 0xFFFFFFFFu, 2, 3, image.handle);
    if (c.cell < 0) {
      EXPECT_EQ(image.Written(), 0) << std::hex << c.code;
      continue;
    }
    EXPECT_EQ(image.Pixel(2, 3), (c.cell | 1u) % 256 * 0x01010101u) << std::hex << c.code;
    EXPECT_EQ(image.Written(), 256) << std::hex << c.code;
  }
  gDebugFontAtlas.clear();
}

TEST(DebugFont, TextLimitColumnsAndColourMask) {
  FillNumberedCells();
  auto cellAt = [](const SoftImage& image, int x) { return static_cast<int>(image.Pixel(x, 0) & 0xFF); };
  // Limit 80 draws at most 80 / 8 - 2 = 8 bytes.
  {
    SoftImage image(200, 16);
    DrawDebugText("ABCDEFGHIJ", 0, 0, 80, 0xFFFFFFFFu, image.handle);
    EXPECT_EQ(cellAt(image, 7 * 8), ('H' - 32) | 1);
    EXPECT_EQ(image.Pixel(71, 15), 0x10101010u) << "H's cell runs to 71";
    EXPECT_EQ(image.Pixel(72, 0), 0u) << "I and J are not drawn";
  }
  // A full-width character takes two columns: "A" after it is 16 pixels on; a lead byte at the
  // limit still takes its trail byte.
  {
    SoftImage image(200, 16);
    DrawDebugText("\x82\xA0" "A", 10, 0, 8 * 4, 0xFFFFFFFFu, image.handle);  // limit: 2 bytes
    EXPECT_EQ(cellAt(image, 10), (477 | 1) & 0xFF);
    EXPECT_EQ(image.Pixel(26, 0), 0u) << "A is past the limit";
    DrawDebugText("\x82\xA0" "A", 10, 0, 8 * 5, 0xFFFFFFFFu, image.handle);
    EXPECT_EQ(cellAt(image, 26), ('A' - 32) | 1);
    SoftImage lead(200, 16);
    DrawDebugText("A\x82\xA0", 0, 0, 8 * 4, 0xFFFFFFFFu, lead.handle);  // 2 bytes: A and the lead
    EXPECT_EQ(cellAt(lead, 8), (477 | 1) & 0xFF);
  }
  // Limits too small for any byte draw nothing.
  for (int limit : {0, 16, 23, -100}) {
    SoftImage image(64, 16);
    DrawDebugText("ABC", 0, 0, limit, 0xFFFFFFFFu, image.handle);
    EXPECT_EQ(image.Written(), 0) << limit;
  }
  // The colour masks the level repeated in all four bytes; level 0 leaves the pixel alone.
  {
    gDebugFontAtlas[33 * 256 + 1] = 0;
    SoftImage image(32, 16);
    image.Fill(0x12345678u);
    DrawDebugGlyph('A', 0xFF0000FFu, 0, 0, image.handle);
    EXPECT_EQ(image.Pixel(0, 0), ((33u | 1) * 0x01010101u) & 0xFF0000FFu);
    EXPECT_EQ(image.Pixel(1, 0), 0x12345678u);
    EXPECT_EQ(image.Pixel(2, 0), 0x10000010u);
  }
  gDebugFontAtlas.clear();
}

// Draws into a small image and into a large one at an offset: the small image must hold exactly
// the overlapping part of the large one, whatever the position.
template <typename Draw>
void ExpectClippedLikeUnclipped(Draw draw, const char* what) {
  const int w = 40, h = 24, margin = 100;
  struct Pos {
    int x, y;
  } positions[] = {{0, 0}, {w - 4, 0}, {0, h - 3}, {-7, -5}, {w - 1, h - 1}, {-30, 2}, {3, -20}, {w, 0},
                   {-60, -60}};
  for (const Pos& p : positions) {
    SoftImage small(w, h), large(w + 2 * margin, h + 2 * margin);
    draw(p.x, p.y, small.handle);
    draw(p.x + margin, p.y + margin, large.handle);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(small.Pixel(x, y), large.Pixel(x + margin, y + margin)) << what << " at " << p.x << "," << p.y;
  }
}

TEST(DebugFont, RenderedCellsAndClipping) {
  BuildDebugFont();
  ASSERT_EQ(gDebugFontAtlas.size(), static_cast<size_t>(kGlyphSlotCount) * 256);
  auto ink = [](uint32_t code) {
    int n = 0;
    for (int i = 0; i < 256; ++i) n += gDebugFontAtlas[GlyphSlot(code) * 256 + i] != 0;
    return n;
  };
  // Letters, kana and kanji have ink; blanks and the codes left unrendered stay empty.
  for (uint32_t code : {uint32_t('A'), 0x82A0u, 0x889Fu, 0xB1u}) EXPECT_GT(ink(code), 0) << std::hex << code;
  for (uint32_t code : {0x20u, 0x8140u, 0x7Fu, 0x80u, 0xA0u, 0x817Fu}) EXPECT_EQ(ink(code), 0) << std::hex << code;
  // The cell is the character drawn by text output at the top-left, 16 pixels high.
  KitHandle font = KitCreateFont(Utf8ToSjis("ＭＳ ゴシック"), -16, 0);
  std::vector<uint8_t> expected(256, 0);
  KitRenderText(font, "\x82\xA0", expected.data(), 16, 16);
  KitDeleteFont(font);
  EXPECT_EQ(std::vector<uint8_t>(gDebugFontAtlas.begin() + 477 * 256, gDebugFontAtlas.begin() + 478 * 256), expected);

  const std::string text = "A\x82\xA0" "BC";
  ExpectClippedLikeUnclipped(
      [&](int x, int y, KitHandle image) { DrawDebugText(text, x, y, 400, 0xFFFFFFFFu, image); }, "debug text");
  // Drawing at x = width - 4 shows only the first four columns.
  SoftImage edge(40, 16), full(80, 16);
  DrawDebugGlyph(0x82A0, 0xFFFFFFFFu, 36, 0, edge.handle);
  DrawDebugGlyph(0x82A0, 0xFFFFFFFFu, 36, 0, full.handle);
  int inFirstFour = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 36; x < 40; ++x) inFirstFour += full.Pixel(x, y) != 0;
  EXPECT_EQ(edge.Written(), inFirstFour);
  EXPECT_GT(full.Written(), inFirstFour);
}

// One cell of an atlas (empty when the atlas has no such cell).
std::vector<uint8_t> CellOf(const std::vector<uint8_t>& atlas, uint32_t code) {
  const size_t at = static_cast<size_t>(GlyphSlot(code)) * 256;
  if (GlyphSlot(code) < 0 || atlas.size() < at + 256) return {};
  return std::vector<uint8_t>(atlas.begin() + static_cast<std::ptrdiff_t>(at),
                              atlas.begin() + static_cast<std::ptrdiff_t>(at + 256));
}

TEST(DebugFont, PreparedFontRendersEachCellAtItsFirstDrawAndKeepsTheFaceSetMeanwhile) {
  BuildDebugFont();
  const std::vector<uint8_t> built = gDebugFontAtlas;
  const std::string text = "A\x82\xA0" "B";
  SoftImage whole(64, 16);
  DrawDebugText(text, 0, 0, 400, 0xFFFFFFFFu, whole.handle);
  gDebugFontAtlas.clear();
  PrepareDebugFont();
  const std::vector<uint8_t> blank(256, 0);
  for (uint32_t code : {uint32_t('A'), 0x82A0u, 0x889Fu})
    EXPECT_EQ(CellOf(gDebugFontAtlas, code), blank) << "nothing is rendered before a draw needs it";
  const GlyphCanvasFace debugFace = GetGlyphCanvasFace();
  EXPECT_EQ(debugFace.height, -16) << "the work bitmap takes the debug face at once";
  // Something else sets the work bitmap's face before the first draw: it is kept, and the cells
  // are still the debug face's.
  SetGlyphCanvasFont(Utf8ToSjis("IPAGothic"), -30, 1);
  SoftImage image(64, 16);
  DrawDebugText(text, 0, 0, 400, 0xFFFFFFFFu, image.handle);
  for (uint32_t code : {uint32_t('A'), 0x82A0u, uint32_t('B')})
    EXPECT_EQ(CellOf(gDebugFontAtlas, code), CellOf(built, code)) << std::hex << code;
  // Only the characters drawn were rendered: no draw waits for the whole font.
  for (uint32_t code : {uint32_t('C'), 0x82A2u, 0x889Fu}) EXPECT_EQ(CellOf(gDebugFontAtlas, code), blank) << std::hex << code;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(image.Pixel(x, y), whole.Pixel(x, y)) << x << "," << y;
  // A cell rendered once is not rendered again: a changed cell stays as it is.
  gDebugFontAtlas[static_cast<size_t>(GlyphSlot('A')) * 256] = 0x33;
  DrawDebugText("A", 0, 0, 400, 0xFFFFFFFFu, image.handle);
  EXPECT_EQ(gDebugFontAtlas[static_cast<size_t>(GlyphSlot('A')) * 256], 0x33);
  const GlyphCanvasFace after = GetGlyphCanvasFace();
  EXPECT_EQ(after.name, Utf8ToSjis("IPAGothic"));
  EXPECT_EQ(after.height, -30);
  EXPECT_EQ(after.bold, 1);
  BuildDebugFont();  // the next tests find the whole font
  gDebugFontAtlas.clear();
}

TEST(DebugFont, GdiTextColumnsAndClipping) {
  BuildDebugFont();  // sets the work bitmap's face
  // Column k starts at trunc(x + k x size x 2 / 3): blanks before "B" move it by whole columns.
  struct Case {
    int size;
    std::string before;
    int offset;
  } cases[] = {
      {18, " ", 12},          // half-width: two thirds of the size
      {18, "\x81\x40", 24},   // full-width: four thirds
      {16, " ", 10},          // 10.67 truncated
      {16, "  ", 21},         // 21.33
      {16, "\x81\x40 ", 32},  // 32
      {17, "\x81\x40", 22},   // 22.67
  };
  for (const Case& c : cases) {
    SoftImage text(120, 60), glyph(120, 60);
    DrawGdiText(c.before + "B", 5, 2, 0xFFFFFFFFu, text.handle, c.size);
    DrawGdiGlyph('B', 0xFFFFFFFFu, 5 + c.offset, 2, glyph.handle, c.size);
    ASSERT_GT(glyph.Written(), 0);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 120; ++x)
        ASSERT_EQ(text.Pixel(x, y), glyph.Pixel(x, y)) << "size " << c.size << " at " << x << "," << y;
  }
  // "A" rendered at 18 points (24 pixels) has more ink than at 9.
  SoftImage big(60, 60), smaller(60, 60);
  DrawGdiGlyph('A', 0xFFFFFFFFu, 0, 0, big.handle, 18);
  DrawGdiGlyph('A', 0xFFFFFFFFu, 0, 0, smaller.handle, 9);
  EXPECT_GT(big.Written(), smaller.Written());

  ExpectClippedLikeUnclipped(
      [](int x, int y, KitHandle image) { DrawGdiText("A\x82\xA0" "B", x, y, 0xFF00FFFFu, image, 14); }, "gdi text");
  // Sizes whose cell cannot exist draw nothing; control codes neither.
  SoftImage none(64, 64);
  for (int size : {0, -5, 237, 100000}) DrawGdiGlyph('A', 0xFFFFFFFFu, 0, 0, none.handle, size);
  DrawGdiGlyph(0x0A, 0xFFFFFFFFu, 0, 0, none.handle, 12);
  EXPECT_EQ(none.Written(), 0);
  gDebugFontAtlas.clear();
}

}  // namespace
