// The settings screen: each control's effect and selected look, sliders and their arrows, hover
// order and the two pages, closing by OK, cancel and the right button, the followers of a voice
// filter, the click lock after a screen-mode change, the defaults, the font chooser, the sound
// test buttons, the window recolour, and the paths that open the screen.
#include <sys/stat.h>

#include "game/Init.h"
#include "present/Sound.h"
#include "present/Sound_state.h"
#include "screens/Config.h"
#include "screens/Config_state.h"
#include "screens/System.h"
#include "screens/System_state.h"
#include "system_fixture.h"
#include "../fixtures/sound_fixture.h"

namespace {

// Looks of the pictures: each a solid colour, so a probe tells which one a control came from.
constexpr uint32_t kBaseColour = 0x101010, kSelected = 0x00FF00, kHover = 0x0000FF, kKnob = 0xFF0000;
constexpr uint32_t kPage2Base = 0x202020, kPage2Selected = 0x00C000;
constexpr int kKnobWidth = 10;

class ConfigScreen : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    mkdir("save", 0777);
    gSaveDir = "save";
    Pictures(ScreenPictures());
    gSliderArrowOffsets = {};
    gSettingMirrorVars = {};
    gInstalledJapaneseFonts.clear();
    gPictureHooks.startTransition = nullptr;
  }
  void TearDown() override {
    if (gOverlayScreen == kOverlayConfig) CloseConfigScreen(0);
    gPictureHooks = PictureHooks{};
    gInstalledJapaneseFonts.clear();
    // Suites after this one start from settings and items of their own.
    gSettings.fill(0);
    gGameConfig.fill(0);
    gConfigItemTable = {};
    gVoiceFilterFollow = {};
    gSliderArrowOffsets = {};
    gSettingMirrorVars = {};
    gSystemVars.fill(0);
    gGlyphFontName.clear();
    gInterfaceFont.clear();
    SystemTest::TearDown();
  }

  static std::vector<ArchiveInput> ScreenPictures() {
    return {SolidPicture("sys_cfg1", 640, 480, kBaseColour), SolidPicture("sys_cfg2", 640, 480, kSelected),
            SolidPicture("sys_cfg4", 640, 480, kHover),      SolidPicture("sys_cfg3", kKnobWidth, 8, kKnob),
            SolidPicture("sys_pv1", 640, 480, kPage2Base),   SolidPicture("sys_pv2", 640, 480, kPage2Selected)};
  }
  static void Place(int item, int x0, int y0, int x1, int y1, int kind = 1) {
    gConfigItemTable[static_cast<size_t>(item)] = ConfigItem{x0, y0, x1, y1, kind, 0};
  }
  // A button for each item of the list, 20 x 10, in rows of ten.
  static void Buttons(std::initializer_list<int> items) {
    for (int item : items) Place(item, 20 + (item % 10) * 30, 20 + (item / 10) * 14, 40 + (item % 10) * 30,
                                 30 + (item / 10) * 14);
  }
  static void Point(int x, int y) {
    gMouseX = x;
    gMouseY = y;
    HitTestConfigScreen();
  }
  static int CentreX(int item) { return (gConfigItemTable[item].x0 + gConfigItemTable[item].x1) / 2; }
  static int CentreY(int item) { return (gConfigItemTable[item].y0 + gConfigItemTable[item].y1) / 2; }
  static void Click(int item, int buttons = kMouseLeft) {
    Point(CentreX(item), CentreY(item));
    ClickConfigScreen(buttons);
  }
  // The screen drawn with the pointer away from every control; the colour at the item's centre.
  static uint32_t Look(int item) {
    Point(-100, -100);
    KitClearDrawTarget();
    DrawConfigScreen();
    return At(CentreX(item), CentreY(item));
  }
  static int Stored(const char* name) { return RegistryReadInt("Software\\TolvTest", "Game", name, -1); }
};

TEST_F(ConfigScreen, EachControlSetsItsSettingAndShowsIt) {
  struct Case {
    const char* name;
    int item;           // clicked
    int g, before, after;
    int selectedItem, otherItem;  // drawn selected after the click / not
  } cases[] = {
      {"text at once", 4, 61, 0, 1, 4, 3},
      {"skip mode", 13, 65, 0, 2, 13, 11},
      {"right-click action", 17, 66, 0, 3, 17, 14},
      {"music off: selected while on", 19, 95, 0, 1, 20, 19},
      {"voice off", 20, 96, 1, 0, 20, 4},
      {"G68 shows while set", 31, 68, 0, 1, 31, 4},
      {"voice key mute 1: selected while 0", 33, 71, 0, 1, 32, 33},
      {"group 0 choice 2", 50, 86, 0, 2, 50, 48},
      {"group 1 choice 1", 53, 87, 3, 1, 53, 55},
      {"second voice folder: selected while 0", 72, 59, 0, 1, 73, 72},
      {"global sound on", 80, 57, 0, 1, 80, 79},
      {"read-text colour", 73, 54, 1, 0, 73, 74},
      {"character 1 muted", 167, 45, 0, 2, 167, 166},
      {"character 0 unmuted", 164, 45, 3, 2, 164, 165},
      {"pointer to choices", 229, 60, 0, 1, 229, 228},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gConfigItemTable = {};
    gSettings.fill(0);
    gSettingMirrorVars = {0, 0, 0, 0};
    Buttons({3, 4, 11, 12, 13, 14, 17, 19, 20, 21, 31, 32, 33, 48, 50, 53, 55, 72, 73, 74, 79, 80});
    Place(164, 400, 300, 420, 310);
    Place(165, 430, 300, 450, 310);
    Place(166, 400, 320, 420, 330);
    Place(167, 430, 320, 450, 330);
    Place(228, 400, 340, 420, 350);
    Place(229, 430, 340, 450, 350);
    gSettings[c.g] = c.before;
    OpenConfigScreen(1);
    Click(c.item);
    EXPECT_EQ(gSettings[c.g], c.after);
    EXPECT_EQ(Look(c.selectedItem), kSelected);
    EXPECT_EQ(Look(c.otherItem), kBaseColour);
    CloseConfigScreen(0);
  }
}

