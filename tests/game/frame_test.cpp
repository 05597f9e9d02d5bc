// The frame loop's dispatch and time accounting, with stand-ins for the units the frame calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Global.h"
#include "game/Main.h"
#include "game/Main_state.h"

namespace {

// What the stand-ins saw and what they answer.
struct World {
  int32_t now = 1000;          // the clock
  int stepCost = 0;            // ms each script step takes
  int composeCost = 0;         // ms the composition takes
  int presentCost = 0;         // ms the present takes
  bool inputConsumed = false;  // pollInput's answer
  bool voicePlaying = false;
  bool sePlaying = false;
  int stepResult = 1;          // stepScript's answer
  int closeAtPump = -1;        // the message pump reports the window closed at this call (0-based)
  std::string log;             // one letter per call: I input, S sound, X script, T type, C clear,
                               // Q quick buttons, B backlog, G config, D dictionary, P picture
                               // select, R staff roll, F compose, M pump, V present
  int steps = 0, pumps = 0, presents = 0;
  std::vector<int> behindAtPresent;  // gFramesBehind as each present saw it
};
World* w = nullptr;

FrameCalls FakeCalls() {
  FrameCalls c{};
  c.pollInput = [] { w->log += 'I'; return w->inputConsumed; };
  c.soundTick = [] { w->log += 'S'; };
  c.isVoicePlaying = [] { return w->voicePlaying; };
  c.isSEPlaying = [] { return w->sePlaying; };
  c.stepScript = [](int slot) {
    EXPECT_EQ(slot, 0);
    w->log += 'X';
    ++w->steps;
    w->now += w->stepCost;
    return w->stepResult;
  };
  c.typeMessageText = [] { w->log += 'T'; };
  c.clearMessage = [] { w->log += 'C'; };
  c.hitTestQuickButtons = [] { w->log += 'Q'; };
  c.textBacklogTick = [] { w->log += 'B'; };
  c.configTick = [] { w->log += 'G'; };
  c.monsterDictionaryTick = [] { w->log += 'D'; };
  c.pictureSelectTick = [] { w->log += 'P'; };
  c.staffRollTick = [] { w->log += 'R'; };
  c.composeFrame = [] {
    w->log += 'F';
    w->now += w->composeCost;
  };
  c.nowMs = [] { return w->now; };
  c.processMessages = [] {
    w->log += 'M';
    return w->pumps++ == w->closeAtPump ? -1 : 0;
  };
  c.present = [] {
    w->log += 'V';
    ++w->presents;
    w->behindAtPresent.push_back(gFramesBehind);
    w->now = (w->now + w->presentCost) & 0x7FFFFFFF;
    return 0;
  };
  return c;
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    w = &world;
    gFrameCalls = FakeCalls();
    gGameMode = kModeMessage;
    gOverlayScreen = gPrevOverlayScreen = kOverlayNone;
    gWaitReason = kWaitNone;
    gBlockingState = kBlockNone;
    gConfirmPanelType = kConfirmNone;
    gRerunScript = gQuitRequested = gWaitTimer = gStaffRollWantsLine = 0;
    gSkipMode = gAutoMode = gAutoCountdown = 0;
    gFramesBehind = 0;
    gFrameCount = 0;
  }
  void TearDown() override {
    gFrameCalls = DefaultFrameCalls();
    w = nullptr;
  }
  // One frame as the loop starts it.
  void Frame1() {
    gFrameStart = world.now;
    RunGameFrame();
  }
  World world;
};

TEST(FrameAccounting, OverrunInWholePeriodsUpToEight) {
  struct Case {
    int32_t start, elapsed, behind;
  } cases[] = {
      {1000, 0, 0},   {1000, 15, 0},  {1000, 16, 1},  {1000, 31, 1}, {1000, 32, 2},
      {1000, 47, 2},  {1000, 128, 8}, {1000, 143, 8}, {1000, 144, 0}, {1000, 5000, 0},
      // Across the wrap of the 31-bit clock.
      {0x7FFFFFF0, 15, 0}, {0x7FFFFFF0, 16, 1}, {0x7FFFFFF0, 47, 2}, {0x7FFFFFFF, 143, 8},
      {0x7FFFFFFF, 144, 0}, {0x7FFFFFFA, 20, 1}, {0x7FFFFFFA, 5, 0},
  };
  for (const Case& c : cases) {
    int32_t now = static_cast<int32_t>((static_cast<uint32_t>(c.start) + c.elapsed) & 0x7FFFFFFF);
    EXPECT_EQ(ElapsedMs(c.start, now), c.elapsed) << c.start << "+" << c.elapsed;
    EXPECT_EQ(FramesBehindFor(c.start, now), c.behind) << c.start << "+" << c.elapsed;
  }
}

