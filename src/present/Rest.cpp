// Rest.cpp -- the rest decisions of the frame loop (see Rest.h).
#include "present/Rest.h"

#include "core/Global.h"
#include "kit/KitMovie.h"
#include "present/Graph.h"
#include "present/Makescr.h"
#include "present/Select.h"
#include "present/Sound.h"
#include "present/Win.h"
#include "screens/Config.h"
#include "screens/Save.h"

namespace {

constexpr int32_t kMaxRestFrames = 30;  // half a second: a rest still wakes now and then

// Nothing counts frames or time that the screen or the sound would show: no wait timer, no
// automatic or skip mode, no blocking state, no sound fade and no voice (its end may unduck the
// loop sounds or end a wait).
bool NothingCounts() {
  return gAutoMode == 0 && gSkipMode == 0 && gCtrlHeld == 0 && gWaitTimer == 0 && gBlockingState == kBlockNone &&
         SoundAtRest();
}

// The script stands at a page or click wait: the frames run no script.
bool AtClickWait() { return gWaitReason == kWaitPage || gWaitReason == kWaitClick; }

// Every area of the click map shows its settled look: the hovered one full, the others faded out.
bool ClickMapSettled() {
  for (int i = 0; i < gChoiceCount && i < kMaxChoiceAreas; ++i)
    if (gHoveredChoice != i + 1 && gChoiceAreas[static_cast<size_t>(i)].level != 0) return false;
  return true;
}

// The story or the choice under no screen, or under the popup, the top bar or the panic picture,
// where the game mode's step runs each frame.
bool ModeStandsStill() {
  switch (gGameMode) {
    case kModeMessage: return AtClickWait();
    case kModeChoice: return true;
    case kModeClickMap: return ClickMapSettled();
    default: return false;  // the picture select, viewers and staff roll animate by themselves
  }
}

}  // namespace

int32_t StoryRestFrames() {
  if (!AtClickWait() || !NothingCounts()) return 1;
  return 1 + ClickWaitIconStillSteps(kMaxRestFrames - 1);
}

int32_t ScreenRestFrames() {
  if (!NothingCounts() || gConfirmPanelType != kConfirmNone || gMouseButtons != 0) return 1;
  if (gMovieGraph != -1 || KitMovieCount() != 0 || gTransition.type != 0 || gQuake.type != 0 ||
      gQuake.stepsLeft != 0 || gSystemVars[kZoomStepsLeft] != 0 || WindowFadeActive() ||
      !QuickButtonZoomsSettled())
    return 1;
  bool still = false;
  switch (gOverlayScreen) {
    case kOverlayNone:
    case kOverlayPanic: still = ModeStandsStill(); break;
    case kOverlayWindowHidden: still = true; break;  // nothing runs under it
    case kOverlayBacklog: still = true; break;       // scrolls only while a button is held
    case kOverlaySaveLoad: still = gSaveScreenSubMode == 0; break;  // the other modes blink
    case kOverlayConfig: still = gConfigClickLock <= 0; break;
    default: break;  // the page replay and the dictionary: not known to stand still
  }
  // The click-wait icon turns under the popup and the top bar too.
  return still ? 1 + ClickWaitIconStillSteps(kMaxRestFrames - 1) : 1;
}
