// System.cpp -- system definitions, blocking message, system menu and top bar, window menu and
// screen modes, confirm panels and the player-name entry.
//
// Sections, in order:
//   System definitions  `_sys_mes` and `_system`: the menus' items, speed steps, voice filters
//   Blocking message    the message that holds the game until a key or a click
//   System menu         the right-click popup and the top bar: drawn, hovered, clicked
//   Window menu         its items and their grey state in the staff roll
//   Screen modes        window, maximised and full screen, and the offsets of the picture
//   Confirm panels      the questions, notes and the player-name entry
//   Resets              back to the script's own mode; the game variables at start and GAMEINIT
#include "screens/System.h"
#include "screens/System_state.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "archive/File.h"
#include "archive/Picture.h"
#include "core/ConfigFile.h"
#include "core/Report.h"
#include "present/Debug.h"
#include "core/Global.h"
#include "core/Sjis.h"
#include "core/Sub.h"
#include "kit/Draw.h"
#include "kit/Font.h"
#include "kit/KitKeyInput.h"
#include "kit/Rect.h"
#include "kit/Registry.h"
#include "present/Characters.h"
#include "present/Graph.h"
#include "present/Makescr.h"
#include "present/Mmx.h"
#include "present/Select.h"
#include "present/Sound.h"
#include "present/Text.h"
#include "present/Transition.h"
#include "present/Win.h"
#include "screens/Config.h"
#include "screens/Log.h"
#include "screens/Roll.h"
#include "screens/SaveScreen.h"
#include "screens/Title_uniq.h"
#include "screens/View.h"
#include "script/Script.h"

// [SECTION] System definitions

// Labels of the popup (0-5) and the top bar (6-11), Shift-JIS.
static const std::array<std::string, 12> sSystemMenuLabels = {
    "\x91\x8B\x8F\xC1",                          // 窓消
    "\x83\x58\x83\x4C\x83\x62\x83\x76",          // スキップ
    "\x83\x49\x81\x5B\x83\x67",                  // オート
    "\x83\x8D\x83\x4F",                          // ログ
    "\x82\x70\x83\x5A\x81\x5B\x83\x75",          // Ｑセーブ
    "\x82\x70\x83\x8D\x81\x5B\x83\x68",          // Ｑロード
    "\x83\x51\x81\x5B\x83\x80\x8F\x49\x97\xB9",  // ゲーム終了
    "\x83\x5E\x83\x43\x83\x67\x83\x8B\x83\x77",  // タイトルヘ
    "\x83\x5A\x81\x5B\x83\x75",                  // セーブ
    "\x83\x8D\x81\x5B\x83\x68",                  // ロード
    "\x90\xDD\x92\xE8",                          // 設定
    "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45",  // ウィンドウ
};
std::array<int32_t, 2> gConfirmImagePos;
std::array<int32_t, 32> gVoiceFilterFollow;

namespace {

const char kLabelEndReplay[] = "\x8A\xD3\x8F\xDC\x8F\x49\x97\xB9";  // 鑑賞終了

// The confirm questions, in gConfirmTexts order, with the `_sys_mes` key that replaces each.
struct ConfirmText {
  const char* key;
  const char* text;  // built-in, Shift-JIS
};
const ConfirmText kConfirmTexts[10] = {
    {"CONFIRM_SAVED", "\x83\x5A\x81\x5B\x83\x75\x82\xB5\x82\xDC\x82\xB5\x82\xBD"},  // セーブしました
    {"CONFIRM_EXIT",  // ゲームを終了しますか？
     "\x83\x51\x81\x5B\x83\x80\x82\xF0\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48"},
    {"CONFIRM_KAISO",  // 回想を終了しますか？
     "\x89\xF1\x91\x7A\x82\xF0\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48"},
    {"CONFIRM_TITLE",  // タイトルへ戻りますか？
     "\x83\x5E\x83\x43\x83\x67\x83\x8B\x82\xD6\x96\xDF\x82\xE8\x82\xDC\x82\xB7\x82\xA9\x81\x48"},
    {"CONFIRM_LOAD", "\x83\x8D\x81\x5B\x83\x68\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48"},  // ロードしますか？
    {"CONFIRM_DELETE", "\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48"},  // 削除しますか？
    {"CONFIRM_OVERCOPY",  // 上書きコピーしますか？
     "\x8F\xE3\x8F\x91\x82\xAB\x83\x52\x83\x73\x81\x5B\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48"},
    {"CONFIRM_OVERSAVE", "\x8F\xE3\x8F\x91\x82\xAB\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48"},  // 上書きしますか？
    {"CONFIRM_CHANGE_NAME",  // 名前を変更しますか？
     "\x96\xBC\x91\x4F\x82\xF0\x95\xCF\x8D\x58\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48"},
    {"CONFIRM_CANTSAVE",  // 通常セーブ不可ページです
     "\x92\xCA\x8F\xED\x83\x5A\x81\x5B\x83\x75\x95\x73\x89\xC2\x83\x79\x81\x5B\x83\x57\x82\xC5\x82\xB7"},
};

// Five items and values are reserved for each speed table; more steps would run into the next.
constexpr int kSpeedStepsMax = 5;
constexpr int kItemKindButton = 1, kItemKindArrowSlider = 2;

int32_t Field(const std::string& line, int n) { return GetArgInt(line, n); }

void SetItem(int item, int32_t x, int32_t y, int32_t w, int32_t h, int kind) {
  if (item < 0 || item >= kConfigItemCount) return;
  ConfigItem& it = gConfigItemTable[item];
  it.x0 = x;
  it.y0 = y;
  it.x1 = Add32(x, w);
  it.y1 = Add32(y, h);
  it.kind = kind;
}

// TEXT_SPD and AUTO_SPD: count, default, step size, then x, y, value per step.
void ReadSpeedSteps(const std::string& line, int countIndex, int defaultIndex, int firstItem,
                    int firstValue) {
  const int steps = std::clamp(Field(line, 1), 0, kSpeedStepsMax);
  Cfg(countIndex) = steps;
  Cfg(defaultIndex) = Field(line, 2);
  const int32_t w = Field(line, 3), h = Field(line, 4);
  for (int j = 0; j < steps; ++j) {
    SetItem(firstItem + j, Field(line, 5 + 3 * j), Field(line, 6 + 3 * j), w, h, kItemKindButton);
    Cfg(firstValue + j) = Field(line, 7 + 3 * j);
  }
}

void ReadTextSpeed(const std::string& line) {
  ReadSpeedSteps(line, kC_TextSpeedSteps, kC_DefaultTextSpeed, kItemTextSpeed, kC_TextSpeedValues);
  UpdateTextSpeedIndex();
}
void ReadAutoSpeed(const std::string& line) {
  ReadSpeedSteps(line, kC_AutoSpeedSteps, kC_DefaultAutoSpeed, kItemAutoSpeed, kC_AutoSpeedValues);
}

void ReadHoverMarks(const std::string& line) {
  const int64_t first = Field(line, 1), count = Field(line, 2);
  const int32_t mark = Field(line, 3);
  if (mark < 0 || mark > 10) return;  // there are ten mark pictures
  const int64_t lo = std::max<int64_t>(first, 0);
  const int64_t hi = std::min<int64_t>(first + count - 1, kConfigItemCount - 1);
  for (int64_t i = lo; i <= hi; ++i) gConfigItemTable[static_cast<size_t>(i)].mark = mark;
}

void ReadFilterPage(const std::string& line) {
  if (ConfigItem& it = gConfigItemTable[kItemFilterPage]; true) {
    it.x0 = Field(line, 1);
    it.y0 = Field(line, 2);
    it.x1 = Field(line, 3);
    it.y1 = Field(line, 4);
    it.kind = kItemKindButton;
  }
}

// Fields 1.. of the line into configuration indices, in the order given.
template <size_t N>
void ReadInto(const std::string& line, const int (&indices)[N]) {
  for (size_t k = 0; k < N; ++k) Cfg(indices[k]) = Field(line, static_cast<int>(k) + 1);
}

// The class library's text-to-integer reading: blanks, a sign, decimal or "$" hexadecimal digits,
// nothing after them.
bool StrictInt(std::string_view s, int* out) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == s.size()) return false;
  int v = 0;
  auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  *out = neg ? -v : v;
  return true;
}

