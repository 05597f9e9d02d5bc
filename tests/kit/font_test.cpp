// The kit's fonts: families found and fallen back, glyph bitmaps, metrics, bold and text output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

#include "../fixtures/Files.h"
#include "core/Sjis.h"
#include "kit/Font.h"

namespace {

// Shift-JIS bytes of a UTF-8 text (the engine's text arrives in Shift-JIS).
std::string Sj(const char* utf8) { return Utf8ToSjis(utf8); }

struct FontGuard {
  KitHandle h;
  explicit FontGuard(KitHandle font) : h(font) {}
  ~FontGuard() { KitDeleteFont(h); }
};

TEST(KitFont, FamiliesFoundByNameOrFallingBack) {
  struct Case {
    const char* request;   // UTF-8, passed in Shift-JIS
    const char* expected;  // UTF-8 family opened
  } cases[] = {
      {"IPA Pゴシック", "IPA Pゴシック"},   // Japanese name of a face that is not the default
      {"IPAPGothic", "IPAPGothic"},        // its Latin name
      {"ipagothic", "ipagothic"},          // case does not matter
      {"ＭＳ Ｐゴシック", "IPAPGothic"},    // a Windows family stands in by its IPA counterpart
      {"ＭＳ ゴシック", "IPAGothic"},
      {"No Such Family 12", "IPAGothic"},  // unknown: the default Japanese face
      {"", "IPAGothic"},                   // none given: the default
      {"DejaVu Sans", "DejaVu Sans"},      // any installed family, not only Japanese ones
  };
  for (const Case& c : cases) {
    FontGuard f(KitCreateFont(Sj(c.request), -24, 0));
    ASSERT_GE(f.h, 0) << c.request;
    EXPECT_EQ(KitFontFamily(f.h), Sj(c.expected)) << c.request;
  }
}

TEST(KitFont, SizesFollowTheWindowsSignRule) {
  EXPECT_EQ(KitPointsToPixels(12), 16);
  EXPECT_EQ(KitPointsToPixels(24), 32);
  EXPECT_EQ(KitPointsToPixels(10), 13);  // 13.33
  EXPECT_EQ(KitPointsToPixels(11), 15);  // 14.67
  FontGuard em(KitCreateFont("IPAGothic", -32, 0));
  EXPECT_EQ(KitFontPixelSize(em.h), 32);
  FontGuard none(KitCreateFont("IPAGothic", 0, 0));
  EXPECT_EQ(KitFontPixelSize(none.h), 16);
}

// Big-endian fields of the face's file, read here without the font library as a check on it.
struct SfntFields {
  int unitsPerEm = 0, winAscent = 0, winDescent = 0;
};
bool ReadSfntFields(const std::string& path, SfntFields* out) {
  const std::vector<uint8_t> d = ReadBytes(path);
  auto u16 = [&](size_t o) { return o + 2 <= d.size() ? (d[o] << 8) | d[o + 1] : -1; };
  auto u32 = [&](size_t o) {
    return o + 4 <= d.size() ? (uint32_t{d[o]} << 24) | (d[o + 1] << 16) | (d[o + 2] << 8) | d[o + 3] : 0u;
  };
  int tables = u16(4);
  for (int i = 0; i < tables; ++i) {
    size_t rec = 12 + 16 * static_cast<size_t>(i);
    if (rec + 16 > d.size()) return false;
    std::string tag(d.begin() + rec, d.begin() + rec + 4);
    size_t off = u32(rec + 8);
    if (tag == "head") out->unitsPerEm = u16(off + 18);
    if (tag == "OS/2") out->winAscent = u16(off + 74), out->winDescent = u16(off + 76);
  }
  return out->unitsPerEm > 0 && out->winAscent > 0;
}

std::string MatchedFile(const char* family) {
  std::string cmd = std::string("fc-match -f '%{file}' '") + family + "'";
  std::string path;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) path += buf;
    pclose(p);
  }
  return path;
}

TEST(KitFont, AscentIsTheWinAscentScaled) {
  SfntFields sf;
  ASSERT_TRUE(ReadSfntFields(MatchedFile("IPAGothic"), &sf));
  for (int ppem : {13, 16, 24, 32, 45}) {
    FontGuard f(KitCreateFont("IPAGothic", -ppem, 0));
    KitFontMetrics m{};
    ASSERT_EQ(KitGetFontMetrics(f.h, &m), 0);
    EXPECT_EQ(m.ascent, (sf.winAscent * ppem + sf.unitsPerEm / 2) / sf.unitsPerEm) << ppem;
    EXPECT_EQ(m.descent, (sf.winDescent * ppem + sf.unitsPerEm / 2) / sf.unitsPerEm) << ppem;
    EXPECT_EQ(m.height, m.ascent + m.descent);
  }
  // A positive height names the cell, win ascent + win descent.
  int cell = 40;
  FontGuard f(KitCreateFont("IPAGothic", cell, 0));
  int ppem = (cell * sf.unitsPerEm + (sf.winAscent + sf.winDescent) / 2) / (sf.winAscent + sf.winDescent);
  EXPECT_EQ(KitFontPixelSize(f.h), ppem);
}

