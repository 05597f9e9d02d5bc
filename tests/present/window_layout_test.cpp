// Message window: the three layouts' values, nine-slice frames (including sources too small to
// have thirds), fades over frames, and the quick buttons' hover refusals and clicks.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/ConfigFile.h"
#include "core/Global.h"
#include "kit/Draw.h"
#include "kit/Kit.h"
#include "present/Sound_state.h"
#include "present/Text.h"
#include "present/Win.h"
#include "present/Win_state.h"
#include "../fixtures/sound_fixture.h"

namespace {

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    gSystemVars.fill(0);
    gGameConfig.fill(0);
    gSettings.fill(0);
    gSkipMode = gAutoMode = gAutoCountdown = gSkipRequested = 0;
    gGameMode = kModeMessage;
    gOverlayScreen = kOverlayNone;
    gBlockingState = 0;
    gWaitReason = kWaitNone;
    gTypingState = 0;
    gWindowFade = {};
    gHoveredQuickButton = 0;
    for (QuickButton& b : gQuickButtons) b = QuickButton{};
  }
  void TearDown() override {
    if (gNineSliceImage >= 0) KitDeleteSoftImage(gNineSliceImage);
    gNineSliceImage = -1;
  }
};

// [SECTION] Layouts

// Distinct configuration values, so that each field shows where it came from.
void ConfigureLayouts() {
  const std::vector<std::pair<int, int>> values = {
      {17, 26},  {18, 34},  {19, 25},  {20, 3},   {21, 760}, {22, 170}, {23, 20},  {24, 420},
      {25, 700}, {26, 130}, {27, 22},  {28, 8},   {29, 28},  {30, 36},  {31, 27},  {32, 14},
      {37, 760}, {38, 540}, {39, 30},  {40, 40},  {45, 24},  {46, -34},
  };
  for (auto [i, v] : values) gGameConfig[i] = v;
}

using Fields = std::array<int32_t, 14>;  // S182..S195
Fields Layout() {
  Fields f{};
  for (int i = 0; i < 14; ++i) f[i] = gSystemVars[kS_WindowLayout + i];
  return f;
}

TEST_F(Window, LayoutsSetTheirFieldsFromTheConfiguration) {
  ConfigureLayouts();
  gAltWindowImageName = "alt_missing";
  gSystemVars[kS_IconX] = 7;  // click-icon place: no layout writes it
  gSystemVars[kS_IconY] = 9;
  struct Step {
    int mode;
    Fields expected;  // icon x y, window x y, text x y, area w h, cols rows, pitch w h, name x y
  };
  const std::vector<Step> steps = {
      {0, {7, 9, 20, 420, 22, 8, 700, 130, 25, 3, 26, 34, 24, -34}},
      {1, {7, 9, 0, 0, 30, 40, 760, 540, 27, 14, 28, 36, 24, -34}},
      // Layout 2 after layout 1 keeps its area and columns but takes layout 0's pitch.
      {2, {7, 9, 0, 0, 30, 40, 760, 540, 27, 14, 26, 34, 24, -34}},
      {0, {7, 9, 20, 420, 22, 8, 700, 130, 25, 3, 26, 34, 24, -34}},
  };
  gSystemVars[kS_LayoutNumber] = -1;
  for (const Step& s : steps) {
    SetWindowLayout(s.mode);
    EXPECT_EQ(gSystemVars[kS_LayoutNumber], s.mode);
    EXPECT_EQ(Layout(), s.expected) << "layout " << s.mode;
    int w = 0, h = 0;
    ASSERT_EQ(KitGetSoftImageSize(gTextLayerImage, &w, &h), 0);
    EXPECT_EQ(w, s.expected[6]);
    EXPECT_EQ(h, s.expected[7]);
    EXPECT_EQ(gWindowPitchWidth, s.expected[10]);
  }
  // Without a window picture the size stays as configured.
  EXPECT_EQ(gWindowImageWidth, 760);
  EXPECT_EQ(gWindowImageHeight, 170);

  // The same mode again changes nothing.
  gSystemVars[kS_WindowX] = 555;
  SetWindowLayout(0);
  EXPECT_EQ(gSystemVars[kS_WindowX], 555);
}

