// What moves: the standing slots' and layer objects' animations frame by frame, the shake's step
// counts, the face's anchors and the text line beside it, and the SCROLL pan; then the commands
// as compiled scripts run them.
#include <map>
#include <string>
#include <vector>

#include "core/ConfigFile.h"
#include "game/Main.h"
#include "game/Main_state.h"
#include "core/Sjis.h"
#include "core/SetScript.h"
#include "kit/Headless.h"
#include "../fixtures/pictures_fixture.h"
#include "present/Characters.h"
#include "present/Win.h"
#include "script/Compile.h"

namespace {

// What each nested frame saw: slot 1's x offset and opacity, layer object 2's x, y and alpha.
struct Seen {
  int32_t x, opacity, objX, objY, objAlpha;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> sSeen;
int sBehind = 0;  // frames each nested frame reports it fell behind
int32_t sClock = 0;

ArchiveInput Solid(const std::string& name, int w, int h, uint32_t rgb) {
  return {name, PictureEntry(SolidPixels(w, h, rgb & 0xFF, (rgb >> 8) & 0xFF, rgb >> 16), w, h)};
}

class Motion : public PictureGame {
 protected:
  void SetUp() override {
    PictureGame::SetUp();
    ClearCharacters(-1);
    ResetLayerObjects();
    gFace = FaceState{};
    gSpriteSetLines.clear();
    gGameConfig.fill(0);
    gFaceAnchorModeX = gFaceAnchorModeY = gFaceBaseX = gFaceBaseY = gFaceRestoresLine = 0;
    sSeen.clear();
    sBehind = 0;
    saved_ = gFrameCalls;
    gFrameCalls.pollInput = [] { return false; };
    gFrameCalls.soundTick = [] {};
    gFrameCalls.present = [] { return 0; };
    gFrameCalls.nowMs = [] { return sClock += 16 * sBehind; };  // two reads a frame
    gFrameCalls.composeFrame = [] {
      const int32_t* s = gSystemVars.data();
      sSeen.push_back({s[kS_SlotMotionX + 1], s[kS_SlotOpacity + 1], s[216 + 1], s[216 + 2], s[216 + 3]});
    };
  }
  void TearDown() override {
    gFrameCalls = saved_;
    ClearCharacters(-1);
    ResetLayerObjects();
    PictureGame::TearDown();
  }
  FrameCalls saved_;
};

std::vector<int32_t> Column(int32_t Seen::*field) {
  std::vector<int32_t> out;
  for (const Seen& s : sSeen) out.push_back(s.*field);
  return out;
}

// Whole pixels in the 8-bit fixed point the slot offsets are kept in.
std::vector<int32_t> Fixed(std::vector<int32_t> pixels) {
  for (int32_t& p : pixels) p *= 256;
  return pixels;
}

TEST_F(Motion, StandingSlotAnimations) {
  // IN_SPR on slot 1 from 100 over 320 ms: 20 frames of -5 pixels, fading in by 255 / 20.
  AnimateCharacterSlot(0, 1, 320, 100, 0);
  EXPECT_EQ(Column(&Seen::x), Fixed({100, 95, 90, 85, 80, 75, 70, 65, 60, 55, 50, 45, 40, 35, 30, 25, 20, 15, 10, 5}));
  std::vector<int32_t> fade;
  for (int level : {12, 25, 38, 51, 63, 76, 89, 102, 114, 127, 140, 153, 165, 178, 191, 204, 216, 229, 242, 255})
    fade.push_back(level * 256);
  EXPECT_EQ(Column(&Seen::opacity), fade);
  EXPECT_EQ(gSystemVars[kS_SlotMotionX + 1], 0);
  EXPECT_EQ(gSystemVars[kS_SlotOpacity + 1], 0xFF00);

  struct Case {
    int type, ms, a, b, skip, behind;
    std::vector<int32_t> xs, opacities;
    int32_t endX, endY, endOpacity;
  };
  const Case cases[] = {
      {0, 320, 100, 0, 1, 0, Fixed({100, 80, 60, 40, 20}), {51 * 256, 102 * 256, 153 * 256, 204 * 256, 255 * 256}, 0, 0, 0xFF00},
      {1, 10, 30, -4, 0, 0, {}, {}, 30 * 256, -4 * 256, 0},  // no frame, but the end state
      {1, 64, 40, 8, 0, 0, Fixed({0, 10, 20, 30}), {255 * 256, 191 * 256, 127 * 256, 63 * 256}, 40 * 256, 8 * 256, 0},
      {2, 160, 50, 0, 0, 1, Fixed({0, 10, 20, 30, 40}), std::vector<int32_t>(5, 0xFF00), 50 * 256, 0, 0xFF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type * 1000 + c.ms);
    gSystemVars[kS_SlotMotionX + 1] = gSystemVars[kS_SlotMotionY + 1] = 0;
    sSeen.clear();
    gSkipMode = c.skip;
    sBehind = c.behind;  // a frame that fell behind skips a step
    AnimateCharacterSlot(c.type, 1, c.ms, c.a, c.b);
    EXPECT_EQ(Column(&Seen::x), c.xs);
    EXPECT_EQ(Column(&Seen::opacity), c.opacities);
    EXPECT_EQ(gSystemVars[kS_SlotMotionX + 1], c.endX);
    EXPECT_EQ(gSystemVars[kS_SlotMotionY + 1], c.endY);
    EXPECT_EQ(gSystemVars[kS_SlotOpacity + 1], c.endOpacity);
  }
  gSkipMode = 0;
  // Only the five standing slots move: slot 5's values would be other sprites' places.
  gSystemVars[kS_SlotMotionY] = 1234;
  AnimateCharacterSlot(0, 5, 160, 100, 0);
  AnimateCharacterSlot(0, -1, 160, 100, 0);
  EXPECT_EQ(gSystemVars[kS_SlotMotionY], 1234);
  EXPECT_EQ(gSystemVars[kS_SlotMotionX + 5], 1234);
}

TEST_F(Motion, LayerObjectAnimations) {
  Pictures({Solid("OBJ", 4, 4, 0x00FF00)});
  SetLayerObject(2, "OBJ", 0, 0);
  const int32_t* r = LayerRecord(2);
  EXPECT_EQ(r[0], 2);
  EXPECT_EQ(r[3], 255);
  // OBJ_MOV to (100, 50) in 160 ms: ten steps of (10, 5), ending exactly there.
  AnimateLayerObject(2, 2, 160, 100, 50);
  EXPECT_EQ(Column(&Seen::objX), (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
  EXPECT_EQ(Column(&Seen::objY), (std::vector<int32_t>{0, 5, 10, 15, 20, 25, 30, 35, 40, 45}));
  EXPECT_EQ(Column(&Seen::objAlpha), std::vector<int32_t>(10, 255));
  EXPECT_EQ(r[1], 100);
  EXPECT_EQ(r[2], 50);

  // OBJ_IN from (0, 0) back to (100, 50), quickly while G62 is on: 160 / 64 = 2 frames.
  sSeen.clear();
  gSettings[kG_NoTransitions] = 1;
  AnimateLayerObject(0, 2, 160, 0, 0);
  EXPECT_EQ(Column(&Seen::objX), (std::vector<int32_t>{0, 50}));
  EXPECT_EQ(Column(&Seen::objAlpha), (std::vector<int32_t>{127, 255}));
  gSettings[kG_NoTransitions] = 0;
  // OBJ_OUT fades out and stays invisible; OBJ_IN with 0 ms only moves it, its alpha kept.
  AnimateLayerObject(1, 2, 32, 10, 10);
  EXPECT_EQ(r[3], 0);
  sSeen.clear();
  AnimateLayerObject(0, 2, 0, 70, 70);
  EXPECT_TRUE(sSeen.empty());
  EXPECT_EQ(r[1], 10);
  EXPECT_EQ(r[3], 0);
  // Out of range objects change nothing.
  AnimateLayerObject(2, 32, 160, 1, 1);
  SetLayerObject(32, "OBJ", 1, 1);
  EXPECT_TRUE(sSeen.empty());
  EXPECT_EQ(gSystemVars[kS_LayerObjects + 8 * 32], 0);
}

TEST_F(Motion, ShakeStepsAndItsEnd) {
  struct Case {
    int direction, amplitude, speed, skip;
    int type, wantAmplitude, steps;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 1, 10, 8}, {0, 0, 0, 1, 1, 10, 4},  {1, 5, 15, 0, 2, 5, 1},
      {1, 5, 15, 1, 2, 5, 2}, {2, 3, -40, 0, 3, 3, 2}, {0, 6, 5, 0, 1, 6, 2},  // below 1 step: 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.direction << "," << c.amplitude << "," << c.speed << " skip " << c.skip);
    gSkipMode = c.skip;
    gBlockingState = 0;
    StartShake(c.direction, c.amplitude, c.speed);
    EXPECT_EQ(gQuake.type, c.type);
    EXPECT_EQ(gQuake.amplitude, c.wantAmplitude);
    EXPECT_EQ(gQuake.totalSteps, c.steps);
    EXPECT_EQ(gQuake.stepsLeft, c.steps);
    EXPECT_EQ(gBlockingState, kBlockShakeOrMovie);
    // It ends by itself after three frames a step, the negative speed included.
    for (int f = 0; f < 3 * c.steps; f++) ComposeFrame();
    EXPECT_EQ(gBlockingState, kBlockNone);
    EXPECT_EQ(gQuake.type, 0);
  }
  gSkipMode = 0;
  // SHAKE 0,10,40: four steps of three frames each, +10, -7, +5, -2.
  StartShake(0, 10, 40);
  std::vector<int32_t> sway;
  for (int f = 0; f < 12; f++) {
    ComposeFrame();
    sway.push_back(gQuake.qx);
  }
  EXPECT_EQ(sway, (std::vector<int32_t>{10, 10, 10, -7, -7, -7, 5, 5, 5, -2, -2, -2}));
  EXPECT_EQ(gBlockingState, kBlockNone);
}

// Window top S185 = 40, window picture 20 high, anchors (3, 2); a 10 x 8 face with set offsets
// (1, -1).
TEST_F(Motion, FaceAnchorsAndTheLineBesideIt) {
  Pictures({Solid("F", 10, 8, 0xFF0000), Solid("P", 2, 2, 0x0000FF), Solid("WIDE", 200, 4, 0x00FF00)});
  gSpriteSetLines = {"#FS", "F,1,-1", "P,4,3", "#WIDE", "WIDE", "#NOFACE", "GONE", "P"};
  gSystemVars[kS_WindowY] = 40;
  gWindowImageHeight = 20;
  gFaceBaseX = 3;
  gFaceBaseY = 2;
  struct Case {
    int modeX, modeY;
    const char* name;
    int x, y;
  };
  const Case cases[] = {
      {0, 0, "#fs", 4, 53}, {1, 1, "#FS", -1, 37}, {2, 2, "#FS", -6, 57},
      {0, 0, "f", 3, 54},   {1, 1, "F", -2, 38},   {2, 2, "F", -7, 58},  // a plain name: offsets 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.modeX << c.modeY);
    gFaceAnchorModeX = c.modeX;
    gFaceAnchorModeY = c.modeY;
    SetFaceGraphic(c.name, -1);
    EXPECT_EQ(gFace.x, c.x);
    EXPECT_EQ(gFace.y, c.y);
    EXPECT_EQ(gFace.shown, c.name[0] == '#' ? 2 : 1);
    EXPECT_EQ(gFaceName, SjisUpper(c.name));
  }
  // With the indent flag a 200-pixel face leaves (600 - 200) / 20 - 1 = 19 characters a line.
  gFaceRestoresLine = 1;
  gGameConfig[kC_TextArea] = 600;
  gGameConfig[kC_Pitch] = 20;
  SetFaceGraphic("#WIDE", -1);
  EXPECT_EQ(gSystemVars[kS_Columns], 19);
  EXPECT_EQ(FaceTextIndent(), 200);
  SetFaceGraphic("", 0);
  EXPECT_EQ(gSystemVars[kS_Columns], 29);
  EXPECT_EQ(FaceTextIndent(), 0);
  EXPECT_EQ(gFace.shown, 0);
  SetFaceGraphic("#WIDE", -1);
  SetFaceGraphic("#NOFACE", -1);  // the set's face is missing: hidden, full line, no part
  EXPECT_EQ(gFace.shown, 0);
  EXPECT_EQ(gSystemVars[kS_Columns], 29);
  EXPECT_EQ(gFaceName, "");
  gGameConfig[kC_Pitch] = 0;  // no pitch: the line length is left alone
  SetFaceGraphic("#WIDE", -1);
  EXPECT_EQ(gSystemVars[kS_Columns], 29);
}

// The face is drawn in the window layer: with the scene's shake, while the window stays.
TEST_F(Motion, FaceShakesWithTheScene) {
  Pictures({Solid("F", 10, 8, 0xFF0000), Solid("P", 2, 2, 0x0000FF)});
  gSpriteSetLines = {"#FS", "F", "P,4,3"};
  gSystemVars[kS_WindowY] = 40;
  gWindowImageHeight = 20;
  gSettings[kG_WindowOpacity] = 255;
  gSystemVars[kS_WindowShown] = 1;
  SetFaceGraphic("#FS", -1);
  ASSERT_EQ(gFace.y, 52);
  ComposeFrame();
  EXPECT_EQ(At(0, 52), 0xFF0000u);
  EXPECT_EQ(At(4, 55), 0x0000FFu);
  gQuake = QuakeState{1, 10, 4, 0, 4, 0, 0};
  ComposeFrame();
  EXPECT_EQ(At(9, 52), 0u);
  EXPECT_EQ(At(10, 52), 0xFF0000u);
  EXPECT_EQ(At(14, 55), 0x0000FFu);
  gSystemVars[kS_WindowShown] = 0;
  gQuake = QuakeState{};
  ComposeFrame();
  EXPECT_EQ(At(0, 52), 0u);  // no window, no face
}

// SCROLL of an 800 x 1800 picture on an 800 x 600 screen, upwards at 8 pixels a frame.
TEST_F(Motion, ScrollPansAndLeavesTheView) {
  ASSERT_TRUE(KitHeadlessSetInput("", nullptr));
  ASSERT_EQ(KitInit(), 0);
  ASSERT_EQ(KitSetGraphicsMode(800, 600, 32, 60), 0);
  gGameWidth = 800;
  gGameHeight = 600;
  // Row r of the picture has blue r & 255 and green r >> 8.
  Bytes px(size_t(800) * 1800 * 4);
  for (int r = 0; r < 1800; r++)
    for (int c = 0; c < 800; c++) {
      uint8_t* p = &px[(size_t(r) * 800 + c) * 4];
      p[0] = uint8_t(r), p[1] = uint8_t(r >> 8), p[2] = 0, p[3] = 255;
    }
  Pictures({{"SKY", PictureEntry(px, 800, 1800)}});
  auto rowAt = [](const KitFrame& f, int y) {
    const uint8_t* p = f.pixels + size_t(y) * f.width * 4;
    return int(p[0]) | int(p[1]) << 8;
  };
  std::vector<int> firstRows;
  KitHeadlessSetPresentHook([&](int) { firstRows.push_back(rowAt(KitPresentedFrame(), 0)); });
  ScrollImage("SKY", 0, 3);
  ASSERT_EQ(firstRows.size(), 150u);
  EXPECT_EQ(firstRows.front(), 1200);  // drawn at y = -1200
  EXPECT_EQ(firstRows[1], 1192);
  EXPECT_EQ(firstRows.back(), 8);      // and last at y = -8
  ComposeFrame();
  EXPECT_EQ(rowAt(KitFramebuffer(), 0), 0);  // the top 800 x 600 is the background now
  EXPECT_EQ(rowAt(KitFramebuffer(), 599), 599);
  // A rebuild keeps the view, not the background named before.
  gGameMode = kModeMessage;
  FlushGraphics(0);
  RecreateAllGraphs(1);
  ComposeFrame();
  EXPECT_EQ(rowAt(KitFramebuffer(), 599), 599);

  // Directions 2 and 3 end on the far side; a held button stops the pan at once; others do nothing.
  struct Case {
    int direction, speed;
    size_t frames;
    int firstRow, viewRow;
  };
  const Case cases[] = {{2, 5, 38, 0, 1200}, {4, 0, 0, -1, 1200}, {1, 0, 0, -1, 0}, {2, 9, 38, 0, 1200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    firstRows.clear();
    ScrollImage("SKY", c.direction, c.speed);
    EXPECT_EQ(firstRows.size(), c.frames);
    if (!firstRows.empty()) {
      EXPECT_EQ(firstRows.front(), c.firstRow);
    }
    ComposeFrame();
    EXPECT_EQ(rowAt(KitFramebuffer(), 0), c.viewRow);
  }
  ASSERT_TRUE(KitHeadlessSetInput(std::to_string(KitHeadlessFrame()) + " down 5 5 left\n", nullptr));
  firstRows.clear();
  ScrollImage("SKY", 0, 0);
  EXPECT_TRUE(firstRows.empty());
  KitHeadlessSetPresentHook(nullptr);
  KitEnd();
}

}  // namespace
