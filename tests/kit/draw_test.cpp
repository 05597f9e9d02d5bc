// The software renderer: draws against a per-pixel model, blending fast path against the scalar
// reference, bilinear known answers, soft images, graphs and handles.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "kit/Draw.h"
#include "kit/Kit.h"

namespace {

constexpr int kW = 16, kH = 12;  // draw target of the conformance tests

uint32_t Px(int b, int g, int r, int a) {
  return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
}

std::vector<uint32_t> Target() {
  KitFrame f = KitFramebuffer();
  std::vector<uint32_t> out(size_t(f.width) * f.height);
  std::memcpy(out.data(), f.pixels, out.size() * 4);
  return out;
}

void SetTarget(const std::vector<uint32_t>& px) {
  KitFrame f = KitFramebuffer();
  std::memcpy(f.pixels, px.data(), px.size() * 4);
}

// A soft image of the given format whose pixel (x, y) is fn(x, y).
KitHandle MakeSoft(int w, int h, const std::function<uint32_t(int, int)>& fn,
                   int format = kKitSoftImageArgb) {
  KitHandle s = format == kKitSoftImageXrgb ? KitCreateSoftImageXrgb(w, h) : KitCreateSoftImage(w, h);
  uint8_t* p = KitGetSoftImagePixels(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t v = fn(x, y);
      std::memcpy(p + (size_t(y) * w + x) * 4, &v, 4);
    }
  return s;
}

KitHandle MakeGraph(int w, int h, const std::function<uint32_t(int, int)>& fn) {
  KitHandle s = MakeSoft(w, h, fn);
  KitHandle g = KitGraphFromSoftImage(s);
  KitDeleteSoftImage(s);
  return g;
}

// The blend of one pixel, written out from the formula.
uint32_t ModelBlend(uint32_t s, uint32_t d, int opacity, bool useAlpha) {
  int a = ((useAlpha ? int(s >> 24) : 255) * opacity + 127) / 255;
  uint32_t out = 0xFF000000u;
  for (int sh = 0; sh < 24; sh += 8) {
    int sc = (s >> sh) & 255, dc = (d >> sh) & 255;
    out |= uint32_t((sc * a + dc * (255 - a) + 127) / 255) << sh;
  }
  return out;
}

class Draw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KitSetGraphicsMode(kW, kH, 32, 60), 0);
    KitClearDrawTarget();
    KitSetBlendMode(0, 255);
    KitSetFilterMode(0);
    KitDeleteAllGraphs();
  }
  // The drawing state back as the kit starts, for the suites that run after this one.
  void TearDown() override {
    KitSetBlendMode(0, 255);
    KitSetFilterMode(0);
    KitSetRuleBlend(0, 0, 0);
    KitDeleteAllGraphs();
  }
  // A busy background, so that a pixel drawn by mistake shows.
  std::vector<uint32_t> Background() {
    std::vector<uint32_t> bg(size_t(kW) * kH);
    for (int i = 0; i < kW * kH; ++i) bg[i] = Px(i * 3 & 255, i * 7 & 255, i * 11 & 255, 255);
    SetTarget(bg);
    return bg;
  }
};

// Graph pixel (x, y) of the conformance graph: colours that differ everywhere, alpha varying.
uint32_t GraphPixel(int x, int y) { return Px(40 + x * 20, 30 + y * 25, (x * y * 13) & 255, (x * 60 + y * 35) & 255); }

TEST_F(Draw, PlainAndRegionDrawsMatchThePixelModel) {
  const int gw = 5, gh = 4;
  KitHandle g = MakeGraph(gw, gh, GraphPixel);
  struct Case {
    int dx, dy, sx, sy, w, h;
  };
  const Case cases[] = {
      {3, 2, 0, 0, gw, gh},           {-2, -1, 0, 0, gw, gh},        {kW - 3, kH - 2, 0, 0, gw, gh},
      {-gw, 0, 0, 0, gw, gh},         {kW, kH, 0, 0, gw, gh},         {-1000000, 5, 0, 0, gw, gh},
      {INT_MAX - 2, 0, 0, 0, gw, gh}, {INT_MIN, INT_MIN, 0, 0, gw, gh}, {2, 2, 1, 1, 3, 2},
      {2, 2, -2, -1, gw, gh},         {2, 2, 3, 2, 10, 10},           {2, 2, -3, -3, 100, 100},
      {2, 2, 0, 0, 0, 3},             {2, 2, 0, 0, 3, 0},             {2, 2, 0, 0, -4, 3},
      {0, 0, 0, 0, INT_MAX, INT_MAX}, {0, 0, INT_MIN, 0, INT_MAX, 2}, {1, 1, gw, 0, 2, 2},
      {1, 1, INT_MAX, INT_MAX, 2, 2}, {-3, -3, 2, 1, 3, 3},
  };
  for (int opacity : {255, 128, 0})
    for (int transparent : {0, 1})
      for (int mirrored : {0, 1})
        for (const Case& c : cases) {
          SCOPED_TRACE(testing::Message() << "case " << c.dx << "," << c.dy << " src " << c.sx << ","
                                          << c.sy << " " << c.w << "x" << c.h << " opacity " << opacity
                                          << " transparent " << transparent << " mirrored " << mirrored);
          KitSetBlendMode(1, opacity);
          std::vector<uint32_t> expect = Background();
          for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
              int64_t i = int64_t(x) - c.dx, j = int64_t(y) - c.dy;
              if (i < 0 || j < 0 || i >= c.w || j >= c.h) continue;
              int64_t col = mirrored ? int64_t(c.sx) + c.w - 1 - i : c.sx + i, row = c.sy + j;
              if (col < 0 || row < 0 || col >= gw || row >= gh) continue;
              uint32_t& d = expect[size_t(y) * kW + x];
              d = ModelBlend(GraphPixel(int(col), int(row)), d, opacity, transparent);
            }
          EXPECT_EQ(KitDrawGraphRegion(c.dx, c.dy, c.sx, c.sy, c.w, c.h, g, transparent, mirrored), 0);
          ASSERT_EQ(Target(), expect);
          if (c.sx == 0 && c.sy == 0 && c.w == gw && c.h == gh && !mirrored) {
            Background();
            EXPECT_EQ(KitDrawGraph(c.dx, c.dy, g, transparent), 0);
            ASSERT_EQ(Target(), expect);
          }
        }
}