TEST_F(Window, ColumnsAndRowsDerivedFromTheTextArea) {
  ConfigureLayouts();
  gGameConfig[kC_DeriveCells] = 1;
  gGameConfig[kC_Cells] = gGameConfig[kC_Cells + 1] = 99;
  gGameConfig[kC_Pitch1 + 1] = 0;  // a zero pitch keeps the configured row count
  gSystemVars[kS_LayoutNumber] = -1;
  SetWindowLayout(0);
  EXPECT_EQ(gSystemVars[kS_Columns], 700 / 26 - 1);
  EXPECT_EQ(gSystemVars[kS_Rows], (130 - 10) / 34);
  SetWindowLayout(1);
  EXPECT_EQ(gSystemVars[kS_Columns], 760 / 28 - 1);
  EXPECT_EQ(gSystemVars[kS_Rows], 14);
}

// [SECTION] Nine slices

// A source whose every pixel names its own place: B = x, G = y, R = 1, A = 255.
int32_t NamedSource(int w, int h) {
  int32_t image = KitCreateSoftImage(w, h);
  uint8_t* p = KitGetSoftImagePixels(image);
  const int pitch = KitGetSoftImagePitch(image);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = p + y * pitch + x * 4;
      q[0] = static_cast<uint8_t>(x);
      q[1] = static_cast<uint8_t>(y);
      q[2] = 1;
      q[3] = 255;
    }
  return image;
}

// The source place a result pixel came from, or (-1, -1) for an unwritten pixel.
std::pair<int, int> From(int32_t image, int x, int y) {
  const uint8_t* q = KitGetSoftImagePixels(image) + y * KitGetSoftImagePitch(image) + x * 4;
  if (q[2] == 0) return {-1, -1};
  return {q[0], q[1]};
}

TEST_F(Window, NineSliceOfA48Source) {
  gNineSliceImage = NamedSource(48, 48);
  const int32_t out = BuildNineSliceImage(500, 40);
  ASSERT_GE(out, 0);
  struct Case {
    int x, y;
    std::pair<int, int> from;
  };
  const std::vector<Case> cases = {
      {0, 0, {0, 0}},       {15, 15, {15, 15}},  // top-left corner
      {484, 0, {32, 0}},    {499, 39, {47, 47}},  // right corners
      {0, 24, {0, 32}},     {484, 30, {32, 38}},  // bottom corners (h - th = 24)
      {21, 3, {21, 3}},     {100, 3, {20, 3}},    // top edge repeated every 16 pixels
      {483, 2, {19, 2}},                          // its last piece cut at the corner
      {100, 30, {20, 38}},                        // bottom edge
      {100, 20, {12, 12}},                        // centre block (8, 8)..(23, 23), only at y = 16
      {2, 20, {2, 20}},     {497, 20, {45, 20}},  // left and right edges
  };
  for (const Case& c : cases) EXPECT_EQ(From(out, c.x, c.y), c.from) << c.x << "," << c.y;
  KitDeleteSoftImage(out);
}