TEST_F(ConfigScreen, HoveredControlComesFromTheHoverLookOrHalfTheSelectedOne) {
  Buttons({3, 4});  // G61 = 0: item 3 selected, item 4 not
  OpenConfigScreen(1);
  Point(CentreX(4), CentreY(4));
  DrawConfigScreen();
  EXPECT_EQ(At(CentreX(4), CentreY(4)), kHover);
  Point(CentreX(3), CentreY(3));
  DrawConfigScreen();
  EXPECT_EQ(At(CentreX(3), CentreY(3)), kSelected) << "the selected look is drawn over the hover";
  CloseConfigScreen(0);
  // Without "sys_cfg4" the selected look at half opacity: 0x101010 and 0x00FF00 blended by 128.
  Pictures({SolidPicture("sys_cfg1", 640, 480, kBaseColour), SolidPicture("sys_cfg2", 640, 480, kSelected)});
  OpenConfigScreen(1);
  Point(CentreX(4), CentreY(4));
  DrawConfigScreen();
  EXPECT_EQ(At(CentreX(4), CentreY(4)), 0x088808u);
}

TEST_F(ConfigScreen, SliderValueFromTheMouseAndTheArrows) {
  Place(24, 100, 100, 300, 120);
  gSliderArrowOffsets = {-30, 0, 206, 0, 20, 20};  // minus at 70..90, plus at 306..326
  OpenConfigScreen(1);
  EXPECT_EQ(gConfigItemTable[24].kind, 2) << "the arrow geometry makes it an arrow slider";
  struct Case {
    int x, before, after;
  } cases[] = {
      {80, 10, 0},     // minus arrow, not below 0
      {80, 100, 84},
      {316, 250, 255}, // plus arrow, not above 255
      {104, 200, 0},   // left of x0 + w / 2
      {105, 200, 0},   // (105 - 100 - 5) x 255 / 190
      {200, 0, 127},
      {294, 0, 253},
      {295, 0, 255},   // from x1 - w / 2 on
      {500, 0, 0},     // on no control: nothing moves
  };
  for (const Case& c : cases) {
    gSettings[kG_Music] = c.before;
    Point(c.x, 110);
    ClickConfigScreen(kMouseLeft);
    EXPECT_EQ(gSettings[kG_Music], c.after) << "x " << c.x << " from " << c.before;
  }
  // Dragging: with the left button held the knob follows the pointer.
  gMouseButtons = kMouseLeft;
  Point(200, 110);
  EXPECT_EQ(gSettings[kG_Music], 127);
  Point(100, 110);
  EXPECT_EQ(gSettings[kG_Music], 0);
  gMouseButtons = 0;
  Point(200, 110);
  EXPECT_EQ(gSettings[kG_Music], 0) << "no drag without the button";
  // The knob's left edge at x0 + v x (200 - 10) / 256: 100, 195 half-way, 289 at the top.
  for (const auto& [value, left] : {std::pair{0, 100}, std::pair{128, 195}, std::pair{255, 289}}) {
    gSettings[kG_Music] = value;
    KitClearDrawTarget();
    DrawConfigScreen();
    EXPECT_EQ(At(left, 102), kKnob) << value;
    EXPECT_EQ(At(left + kKnobWidth - 1, 102), kKnob) << value;
    EXPECT_NE(At(left - 1, 102), kKnob) << value;
    EXPECT_NE(At(left + kKnobWidth, 102), kKnob) << value;
  }
}

TEST_F(ConfigScreen, KnobAsWideAsAnOddSliderGivesZero) {
  Place(29, 100, 100, 100 + kKnobWidth + 1, 110);  // 11 wide: the knob's half on each side meets
  Pictures({SolidPicture("sys_cfg1", 640, 480, kBaseColour), SolidPicture("sys_cfg2", 640, 480, kSelected),
            SolidPicture("sys_cfg3", 11, 8, kKnob)});
  OpenConfigScreen(1);
  gSettings[kG_WindowOpacity] = 99;
  Point(105, 105);
  ClickConfigScreen(kMouseLeft);
  EXPECT_EQ(gSettings[kG_WindowOpacity], 0);
}

