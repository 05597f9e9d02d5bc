// The mouse and the window: an inactive window, positions through the bars around the game
// picture, the player's window resizes, the window menu, and files dropped onto the window.
#include "../fixtures/input_harness.h"
#include "screens/SaveScreen.h"
#include "screens/Title_uniq.h"

namespace {

using InputWindow = InputTest;

constexpr char kNormalSize[] = "\x95\x57\x8F\x80\x83\x54\x83\x43\x83\x59";  // 標準サイズ

TEST_F(InputWindow, InactiveWindowTakesNoInput) {
  StartPages();
  gFrameCount = 1;
  // Pressed while another window has the focus: nothing is read, not even the position.
  Feed("0 focus 0\n1 key enter\n1 down 100 100 left\n1 wheel -3");
  Frames(4);
  EXPECT_EQ(gVarV[1], 1);
  EXPECT_EQ(gMouseX, 0);
  EXPECT_EQ(gMouseButtons, 0);
  // Focus back with the button still down: the press is seen now and turns the page.
  Feed("0 focus 1\n2 up 100 100 left");
  Frames(4);
  EXPECT_EQ(gVarV[1], 2);
  EXPECT_EQ(gMouseX, 100);
}

class InputLetterbox : public InputTest {
 protected:
  void SetUp() override {
    fbWidth = 800;  // the 640 x 480 game centred in an 800 x 600 surface
    fbHeight = 600;
    InputTest::SetUp();
    gScreenOffsetX = 80;
    gScreenOffsetY = 60;
  }
};

TEST_F(InputLetterbox, PositionsAreGameCoordinatesAndBarsTakeNoClick) {
  struct Case {
    int x, y;          // framebuffer pixel
    int gameX, gameY;  // where the engine sees it
    bool turns;        // a left click there turns the page
  } cases[] = {
      {80, 60, 0, 0, true},        {719, 539, 639, 479, true}, {400, 300, 320, 240, true},
      {400, 59, 320, -1, false},   // bar above
      {400, 540, 320, 480, false}, // bar below
      {720, 300, 640, 240, false}, // bar on the right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    TearDown();
    SetUp();
    StartPages();
    Feed("0 click " + std::to_string(c.x) + " " + std::to_string(c.y) + " left");
    Frames(1);
    EXPECT_EQ(gRawMouseX, c.x);
    EXPECT_EQ(gRawMouseY, c.y);
    EXPECT_EQ(gMouseX, c.gameX);
    EXPECT_EQ(gMouseY, c.gameY);
    Frames(3);
    EXPECT_EQ(gVarV[1], c.turns ? 2 : 1);
  }
}

// The player's resize stands in as a scale set on the window from outside the engine.
TEST_F(InputWindow, WindowResizesByResizeMode) {
  struct Case {
    int resizeMode;
    double playerScale;
    double engineScale;  // gWindowScale afterwards
    double windowScale;  // the window's scale afterwards
    bool itemAdded;      // "normal size" in the window menu
  } cases[] = {
      {0, 1.5, 1.5, 1.5, true},  {0, 0.5, 0.5, 0.5, true},  {1, 1.5, 1.0, 1.0, false},
      {2, 0.5, 1.0, 1.0, false}, {2, 1.25, 1.25, 1.25, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.resizeMode) + " " + std::to_string(c.playerScale));
    TearDown();
    SetUp();
    gWindowResizeMode = c.resizeMode;
    KitSetWindowScale(c.playerScale, -1.0);
    Frames(1);
    EXPECT_EQ(gWindowScale, c.engineScale);
    EXPECT_EQ(KitGetWindowScale(), c.windowScale);
    EXPECT_EQ(KitMenuHasItem(kNormalSize) != 0, c.itemAdded);
    EXPECT_EQ(gScaleItemAdded != 0, c.itemAdded);
  }
}