TEST_F(Window, NineSliceFromSourcesWithoutThirdsGivesNoFrame) {
  struct Case {
    int w, h;  // source size; 0 = no source picture
  };
  for (Case c : std::vector<Case>{{2, 2}, {1, 48}, {48, 2}, {0, 0}}) {
    if (gNineSliceImage >= 0) KitDeleteSoftImage(gNineSliceImage);
    gNineSliceImage = c.w > 0 ? NamedSource(c.w, c.h) : -1;
    const int32_t out = BuildNineSliceImage(40, 30);
    ASSERT_GE(out, 0) << c.w << "x" << c.h;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(From(out, x, y).first, -1) << c.w << "x" << c.h;
    KitDeleteSoftImage(out);
  }
  // 3 x 3 has one-pixel thirds: corners and edges, no centre block fits.
  KitDeleteSoftImage(gNineSliceImage);
  gNineSliceImage = NamedSource(3, 3);
  const int32_t out = BuildNineSliceImage(5, 4);
  EXPECT_EQ(From(out, 0, 0), std::make_pair(0, 0));
  EXPECT_EQ(From(out, 4, 3), std::make_pair(2, 2));
  EXPECT_EQ(From(out, 2, 0), std::make_pair(1, 0));
  EXPECT_EQ(From(out, 0, 2), std::make_pair(0, 1));
  KitDeleteSoftImage(out);
  EXPECT_EQ(BuildNineSliceImage(0, 10), -1);
}

// [SECTION] Fades

TEST_F(Window, OpeningAndClosingFadesRunOverFrames) {
  // Each frame but the last of an opening: the level, the window opacity level * 200 >> 16 and the
  // text opacity level >> 8. The last frame lands on 65535.
  struct Frame {
    int level, window, text;
  };
  struct Case {
    int hz, ms, frames, step, closeStep;
    std::vector<Frame> opening;
  };
  const std::vector<Case> cases = {
      {60, 500, 8, 8191, -8191,
       {{8191, 24, 31}, {16382, 49, 63}, {24573, 74, 95}, {32764, 99, 127}, {40955, 124, 159},
        {49146, 149, 191}, {57337, 174, 223}}},
      {75, 500, 6, 10922, -10922,
       {{10922, 33, 42}, {21844, 66, 85}, {32766, 99, 127}, {43688, 133, 170}, {54610, 166, 213}}},
      {60, 100, 0, 0, 0, {}},
      {0, 500, 0, 0, 0, {}}};
  gSettings[kG_WindowOpacity] = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hz) + " Hz, " + std::to_string(c.ms) + " ms");
    gWindowFade = {};
    gSystemVars[kS_WindowShown] = 0;
    gSystemVars[kS_RefreshRate] = c.hz;
    OpenMessageWindow(c.ms);
    if (c.frames == 0) {
      EXPECT_EQ(gSystemVars[kS_WindowShown], 1);
      EXPECT_FALSE(WindowFadeActive());
      EXPECT_EQ(gWindowFade.level, 65535);
      continue;
    }
    EXPECT_EQ(gWindowFade.step, c.step);
    int wo = 0, to = 0;
    ASSERT_EQ(c.opening.size(), size_t(c.frames - 1));
    for (const Frame& f : c.opening) {
      AdvanceWindowFade(&wo, &to);
      ASSERT_EQ(gWindowFade.level, f.level);
      EXPECT_EQ(wo, f.window);
      EXPECT_EQ(to, f.text);
      EXPECT_EQ(gSystemVars[kS_WindowShown], 0);
      EXPECT_TRUE(WindowFadeActive());
    }
    AdvanceWindowFade(&wo, &to);
    EXPECT_EQ(gWindowFade.level, 65535);
    EXPECT_EQ(gSystemVars[kS_WindowShown], 1);
    EXPECT_FALSE(WindowFadeActive());
    AdvanceWindowFade(&wo, &to);  // no fade: the window at its setting, the text opaque
    EXPECT_EQ(wo, 200);
    EXPECT_EQ(to, 255);

    // Closing hides at once and fades down to 0.
    CloseMessageWindow(c.ms);
    EXPECT_EQ(gSystemVars[kS_WindowShown], 0);
    EXPECT_EQ(gWindowFade.step, c.closeStep);  // -65535 / frames, truncated
    for (int f = 0; f < c.frames; ++f) AdvanceWindowFade(&wo, &to);
    EXPECT_EQ(gWindowFade.level, 0);
    EXPECT_FALSE(WindowFadeActive());
  }
  // Skipping opens and closes without a fade; opening an open window does nothing.
  gSystemVars[kS_RefreshRate] = 60;
  gSkipMode = 1;
  CloseMessageWindow(1000);
  EXPECT_FALSE(WindowFadeActive());
  EXPECT_EQ(gWindowFade.level, 0);
  OpenMessageWindow(1000);
  EXPECT_FALSE(WindowFadeActive());
  EXPECT_EQ(gSystemVars[kS_WindowShown], 1);
  gSkipMode = 0;
  gWindowFade.level = 123;
  OpenMessageWindow(1000);
  EXPECT_EQ(gWindowFade.level, 123);
  EXPECT_FALSE(WindowFadeActive());
}

