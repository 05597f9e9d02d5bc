// Gamemain.cpp -- input polling and dispatch.
#include "game/Gamemain.h"
#include "game/Gamemain_state.h"

#include "core/ConfigFile.h"
#include "core/Global.h"
#include "core/Sjis.h"
#include "kit/Kit.h"
#include "kit/KitKeyInput.h"
#include "present/Characters.h"
#include "present/Graph.h"
#include "present/Makescr.h"
#include "present/Select.h"
#include "present/Sound.h"
#include "present/Text.h"
#include "present/Transition.h"
#include "present/Win.h"
#include "screens/Config.h"
#include "screens/Log.h"
#include "screens/Roll.h"
#include "screens/SaveScreen.h"
#include "screens/System.h"
#include "screens/Title_uniq.h"
#include "screens/View.h"
#include "script/Script.h"

std::array<std::array<uint8_t, 256>, 2> gKeyStates{};
int32_t gKeyStateIndex = 0;
int32_t gPointerTaker = 0;

namespace {

// Window-menu item texts (Shift-JIS).
constexpr char kMenuSave[] = "\x83\x5A\x81\x5B\x83\x75";                          // セーブ
constexpr char kMenuLoad[] = "\x83\x8D\x81\x5B\x83\x68";                          // ロード
constexpr char kMenuConfig[] = "\x90\xDD\x92\xE8";                                // 設定
constexpr char kMenuExit[] = "\x8F\x49\x97\xB9";                                  // 終了
constexpr char kMenuGameExit[] = "\x83\x51\x81\x5B\x83\x80\x8F\x49\x97\xB9";      // ゲーム終了
constexpr char kMenuEndReplay[] = "\x89\xF1\x91\x7A\x8F\x49\x97\xB9";            // 回想終了
constexpr char kMenuTitle[] = "\x83\x5E\x83\x43\x83\x67\x83\x8B\x82\xD6\x96\xDF\x82\xE9";  // タイトルへ戻る
constexpr char kMenuNormalSize[] = "\x95\x57\x8F\x80\x83\x54\x83\x43\x83\x59";   // 標準サイズ
constexpr char kMenuMaximise[] = "\x8D\xC5\x91\xE5\x89\xBB";                      // 最大化

bool InStory() { return gSystemVars[kS_PlayState] != 0; }

// The page replay draws no panel over it: opened under a question (or the saved note), it would
// hide what still takes every click. Every other key acts under a panel as it does without one.
bool PageReplayWouldHideThePanel(int code) {
  return code == kKeyPageUp && gConfirmPanelType != kConfirmNone && gOverlayScreen != kOverlayPageReplay;
}

bool OutsideGameArea() { return gMouseX >= gGameWidth || gMouseY >= gGameHeight; }

// [SECTION] Polling steps

bool PollDroppedFiles() {
  if (KitDroppedFileCount() == 0) return false;
  // Room for any path the system can hand over; only its file name is used.
  char path[4096];
  if (KitTakeDroppedFile(path, sizeof path) == 0) {
    std::string name = DroppedScriptName(path);
    if (!name.empty()) {
      ReturnToScriptMode();
      CloseStaffRoll();
      gGameMode = kModeMessage;
      gBlockDepth = 0;
      gCallDepth = 0;
      JumpToScript(name, 0);
      // The script left may have set S0 or S1 without yet the command that brings the window
      // menu up to date: the menu shows what they give now.
      SetWindowMenuState(kMenuStateNormal);
    }
  }
  KitClearDroppedFiles();
  return true;
}

bool PollWindowMenu() {
  if (KitMenuItemSelected(kMenuSave)) {
    OpenSaveScreen(1, 1);
    return true;
  }
  if (KitMenuItemSelected(kMenuLoad)) {
    OpenSaveScreen(0, 1);
    gMouseButtons = 0;  // the button that chose the item must not act on the screen
    return true;
  }
  if (KitMenuItemSelected(kMenuConfig)) {
    OpenConfigScreen(1);
    return true;
  }
  if (KitMenuItemSelected(kMenuExit) || KitMenuItemSelected(kMenuGameExit)) {
    OpenConfirmPanel(gConfirmTexts[1], kConfirmExit);
    return true;
  }
  if (KitMenuItemSelected(kMenuEndReplay)) {
    OpenConfirmPanel(gConfirmTexts[2], kConfirmEndReplay);
    return true;
  }
  if (KitMenuItemSelected(kMenuTitle)) {
    OpenConfirmPanel(gConfirmTexts[3], kConfirmTitle);
    return true;
  }
  if (KitMenuItemSelected(kMenuNormalSize)) {
    KitDeleteMenuItem(kMenuNormalSize);
    gWindowScale = 1.0;
    gScaleItemAdded = 0;
    KitSetWindowScale(1.0, -1.0);
  }
  if (KitMenuItemSelected(kMenuMaximise)) {
    ChangeScreenMode(kScreenMaximised);
    return true;
  }
  return false;
}

// The player resized the window: accept the new size or undo it, as the resize mode says.
void PollWindowScale() {
  double s = KitGetWindowScale();
  if (s == gWindowScale) return;
  bool undo = gWindowResizeMode == 1 || (gWindowResizeMode == 2 && s < 1.0);
  bool accept = gWindowResizeMode == 0 || (gWindowResizeMode == 2 && s >= 1.0);
  if (undo) {
    KitSetWindowScale(gWindowScale, -1.0);
  } else if (accept) {
    if (s != 1.0 && gScaleItemAdded == 0) {
      KitAddMenuItem("", kMenuNormalSize);
      gScaleItemAdded = 1;
    }
    gWindowScale = s;
  }
}

void PollMousePosition() {
  int x = 0, y = 0;
  KitGetMousePoint(&x, &y);
  gRawMouseX = x;
  gRawMouseY = y;
  // The kit gives framebuffer pixels; the game picture sits at the engine's own offsets in it.
  x -= gScreenOffsetX;
  y -= gScreenOffsetY;
  // Every eighth frame the hover is refreshed even without movement (screens change under it).
  // So it is as soon as a question or a screen opens or closes: the moves it took left the hover
  // below it where it was, and a click at once must find what lies under the pointer now.
  const int32_t taker = gConfirmPanelType << 8 | gOverlayScreen;
  const bool takerChanged = taker != gPointerTaker;
  gPointerTaker = taker;
  if (x != gMouseX || y != gMouseY || gFrameCount % 8 == 0 || takerChanged) {
    gMouseX = x;
    gMouseY = y;
    OnMouseMove();
  }
}

bool PollButtons() {
  int b = KitGetMouseButtons();
  gSystemVars[kS_MouseButtons] = b;
  int prev = gMouseButtons;
  gMouseButtons = b;
  if (b == prev) return false;
  if (int pressed = b & ~prev; pressed != 0 && OnMouseDown(pressed)) return true;
  if (int released = prev & ~b; released != 0 && OnMouseUp(released)) return true;
  return false;
}

bool PollKeys() {
  gKeyStateIndex ^= 1;
  std::array<uint8_t, 256>& now = gKeyStates[gKeyStateIndex];
  const std::array<uint8_t, 256>& before = gKeyStates[gKeyStateIndex ^ 1];
  if (KitGetKeyStates(now.data()) != 0) now.fill(0);
  gShiftHeld = now[kKeyLeftShift] || now[kKeyRightShift];
  gCtrlHeld = now[kKeyLeftCtrl] || now[kKeyRightCtrl];
  for (int code = 0; code < 256; ++code) {
    if (now[code] == before[code]) continue;
    if (now[code]) {
      if (OnKeyDown(code)) return true;
    } else if (OnKeyUp(code)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// [SECTION] Polling

std::string DroppedScriptName(std::string_view path) {
  // Folders end at "\" or "/" outside double-byte characters; the extension starts at the last ".".
  size_t nameStart = 0, dot = std::string_view::npos;
  for (size_t i = 0; i < path.size(); i += SjisCharLen(path, i)) {
    if (path[i] == '\\' || path[i] == '/') {
      nameStart = i + 1;
      dot = std::string_view::npos;
    } else if (path[i] == '.') {
      dot = i;
    }
  }
  size_t end = dot == std::string_view::npos ? path.size() : dot;
  std::string_view name = path.substr(nameStart, end - nameStart);
  if (name.empty()) return {};
  for (size_t i = 0; i < name.size(); i += SjisCharLen(name, i)) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == ':') return {};  // ":" would name a label inside the script
  }
  return std::string(name);
}

bool PollInput() {
  if (PollDroppedFiles()) return true;
  if (!KitIsWindowActive()) return false;
  if (gScreenMode == kScreenWindow && PollWindowMenu()) return true;
  PollWindowScale();
  PollMousePosition();
  if (PollButtons()) return true;
  gWheelDelta = KitGetWheel(1);
  if (gWheelDelta != 0 && OnMouseWheel()) return true;
  if (PollKeys()) return true;
  return false;
}

// [SECTION] Keyboard

bool OnKeyDown(int code) {
  if (gConfirmPanelType == kConfirmNameEntry) return true;  // the name entry takes every key
  if (PageReplayWouldHideThePanel(code)) return false;
  switch (code) {
    case kKeyEsc:
      OnMouseDown(kMouseRight);
      return true;
    case kKeyBackspace:
      if (!InStory()) return false;
      ExecuteQuickButton(kQuickBacklog);
      return true;
    case kKeyW:
      if (gKeyDisable[kLockScreenMode]) return false;
      ChangeScreenMode(gScreenMode == kScreenMaximised ? kScreenWindow : kScreenMaximised);
      return true;
    case kKeyR:
      if (gKeyDisable[kLockVoice] || !InStory()) return false;
      ExecuteQuickButton(kQuickVoice);
      return true;
    case kKeyEnter:
    case kKeyPadEnter:
      OnMouseDown(kMouseLeft);
      return true;
    case kKeyLeftCtrl:
    case kKeyRightCtrl:
      StopVoice();
      gSkipMode = 1;  // skipping while held
      gCtrlSkip = 1;
      return true;
    case kKeyA:
      if (gKeyDisable[kLockAuto] || !InStory()) return false;
      ExecuteQuickButton(kQuickAuto);
      return true;
    case kKeyS:
      if (gKeyDisable[kLockSaveLoad] || gSystemVars[kS_PlayState] != 1) return false;  // only in the story
      ExecuteQuickButton(kQuickSave);
      return true;
    case kKeyL:
      if (gKeyDisable[kLockSaveLoad]) return false;  // also from the title
      ExecuteQuickButton(kQuickLoad);
      return true;
    case kKeySpace:
      if (!InStory()) return false;
      if (gOverlayScreen == kOverlayWindowHidden) {
        OpenMessageWindow(500);
        gOverlayScreen = kOverlayNone;
      } else if (gSystemVars[kS_WindowShown] != 0) {
        ExecuteQuickButton(kQuickHide);
      }
      return true;
    case kKeyUp:
    case kKeyDown:
      if (gKeyDisable[kLockScroll] || !InStory()) return false;
      gWheelDelta = code == kKeyUp ? 2 : -2;
      OnMouseWheel();
      return true;
    case kKeyPageUp:
      if (gKeyDisable[kLockPages]) return false;
      if (gOverlayScreen == kOverlayPageReplay) {
        gWheelDelta = 2;
        PageReplayWheel();
      } else if (gGameMode >= kModeMessage && gGameMode <= kModeClickMap) {
        OpenPageReplayBacklog();
      }
      return true;
    case kKeyPageDown:
      if (gKeyDisable[kLockPages]) return false;
      if (gOverlayScreen == kOverlayPageReplay) {
        gWheelDelta = -2;
        PageReplayWheel();
      }
      return true;
    default:
      return false;
  }
}

bool OnKeyUp(int code) {
  if (code != kKeyLeftCtrl && code != kKeyRightCtrl) return false;
  gSkipMode = 0;
  gCtrlSkip = 0;
  return true;
}

// [SECTION] Mouse

bool OnMouseDown(int buttons) {
  if (gGameMode >= kModeMessage && gGameMode <= kModeViewer && gChoiceCancelTarget == 0 &&
      SystemMenuClick(buttons))
    return true;
  if (gMouseY < 0) return false;  // the window menu strip or the bar above the picture
  // A film and the panic picture are drawn over everything, a question included: the click ends
  // them and goes no further (under the picture the game runs on, and does not see it).
  if (gBlockingState == kBlockShakeOrMovie && IsMoviePlaying()) {
    EndMovie();
    return false;
  }
  if (gOverlayScreen == kOverlayPanic) {
    gOverlayScreen = kOverlayNone;
    ApplySoundVolumes();
    DeletePanicGraph();
    return true;
  }
  if (gConfirmPanelType != kConfirmNone) {
    ClickConfirmPanel(buttons);
    return true;
  }
  if (gBlockingState == kBlockShakeOrMovie) return false;  // a shake runs on; the click goes no further
  if (gBlockingState == kBlockTransition) {
    SkipTransition();
    return true;
  }
  if (gWaitTimer != 0 && gSystemVars[kS_NoClickSkip] == 0) gWaitTimer = 0;
  if (gSettings[kG_KeepVoiceOnClick] == 0) StopVoice();

  switch (gOverlayScreen) {
    case kOverlayWindowHidden:
      OpenMessageWindow(500);
      gOverlayScreen = kOverlayNone;
      return true;
    case kOverlayBacklog: ClickTextBacklog(buttons); return true;
    case kOverlayPageReplay: PageReplayClick(buttons); return true;
    case kOverlayConfig: ClickConfigScreen(buttons); return true;
    case kOverlaySaveLoad: ClickSaveScreen(buttons); return true;
    case kOverlayDictionary: ClickMonsterDictionary(buttons); return true;
    default: break;
  }
  if (gSystemVars[kS_ForcedAuto] != 0) return false;  // the script runs the pages itself

  switch (gGameMode) {
    case kModeMessage:
      if (OutsideGameArea()) return false;
      if (gSkipMode) {
        gSkipMode = 0;
        gSkipRequested = 0;
        HitTestQuickButtons();
        return true;
      }
      if (gAutoMode) {
        gAutoMode = 0;
        HitTestQuickButtons();
        return true;
      }
      if (HandleQuickButtonClick(buttons)) return true;
      break;
    case kModeChoice:
      if (!HandleQuickButtonClick(buttons)) ConfirmChoice(buttons);
      return true;
    case kModeClickMap: ConfirmChoice(buttons); return true;
    case kModePictureSelect: ClickPictureSelect(buttons); return true;
    case kModeViewer: ClickViewer(buttons); return true;
    case kModeStaffRoll: ClickStaffRoll(buttons); return true;
    case kModeStopped: break;
    default: return false;
  }

  // The page: a left click finishes the typing, then clears the page or ends the click wait.
  if ((buttons & kMouseLeft) == 0) return false;
  switch (gWaitReason) {
    case kWaitNone:
      ShowRestAtOnce();
      return true;
    case kWaitPage:
      ClearMessage();
      gWaitReason = kWaitNone;
      return true;
    case kWaitClick:
      gWaitReason = kWaitNone;
      return true;
    default:
      return false;
  }
}

bool OnMouseUp(int) {
  switch (gOverlayScreen) {
    case kOverlayBacklog: ReleaseTextBacklogDrag(); return true;
    case kOverlayDictionary: ReleaseDictionaryButton(); return true;
    default: break;
  }
  if (gGameMode == kModePictureSelect) PictureSelectButtonUp();
  return false;
}

void OnMouseMove() {
  if (gConfirmPanelType != kConfirmNone) {
    HitTestConfirmPanel();
    return;
  }
  switch (gOverlayScreen) {
    case kOverlayBacklog: HoverTextBacklog(); return;
    case kOverlayConfig: HitTestConfigScreen(); return;
    case kOverlaySaveLoad: HitTestSaveScreen(); return;
    case kOverlayDictionary: HitTestMonsterDictionary(); return;
    default: break;
  }
  switch (gGameMode) {
    case kModeMessage:
      HoverSystemMenu();
      HitTestQuickButtons();
      break;
    case kModeChoice:
      HoverSystemMenu();
      HitTestQuickButtons();
      HitTestChoices();
      break;
    case kModeClickMap:
      HoverSystemMenu();
      HitTestChoices();
      break;
    case kModePictureSelect:
      HoverSystemMenu();
      HitTestPictureSelect();
      break;
    case kModeViewer:
      HoverSystemMenu();
      HoverViewer();
      break;
    default: break;
  }
}

bool OnMouseWheel() {
  if (gConfirmPanelType != kConfirmNone) return true;
  if (gGameMode == kModeViewer) return true;  // the viewer takes no wheel
  if (!InStory()) return false;
  switch (gOverlayScreen) {
    case kOverlayBacklog: TextBacklogWheel(); return true;
    case kOverlayPageReplay: PageReplayWheel(); return true;
    case kOverlayDictionary: ScrollDictionaryByWheel(); return true;
    case kOverlayNone:
    case kOverlayPanic: break;
    default: return false;
  }
  if (gGameMode == kModePictureSelect) {
    PictureSelectWheel();
    return true;
  }
  if (gGameMode < kModeMessage || gGameMode > kModeClickMap || OutsideGameArea()) return false;
  if (gWheelDelta < 0) {  // toward the player: on through the text
    if (gSettings[kG_KeepVoiceOnClick] == 0) StopVoice();
    switch (gWaitReason) {
      case kWaitNone:
        if (gTypingState == 1) gTypingState = 2;
        break;
      case kWaitPage:
        ClearMessage();
        gWaitReason = kWaitNone;
        break;
      case kWaitClick:
        gWaitReason = kWaitNone;
        break;
      default: break;
    }
    return true;
  }
  if (gWheelDelta > 0 && gTypingState == 0) {  // away from the player: back into the backlog
    ShowRestAtOnce();
    if (gSettings[kG_WheelBacklog] == 0)
      OpenPageReplayBacklog();
    else
      OpenTextBacklog();
    return true;
  }
  return false;
}

// [SECTION] Reset for the tests

void ResetGamemainState() {
  gKeyStates = {};
  gKeyStateIndex = 0;
  gPointerTaker = 0;
}
