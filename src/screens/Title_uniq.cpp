#include "screens/Title_uniq.h"

#include <algorithm>
#include <cstdio>

#include "archive/Picture.h"
#include "core/Global.h"
#include "core/Sjis.h"
#include "core/Sub.h"
#include "kit/Draw.h"
#include "present/Graph.h"
#include "present/Makescr.h"
#include "present/Mmx.h"
#include "present/Text.h"
#include "script/Script.h"

namespace {

void RemakeGraph(KitHandle image, KitHandle& graph) {
  FreeGraph(graph);
  graph = KitGraphFromSoftImage(image);
}

}  // namespace

// [SECTION] Picture select

void PictureSelectTick() {}
void ClickPictureSelect(int) {}
void HitTestPictureSelect() {}
void PictureSelectButtonUp() {}
void PictureSelectWheel() {}
void ClosePictureSelect() {}

// [SECTION] Monster dictionary

DictionaryState gDictionaryState;

namespace {

struct DictionaryButton {
  const char* normal;
  const char* highlight;
  int x, y, x2, y2;  // x2, y2 exclusive
};
constexpr DictionaryButton kDictionaryButtonTable[kDictionaryButtons] = {
    {"SYS_MP_BAR", "SYS_MP_CUR", 1086, 68, 1098, 578},
    {"SYS_MP_BACK1", "SYS_MP_BACK2", 101, 328, 140, 392},
    {"SYS_MP_NEXT1", "SYS_MP_NEXT2", 1141, 328, 1180, 392},
    {"SYS_MP_EXIT1", "SYS_MP_EXIT2", 1167, 643, 1244, 703},
    {"SYS_MP_UP1", "SYS_MP_UP2", 1079, 607, 1105, 633},
    {"SYS_MP_DOWN1", "SYS_MP_DOWN2", 1079, 639, 1105, 665},
};
enum { kButtonBar = 1, kButtonPrevious, kButtonNext, kButtonExit, kButtonUp, kButtonDown };
enum { kHeldNone = 0, kHeldUp, kHeldDown, kHeldBar };

// Where the opening looks for the first met entry when no page is current.
constexpr int kDictionaryPageOrder[] = {23, 10, 24, 22, 14, 6,  2,  39, 13, 7,  9,  41, 21,
                                        12, 25, 8,  30, 3,  18, 29, 40, 38, 26, 28, 15, 4,
                                        1,  31, 33, 32, 34, 11, 5,  16, 42, 27, 37, 36, 43,
                                        35, 17, 45, 44, 19, 20, 46, 47, 48, 49, 50};
constexpr int kPageOrderCount = sizeof(kDictionaryPageOrder) / sizeof(kDictionaryPageOrder[0]);

constexpr int kMetFlagBase = 500;      // E(500 + n): entry n has been met
constexpr int kPageOutcomeVar = 100;   // V100: 1 met before, 2 new
constexpr int kRowHeight = 30;
constexpr int kTextWidth = 380;
constexpr int kTextWindowHeight = 570;
constexpr int kTextX = 680, kTextY = 77;
constexpr int kPictureX = 176, kPictureY = 40;
constexpr int kBarTop = 68, kBarTravel = 510;
constexpr int kThumbX = 1079, kThumbLift = 8;
constexpr int kScrollStep = 30;  // a wheel notch
constexpr int kHeldStep = 8;     // a frame with up or down held
constexpr int kHeaderLines = 10; // the "MAX" line stands among these
constexpr uint32_t kRowColour = 0xFFFFFFFFu;
constexpr int kRowTextSize = 18;

bool IsMet(int64_t n) { return n >= 1 && n <= kDictionaryEntryLimit && TestEFlag(int32_t(kMetFlagBase + n)); }

// Entries the page steps cycle through: past 499 none can have been met, so a larger page count
// changes nothing but the time the search would take.
int32_t CycleLength() { return std::min(gDictionaryState.pageCount, kDictionaryEntryLimit); }

int32_t ScrollLimit() { return std::max(gDictionaryState.textHeight - kTextWindowHeight, 0); }
bool CanScroll() { return gDictionaryState.textHeight > kTextWindowHeight; }

// The scroll position the bar gives for the pointer's height, within the text.
int32_t ScrollAtPointer() {
  const int64_t s = int64_t(ScrollLimit()) * (int64_t(gMouseY) - kBarTop) / kBarTravel;
  return static_cast<int32_t>(std::clamp<int64_t>(s, 0, ScrollLimit()));
}

// The next met entry from the current page, by number, cyclically; step +1 next, -1 previous.
void StepToMetEntry(int step) {
  DictionaryState& d = gDictionaryState;
  const int64_t count = CycleLength();
  for (int64_t i = 1; i <= count; i++) {
    const int64_t candidate = step > 0 ? (d.page + i - 1) % count + 1 : (d.page + count - i - 1) % count + 1;
    if (IsMet(candidate)) {
      d.page = static_cast<int32_t>(candidate);
      return;
    }
  }
}

}  // namespace