// [SECTION] Quick buttons

// Buttons 1 to 16 in a row, 40 x 20 each, 50 apart, in a window at (100, 400).
void PlaceButtons() {
  gSystemVars[kS_WindowX] = 100;
  gSystemVars[kS_WindowY] = 400;
  for (int i = 0; i < 16; ++i) {
    QuickButton& b = gQuickButtons[i];
    b.state = 0;
    b.x = 10 + 50 * i;
    b.y = 5;
    b.width = 40;
    b.height = 20;
  }
}
void PointAt(int number, int dx = 0, int dy = 0) {
  gMouseX = 100 + 10 + 50 * (number - 1) + dx;
  gMouseY = 400 + 5 + dy;
}

TEST_F(Window, HoverRefusedByState) {
  struct Case {
    int button;
    int g65, s809, s0, s1, s20;
    bool hovered;
  };
  const std::vector<Case> cases = {
      {1, 0, 0, 0, 1, 0, false},  // skip on an unread line without skipping of unread text
      {1, 0, 1, 0, 1, 0, true},  {1, 1, 0, 0, 1, 0, true},
      {5, 0, 0, 2, 1, 0, false}, {5, 0, 0, 1, 1, 0, true},  {5, 0, 0, 0, 0, 0, false},
      {7, 0, 0, 0, 2, 0, false},  // scene replay: saving buttons are not there at all
      {6, 0, 0, 1, 1, 0, false}, {6, 0, 0, 0, 1, 0, true},  {8, 0, 0, 0, 0, 0, false},
      {11, 0, 0, 0, 1, 0, false}, {11, 0, 0, 0, 2, 0, true},
      {3, 0, 0, 0, 1, 5, false},  // forced automatic mode refuses every button
      {3, 0, 0, 3, 0, 0, true},  {16, 0, 0, 0, 1, 0, true},
  };
  for (const Case& c : cases) {
    PlaceButtons();
    gSettings[kG_SkipMode] = c.g65;
    gSystemVars[kS_LineWasRead] = c.s809;
    gSystemVars[kS_SaveControl] = c.s0;
    gSystemVars[kS_PlayState] = c.s1;
    gSystemVars[kS_ForcedAuto] = c.s20;
    PointAt(c.button, 39, 19);
    HitTestQuickButtons();
    EXPECT_EQ(gHoveredQuickButton, c.hovered ? c.button : 0) << "button " << c.button;
    EXPECT_EQ(gQuickButtons[c.button - 1].state, c.hovered ? 1 : 0) << "button " << c.button;
  }
  // Just outside the rectangle, and outside game modes 1 and 2.
  PlaceButtons();
  gSystemVars[kS_PlayState] = 1;
  PointAt(3, 40, 0);
  HitTestQuickButtons();
  EXPECT_EQ(gHoveredQuickButton, 0);
  PointAt(3);
  gGameMode = kModeClickMap;
  HitTestQuickButtons();
  EXPECT_EQ(gHoveredQuickButton, 0);
}

