#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kit/Fit.h"

TEST(KitFit, MouseMapsBackThroughScaleAndBars) {
  struct Case {
    int winW, winH, menu;
    int wx, wy;
    int fx, fy;
  } cases[] = {
      // Same size: identity.
      {800, 600, 0, 0, 0, 0, 0},
      {800, 600, 0, 799, 599, 799, 599},
      // Window scale 2: two window pixels per framebuffer pixel.
      {1600, 1200, 0, 1, 1, 0, 0},
      {1600, 1200, 0, 2, 3, 1, 1},
      {1600, 1200, 0, 1599, 1199, 799, 599},
      // Window scale 0.5: a window pixel shows the framebuffer pixel under its centre.
      {400, 300, 0, 10, 20, 21, 41},
      // Wider window: bars left and right (scale 1, 100 pixels each side).
      {1000, 600, 0, 100, 0, 0, 0},
      {1000, 600, 0, 99, 0, -1, 0},
      {1000, 600, 0, 900, 300, 800, 300},
      // Taller window at scale 1.5: bars above and below (1200 x 900 picture in 1200 x 1100).
      {1200, 1100, 0, 0, 100, 0, 0},
      {1200, 1100, 0, 600, 99, 400, -1},
      {1200, 1100, 0, 1199, 999, 799, 599},
      // A menu strip of 20 pixels pushes the picture down.
      {800, 620, 20, 5, 20, 5, 0},
      {800, 620, 20, 5, 10, 5, -10},
  };
  for (const Case& c : cases) {
    KitFitRect fit = KitFitFramebuffer(c.winW, c.winH, c.menu, 800, 600);
    int fx, fy;
    KitWindowToFramebuffer(fit, 800, 600, c.wx, c.wy, &fx, &fy);
    EXPECT_EQ(fx, c.fx) << c.winW << "x" << c.winH << " at " << c.wx << "," << c.wy;
    EXPECT_EQ(fy, c.fy) << c.winW << "x" << c.winH << " at " << c.wx << "," << c.wy;
  }
}

TEST(KitFit, FitKeepsShapeAndCentres) {
  KitFitRect f = KitFitFramebuffer(1000, 600, 0, 800, 600);
  EXPECT_EQ(f.x, 100);
  EXPECT_EQ(f.y, 0);
  EXPECT_EQ(f.w, 800);
  EXPECT_EQ(f.h, 600);
  // Moving the cursor to a pixel and reading it back gives the same pixel at any scale.
  for (int win : {400, 800, 1000, 1300, 2400}) {
    KitFitRect fit = KitFitFramebuffer(win, win * 3 / 4 + 37, 0, 800, 600);
    for (int p : {0, 1, 399, 798, 799}) {
      int wx, wy, fx, fy;
      KitFramebufferToWindow(fit, 800, 600, p, p * 3 / 4, &wx, &wy);
      KitWindowToFramebuffer(fit, 800, 600, wx, wy, &fx, &fy);
      if (win >= 800) {  // when shrunk, several framebuffer pixels share one window pixel
        EXPECT_EQ(fx, p) << win;
        EXPECT_EQ(fy, p * 3 / 4) << win;
      }
    }
  }
}

// At one to one, inside bars or not, the window shows the frame's own pixels, opaque, whether
// the whole frame or a box of it is scaled.
TEST(KitFit, OneToOneShowsTheFramesOwnPixels) {
  constexpr int kW = 7, kH = 5, kWinW = 11, kWinH = 8;
  std::vector<uint32_t> fb(kW * kH);
  for (size_t i = 0; i < fb.size(); ++i) fb[i] = uint32_t(i) * 0x01030507u;  // alpha varies too
  const KitFitRect fit = {3, 2, kW, kH};
  const KitFitRect boxes[] = {fit, {4, 3, 3, 2}, {0, 0, 5, 4}};
  for (const KitFitRect& box : boxes) {
    std::vector<uint32_t> win(kWinW * kWinH, 0x12345678u);
    KitScaleToWindow(fb.data(), kW, kH, fit, box, reinterpret_cast<uint8_t*>(win.data()), kWinW * 4);
    for (int y = 0; y < kWinH; ++y)
      for (int x = 0; x < kWinW; ++x) {
        const bool inside = x >= std::max(box.x, fit.x) && x < std::min(box.x + box.w, fit.x + fit.w) &&
                            y >= std::max(box.y, fit.y) && y < std::min(box.y + box.h, fit.y + fit.h);
        const uint32_t want = inside ? fb[size_t(y - fit.y) * kW + size_t(x - fit.x)] | 0xFF000000u : 0x12345678u;
        EXPECT_EQ(win[size_t(y) * kWinW + x], want) << "box " << box.x << "," << box.y << " at " << x << "," << y;
      }
  }
}