TEST_F(Frame, WaitTimerCountsDownThenTheScriptRunsAgain) {
  gWaitTimer = 40;
  int32_t expected[] = {24, 8, 0};
  for (int32_t left : expected) {
    Frame1();
    EXPECT_EQ(gWaitTimer, left);
    EXPECT_EQ(world.steps, 0) << "the script sleeps while the timer runs";
  }
  Frame1();
  EXPECT_EQ(world.steps, 1);

  // An overrun of two periods removes three frames' worth at once.
  gWaitTimer = 100;
  gFramesBehind = 2;
  Frame1();
  EXPECT_EQ(gWaitTimer, 52);
  gWaitTimer = 40;
  gFramesBehind = 2;
  Frame1();
  EXPECT_EQ(gWaitTimer, 0);
}

// Scripts set the timer to any 32-bit value (SLEEP, the W tag): a frame never overflows it.
TEST_F(Frame, WaitTimerTakesAnyValueAScriptSets) {
  struct Case {
    int32_t timer, behind, left;
  } cases[] = {
      {INT32_MIN, 0, 0}, {INT32_MIN, 8, 0}, {-1, 0, 0},  {-1, 8, 0},
      {0, 8, 0},         {INT32_MAX, 0, INT32_MAX - 16}, {INT32_MAX, 8, INT32_MAX - 144},
  };
  for (const Case& c : cases) {
    gWaitTimer = c.timer;
    gFramesBehind = c.behind;
    world.steps = 0;
    Frame1();
    EXPECT_EQ(gWaitTimer, c.left) << c.timer << " behind " << c.behind;
    // A running timer holds the script for this frame; with none the script runs.
    EXPECT_EQ(world.steps, c.timer == 0 ? 1 : 0) << c.timer;
  }
}

TEST_F(Frame, ScriptRunsUntilYieldBlockingOrTenMilliseconds) {
  // A script that never yields stops once more than 10 ms of the frame have passed.
  world.stepResult = 0;
  world.stepCost = 1;
  Frame1();
  EXPECT_EQ(world.steps, 11);
  EXPECT_EQ(world.log, "ISXXXXXXXXXXXTF");

  // The budget counts from the frame's start, input included.
  world = World{};
  world.stepResult = 0;
  world.stepCost = 1;
  gFrameStart = world.now - 8;
  RunGameFrame();
  EXPECT_EQ(world.steps, 3);

  // A record that yields ends the script's turn at once.
  world = World{};
  world.stepResult = 1;
  Frame1();
  EXPECT_EQ(world.steps, 1);

  // A record that starts a blocking state ends it too.
  world = World{};
  world.stepResult = 0;
  gFrameCalls.stepScript = [](int) {
    ++w->steps;
    if (w->steps == 3) gBlockingState = kBlockTransition;
    return 0;
  };
  Frame1();
  EXPECT_EQ(world.steps, 3);
}

TEST_F(Frame, RerunFlagRunsMoreRecordsWhoseResultsAreNotKept) {
  // First record yields but asks for a rerun twice; the reruns' "continue" does not undo the yield.
  static int calls;
  calls = 0;
  gFrameCalls.stepScript = [](int) {
    ++calls;
    if (calls == 1) {
      gRerunScript = 1;
      return 1;
    }
    if (calls == 2) gRerunScript = 1;
    return 0;
  };
  Frame1();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(gRerunScript, 0);
}