void RegisterDictionaryEntry(int32_t n) {
  if (n == 0) {
    OpenMonsterDictionary();
    return;
  }
  if (n < 1 || n > kDictionaryEntryLimit) {
    ReportScriptMessage(kReportRuntime, "DICT " + std::to_string(n) + ": no such dictionary entry");
    return;
  }
  DictionaryState& d = gDictionaryState;
  d.page = n;
  gVarV[kPageOutcomeVar] = IsMet(n) ? 1 : 2;
  SetEFlag(kMetFlagBase + n);
}

void OpenMonsterDictionary() {
  DictionaryState& d = gDictionaryState;
  d.textLines.clear();
  if (LoadScriptIntoSlot("mon_dic", 1) == 0) d.textLines = gScriptSlots[1].strings;
  const size_t header = std::min(d.textLines.size(), size_t(kHeaderLines));
  for (size_t i = 0; i < header; i++) {
    if (GetArg(d.textLines[i], 0) == "MAX") {
      d.pageCount = ParseInt(GetArg(d.textLines[i], 1));
      break;
    }
  }

  FreeSoftImage(d.baseImage);
  d.baseImage = LoadArchiveImage("sys_mp_base");
  for (const DictionaryButton& b : kDictionaryButtonTable) {
    KitHandle normal = LoadArchiveImage(b.normal);
    AlphaBlendSoftImage(d.baseImage, b.x, b.y, normal);
    FreeSoftImage(normal);
  }
  FreeSoftImage(d.pictureImage);
  FreeSoftImage(d.textImage);
  for (int i = 0; i < kDictionaryButtons; i++) {
    FreeSoftImage(d.highlightImages[i]);
    d.highlightImages[i] = LoadArchiveImage(kDictionaryButtonTable[i].highlight);
  }

  if (d.page == 0) {
    // Only the order table's own entries can be looked at, whatever the page count says.
    const int32_t looked = std::clamp(d.pageCount, 0, kPageOrderCount);
    for (int i = 0; i < looked; i++) {
      if (IsMet(kDictionaryPageOrder[i])) {
        d.page = kDictionaryPageOrder[i];
        break;
      }
    }
  }
  LoadDictionaryPage(0);
  RebuildDictionaryGraphics();
  gOverlayScreen = kOverlayDictionary;
  gComposeHooks.drawDictionary = DrawMonsterDictionary;
  RegisterGraphRebuildHook(kRebuildDictionary, RebuildDictionaryGraphics);
}

void LoadDictionaryPage(int remakeGraphs) {
  DictionaryState& d = gDictionaryState;
  char header[16];
  std::snprintf(header, sizeof header, ":%03d", d.page);
  const auto& lines = d.textLines;
  const auto at = std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& line) { return SjisEqualNoCase(line, header); });
  if (at == lines.end()) return;
  const auto first = at + 1;
  const auto last = std::find_if(first, lines.end(), [](const std::string& line) { return !line.empty() && line[0] == ':'; });
  const int64_t rows = last - first;

  FreeSoftImage(d.textImage);
  d.textHeight = static_cast<int32_t>(std::min<int64_t>(rows * kRowHeight, INT32_MAX));
  d.scroll = 0;
  // A page without rows has no text to show (the kit would refuse a picture of height 0 anyway).
  if (rows > 0) {
    d.textImage = KitCreateSoftImage(kTextWidth, d.textHeight);
    if (d.textImage != -1) {
      KitFillSoftImage(d.textImage, 0, 0, 0, 0);
      for (int64_t k = 0; k < rows; k++) {
        const std::string& row = first[k];
        if (!row.empty())
          DrawSmallTextToSoftImage(row, 0, static_cast<int>(k * kRowHeight), d.textImage, kRowColour,
                                   kRowTextSize, kRowTextSize);
      }
    }
  }
  FreeSoftImage(d.pictureImage);
  char picture[24];
  std::snprintf(picture, sizeof picture, "mondic%03d", d.page);
  d.pictureImage = LoadArchiveImage(picture);
  if (remakeGraphs) {
    RemakeGraph(d.textImage, d.textGraph);
    RemakeGraph(d.pictureImage, d.pictureGraph);
  }
}

