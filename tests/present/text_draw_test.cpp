// Strings drawn into soft images: glyph copy by AND and OR, placement by pitch, the stop at the
// right edge, clipping at every edge, centred choices with colour tags, small glyphs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Global.h"
#include "core/Sjis.h"
#include "kit/Draw.h"
#include "kit/Font.h"
#include "present/Text.h"

#include "../fixtures/Images.h"

namespace {

// A hand-made atlas of size 4 (cells 16 x 24). Every slot marks its top-left pixel with
// grey = slot's low byte | 1 and edge 0x80, so a probe finds where each character went and which.
struct MarkerAtlas {
  MarkerAtlas() {
    SetGlyphAtlasFont("marker", 4, 0);
    GlyphAtlas& a = gGlyphAtlas;
    a.cells.assign(static_cast<size_t>(kGlyphSlotCount) * a.slotBytes, 0);
    for (int slot = 0; slot < kGlyphSlotCount; ++slot) {
      uint8_t* cell = a.cells.data() + static_cast<size_t>(slot) * a.slotBytes;
      cell[0] = static_cast<uint8_t>(slot | 1);
      cell[a.cellWidth * a.cellHeight] = 0x80;
    }
  }
  ~MarkerAtlas() { gGlyphAtlas.cells.clear(); }
  // Fills one slot's grey and edge maps whole.
  static void Fill(uint32_t code, uint8_t grey, uint8_t edge) {
    GlyphAtlas& a = gGlyphAtlas;
    uint8_t* cell = a.cells.data() + static_cast<size_t>(GlyphSlot(code)) * a.slotBytes;
    std::memset(cell, grey, static_cast<size_t>(a.cellWidth) * a.cellHeight);
    std::memset(cell + a.cellWidth * a.cellHeight, edge, static_cast<size_t>(a.cellWidth) * a.cellHeight);
  }
};

// The marker pixels of row y: (x, grey) of each pixel whose alpha is 0x80.
std::vector<std::pair<int, int>> Markers(const SoftImage& image, int y) {
  std::vector<std::pair<int, int>> found;
  for (int x = 0; x < image.width; ++x)
    if (image.At(x, y)[3] == 0x80) found.push_back({x, image.At(x, y)[0]});
  return found;
}

int Marker(uint32_t code) { return (GlyphSlot(code) | 1) & 0xFF; }

const std::string kA = "A", kB = "B";
const std::string kHiraganaA = "\x82\xA0";     // あ
const std::string kSo = "\x83\x5D";            // ソ: its trail byte is "]"
const std::string kHyou = "\x95\x5B";          // 表: its trail byte is "["
const std::string kFullSpace = "\x81\x40";

TEST(TextDraw, GlyphCopyMasksColourAndOrsIntoTheImage) {
  MarkerAtlas atlas;
  MarkerAtlas::Fill('A', 0xCC, 0x33);
  SoftImage image(40, 40);
  // Existing bits survive: the copy ORs.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) std::memset(image.At(x, y), 0x01, 4);
  DrawAtlasGlyphToSoftImage('A', 0xFF12F0FFu, 5, image.handle, 7);
  const uint8_t* p = image.At(5 + 3, 7 + 3);
  EXPECT_EQ(p[0], (0xCC & 0xFF) | 1);  // blue
  EXPECT_EQ(p[1], (0xCC & 0xF0) | 1);  // green
  EXPECT_EQ(p[2], (0xCC & 0x12) | 1);  // red
  EXPECT_EQ(p[3], 0x33 | 1);           // alpha is the edge level
  EXPECT_EQ(image.Pixel(4, 7), 0x01010101u);
  EXPECT_EQ(image.Pixel(5 + 16, 7), 0x01010101u) << "the cell is 16 wide";
  EXPECT_EQ(image.Pixel(5, 7 + 24), 0x01010101u) << "and 24 high";

  // Codes without a slot draw nothing.
  SoftImage blank(40, 40);
  for (uint32_t code : {0x00u, 0x1Fu, 0xE0u, 0x813Fu, 0xA040u, 0xF040u, 0x8140u + 0x10000u})
    DrawAtlasGlyphToSoftImage(code, 0xFFFFFFFFu, 0, blank.handle, 0);
  EXPECT_EQ(blank.Written(), 0);
}

TEST(TextDraw, GlyphCopyClipsAtEveryEdge) {
  MarkerAtlas atlas;
  MarkerAtlas::Fill('A', 0xFF, 0xFF);
  struct Case {
    int x, y, visible;  // visible cell pixels in a 20 x 30 image
  } cases[] = {
      {2, 3, 16 * 24},         {-5, 0, 11 * 24},      {0, -10, 16 * 14},      {-15, -23, 1},
      {20 - 4, 0, 4 * 24},     {0, 30 - 2, 16 * 2},   {19, 29, 1},            {20, 0, 0},
      {0, 30, 0},              {-16, 0, 0},           {0, -24, 0},            {-1000000, 5, 0},
      {1000000, 1000000, 0},
  };
  for (const Case& c : cases) {
    SoftImage image(20, 30);
    DrawAtlasGlyphToSoftImage('A', 0xFFFFFFFFu, c.x, image.handle, c.y);
    EXPECT_EQ(image.Written(), c.visible) << c.x << "," << c.y;
  }
  // An unknown image or an 8-bit one takes nothing.
  DrawAtlasGlyphToSoftImage('A', 0xFFFFFFFFu, 0, -1, 0);
  KitHandle pal = KitCreateSoftImagePal8(8, 8);
  DrawAtlasGlyphToSoftImage('A', 0xFFFFFFFFu, 0, pal, 0);
  EXPECT_EQ(KitGetSoftImagePixels(pal)[0], 0);
  KitDeleteSoftImage(pal);
}

TEST(TextDraw, StringsAdvanceByPitchAndStopBeforeTheRightEdge) {
  MarkerAtlas atlas;
  struct Case {
    std::string text;
    int x, pitch, width;
    std::vector<std::pair<int, int>> expected;  // (x, marker) along the row
  } cases[] = {
      // Half-width letters advance half the pitch, a double-byte character the whole pitch.
      {kA + kB + kHiraganaA + kA, 10, 24, 200,
       {{10, Marker('A')}, {22, Marker('B')}, {34, Marker(0x82A0)}, {58, Marker('A')}}},
      // Odd pitch: each position truncates on its own.
      {kA + kA + kA, 0, 25, 200, {{0, Marker('A')}, {12, Marker('A')}, {25, Marker('A')}}},
      // Tags are not interpreted; a "]" trail byte is part of its character.
      {"[" + kSo + "]", 0, 20, 200, {{0, Marker('[')}, {10, Marker(0x835D)}, {30, Marker(']')}}},
      // Stop: before the character whose following unit reaches the width. Units 0..3 at 0, 10,
      // 20, 30: the fourth "A" would need 40 < 40, so only three are drawn.
      {kA + kA + kA + kA + kA, 0, 20, 40, {{0, Marker('A')}, {10, Marker('A')}, {20, Marker('A')}}},
      // A double-byte character stops on the same one-unit test (it may then run off the edge).
      {kA + kA + kHiraganaA, 0, 20, 31, {{0, Marker('A')}, {10, Marker('A')}, {20, Marker(0x82A0)}}},
      // Starting left of the image: glyphs cut at the left edge are skipped by the probe.
      {kA + kB + kA, -12, 24, 200, {{0, Marker('B')}, {12, Marker('A')}}},
      // A lead byte at the very end is a single-byte code of its own.
      {kA + "\x82", 0, 20, 200, {{0, Marker('A')}, {10, Marker(0x82)}}},
  };
  for (const Case& c : cases) {
    SoftImage image(c.width, 30);
    DrawTextToSoftImageColoured(c.text, c.x, 2, 0xFFFFFFFFu, image.handle, c.pitch);
    EXPECT_EQ(Markers(image, 2), c.expected) << SjisToUtf8(c.text) << " pitch " << c.pitch;
    for (int y = 0; y < image.height; ++y)
      if (y != 2) {
        ASSERT_TRUE(Markers(image, y).empty());
      }
  }
  // The plain drawer takes the new-text colour S30.
  gSystemVars[kS_ColourNewText] = static_cast<int32_t>(0xFF0000FFu);
  MarkerAtlas::Fill('A', 0xFF, 0x40);
  SoftImage image(64, 64);
  DrawTextToSoftImage(kA, 0, 0, image.handle, 24);
  EXPECT_EQ(image.Pixel(3, 3), 0x400000FFu);
  gSystemVars[kS_ColourNewText] = 0;
}

TEST(TextDraw, StringsRunningOffTheBottomOrHugePitchesStayInside) {
  MarkerAtlas atlas;
  MarkerAtlas::Fill('A', 0xFF, 0xFF);
  MarkerAtlas::Fill(0x82A0, 0xFF, 0xFF);
  SoftImage image(30, 10);
  DrawTextToSoftImageColoured(kA + kHiraganaA + kA, 0, 5, 0xFFFFFFFFu, image.handle, 8);
  // Rows 5-9 only; the cells at 0, 4 and 12 cover columns 0-27.
  EXPECT_EQ(image.Written(), 28 * 5);
  // A huge pitch stops the string before its first character: half a pitch on already reaches the
  // right edge. A negative one draws the first "A" at 0 (columns 0-15 of rows 0-4 join what was
  // there) and steps the others off the left edge.
  struct Case {
    int pitch, written;
  };
  for (const Case& c : {Case{0x7FFFFFFF, 28 * 5}, Case{-0x7FFFFFFF - 1, 16 * 5 + 28 * 5}, Case{-40, 16 * 5 + 28 * 5}}) {
    DrawTextToSoftImageColoured(kA + kA + kA, 0, 0, 0xFFFFFFFFu, image.handle, c.pitch);
    EXPECT_EQ(image.Written(), c.written) << c.pitch;
    EXPECT_EQ(image.Pixel(16, 0), 0u) << c.pitch;
  }
  EXPECT_NE(image.Pixel(15, 0), 0u);
}

TEST(TextDraw, VisibleLengthLeavesOutSingleByteTags) {
  struct Case {
    std::string text;
    int length;
  } cases[] = {
      {"", 0},
      {"ABC", 3},
      {"[C F00]ABC", 3},
      {"A[X]B[Y]C", 3},
      {kHiraganaA + "[" + kHiraganaA + "x]" + kHiraganaA, 6},  // double-byte counts inside a tag
      {"[" + kSo + "A]B", 3},                                 // the trail "]" does not close the tag
      {kHyou + "AB", 4},                                      // the trail "[" does not open one
      {"A]B", 2},                                             // a stray "]" is not counted
      {"A[BC", 1},                                            // an open tag runs to the end
  };
  for (const Case& c : cases) EXPECT_EQ(VisibleTextLength(c.text), c.length) << SjisToUtf8(c.text);
}

TEST(TextDraw, CentredChoiceSkipsTagsAndTakesColourTags) {
  MarkerAtlas atlas;
  // 10 visible bytes at pitch 20 in 300 pixels start at (300 - 100) / 2 = 100.
  {
    SoftImage image(300, 30);
    DrawCentredChoiceText("ABCDE[C F00]FGHIJ", 0, 20, image.handle, 0xFFFFFFFFu);
    auto markers = Markers(image, 0);
    ASSERT_EQ(markers.size(), 10u);
    EXPECT_EQ(markers.front().first, 100);
    EXPECT_EQ(markers[4], std::make_pair(140, Marker('E')));
    EXPECT_EQ(markers[5], std::make_pair(150, 0));
    EXPECT_EQ(markers.back().first, 190);
  }
  // The colour digits: 0-9 and A-F give digit x 16, any other 255.
  {
    MarkerAtlas::Fill('Z', 0xFF, 0xFF);
    SoftImage image(100, 30);
    DrawCentredChoiceText("[C 9Az]Z", 0, 20, image.handle, 0);
    EXPECT_EQ(image.Pixel(45 + 2, 2), 0xFF90A0FFu);
  }
  // A trail byte "]" inside the tag does not end it. The ソ inside counts towards the width (5
  // bytes, 50 pixels, x0 = 75) but is not drawn.
  {
    SoftImage image(200, 30);
    DrawCentredChoiceText("[X" + kSo + "]" + kHiraganaA + "A", 0, 20, image.handle, 0xFFFFFFFFu);
    std::vector<std::pair<int, int>> expected = {{75, Marker(0x82A0)}, {95, Marker('A')}};
    EXPECT_EQ(Markers(image, 0), expected);
  }
  // Wider than the image: nothing at all. Exactly as wide: x0 = 0, and the two-unit stop test
  // ends it before the ninth character (0 + (8 + 2) x 10 reaches 100).
  {
    SoftImage image(99, 30);
    DrawCentredChoiceText("ABCDEFGHIJ", 0, 20, image.handle, 0xFFFFFFFFu);
    EXPECT_EQ(image.Written(), 0);
    SoftImage exact(100, 30);
    DrawCentredChoiceText("ABCDEFGHIJ", 0, 20, exact.handle, 0xFFFFFFFFu);
    EXPECT_EQ(Markers(exact, 0).size(), 8u);
  }
  // An unterminated tag swallows the rest.
  {
    SoftImage image(200, 30);
    DrawCentredChoiceText("AB[C F00", 0, 20, image.handle, 0xFFFFFFFFu);
    EXPECT_EQ(Markers(image, 0).size(), 2u);
  }
}

TEST(TextDraw, SmallTextRendersEachCharacterAndSkipsTheFullWidthSpace) {
  SetGlyphCanvasFont(Utf8ToSjis("ＭＳ ゴシック"), -16, 0);
  ASSERT_GE(GlyphCanvasFont(), 0);
  const int size = 16;  // cells 28 x 36
  // Pitch 20: "A" at 0, the full-width space advances two units, "B" at unit 3 = 30.
  SoftImage image(120, 40);
  DrawSmallTextToSoftImage(kA + kFullSpace + kB, 0, 0, image.handle, 0x00FFFFFFu, size, 20);
  auto inkIn = [&](int x0, int x1) {
    int n = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = x0; x < x1; ++x) n += image.At(x, y)[0] != 0;
    return n;
  };
  EXPECT_GT(inkIn(0, 20), 0);
  EXPECT_GT(inkIn(30, 50), 0);
  EXPECT_EQ(inkIn(60, 120), 0);
  // The same "B" drawn alone at 30 gives the same pixels: the space drew nothing.
  SoftImage alone(120, 40);
  DrawSmallTextToSoftImage(kB, 30, 0, alone.handle, 0x00FFFFFFu, size, 20);
  for (int y = 0; y < 40; ++y)
    for (int x = 30; x < 120; ++x) ASSERT_EQ(image.Pixel(x, y), alone.Pixel(x, y)) << x << "," << y;

  // Clipped at every edge, and sizes whose cell cannot fit the buffer draw nothing.
  for (auto [x, y] : {std::pair{-10, -10}, {110, 30}, {-1000, 0}}) {
    SoftImage clip(120, 40);
    DrawSmallTextToSoftImage(kA + kB, x, y, clip.handle, 0xFFFFFFFFu, size, 20);
  }
  SoftImage huge(64, 64);
  DrawSmallTextToSoftImage(kA, 0, 0, huge.handle, 0xFFFFFFFFu, 300, 20);
  DrawSmallTextToSoftImage(kA, 0, 0, huge.handle, 0xFFFFFFFFu, 0, 20);
  EXPECT_EQ(huge.Written(), 0);
}

}  // namespace