// Nearest-filter stretches against the model: destination column j of a span of dw shows source
// column floor((j + 0.5) x sw / dw), counted from the right for an inverted rectangle.
TEST_F(Draw, NearestStretchMatchesThePixelModel) {
  const int gw = 5, gh = 4;
  KitHandle g = MakeGraph(gw, gh, GraphPixel);
  struct Case {
    int x1, y1, x2, y2;
  };
  const Case cases[] = {
      {0, 0, kW, kH},         {2, 3, 7, 7},           {-4, -4, 30, 20},      {7, 7, 2, 3},
      {kW, 0, 0, kH},         {0, kH, kW, 0},         {3, 3, 3, 9},          {3, 3, 9, 3},
      {-20, -20, -5, -5},     {kW, kH, kW + 5, kH + 4}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
      {INT_MAX, 0, INT_MIN, kH}, {1, 1, 3, 2},        {-1000000000, 2, 1000000000, 9},
  };
  auto source = [](int64_t j, int64_t span, int64_t size, bool flip) {
    if (flip) j = span - 1 - j;
    return int64_t((__int128(2 * j + 1) * size) / (2 * span));
  };
  for (int transparent : {0, 1})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2);
      KitSetBlendMode(1, 200);
      std::vector<uint32_t> expect = Background();
      int64_t left = std::min(c.x1, c.x2), top = std::min(c.y1, c.y2);
      int64_t dw = std::abs(int64_t(c.x2) - c.x1), dh = std::abs(int64_t(c.y2) - c.y1);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          if (x < left || x >= left + dw || y < top || y >= top + dh) continue;
          int64_t sx = source(x - left, dw, gw, c.x2 < c.x1), sy = source(y - top, dh, gh, c.y2 < c.y1);
          uint32_t& d = expect[size_t(y) * kW + x];
          d = ModelBlend(GraphPixel(int(sx), int(sy)), d, 200, transparent);
        }
      EXPECT_EQ(KitDrawGraphStretched(c.x1, c.y1, c.x2, c.y2, g, transparent), 0);
      ASSERT_EQ(Target(), expect);
    }
}

TEST_F(Draw, BilinearKnownAnswers) {
  KitSetFilterMode(1);
  auto row = [](int y, int x0, int n) {
    std::vector<int> out;
    KitFrame f = KitFramebuffer();
    for (int x = x0; x < x0 + n; ++x) out.push_back(f.pixels[(size_t(y) * f.width + x) * 4]);
    return out;
  };
  std::vector<int> ramp = {0, 255};
  KitHandle two = MakeGraph(2, 1, [&](int x, int) { return Px(ramp[x], 0, 0, 255); });
  // Up 2 -> 4: centres at -0.25, 0.25, 0.75, 1.25 of the source (edges clamped).
  KitDrawGraphStretched(0, 0, 4, 1, two, 0);
  EXPECT_EQ(row(0, 0, 4), (std::vector<int>{0, 64, 191, 255}));
  // Inverted: the same, mirrored.
  KitDrawGraphStretched(4, 1, 0, 2, two, 0);
  EXPECT_EQ(row(1, 0, 4), (std::vector<int>{255, 191, 64, 0}));
  // Down 4 -> 2: each output pixel the mean of two, rounded.
  std::vector<int> four = {0, 100, 200, 255};
  KitHandle g4 = MakeGraph(4, 1, [&](int x, int) { return Px(four[x], 0, 0, 255); });
  KitDrawGraphStretched(0, 2, 2, 3, g4, 0);
  EXPECT_EQ(row(2, 0, 2), (std::vector<int>{50, 228}));
  // 2 x 2 -> 4 x 4: pixel (1, 1) samples (0.25, 0.25): weights 9/16, 3/16, 3/16, 1/16.
  std::vector<int> corners = {0, 160, 64, 255};
  KitHandle g22 = MakeGraph(2, 2, [&](int x, int y) { return Px(corners[y * 2 + x], 0, 0, 255); });
  KitDrawGraphStretched(4, 4, 8, 8, g22, 0);
  EXPECT_EQ(row(5, 5, 1)[0], (0 * 36864 + 160 * 12288 + 64 * 12288 + 255 * 4096 + 32768) >> 16);
  // Same size: an exact copy, as KitDrawGraph gives.
  KitHandle g = MakeGraph(5, 4, GraphPixel);
  KitSetBlendMode(1, 255);
  std::vector<uint32_t> bg = Background();
  KitDrawGraph(3, 2, g, 1);
  std::vector<uint32_t> plain = Target();
  SetTarget(bg);
  KitDrawGraphStretched(3, 2, 8, 6, g, 1);
  EXPECT_EQ(Target(), plain);
  // Alpha is filtered too: a half-covered pixel between opaque and clear.
  KitClearDrawTarget();
  KitHandle edge = MakeGraph(2, 1, [](int x, int) { return Px(255, 255, 255, x ? 0 : 255); });
  KitDrawGraphStretched(0, 0, 4, 1, edge, 1);
  EXPECT_EQ(row(0, 0, 4), (std::vector<int>{255, 191, 64, 0}));
}