void ReadVoiceFilter(const std::string& line) {
  const std::string key = GetArg(line, 0);
  int n = 0;
  if (!StrictInt(key.substr(3, 2), &n)) {
    // The original stops the program here; one bad line is not worth that.
    ReportScriptMessage(kReportRuntime, "_system: " + key + ": not a filter number");
    return;
  }
  if (n < 0 || n > 31) return;
  gVoiceFilterFollow[n] = 0;
  gVoiceFilterPrefixes[n] = GetArg(line, 1);
  const int32_t x = Field(line, 2), y = Field(line, 3);
  Cfg(kC_FilterX + n) = x;
  Cfg(kC_FilterY + n) = y;
  Cfg(kC_DefaultCharVolumes + n) = Field(line, 4);
  if (gSettings[kG_CharVolumes + n] == 0) gSettings[kG_CharVolumes + n] = Cfg(kC_DefaultCharVolumes + n);
  const int32_t* b = &gGameConfig[kC_FilterButton];
  if (b[0] != 0) {
    SetItem(kItemFilterMute + 2 * n, Add32(x, b[2]), Add32(y, b[3]), b[0], b[1], kItemKindButton);
    SetItem(kItemFilterMute + 2 * n + 1, Add32(x, b[5]), Add32(y, b[4]), b[0], b[1], kItemKindButton);
  }
  const int32_t* v = &gGameConfig[kC_FilterSlider];
  if (v[0] != 0)
    SetItem(kItemFilterSlider + n, Add32(x, v[2]), Add32(y, v[3]), v[0], v[1], kItemKindArrowSlider);
  const int32_t* t = &gGameConfig[kC_FilterTest];
  if (t[0] != 0) SetItem(kItemFilterTest + n, Add32(x, t[2]), Add32(y, t[3]), t[0], t[1], kItemKindButton);
  if (x == -1) {  // a filter without controls follows another one's
    for (int item : {kItemFilterSlider + n, kItemFilterTest + n, kItemFilterMute + 2 * n,
                     kItemFilterMute + 2 * n + 1})
      gConfigItemTable[item].kind = 0;
    gVoiceFilterFollow[n] = y;
  }
}

// `_system` keys (field 0 of an upper-cased line) and what each line does.
struct SystemKey {
  const char* key;
  void (*apply)(const std::string& line);
};
const SystemKey kSystemKeys[] = {
    {"VOLUME_KNOB", [](const std::string& l) { ReadInto(l, {kC_VolumeKnob}); }},
    {"TW_SAMPLE_TYPE", [](const std::string& l) { ReadInto(l, {kC_SampleType}); }},
    {"SAVE_DEL_RECT", [](const std::string& l) { ReadInto(l, {441, 442, 444, 443}); }},
    {"TEXT_SPD", ReadTextSpeed},
    {"AUTO_SPD", ReadAutoSpeed},
    {"QB_TYPE", [](const std::string& l) { ReadInto(l, {kC_QuickType}); }},
    {"QB_OM_OFS", [](const std::string& l) { ReadInto(l, {446, 447}); }},
    {"CFG_OM", ReadHoverMarks},
    {"BLOG_DARK", [](const std::string& l) { ReadInto(l, {448, 449, 450, 451}); }},
    {"BLOG_TYPE", [](const std::string& l) { ReadInto(l, {kC_BacklogType}); }},
    {"FILTER_PAGE", ReadFilterPage},
    {"FILTER_BUTTON", [](const std::string& l) { ReadInto(l, {423, 424, 425, 426, 428, 427}); }},
    {"FILTER_VOLUME", [](const std::string& l) { ReadInto(l, {429, 430, 431, 432}); }},
    {"FILTER_TEST", [](const std::string& l) { ReadInto(l, {433, 434, 435, 436}); }},
};

void ReadSystemLine(const std::string& raw) {
  const std::string line = SjisUpper(raw);
  if (line.empty()) return;
  const std::string key = GetArg(line, 0);
  for (const SystemKey& k : kSystemKeys)
    if (key == k.key) {
      k.apply(line);
      return;
    }
  if (key.compare(0, 3, "FLT") == 0) ReadVoiceFilter(line);
}

}  // namespace

void LoadSystemDefinitions() {
  for (int i = 0; i < 10; ++i) gConfirmTexts[i] = kConfirmTexts[i].text;
  if (LoadScriptIntoSlot("_sys_mes", 1) == 0) {
    for (const std::string& line : gScriptSlots[1].strings) {
      if (line.empty()) continue;
      const std::string key = GetArg(line, 0);
      for (int i = 0; i < 10; ++i)
        if (key == kConfirmTexts[i].key) gConfirmTexts[i] = GetArg(line, 1);
      if (key == "CONFIRM_GRA") gConfirmImagePos = {Field(line, 1), Field(line, 2)};
    }
  }
  Cfg(kC_TextSpeedSteps) = 0;
  Cfg(kC_AutoSpeedSteps) = 0;
  if (LoadScriptIntoSlot("_system", 1) == 0)
    for (const std::string& line : gScriptSlots[1].strings) ReadSystemLine(line);
}

int VoiceFilterGroup(int n) {
  if (n < 0 || n >= 32) return 0;
  const int32_t v = gVoiceFilterFollow[n];
  if (v >= kItemFilterSlider + 1 && v < kItemFilterSlider + 32) return v - kItemFilterSlider;
  if (v >= 1 && v < 32) return v;
  return 0;
}

// [SECTION] Blocking message

void ShowBlockingMessage(std::string_view text) {
  KitLogBlockingMessage(text);
  KitClearDrawTarget();
  KitSetDefaultFontSize(24);
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (lines.size() < 4) {
    const size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) break;
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  lines.push_back(text.substr(start));  // the fifth keeps any further line feeds
  const int n = static_cast<int>(lines.size());
  const int w = gGameWidth, h = gGameHeight;
  int widest = 0;
  for (std::string_view line : lines) widest = std::max(widest, KitGetTextWidth(line));
  const int boxW = widest + 100;
  KitSetBlendMode(1, 255);
  KitDrawRectangle((w - boxW) / 2, h / 2 - 30 - 15 * n, (w - boxW) / 2 + boxW, h / 2 + 50 + 15 * n,
                   0x808080, 1);
  for (int i = 0; i < n; ++i)
    KitDrawText((w - KitGetTextWidth(lines[i])) / 2, h / 2 - 15 * n + 30 * i, lines[i], 0xFFFFFF);
  KitPresent();
  KitWaitAnyInput();
}

