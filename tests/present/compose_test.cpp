// Frame composition: the fixed layer order probed by pixels of solid-colour layers, the overlay's
// three depths, what each game mode and overlay screen draws, the shake, the letterbox.
#include <string>

#include "../fixtures/pictures_fixture.h"
#include "present/Text.h"

namespace {

// Layers after the background, in the order the composer must draw them. Each fills the game
// screen from x = 4 (i + 1) rightwards in its own colour, so when the order holds every band of
// four columns shows its own layer.
enum Layer { kLayer1, kChars, kLayer2, kWindow, kIcon, kLayer3, kChoices, kScreen, kPanel, kMenu, kTrans, kLayerCount };
std::string gCalls;

uint32_t Colour(int layer) { return 0x102030u * uint32_t(layer + 1); }
void Band(int layer) {
  gCalls += char('a' + layer);
  KitDrawRectangle(4 * (layer + 1), 0, kW, kH, Colour(layer), 1);
}

class Compose : public PictureGame {
 protected:
  void SetUp() override {
    PictureGame::SetUp();
    gCalls.clear();
    Pictures({{"BG", PictureEntry(SolidPixels(kW, kH, 9, 9, 9), kW, kH)}});
    ChangeBackground("BG", -1);
    ComposeHooks& h = gComposeHooks;
    h.drawLayerObjects = [](int depth, int, int) { Band(depth == 1 ? kLayer1 : depth == 2 ? kLayer2 : kLayer3); };
    h.drawCharacters = [](int, int) { Band(kChars); };
    h.drawWindow = [] { Band(kWindow); };
    h.drawClickIcon = [] { Band(kIcon); };
    h.drawTextChoices = [] { Band(kChoices); };
    h.drawTextBacklog = h.drawConfigScreen = h.drawSaveScreen = h.drawDictionary = [] { Band(kScreen); };
    h.drawConfirmPanel = [] { Band(kPanel); };
    h.drawSystemMenu = [] { Band(kMenu); };
    h.advanceTransition = [] { Band(kTrans); };
    h.drawClickMap = [] { gCalls += 'M'; };
    h.drawPictureSelect = [] { gCalls += 'P'; };
    h.drawViewer = [] { gCalls += 'V'; };
    h.drawStaffRoll = [] { gCalls += 'R'; };
    h.drawPanicPicture = [](int, int) { gCalls += '!'; };
  }
};

TEST_F(Compose, LayersInTheirOrder) {
  gGameMode = kModeChoice;
  gOverlayScreen = kOverlayConfig;
  gConfirmPanelType = kConfirmExit;
  gSystemMenuType = kSystemMenuPopup;
  gFramesBehind = 5;
  ComposeFrame();
  EXPECT_EQ(gFramesBehind, 0);
  EXPECT_EQ(At(1, 30), 0x090909u);
  for (int layer = 0; layer < kLayerCount; layer++) {
    SCOPED_TRACE(layer);
    EXPECT_EQ(At(4 * (layer + 1) + 1, 30), Colour(layer));
  }
}

// An opaque full-screen overlay hides what was drawn before it and nothing after.
TEST_F(Compose, OverlayDepths) {
  SetOverlayGraphic("SF00G", -1);  // red 240, alpha 255
  gGameMode = kModeChoice;
  struct Case {
    int depth;
    int firstShown;  // the first layer drawn over the overlay
  };
  for (const Case c : {Case{1, kLayer1}, Case{0, kLayer2}, Case{2, kChoices}}) {
    SCOPED_TRACE(c.depth);
    gSystemVars[kS_OverlayDepth] = c.depth;
    ComposeFrame();
    EXPECT_EQ(At(1, 30), 0xF00000u);  // the background is always under it
    for (int layer = 0; layer <= kChoices; layer++)
      EXPECT_EQ(At(4 * (layer + 1) + 1, 30), layer < c.firstShown ? 0xF00000u : Colour(layer)) << layer;
  }
  gSystemVars[kS_OverlayDepth] = 7;  // no depth of its own: not drawn
  ComposeFrame();
  EXPECT_EQ(At(1, 30), 0x090909u);
}

TEST_F(Compose, WhatEachModeDraws) {
  struct Case {
    int mode, overlay;
    const char* calls;  // letters: a.. the layers above, M P V R ! the screens
  };
  const Case cases[] = {
      {kModeMessage, kOverlayNone, "abcdefijk"},
      {kModeChoice, kOverlayNone, "abcdefgijk"},
      {kModeStopped, kOverlayWindowHidden, "abcdefijk"},
      {kModeChoice, kOverlayBacklog, "abchijk"},     // no window, icon, third pass or choices
      {kModeChoice, kOverlayPageReplay, "abcdef"},   // nothing after the third pass
      {kModeChoice, kOverlayDictionary, "abcdefghijk"},
      {kModeMessage, kOverlayPanic, "!"},
      {kModeClickMap, kOverlayNone, "Mijk"},
      {kModePictureSelect, kOverlaySaveLoad, "Phijk"},
      {kModeViewer, kOverlayNone, "Vijk"},
      {kModeStaffRoll, kOverlayNone, "R"},            // no panel, menu or transition
      {8, kOverlayNone, ""},
  };
  gConfirmPanelType = kConfirmExit;
  gSystemMenuType = kSystemMenuTopBar;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << "/" << c.overlay);
    gGameMode = c.mode;
    gOverlayScreen = c.overlay;
    gCalls.clear();
    gTextLayerChanged = 1;
    ComposeFrame();
    EXPECT_EQ(gCalls, c.calls);
    EXPECT_EQ(gTextLayerChanged, c.overlay == kOverlayPageReplay ? 0 : 1) << "only the page replay takes the note";
  }
  // A movie owns the frame.
  gComposeHooks.drawMovie = [] { gCalls += '*'; return true; };
  gGameMode = kModeMessage;
  gOverlayScreen = kOverlayNone;
  gCalls.clear();
  ComposeFrame();
  EXPECT_EQ(gCalls, "*");
}