TEST_F(Frame, AutomaticModeWaitsForTheVoice) {
  struct Case {
    int autoMode, countdown, wait;
    bool voice;
    int countdownAfter, waitAfter;
    const char* log;  // what the frame called
  } cases[] = {
      {1, 1, kWaitPage, false, 0, kWaitNone, "ISCTF"},   // page cleared in this frame
      {1, 1, kWaitPage, true, 1, kWaitPage, "ISTF"},     // held at 1 while the voice plays
      {1, 1, kWaitClick, false, 0, kWaitNone, "ISTF"},   // a click wait keeps its page
      {1, 3, kWaitPage, false, 2, kWaitPage, "ISTF"},
      {1, 0, kWaitPage, false, 0, kWaitPage, "ISTF"},    // countdown already spent: nothing
      {0, 1, kWaitPage, false, 1, kWaitPage, "ISTF"},    // automatic mode off
  };
  for (const Case& c : cases) {
    world = World{};
    world.voicePlaying = c.voice;
    gAutoMode = c.autoMode;
    gAutoCountdown = c.countdown;
    gWaitReason = c.wait;
    Frame1();
    EXPECT_EQ(gAutoCountdown, c.countdownAfter) << c.countdown << " voice " << c.voice;
    EXPECT_EQ(gWaitReason, c.waitAfter) << c.countdown << " voice " << c.voice;
    EXPECT_EQ(world.log, c.log) << c.countdown << " voice " << c.voice;
  }

  // The countdown stays at 1 until the voice stops, then the page goes.
  world = World{};
  world.voicePlaying = true;
  gAutoMode = 1;
  gAutoCountdown = 2;
  gWaitReason = kWaitPage;
  for (int i = 0; i < 3; ++i) Frame1();
  EXPECT_EQ(gAutoCountdown, 1);
  EXPECT_EQ(gWaitReason, kWaitPage);
  world.voicePlaying = false;
  Frame1();
  EXPECT_EQ(gWaitReason, kWaitNone);
  EXPECT_EQ(world.steps, 0) << "the script runs from the next frame on";
  Frame1();
  EXPECT_EQ(world.steps, 1);
}

TEST_F(Frame, SoundWaitsAndSkipping) {
  struct Case {
    int wait, skip;
    bool voice, se;
    int waitAfter;
    const char* log;
  } cases[] = {
      {kWaitVoice, 0, true, false, kWaitVoice, "ISTF"},
      {kWaitVoice, 0, false, true, kWaitNone, "ISTF"},
      {kWaitSE, 0, false, true, kWaitSE, "ISTF"},
      {kWaitSE, 0, true, false, kWaitNone, "ISTF"},
      {kWaitVoiceAndSE, 0, false, true, kWaitVoiceAndSE, "ISTF"},
      {kWaitVoiceAndSE, 0, true, false, kWaitVoiceAndSE, "ISTF"},
      {kWaitVoiceAndSE, 0, false, false, kWaitNone, "ISTF"},
      // Skipping ends page and click waits, and the script runs in the same frame.
      {kWaitPage, 1, false, false, kWaitNone, "ISCXTF"},
      {kWaitClick, 1, false, false, kWaitNone, "ISXTF"},
      {kWaitVoice, 1, true, false, kWaitVoice, "ISTF"},
  };
  for (const Case& c : cases) {
    world = World{};
    world.voicePlaying = c.voice;
    world.sePlaying = c.se;
    gWaitReason = c.wait;
    gSkipMode = c.skip;
    Frame1();
    EXPECT_EQ(gWaitReason, c.waitAfter) << c.wait << " skip " << c.skip;
    EXPECT_EQ(world.log, c.log) << c.wait << " skip " << c.skip;
  }
}