TEST_F(ConfigScreen, BarSlidersGrowInSteps) {
  gGameConfig[kC_VolumeKnob] = 16;  // VOLUME_KNOB
  Place(23, 100, 100, 300, 110);
  OpenConfigScreen(1);
  struct Case {
    int value, width;
  } cases[] = {{0, 0}, {1, 1}, {20, 1}, {21, 16}, {255, 192}};
  for (const Case& c : cases) {
    gSettings[kG_Master] = c.value;
    KitClearDrawTarget();
    DrawConfigScreen();
    int width = 0;
    while (width < 300 && At(100 + width, 105) == kSelected) ++width;
    EXPECT_EQ(width, c.width) << "value " << c.value;
  }
  // The mouse in bar mode: no knob width.
  Point(100, 105);
  ClickConfigScreen(kMouseLeft);
  EXPECT_EQ(gSettings[kG_Master], 0);
  Point(200, 105);
  ClickConfigScreen(kMouseLeft);
  EXPECT_EQ(gSettings[kG_Master], 127);
}

TEST_F(ConfigScreen, HoverOrderAndPages) {
  Place(5, 100, 100, 200, 120);
  Place(10, 100, 100, 200, 120);   // under item 5: never hit
  Place(23, 300, 100, 400, 120);
  Place(24, 420, 100, 520, 120);   // item 23's plus arrow lies over it
  gSliderArrowOffsets = {-30, 0, 130, 0, 20, 20};
  Place(100, 100, 200, 200, 220, 2);
  OpenConfigScreen(1);
  Point(150, 110);
  EXPECT_EQ(gConfigHotItem, 6);
  Point(440, 110);
  EXPECT_EQ(gConfigHotItem, 24);
  EXPECT_EQ(gConfigArrowPart, 2);
  Point(150, 210);
  EXPECT_EQ(gConfigHotItem, 101) << "without a page switch every item is on the one page";
  CloseConfigScreen(0);

  Place(89, 500, 400, 600, 420);
  Place(229, 300, 300, 400, 320);  // G60's second choice, drawn on page 1
  OpenConfigScreen(1);
  Point(150, 210);
  EXPECT_EQ(gConfigHotItem, 0) << "the character items belong to page 2";
  Point(350, 310);
  EXPECT_EQ(gConfigHotItem, 230) << "G60's choices are on page 1, where they are drawn";
  Click(89);
  EXPECT_EQ(gConfigPage2, 1);
  Point(150, 110);
  EXPECT_EQ(gConfigHotItem, 0) << "items below 100 belong to page 1";
  Point(350, 310);
  EXPECT_EQ(gConfigHotItem, 0);
  Point(150, 210);
  EXPECT_EQ(gConfigHotItem, 101);
  Point(550, 410);
  EXPECT_EQ(gConfigHotItem, 90) << "the page switch works on both pages";
  EXPECT_EQ(Look(89), kPage2Base);
  ClickConfigScreen(kMouseRight);
  EXPECT_EQ(gConfigPage2, 0) << "the right button goes back to page 1";
  EXPECT_EQ(gOverlayScreen, kOverlayConfig);
  EXPECT_EQ(Look(89), kBaseColour);
  KitDeleteAllGraphs();  // the device lost: the drawables are made again from the pictures
  EXPECT_EQ(Look(89), kBaseColour);
}

TEST_F(ConfigScreen, CancelRestoresTheBankAndTheScreenModeOkStoresIt) {
  Buttons({2, 64, 65, 80});
  Place(24, 100, 300, 300, 320);
  gSettings[kG_Music] = 200;
  gSettings[kG_SoundGlobal] = 0;
  OpenConfigScreen(1);
  Point(100, 310);
  ClickConfigScreen(kMouseLeft);
  ASSERT_EQ(gSettings[kG_Music], 0);
  Click(80);
  ASSERT_EQ(gSettings[kG_SoundGlobal], 1);
  Click(2);
  ASSERT_EQ(gScreenMode, kScreenMaximised);
  for (int i = 0; i < 10; ++i) ConfigTick();
  Click(65);
  EXPECT_EQ(gOverlayScreen, kOverlayNone);
  EXPECT_EQ(gSettings[kG_Music], 200);
  EXPECT_EQ(gSettings[kG_SoundGlobal], 0);
  EXPECT_EQ(Stored("SOUND_GLOBAL"), 1) << "the registry keeps what the screen showed";
  EXPECT_EQ(gScreenMode, kScreenWindow);
  EXPECT_EQ(Stored("CFG_SCR"), kScreenWindow);
  EXPECT_EQ(KitFramebuffer().width, 640);
  struct stat st {};
  EXPECT_EQ(stat("save/save00.sav", &st), 0) << "closing writes the common data";

  OpenConfigScreen(1);
  Click(2);
  for (int i = 0; i < 10; ++i) ConfigTick();
  Click(64);
  EXPECT_EQ(gScreenMode, kScreenMaximised);
  EXPECT_EQ(Stored("CFG_SCR"), kScreenMaximised);
  ChangeScreenMode(kScreenWindow);
}