// The row-wise bilinear stretch against the direct two-dimensional sample, pixel by pixel.
TEST_F(Draw, BilinearStretchMatchesTheSampleModel) {
  KitSetFilterMode(1);
  std::mt19937 rng(3);
  const int gw = 7, gh = 5;
  std::vector<uint32_t> src(gw * gh);
  for (auto& v : src) v = uint32_t(rng());
  KitHandle g = MakeGraph(gw, gh, [&](int x, int y) { return src[y * gw + x]; });
  auto coord = [](int64_t j, int64_t span, int64_t size, bool flip) {
    if (flip) j = span - 1 - j;
    return int64_t(((__int128(2 * j + 1) * size) << 16) / (2 * span)) - 32768;
  };
  const int rects[][4] = {{0, 0, kW, kH}, {1, 2, 4, 4}, {-9, -3, 20, 9}, {13, 11, 2, 1}, {kW, 0, -kW, kH},
                          {3, 3, 10, 4}, {2, 1, 2 + gw, 1 + gh}, {-3, -2, -3 + gw, -2 + gh}};
  for (const auto& r : rects) {
    SCOPED_TRACE(testing::Message() << r[0] << "," << r[1] << "-" << r[2] << "," << r[3]);
    KitSetBlendMode(1, 255);
    std::vector<uint32_t> expect = Background();
    int64_t left = std::min(r[0], r[2]), top = std::min(r[1], r[3]);
    int64_t dw = std::abs(r[2] - r[0]), dh = std::abs(r[3] - r[1]);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        if (x < left || x >= left + dw || y < top || y >= top + dh) continue;
        uint32_t s = KitSampleBilinear(src.data(), gw, gh, coord(x - left, dw, gw, r[2] < r[0]),
                                       coord(y - top, dh, gh, r[3] < r[1]));
        uint32_t& d = expect[size_t(y) * kW + x];
        d = ModelBlend(s, d, 255, true);
      }
    EXPECT_EQ(KitDrawGraphStretched(r[0], r[1], r[2], r[3], g, 1), 0);
    ASSERT_EQ(Target(), expect);
  }
}

// Both widths of the fast path (eight pixels at a time where the processor has AVX2, and four).
TEST_F(Draw, FastBlendEqualsTheReference) {
  for (int wide : {1, 0}) {
    SCOPED_TRACE(wide ? "eight at a time" : "four at a time");
    KitSetWideBlend(wide);
    std::mt19937 rng(42);
    // Every source value, destination value and source alpha at full opacity.
    std::vector<uint8_t> src(256 * 256 * 4), a(src.size()), b(src.size());
    for (int d = 0; d < 256; ++d) {
      for (int s = 0; s < 256; ++s)
        for (int al = 0; al < 256; ++al) {
          uint8_t* p = &src[(size_t(s) * 256 + al) * 4];
          p[0] = uint8_t(s), p[1] = uint8_t(255 - s), p[2] = uint8_t(s ^ 0x5A), p[3] = uint8_t(al);
        }
      for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = uint8_t(i % 4 == 3 ? 255 : d);
      KitBlendSpan(a.data(), src.data(), 65536, 255, 1);
      KitBlendSpanReference(b.data(), src.data(), 65536, 255, 1);
      ASSERT_EQ(a, b) << "destination " << d;
    }
    // One opacity for the whole span (no alpha): every source value over every destination
    // value, at the ends and the middle of the opacities.
    for (int opacity : {1, 2, 127, 128, 254}) {
      for (int s = 0; s < 256; ++s)
        for (int d = 0; d < 256; ++d) {
          const size_t at = (size_t(s) * 256 + d) * 4;
          const uint8_t old[4] = {uint8_t(d), uint8_t(s), uint8_t(255 - d), uint8_t(s)};
          uint8_t* p = &src[at];
          p[0] = uint8_t(s), p[1] = uint8_t(d), p[2] = uint8_t(s ^ d), p[3] = uint8_t(d);
          for (int c = 0; c < 4; ++c) a[at + c] = b[at + c] = old[c];
        }
      KitBlendSpan(a.data(), src.data(), 65536, opacity, 0);
      KitBlendSpanReference(b.data(), src.data(), 65536, opacity, 0);
      ASSERT_EQ(a, b) << "opacity " << opacity;
    }
    // Random spans of every length and alignment, many opacities, with and without alpha, with
    // runs of opaque and clear pixels.
    for (int round = 0; round < 3000; ++round) {
      int n = int(rng() % 70), off = int(rng() % 4);
      std::vector<uint8_t> s(size_t(n + 4) * 4), d1(s.size());
      for (auto& v : s) v = uint8_t(rng());
      for (auto& v : d1) v = uint8_t(rng());
      if (round % 3 == 0)
        for (int i = 0; i < n + 4; ++i) s[i * 4 + 3] = (i / (round % 2 ? 5 : 9)) % 2 ? 255 : 0;
      std::vector<uint8_t> d2 = d1;
      int opacity = round % 11 == 0 ? int(rng() % 600) - 200 : int(rng() % 256);
      int useAlpha = int(rng() % 2);
      KitBlendSpan(d1.data() + off * 4, s.data() + off * 4, n, opacity, useAlpha);
      KitBlendSpanReference(d2.data() + off * 4, s.data() + off * 4, n, opacity, useAlpha);
      for (size_t i = 0; i < d1.size(); ++i)
        ASSERT_EQ(d1[i], d2[i]) << "round " << round << " byte " << i << " n " << n << " offset " << off
                                << " opacity " << opacity << " alpha " << useAlpha;
    }
  }
  KitSetWideBlend(1);
}

TEST_F(Draw, BlendModeOpacityIsClamped) {
  KitHandle g = MakeGraph(2, 2, [](int, int) { return Px(200, 100, 50, 255); });
  struct Case {
    int mode, opacity, result, expectOpacity;
  };
  const Case cases[] = {{1, -40, 0, 0}, {1, 999, 0, 255}, {1, 128, 0, 128}, {0, 3, 0, 255}, {2, 10, -1, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.opacity);
    if (c.mode == 2) KitSetBlendMode(1, 128);
    EXPECT_EQ(KitSetBlendMode(c.mode, c.opacity), c.result);
    KitClearDrawTarget();
    KitDrawGraph(0, 0, g, 0);
    EXPECT_EQ(Target()[0], ModelBlend(Px(200, 100, 50, 255), Px(0, 0, 0, 255), c.expectOpacity, false));
  }
}