// [SECTION] System menu

std::array<bool, 6> gSystemMenuEnabled;
int32_t gSystemMenuHovered = 0;
int32_t gSystemMenuX = 0, gSystemMenuY = 0;

namespace {

KitHandle sMenuImage = -1, sMenuGraph = -1;

// The save control level S0 greys these entries (bits of entries 1-6) of the popup and the bar.
constexpr int kPopupWithheld[4] = {0, 0x10, 0x30, 0x30};
constexpr int kBarWithheld[4] = {0, 0x04, 0x0C, 0x1C};

constexpr int kPopupWidth = 80, kRowHeight = 20, kBarHeight = 24, kCellWidth = 120;
// The quick-save page (configuration [180]) adds quick save and quick load to the popup.
int PopupEntries() { return gGameConfig[kC_QuickSavePage] != 0 ? 6 : 4; }

std::string_view MenuLabel(int entry) {  // entry 0-5 of the open menu
  if (gSystemMenuType == kSystemMenuPopup) return sSystemMenuLabels[entry];
  if (entry == 1 && gSystemVars[kS_PlayState] == 2) return kLabelEndReplay;
  return sSystemMenuLabels[6 + entry];
}

void DeleteMenuPicture() {
  if (sMenuGraph != -1) KitDeleteGraph(sMenuGraph);
  if (sMenuImage != -1) KitDeleteSoftImage(sMenuImage);
  sMenuGraph = sMenuImage = -1;
}

// Draws the open menu's picture with the hovered entry lit, and makes its graph.
void PaintSystemMenu() {
  DeleteMenuPicture();
  const bool popup = gSystemMenuType == kSystemMenuPopup;
  const int n = popup ? PopupEntries() : 6;
  const int w = popup ? kPopupWidth : gGameWidth;
  const int h = popup ? kRowHeight * n + 2 : kBarHeight;
  sMenuImage = KitCreateSoftImage(w, h);
  FillSoftImageRect(sMenuImage, 0, 0, w, h, 0xC0C0C0C0);  // grey 192 at three-quarter opacity
  if (popup) FrameSoftImageRect(sMenuImage, 0, 0, w, h, 0xFF000000);
  const int lit = gSystemMenuHovered - 1;
  if (lit >= 0) {
    if (popup)
      FillSoftImageRect(sMenuImage, 1, kRowHeight * lit + 1, 79, kRowHeight * lit + 21, 0xFF3030FF);
    else
      FillSoftImageRect(sMenuImage, kCellWidth * lit, 0, kCellWidth * (lit + 1), kBarHeight, 0xFF3030C0);
  }
  for (int i = 0; i < n; ++i) {
    const uint32_t colour = i == lit ? 0xFFFFFFFF : gSystemMenuEnabled[i] ? 0xFF000000 : 0xFF808080;
    if (popup)
      DrawDebugText(MenuLabel(i), 8, kRowHeight * i + 4, 118, colour, sMenuImage);
    else
      DrawDebugText(MenuLabel(i), kCellWidth * i + 16, 4, 90, colour, sMenuImage);
  }
  sMenuGraph = KitGraphFromSoftImage(sMenuImage);
}

void SetHovered(int h) {
  if (h == gSystemMenuHovered) return;
  gSystemMenuHovered = h;
  PaintSystemMenu();
}

}  // namespace

void OpenSystemMenu(int type) {
  gSystemMenuType = type;
  gSystemMenuEnabled.fill(true);
  const int level = gSystemVars[kS_SaveControl];
  if (level >= 1 && level <= 3) {
    const int withheld = type == kSystemMenuPopup ? kPopupWithheld[level] : kBarWithheld[level];
    for (int i = 0; i < 6; ++i)
      if (withheld & (1 << i)) gSystemMenuEnabled[i] = false;
  }
  if (type == kSystemMenuPopup) {
    if (gSystemVars[kS_LineWasRead] == 0 && gSettings[kG_SkipMode] < 2) gSystemMenuEnabled[1] = false;
    const int n = PopupEntries();
    gSystemMenuX = std::min(gMouseX, gGameWidth - kPopupWidth);
    // The popup may reach 4 rows below the screen, as it always has.
    gSystemMenuY = std::min(gMouseY, gGameHeight + 2 - kRowHeight * n);
  }
  gSystemMenuHovered = 0;
  PaintSystemMenu();
}

void DrawSystemMenu() {
  if (gSystemMenuType == kSystemMenuNone) return;
  const int x = gSystemMenuType == kSystemMenuPopup ? gScreenOffsetX + gSystemMenuX : gScreenOffsetX;
  const int y = gSystemMenuType == kSystemMenuPopup ? gScreenOffsetY + gSystemMenuY : 0;
  KitSetBlendMode(0, 255);
  // A graphics rebuild deletes every graph: the menu's comes back from its picture.
  if (KitDrawGraph(x, y, sMenuGraph, 0) == -1 && sMenuImage != -1) {
    sMenuGraph = KitGraphFromSoftImage(sMenuImage);
    KitDrawGraph(x, y, sMenuGraph, 0);
  }
  KitSetBlendMode(1, 255);
}

void HoverSystemMenu() {
  // An open screen takes the pointer: no menu opens over it, and one left open goes.
  if (gOverlayScreen != kOverlayNone) {
    if (gSystemMenuType != kSystemMenuNone) CloseSystemMenu();
    return;
  }
  switch (gSystemMenuType) {
    case kSystemMenuNone:
      if (gRawMouseY < kBarHeight && (gScreenMode == kScreenFull || gScreenMode == kScreenMaximised))
        OpenSystemMenu(kSystemMenuTopBar);
      return;
    case kSystemMenuPopup: {
      const int n = PopupEntries();
      int h = 0;
      if (PointInRect(gMouseX, gMouseY, gSystemMenuX, gSystemMenuY, kPopupWidth, kRowHeight * n)) {
        h = (gMouseY - gSystemMenuY) / kRowHeight + 1;
        if (!gSystemMenuEnabled[h - 1]) h = 0;
      }
      SetHovered(h);
      return;
    }
    case kSystemMenuTopBar: {
      if (gRawMouseY >= kBarHeight) {
        CloseSystemMenu();
        return;
      }
      const int64_t dx = int64_t{gRawMouseX} - gScreenOffsetX;
      if (dx < 16 || dx >= 736) return;
      int h = static_cast<int>(dx / kCellWidth) + 1;
      if (h == 7 || !gSystemMenuEnabled[h - 1]) h = 0;
      SetHovered(h);
      return;
    }
    default: return;
  }
}

void CloseSystemMenu() {
  DeleteMenuPicture();
  gSystemMenuType = kSystemMenuNone;
}