// Back to a window from the screen rebuilds the window menu; the screen is still open, so the
// menu keeps its items off and the settings cannot open over themselves.
TEST_F(ConfigScreen, MenuRebuiltUnderTheScreenKeepsItsItemsOff) {
  Buttons({0, 65});
  Place(24, 100, 300, 300, 320);
  gSettings[kG_Music] = 200;
  gSystemVars[kS_PlayState] = 1;
  ASSERT_EQ(ChangeScreenMode(kScreenMaximised), 0);
  OpenConfigScreen(0);
  Point(100, 310);
  ClickConfigScreen(kMouseLeft);
  ASSERT_EQ(gSettings[kG_Music], 0);
  Click(0);
  ASSERT_EQ(gScreenMode, kScreenWindow);
  for (int i = 0; i < 10; ++i) ConfigTick();
  for (const char* item : {"セーブ", "ロード", "設定", "終了", "タイトルへ戻る"})
    EXPECT_FALSE(KitMenuItemEnabled(Utf8ToSjis(item))) << item;
  Feed("0 menu 設定");
  Frames(2);
  Click(65);
  EXPECT_EQ(gOverlayScreen, kOverlayNone);
  EXPECT_EQ(gSettings[kG_Music], 200);
  EXPECT_EQ(gScreenMode, kScreenMaximised);
  EXPECT_EQ(Stored("CFG_SCR"), kScreenMaximised);
  // Closed, the screen leaves the rebuilt menu of the story.
  ASSERT_EQ(ChangeScreenMode(kScreenWindow), 0);
  for (const char* item : {"セーブ", "ロード", "設定", "終了"}) EXPECT_TRUE(KitMenuItemEnabled(Utf8ToSjis(item))) << item;
}

TEST_F(ConfigScreen, RightButtonClosesAsCancelOnlyWithACancelItem) {
  Buttons({4});
  for (bool withCancel : {false, true}) {
    SCOPED_TRACE(withCancel ? "with cancel" : "without cancel");
    if (withCancel) Buttons({65});
    gSettings[kG_InstantText] = 0;
    OpenConfigScreen(1);
    Click(4);
    ClickConfigScreen(kMouseRight);
    EXPECT_EQ(gOverlayScreen, kOverlayNone);
    EXPECT_EQ(gSettings[kG_InstantText], withCancel ? 0 : 1);
  }
}

TEST_F(ConfigScreen, GroupFollowersTakeVolumeAndMuteByClicksOnly) {
  gVoiceFilterFollow = {};
  gVoiceFilterFollow[5] = 3;    // follows character 3 by number
  gVoiceFilterFollow[9] = 103;  // ... by its slider item
  gVoiceFilterFollow[7] = 0;    // follows no one (not character 0)
  Place(103, 100, 100, 300, 110, 2);
  Place(100, 100, 130, 300, 140, 2);
  Place(170, 20, 200, 40, 210);
  Place(171, 50, 200, 70, 210);
  Place(165, 20, 220, 40, 230);
  OpenConfigScreen(1);
  Click(171);
  EXPECT_EQ(gSettings[kG_CharMutes], (1 << 3) | (1 << 5) | (1 << 9));
  Click(170);
  EXPECT_EQ(gSettings[kG_CharMutes], 0);
  Click(165);
  EXPECT_EQ(gSettings[kG_CharMutes], 1) << "character 0 leads no one";
  Point(200, 105);
  ClickConfigScreen(kMouseLeft);
  EXPECT_EQ(gSettings[kG_CharVolumes + 3], 127);
  EXPECT_EQ(gSettings[kG_CharVolumes + 5], 127);
  EXPECT_EQ(gSettings[kG_CharVolumes + 9], 127);
  EXPECT_EQ(gSettings[kG_CharVolumes + 7], 0);
  gMouseButtons = kMouseLeft;
  Point(100, 105);
  gMouseButtons = 0;
  EXPECT_EQ(gSettings[kG_CharVolumes + 3], 0) << "a drag moves that character";
  EXPECT_EQ(gSettings[kG_CharVolumes + 5], 127) << "... and not its followers";
  Point(200, 135);
  ClickConfigScreen(kMouseLeft);
  EXPECT_EQ(gSettings[kG_CharVolumes], 127);
  EXPECT_EQ(gSettings[kG_CharVolumes + 7], 0);
}

TEST_F(ConfigScreen, ScreenModeChangeLocksTheMouseForTenFrames) {
  Buttons({0, 2, 4});
  OpenConfigScreen(1);
  Click(2);
  ASSERT_EQ(gScreenMode, kScreenMaximised);
  EXPECT_EQ(gConfigClickLock, 10);
  for (int frame = 0; frame < 10; ++frame) {
    Click(4);
    Point(CentreX(4), CentreY(4));
    EXPECT_EQ(gSettings[kG_InstantText], 0) << "frame " << frame;
    ConfigTick();
  }
  Click(4);
  EXPECT_EQ(gSettings[kG_InstantText], 1);
  Click(0);
  for (int i = 0; i < 10; ++i) ConfigTick();
  EXPECT_EQ(gScreenMode, kScreenWindow);
}

