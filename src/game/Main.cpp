// Main.cpp -- program entry, the frame loop, nested blocking frames and shutdown.
#include "game/Main.h"
#include "game/Main_state.h"

#include <exception>

#include "game/Gamemain.h"
#include "core/Global.h"
#include "game/Init.h"
#include "kit/Kit.h"
#include "kit/Registry.h"
#include "present/Characters.h"
#include "present/Graph.h"
#include "present/Makescr.h"
#include "present/Sound.h"
#include "present/Text.h"
#include "present/Win.h"
#include "screens/Config.h"
#include "screens/Log.h"
#include "screens/Roll.h"
#include "screens/Save.h"
#include "screens/System.h"
#include "screens/Title_uniq.h"
#include "script/Script.h"

static int sInstanceMutex = -1;  // the named mutex "TOLV_EXEC" while this process holds it
bool gTakeInstanceLock = true;

FrameCalls DefaultFrameCalls() {
  return FrameCalls{
      .pollInput = PollInput,
      .soundTick = SoundTick,
      .isVoicePlaying = IsVoicePlaying,
      .isSEPlaying = IsSEPlaying,
      .stepScript = StepScript,
      .typeMessageText = TypeMessageText,
      .clearMessage = ClearMessage,
      .hitTestQuickButtons = HitTestQuickButtons,
      .textBacklogTick = TextBacklogTick,
      .configTick = ConfigTick,
      .monsterDictionaryTick = MonsterDictionaryTick,
      .pictureSelectTick = PictureSelectTick,
      .staffRollTick = StaffRollTick,
      .composeFrame = ComposeOrKeepFrame,
      .nowMs = KitNowMs,
      .processMessages = KitProcessMessages,
      .present = KitPresent,
  };
}
FrameCalls gFrameCalls = DefaultFrameCalls();

// [SECTION] Frame accounting

int32_t ElapsedMs(int32_t startMs, int32_t nowMs) {
  // The clock counts 0..0x7FFFFFFF and wraps; the difference modulo 2^31 is the time passed.
  return static_cast<int32_t>((static_cast<uint32_t>(nowMs) - static_cast<uint32_t>(startMs)) &
                              0x7FFFFFFFu);
}

int32_t FramesBehindFor(int32_t startMs, int32_t nowMs) {
  int32_t elapsed = ElapsedMs(startMs, nowMs);
  if (elapsed < 16) return 0;
  int32_t behind = elapsed / 16;
  return behind > 8 ? 0 : behind;
}

// [SECTION] Game frame

// Game mode 1: end waits that skipping or automatic mode end, run the script, type the text.
static void MessageStep() {
  if (gSkipMode) {
    if (gWaitReason == kWaitPage) {
      gFrameCalls.clearMessage();
      gWaitReason = kWaitNone;
    } else if (gWaitReason == kWaitClick) {
      gWaitReason = kWaitNone;
    }
  }
  switch (gWaitReason) {
    case kWaitNone:
      // Record after record until one yields, a blocking state begins or the budget is spent.
      for (;;) {
        int r = gFrameCalls.stepScript(0);
        while (gRerunScript) {
          gRerunScript = 0;
          gFrameCalls.stepScript(0);
        }
        // END at call depth 0 (or damage) stops the game: what follows must not run in this frame.
        if (gBlockingState != kBlockNone || r == 1 || gGameMode == kModeStopped) break;
        if (ElapsedMs(gFrameStart, gFrameCalls.nowMs()) > 10) break;
      }
      break;
    case kWaitPage:
    case kWaitClick:
      // A countdown below 0 (a negative factor from a script) counts as 0: never decremented.
      if (gAutoMode && gAutoCountdown > 0) {
        --gAutoCountdown;
        // The page stays while its voice still speaks.
        if (gAutoCountdown == 0 && gFrameCalls.isVoicePlaying()) gAutoCountdown = 1;
        if (gAutoCountdown == 0) {
          if (gWaitReason == kWaitPage) gFrameCalls.clearMessage();
          gWaitReason = kWaitNone;
        }
      }
      break;
    case kWaitVoice:
      if (!gFrameCalls.isVoicePlaying()) gWaitReason = kWaitNone;
      break;
    case kWaitSE:
      if (!gFrameCalls.isSEPlaying()) gWaitReason = kWaitNone;
      break;
    case kWaitVoiceAndSE:
      if (!gFrameCalls.isVoicePlaying() && !gFrameCalls.isSEPlaying()) gWaitReason = kWaitNone;
      break;
    default:
      break;
  }
  gFrameCalls.typeMessageText();
}