TEST_F(InputWindow, NormalSizeItemRestoresTheScaleOnceAndComesBack) {
  gWindowResizeMode = 0;
  KitSetWindowScale(1.5, -1.0);
  Frames(1);
  ASSERT_TRUE(KitMenuHasItem(kNormalSize));
  KitSetWindowScale(2.0, -1.0);  // a second resize adds no second item
  Frames(1);
  EXPECT_EQ(gWindowScale, 2.0);

  StartPages();
  Feed("0 menu 標準サイズ\n0 click 320 240 left");  // not consumed: the click still acts
  Frames(4);
  EXPECT_EQ(gWindowScale, 1.0);
  EXPECT_EQ(KitGetWindowScale(), 1.0);
  EXPECT_FALSE(KitMenuHasItem(kNormalSize));
  EXPECT_EQ(gScaleItemAdded, 0);
  EXPECT_EQ(gVarV[1], 2);

  KitSetWindowScale(0.75, -1.0);
  Frames(1);
  EXPECT_TRUE(KitMenuHasItem(kNormalSize));
}

// Maximised and back rebuilds the window menu without the item: a later resize adds it again.
TEST_F(InputWindow, NormalSizeItemComesBackAfterMaximised) {
  gWindowResizeMode = 0;
  KitSetWindowScale(1.5, -1.0);
  Frames(1);
  ASSERT_TRUE(KitMenuHasItem(kNormalSize));
  ASSERT_EQ(ChangeScreenMode(kScreenMaximised), 0);
  ASSERT_EQ(ChangeScreenMode(kScreenWindow), 0);
  ASSERT_EQ(gWindowScale, 1.0);
  EXPECT_FALSE(KitMenuHasItem(kNormalSize));
  KitSetWindowScale(1.25, -1.0);
  Frames(1);
  EXPECT_TRUE(KitMenuHasItem(kNormalSize));
  EXPECT_EQ(gScaleItemAdded, 1);
}