TEST_F(ConfigScreen, DefaultsResetOrKeepEachSetting) {
  for (int i = 0; i < 1024; ++i) gGameConfig[static_cast<size_t>(i)] = 1000 + i;
  gGameConfig[kC_LoopSEFollowsSE] = 0;  // the loop volume not tied to the effect volume
  gSettings.fill(7);
  gSettings[kG_Bold] = gSettings[kG_GlyphSizeAdjust] = 0;  // the font stays: no atlas to build here
  gGlyphFontName = gInterfaceFont = "font";
  ResetConfigDefaults();
  struct Case {
    int g, value;
  } cases[] = {
      {0, 7},     {9, 7},     {10, 1209}, {41, 1240}, {44, 7},    {45, 0},    {46, 1251}, {47, 1250},
      {48, 1249}, {49, 7},    {50, 7},    {54, 1244}, {57, 1247}, {58, 1253}, {59, 7},    {60, 7},
      {61, 0},    {62, 0},    {63, 1243}, {64, 0},    {65, 1254}, {66, 1242}, {67, 1203}, {68, 0},
      {69, 1252}, {70, 0},    {85, 0},    {86, 0},    {89, 0},    {90, 1204}, {94, 1208}, {95, 0},
      {98, 0},    {99, 7},
  };
  for (const Case& c : cases) EXPECT_EQ(gSettings[c.g], c.value) << "G" << c.g;
}

TEST_F(ConfigScreen, MirroredVariablesAreReadAtOpeningAndWrittenAtClosing) {
  gSettingMirrorVars = {5, 0, 6, 0};
  gVarV[0] = 9;
  gVarV[5] = 2;
  gVarV[6] = 3;
  gSettings[kG_Mirrors + 1] = 1;
  OpenConfigScreen(1);
  EXPECT_EQ(gSettings[kG_Mirrors], 2);
  EXPECT_EQ(gSettings[kG_Mirrors + 1], 1) << "no variable: the setting stays";
  EXPECT_EQ(gSettings[kG_Mirrors + 2], 3);
  gSettings[kG_Mirrors] = 1;
  gSettings[kG_Mirrors + 1] = 2;
  CloseConfigScreen(0);
  EXPECT_EQ(gVarV[5], 1);
  EXPECT_EQ(gVarV[0], 9) << "id 0 is no variable";
}

TEST_F(ConfigScreen, FontChooserLayout) {
  struct Case {
    int fonts, columns, rows, pages, x, y;
  } cases[] = {
      {0, 1, 0, 1, 212, 224},
      {16, 1, 16, 1, 212, 64},
      {17, 2, 16, 1, 112, 64},
      {48, 3, 16, 2, 12, 64},  // an empty second page: 48 / 48 + 1
      {49, 3, 16, 2, 12, 64},
  };
  for (const Case& c : cases) {
    const FontChooserLayout l = FontChooserLayoutFor(c.fonts);
    EXPECT_EQ(l.columns, c.columns) << c.fonts;
    EXPECT_EQ(l.rows, c.rows) << c.fonts;
    EXPECT_EQ(l.pages, c.pages) << c.fonts;
    EXPECT_EQ(l.x, c.x) << c.fonts;
    EXPECT_EQ(l.y, c.y) << c.fonts;
    EXPECT_EQ(l.width, c.columns * 200);
    EXPECT_EQ(l.height, c.rows * 20 + 32);
  }
}