void CloseMonsterDictionary() {
  DictionaryState& d = gDictionaryState;
  for (KitHandle* image : {&d.baseImage, &d.pictureImage, &d.textImage}) FreeSoftImage(*image);
  for (KitHandle* graph : {&d.baseGraph, &d.pictureGraph, &d.textGraph}) FreeGraph(*graph);
  for (int i = 0; i < kDictionaryButtons; i++) {
    FreeSoftImage(d.highlightImages[i]);
    FreeGraph(d.highlightGraphs[i]);
  }
  gOverlayScreen = kOverlayNone;
  d.textLines.clear();
  d.textLines.shrink_to_fit();
}

void ClickMonsterDictionary(int buttons) {
  DictionaryState& d = gDictionaryState;
  if (buttons & kMouseRight) {
    CloseMonsterDictionary();
    return;
  }
  if ((buttons & kMouseLeft) == 0) return;
  switch (d.hovered) {
    case kButtonBar:
      if (CanScroll()) {
        d.heldButton = kHeldBar;
        d.scroll = ScrollAtPointer();
      }
      break;
    case kButtonPrevious:
      StepToMetEntry(-1);
      LoadDictionaryPage(1);
      break;
    case kButtonNext:
      StepToMetEntry(+1);
      LoadDictionaryPage(1);
      break;
    case kButtonExit: CloseMonsterDictionary(); break;
    case kButtonUp: d.heldButton = kHeldUp; break;
    case kButtonDown: d.heldButton = kHeldDown; break;
    default: break;
  }
}

void ReleaseDictionaryButton() { gDictionaryState.heldButton = kHeldNone; }

void HitTestMonsterDictionary() {
  DictionaryState& d = gDictionaryState;
  if (d.heldButton == kHeldBar) {
    d.scroll = ScrollAtPointer();
    return;
  }
  for (int i = 0; i < kDictionaryButtons; i++) {
    const DictionaryButton& b = kDictionaryButtonTable[i];
    if (gMouseX >= b.x && gMouseX < b.x2 && gMouseY >= b.y && gMouseY < b.y2) {
      d.hovered = i + 1;
      return;
    }
  }
}

void ScrollDictionaryByWheel() {
  DictionaryState& d = gDictionaryState;
  if (!CanScroll()) return;
  if (gWheelDelta < 0)
    d.scroll = std::min(d.scroll + kScrollStep, ScrollLimit());
  else
    d.scroll = std::max(d.scroll - kScrollStep, 0);
}

void MonsterDictionaryTick() {
  DictionaryState& d = gDictionaryState;
  if (!CanScroll()) return;
  if (d.heldButton == kHeldUp) d.scroll = std::max(d.scroll - kHeldStep, 0);
  if (d.heldButton == kHeldDown) d.scroll = std::min(d.scroll + kHeldStep, ScrollLimit());
}

void DrawMonsterDictionary() {
  const DictionaryState& d = gDictionaryState;
  const int ox = gScreenOffsetX, oy = gScreenOffsetY;
  KitSetBlendMode(1, 255);
  KitDrawGraph(ox, oy, d.baseGraph, 0);
  KitDrawGraph(kPictureX + ox, kPictureY + oy, d.pictureGraph, 1);
  KitDrawGraphRegion(kTextX + ox, kTextY + oy, 0, d.scroll, kTextWidth, kTextWindowHeight, d.textGraph, 1, 0);
  if (CanScroll()) {
    const int64_t thumbY = kBarTop + int64_t(d.scroll) * kBarTravel / ScrollLimit() - kThumbLift;
    KitDrawGraph(kThumbX + ox, static_cast<int>(thumbY) + oy, d.highlightGraphs[kButtonBar - 1], 1);
  }
  if (d.hovered >= kButtonPrevious && d.hovered <= kDictionaryButtons) {
    const DictionaryButton& b = kDictionaryButtonTable[d.hovered - 1];
    KitDrawGraph(b.x + ox, b.y + oy, d.highlightGraphs[d.hovered - 1], 1);
  }
}

void RebuildDictionaryGraphics() {
  DictionaryState& d = gDictionaryState;
  RemakeGraph(d.baseImage, d.baseGraph);
  RemakeGraph(d.pictureImage, d.pictureGraph);
  RemakeGraph(d.textImage, d.textGraph);
  for (int i = 0; i < kDictionaryButtons; i++) RemakeGraph(d.highlightImages[i], d.highlightGraphs[i]);
}

// [SECTION] Hooks

void TitleUniqInitHook() {}