TEST_F(Window, ClicksRunTheButtonsActions) {
  PlaceButtons();
  gSystemVars[kS_PlayState] = 1;
  gSystemVars[kS_WindowShown] = 1;
  gSystemVars[kS_RefreshRate] = 60;
  gSettings[kG_SkipMode] = 2;
  PointAt(1);
  EXPECT_TRUE(HandleQuickButtonClick(kMouseLeft));
  EXPECT_EQ(gSkipMode, 1);
  EXPECT_EQ(gQuickButtons[0].state, 1);  // hovered
  DrawQuickButtons(0);
  EXPECT_EQ(gQuickButtons[0].state, 2);  // shown on while skipping

  // Automatic mode: the speed factor from G69; a second click ends it.
  gSkipMode = 0;
  struct Auto {
    int g69, factor;
  };
  for (Auto a : std::vector<Auto>{{0, 16}, {255, 1}, {128, 8}}) {
    gSettings[kG_AutoSpeed] = a.g69;
    gAutoMode = 0;
    PointAt(4);
    EXPECT_TRUE(HandleQuickButtonClick(kMouseLeft));
    EXPECT_EQ(gAutoMode, a.factor) << a.g69;
  }
  gTypingState = 1;
  EXPECT_TRUE(HandleQuickButtonClick(kMouseLeft));
  EXPECT_EQ(gAutoMode, 0);
  EXPECT_EQ(gTypingState, 2);

  // A refused hover takes no click and changes nothing.
  gSettings[kG_SkipMode] = 0;
  gSystemVars[kS_LineWasRead] = 0;
  PointAt(1);
  EXPECT_FALSE(HandleQuickButtonClick(kMouseLeft));
  EXPECT_EQ(gSkipMode, 0);

  // Hide: the window closes over a second and the hidden-window overlay opens.
  PointAt(2);
  EXPECT_TRUE(HandleQuickButtonClick(kMouseLeft));
  EXPECT_EQ(gSystemVars[kS_WindowShown], 0);
  EXPECT_EQ(gOverlayScreen, kOverlayWindowHidden);
  EXPECT_TRUE(WindowFadeActive());
  // With the window hidden no button takes a click.
  gOverlayScreen = kOverlayNone;
  PointAt(4);
  EXPECT_FALSE(HandleQuickButtonClick(kMouseLeft));
  EXPECT_EQ(gAutoMode, 0);
}

// Skip and automatic mode sound the action; the automatic factor takes any G69 a script sets.
TEST_F(Window, SkipAndAutoButtonsSoundAndTakeAnySpeed) {
  FakeSoundKit kit;
  gFakeSoundKit = &kit;
  gSoundKitCalls = FakeSoundKitCalls();
  gSoundActive = 1;
  PlaceButtons();
  gSystemVars[kS_PlayState] = 1;
  gSystemVars[kS_WindowShown] = 1;
  gSettings[kG_SkipMode] = 2;
  auto played = [&kit] {
    int n = 0;
    for (const std::string& path : kit.tried) n += path.find("SSE01") != std::string::npos;
    kit.tried.clear();
    return n;
  };
  for (int button : {1, 4}) {
    PointAt(button);
    EXPECT_TRUE(HandleQuickButtonClick(kMouseLeft));
    EXPECT_GE(played(), 1) << "button " << button;
  }
  PointAt(3);  // the backlog: no action sound of its own
  EXPECT_TRUE(HandleQuickButtonClick(kMouseLeft));
  EXPECT_EQ(played(), 0);
  gOverlayScreen = kOverlayNone;

  struct Auto {
    int32_t g69, factor, countdown;  // countdown: SetAutoWait (10) at a pending wait
  } cases[] = {
      {INT32_MIN, 134217744, 5 * 134217745},
      {-1, 17, 5 * 18},
      {0, 16, 5 * 17},
      {INT32_MAX, -134217711, 5 * -134217710},
  };
  for (const Auto& c : cases) {
    gSettings[kG_AutoSpeed] = c.g69;
    gAutoMode = 0;
    gWaitReason = kWaitPage;
    PointAt(4);
    EXPECT_TRUE(HandleQuickButtonClick(kMouseLeft));
    EXPECT_EQ(gAutoMode, c.factor) << c.g69;
    EXPECT_EQ(gAutoCountdown, c.countdown) << c.g69;
  }
  gAutoMode = gAutoCountdown = 0;
  gWaitReason = kWaitNone;
  gSoundKitCalls = DefaultSoundKitCalls();
  gFakeSoundKit = nullptr;
}

