// The window layer in composed frames: window, name plate, quick button and click-wait icon at
// their places, the closing fade dimming the window frame by frame, and a hidden window leaving
// only the icon.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "core/Global.h"
#include "kit/Draw.h"
#include "kit/Kit.h"
#include "present/Makescr.h"
#include "present/Text.h"
#include "present/Win.h"

namespace {

constexpr int kW = 200, kH = 120;

int32_t SolidGraph(int w, int h, int r, int g, int b) {
  int32_t image = KitCreateSoftImage(w, h);
  KitFillSoftImage(image, r, g, b, 255);
  int32_t graph = KitGraphFromSoftImage(image);
  KitDeleteSoftImage(image);
  return graph;
}

// R, G, B of a framebuffer pixel.
std::array<int, 3> At(int x, int y) {
  KitFrame f = KitFramebuffer();
  const uint8_t* p = f.pixels + (static_cast<size_t>(y) * f.width + x) * 4;
  return {p[2], p[1], p[0]};
}

class WindowFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KitSetGraphicsMode(kW, kH, 32, 60), 0);
    KitSetBlendMode(0, 255);
    gSystemVars.fill(0);
    gGameConfig.fill(0);
    gSettings.fill(0);
    gSettings[kG_WindowOpacity] = 255;
    gGameMode = kModeMessage;
    gOverlayScreen = kOverlayNone;
    gWaitReason = kWaitClick;
    gSkipMode = gAutoMode = 0;
    gScreenOffsetX = gScreenOffsetY = 0;
    gSystemVars[kS_RefreshRate] = 60;
    gSystemVars[kS_LayoutNumber] = 0;
    gSystemVars[kS_WindowX] = 50;  // window at (50, 60)
    gSystemVars[kS_WindowY] = 60;
    gSystemVars[kS_NameX] = 5;  // name plate at (5, -12) from the window
    gSystemVars[kS_NameY] = -12;
    gWindowFade = {65535, 0, 0, 65535};  // opened
    gSystemVars[kS_WindowShown] = 1;
    gWindowGraph = SolidGraph(100, 40, 200, 0, 0);
    gNamePlateGraph = SolidGraph(30, 10, 0, 200, 0);
    gNamePlateState = 1;
    gQuickButtons = {};
    gQuickButtons[2].state = 0;
    gQuickButtons[2].x = 80;
    gQuickButtons[2].y = 30;
    gQuickButtons[2].width = gQuickButtons[2].height = 10;
    gQuickButtons[2].graph[0] = SolidGraph(10, 10, 0, 0, 200);
    // Click-wait icon: two 8 x 8 frames, grey then white, each shown one frame, at (2, 30).
    int32_t strip = KitCreateSoftImage(16, 8);
    KitFillSoftImage(strip, 255, 255, 255, 255);
    KitBlitSoftImage(0, 0, 8, 8, [] {
      int32_t grey = KitCreateSoftImage(8, 8);
      KitFillSoftImage(grey, 90, 90, 90, 255);
      return grey;
    }(), 0, 0, strip);
    gClickIconGraph = KitGraphFromSoftImage(strip);
    KitDeleteSoftImage(strip);
    gClickIconCellWidth = gClickIconCellHeight = 8;
    gGameConfig[kC_IconFrames] = 2;
    gGameConfig[kC_IconDelay] = 1;
    gGameConfig[kC_IconPos] = 2;
    gGameConfig[kC_IconPos + 1] = 30;
  }
  void TearDown() override {
    KitDeleteAllGraphs();
    gWindowGraph = gNamePlateGraph = gClickIconGraph = -1;
    gQuickButtons = {};
    gNamePlateState = 0;
    gWaitReason = kWaitNone;
  }
};

TEST_F(WindowFrame, PartsAtTheirPlacesAndTheClosingFade) {
  ComposeFrame();
  struct Probe {
    int x, y;
    std::array<int, 3> rgb;
  };
  const std::array<Probe, 6> shown = {{
      {10, 10, {0, 0, 0}},        // outside the window
      {60, 80, {200, 0, 0}},      // window
      {149, 99, {200, 0, 0}},     // its last pixel
      {150, 99, {0, 0, 0}},       // and just past it
      {56, 49, {0, 200, 0}},      // name plate above the window
      {131, 91, {0, 0, 200}},     // quick button 3
  }};
  for (const Probe& p : shown) EXPECT_EQ(At(p.x, p.y), p.rgb) << p.x << "," << p.y;
  // The click-wait icon turns to its next frame each composed frame.
  const std::array<int, 3> grey{90, 90, 90}, white{255, 255, 255};
  const std::array<int, 3> first = At(53, 91);
  EXPECT_TRUE(first == grey || first == white);
  ComposeFrame();
  EXPECT_EQ(At(53, 91), first == grey ? white : grey);

  // Closing over 500 ms at 60 Hz: 8 frames, the level falling 8191 a frame from 65535 and then 0.
  // The window takes level * 255 >> 16 (223, 191, ... 31), the buttons the text opacity level >> 8
  // (224, 192, ... 32): the red window and the blue button over black at 200 * opacity / 255.
  CloseMessageWindow(500);
  struct Step {
    int frame, windowRed, buttonBlue;
  };
  const Step steps[] = {{1, 175, 176}, {2, 150, 151}, {3, 125, 126}, {4, 100, 100},
                        {5, 75, 75},   {6, 49, 50},   {7, 24, 25}};
  for (const Step& s : steps) {
    ComposeFrame();
    EXPECT_NEAR(At(60, 80)[0], s.windowRed, 1) << "frame " << s.frame;
    EXPECT_NEAR(At(131, 91)[2], s.buttonBlue, 1) << "frame " << s.frame;
  }
  ComposeFrame();  // the eighth frame ends the fade: nothing of the window is left
  EXPECT_EQ(At(60, 80), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(At(56, 49), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(At(131, 91), (std::array<int, 3>{0, 0, 0}));
  // Hidden: the icon still shows while the click wait runs.
  EXPECT_NE(At(53, 91), (std::array<int, 3>{0, 0, 0}));
}

}  // namespace