TEST(KitFont, GlyphBitmapsAreSixtyFiveLevelsInTheirBox) {
  FontGuard f(KitCreateFont(Sj("IPAゴシック"), -32, 0));
  KitFontMetrics m{};
  ASSERT_EQ(KitGetFontMetrics(f.h, &m), 0);
  const uint32_t codes[] = {'A', 'g', 0x82A0 /* あ */, 0x889F /* 亜 */, 0xB1 /* half-width ｱ */, 0x815B /* ー */};
  for (uint32_t code : codes) {
    KitGlyphBitmap g;
    int size = KitGetGlyphBitmap(f.h, code, &g);
    ASSERT_GT(size, 0) << std::hex << code;
    EXPECT_EQ(g.pitch % 4, 0);
    EXPECT_GE(g.pitch, g.blackBoxX);
    EXPECT_LT(g.pitch, g.blackBoxX + 4);
    EXPECT_EQ(size, g.pitch * g.blackBoxY);
    ASSERT_EQ(g.levels.size(), static_cast<size_t>(size));
    EXPECT_LE(*std::max_element(g.levels.begin(), g.levels.end()), 64);
    EXPECT_EQ(*std::max_element(g.levels.begin(), g.levels.end()), 64) << "solid strokes are fully covered";
    // The box is tight: ink on its first and last row and column, none in the padding.
    auto at = [&](int x, int y) { return g.levels[static_cast<size_t>(y) * g.pitch + x]; };
    int top = 0, bottom = 0, left = 0, right = 0, padding = 0;
    for (int x = 0; x < g.blackBoxX; ++x) top += at(x, 0), bottom += at(x, g.blackBoxY - 1);
    for (int y = 0; y < g.blackBoxY; ++y) left += at(0, y), right += at(g.blackBoxX - 1, y);
    for (int y = 0; y < g.blackBoxY; ++y)
      for (int x = g.blackBoxX; x < g.pitch; ++x) padding += at(x, y);
    EXPECT_GT(top, 0);
    EXPECT_GT(bottom, 0);
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
    EXPECT_EQ(padding, 0);
    // Placed in the cell: the box lies between the cell's top and bottom, right of the pen.
    EXPECT_LE(g.originY, m.ascent);
    EXPECT_GE(g.originY - g.blackBoxY, -m.descent - 1);
    EXPECT_GE(g.originX, 0);
    EXPECT_LE(g.originX + g.blackBoxX, g.cellIncX + 1);
  }
  // Full-width characters advance the em, half-width ones half of it.
  KitGlyphBitmap a, ka;
  KitGetGlyphBitmap(f.h, 0x82A0, &a);
  KitGetGlyphBitmap(f.h, 0xB1, &ka);
  EXPECT_EQ(a.cellIncX, 32);
  EXPECT_EQ(ka.cellIncX, 16);
}

TEST(KitFont, InklessAndInvalidCharacters) {
  FontGuard f(KitCreateFont("IPAGothic", -24, 0));
  KitGlyphBitmap g;
  EXPECT_EQ(KitGetGlyphBitmap(f.h, ' ', &g), 0);
  EXPECT_GT(g.cellIncX, 0) << "a blank still advances";
  EXPECT_EQ(KitGetGlyphBitmap(f.h, 0x8140, &g), 0) << "the full-width blank has no ink";
  EXPECT_EQ(KitGetGlyphBitmap(f.h, 0x85A0, &g), 0) << "an unassigned code has no glyph";
  EXPECT_EQ(KitGetGlyphBitmap(f.h, 0x82, &g), -1) << "a lone lead byte is not a character";
  EXPECT_EQ(KitGetGlyphBitmap(f.h, 0x827F, &g), -1) << "trail 0x7F";
  EXPECT_EQ(KitGetGlyphBitmap(f.h, 0x8230, &g), -1) << "trail below 0x40";
  EXPECT_EQ(KitGetGlyphBitmap(f.h, 0x12345, &g), -1);
  EXPECT_EQ(KitGetGlyphBitmap(-1, 'A', &g), -1);
  KitHandle gone = KitCreateFont("IPAGothic", -24, 0);
  KitDeleteFont(gone);
  EXPECT_EQ(KitGetGlyphBitmap(gone, 'A', &g), -1) << "a deleted font is refused";
}

TEST(KitFont, BoldWidensStrokesAndAdvance) {
  FontGuard plain(KitCreateFont("IPAGothic", -32, 0));
  FontGuard bold(KitCreateFont("IPAGothic", -32, 1));
  for (uint32_t code : {uint32_t{'l'}, uint32_t{0x82A0}, uint32_t{0x889F}}) {
    KitGlyphBitmap p, b;
    ASSERT_GT(KitGetGlyphBitmap(plain.h, code, &p), 0);
    ASSERT_GT(KitGetGlyphBitmap(bold.h, code, &b), 0);
    EXPECT_GT(b.blackBoxX, p.blackBoxX) << std::hex << code;
    EXPECT_GT(b.cellIncX, p.cellIncX);
    EXPECT_NEAR(b.blackBoxY, p.blackBoxY, 1) << "bold keeps the height";
    long inkP = 0, inkB = 0;
    for (uint8_t v : p.levels) inkP += v;
    for (uint8_t v : b.levels) inkB += v;
    EXPECT_GT(inkB, inkP * 11 / 10);
  }
}