bool SystemMenuClick(int buttons) {
  if (IsMoviePlaying() || gConfirmPanelType != kConfirmNone) return false;
  if (gOverlayScreen != kOverlayNone) {
    // A menu left open when a screen came up does not act over it; the click is the screen's.
    if (gSystemMenuType != kSystemMenuNone) CloseSystemMenu();
    return false;
  }
  switch (gSystemMenuType) {
    case kSystemMenuNone:
      if ((buttons & kMouseRight) == 0 || gSystemVars[kS_PlayState] == 0 ||
          gOverlayScreen != kOverlayNone)
        return false;
      switch (gSettings[kG_RightClick]) {  // what the right button does
        case 0: OpenSystemMenu(kSystemMenuPopup); return true;
        case 1: ExecuteQuickButton(kQuickHide); return true;
        case 2: ExecuteQuickButton(kQuickSkip); return true;
        case 3: ExecuteQuickButton(kQuickConfig); return true;
        case 4: ExecuteQuickButton(kQuickPanic); return true;
        default: return false;
      }
    case kSystemMenuPopup: {
      const int entry = gSystemMenuHovered;
      CloseSystemMenu();
      if (buttons & kMouseRight) return true;
      if (entry == 0 || (buttons & kMouseLeft) == 0) return false;  // on to the page
      switch (entry) {
        case 1: ExecuteQuickButton(kQuickHide); break;
        case 2: ExecuteQuickButton(kQuickSkip); break;
        case 3: ExecuteQuickButton(kQuickAuto); break;
        case 4: ExecuteQuickButton(kQuickBacklog); break;
        case 5: QuickSaveAndTell(); break;
        case 6: QuickLoadAndTell(); break;
        default: break;
      }
      return true;
    }
    case kSystemMenuTopBar: {
      const int entry = gSystemMenuHovered;
      if ((buttons & kMouseRight) || (buttons & kMouseLeft) == 0 || entry == 0) return false;
      CloseSystemMenu();
      switch (entry) {
        case 1: OpenConfirmPanel(gConfirmTexts[1], kConfirmExit); break;
        case 2:
          if (gSystemVars[kS_PlayState] == 2)
            OpenConfirmPanel(gConfirmTexts[2], kConfirmEndReplay);
          else
            OpenConfirmPanel(gConfirmTexts[3], kConfirmTitle);
          break;
        case 3: OpenSaveScreen(1, 0); break;
        case 4: OpenSaveScreen(0, 0); break;
        case 5: OpenConfigScreen(0); break;
        case 6: ChangeScreenMode(kScreenWindow); break;
        default: break;
      }
      return true;
    }
    default: return false;
  }
}

// [SECTION] Window menu

int32_t gScaleItemAdded = 0;

namespace {

// Window-menu item texts (Shift-JIS).
const char kMenuExit[] = "\x8F\x49\x97\xB9";                                  // 終了
const char kMenuSave[] = "\x83\x5A\x81\x5B\x83\x75";                          // セーブ
const char kMenuLoad[] = "\x83\x8D\x81\x5B\x83\x68";                          // ロード
const char kMenuConfig[] = "\x90\xDD\x92\xE8";                                // 設定
const char kMenuTitle[] = "\x83\x5E\x83\x43\x83\x67\x83\x8B\x82\xD6\x96\xDF\x82\xE9";  // タイトルへ戻る
const char kMenuGameExit[] = "\x83\x51\x81\x5B\x83\x80\x8F\x49\x97\xB9";      // ゲーム終了
const char kMenuEndReplay[] = "\x89\xF1\x91\x7A\x8F\x49\x97\xB9";            // 回想終了
const char kMenuNormalSize[] = "\x95\x57\x8F\x80\x83\x54\x83\x43\x83\x59";   // 標準サイズ
const char kMenuMaximise[] = "\x8D\xC5\x91\xE5\x89\xBB";                      // 最大化

int sWindowMenuState = kMenuStateNormal;  // the state last set, given back when the hold ends
bool sWindowMenuHeld = false;             // the hold the menu shows

// What is drawn on top takes the input: the staff roll draws no screen or panel, and a film or the
// panic picture is drawn over every question and screen; the menu offers nothing while any of them
// is up. (Under a panel it offers what it would without one: the panel stays drawn over a screen
// opened under it, and a question chosen replaces it.)
bool WindowMenuHeld() {
  return gGameMode == kModeStaffRoll || IsMoviePlaying() || gOverlayScreen == kOverlayPanic;
}

// The entries' states for a window-menu state, S0, an open screen and the hold.
void ApplyWindowMenuState(int state) {
  sWindowMenuState = state;
  sWindowMenuHeld = WindowMenuHeld();
  bool save = state == kMenuStateNormal, load = state <= kMenuStateNoSaving, rest = state <= kMenuStateViewer;
  switch (gSystemVars[kS_SaveControl]) {
    case 1: save = false; break;
    case 2: save = load = false; break;
    case 3: save = load = rest = false; break;
    default: break;
  }
  // An open screen withholds everything; the hidden window is no screen (a click ends it, and
  // nothing would give the menu back then). The panic picture is held like a question.
  if (gOverlayScreen >= kOverlayBacklog && gOverlayScreen <= kOverlayDictionary) save = load = rest = false;
  if (sWindowMenuHeld) save = load = rest = false;
  // A save is written only in the story: offered elsewhere (the title, the extras, a scene
  // replay) its screen would take the player's pick and write nothing.
  if (gSystemVars[kS_PlayState] != 1) save = false;
  KitSetMenuItemEnabled(kMenuSave, save);
  KitSetMenuItemEnabled(kMenuLoad, load);
  for (const char* item : {kMenuConfig, kMenuExit, kMenuTitle}) KitSetMenuItemEnabled(item, rest);
}

}  // namespace

void BuildWindowMenu(int build) {
  KitResetMenu();
  // The flag follows the menu, so that a later resize adds the item again.
  gScaleItemAdded = 0;
  if (gScreenMode != kScreenWindow || build != 1) return;
  for (const char* item : {kMenuExit, kMenuSave, kMenuLoad, kMenuConfig}) KitAddMenuItem("", item);
  KitAddMenuItem(kMenuExit, kMenuTitle);
  KitAddMenuItem(kMenuExit, kMenuGameExit);
  if (gSystemVars[kS_PlayState] == 2) KitAddMenuItem(kMenuExit, kMenuEndReplay);
  if (gWindowScale != 1.0) {
    KitAddMenuItem("", kMenuNormalSize);
    gScaleItemAdded = 1;
  }
  KitAddMenuItem("", kMenuMaximise);
  // A menu rebuilt under an open screen or the viewer shows the game's state, not a fresh one.
  ApplyWindowMenuState(gGameMode == kModeViewer ? kMenuStateViewer : kMenuStateNormal);
  if (gSystemVars[kS_PlayState] != 1) {
    KitSetMenuItemEnabled(kMenuSave, 0);
    KitSetMenuItemEnabled(kMenuLoad, 0);
  }
}

void HoldWindowMenuUnderTheTopLayer() {
  if (WindowMenuHeld() != sWindowMenuHeld) ApplyWindowMenuState(sWindowMenuState);
}

void WithholdSavingOutsideTheStory() {
  if (gSystemVars[kS_PlayState] != 1 && KitMenuItemEnabled(kMenuSave)) KitSetMenuItemEnabled(kMenuSave, 0);
}

