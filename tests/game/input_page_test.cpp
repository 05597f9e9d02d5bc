// Input driving the story: clicks, keys and the wheel on page and click waits, skipping while
// Ctrl is held or in the skip mode, and automatic mode, through the real frame and interpreter.
#include "../fixtures/input_harness.h"

namespace {

using InputPage = InputTest;

TEST_F(InputPage, WhatTurnsThePage) {
  struct Case {
    const char* input;
    bool turns;
  } cases[] = {
      {"0 click 320 240 left", true},
      {"0 key enter", true},
      {"0 wheel -1", true},         // toward the player
      {"0 click 0 479 left", true}, // last row of the game picture
      {"0 click 320 240 right", false},
      {"0 click 320 240 middle", false},
      {"0 click 320 480 left", false},  // below the game picture
      {"0 click 640 10 left", false},   // right of it
      {"0 key space", false},           // the window is not shown: nothing to hide
      {"0 move 300 300", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TearDown();
    SetUp();
    StartPages();
    Feed(c.input);
    Frames(4);
    EXPECT_EQ(gVarV[1], c.turns ? 2 : 1);
    EXPECT_EQ(gWaitReason, kWaitPage);
  }
}

TEST_F(InputPage, ClickWaitAndWaitTimerEndOnAClick) {
  AddScript("T", {"!V1=1", "=", "!V1=2", "@SLEEP 5000", "!V1=3", "@STOP"});
  ASSERT_EQ(LoadScriptIntoSlot("T", 0), 0);
  Frames(3);
  ASSERT_EQ(gWaitReason, kWaitClick);
  Feed("0 click 100 100 left");
  Frames(3);
  EXPECT_EQ(gVarV[1], 2);
  ASSERT_GT(gWaitTimer, 0);
  Feed("0 click 100 100 left");
  Frames(3);
  EXPECT_EQ(gVarV[1], 3);

  // While S3 forbids it, a click leaves the timer running.
  TearDown();
  SetUp();
  AddScript("T", {"!V1=1", "=", "!V1=2", "@SLEEP 5000", "!V1=3", "@STOP"});
  ASSERT_EQ(LoadScriptIntoSlot("T", 0), 0);
  gSystemVars[kS_NoClickSkip] = 1;
  Frames(3);
  Feed("0 click 100 100 left\n5 click 100 100 left");
  Frames(10);
  EXPECT_EQ(gVarV[1], 2);
  EXPECT_GT(gWaitTimer, 0);
}

// Lines 1, 3 and 5 hold the texts "one", "two", "three"; "two" has not been read.
TEST_F(InputPage, CtrlSkipsEverythingTheSkipModeWhatTheSettingAllows) {
  struct Case {
    const char* name;
    bool ctrl;        // Ctrl held, else the skip mode (as the skip button starts it)
    int skipSetting;  // G65
    int endPage;      // V1 where the page stands afterwards
  } cases[] = {
      {"ctrl, G65 0", true, 0, 4},
      {"ctrl, G65 2", true, 2, 4},
      {"mode, stop at unread", false, 0, 2},
      {"mode, resume at read", false, 1, 2},
      {"mode, skip unread too", false, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    gSettings[kG_SkipMode] = c.skipSetting;
    SetReadFlag(1);
    SetReadFlag(5);
    AddScript("PAGES", kPages);
    ASSERT_EQ(LoadScriptIntoSlot("PAGES", 0), 0);
    if (c.ctrl) {
      Feed("0 keydown ctrl");
    } else {
      gSkipMode = 1;
      gSkipRequested = 1;
    }
    Frames(20);
    EXPECT_EQ(gVarV[1], c.endPage);
    if (!c.ctrl) {
      EXPECT_EQ(gSkipMode, 0);
    }
    if (c.ctrl) {
      EXPECT_EQ(gCtrlSkip, 1);  // (STOP itself ends the skip mode)
      Feed("0 keyup ctrl");
      Frames(1);
      EXPECT_EQ(gSkipMode, 0);
      EXPECT_EQ(gCtrlSkip, 0);
    }
  }
}

TEST_F(InputPage, SkipStoppedAtAnUnreadLineResumesAtTheNextReadOneWhenAsked) {
  gSettings[kG_SkipMode] = 1;
  SetReadFlag(1);
  SetReadFlag(5);
  AddScript("PAGES", kPages);
  ASSERT_EQ(LoadScriptIntoSlot("PAGES", 0), 0);
  gSkipMode = gSkipRequested = 1;
  Frames(10);
  ASSERT_EQ(gVarV[1], 2);  // "two" is unread: the player reads it
  Feed("0 click 320 240 left");
  Frames(10);
  EXPECT_EQ(gVarV[1], 4);  // "three" was read: skipping went on
}

TEST_F(InputPage, ClickEndsSkippingAndAutomaticModeWithoutTurningThePage) {
  for (bool skip : {true, false}) {
    SCOPED_TRACE(skip ? "skip" : "auto");
    TearDown();
    SetUp();
    StartPages();
    if (skip)
      gSkipMode = gSkipRequested = 1;
    else
      gAutoMode = 1;
    gAutoCountdown = 1000;
    Feed("0 click 320 240 left");
    Frames(1);
    EXPECT_EQ(gSkipMode, 0);
    EXPECT_EQ(gSkipRequested, 0);
    EXPECT_EQ(gAutoMode, 0);
    EXPECT_EQ(gWaitReason, kWaitPage);
    Frames(3);
    EXPECT_EQ(gVarV[1], 1);
  }
}

TEST_F(InputPage, AutomaticModeTurnsPagesByItself) {
  struct Case {
    const char* input;
    int playState;  // S1
    int disableA;   // gKeyDisable[kLockAuto]
    bool autoOn;
  } cases[] = {
      {"0 key a", 1, 0, true},
      {"0 key a", 0, 0, false},  // outside the story
      {"0 key a", 1, 1, false},  // the game switched the key off
      {"", 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " S1=" + std::to_string(c.playState));
    TearDown();
    SetUp();
    gGameConfig[kC_PageWaitMode] = 1;   // page waits take their automatic wait from the page's length
    gSettings[kG_AutoSpeed] = 255;  // fastest automatic speed: factor 1
    StartPages();
    gSystemVars[kS_PlayState] = c.playState;
    gKeyDisable[kLockAuto] = c.disableA;
    Feed(c.input);
    Frames(1);
    EXPECT_EQ(gAutoMode, c.autoOn ? 1 : 0);
    Frames(60);
    EXPECT_EQ(gVarV[1], c.autoOn ? 4 : 1);
  }
}

TEST_F(InputPage, AutomaticModeKeyTogglesAndFinishesTyping) {
  StartPages();
  gTypingState = 1;
  EXPECT_TRUE(OnKeyDown(kKeyA));
  EXPECT_NE(gAutoMode, 0);
  EXPECT_GT(gAutoCountdown, 0);  // a page wait is pending: it counts down at once
  EXPECT_EQ(gTypingState, 1);
  EXPECT_TRUE(OnKeyDown(kKeyA));
  EXPECT_EQ(gAutoMode, 0);
  EXPECT_EQ(gAutoCountdown, 0);
  EXPECT_EQ(gTypingState, 2);
}

}  // namespace