TEST_F(Draw, RectanglesFillAndOutline) {
  KitSetBlendMode(1, 255);
  struct Case {
    int x1, y1, x2, y2, filled;
  };
  const Case cases[] = {{2, 2, 6, 5, 1}, {6, 5, 2, 2, 1}, {-5, -5, 3, 3, 1}, {10, 8, 40, 40, 1},
                        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 1}, {3, 3, 3, 8, 1}, {2, 2, 7, 6, 0},
                        {7, 6, 2, 2, 0}, {-2, -2, 5, 5, 0}, {4, 4, 5, 5, 0}, {4, 4, 9, 6, 0},
                        {20, 20, 30, 30, 0}};
  for (int opacity : {255, 100})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2 << " "
                                      << c.filled << " opacity " << opacity);
      KitSetBlendMode(1, opacity);
      std::vector<uint32_t> expect = Background();
      int64_t l = std::min(c.x1, c.x2), r = std::max(c.x1, c.x2);
      int64_t t = std::min(c.y1, c.y2), b = std::max(c.y1, c.y2);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          bool inside = x >= l && x < r && y >= t && y < b;
          bool edge = x == l || x == r - 1 || y == t || y == b - 1;
          if (inside && (c.filled || edge)) {
            uint32_t& d = expect[size_t(y) * kW + x];
            d = ModelBlend(0x00102030, d, opacity, false);
          }
        }
      EXPECT_EQ(KitDrawRectangle(c.x1, c.y1, c.x2, c.y2, 0xAB102030u, c.filled), 0);
      ASSERT_EQ(Target(), expect);
    }
}

TEST_F(Draw, ClearIsOpaqueBlackAndXrgbDrawsOpaque) {
  Background();
  KitClearDrawTarget();
  for (uint32_t p : Target()) ASSERT_EQ(p, 0xFF000000u);
  // The fourth byte of an X-RGB picture is ignored, with or without transparency.
  KitHandle s = MakeSoft(3, 3, [](int x, int) { return Px(10 + x, 20, 30, 0); }, kKitSoftImageXrgb);
  KitHandle g = KitGraphFromSoftImage(s);
  for (int transparent : {0, 1}) {
    KitClearDrawTarget();
    EXPECT_EQ(KitDrawGraph(0, 0, g, transparent), 0);
    EXPECT_EQ(Target()[2], Px(12, 20, 30, 255));
  }
  // A transparent pixel of an ordinary picture leaves the target alone; drawn without
  // transparency it covers it.
  KitHandle clear = MakeGraph(1, 1, [](int, int) { return Px(9, 9, 9, 0); });
  KitClearDrawTarget();
  KitDrawGraph(0, 0, clear, 1);
  EXPECT_EQ(Target()[0], 0xFF000000u);
  KitDrawGraph(0, 0, clear, 0);
  EXPECT_EQ(Target()[0], Px(9, 9, 9, 255));
  KitDeleteSoftImage(s);
}

TEST_F(Draw, GraphsAreCopiesThatOutliveTheirSoftImages) {
  KitHandle s = MakeSoft(2, 2, [](int, int) { return Px(1, 2, 3, 255); });
  KitHandle g = KitGraphFromSoftImage(s);
  ASSERT_NE(g, -1);
  KitFillSoftImage(s, 99, 99, 99, 255);  // later changes do not reach the graph
  EXPECT_EQ(KitDeleteSoftImage(s), 0);
  EXPECT_EQ(KitDrawGraph(0, 0, g, 1), 0);
  EXPECT_EQ(Target()[0], Px(1, 2, 3, 255));
  int w = 0, h = 0;
  EXPECT_EQ(KitGetGraphSize(g, &w, &h), 0);
  EXPECT_EQ(w * 10 + h, 22);
}

// A picture, its graph and its whole copies hold one set of pixels until one of them is written;
// every one still shows what it held.
TEST_F(Draw, PicturesHoldTheirPixelsTogetherUntilOneIsWritten) {
  const int64_t one = 2 * 2 * 4;
  const int64_t base = KitPictureBytes();
  KitHandle s = MakeSoft(2, 2, [](int x, int y) { return Px(x, y, 3, 255); });
  KitHandle g = KitGraphFromSoftImage(s);
  KitHandle copy = KitCreateSoftImageXrgb(2, 2);
  ASSERT_EQ(KitBlitSoftImage(0, 0, 2, 2, s, 0, 0, copy), 0);
  KitHandle copyGraph = KitGraphFromSoftImage(copy);  // opaque X-RGB: the same bytes
  EXPECT_EQ(KitPictureBytes() - base, one);
  KitGetSoftImagePixels(s)[0] = 200;  // the writer takes its own copy
  EXPECT_EQ(KitPictureBytes() - base, 2 * one);
  EXPECT_EQ(KitReadSoftImagePixels(s)[0], 200);
  EXPECT_EQ(KitReadSoftImagePixels(copy)[0], 0);
  for (KitHandle graph : {g, copyGraph}) {
    KitClearDrawTarget();
    EXPECT_EQ(KitDrawGraph(0, 0, graph, 1), 0);
    EXPECT_EQ(Target()[0], Px(0, 0, 3, 255));
  }
  // An X-RGB picture whose fourth bytes are not 255 gives a graph of its own, opaque.
  KitHandle x = MakeSoft(2, 2, [](int, int) { return Px(9, 8, 7, 0); }, kKitSoftImageXrgb);
  const int64_t before = KitPictureBytes();
  KitHandle xg = KitGraphFromSoftImage(x);
  EXPECT_EQ(KitPictureBytes() - before, one);
  KitClearDrawTarget();
  KitDrawGraph(0, 0, xg, 1);
  EXPECT_EQ(Target()[0], Px(9, 8, 7, 255));
  for (KitHandle h : {s, copy, x}) KitDeleteSoftImage(h);
  for (KitHandle h : {g, copyGraph, xg}) KitDeleteGraph(h);
  EXPECT_EQ(KitPictureBytes(), base);
}