static void DispatchGameMode() {
  switch (gGameMode) {
    case kModeMessage:
      MessageStep();
      break;
    case kModePictureSelect:
      gFrameCalls.pictureSelectTick();
      break;
    case kModeStaffRoll:
      if (gStaffRollWantsLine) gFrameCalls.stepScript(0);
      gFrameCalls.staffRollTick();
      break;
    default:  // stopped, choices, click map, viewer: they advance through input and composition
      break;
  }
}

// Everything up to the composition; returning early means the frame only composes.
static void RunGameFrameBody() {
  if (gFrameCalls.pollInput()) return;
  gFrameCalls.soundTick();
  if (gWaitTimer != 0) {
    // Scripts set the timer to anything, INT_MIN included: subtract in 64 bits.
    const int64_t left = static_cast<int64_t>(gWaitTimer) - 16 * (1 + static_cast<int64_t>(gFramesBehind));
    gWaitTimer = left < 0 ? 0 : static_cast<int32_t>(left);
    return;
  }
  if (gBlockingState != kBlockNone || gConfirmPanelType != kConfirmNone) return;
  if (gOverlayScreen == kOverlayNone && gPrevOverlayScreen != kOverlayNone)
    gFrameCalls.hitTestQuickButtons();
  gPrevOverlayScreen = gOverlayScreen;
  switch (gOverlayScreen) {
    case kOverlayBacklog:
      gFrameCalls.textBacklogTick();
      break;
    case kOverlayConfig:
      gFrameCalls.configTick();
      break;
    case kOverlayDictionary:
      gFrameCalls.monsterDictionaryTick();
      break;
    case kOverlayNone:
    case kOverlayPanic:
      DispatchGameMode();
      break;
    default:  // window hidden, page-replay backlog, save and load: nothing runs
      break;
  }
}

// One taker of input: a screen that came up this frame (by the window menu, a key, a dropped
// script or the script itself) closes the popup or the top bar, which would otherwise stay drawn
// over it and take its clicks; so does a game mode that takes no menu clicks (the staff roll, a
// stopped game).
static void CloseSystemMenuUnderAScreen() {
  const bool menuMode = gGameMode >= kModeMessage && gGameMode <= kModeViewer;
  if (gSystemMenuType != kSystemMenuNone && (gOverlayScreen != kOverlayNone || !menuMode)) CloseSystemMenu();
}

// What the frame changed that the menus must show before it is drawn.
static void EndFrameMenus() {
  CloseSystemMenuUnderAScreen();
  WithholdSavingOutsideTheStory();
}

void RunGameFrame() {
  RunGameFrameBody();
  EndFrameMenus();
  gFrameCalls.composeFrame();
  // After the composition, which may end a question (the saved note fades out), the roll or a film.
  HoldWindowMenuUnderTheTopLayer();
}

int RunBlockingFrame() {
  gFrameStart = gFrameCalls.nowMs();
  gFrameCalls.pollInput();
  gFrameCalls.soundTick();
  EndFrameMenus();
  gFrameCalls.composeFrame();
  HoldWindowMenuUnderTheTopLayer();
  gFramesBehind = FramesBehindFor(gFrameStart, gFrameCalls.nowMs());
  gFrameCalls.present();
  return gFramesBehind;
}

// [SECTION] Program

