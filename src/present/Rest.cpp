// Rest.cpp -- the rest decisions of the frame loop (see Rest.h).
#include "present/Rest.h"

#include "core/Global.h"
#include "present/Makescr.h"
#include "present/Select.h"
#include "present/Sound.h"
#include "present/Win.h"

RestHooks gRestHooks;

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

// The answer of a screen above this layer: one that gave no hook is taken to move.
bool AskStandsStill(bool (*standsStill)()) { return standsStill != nullptr && standsStill(); }

// The story or the choice under no screen, or under the popup, the top bar, the panic picture or
// a panel. The game mode's step runs each frame, except under a panel: there the story stands
// wherever its script stopped (the name entry's script waits in its command).
bool ModeStandsStill() {
  switch (gGameMode) {
    case kModeMessage: return AtClickWait() || gConfirmPanelType != kConfirmNone;
    case kModeChoice: return true;
    case kModeClickMap: return ClickMapSettled();
    case kModeViewer: return AskStandsStill(gRestHooks.viewerStandsStill);
    case kModePictureSelect: return AskStandsStill(gRestHooks.pictureSelectStandsStill);
    default: return false;  // the staff roll moves by itself
  }
}

}  // namespace

int32_t StoryRestFrames() {
  if (!AtClickWait() || !NothingCounts()) return 1;
  return 1 + ClickWaitIconStillSteps(kMaxRestFrames - 1);
}

bool ScreenStandsStill() {
  if (!NothingCounts() || gMouseButtons != 0) return false;
  if (!NoSceneMotion() || gConfirmPanelType == kConfirmSavedNote) return false;  // the note fades by itself
  switch (gOverlayScreen) {
    case kOverlayNone:
    case kOverlayPanic: return ModeStandsStill();
    case kOverlayWindowHidden: return true;  // nothing runs under it
    case kOverlayBacklog: return true;       // scrolls only while a button is held
    case kOverlaySaveLoad: return AskStandsStill(gRestHooks.saveScreenStandsStill);
    case kOverlayConfig: return AskStandsStill(gRestHooks.configStandsStill);
    case kOverlayDictionary: return AskStandsStill(gRestHooks.dictionaryStandsStill);
    case kOverlayPageReplay: return true;  // a page shown at once; its voice counts as sound
    default: return false;
  }
}

int32_t ScreenRestFrames() {
  if (!ScreenStandsStill()) return 1;
  int32_t steps = ClickWaitIconStillSteps(kMaxRestFrames - 1);
  if (gConfirmPanelType == kConfirmNameEntry)
    steps = gRestHooks.nameEntryStillSteps != nullptr ? gRestHooks.nameEntryStillSteps(steps) : 0;
  return 1 + steps;
}