void SetWindowMenuState(int state) {
  ApplyWindowMenuState(state);
  gHoveredQuickButton = 0;
}

// [SECTION] Screen modes

void ReadRefreshRate() { gSystemVars[kS_RefreshRate] = KitGetRefreshRate(); }

namespace {

void StoreScreenMode(int mode) {
  RegistryWriteInt(RegistryKeyOfGame(), gRegistrySection, "CFG_SCR", mode);
}

// The graphics mode at 32 bits, else at 16; false when neither is accepted.
bool SetGraphicsSize(int w, int h) {
  return KitSetGraphicsMode(w, h, 32, 60) == 0 || KitSetGraphicsMode(w, h, 16, 60) == 0;
}

// The graphics mode and the window size back to the game's size, when they differ.
void WindowToGameSize() {
  if (gWindowWidth == gGameWidth && gWindowHeight == gGameHeight) return;
  SetGraphicsSize(gGameWidth, gGameHeight);
  gWindowWidth = gGameWidth;
  gWindowHeight = gGameHeight;
}

int TruncToInt(double v) { return static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9)); }

// The size that shows the game at the desktop's shape: one side widened when the two shapes
// differ by 5 hundredths or more. widened: 0 neither, 1 the width, 2 the height.
void DesktopShapedSize(int* w, int* h, int* widened) {
  int dw = 0, dh = 0;
  KitGetDesktopSize(&dw, &dh);
  const double s = static_cast<double>(dw) / std::max(dh, 1);
  const double g = static_cast<double>(gGameWidth) / gGameHeight;
  *w = gGameWidth;
  *h = gGameHeight;
  *widened = 0;
  if (std::abs(TruncToInt((s - g) * 100)) < 5) return;
  if (s > g) {
    *w = TruncToInt(gGameWidth * s / g + 0.5);
    *widened = 1;
  } else {
    *h = TruncToInt(gGameHeight * g / s + 0.5);
    *widened = 2;
  }
}

int ToWindow() {
  KitSetWindowStyle(0);
  if (gScreenMode == kScreenFull) LeaveFullScreen();
  if (gScreenMode == kScreenMaximised) LeaveMaximized();
  gScreenOffsetX = gScreenOffsetY = 0;
  gScreenMode = kScreenWindow;
  BuildWindowMenu(1);
  RecreateAllGraphs(1);
  ReadRefreshRate();
  StoreScreenMode(kScreenWindow);
  UpdateScreenOffsetFlags();
  return 0;
}

int ToMaximised() {
  if (gScreenMode == kScreenFull) LeaveFullScreen();
  const int keptX = gScreenOffsetX, keptY = gScreenOffsetY;
  int w = 0, h = 0, widened = 0;
  DesktopShapedSize(&w, &h, &widened);
  gScreenOffsetX = widened == 1 ? (w - gGameWidth) / 2 : 0;
  gScreenOffsetY = widened == 2 ? (h - gGameHeight) / 2 : 0;
  if (!SetGraphicsSize(w, h)) {
    // The mode stays as it was, and so does the picture's place in it.
    gScreenOffsetX = keptX;
    gScreenOffsetY = keptY;
    UpdateScreenOffsetFlags();
    return 1;
  }
  gWindowWidth = w;
  gWindowHeight = h;
  KitSetWindowStyle(2);
  KitMoveWindowTo(0, 0);
  BuildWindowMenu(0);
  KitShowMouseCursor(1);
  gScreenMode = kScreenMaximised;
  RecreateAllGraphs(1);
  int dw = 0, dh = 0;
  KitGetDesktopSize(&dw, &dh);
  // Without bars both sides scale alike; the one that fits the desktop is taken.
  const double byWidth = static_cast<double>(dw) / w, byHeight = static_cast<double>(dh) / h;
  gWindowScale = widened == 1 ? byWidth : widened == 2 ? byHeight : std::min(byWidth, byHeight);
  KitSetWindowScale(gWindowScale, -1.0);
  ReadRefreshRate();
  StoreScreenMode(kScreenMaximised);
  UpdateScreenOffsetFlags();
  return 0;
}

// The full-screen size from the display modes; false when none is large enough.
bool ChooseFullScreenMode(int* tw, int* th) {
  std::vector<KitDisplayMode> modes;
  KitDisplayMode m;
  for (int i = 0; i < 1000 && KitGetDisplayMode(i, &m) == 0; ++i) modes.push_back(m);
  int ww = 0, wh = 0, widened = 0;
  DesktopShapedSize(&ww, &wh, &widened);
  for (int bits : {32, 16})
    for (const KitDisplayMode& d : modes)
      if (d.width == ww && d.height == wh && d.bits == bits) {
        *tw = ww;
        *th = wh;
        return true;
      }
  // Else the smallest mode that holds the wanted size, below twice that size.
  int64_t boundW = int64_t{2} * ww, boundH = int64_t{2} * wh;
  bool found = false;
  for (const KitDisplayMode& d : modes)
    if (d.width >= ww && d.height >= wh && d.width < boundW && d.height < boundH) {
      *tw = d.width;
      *th = d.height;
      boundW = d.width;
      boundH = d.height;
      found = true;
    }
  return found;
}

int FullScreenFailed() {
  gScreenMode = kScreenWindow;
  RecreateAllGraphs(1);
  BuildWindowMenu(1);
  ReadRefreshRate();
  StoreScreenMode(kScreenWindow);
  UpdateScreenOffsetFlags();
  return 1;
}

int ToFullScreen() {
  const int W = gGameWidth, H = gGameHeight;
  // The size is chosen before maximised is left (it depends on the desktop alone): without one
  // the game stays maximised as it was, not in a plain window still called maximised.
  int tw = W, th = H;
  if (gFullScreenWidth != 0) {
    tw = gFullScreenWidth;
    th = gFullScreenHeight;
  } else if (!(W == 800 && H == 600) && !ChooseFullScreenMode(&tw, &th)) {
    return 1;
  }
  if (gScreenMode == kScreenMaximised) {
    LeaveMaximized();
    WindowToGameSize();
    gScreenOffsetX = gScreenOffsetY = 0;
    gWindowScale = 1.0;
    KitSetWindowScale(1.0, -1.0);
  }
  if (ChangeWindowMode(0) == 0) {
    if (!SetGraphicsSize(tw, th)) {
      SetGraphicsSize(W, H);
      ChangeWindowMode(1);
      return FullScreenFailed();
    }
  } else {
    ChangeWindowMode(1);
    int dw = 0, dh = 0;
    KitGetDesktopSize(&dw, &dh);
    const bool set = (dw == tw && dh == th) || SetGraphicsSize(tw, th);
    if (!set || ChangeWindowMode(0) != 0) {
      KitSetGraphicsMode(W, H, 32, 60);
      ChangeWindowMode(1);
      return FullScreenFailed();
    }
  }
  gWindowWidth = tw;
  gWindowHeight = th;
  BuildWindowMenu(0);
  KitShowMouseCursor(1);
  gScreenMode = kScreenFull;
  RecreateAllGraphs(1);
  gScreenOffsetX = tw > W ? (tw - W) / 2 : 0;
  gScreenOffsetY = th > H ? (th - H) / 2 : 0;
  ReadRefreshRate();
  StoreScreenMode(kScreenFull);
  UpdateScreenOffsetFlags();
  return 0;
}

}  // namespace