void RunFrameLoop() {
  while (!gQuitRequested) {
    gFrameStart = gFrameCalls.nowMs();
    RunGameFrame();
    if (gFrameCalls.processMessages() == -1) break;  // closed: this frame is not presented
    // The present is not counted: only the game frame and the message pump.
    gFramesBehind = FramesBehindFor(gFrameStart, gFrameCalls.nowMs());
    // A fresh glyph atlas renders ahead in what is left of a frame once the first is shown.
    if (gFrameCount > 0) RenderGlyphAtlasAhead(2);
    gFrameCalls.present();
    ++gFrameCount;
  }
}

static void SetUpKit() {
  KitSetArchiveExtension("TVX");
  KitSetGraphicsMode(gGraphWidth, gGraphHeight, 32, 60);
  KitSetDrawTarget(-2);
  if (gWindowResizeMode == 1)
    KitSetWindowResizable(0, 1);
  else
    KitSetWindowResizable(1, 1);
  KitSetDeviceDialogMode(1);
  KitSetMenuAutoShow(0);
  KitSetWindowIcon(123);
  gWindowScale = 1.0;
  int workWidth = 0, workHeight = 0;
  KitGetWorkArea(&workWidth, &workHeight);
  if (gWindowResizeMode == 0 && workHeight < gGameHeight + 64) {
    gWindowScale = static_cast<double>(workHeight) / (gGameHeight + 64);
    KitSetWindowScale(gWindowScale, -1.0);
  }
  ChangeWindowMode(1);
  KitSetRunWhenInactive(1);
  KitSetWindowCaption(gWindowCaption);
}

static void Shutdown() {
  // After a failed kit start the common data was never read and there is no screen to change:
  // writing either would replace the player's stored settings with empty ones.
  if (KitIsRunning()) {
    if (gScreenMode == kScreenFull) {
      ChangeScreenMode(kScreenWindow);
      // The next start is again in full screen.
      RegistryWriteInt(RegistryKeyOfGame(), gRegistrySection, "CFG_SCR", 1);
    }
    // Before start-up found the game nothing is written into the folder. The loop is over: a
    // common data that cannot be written is said on stderr, with no notice left to show.
    gQuitRequested = 1;
    if (gGameFound) SaveGame(0);
  }
  // The desktop's panels are never hidden on this platform, so there is nothing to show again.
  KitEnd();
  KitReleaseMutex(sInstanceMutex);
  sInstanceMutex = -1;
}

static int ProgramMainBody() {
  KitGetDesktopSize(&gDesktopWidth, &gDesktopHeight);
  if (gTakeInstanceLock) {
    std::string why;
    sInstanceMutex = KitAcquireMutex("TOLV_EXEC", &why);
    if (sInstanceMutex == -1) {  // another copy runs: leave without a word on the screen
      gStartFailureReason = "another copy of the game is running; this one ends";
      return 0;
    }
    if (sInstanceMutex < 0) {  // no lock to tell a second copy by: say so rather than run unguarded
      sInstanceMutex = -1;
      gStartFailureReason = why;
      gStartFailed = 1;
      return 1;
    }
  }

  LoadConfiguration();
  if (gDesktopWidth == gGameWidth || gDesktopHeight == gGameHeight) gScreenMode = kScreenMaximised;
  SetUpKit();
  BuildWindowMenu(1);
  InitGame();
  KitSetRestoreCallback(OnRestoreGraphics);  // after KitInit, which resets it

  RunFrameLoop();
  Shutdown();
  return 0;
}

int ProgramMain(const std::string& commandLine) {
  (void)commandLine;  // not interpreted
  try {
    return ProgramMainBody();
  } catch (const std::exception& e) {
    KitMessageBox("tolv", e.what());
  } catch (...) {
    KitMessageBox("tolv", "");
  }
  // The remaining shutdown steps are skipped.
  return 0;
}

// [SECTION] Reset for the tests

void ResetMainState() {
  gFrameCalls = DefaultFrameCalls();
  gTakeInstanceLock = true;
}