TEST_F(ConfigScreen, FontChooserZonesAndRestore) {
  for (int i = 0; i < 49; ++i) gInstalledJapaneseFonts.push_back("font" + std::to_string(i));
  gGlyphFontName = "font2";
  gGameConfig[kC_FontSize] = 20;
  gGlyphFontSize = 20;
  Buttons({30});
  OpenConfigScreen(1);
  Click(30);
  ASSERT_EQ(gFontChooserOpen, 1);
  EXPECT_EQ(gFontChooserChosen, 2);
  const FontChooserLayout l = FontChooserLayoutFor(49);
  auto press = [&](int x, int y, int buttons = kMouseLeft) {
    Point(l.x + x, l.y + y);
    ClickConfigScreen(buttons);
  };
  press(10, 10);  // bold
  EXPECT_EQ(gSettings[kG_Bold], 1);
  press(100, 10);  // large
  EXPECT_EQ(gSettings[kG_GlyphSizeAdjust], 1);
  EXPECT_EQ(gGlyphFontSize, 22);
  press(120, 10);  // small
  EXPECT_EQ(gSettings[kG_GlyphSizeAdjust], 2);
  EXPECT_EQ(gGlyphFontSize, 18);
  press(210, 10);  // previous page wraps to the last
  EXPECT_EQ(gFontChooserPage, 1);
  press(250, 10);
  EXPECT_EQ(gFontChooserPage, 0);
  press(210, 32 + 20 * 3 + 5);  // column 1, row 3: font 19
  EXPECT_EQ(gFontChooserChosen, 19);
  press(250, 10);
  press(10, 32 + 5);  // page 1, column 0, row 0: font 48
  EXPECT_EQ(gFontChooserChosen, 48);
  press(210, 32 + 5);  // no font there
  EXPECT_EQ(gFontChooserOpen, 0) << "a click on no zone closes";
  EXPECT_EQ(gSettings[kG_Bold], 0);
  EXPECT_EQ(gSettings[kG_GlyphSizeAdjust], 0);
  EXPECT_EQ(gGlyphFontSize, 20) << "the glyph size goes back with G53";
  EXPECT_EQ(gGlyphFontName, "font2");

  Click(30);
  press(100, 10);
  press(0, 0, kMouseRight);
  EXPECT_EQ(gFontChooserOpen, 0);
  EXPECT_EQ(gSettings[kG_GlyphSizeAdjust], 0);
  EXPECT_EQ(gGlyphFontSize, 20);
  EXPECT_EQ(gOverlayScreen, kOverlayConfig) << "the right button closed only the chooser";

  // Drawn open: the panel's grey at alpha 244 over the base, its white frame.
  Click(30);
  Point(0, 0);
  KitClearDrawTarget();
  DrawConfigScreen();
  EXPECT_EQ(At(l.x, l.y), 0xFFFFFFu);
  EXPECT_EQ(At(l.x + 100, l.y + 40 + 20 * 15 + 10), 0x3E3E3Eu);  // 0x404040 at 244 over 0x101010
  RebuildConfigGraphics();
  EXPECT_EQ(gFontChooserOpen, 0) << "a rebuild closes the chooser";
}

TEST_F(ConfigScreen, FontChooserApplyBuildsTheAtlasAndKeepsTheChoice) {
  const std::string ipa = Utf8ToSjis("IPAゴシック");
  gInstalledJapaneseFonts = {Utf8ToSjis("IPAPゴシック"), ipa};
  gGlyphFontName = gInstalledJapaneseFonts[0];
  gGameConfig[kC_FontSize] = 12;
  gGlyphFontSize = 12;
  Buttons({30});
  OpenConfigScreen(1);
  Click(30);
  const FontChooserLayout l = FontChooserLayoutFor(2);
  auto press = [&](int x, int y) {
    Point(l.x + x, l.y + y);
    ClickConfigScreen(kMouseLeft);
  };
  press(10, 32 + 20 + 5);  // the second font
  press(10, 10);           // bold
  press(100, 10);          // large
  press(160, 10);          // apply
  EXPECT_EQ(gFontChooserOpen, 0);
  EXPECT_EQ(gGlyphFontName, ipa);
  EXPECT_EQ(gSettings[kG_Bold], 1);
  EXPECT_EQ(gSettings[kG_GlyphSizeAdjust], 1);
  EXPECT_EQ(gGlyphAtlas.fontName, ipa);
  EXPECT_EQ(gGlyphAtlas.size, 14);
  // The next start sizes the atlas from FONT_ADJ before the common data is read: both are kept.
  EXPECT_EQ(RegistryReadString("Software\\TolvTest", "Game", "FONT_NAME", ""), ipa);
  EXPECT_EQ(Stored("FONT_ADJ"), 1);
  // The defaults put the interface font back, and say so for the next start too.
  gInterfaceFont = gInstalledJapaneseFonts[0];
  ResetConfigDefaults();
  EXPECT_EQ(gGlyphFontName, gInterfaceFont);
  EXPECT_EQ(gSettings[kG_Bold], 0);
  EXPECT_EQ(gGlyphAtlas.size, 12);
  EXPECT_EQ(Stored("FONT_ADJ"), 0);
}