// With AUTO_SPD steps G69 picks a step value, read as any other configuration index: a G69 that
// points before the steps reads what lies there, one past the configuration reads 0. Text typing
// takes the same speed.
TEST_F(Window, AutoButtonTakesTheSpeedStepG69Selects) {
  PlaceButtons();
  gSystemVars[kS_PlayState] = 1;
  gSystemVars[kS_WindowShown] = 1;
  gGameConfig[kC_AutoSpeedSteps] = 3;
  gGameConfig[kC_AutoSpeedValues + 2] = 255;
  gGameConfig[kC_TextSpeedValues + 4] = 128;  // the index just before the automatic steps
  struct Case {
    int32_t g69, speed, factor;
  } cases[] = {
      {2, 255, 1},
      {0, 0, 16},
      {-1, 128, 8},
      {kGameConfigSize - kC_AutoSpeedValues, 0, 16},
      {INT32_MIN, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.g69);
    gSettings[kG_AutoSpeed] = c.g69;
    EXPECT_EQ(AutomaticSpeed(), c.speed);
    gAutoMode = 0;
    PointAt(4);
    EXPECT_TRUE(HandleQuickButtonClick(kMouseLeft));
    EXPECT_EQ(gAutoMode, c.factor);
  }
  gAutoMode = 0;
}

// Type 1 loads only the A and C pictures: unzoomed, a hovered button shows A; zoomed, it draws the
// picture of its state, which for a hovered button (B) is not there.
TEST_F(Window, ZoomedQuickButtonsOfTypeOneDrawTheirStatesPicture) {
  ASSERT_EQ(KitSetGraphicsMode(320, 240, 32, 60), 0);
  KitSetBlendMode(0, 255);
  PlaceButtons();
  gSystemVars[kS_WindowX] = 0;
  gSystemVars[kS_WindowY] = 0;
  gGameConfig[kC_QuickType] = 1;
  auto solid = [](int r) {
    int32_t image = KitCreateSoftImage(40, 20);
    KitFillSoftImage(image, r, 0, 0, 255);
    int32_t graph = KitGraphFromSoftImage(image);
    KitDeleteSoftImage(image);
    return graph;
  };
  QuickButton& b = gQuickButtons[2];  // button 3: its state follows no mode
  b.graph[0] = solid(200);  // A
  b.graph[1] = -1;          // B: not loaded for type 1
  b.graph[2] = solid(100);  // C
  const int32_t limit = gQuickButtonZoomLimit;
  struct Case {
    int zoomLimit, state, red;  // red at the button's centre
  } cases[] = {{0, 1, 200}, {0, 2, 100}, {20, 1, 0}, {20, 2, 100}, {20, 0, 200}};
  for (const Case& c : cases) {
    gQuickButtonZoomLimit = c.zoomLimit;
    b.zoom = 0;
    b.state = c.state;
    gHoveredQuickButton = c.state == 0 ? 0 : 3;
    if (c.zoomLimit != 0 && c.state == 0) b.zoom = 10;  // shrinking after the hover left
    KitClearDrawTarget();
    DrawQuickButtons(0);
    KitFrame f = KitFramebuffer();
    const uint8_t* p = f.pixels + (static_cast<size_t>(15) * f.width + 130) * 4;
    EXPECT_EQ(p[2], c.red) << "zoom limit " << c.zoomLimit << " state " << c.state;
  }
  gQuickButtonZoomLimit = limit;
  gHoveredQuickButton = 0;
  for (int g : {b.graph[0], b.graph[2]}) KitDeleteGraph(g);
  b = QuickButton{};
}

}  // namespace
