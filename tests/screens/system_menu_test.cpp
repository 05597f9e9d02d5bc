// The right-click popup and the top bar: placement, grey entries, what a right click does by the
// setting G66, each entry's action, and the pictures the composer draws.
#include <filesystem>

#include "screens/Config.h"
#include "screens/Log.h"
#include "screens/System_state.h"
#include "system_fixture.h"

namespace {

class SystemMenu : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    LoadSystemDefinitions();
    StartPages();
  }
  // Moves the pointer to game (x, y) (window pixels equal game pixels here) and hovers, twice as
  // two frames would: the first movement may only open the top bar.
  void Point(int x, int y) {
    gMouseX = gRawMouseX = x;
    gMouseY = gRawMouseY = y;
    HoverSystemMenu();
    HoverSystemMenu();
  }
  std::array<bool, 6> Enabled() const { return gSystemMenuEnabled; }
};

TEST_F(SystemMenu, PopupPlaceIsClampedToTheScreen) {
  struct Case {
    int x, y;
    int quickPage;  // configuration [180]
    int placeX, placeY;
  } cases[] = {
      {100, 100, 0, 100, 100},
      {639, 479, 0, 560, 402},  // 4 rows: the top at 480 + 2 - 80
      {639, 479, 1, 560, 362},  // 6 rows: 480 + 2 - 120
      {600, 10, 1, 560, 10},
  };
  for (const Case& c : cases) {
    gGameConfig[kC_QuickSavePage] = c.quickPage;
    gMouseX = c.x;
    gMouseY = c.y;
    OpenSystemMenu(kSystemMenuPopup);
    EXPECT_EQ(gSystemMenuX, c.placeX) << c.x << "," << c.y;
    EXPECT_EQ(gSystemMenuY, c.placeY) << c.x << "," << c.y;
    CloseSystemMenu();
  }
}

TEST_F(SystemMenu, EntriesGreyBySaveControlAndReadState) {
  using E = std::array<bool, 6>;
  const bool T = true, F = false;
  struct Case {
    int type, s0, lineRead, skipSetting;
    E enabled;
  } cases[] = {
      {kSystemMenuPopup, 0, 1, 0, {T, T, T, T, T, T}},
      {kSystemMenuPopup, 1, 1, 0, {T, T, T, T, F, T}},
      {kSystemMenuPopup, 2, 1, 0, {T, T, T, T, F, F}},
      {kSystemMenuPopup, 3, 1, 0, {T, T, T, T, F, F}},
      {kSystemMenuPopup, 0, 0, 0, {T, F, T, T, T, T}},  // skipping unread text is not allowed
      {kSystemMenuPopup, 0, 0, 1, {T, F, T, T, T, T}},
      {kSystemMenuPopup, 0, 0, 2, {T, T, T, T, T, T}},  // ... unless the setting skips everything
      {kSystemMenuTopBar, 1, 0, 0, {T, T, F, T, T, T}},
      {kSystemMenuTopBar, 2, 0, 0, {T, T, F, F, T, T}},
      {kSystemMenuTopBar, 3, 0, 0, {T, T, F, F, F, T}},
  };
  for (const Case& c : cases) {
    gSystemVars[kS_SaveControl] = c.s0;
    gSystemVars[kS_LineWasRead] = c.lineRead;
    gSettings[kG_SkipMode] = c.skipSetting;
    OpenSystemMenu(c.type);
    EXPECT_EQ(Enabled(), c.enabled) << "type " << c.type << " S0 " << c.s0 << " S809 " << c.lineRead
                                    << " G65 " << c.skipSetting;
    CloseSystemMenu();
  }
}