// A cancel puts the font back as the screen found it: the atlas in the old font, size and weight,
// and FONT_NAME and FONT_ADJ as they stood (absent FONT_ADJ reads as 0 at the next start).
TEST_F(ConfigScreen, CancelPutsTheAppliedFontBack) {
  const std::string first = Utf8ToSjis("IPAPゴシック"), second = Utf8ToSjis("IPAゴシック");
  gInstalledJapaneseFonts = {first, second};
  gGameConfig[kC_FontSize] = 6;
  Buttons({30, 64, 65, 66});
  const FontChooserLayout l = FontChooserLayoutFor(2);
  auto press = [&](int x, int y) {
    Point(l.x + x, l.y + y);
    ClickConfigScreen(kMouseLeft);
  };
  auto applySecondBoldLarge = [&] {
    Click(30);
    press(10, 32 + 20 + 5);  // the second font
    press(10, 10);           // bold
    press(100, 10);          // large
    press(160, 10);          // apply
    ASSERT_EQ(gGlyphAtlas.fontName, second);
  };
  gGlyphFontName = gInterfaceFont = first;
  gGlyphFontSize = 6;
  ASSERT_TRUE(RegistryWriteString("Software\\TolvTest", "Game", "FONT_NAME", first));
  SetGlyphAtlasFont(first, 6, 0);
  BuildGlyphAtlas();
  const std::vector<uint8_t> atOpening = gGlyphAtlas.cells;

  OpenConfigScreen(1);
  applySecondBoldLarge();
  Click(65);
  EXPECT_EQ(gSettings[kG_Bold], 0);
  EXPECT_EQ(gSettings[kG_GlyphSizeAdjust], 0);
  EXPECT_EQ(gGlyphFontName, first);
  EXPECT_EQ(gGlyphFontSize, 6);
  EXPECT_EQ(gGlyphAtlas.fontName, first);
  EXPECT_EQ(gGlyphAtlas.size, 6);
  EXPECT_TRUE(gGlyphAtlas.cells == atOpening) << "the glyphs are drawn thin again";
  EXPECT_EQ(RegistryReadString("Software\\TolvTest", "Game", "FONT_NAME", ""), first);
  EXPECT_EQ(Stored("FONT_ADJ"), 0);

  // The defaults' font reset goes back too; OK keeps an applied font.
  OpenConfigScreen(1);
  applySecondBoldLarge();
  Click(64);
  OpenConfigScreen(1);
  Click(66);
  ASSERT_EQ(gGlyphAtlas.fontName, first);
  Click(65);
  EXPECT_EQ(gGlyphAtlas.fontName, second);
  EXPECT_EQ(gGlyphAtlas.size, 8);
  EXPECT_EQ(gSettings[kG_Bold], 1);
  EXPECT_EQ(RegistryReadString("Software\\TolvTest", "Game", "FONT_NAME", ""), second);
  EXPECT_EQ(Stored("FONT_ADJ"), 1);

  // A chooser still open at a cancel (a return to script mode) takes its unapplied size along.
  OpenConfigScreen(1);
  Click(30);
  press(120, 10);  // small
  ASSERT_EQ(gGlyphFontSize, 4);
  CloseConfigScreen(1);
  EXPECT_EQ(gGlyphFontSize, 8);
  EXPECT_EQ(gSettings[kG_GlyphSizeAdjust], 1);
}

