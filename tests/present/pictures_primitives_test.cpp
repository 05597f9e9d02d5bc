// Soft-image primitives: blend and grey-copy arithmetic, clipping at every edge against a per-pixel
// model, rectangle fill and outline, the rule picture's fill and lines, invalid pictures.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "kit/Draw.h"
#include "present/Mmx.h"

namespace {

struct Image {
  KitHandle h;
  int w, hgt;
  uint8_t* At(int x, int y) const { return KitGetSoftImagePixels(h) + size_t(y) * KitGetSoftImagePitch(h) + x * 4; }
};

// A picture whose every pixel differs: B = x, G = y, R = x + y, A = (x * 37 + y * 11) & 255.
Image Pattern(int w, int h, int seed) {
  Image im{KitCreateSoftImage(w, h), w, h};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = im.At(x, y);
      p[0] = uint8_t(x * 3 + seed), p[1] = uint8_t(y * 5 + seed), p[2] = uint8_t(x + y), p[3] = uint8_t(x * 37 + y * 11 + seed);
    }
  return im;
}

std::vector<uint8_t> Bytes(const Image& im) {
  const uint8_t* p = KitGetSoftImagePixels(im.h);
  return std::vector<uint8_t>(p, p + size_t(im.w) * im.hgt * 4);
}

TEST(SoftImagePrimitives, BlendAndGreyArithmetic) {
  KitHandle dst = KitCreateSoftImage(2, 1), src = KitCreateSoftImage(2, 1);
  const uint8_t srcPx[8] = {200, 100, 0, 128, 10, 20, 30, 255};
  const uint8_t dstPx[8] = {0, 0, 255, 9, 1, 2, 3, 77};
  std::copy(srcPx, srcPx + 8, KitGetSoftImagePixels(src));
  std::copy(dstPx, dstPx + 8, KitGetSoftImagePixels(dst));
  EXPECT_EQ(AlphaBlendSoftImage(dst, 0, 0, src), 0);
  const uint8_t* d = KitGetSoftImagePixels(dst);
  // ((255 - a) d + a s) >> 8 on blue, green, red; alpha kept; an opaque 30 becomes 29.
  EXPECT_EQ(std::vector<uint8_t>(d, d + 8), (std::vector<uint8_t>{100, 50, 126, 9, 9, 19, 29, 77}));

  EXPECT_EQ(GreyCopySoftImage(dst, 0, 0, src, 0, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(d, d + 8), (std::vector<uint8_t>{100, 100, 100, 9, 20, 20, 20, 77}));
  std::copy(dstPx, dstPx + 8, KitGetSoftImagePixels(dst));
  EXPECT_EQ(GreyCopySoftImage(dst, 0, 0, src, 1, 0), 0);  // other modes write nothing
  EXPECT_EQ(std::vector<uint8_t>(d, d + 8), std::vector<uint8_t>(dstPx, dstPx + 8));

  // An X-RGB source blends as opaque whatever its fourth byte.
  KitHandle xrgb = KitCreateSoftImageXrgb(1, 1);
  uint8_t* x = KitGetSoftImagePixels(xrgb);
  x[0] = 100, x[1] = 100, x[2] = 100, x[3] = 0;
  AlphaBlendSoftImageAt(dst, 0, 0, xrgb);
  EXPECT_EQ(d[0], 99);
  for (KitHandle h : {dst, src, xrgb}) KitDeleteSoftImage(h);
}

// Every blend and the grey copy against a per-pixel model, the source placed across every edge,
// wholly outside and at extreme positions; source rectangles reaching outside the source.
TEST(SoftImagePrimitives, ClippedAtEveryEdge) {
  struct Case {
    int dx, dy, sx, sy, w, h;  // w < 0: the whole source
  };
  const Case cases[] = {
      {3, 2, 0, 0, -1, -1},   {-10, -5, 0, 0, -1, -1}, {25, -4, 0, 0, -1, -1}, {-7, 14, 0, 0, -1, -1},
      {24, 16, 0, 0, -1, -1}, {40, 0, 0, 0, -1, -1},   {0, 30, 0, 0, -1, -1},  {-20, 0, 0, 0, -1, -1},
      {INT_MIN, INT_MAX, 0, 0, -1, -1}, {INT_MAX, INT_MIN, 0, 0, -1, -1},
      {2, 3, 4, 5, 6, 7},     {-3, -3, 10, 8, 50, 50},  {5, 5, -4, -2, 8, 8},   {0, 0, 3, 3, 0, 5},
      {0, 0, 3, 3, -5, 5},    {1, 1, 0, 0, INT_MAX, INT_MAX}, {1, 1, INT_MIN, INT_MIN, INT_MAX, INT_MAX},
  };
  enum { kBlendAt, kBlendRect, kBlendClipped, kGrey };
  for (int op = kBlendAt; op <= kGrey; op++) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "op " << op << " at " << c.dx << "," << c.dy << " src " << c.sx
                                      << "," << c.sy << " " << c.w << "x" << c.h);
      const bool whole = c.w < 0;
      if (whole == (op == kBlendRect)) continue;
      Image dst = Pattern(30, 20, 1), src = Pattern(16, 12, 7);
      std::vector<uint8_t> want = Bytes(dst);
      const int64_t sx0 = whole ? 0 : c.sx, sy0 = whole ? 0 : c.sy;
      const int64_t w = whole ? src.w : c.w, h = whole ? src.hgt : c.h;
      // Walk the source's pixels; each lands at its place relative to the rectangle's corner.
      for (int64_t v = 0; v < src.hgt; v++)
        for (int64_t u = 0; u < src.w; u++) {
          if (u < sx0 || v < sy0 || u - sx0 >= w || v - sy0 >= h) continue;
          const int64_t tx = int64_t(c.dx) + (u - sx0), ty = int64_t(c.dy) + (v - sy0);
          if (tx < 0 || ty < 0 || tx >= dst.w || ty >= dst.hgt) continue;
          const uint8_t* s = src.At(int(u), int(v));
          uint8_t* m = &want[(size_t(ty) * dst.w + size_t(tx)) * 4];
          for (int k = 0; k < 3; k++)
            m[k] = op == kGrey ? uint8_t((s[0] + s[1] + s[2]) / 3) : uint8_t(((255 - s[3]) * m[k] + s[3] * s[k]) >> 8);
        }
      switch (op) {
        case kBlendAt: AlphaBlendSoftImageAt(dst.h, c.dx, c.dy, src.h); break;
        case kBlendRect: AlphaBlendSoftImageRect(dst.h, c.dx, c.dy, src.h, c.sx, c.sy, c.w, c.h); break;
        case kBlendClipped: EXPECT_EQ(AlphaBlendSoftImage(dst.h, c.dx, c.dy, src.h), 0); break;
        case kGrey: EXPECT_EQ(GreyCopySoftImage(dst.h, c.dx, c.dy, src.h, 0, 0), 0); break;
      }
      EXPECT_EQ(Bytes(dst), want);
      KitDeleteSoftImage(dst.h);
      KitDeleteSoftImage(src.h);
    }
  }
}