int ChangeScreenMode(int mode) {
  if (mode == gScreenMode) return 0;
  // The popup's place and the top bar's belong to the screen being left: the new one shows neither.
  CloseSystemMenu();
  switch (mode) {
    case kScreenWindow: return ToWindow();
    case kScreenMaximised: return ToMaximised();
    case kScreenFull: return ToFullScreen();
    default: return 1;
  }
}

void LeaveFullScreen() {
  KitSetWindowStyle(0);
  const int r = ChangeWindowMode(1);
  if (r == 0) {
    SetGraphicsSize(gGameWidth, gGameHeight);
  } else if (r == -1 || r == -2) {
    SetGraphicsSize(gGameWidth, gGameHeight);
    ChangeWindowMode(1);
  }
  gWindowWidth = gGameWidth;
  gWindowHeight = gGameHeight;
}

void LeaveMaximized() {
  if (gScreenMode != kScreenMaximised) return;
  // The desktop's panels were never hidden, so there is nothing to show again.
  WindowToGameSize();
  gScreenOffsetX = gScreenOffsetY = 0;
  gLetterboxFlags = 0;
  int workW = 0, workH = 0;
  KitGetWorkArea(&workW, &workH);
  gWindowScale = workH < gGameHeight + 64 ? static_cast<double>(workH) / (gGameHeight + 64) : 1.0;
  KitSetWindowScale(gWindowScale, -1.0);
}

void UpdateScreenOffsetFlags() {
  gLetterboxFlags = (gScreenOffsetX != 0 ? 1 : 0) | (gScreenOffsetY != 0 ? 2 : 0);
}

// [SECTION] Confirm panels

int32_t gNameEntryIndex = 0;
int32_t gConfirmHovered = 0;
static int32_t sConfirmNoteFrames = 0;  // frames the saved note has been shown
KitHandle gNameInput = -1;

namespace {

// A panel picture: its soft image and the graph made from it (-1 none).
struct PanelPicture {
  KitHandle image = -1, graph = -1;
};
enum PanelPart { kBackdrop, kPanel, kMessage, kOk1, kOk2, kYes1, kYes2, kNo1, kNo2, kPanelParts };
const char* const kPanelPictureNames[kPanelParts] = {
    "sys_panel_back", "sys_panel", nullptr, "sys_panel_o1", "sys_panel_o2",
    "sys_panel_y1",   "sys_panel_y2", "sys_panel_n1", "sys_panel_n2",
};
std::array<PanelPicture, kPanelParts> sPanel;
bool sMessageIsPicture = false;
int sPX = 0, sPY = 0, sPW = 0, sPH = 0, sBW = 0, sBH = 0;
int sX1 = 0, sY1 = 0, sX2 = 0, sY2 = 0;

void FreePanelPictures() {
  for (PanelPicture& p : sPanel) {
    if (p.graph != -1) KitDeleteGraph(p.graph);
    if (p.image != -1) KitDeleteSoftImage(p.image);
    p = PanelPicture{};
  }
}

void DrawPanelPart(PanelPart part, int x, int y) {
  if (sPanel[part].graph != -1) KitDrawGraph(x + gScreenOffsetX, y + gScreenOffsetY, sPanel[part].graph, 1);
}

void DrawPanelMessage() {
  if (sMessageIsPicture)
    DrawPanelPart(kMessage, Add32(sPX, gConfirmImagePos[0]), Add32(sPY, gConfirmImagePos[1]));
  else
    DrawPanelPart(kMessage, sPX, sPY);
}

constexpr int kNameBytes = 12;  // the longest name the entry takes
// Said over the box while it stays empty after a name with a half-width character was refused.
const char kNameRefusal[] = "\x91\x53\x8A\x70\x95\xB6\x8E\x9A\x82\xC5\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2";  // 全角文字で入力してください
bool sNameRefused = false;

void NewNameInput() {
  gNameInput = KitMakeKeyInput(kNameBytes, 1);
  KitSetActiveKeyInput(gNameInput);
}

// The name entry's box, drawn as the platform's own edit field: a dark field in a sunken frame
// around the place of the text (x, y), as wide as the longest name; the text and the caret go
// into it. After a refusal the frame turns red and the reason stands above it until the player
// types again.
void DrawNameBox(int x, int y) {
  const int font = KitGetDefaultFontSize();
  const int x1 = x - 4, y1 = y - 3, x2 = x + kNameBytes * font / 2 + 4, y2 = y + font + 3;
  KitDrawRectangle(x1, y1, x2, y2, 0x000000, 1);
  if (sNameRefused) {
    KitDrawRectangle(x1, y1, x2, y2, 0xFF4040, 0);
    const int width = KitGetTextWidth(kNameRefusal);
    KitDrawText(sPX + gScreenOffsetX + (sPW - width) / 2, y1 - 4 - font, kNameRefusal, 0xFF8080);
    return;
  }
  KitDrawRectangle(x1, y1, x2, y1 + 1, 0x808080, 1);  // the shaded top and left edges
  KitDrawRectangle(x1, y1, x1 + 1, y2, 0x808080, 1);
  KitDrawRectangle(x1, y2 - 1, x2, y2, 0xE0E0E0, 1);  // the lit bottom and right edges
  KitDrawRectangle(x2 - 1, y1, x2, y2, 0xE0E0E0, 1);
}

std::string& DefaultName() { return gDefaultPlayerNames[std::clamp(gNameEntryIndex, 0, 3)]; }

// A name is whole double-byte characters only.
bool AllDoubleByte(std::string_view s) {
  for (size_t i = 0; i < s.size(); i += 2)
    if (!SjisIsLead(static_cast<unsigned char>(s[i])) || i + 1 >= s.size()) return false;
  return true;
}

void AcceptName() {
  std::string name;
  KitGetKeyInputString(gNameInput, &name);
  if (name.empty()) name = DefaultName();
  if (!AllDoubleByte(name)) {
    KitInitKeyInput();  // an empty box: a new input comes with the next frame
    sNameRefused = true;
    return;
  }
  gPlayerNames[std::clamp(gNameEntryIndex, 0, 3)] = name;
  SavePlayerNames();
  CloseConfirmPanel();
}

}  // namespace

