// Shortcut keys: the gates of gKeyDisable, the play-state conditions, the name entry taking every
// key, the keys under a panel, and the order in which one frame's input is handled.
#include <filesystem>
#include <functional>

#include "../fixtures/input_harness.h"
#include "screens/Log.h"
#include "screens/Save.h"

namespace {

using InputKeys = InputTest;

TEST_F(InputKeys, GatesAndConditions) {
  struct Case {
    int code;
    int gate;       // gKeyDisable index that switches it off, -1 none
    int playState;  // S1
    bool consumed;
  } cases[] = {
      {kKeyW, kLockScreenMode, 0, true}, {kKeyS, kLockSaveLoad, 1, true}, {kKeyS, kLockSaveLoad, 2, false},
      {kKeyS, kLockSaveLoad, 0, false}, {kKeyL, kLockSaveLoad, 0, true}, {kKeyA, kLockAuto, 1, true},
      {kKeyA, kLockAuto, 0, false}, {kKeyR, kLockVoice, 1, true}, {kKeyR, kLockVoice, 0, false},
      {kKeyUp, kLockScroll, 1, true}, {kKeyDown, kLockScroll, 1, true}, {kKeyUp, kLockScroll, 0, false},
      {kKeyPageUp, kLockPages, 0, true}, {kKeyPageDown, kLockPages, 0, true}, {kKeyBackspace, -1, 1, true},
      {kKeyBackspace, -1, 0, false}, {kKeySpace, -1, 1, true}, {kKeySpace, -1, 0, false},
      {kKeyEsc, -1, 0, true}, {kKeyEnter, -1, 0, true}, {kKeyPadEnter, -1, 0, true},
      {kKeyLeftCtrl, -1, 0, true}, {kKeyRightCtrl, -1, 0, true}, {44 /* Z */, -1, 1, false},
      {kKeyLeftShift, -1, 1, false},
  };
  for (const Case& c : cases) {
    for (int gateOn = 0; gateOn < (c.gate < 0 ? 1 : 2); ++gateOn) {
      SCOPED_TRACE("key " + std::to_string(c.code) + " S1=" + std::to_string(c.playState) +
                   " gate " + std::to_string(gateOn));
      gKeyDisable.fill(0);
      if (c.gate >= 0) gKeyDisable[c.gate] = gateOn;
      gSystemVars[kS_PlayState] = c.playState;
      gScreenMode = kScreenWindow;
      gSkipMode = gCtrlSkip = gAutoMode = 0;
      gMouseY = 0;
      EXPECT_EQ(OnKeyDown(c.code), c.consumed && !gateOn);
      if (gateOn) {  // a switched-off key does nothing at all
        EXPECT_EQ(gScreenMode, kScreenWindow);
        EXPECT_EQ(gAutoMode, 0);
      }
    }
  }
}

TEST_F(InputKeys, KeysDoTheirWork) {
  // Space hides the shown window and shows the hidden one.
  gSystemVars[kS_WindowShown] = 1;
  EXPECT_TRUE(OnKeyDown(kKeySpace));
  EXPECT_EQ(gOverlayScreen, kOverlayWindowHidden);
  EXPECT_EQ(gSystemVars[kS_WindowShown], 0);
  EXPECT_TRUE(OnKeyDown(kKeySpace));
  EXPECT_EQ(gOverlayScreen, kOverlayNone);
  EXPECT_EQ(gSystemVars[kS_WindowShown], 1);

  // Down is a wheel step toward the player: it clears a page; Up never does, it opens the page
  // replay, which the next Down closes.
  gWaitReason = kWaitPage;
  EXPECT_TRUE(OnKeyDown(kKeyUp));
  EXPECT_EQ(gWaitReason, kWaitPage);
  EXPECT_EQ(gOverlayScreen, kOverlayPageReplay);
  EXPECT_TRUE(OnKeyDown(kKeyDown));
  EXPECT_EQ(gOverlayScreen, kOverlayNone);
  EXPECT_EQ(gWaitReason, kWaitPage);
  EXPECT_TRUE(OnKeyDown(kKeyDown));
  EXPECT_EQ(gWaitReason, kWaitNone);

  // Ctrl skips while held.
  EXPECT_TRUE(OnKeyDown(kKeyRightCtrl));
  EXPECT_EQ(gSkipMode, 1);
  EXPECT_EQ(gCtrlSkip, 1);
  EXPECT_FALSE(OnKeyUp(kKeyA));
  EXPECT_EQ(gSkipMode, 1);
  EXPECT_TRUE(OnKeyUp(kKeyLeftCtrl));
  EXPECT_EQ(gSkipMode, 0);
  EXPECT_EQ(gCtrlSkip, 0);

  // W switches between the window and the maximised screen.
  EXPECT_TRUE(OnKeyDown(kKeyW));
  EXPECT_EQ(gScreenMode, kScreenMaximised);
  EXPECT_TRUE(OnKeyDown(kKeyW));
  EXPECT_EQ(gScreenMode, kScreenWindow);
}

TEST_F(InputKeys, NameEntryTakesEveryKey) {
  gConfirmPanelType = kConfirmNameEntry;
  for (int code : {int{kKeyW}, int{kKeyLeftCtrl}, int{kKeyA}, 44, int{kKeyEnter}}) {
    EXPECT_TRUE(OnKeyDown(code)) << code;
  }
  EXPECT_EQ(gScreenMode, kScreenWindow);
  EXPECT_EQ(gSkipMode, 0);
  EXPECT_EQ(gAutoMode, 0);
}

// Under a panel every key acts as it does without one (the panel stays drawn over what it opens,
// and opening a panel replaces it), but PgUp: the page replay draws no panel, and opened under
// one it would hide what still takes every click.
TEST_F(InputKeys, KeysActUnderAPanelButThePageReplayWaits) {
  namespace fs = std::filesystem;
  StartPages();
  gSaveDir = root_ + "/save";
  fs::create_directory(gSaveDir);
  gGameConfig[kC_SaveColumns] = 2;
  gGameConfig[kC_SaveRows] = 5;
  gGameConfig[kC_QuickSavePage] = 1;
  const auto saved = [&](int n) { return fs::exists(gSaveDir + "/save0" + std::to_string(n) + ".sav"); };
  // S twice within the saved note's half second: the second save replaces the note with its own.
  Feed("0 key s\n4 key s");
  Frames(3);
  ASSERT_EQ(gConfirmPanelType, kConfirmSavedNote);
  EXPECT_TRUE(saved(1));
  EXPECT_FALSE(saved(2));
  Frames(3);
  EXPECT_EQ(gConfirmPanelType, kConfirmSavedNote);
  EXPECT_TRUE(saved(2));
  // S replaces a question with the saved note, as a panel opened over another does.
  OpenConfirmPanel("?", kConfirmTitle);
  EXPECT_TRUE(OnKeyDown(kKeyS));
  EXPECT_EQ(gConfirmPanelType, kConfirmSavedNote);
  EXPECT_TRUE(saved(3));

  gSystemVars[kS_WindowShown] = 1;
  struct Case {
    int code;
    bool acts;
    std::function<bool()> done;
  } cases[] = {
      {kKeyL, true, [] { return gSlotLoaded == 1; }},
      {kKeyBackspace, true, [] { return gOverlayScreen == kOverlayBacklog; }},
      {kKeySpace, true, [] { return gOverlayScreen == kOverlayWindowHidden; }},
      {kKeyA, true, [] { return gAutoMode != 0; }},
      {kKeyPageUp, false, [] { return gOverlayScreen == kOverlayNone; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.code));
    gOverlayScreen = kOverlayNone;
    gSystemVars[kS_WindowShown] = 1;
    gSlotLoaded = 0;
    gAutoMode = 0;
    OpenConfirmPanel("?", kConfirmTitle);
    EXPECT_EQ(OnKeyDown(c.code), c.acts);
    EXPECT_TRUE(c.done());
    EXPECT_EQ(gConfirmPanelType, kConfirmTitle);  // still drawn, still answered first
    if (c.code == kKeyBackspace) CloseTextBacklog();
    EXPECT_TRUE(OnKeyDown(kKeyEsc));  // the question's no
    EXPECT_EQ(gConfirmPanelType, kConfirmNone);
  }
}

// One frame's input in order: dropped files, window menu, mouse, wheel, keys by scan code; the
// first consuming handler ends the frame's input, and a key tapped in that frame is lost.
TEST_F(InputKeys, FirstConsumingHandlerEndsTheFramesInput) {
  struct Case {
    const char* input;
    int page;        // V1 afterwards
    int autoMode;    // gAutoMode afterwards
    int screenMode;  // gScreenMode afterwards
  } cases[] = {
      {"0 key a", 1, 1, kScreenWindow},
      {"0 click 320 240 left\n0 key a", 2, 0, kScreenWindow},
      {"0 wheel -1\n0 key a", 2, 0, kScreenWindow},
      {"0 key w\n0 key a", 1, 0, kScreenMaximised},  // W (17) before A (30)
      {"0 menu 最大化\n0 click 320 240 left", 1, 0, kScreenMaximised},
      {"0 click 320 240 right\n0 key a", 1, 0, kScreenWindow},  // the right click opens the popup
      // A key still held in the next frame is seen then: only a tap within the frame is lost.
      {"0 click 320 240 left\n0 keydown a\n2 keyup a", 2, 1, kScreenWindow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TearDown();
    SetUp();
    gSettings[kG_AutoSpeed] = 0;  // slowest automatic speed: no page turns by itself within the test
    StartPages();
    Feed(c.input);
    Frames(4);
    EXPECT_EQ(gVarV[1], c.page);
    EXPECT_EQ(gAutoMode != 0, c.autoMode != 0);
    EXPECT_EQ(gScreenMode, c.screenMode);
  }
}

TEST_F(InputKeys, KeyHeldFromTheStartIsSeenOnTheFirstFrame) {
  AddScript("PAGES", kPages);
  ASSERT_EQ(LoadScriptIntoSlot("PAGES", 0), 0);
  Feed("0 keydown ctrl");  // held before the first frame: every page is skipped
  Frames(10);
  EXPECT_EQ(gVarV[1], 4);
  EXPECT_EQ(gCtrlHeld, 1);
  EXPECT_EQ(gCtrlSkip, 1);
}

}  // namespace