TEST_F(Draw, StaleAndForeignHandlesAreRefused) {
  KitHandle s = MakeSoft(2, 2, [](int, int) { return Px(1, 2, 3, 255); });
  KitHandle g = KitGraphFromSoftImage(s);
  KitHandle g2 = KitGraphFromSoftImage(s);
  KitHandle goneSoft = KitCreateSoftImage(1, 1);
  KitDeleteSoftImage(goneSoft);
  KitHandle goneGraph = KitGraphFromSoftImage(s);
  KitDeleteGraph(goneGraph);
  KitHandle blank = KitNewBlankGraph(2, 2);
  std::vector<uint32_t> before = Background();
  for (KitHandle bad : {KitHandle(-1), goneGraph, s, KitHandle(0x7FFFFFFF)}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(KitDrawGraph(0, 0, bad, 1), -1);
    EXPECT_EQ(KitDrawGraphStretched(0, 0, 4, 4, bad, 1), -1);
    EXPECT_EQ(KitDrawGraphRegion(0, 0, 0, 0, 2, 2, bad, 1, 0), -1);
    EXPECT_EQ(KitDeleteGraph(bad), -1);
    EXPECT_EQ(KitGetGraphSize(bad, nullptr, nullptr), -1);
    EXPECT_EQ(KitCaptureScreenToGraph(0, 0, 2, 2, bad, 1), -1);
  }
  for (KitHandle bad : {KitHandle(-1), goneSoft, g}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(KitGraphFromSoftImage(bad), -1);
    EXPECT_EQ(KitGetSoftImageSize(bad, nullptr, nullptr), -1);
    EXPECT_EQ(KitGetSoftImagePixels(bad), nullptr);
    EXPECT_EQ(KitFillSoftImage(bad, 1, 2, 3, 4), -1);
    EXPECT_EQ(KitBlitSoftImage(0, 0, 1, 1, bad, 0, 0, s), -1);
    EXPECT_EQ(KitBlitSoftImage(0, 0, 1, 1, s, 0, 0, bad), -1);
    EXPECT_EQ(KitDeleteSoftImage(bad), -1);
  }
  EXPECT_EQ(Target(), before);
  // KitDeleteAllGraphs ends every graph, and only graphs.
  KitDeleteAllGraphs();
  EXPECT_EQ(KitGraphCount(), 0);
  for (KitHandle old : {g, g2, blank}) EXPECT_EQ(KitDrawGraph(0, 0, old, 1), -1);
  EXPECT_EQ(KitGetSoftImageSize(s, nullptr, nullptr), 0);
  KitHandle again = KitGraphFromSoftImage(s);
  EXPECT_NE(again, g);
  EXPECT_EQ(KitDrawGraph(0, 0, g, 1), -1);
  EXPECT_EQ(KitDrawGraph(0, 0, again, 1), 0);
  KitDeleteSoftImage(s);
}

TEST_F(Draw, SoftImageSizes) {
  struct Case {
    int w, h;
    bool ok;
  };
  const Case cases[] = {{1, 1, true}, {0, 5, false}, {5, 0, false}, {-1, 5, false}, {16384, 2, true},
                        {16385, 1, false}, {INT_MAX, INT_MAX, false}, {16384, 16384, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    for (auto create : {KitCreateSoftImage, KitCreateSoftImageXrgb, KitCreateSoftImagePal8}) {
      KitHandle s = create(c.w, c.h);
      EXPECT_EQ(s != -1, c.ok);
      KitDeleteSoftImage(s);
    }
    KitHandle g = KitNewBlankGraph(c.w, c.h);
    EXPECT_EQ(g != -1, c.ok);
    KitDeleteGraph(g);
  }
  KitHandle p = KitCreateSoftImagePal8(5, 2);
  EXPECT_EQ(KitGetSoftImagePitch(p), 8);
  EXPECT_EQ(KitGetSoftImagePitch(KitCreateSoftImage(5, 2)), 20);
  EXPECT_EQ(KitGetSoftImageFormat(p), kKitSoftImagePal8);
  EXPECT_EQ(KitSetSoftImagePalette(p, 256, 0, 0, 0, 0), -1);
  EXPECT_EQ(KitFillSoftImage(p, 1, 2, 3, 4), -1);
}

TEST_F(Draw, PalettePicturesGoThroughTheirPalette) {
  KitHandle p = KitCreateSoftImagePal8(3, 2);
  for (int i = 0; i < 256; ++i) KitSetSoftImagePalette(p, i, i, i, i, 0);  // a grey ramp
  uint8_t* px = KitGetSoftImagePixels(p);
  int pitch = KitGetSoftImagePitch(p);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) px[y * pitch + x] = uint8_t(x * 100 + y * 7);
  KitHandle g = KitGraphFromSoftImageRGBA(p);
  KitCaptureScreenToGraph(0, 0, 0, 0, g, 1);  // refused: wrong size, graph unchanged
  KitSetBlendMode(1, 255);
  KitDrawGraph(0, 0, g, 0);
  std::vector<uint32_t> t = Target();
  EXPECT_EQ(t[2], Px(200, 200, 200, 255));
  EXPECT_EQ(t[kW + 1], Px(107, 107, 107, 255));
  // Blit to 32 bits looks the palette up (alpha as the palette says); 32 to 8 bits is refused.
  KitHandle d = KitCreateSoftImage(3, 2);
  EXPECT_EQ(KitBlitSoftImage(0, 0, 3, 2, p, 0, 0, d), 0);
  uint32_t v;
  std::memcpy(&v, KitGetSoftImagePixels(d) + 4 * 4, 4);
  EXPECT_EQ(v, Px(107, 107, 107, 0));
  EXPECT_EQ(KitBlitSoftImage(0, 0, 3, 2, d, 0, 0, p), -1);
}