// A consumed menu choice ends the frame's input: a key tapped in that frame is lost.
TEST_F(InputWindow, WindowMenuItemsThatEndTheFramesInput) {
  struct Case {
    const char* item;
    bool consumed;
  } cases[] = {
      {"セーブ", true},         {"ロード", true},         {"設定", true},
      {"終了", true},           {"ゲーム終了", true},     {"回想終了", true},
      {"タイトルへ戻る", true}, {"最大化", true},         {"標準サイズ", false},
      {"ヘルプ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    TearDown();
    SetUp();
    StartPages();
    if (std::string(c.item) == "回想終了") {  // only a scene replay's menu has it
      gSystemVars[kS_PlayState] = 2;
      BuildWindowMenu(1);
    }
    gMouseButtons = 1;
    Feed(std::string("0 menu ") + c.item + "\n0 key a\n0 down 10 10 left");
    Frames(1);
    EXPECT_EQ(gAutoMode != 0, !c.consumed);
    if (std::string(c.item) == "ロード") {
      EXPECT_EQ(gMouseButtons, 0);
    }
  }
}

TEST_F(InputWindow, WindowMenuOnlyInAWindow) {
  for (int mode : {kScreenWindow, kScreenFull}) {
    SCOPED_TRACE(mode);
    TearDown();
    SetUp();
    StartPages();
    gScreenMode = mode;
    Feed("0 menu 最大化");
    Frames(1);
    EXPECT_EQ(gScreenMode, mode == kScreenWindow ? kScreenMaximised : kScreenFull);
  }
}

TEST_F(InputWindow, DroppedScriptNames) {
  struct Case {
    const char* path;  // UTF-8
    const char* name;  // UTF-8, "" refused
  } cases[] = {
      {"/home/player/game/SECOND.txt", "SECOND"},
      {"C:\\game\\scripts\\second.TXT", "second"},
      {"second", "second"},
      {"/a.b/c", "c"},
      {"/x/表.txt", "表"},  // its second byte is "\" in Shift-JIS, not a folder
      {"/x/a:label.txt", ""},
      {"/x/", ""},
      {"/x/.txt", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SjisToUtf8(DroppedScriptName(Utf8ToSjis(c.path))), c.name) << c.path;
  }
}

TEST_F(InputWindow, DroppedFileJumpsToItsScriptFromAnyScreen) {
  AddScript("SECOND", {"!V2=7", "@STOP"});
  StartPages();
  // A screen, a replay and a forced automatic mode are all left behind.
  gGameMode = kModeChoice;
  gOverlayScreen = kOverlayWindowHidden;
  gSystemVars[kS_PlayState] = 2;
  gSystemVars[kS_ForcedAuto] = 5;
  gSystemVars[kS_WindowShown] = 1;
  gChoiceCancelTarget = 40;
  gCallDepth = 3;
  Feed("0 focus 0\n0 drop /home/player/Second.txt\n0 click 320 240 left");
  Frames(1);
  EXPECT_EQ(gScriptSlots[0].name, "SECOND");
  EXPECT_EQ(gGameMode, kModeMessage);
  EXPECT_EQ(gOverlayScreen, kOverlayNone);
  EXPECT_EQ(gWaitReason, kWaitNone);
  EXPECT_EQ(gSystemVars[kS_PlayState], 0);
  EXPECT_EQ(gSystemVars[kS_ForcedAuto], 0);
  EXPECT_EQ(gSystemVars[kS_WindowShown], 0);
  EXPECT_EQ(gSystemVars[kS_LayoutNumber], 0);  // forced back to layout 0
  EXPECT_EQ(gChoiceCancelTarget, 0);
  EXPECT_EQ(gCallDepth, 0);
  EXPECT_EQ(KitDroppedFileCount(), 0);
  Frames(2);
  EXPECT_EQ(gVarV[2], 7);
}

// The script left had set S1 but not yet the window menu (the title's grey save, then the story's
// start dropped and cut short by another drop before its SAVECTRL): the menu shows what S0 and
// S1 give at the drop, not what the title left.
TEST_F(InputWindow, DroppedScriptBringsTheWindowMenuUpToDate) {
  constexpr char kSave[] = "\x83\x5A\x81\x5B\x83\x75";  // セーブ
  AddScript("SECOND", {"second", "@STOP"});
  StartPages();
  gSystemVars[kS_PlayState] = 0;
  SetWindowMenuState(kMenuStateNormal);
  ASSERT_EQ(KitMenuItemEnabled(kSave), 0);
  gSystemVars[kS_PlayState] = 1;
  gSystemVars[kS_SaveControl] = 0;
  Feed("0 drop /x/second.txt");
  Frames(3);
  ASSERT_EQ(gScriptSlots[0].name, "SECOND");
  EXPECT_NE(KitMenuItemEnabled(kSave), 0);
}

TEST_F(InputWindow, RefusedDropIsClearedAndStillEndsTheFramesInput) {
  StartPages();
  std::string longPath = "/" + std::string(5000, 'd') + "/PAGES.txt";  // does not fit the buffer
  for (const std::string& drop : {std::string("/x/a:b.txt"), longPath}) {
    SCOPED_TRACE(drop.substr(0, 20));
    Feed("0 drop " + drop + "\n0 key a");
    Frames(1);
    EXPECT_EQ(KitDroppedFileCount(), 0);
    EXPECT_EQ(gAutoMode, 0);  // the tapped key went with the consumed frame
    EXPECT_EQ(gScriptSlots[0].name, "PAGES");
    EXPECT_EQ(gWaitReason, kWaitPage);
  }
}

}  // namespace