void OpenConfirmPanel(std::string_view message, int type) {
  PlaySystemSE(kSystemSEOpen);
  ShowRestAtOnce();
  gSkipMode = 0;
  // The panel it replaces leaves nothing behind.
  FreePanelPictures();
  if (gNameInput != -1) KitDeleteKeyInput(gNameInput);
  gNameInput = -1;
  sNameRefused = false;

  for (int part = 0; part < kPanelParts; ++part) {
    const char* name = kPanelPictureNames[part];
    if (!name || (part == kBackdrop && !ArchiveImageExists(name))) continue;
    sPanel[part].image = LoadArchiveImage(name);
  }
  sPW = sPH = sBW = sBH = 0;
  KitGetSoftImageSize(sPanel[kPanel].image, &sPW, &sPH);
  KitGetSoftImageSize(sPanel[kOk1].image, &sBW, &sBH);

  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t lf = message.find('\n', start);
    lines.push_back(message.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  const int32_t top = gGameConfig[kC_ConfirmTextTop] != 0 ? gGameConfig[kC_ConfirmTextTop] : sPH / 4;
  sMessageIsPicture = !lines.back().empty() && lines.back()[0] == '>';
  if (sMessageIsPicture) {
    sPanel[kMessage].image = LoadArchiveImage(lines.back().substr(1));
  } else {
    sPanel[kMessage].image = KitCreateSoftImage(sPW, sPH);
    const int64_t pitch = gGameConfig[kC_Pitch];
    const int64_t n = static_cast<int64_t>(lines.size());
    for (int64_t i = 0; i < n; ++i) {
      const int64_t x = (sPW - static_cast<int64_t>(lines[i].size()) * pitch / 2) / 2;
      const int64_t y = top + 32 * i - 16 * (n - 1);
      DrawTextToSoftImage(lines[i], ClampToInt(x), ClampToInt(y),
                          sPanel[kMessage].image, static_cast<int>(std::clamp<int64_t>(pitch, 0, 1 << 16)));
    }
  }

  sPX = (gGameWidth - sPW) / 2;
  sPY = (gGameHeight - sPH) / 2;
  sX1 = Add32(int64_t{sPX} + sPW / 4 - sBW / 2, gGameConfig[kC_ConfirmButtons]);
  sY1 = Add32(int64_t{sPY} + sPH - sBH - 16, gGameConfig[kC_ConfirmButtons + 1]);
  sX2 = Add32(int64_t{sPX} + 3 * int64_t{sPW} / 4 - sBW / 2, gGameConfig[kC_ConfirmButtons + 2]);
  sY2 = Add32(int64_t{sPY} + sPH - sBH - 16, gGameConfig[kC_ConfirmButtons + 3]);
  // The pointer goes onto the yes button, at its place in the window.
  if (gSettings[kG_MouseToChoice] != 0) KitSetMousePoint(Add32(sX1 + int64_t{1}, gScreenOffsetX), Add32(sY1 + int64_t{1}, gScreenOffsetY));

  RebuildConfirmPanelGraphics();
  gConfirmPanelType = type;
  gConfirmHovered = 0;
  sConfirmNoteFrames = 0;
  if (type == kConfirmNameEntry) NewNameInput();
}

void RebuildConfirmPanelGraphics() {
  for (PanelPicture& p : sPanel) {
    if (p.graph != -1) KitDeleteGraph(p.graph);
    p.graph = p.image != -1 ? KitGraphFromSoftImage(p.image) : -1;
  }
}

void DrawConfirmPanel() {
  if (gConfirmPanelType == kConfirmNone) return;
  if (gConfirmPanelType == kConfirmSavedNote) {
    const int c = ++sConfirmNoteFrames;
    const int a = c < 8 ? 32 * c : c < 24 ? 255 : c < 32 ? 255 - 32 * (c - 24) : 0;
    if (a == 0) {
      CloseConfirmPanel();
      return;
    }
    KitSetBlendMode(1, a);
    DrawPanelPart(kPanel, sPX, sPY);
    DrawPanelMessage();
    KitSetBlendMode(1, 255);
    return;
  }
  KitSetBlendMode(1, 255);
  if (sPanel[kBackdrop].graph != -1) KitDrawGraph(gScreenOffsetX, gScreenOffsetY, sPanel[kBackdrop].graph, 1);
  DrawPanelPart(kPanel, sPX, sPY);
  DrawPanelMessage();
  const PanelPart ok = gConfirmHovered == 2 ? kOk2 : kOk1;
  switch (gConfirmPanelType) {
    case kConfirmNotice:
      DrawPanelPart(ok, sX2, sY2);
      break;
    case kConfirmNameEntry:
      DrawPanelPart(ok, sX2, sY2);
      switch (KitCheckKeyInput(gNameInput)) {
        case 0: {
          const int x = sPX + 80 + gScreenOffsetX, y = sPY + 3 * sPH / 4 - 20 + gScreenOffsetY;
          std::string typed;
          KitGetKeyInputString(gNameInput, &typed);
          if (!typed.empty()) sNameRefused = false;
          DrawNameBox(x, y);
          KitDrawKeyInputString(x, y, gNameInput);
          KitDrawKeyInputModeString(sPX + 30 + gScreenOffsetX, sPY + sPH - 30 + gScreenOffsetY);
          break;
        }
        case 1: AcceptName(); break;
        case 2:
          gPlayerNames[std::clamp(gNameEntryIndex, 0, 3)] = DefaultName();
          SavePlayerNames();
          CloseConfirmPanel();
          break;
        default:
          KitDeleteKeyInput(gNameInput);
          NewNameInput();
          break;
      }
      break;
    default: {
      PanelPart yes = gConfirmHovered == 1 ? kYes2 : kYes1;
      if (sPanel[yes].graph == -1) yes = gConfirmHovered == 1 ? kOk2 : kOk1;
      DrawPanelPart(yes, sX1, sY1);
      DrawPanelPart(gConfirmHovered == 2 ? kNo2 : kNo1, sX2, sY2);
      break;
    }
  }
}

void HitTestConfirmPanel() {
  gConfirmHovered = 0;
  // The name entry and the notice show only their OK button: the yes button's place is empty.
  const bool oneButton = gConfirmPanelType == kConfirmNameEntry || gConfirmPanelType == kConfirmNotice;
  if (!oneButton && PointInRect(gMouseX, gMouseY, sX1, sY1, sBW, sBH)) gConfirmHovered = 1;
  if (PointInRect(gMouseX, gMouseY, sX2, sY2, sBW, sBH)) gConfirmHovered = 2;
}

void ClickConfirmPanel(int buttons) {
  if (buttons & kMouseRight) {
    CloseConfirmPanel();
    return;
  }
  if ((buttons & kMouseLeft) == 0 || gConfirmHovered == 0) return;
  if (gConfirmHovered == 2) {
    if (gConfirmPanelType == kConfirmNameEntry)
      AcceptName();
    else
      CloseConfirmPanel();
    return;
  }
  const int type = gConfirmPanelType;
  switch (type) {
    case kConfirmExit:
      ReturnToScriptMode();
      gQuitRequested = 1;
      break;
    case kConfirmTitle:
      ReturnToScriptMode();
      CloseStaffRoll();
      gSystemVars[kS_PlayState] = 0;
      ChangeBackground("S000", 133);
      WaitTransition();
      JumpToScript("stitle", 0);
      break;
    case kConfirmOverwriteSave:
    case kConfirmDelete:
    case kConfirmLoad:
    case kConfirmOverwriteCopy:
      PerformConfirmedSlotAction();
      if (gConfirmPanelType != type) return;  // the action put up its own notice: it stays
      break;
    case kConfirmEndReplay: EndReplay(); break;
    default: break;
  }
  CloseConfirmPanel();
}

void CloseConfirmPanel() {
  FreePanelPictures();
  if (gConfirmPanelType == kConfirmNameEntry || gNameInput != -1) KitDeleteKeyInput(gNameInput);
  gNameInput = -1;
  gConfirmPanelType = kConfirmNone;
}

// What the entry draws follows the keys, but for its caret, which blinks by the clock: the rest
// ends by the frame that shows the caret's next change (frames of 16 ms; the frames slept through
// are not composed).
int32_t NameEntryStillSteps(int32_t limit) {
  const int32_t ms = KitKeyInputCaretChangeMs(gNameInput);
  if (ms < 0) return limit;
  return std::clamp((ms + 15) / 16 - 1, 0, limit);
}

void SavePlayerNames() {
  bool customised = false;
  for (int i = 0; i < 4; ++i) customised = customised || gPlayerNames[i] != gDefaultPlayerNames[i];
  gNamesCustomised = customised ? 1 : 0;
  gSystemVars[kS_NamesCustomised] = gNamesCustomised;
  for (int i = std::clamp(gNameEntryIndex, 0, 3); i < 4; ++i)
    RegistryWriteString(RegistryKeyOfGame(), gRegistrySection, "NAME" + std::to_string(i + 1),
                        gPlayerNames[i]);
}

// [SECTION] Resets

void ReturnToScriptMode() {
  switch (gOverlayScreen) {
    case kOverlayWindowHidden: gOverlayScreen = kOverlayNone; break;
    case kOverlayBacklog: CloseTextBacklog(); break;
    case kOverlayPageReplay: ClosePageReplayBacklog(); break;
    case kOverlayConfig: CloseConfigScreen(1); break;
    case kOverlaySaveLoad: CloseSaveScreen(); break;
    case kOverlayDictionary: CloseMonsterDictionary(); break;
    default: break;
  }
  EndBgZoomWithTheScript();
  DeleteFreeSprite(-1);
  gRerunScript = 0;
  DeleteLayerObject(-1);
  SetFaceGraphic("", 0);
  // The movie belongs to the script that started it: it ends with it.
  if (IsMoviePlaying()) EndMovie();
  StopVoice();
  StopSE();
  PlayBGM(0);
  StopLoopSE(0);
  gChoiceCancelTarget = 0;
  gSystemVars[kS_LoadTint] = 0;
  gSystemVars[kS_ForcedAuto] = 0;
  gSystemVars[kS_WindowShown] = 0;
  gSystemVars[kS_LayoutNumber] = -1;
  SetWindowLayout(0);
  gSystemVars[kS_AllLinesRead] = 0;
  if (gSystemVars[kS_PlayState] == 2) {  // a scene replay ends with it
    CloseViewer();
    gSystemVars[kS_PlayState] = 0;
  }
  switch (gGameMode) {
    case kModeChoice: EndTextChoices(); break;
    case kModeClickMap: EndClickMap(); break;
    case kModePictureSelect: ClosePictureSelect(); break;
    case kModeViewer: CloseViewer(); break;
    default: break;
  }
  if (gGameMode >= kModeChoice && gGameMode <= kModeViewer) gGameMode = kModeMessage;
  gWaitReason = kWaitNone;
  ClearMessage();
  // What the old script left running ends with it.
  ++gScriptChanges;  // the move loops and the step that runs them stop at their next frame
  gWaitTimer = 0;
  EndShake();
  EndWindowFade();      // the window as S14 has it now
  gBgmFadeCounter = 0;  // the music it faded is stopped with the script
}

namespace {

// Standing-character x positions, offsets from the screen's centre, for one to five characters:
// [0] a game 800 pixels wide, [1] every other width.
constexpr int kStandingOffsets[2][15] = {
    {0, -150, 150, -250, 0, 250, -250, -100, 100, 250, -300, -150, 0, 150, 300},
    {0, -200, 200, -320, 0, 320, -450, -150, 150, 450, -500, -250, 0, 250, 500},
};

// Default text colours when the configuration holds none: new text white, read text silver,
// then white and yellow pairs for choices, backlog and save panels.
constexpr uint32_t kDefaultTextColours[8] = {0xFFFFFFFF, 0xFFC0C0C0, 0xFFFFFFFF, 0xFFFFFF00,
                                             0xFFFFFFFF, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFF00};

// The message-window layout S184..S195 and the configuration index each comes from.
constexpr int kWindowLayoutSources[12] = {kC_WindowPos,     kC_WindowPos + 1, kC_TextOrigin,   kC_TextOrigin + 1,
                                           kC_TextArea,      kC_TextArea + 1,  kC_Cells,        kC_Cells + 1,
                                           kC_Pitch,         kC_Pitch + 1,     kC_NamePlatePos, kC_NamePlatePos + 1};

}  // namespace

void ResetGameVariables() {
  gVarV.fill(0);
  std::fill(gVarB.begin(), gVarB.begin() + kVarBCommonFirst, 0);  // the common B variables outlive the playthrough
  gFlagF.fill(0);
  gSystemVars.fill(0);
  gVarD.fill(0);
  gVarR.fill(0);
  gVarL.fill(0);
  gPlayerNames[9].clear();

  gSystemVars[kS_NamesCustomised] = gNamesCustomised;
  for (int i = 0; i < kS_AppendPresentCount; ++i)
    gSystemVars[kS_AppendPresent + i] = gAppendPresent[i];

  for (int i = 0; i < kS_TextColourCount; ++i)
    gSystemVars[kS_TextColours + i] = int32_t(uint32_t(gGameConfig[kC_TextColours + i]) | 0xFF000000u);

  if (gGameConfig[kC_CharacterXPercent] != 0) {
    for (int i = 0; i < 15; ++i) gSystemVars[kS_StandingX1 + i] = gGameConfig[kC_CharacterX + i];
  } else {
    const int centre = gGameWidth / 2;
    const int* offsets = kStandingOffsets[gGameWidth == 800 ? 0 : 1];
    for (int i = 0; i < 15; ++i) gSystemVars[kS_StandingX1 + i] = centre + offsets[i];
  }

  if (uint32_t(gSystemVars[kS_TextColours]) == 0xFF000000u)
    for (int i = 0; i < kS_TextColourCount; ++i)
      gSystemVars[kS_TextColours + i] = int32_t(kDefaultTextColours[i]);

  for (int i = 0; i < 12; ++i) gSystemVars[kS_WindowX + i] = gGameConfig[kWindowLayoutSources[i]];

  ReadRefreshRate();  // S16

  // A group without a variable (id 0) mirrors nothing; writing it would overwrite V0.
  for (int k = 0; k < 4; ++k)
    if (gSettingMirrorVars[k] != 0) WriteVariable(gSettingMirrorVars[k], gSettings[kG_Mirrors + k]);

  UpdateTextSpeedIndex();
  ClearBacklog();
}

// [SECTION] Reset for the tests

void ResetSystemState() {
  gConfirmImagePos = {};
  gVoiceFilterFollow = {};
  gSystemMenuEnabled = {};
  gSystemMenuHovered = gSystemMenuX = gSystemMenuY = 0;
  sMenuImage = sMenuGraph = -1;
  gScaleItemAdded = 0;
  sWindowMenuState = kMenuStateNormal;
  sWindowMenuHeld = false;
  gNameEntryIndex = gConfirmHovered = sConfirmNoteFrames = 0;
  gNameInput = -1;
  sPanel = {};
  sMessageIsPicture = false;
  sPX = sPY = sPW = sPH = sBW = sBH = 0;
  sX1 = sY1 = sX2 = sY2 = 0;
  sNameRefused = false;
}