TEST_F(Draw, BlitIsClippedAgainstBothPictures) {
  const int sw = 4, sh = 3, dw = 5, dh = 4;
  auto srcPixel = [](int x, int y) { return Px(x + 1, y + 1, 77, 128); };
  struct Case {
    int sx, sy, w, h, dx, dy;
  };
  const Case cases[] = {{0, 0, sw, sh, 0, 0},   {1, 1, 2, 2, 3, 2},     {-2, -1, 4, 4, 0, 0},
                        {0, 0, 4, 3, -2, -2},   {0, 0, 100, 100, 2, 2}, {3, 2, 5, 5, 4, 3},
                        {0, 0, 0, 2, 0, 0},     {0, 0, -3, 2, 0, 0},    {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0},
                        {0, 0, sw, sh, INT_MAX, 0}, {0, 0, INT_MAX, INT_MAX, INT_MIN, INT_MIN}, {sw, 0, 2, 2, 0, 0}};
  for (int xrgb : {0, 1})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy << " " << c.w << "x" << c.h << " -> "
                                      << c.dx << "," << c.dy << " xrgb " << xrgb);
      KitHandle s = MakeSoft(sw, sh, srcPixel, xrgb ? kKitSoftImageXrgb : kKitSoftImageArgb);
      KitHandle d = MakeSoft(dw, dh, [](int, int) { return 0xDEADBEEFu; });
      EXPECT_EQ(KitBlitSoftImage(c.sx, c.sy, c.w, c.h, s, c.dx, c.dy, d), 0);
      for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
          int64_t i = int64_t(x) - c.dx, j = int64_t(y) - c.dy;
          int64_t col = c.sx + i, row = c.sy + j;
          bool copied = i >= 0 && j >= 0 && i < c.w && j < c.h && col >= 0 && row >= 0 && col < sw && row < sh;
          uint32_t expect = copied ? srcPixel(int(col), int(row)) | (xrgb ? 0xFF000000u : 0) : 0xDEADBEEFu;
          uint32_t got;
          std::memcpy(&got, KitGetSoftImagePixels(d) + (size_t(y) * dw + x) * 4, 4);
          ASSERT_EQ(got, expect) << "at " << x << "," << y;
        }
      KitDeleteSoftImage(s);
      KitDeleteSoftImage(d);
    }
  // Within one picture the rectangle is copied as it was before the copy.
  KitHandle one = MakeSoft(4, 1, [](int x, int) { return uint32_t(x + 1); });
  KitBlitSoftImage(0, 0, 3, 1, one, 1, 0, one);
  const uint32_t* p = reinterpret_cast<const uint32_t*>(KitGetSoftImagePixels(one));
  EXPECT_EQ((std::vector<uint32_t>(p, p + 4)), (std::vector<uint32_t>{1, 1, 2, 3}));
}

TEST_F(Draw, CaptureCopiesTheDrawTarget) {
  std::vector<uint32_t> bg = Background();
  KitHandle g = KitNewBlankGraph(4, 3);
  struct Case {
    int x1, y1, x2, y2, result;
  };
  const Case cases[] = {{2, 1, 6, 4, 0}, {0, 0, 4, 3, 0}, {kW - 4, kH - 3, kW, kH, 0}, {2, 1, 7, 4, -1},
                        {-1, 0, 3, 3, -1}, {kW - 3, 0, kW + 1, 3, -1}, {6, 4, 2, 1, -1},
                        {INT_MAX - 3, 0, INT_MAX, 3, -1}, {INT_MIN, 0, INT_MIN + 4, 3, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2);
    EXPECT_EQ(KitCaptureScreenToGraph(c.x1, c.y1, c.x2, c.y2, g, 1), c.result);
    if (c.result != 0) continue;
    // Drawn back at the same place, the captured part gives the same picture.
    KitClearDrawTarget();
    KitDrawGraph(c.x1, c.y1, g, 1);
    std::vector<uint32_t> t = Target();
    for (int y = c.y1; y < c.y2; ++y)
      for (int x = c.x1; x < c.x2; ++x) ASSERT_EQ(t[size_t(y) * kW + x], bg[size_t(y) * kW + x]);
    SetTarget(bg);
  }
}

}  // namespace