TEST_F(SystemMenu, RightClickDoesWhatG66Says) {
  struct Case {
    int g66, playState, overlay;
    bool used;
    int menu, skip, hidden;  // gSystemMenuType, gSkipMode, window hidden afterwards
  } cases[] = {
      {0, 1, 0, true, kSystemMenuPopup, 0, 0}, {1, 1, 0, true, 0, 0, 1}, {2, 1, 0, true, 0, 1, 0},
      {3, 1, 0, true, 0, 0, 0},                {4, 1, 0, true, 0, 0, 0}, {5, 1, 0, false, 0, 0, 0},
      {0, 0, 0, false, 0, 0, 0},               // outside the story
      {0, 1, kOverlayWindowHidden, false, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("G66 " + std::to_string(c.g66));
    gSettings[kG_RightClick] = c.g66;
    gSystemVars[kS_PlayState] = c.playState;
    gSystemVars[kS_LineWasRead] = 1;
    gSystemVars[kS_WindowShown] = 1;
    gOverlayScreen = c.overlay;
    gSkipMode = 0;
    EXPECT_EQ(SystemMenuClick(kMouseRight), c.used);
    EXPECT_EQ(gSystemMenuType, c.menu);
    EXPECT_EQ(gSkipMode, c.skip);
    EXPECT_EQ(gOverlayScreen == kOverlayWindowHidden, c.hidden != 0);
    CloseSystemMenu();
    gOverlayScreen = kOverlayNone;
  }
  // Nothing while a panel is open.
  gSettings[kG_RightClick] = 0;
  gConfirmPanelType = kConfirmNotice;
  EXPECT_FALSE(SystemMenuClick(kMouseRight));
  gConfirmPanelType = kConfirmNone;
}

TEST_F(SystemMenu, PopupEntriesAndClicksBeside) {
  gGameConfig[kC_QuickSavePage] = 1;  // the quick saves on page 1 of 2 x 5 slots
  gGameConfig[kC_SaveColumns] = 2;
  gGameConfig[kC_SaveRows] = 5;
  std::filesystem::create_directories("save");
  gSaveDir = "save";
  gSystemVars[kS_PlayState] = 1;
  gSystemVars[kS_LineWasRead] = 1;
  struct Case {
    int row;  // 0-5, -1 beside the popup
    bool used;
    int autoMode, skip, panel;
  } cases[] = {
      {-1, false, 0, 0, kConfirmNone},  // closes, and the click goes on to the page
      {1, true, 0, 1, kConfirmNone},    // skip
      {2, true, 1, 0, kConfirmNone},    // entry 3 is automatic mode
      {4, true, 0, 0, kConfirmSavedNote},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    gMouseX = 100;
    gMouseY = 100;
    OpenSystemMenu(kSystemMenuPopup);
    Point(c.row < 0 ? 300 : 120, 100 + 20 * std::max(c.row, 0) + 5);
    EXPECT_EQ(gSystemMenuHovered, c.row + 1);
    EXPECT_EQ(SystemMenuClick(kMouseLeft), c.used);
    EXPECT_EQ(gSystemMenuType, kSystemMenuNone);
    EXPECT_EQ(gAutoMode != 0, c.autoMode != 0);
    EXPECT_EQ(gSkipMode, c.skip);
    EXPECT_EQ(gConfirmPanelType, c.panel);
    gAutoMode = gSkipMode = 0;
    if (gConfirmPanelType) CloseConfirmPanel();
  }
  EXPECT_TRUE(std::filesystem::exists("save/save01.sav"));
  // A quick save the story refuses (a scene replay) shows no saved note.
  gSystemVars[kS_PlayState] = 2;
  gMouseX = gMouseY = 100;
  OpenSystemMenu(kSystemMenuPopup);
  Point(120, 100 + 20 * 4 + 5);
  EXPECT_TRUE(SystemMenuClick(kMouseLeft));
  EXPECT_EQ(gConfirmPanelType, kConfirmNone);
  gSystemVars[kS_PlayState] = 1;
  // A grey entry is never hovered: a click on it closes the popup like a click beside it.
  gSystemVars[kS_SaveControl] = 2;
  gMouseX = gMouseY = 100;
  OpenSystemMenu(kSystemMenuPopup);
  Point(120, 100 + 20 * 4 + 5);
  EXPECT_EQ(gSystemMenuHovered, 0);
  EXPECT_FALSE(SystemMenuClick(kMouseLeft));
  EXPECT_EQ(gConfirmPanelType, kConfirmNone);
  // A right click on an open popup only closes it.
  OpenSystemMenu(kSystemMenuPopup);
  EXPECT_TRUE(SystemMenuClick(kMouseRight));
  EXPECT_EQ(gSystemMenuType, kSystemMenuNone);
}

TEST_F(SystemMenu, LeftClickBesideThePopupStillTurnsThePage) {
  Feed("0 click 200 200 right\n3 click 600 400 left");
  Frames(2);
  EXPECT_EQ(gSystemMenuType, kSystemMenuPopup);
  Frames(4);
  EXPECT_EQ(gSystemMenuType, kSystemMenuNone);
  EXPECT_EQ(gVarV[1], 2);
}

TEST_F(SystemMenu, TopBarOpensOnlyOutsideTheWindow) {
  for (int mode : {kScreenWindow, kScreenFull, kScreenMaximised}) {
    gScreenMode = mode;
    Point(300, 10);
    EXPECT_EQ(gSystemMenuType, mode == kScreenWindow ? kSystemMenuNone : kSystemMenuTopBar) << mode;
    Point(300, 30);
    EXPECT_EQ(gSystemMenuType, kSystemMenuNone) << "leaving the top 24 rows closes it";
  }
}

TEST_F(SystemMenu, TopBarCellsAndClicks) {
  gScreenMode = kScreenFull;
  gScreenOffsetX = 100;  // a wider surface: the cells count from the picture's left edge
  struct Hover {
    int rawX, hovered;
  } hovers[] = {{100 + 15, 0}, {100 + 16, 1}, {100 + 130, 2}, {100 + 719, 6}, {100 + 720, 0},
                {100 + 735, 0}, {100 + 736, 0}};
  Point(100 + 130, 5);
  for (const Hover& h : hovers) {
    gRawMouseX = h.rawX;
    HoverSystemMenu();
    // Outside [16, 736) nothing changes: the cell hovered before stays.
    const int expected = (h.rawX - 100 < 16 || h.rawX - 100 >= 736) ? gSystemMenuHovered : h.hovered;
    EXPECT_EQ(gSystemMenuHovered, expected) << h.rawX;
  }

  struct Click {
    int cell, playState, buttons;
    bool used;
    int panel;
  } clicks[] = {
      {1, 1, kMouseLeft, true, kConfirmExit},   {2, 1, kMouseLeft, true, kConfirmTitle},
      {2, 2, kMouseLeft, true, kConfirmEndReplay}, {1, 1, kMouseRight, false, kConfirmNone},
  };
  for (const Click& c : clicks) {
    gSystemVars[kS_PlayState] = c.playState;
    CloseSystemMenu();
    Point(100 + 120 * (c.cell - 1) + 30, 5);
    ASSERT_EQ(gSystemMenuHovered, c.cell);
    EXPECT_EQ(SystemMenuClick(c.buttons), c.used);
    EXPECT_EQ(gSystemMenuType, c.used ? kSystemMenuNone : kSystemMenuTopBar);
    EXPECT_EQ(gConfirmPanelType, c.panel);
    if (gConfirmPanelType) CloseConfirmPanel();
  }
  // A grey cell is not hovered; a click on it does nothing and the bar stays.
  gSystemVars[kS_SaveControl] = 2;
  CloseSystemMenu();
  Point(100 + 120 * 2 + 30, 5);
  EXPECT_EQ(gSystemMenuHovered, 0);
  EXPECT_FALSE(SystemMenuClick(kMouseLeft));
  EXPECT_EQ(gSystemMenuType, kSystemMenuTopBar);
  // The last cell returns to the window.
  gSystemVars[kS_SaveControl] = 0;
  Point(100 + 120 * 5 + 30, 5);
  EXPECT_TRUE(SystemMenuClick(kMouseLeft));
  EXPECT_EQ(gScreenMode, kScreenWindow);
}

// Over an open screen neither the top bar nor the popup opens or acts, and the settings open only
// where the save screen would.
TEST_F(SystemMenu, NothingOfTheMenusOverAnOpenScreen) {
  gScreenMode = kScreenFull;
  Feed("0 key pageup");
  Frames(3);
  ASSERT_EQ(gOverlayScreen, kOverlayPageReplay);
  Feed("0 move 510 5");  // onto the settings cell of the top bar
  Frames(2);
  EXPECT_EQ(gSystemMenuType, kSystemMenuNone);
  EXPECT_EQ(gOverlayScreen, kOverlayPageReplay);
  Feed("0 click 510 5 left");  // the page replay's own click
  Frames(3);
  EXPECT_NE(gOverlayScreen, kOverlayConfig);
  if (gOverlayScreen == kOverlayPageReplay) ClosePageReplayBacklog();

  // A bar already open when a screen comes up closes without acting.
  Point(510, 5);
  ASSERT_EQ(gSystemMenuType, kSystemMenuTopBar);
  gOverlayScreen = kOverlayPanic;
  EXPECT_FALSE(SystemMenuClick(kMouseLeft));
  EXPECT_EQ(gOverlayScreen, kOverlayPanic);
  HoverSystemMenu();
  EXPECT_EQ(gSystemMenuType, kSystemMenuNone);

  for (int overlay : {kOverlayBacklog, kOverlayPageReplay, kOverlaySaveLoad, kOverlayDictionary, kOverlayPanic}) {
    gOverlayScreen = overlay;
    OpenConfigScreen(0);
    EXPECT_EQ(gOverlayScreen, overlay);
  }
  gOverlayScreen = kOverlayNone;
}

TEST_F(SystemMenu, PicturesAreDrawnOpaqueWithTheHoveredRowLit) {
  gGameConfig[kC_QuickSavePage] = 0;
  gSystemVars[kS_LineWasRead] = 1;
  gMouseX = 600;
  gMouseY = 20;
  OpenSystemMenu(kSystemMenuPopup);  // at (560, 20), 80 x 82
  Point(570, 20 + 20 + 3);           // row 2
  ComposeFrame();
  EXPECT_EQ(At(560, 20), 0x000000u) << "the frame";
  EXPECT_EQ(At(561 + 70, 22), 0xC0C0C0u) << "grey 192, drawn without blending";
  EXPECT_EQ(At(561 + 75, 20 + 20 + 2), 0x3030FFu) << "the hovered row";
  EXPECT_EQ(At(559, 30), 0x000000u) << "nothing left of the popup";
  CloseSystemMenu();

  gScreenMode = kScreenMaximised;
  Point(10, 5);
  ComposeFrame();
  EXPECT_EQ(At(639, 23), 0xC0C0C0u) << "the bar spans the game width";
  EXPECT_EQ(At(5, 23), 0xC0C0C0u) << "left of the first cell nothing is lit";
  Point(300, 5);  // cell 3
  ComposeFrame();
  EXPECT_EQ(At(245, 22), 0x3030C0u) << "the hovered cell";
}

}  // namespace