TEST(SoftImagePrimitives, InvalidPicturesWriteNothing) {
  Image dst = Pattern(8, 8, 3), src = Pattern(4, 4, 5);
  const std::vector<uint8_t> before = Bytes(dst);
  KitHandle gone = KitCreateSoftImage(4, 4);
  KitDeleteSoftImage(gone);
  KitHandle pal = KitCreateSoftImagePal8(4, 4);
  for (KitHandle bad : {KitHandle(-1), gone, pal}) {
    EXPECT_EQ(AlphaBlendSoftImage(dst.h, 0, 0, bad), 1);
    EXPECT_EQ(AlphaBlendSoftImage(bad, 0, 0, src.h), 1);
    EXPECT_EQ(GreyCopySoftImage(dst.h, 0, 0, bad, 0, 0), 1);
    AlphaBlendSoftImageAt(dst.h, 0, 0, bad);
    AlphaBlendSoftImageRect(dst.h, 0, 0, bad, 0, 0, 4, 4);
    if (bad != pal) CopySoftImageAt(dst.h, 0, 0, bad);  // an 8-bit source copies through its palette
    FillSoftImageRect(bad, 0, 0, 4, 4, 0xFFFFFFFF);
    FrameSoftImageRect(bad, 0, 0, 4, 4, 0xFFFFFFFF);
    EXPECT_EQ(DuplicateSoftImage(bad == pal ? -1 : bad), -1);
  }
  EXPECT_EQ(Bytes(dst), before);
  for (KitHandle h : {dst.h, src.h, pal}) KitDeleteSoftImage(h);
}