namespace {

// A rule picture whose level at (x, y) is level(x, y), made as the transitions make theirs: an
// 8-bit picture with a grey palette whose alpha is 0.
KitHandle RuleGraph(int w, int h, const std::function<int(int, int)>& level) {
  KitHandle p = KitCreateSoftImagePal8(w, h);
  for (int i = 0; i < 256; ++i) KitSetSoftImagePalette(p, i, i, i, i, 0);
  uint8_t* px = KitGetSoftImagePixels(p);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[y * KitGetSoftImagePitch(p) + x] = uint8_t(level(x, y));
  KitHandle g = KitGraphFromSoftImageRGBA(p);
  KitDeleteSoftImage(p);
  return g;
}

TEST_F(Draw, RuleTableKnownAnswers) {
  KitHandle rule = RuleGraph(1, 1, [](int, int) { return 0; });
  struct Case {
    int p, r, level, opacity;
  };
  const Case cases[] = {{0, 64, 0, 255},   {0, 64, 255, 255}, {128, 64, 95, 0}, {128, 64, 96, 2},
                        {128, 64, 160, 254}, {128, 64, 161, 255}, {100, 1, 98, 0}, {100, 1, 99, 28},
                        {100, 1, 100, 156},  {100, 1, 101, 255}, {255, 64, 255, 1}, {999, -9, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "P " << c.p << " R " << c.r << " v " << c.level);
    ASSERT_EQ(KitSetRuleBlend(rule, c.p, c.r), 0);
    EXPECT_EQ(KitGetRuleOpacity(c.level), c.opacity);
  }
  // A stale handle changes nothing; 0 or less switches the rule off; other blend types are refused.
  KitHandle gone = RuleGraph(1, 1, [](int, int) { return 0; });
  KitDeleteGraph(gone);
  KitSetRuleBlend(rule, 100, 1);
  EXPECT_EQ(KitSetRuleBlend(gone, 0, 64), -1);
  EXPECT_EQ(KitGetRuleOpacity(99), 28);
  EXPECT_EQ(KitSetBlendImage(rule, 0, 5, 5), -1);
  EXPECT_EQ(KitSetBlendImage(rule, 1, 0, 64), 0);
  EXPECT_EQ(KitGetRuleOpacity(0), 255);
  EXPECT_EQ(KitSetRuleBlend(0, 10, 10), 0);
  EXPECT_EQ(KitGetRuleOpacity(0), -1);
}

TEST_F(Draw, RuleDrawsFadeByLevel) {
  const int gw = 8, gh = 3;
  auto level = [](int x, int y) { return x * 32 + y; };
  KitHandle rule = RuleGraph(gw + 2, gh + 1, level);
  KitHandle white = MakeGraph(gw, gh, [](int, int) { return Px(255, 255, 255, 255); });
  KitSetBlendMode(1, 255);
  // Each pixel's opacity comes from the level under it: white over black shows the opacity.
  for (int mirrored : {0, 1}) {
    KitClearDrawTarget();
    ASSERT_EQ(KitSetRuleBlend(rule, 128, 64), 0);
    std::vector<int> table(256);
    for (int v = 0; v < 256; ++v) table[v] = KitGetRuleOpacity(v);
    if (mirrored) {
      EXPECT_EQ(KitDrawGraphRegion(2, 1, 0, 0, gw, gh, white, 0, 1), 0);
    } else {
      EXPECT_EQ(KitDrawGraphWithRule(2, 1, white, 0, rule, 128, 64), 0);
    }
    KitSetRuleBlend(-1, 0, 0);
    std::vector<uint32_t> t = Target();
    for (int y = 0; y < gh; ++y)
      for (int x = 0; x < gw; ++x) {
        int col = mirrored ? gw - 1 - x : x;  // the rule follows the graph's own pixels
        int a = table[level(col, y)];
        ASSERT_EQ(t[size_t(y + 1) * kW + x + 2], Px(a, a, a, 255)) << x << "," << y;
      }
  }
  // KitDrawGraphWithRule puts the previous state back; with an invalid rule it draws plainly.
  EXPECT_EQ(KitGetRuleOpacity(0), -1);
  KitClearDrawTarget();
  EXPECT_EQ(KitDrawGraphWithRule(0, 0, white, 0, -1, 128, 64), 0);
  EXPECT_EQ(Target()[0], Px(255, 255, 255, 255));
  // A rule smaller than the drawn graph: the draw fails and nothing is drawn.
  KitHandle small = RuleGraph(gw - 1, gh, level);
  KitClearDrawTarget();
  EXPECT_EQ(KitDrawGraphWithRule(0, 0, white, 0, small, 0, 64), -1);
  EXPECT_EQ(Target()[0], 0xFF000000u);
  EXPECT_EQ(KitGetRuleOpacity(0), -1);
  // At P = 255 the table still gives 1 to the top level, but the draw leaves the target alone.
  KitHandle top = RuleGraph(gw, gh, [](int, int) { return 255; });
  KitClearDrawTarget();
  EXPECT_EQ(KitDrawGraphWithRule(0, 0, white, 0, top, 255, 64), 0);
  EXPECT_EQ(Target()[0], 0xFF000000u);
  // A rule picture whose pixels change after a draw through it: the next draw reads the new levels.
  KitHandle changing = KitNewBlankGraph(gw, gh);  // level 0 everywhere: opacity 0
  for (int expect : {0, 255}) {
    KitClearDrawTarget();
    EXPECT_EQ(KitDrawGraphWithRule(0, 0, white, 0, changing, 128, 64), 0);
    EXPECT_EQ(Target()[0], Px(expect, expect, expect, 255));
    KitDrawRectangle(0, 0, gw, gh, 0xFFFFFF, 1);
    ASSERT_EQ(KitCaptureScreenToGraph(0, 0, gw, gh, changing, 0), 0);  // now level 255: opacity 255
  }
}

// The rule span's fast path against its reference: every level through tables of soft and hard
// edges, spans of every length and alignment, runs of fully covered and uncovered pixels, source
// alpha and the draw's opacity.
TEST_F(Draw, FastRuleSpanEqualsTheReference) {
  for (int wide : {1, 0}) {
    SCOPED_TRACE(wide ? "eight at a time" : "four at a time");
    KitSetWideBlend(wide);
    std::mt19937 rng(7);
    KitHandle rule = RuleGraph(1, 1, [](int, int) { return 0; });
    std::vector<std::array<uint8_t, 256>> tables;
    for (auto [p, r] : {std::pair{0, 64}, std::pair{128, 64}, std::pair{200, 1}, std::pair{77, 130},
                        std::pair{255, 255}}) {
      ASSERT_EQ(KitSetRuleBlend(rule, p, r), 0);
      std::array<uint8_t, 256> t{};
      for (int v = 0; v < 256; ++v) t[v] = uint8_t(KitGetRuleOpacity(v));
      tables.push_back(t);
    }
    KitSetRuleBlend(-1, 0, 0);
    std::array<uint8_t, 256> noise{};
    for (auto& v : noise) v = uint8_t(rng());
    tables.push_back(noise);
    for (int round = 0; round < 4000; ++round) {
      const std::array<uint8_t, 256>& table = tables[size_t(round) % tables.size()];
      int n = round < 20 ? 600 : int(rng() % 70), off = int(rng() % 4);
      std::vector<uint8_t> s(size_t(n + 4) * 4), lv(size_t(n + 4)), d1(s.size());
      for (auto& v : s) v = uint8_t(rng());
      for (auto& v : d1) v = uint8_t(rng());
      for (size_t i = 0; i < lv.size(); ++i) lv[i] = uint8_t(round % 2 ? rng() : i % 256);
      if (round % 3 == 0)  // runs of levels that the soft tables cover whole or not at all
        for (size_t i = 0; i < lv.size(); ++i) lv[i] = (i / 6) % 2 ? 255 : 0;
      std::vector<uint8_t> d2 = d1;
      int opacity = round % 4 == 0 ? 255 : int(rng() % 300) - 20;
      int useAlpha = int(rng() % 2);
      KitRuleSpan(d1.data() + off * 4, s.data() + off * 4, lv.data() + off, n, opacity, useAlpha,
                  table.data());
      KitRuleSpanReference(d2.data() + off * 4, s.data() + off * 4, lv.data() + off, n, opacity,
                           useAlpha, table.data());
      ASSERT_EQ(d1, d2) << "round " << round << " n " << n << " offset " << off << " opacity "
                        << opacity << " alpha " << useAlpha;
    }
  }
  KitSetWideBlend(1);
}

// A colour blended over a span equals the span blend of a source of that colour: every opacity
// over every source and destination value, and every source alpha at a few opacities.
TEST_F(Draw, ColourSpanEqualsTheReference) {
  for (int wide : {1, 0}) {
    SCOPED_TRACE(wide ? "eight at a time" : "four at a time");
    KitSetWideBlend(wide);
    std::vector<uint8_t> a(256 * 4 + 12), b(a.size()), src(a.size());
    const auto check = [&](uint32_t colour, int opacity, int useAlpha) {
      // 256 destination values, after three pixels that put the span off the 8-pixel grid
      for (int i = 0; i < 259; ++i) {
        const int d = (i - 3) & 255;
        const uint8_t old[4] = {uint8_t(d), uint8_t(255 - d), uint8_t(d ^ 0x3C), uint8_t(d * 7)};
        for (int c = 0; c < 4; ++c) a[i * 4 + c] = b[i * 4 + c] = old[c];
        std::memcpy(&src[i * 4], &colour, 4);
      }
      KitBlendColourSpan(a.data() + 12, colour, 256, opacity, useAlpha);
      KitBlendSpanReference(b.data() + 12, src.data() + 12, 256, opacity, useAlpha);
      ASSERT_EQ(a, b) << std::hex << "colour " << colour << std::dec << " opacity " << opacity
                      << " alpha " << useAlpha;
    };
    // Every opacity where the wide path is taken; its ends and middle for the narrow one.
    for (int opacity = -3; opacity <= 258; opacity += wide ? 1 : 43)
      for (int s = 0; s < 256; ++s) check(Px(s, 255 - s, s ^ 0xA5, s), opacity, 0);
    for (int opacity : {255, 254, 128, 1})
      for (int al = 0; al < 256; ++al)
        for (int s : {0, 1, 99, 254, 255}) check(Px(s, 255 - s, 200, al), opacity, 1);
  }
  KitSetWideBlend(1);
}

// The draws kept after a clear are made a band of rows at a time when the picture is needed; the
// same draws made at once, one after another over the whole target, give the same pixels. The
// target is wide enough for bands of a few rows; the draws cross band edges, cover some bands
// opaquely and not others (whole, or in parts side by side), and graphs drawn early have their
// pixels changed or go in the middle of the frame.
TEST_F(Draw, FrameDrawnInBandsEqualsDrawsMadeAtOnce) {
  constexpr int w = 3072, h = 44;
  ASSERT_EQ(KitSetGraphicsMode(w, h, 32, 60), 0);
  const auto noise = [](uint32_t seed, bool opaque) {
    return [=](int x, int y) {
      uint32_t v = (uint32_t(y * 4099 + x) * 2654435761u) ^ seed;
      return opaque ? v | 0xFF000000u : v;
    };
  };
  KitHandle bg = MakeGraph(w, 22, noise(1, true));  // opaque, whole rows 9 to 30
  KitHandle sprite = MakeGraph(300, 27, noise(2, false));
  KitHandle tint = MakeGraph(w, h, [](int, int) { return Px(30, 60, 90, 100); });  // one colour
  KitHandle solid = MakeGraph(64, 64, [](int, int) { return Px(1, 2, 3, 0); });    // drawn opaque
  KitHandle rule = RuleGraph(300, 27, [](int x, int y) { return (x * 37 + y * 101) & 255; });
  KitHandle changing = KitNewBlankGraph(50, 20);
  KitHandle doomed = -1;  // drawn, then deleted before the frame's picture is needed
  const auto draws = [&] {
    doomed = MakeGraph(40, 30, noise(3, false));
    KitSetBlendMode(1, 255);
    KitDrawGraph(5, 5, changing, 0);  // black, then the screen captured below
    KitDrawGraph(0, 9, bg, 0);
    KitDrawGraph(0, 0, tint, 1);
    KitSetBlendMode(1, 200);
    KitDrawGraph(1000, 3, sprite, 1);
    KitDrawGraphRegion(2000, 20, 10, 2, 250, 22, sprite, 1, 1);
    KitDrawGraph(2500, 30, solid, 0);
    KitDrawGraph(2490, 2, doomed, 1);
    KitDeleteGraph(doomed);
    KitSetFilterMode(1);
    KitDrawGraphStretched(700, 2, 100, 41, sprite, 1);
    KitSetFilterMode(0);
    KitDrawRectangle(90, 12, 1500, 20, 0x446688, 1);
    KitSetBlendMode(1, 255);
    KitDrawGraphWithRule(1400, 10, sprite, 1, rule, 100, 50);
    KitCaptureScreenToGraph(1000, 8, 1050, 28, changing, 0);
    KitDrawGraph(2900, 1, changing, 0);
    KitDrawGraphRegion(100, 35, 0, 0, 2000, 8, tint, 1, 0);
    // Side by side, an opaque fill and an opaque part of a picture cover the last rows whole.
    KitDrawRectangle(0, 38, 1200, 44, 0x102030, 1);
    KitDrawGraphRegion(1200, 38, 0, 0, w - 1200, 6, bg, 0, 0);
  };
  // Whatever the clear fails to reach shows.
  SetTarget(std::vector<uint32_t>(size_t(w) * h, Px(9, 99, 199, 33)));
  KitClearDrawTarget();
  draws();
  const std::vector<uint32_t> banded = Target();
  // The same again from a black target, each draw made as it comes: no clear since the target
  // was last touched.
  KitDeleteGraph(changing);
  changing = KitNewBlankGraph(50, 20);
  SetTarget(std::vector<uint32_t>(size_t(w) * h, Px(0, 0, 0, 255)));
  draws();
  const std::vector<uint32_t> atOnce = Target();
  for (size_t i = 0; i < banded.size(); ++i)
    ASSERT_EQ(banded[i], atOnce[i]) << "x " << i % w << " y " << i / w;
}

}  // namespace