TEST_F(Frame, WhatEachStateLetsRun) {
  struct Case {
    int gameMode, overlay, prevOverlay, blocking, confirm, rollWantsLine;
    bool inputConsumed;
    const char* log;
  } cases[] = {
      {kModeMessage, 0, 0, 0, 0, 0, false, "ISXTF"},
      // Consumed input: not even the sound tick runs.
      {kModeMessage, 0, 0, 0, 0, 0, true, "IF"},
      // A blocking state or a confirm panel stops script, overlays and typing, not sound.
      {kModeMessage, 0, 0, kBlockShakeOrMovie, 0, 0, false, "ISF"},
      {kModeMessage, 0, 0, kBlockStandingTransition, 0, 0, false, "ISF"},
      {kModeMessage, 0, 0, 0, kConfirmExit, 0, false, "ISF"},
      {kModeMessage, kOverlayBacklog, kOverlayBacklog, 0, kConfirmNotice, 0, false, "ISF"},
      // Overlays.
      {kModeMessage, kOverlayBacklog, 0, 0, 0, 0, false, "ISBF"},
      {kModeMessage, kOverlayConfig, 0, 0, 0, 0, false, "ISGF"},
      {kModeMessage, kOverlayDictionary, 0, 0, 0, 0, false, "ISDF"},
      {kModeMessage, kOverlayWindowHidden, 0, 0, 0, 0, false, "ISF"},
      {kModeMessage, kOverlayPageReplay, 0, 0, 0, 0, false, "ISF"},
      {kModeMessage, kOverlaySaveLoad, 0, 0, 0, 0, false, "ISF"},
      {kModeMessage, kOverlayPanic, 0, 0, 0, 0, false, "ISXTF"},
      // Closing an overlay refreshes the quick buttons once.
      {kModeMessage, 0, kOverlayConfig, 0, 0, 0, false, "ISQXTF"},
      {kModeMessage, 0, kOverlayPanic, 0, 0, 0, false, "ISQXTF"},
      // Game modes.
      {kModePictureSelect, 0, 0, 0, 0, 0, false, "ISPF"},
      {kModeStaffRoll, 0, 0, 0, 0, 0, false, "ISRF"},
      {kModeStaffRoll, 0, 0, 0, 0, 1, false, "ISXRF"},
      {kModeStopped, 0, 0, 0, 0, 0, false, "ISF"},
      {kModeChoice, 0, 0, 0, 0, 0, false, "ISF"},
      {kModeClickMap, 0, 0, 0, 0, 0, false, "ISF"},
      {kModeViewer, 0, 0, 0, 0, 0, false, "ISF"},
  };
  for (const Case& c : cases) {
    world = World{};
    world.inputConsumed = c.inputConsumed;
    gGameMode = c.gameMode;
    gOverlayScreen = c.overlay;
    gPrevOverlayScreen = c.prevOverlay;
    gBlockingState = c.blocking;
    gConfirmPanelType = c.confirm;
    gStaffRollWantsLine = c.rollWantsLine;
    Frame1();
    EXPECT_EQ(world.log, c.log) << "mode " << c.gameMode << " overlay " << c.overlay << " prev "
                                << c.prevOverlay << " blocking " << c.blocking << " confirm "
                                << c.confirm;
    if (!c.inputConsumed && !c.blocking && !c.confirm) {
      EXPECT_EQ(gPrevOverlayScreen, c.overlay);
    }
  }
}

TEST_F(Frame, LoopMeasuresGameFrameAndPumpButNotPresent) {
  // Frames of 20 ms game work and a slow present: 1 period behind each, present not counted.
  world.composeCost = 20;
  world.presentCost = 100;
  world.closeAtPump = 3;
  RunFrameLoop();
  // The closing frame was run and composed but not presented.
  EXPECT_EQ(world.log, "ISXTFMV" "ISXTFMV" "ISXTFMV" "ISXTFM");
  EXPECT_EQ(world.presents, 3);
  EXPECT_EQ(gFrameCount, 3u);
  ASSERT_EQ(world.behindAtPresent.size(), 3u);
  for (int b : world.behindAtPresent) EXPECT_EQ(b, 1);
}

TEST_F(Frame, LoopEndsOnQuitRequest) {
  static int typed;
  typed = 0;
  gFrameCalls.typeMessageText = [] {
    if (++typed == 2) gQuitRequested = 1;
  };
  RunFrameLoop();
  EXPECT_EQ(world.presents, 2);
  EXPECT_EQ(world.pumps, 2);

  // A quit requested before the loop (a start-up failure) runs no frame at all.
  world = World{};
  gQuitRequested = 1;
  RunFrameLoop();
  EXPECT_EQ(world.log, "");
}

TEST_F(Frame, BlockingFrameRunsNoScriptAndCountsItsComposition) {
  gWaitTimer = 40;
  world.composeCost = 33;
  world.stepResult = 0;
  int behind = RunBlockingFrame();
  EXPECT_EQ(behind, 2);
  EXPECT_EQ(gFramesBehind, 2);
  EXPECT_EQ(world.log, "ISFV") << "no pump, no script, no dispatch";
  EXPECT_EQ(gWaitTimer, 40);
  EXPECT_EQ(gFrameCount, 0u);
  // Its input result is ignored: the sound tick runs even when input was consumed.
  world = World{};
  world.inputConsumed = true;
  RunBlockingFrame();
  EXPECT_EQ(world.log, "ISFV");
}

}  // namespace