TEST_F(Compose, ShakeMovesTheSceneAndEnds) {
  static int seenX;
  gComposeHooks = ComposeHooks{};
  gComposeHooks.drawCharacters = [](int x, int) { seenX = x; };
  gScreenOffsetX = 10;
  gQuake = QuakeState{1, 10, 4, 0, 4, 0, 0};
  gBlockingState = kBlockShakeOrMovie;
  const int want[] = {10, 10, 10, -7, -7, -7, 5, 5, 5, -2, -2, -2, 0};
  for (int frame = 0; frame < 13; frame++) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(gBlockingState, frame < 12 ? kBlockShakeOrMovie : kBlockNone);
    ComposeFrame();
    EXPECT_EQ(seenX, 10 + want[frame]);
    EXPECT_EQ(At(10 + want[frame], 0), 0x090909u);  // the background moves with it
    EXPECT_EQ(At(9 + want[frame], 0), 0u);
  }
  EXPECT_EQ(gQuake.type, 0);
  EXPECT_EQ(gBlockingState, kBlockNone);
}

TEST_F(Compose, LetterboxBars) {
  struct Case {
    int flags, menu;
    uint32_t left, right, top, bottom;
  };
  const Case cases[] = {
      {0, 0, 0x090909, 0x090909, 0x090909, 0x090909},
      {1, 0, 0, 0, 0x090909, 0x090909},
      {2, 0, 0x090909, 0x090909, 0, 0},
      {2, 1, 0x090909, 0x090909, 0x090909, 0},  // no top bar under an open system menu
  };
  gScreenOffsetX = 5;
  gScreenOffsetY = 4;
  gComposeHooks = ComposeHooks{};
  gComposeHooks.advanceTransition = [] { KitDrawRectangle(0, 0, kW, kH, 0x090909, 1); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags * 10 + c.menu);
    gLetterboxFlags = c.flags;
    gSystemMenuType = c.menu;
    ComposeFrame();
    EXPECT_EQ(At(4, 30), c.left);
    EXPECT_EQ(At(kW - 5, 30), c.right);
    EXPECT_EQ(At(40, 3), c.top);
    EXPECT_EQ(At(40, kH - 4), c.bottom);
    EXPECT_EQ(At(40, 30), 0x090909u);
  }
}

}  // namespace