// Each test button plays its sound on its channel at the volume of what it tests: the voice test
// the first voice filter's test voice (or the plain one without filters), a filter's test button
// that filter's voice at its own volume, the effect test at the effect volume and the loop test
// the loop effect on the effect channel at the loop volume.
TEST_F(ConfigScreen, TestButtonsPlayTheirSoundsOnTheirChannels) {
  RecordedSound sound;
  gSettings[kG_LoopSE] = 128;            // level 15: kit volume 20
  gSettings[kG_CharVolumes + 2] = 128;   // 255 x 128 / 256 = 127: kit volume 20
  struct Case {
    const char* what;
    int item;
    const char* prefix0;
    std::string voice, effect;  // on the channels afterwards, "" empty
    int volume;
  } cases[] = {
      {"voice test without filters", 28, "", "tv_cv\\CV_TEST.ogg", "", 255},
      {"voice test with filters", 28, "HANA", "tv_cv\\HANA_TEST.ogg", "", 255},
      {"filter 2's test voice at its volume", kItemFilterTest + 2, "HANA", "tv_cv\\MIO_TEST.ogg", "", 20},
      {"effect test", 87, "", "", "tv_se\\SE_TEST.ogg", 255},
      {"loop test at the loop volume", 88, "", "", "tv_se\\LPSE_TEST.ogg", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StopVoice();
    StopSE();
    gVoiceFilterPrefixes = {};
    gVoiceFilterPrefixes[0] = c.prefix0;
    gVoiceFilterPrefixes[2] = "MIO";
    gConfigItemTable = {};
    Buttons({28, 87, 88});
    Place(kItemFilterTest + 2, 400, 300, 420, 310);
    OpenConfigScreen(1);
    Click(c.item);
    EXPECT_EQ(sound.PathOf(gVoiceHandle), c.voice);
    EXPECT_EQ(sound.PathOf(gSEHandle), c.effect);
    EXPECT_EQ(sound.kit.LastVolume(c.voice.empty() ? gSEHandle : gVoiceHandle), c.volume);
    EXPECT_EQ(gSettings[kG_SE], 255);  // the loop test lends the effect volume only for its sound
    CloseConfigScreen(0);
  }
}

// The recolour switch paints every pixel of the message window's picture in the colour of G48,
// G47, G46 and makes its graph again; switched off, the picture's own colours come back.
TEST_F(ConfigScreen, RecolourPaintsTheWindowPictureAndBack) {
  std::vector<ArchiveInput> pictures = ScreenPictures();
  pictures.push_back(SolidPicture("sys_tw", 40, 20, 0x204060));
  Pictures(pictures);
  LoadWindowImage(1);
  auto windowPixel = [] {
    KitClearDrawTarget();
    KitSetBlendMode(1, 255);
    KitDrawGraph(0, 0, gWindowGraph, 0);
    return At(30, 15);
  };
  ASSERT_EQ(windowPixel(), 0x204060u);
  gSettings[kG_WindowRed] = 0x33;
  gSettings[kG_WindowGreen] = 0x22;
  gSettings[kG_WindowBlue] = 0x11;
  Buttons({83});
  OpenConfigScreen(1);
  Click(83);
  EXPECT_EQ(gSettings[kG_WindowRecolour], 1);
  EXPECT_EQ(windowPixel(), 0x332211u);
  Click(83);
  EXPECT_EQ(gSettings[kG_WindowRecolour], 0);
  EXPECT_EQ(windowPixel(), 0x204060u);
  CloseConfigScreen(0);
  FreeSoftImage(gWindowImage);
  FreeGraph(gWindowGraph);
}

// The window sample shows the window as the story shows it: the window picture at the opacity the
// slider sets, the text above it always whole.
TEST_F(ConfigScreen, WindowSampleFadesTheWindowPictureOnly) {
  std::vector<ArchiveInput> pictures = ScreenPictures();
  pictures.push_back(SolidPicture("sys_cfg_sample", 200, 100, 0x000000));
  pictures.push_back(SolidPicture("sys_tw", 200, 100, 0x0000FF));
  Pictures(pictures);
  LoadWindowImage(1);
  const KitHandle text = KitCreateSoftImage(200, 100);
  KitFillSoftImage(text, 255, 255, 255, 255);
  gTextLayerImage = text;
  gSystemVars[kS_TextX] = 0;
  gSystemVars[kS_TextY] = 0;
  Place(82, 100, 100, 300, 200);
  gGameConfig[kC_SampleType] = 0;
  for (const int opacity : {255, 128, 0}) {
    SCOPED_TRACE(opacity);
    gSettings[kG_WindowOpacity] = opacity;
    OpenConfigScreen(1);
    EXPECT_EQ(Look(82), 0xFFFFFFu);
    CloseConfigScreen(0);
  }
  gTextLayerImage = -1;
  KitDeleteSoftImage(text);
  FreeSoftImage(gWindowImage);
  FreeGraph(gWindowGraph);
}

class ConfigPaths : public ConfigScreen {
 protected:
  void SetUp() override {
    ConfigScreen::SetUp();
    LoadSystemDefinitions();
    StartPages();
  }
};

TEST_F(ConfigPaths, OpenedByMenusButtonsRightClickAndScript) {
  // The window menu's "設定".
  Feed("1 menu \xE8\xA8\xAD\xE5\xAE\x9A\n");
  Frames(3);
  EXPECT_EQ(gOverlayScreen, kOverlayConfig);
  // Esc is a right click: without a cancel item the screen closes, keeping.
  Feed("1 key esc\n");
  Frames(3);
  EXPECT_EQ(gOverlayScreen, kOverlayNone);

  // The right button's action 3, and quick button 9.
  gSettings[kG_RightClick] = 3;
  Feed("1 click 100 100 right\n");
  Frames(3);
  EXPECT_EQ(gOverlayScreen, kOverlayConfig);
  CloseConfigScreen(0);
  ExecuteQuickButton(kQuickConfig);
  EXPECT_EQ(gOverlayScreen, kOverlayConfig);
  // A return to script mode closes it as cancel.
  gSettings[kG_InstantText] = 1;
  ReturnToScriptMode();
  EXPECT_EQ(gOverlayScreen, kOverlayNone);
  EXPECT_EQ(gSettings[kG_InstantText], 0);

  // CONFIG in a script opens it and yields.
  AddScript("CFG", {"!V1=1", "@CONFIG", "!V1=2", "@STOP"});
  ASSERT_EQ(LoadScriptIntoSlot("CFG", 0), 0);
  gWaitReason = kWaitNone;
  Frames(2);
  EXPECT_EQ(gOverlayScreen, kOverlayConfig);
  EXPECT_EQ(gVarV[1], 1) << "nothing of the game runs while the screen is open";
  CloseConfigScreen(0);
  Frames(2);
  EXPECT_EQ(gVarV[1], 2);
}

// The backlogs open only over the story itself: PgUp over the settings, and the wheel or PgUp
// under the panic picture, leave the open screen as it is.
TEST_F(ConfigPaths, BacklogsOpenOnlyWithNoScreenOpen) {
  Feed("1 menu \xE8\xA8\xAD\xE5\xAE\x9A\n");
  Frames(3);
  ASSERT_EQ(gOverlayScreen, kOverlayConfig);
  Feed("0 key pageup\n2 key backspace\n4 wheel 2");
  Frames(6);
  EXPECT_EQ(gOverlayScreen, kOverlayConfig);
  CloseConfigScreen(0);
  gOverlayScreen = kOverlayPanic;
  Feed("0 wheel 2\n2 key pageup\n4 key backspace");
  Frames(6);
  EXPECT_EQ(gOverlayScreen, kOverlayPanic);
  gOverlayScreen = kOverlayNone;
  // With nothing open the wheel opens the page replay.
  Feed("0 wheel 2");
  Frames(2);
  EXPECT_EQ(gOverlayScreen, kOverlayPageReplay);
}

}  // namespace
