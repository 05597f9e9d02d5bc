#include "present/Win.h"

// No quick buttons exist yet.
void HitTestQuickButtons() {}

bool WindowFadeActive() { return false; }

#include "core/Global.h"
#include "present/Sound.h"
#include "present/Text.h"

// [SECTION] Quick-button actions
// Skipping, hiding the window and automatic mode work already; the other actions wait for their
// screens.

// G65: how skipping treats unread lines; G69: automatic speed 0-255.
static void ToggleSkip() {
  gAutoMode = 0;
  const bool lineRead = gSystemVars[kS_LineWasRead] != 0;
  switch (gSettings[65]) {
    case 0:
      gSkipMode = lineRead ? !gSkipMode : 0;
      gSkipRequested = 0;
      break;
    case 1:
      if (lineRead) {
        gSkipMode = !gSkipMode;
        gSkipRequested = gSkipMode;
      } else {
        gSkipRequested = !gSkipRequested;
        gSkipMode = 0;
      }
      break;
    default:
      gSkipMode = !gSkipMode;
      gSkipRequested = 0;
      break;
  }
  if (gSkipMode) StopVoice();
}

static void ToggleAuto() {
  gSkipMode = 0;
  if (gAutoMode == 0) {
    int32_t v = gSettings[69];
    if (gGameConfig[315] != 0 && v >= 0 && 322 + v < kGameConfigSize) v = gGameConfig[322 + v];
    gAutoMode = (255 - v) / 16 + 1;
    if (gWaitReason != kWaitNone) SetAutoWait(10);
  } else {
    gAutoCountdown = gAutoMode = 0;
    if (gTypingState == 1) gTypingState = 2;
  }
}

void ExecuteQuickButton(int n) {
  if (gOverlayScreen != kOverlayNone || gGameMode < kModeMessage || gGameMode > kModePictureSelect)
    return;
  if (n == 1) ToggleSkip();
  if (n == 2 && gSystemVars[kS_WindowShown] != 0) {  // hide the window until a click or Space
    gSystemVars[kS_WindowShown] = 0;
    gOverlayScreen = kOverlayWindowHidden;
  }
  if (n == 4) ToggleAuto();
  HitTestQuickButtons();
}

bool HandleQuickButtonClick(int) { return false; }
void OpenMessageWindow(int) { gSystemVars[kS_WindowShown] = 1; }
void SetWindowLayout(int) {}
void DeletePanicGraph() {}
