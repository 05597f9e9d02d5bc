#include "present/Win.h"

// No quick buttons exist yet.
void HitTestQuickButtons() {}

bool WindowFadeActive() { return false; }

#include "core/Global.h"
#include "present/Sound.h"
#include "present/Text.h"
#include "screens/Config.h"
#include "screens/Log.h"
#include "screens/Save.h"
#include "screens/System.h"

// [SECTION] Quick-button actions
// Skipping, hiding the window and automatic mode work already; the other actions reach their
// screens, which are not built yet.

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
  const int32_t saveControl = gSystemVars[kS_SaveControl];
  switch (n) {
    case 1: ToggleSkip(); break;
    case 2:  // hide the window until a click or Space
      if (gSystemVars[kS_WindowShown] != 0) {
        CloseMessageWindow(1000);
        gOverlayScreen = kOverlayWindowHidden;
      }
      break;
    case 3:
      ShowRestAtOnce();
      OpenTextBacklog();
      break;
    case 4: ToggleAuto(); break;
    case 5:
      if (saveControl == 0 && gSystemVars[kS_PlayState] == 1) {
        ShowRestAtOnce();
        QuickSave();
        OpenConfirmPanel(gConfirmTexts[0], kConfirmSavedNote);
      }
      break;
    case 6:
      if (saveControl < 2) {
        ShowRestAtOnce();
        QuickLoad();
      }
      break;
    case 7:
      if (saveControl == 0) OpenSaveScreen(1, 0);
      break;
    case 8:
      ShowRestAtOnce();
      if (saveControl < 2) OpenSaveScreen(0, 0);
      break;
    case 9:
      if (saveControl < 3) OpenConfigScreen(0);
      break;
    case 10: PlayVoice(gLastVoiceName); break;
    case 11:
    case 13:
    case 14:
    case 15:
      if (gSystemVars[kS_PlayState] == 2)
        OpenConfirmPanel(gConfirmTexts[2], kConfirmEndReplay);
      else
        OpenConfirmPanel(gConfirmTexts[1], kConfirmExit);
      break;
    case 16:
      ShowRestAtOnce();
      gOverlayScreen = kOverlayPanic;
      ApplySoundVolumes();  // silent under the panic picture
      if (!LoadPanicGraph()) gOverlayScreen = kOverlayNone;
      break;
    default: break;
  }
  HitTestQuickButtons();
}

bool HandleQuickButtonClick(int) { return false; }
void OpenMessageWindow(int) { gSystemVars[kS_WindowShown] = 1; }
void SetWindowLayout(int) {}
void DeletePanicGraph() {}
// The window itself, its fades and the panic picture are not built yet.
void CloseMessageWindow(int) { gSystemVars[kS_WindowShown] = 0; }
bool LoadPanicGraph() { return false; }
// The message window is not built yet: it has no pictures to load.
void LoadWindowParts() {}