TEST(SoftImagePrimitives, CopiesAndDuplicate) {
  Image src = Pattern(5, 4, 9);
  KitHandle dup = DuplicateSoftImage(src.h);
  ASSERT_NE(dup, -1);
  EXPECT_EQ(KitGetSoftImageFormat(dup), kKitSoftImageXrgb);
  int w = 0, h = 0;
  KitGetSoftImageSize(dup, &w, &h);
  EXPECT_EQ(w * 100 + h, 504);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 5; x++)
      EXPECT_EQ(0, memcmp(KitGetSoftImagePixels(dup) + (y * 5 + x) * 4, src.At(x, y), 3));

  Image dst = Pattern(6, 6, 2);
  std::vector<uint8_t> want = Bytes(dst);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 5; x++)
      if (x + 3 < 6 && y - 1 >= 0) memcpy(&want[((y - 1) * 6 + x + 3) * 4], src.At(x, y), 4);
  CopySoftImageAt(dst.h, 3, -1, src.h);  // copied, not blended, clipped
  EXPECT_EQ(Bytes(dst), want);
  for (KitHandle k : {dup, dst.h, src.h}) KitDeleteSoftImage(k);
}

// Which pixels of a 6 x 5 picture a fill or outline sets, as rows of '#'.
std::vector<std::string> Marked(KitHandle image, int w, int h) {
  std::vector<std::string> rows;
  for (int y = 0; y < h; y++) {
    std::string row;
    for (int x = 0; x < w; x++) {
      const uint8_t* p = KitGetSoftImagePixels(image) + (y * w + x) * 4;
      row += (p[0] == 0x44 && p[1] == 0x33 && p[2] == 0x22 && p[3] == 0x11) ? '#' : '.';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(SoftImagePrimitives, FillAndOutline) {
  struct Case {
    bool frame;
    int x1, y1, x2, y2;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {false, 1, 1, 3, 3, {"......", ".##...", ".##...", "......", "......"}},
      {false, 4, 3, -2, -1, {"####..", "####..", "####..", "......", "......"}},  // corners swapped
      {false, 5, 4, 99, 99, {"......", "......", "......", "......", ".....#"}},
      {false, 2, 2, 2, 9, {"......", "......", "......", "......", "......"}},
      {true, 0, 0, 3, 3, {"###...", "#.#...", "###...", "......", "......"}},
      {true, 4, -3, 99, 3, {"....##", "....##", "....##", "......", "......"}},  // cut by the edges
      {true, 3, 4, 1, 0, {".##...", ".##...", ".##...", ".##...", "......"}},
      {true, 1, 1, 2, 2, {"......", ".#....", "......", "......", "......"}},
      {true, -5, -5, -1, 3, {"......", "......", "......", "......", "......"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame << " " << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2);
    KitHandle im = KitCreateSoftImage(6, 5);
    (c.frame ? FrameSoftImageRect : FillSoftImageRect)(im, c.x1, c.y1, c.x2, c.y2, 0x11223344);
    EXPECT_EQ(Marked(im, 6, 5), c.rows);
    KitDeleteSoftImage(im);
  }
}

TEST(SoftImagePrimitives, RulePictureFillAndLines) {
  gRulePatternImage = KitCreateSoftImagePal8(10, 6);  // rows padded to 12 bytes
  const int pitch = KitGetSoftImagePitch(gRulePatternImage);
  ASSERT_EQ(pitch, 12);
  auto rows = [&] {
    std::vector<std::string> out;
    for (int y = 0; y < 6; y++) {
      std::string r;
      for (int x = 0; x < 10; x++) r += KitGetSoftImagePixels(gRulePatternImage)[y * pitch + x] ? '#' : '.';
      out.push_back(r);
    }
    return out;
  };
  FillRulePatternRect(8, 5, 12, 200, 2);  // (8, 5)-(12, 2): corners ordered, cut at the right
  EXPECT_EQ(rows(), (std::vector<std::string>{"..........", "..........", "........##", "........##",
                                               "........##", ".........."}));
  FillRulePatternRect(-100, -100, 100, 0, 100);
  DrawRulePatternLine(5, 0, 5, 200, 6);     // the whole column 5
  DrawRulePatternLine(0, 7, 10, 200, 8);    // neither horizontal nor vertical
  DrawRulePatternLine(12, 1, -3, 200, 1);   // row 1, cut at both ends
  DrawRulePatternLine(0, 6, 9, 200, 6);     // a row below the picture
  DrawRulePatternLine(10, 0, 10, 200, 6);   // a column right of it
  EXPECT_EQ(rows(), (std::vector<std::string>{".....#....", "##########", ".....#....", ".....#....",
                                               ".....#....", ".....#...."}));
  EXPECT_EQ(KitGetSoftImagePixels(gRulePatternImage)[5], 200);
  EXPECT_EQ(KitGetSoftImagePixels(gRulePatternImage)[10], 0);  // the padding stays
  KitDeleteSoftImage(gRulePatternImage);
  gRulePatternImage = -1;
  FillRulePatternRect(0, 0, 5, 1, 5);  // no rule picture: nothing
}

}  // namespace