TEST(KitFont, TextOutputPlacesGlyphsOnTheBaseline) {
  FontGuard f(KitCreateFont("IPAGothic", -32, 0));
  KitFontMetrics m{};
  KitGetFontMetrics(f.h, &m);
  // The text output of one character matches its outline bitmap placed at (originX, ascent - originY).
  const uint32_t code = 0x82A0;
  KitGlyphBitmap g;
  ASSERT_GT(KitGetGlyphBitmap(f.h, code, &g), 0);
  const int w = 44, h = 52;
  std::vector<uint8_t> canvas(w * h, 0);
  int pen = KitRenderText(f.h, "\x82\xA0", canvas.data(), w, h);
  EXPECT_EQ(pen, g.cellIncX);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int gx = x - g.originX, gy = y - (m.ascent - g.originY);
      int expected = (gx >= 0 && gy >= 0 && gx < g.blackBoxX && gy < g.blackBoxY)
                         ? g.levels[static_cast<size_t>(gy) * g.pitch + gx] : 0;
      // Outline levels are the text output's 0-255 reduced to 0-64.
      ASSERT_NEAR(canvas[y * w + x], expected * 255 / 64, 4) << x << "," << y;
    }
  // Clipped at every edge: a canvas smaller than the glyph takes what fits, nothing beyond.
  std::vector<uint8_t> small(10 * 10 + 16, 0xEE);
  std::fill(small.begin(), small.begin() + 100, 0);
  KitRenderText(f.h, Sj("漢字"), small.data(), 10, 10);
  for (size_t i = 100; i < small.size(); ++i) EXPECT_EQ(small[i], 0xEE);
  EXPECT_EQ(KitMeasureText(f.h, Sj("あいA")), 32 + 32 + KitMeasureText(f.h, "A"));
}

TEST(KitFont, JapaneseFamiliesListedInShiftJis) {
  std::vector<std::string> names = KitListJapaneseFonts();
  EXPECT_NE(std::find(names.begin(), names.end(), Sj("IPAゴシック")), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), Sj("IPA Pゴシック")), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "DejaVu Sans"), names.end()) << "no Japanese characters";
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  // Every listed name opens its own family.
  for (const std::string& name : names) {
    FontGuard f(KitCreateFont(name, -16, 0));
    EXPECT_EQ(KitFontFamily(f.h), name);
  }
}

TEST(KitFont, DefaultFontMeasuresAtItsPixelSize) {
  KitSetDefaultFontSize(24);
  EXPECT_EQ(KitGetDefaultFontSize(), 24);
  EXPECT_EQ(KitGetTextWidth(Sj("起動に")), 72);
  EXPECT_EQ(KitGetTextWidth("AB"), 24);
  KitSetDefaultFontSize(0);
  EXPECT_EQ(KitGetDefaultFontSize(), 24) << "a size below 1 is ignored";
  KitSetDefaultFontSize(16);
  EXPECT_EQ(KitGetTextWidth(Sj("起動に")), 48);
}

}  // namespace

namespace {

TEST(KitFont, DrawTextMixesColourIntoTheFramebufferWithinItsEdges) {
  ASSERT_EQ(KitSetGraphicsMode(40, 20, 32, 60), 0);
  KitClearDrawTarget();
  KitSetDefaultFontSize(16);
  KitFrame f = KitFramebuffer();
  // Text that starts left of the frame and runs past its right and bottom edges.
  ASSERT_EQ(KitDrawText(-6, 8, Sj("漢字漢字漢字"), 0x00FF8040), 0);
  int inked = 0;
  for (int i = 0; i < f.width * f.height; ++i) {
    const uint8_t* p = f.pixels + i * 4;
    EXPECT_EQ(p[3], 0xFF);
    if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
    ++inked;
    // Colour mixed by coverage over black: every channel the same fraction of the colour's.
    EXPECT_LE(p[0], 0x40);
    EXPECT_LE(p[1], 0x80);
    EXPECT_GE(p[2], p[1]);
    EXPECT_GE(p[1], p[0]);
    EXPECT_GE(i / f.width, 8) << "nothing above the text's top";
  }
  EXPECT_GT(inked, 40);
  // The exact colour where a stroke covers the pixel fully.
  bool full = false;
  for (int i = 0; i < f.width * f.height; ++i)
    full |= f.pixels[i * 4] == 0x40 && f.pixels[i * 4 + 1] == 0x80 && f.pixels[i * 4 + 2] == 0xFF;
  EXPECT_TRUE(full);
}

}  // namespace