// One taker of input: a screen opened while the popup or the top bar is open (by the window
// menu, or by a key the popup does not see) closes the menu, which would otherwise act on the
// screen's clicks.
TEST_F(InputWindow, AScreenOpenedUnderTheSystemMenuClosesIt) {
  struct Case {
    const char* input;
    int menu;
  } cases[] = {
      {"0 menu セーブ", kSystemMenuPopup},  {"0 menu ロード", kSystemMenuPopup},
      {"0 menu 設定", kSystemMenuPopup},    {"0 key space", kSystemMenuPopup},
      {"0 menu セーブ", kSystemMenuTopBar}, {"0 key pageup", kSystemMenuTopBar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TearDown();
    SetUp();
    StartPages();
    gSystemVars[kS_WindowShown] = 1;
    gSystemMenuType = c.menu;
    Feed(c.input);
    Frames(1);
    EXPECT_NE(gOverlayScreen, kOverlayNone);
    EXPECT_EQ(gSystemMenuType, kSystemMenuNone);
  }
  // Also in the frames a pan or a movie runs on its own, which read input too.
  TearDown();
  SetUp();
  StartPages();
  gSystemMenuType = kSystemMenuTopBar;
  Feed("0 key pageup");
  RunBlockingFrame();
  EXPECT_EQ(gOverlayScreen, kOverlayPageReplay);
  EXPECT_EQ(gSystemMenuType, kSystemMenuNone);
}

// The same when the script opens a screen: one dropped while the popup is open, or one whose
// timed wait ran out under it.
TEST_F(InputWindow, AScreenTheScriptOpensUnderTheSystemMenuClosesIt) {
  for (const char* input : {"0 drop opener.txt", ""}) {
    SCOPED_TRACE(input);
    TearDown();
    SetUp();
    AddScript("OPENER", {"@CONFIG", "@STOP"});
    AddScript("WAITER", {"@SLEEP 20", "@CONFIG", "@STOP"});
    ASSERT_EQ(LoadScriptIntoSlot(*input ? "OPENER" : "WAITER", 0), 0);
    if (*input) {
      StartPages();
    }
    gSystemMenuType = kSystemMenuPopup;
    Feed(input);
    Frames(4);
    ASSERT_EQ(gOverlayScreen, kOverlayConfig);
    EXPECT_EQ(gSystemMenuType, kSystemMenuNone);
  }
}

// A script that leaves the story (S1 0) greys the window menu's save by the end of that frame,
// whatever command comes next: a save chosen there would write nothing.
TEST_F(InputWindow, LeavingTheStoryGreysSaving) {
  AddScript("LEAVES", {"!S1 = 0", "@SLEEP 1000", "@STOP"});
  SetWindowMenuState(kMenuStateNormal);
  ASSERT_TRUE(KitMenuItemEnabled(Utf8ToSjis("セーブ")));
  ASSERT_EQ(LoadScriptIntoSlot("LEAVES", 0), 0);
  Frames(2);
  ASSERT_EQ(gSystemVars[kS_PlayState], 0);
  EXPECT_FALSE(KitMenuItemEnabled(Utf8ToSjis("セーブ")));
  EXPECT_TRUE(KitMenuItemEnabled(Utf8ToSjis("ロード")));
}

// The staff roll draws no screen or panel: the window menu greys the five items while it runs and
// gives them back afterwards. A question greys none: a screen chosen under it opens beneath it,
// and the question stays drawn on top and is answered first.
TEST_F(InputWindow, TheStaffRollGreysTheWindowMenuAndAQuestionDoesNot) {
  auto offered = [](const char* item) { return KitMenuItemEnabled(Utf8ToSjis(item)) != 0; };
  const char* const gated[] = {"セーブ", "ロード", "設定", "終了", "タイトルへ戻る"};
  StartPages();
  Feed("0 menu タイトルへ戻る\n2 menu セーブ\n4 click 320 240 right");
  Frames(1);
  ASSERT_EQ(gConfirmPanelType, kConfirmTitle);
  for (const char* item : gated) EXPECT_TRUE(offered(item)) << item << " under the question";
  Frames(2);
  EXPECT_EQ(gOverlayScreen, kOverlaySaveLoad);
  EXPECT_EQ(gConfirmPanelType, kConfirmTitle);
  Frames(2);
  ASSERT_EQ(gConfirmPanelType, kConfirmNone);
  EXPECT_EQ(gOverlayScreen, kOverlaySaveLoad);
  CloseSaveScreen();
  for (const char* item : gated) EXPECT_TRUE(offered(item)) << item << " after the question";

  AddScript("ROLL", {"@ROLLMODE 1,320,100,0", "一行目", "@ROLLMODE 0", "!V3 = 1", "@STOP"});
  Feed("0 drop roll.txt");
  Frames(3);
  ASSERT_EQ(gGameMode, kModeStaffRoll);
  for (const char* item : gated) EXPECT_FALSE(offered(item)) << item << " in the roll";
  for (int i = 0; i < 400 && gVarV[3] == 0; ++i) Frames(1);
  ASSERT_EQ(gGameMode, kModeMessage);
  for (const char* item : {"設定", "終了", "タイトルへ戻る"}) EXPECT_TRUE(offered(item)) << item << " after the roll";
}

// The popup and the top bar go with a screen-mode change, and with a game mode that takes no
// menu (the staff roll draws none).
TEST_F(InputWindow, AScreenModeChangeAndTheStaffRollCloseTheMenus) {
  for (int menu : {int{kSystemMenuPopup}, int{kSystemMenuTopBar}}) {
    SCOPED_TRACE(menu);
    TearDown();
    SetUp();
    StartPages();
    gSystemMenuType = menu;
    Feed("0 key w");
    Frames(1);
    ASSERT_EQ(gScreenMode, kScreenMaximised);
    EXPECT_EQ(gSystemMenuType, kSystemMenuNone);
    Frames(1);  // W released
    gSystemMenuType = menu;
    Feed("0 key w");
    Frames(1);
    ASSERT_EQ(gScreenMode, kScreenWindow);
    EXPECT_EQ(gSystemMenuType, kSystemMenuNone);
  }
  AddScript("ROLL", {"@ROLLMODE 1,320,100,0", "一行目", "@ROLLMODE 0", "@STOP"});
  Feed("0 click 320 240 right\n1 drop roll.txt");
  Frames(1);
  ASSERT_EQ(gSystemMenuType, kSystemMenuPopup);
  Frames(3);
  ASSERT_EQ(gGameMode, kModeStaffRoll);
  EXPECT_EQ(gSystemMenuType, kSystemMenuNone);
}

namespace {

// A question took the pointer's moves and closed: what lies under the pointer takes its hover at
// once. A click at once finds what the player sees under the pointer, not the tile hovered before
// the question opened.
TEST_F(InputWindow, AClosedQuestionLeavesTheHoverToWhatIsUnderThePointer) {
  AddScript("TILES", {"!V103=1", "@MAP x", "@STOP"});
  ASSERT_EQ(LoadScriptIntoSlot("TILES", 0), 0);
  Frames(60);  // past the cross-fade into it
  ASSERT_EQ(gGameMode, kModePictureSelect);
  ASSERT_EQ(gBlockingState, kBlockNone);
  Feed("0 move 100 400");
  Frames(1);
  ASSERT_EQ(gPictureSelect.hovered, 3);
  gFrameCount = 9;  // no frame of the eight-frame refresh comes before the click
  Feed("0 menu 終了\n1 move 630 360\n2 click 630 360 right");
  Frames(4);
  ASSERT_EQ(gConfirmPanelType, kConfirmNone);
  EXPECT_EQ(gPictureSelect.hovered, 0);
  gVarV[100] = 0;
  Feed("0 click 630 360 left");
  Frames(2);
  EXPECT_EQ(gPictureSelect.zoomCounter, 0) << "a click beside every tile chose one";
  EXPECT_EQ(gVarV[100], 0);
}

}  // namespace
