// Title_uniq.cpp -- the game's own screens: picture select, monster dictionary and game hooks.
#include "screens/Title_uniq.h"
#include "screens/Title_uniq_state.h"

#include <algorithm>
#include <cstdio>

#include "archive/Picture.h"
#include "core/Global.h"
#include "core/Report.h"
#include "core/Sjis.h"
#include "core/Sub.h"
#include "kit/Draw.h"
#include "kit/Rect.h"
#include "present/Graph.h"
#include "present/Mmx.h"
#include "present/Text.h"
#include "screens/SaveScreen.h"
#include "screens/System.h"
#include "script/Script.h"

namespace {

}  // namespace

// [SECTION] Picture select

PictureSelectState gPictureSelect;

namespace {

struct TilePlace {
  int x, y;
};
constexpr TilePlace kTilePlaces[kPictureSelectTiles] = {{40, 24}, {664, 24}, {40, 372}, {664, 372}};
constexpr int kChosenValueVar = 100;  // V100: the chosen tile's value; V101..V104 the tiles'
constexpr int kZoomStep = 32;         // a frame
constexpr int kZoomReverseStep = 48;  // a frame while shrinking back (net 16)
constexpr int kZoomFull = 256;
constexpr int kZoomFadeStart = 1256;
constexpr int kZoomComplete = 3000;   // a left click mid-zoom: the fade is over at the next frame

int32_t TileValue(int tile) { return gVarV[kChosenValueVar + tile]; }

void FreeZoom() {
  FreeSoftImage(gPictureSelect.zoomImage);
  FreeGraph(gPictureSelect.zoomGraph);
}

// The zoom's rectangle at progress a (0 the tile, 256 the whole screen); products truncate toward
// zero.
void DrawZoom(int32_t a) {
  const PictureSelectState& p = gPictureSelect;
  const TilePlace t = kTilePlaces[p.zoomTile - 1];
  const int64_t w = gGameWidth, h = gGameHeight;
  const int64_t x1 = int64_t(t.x) * (kZoomFull - a) / kZoomFull;
  const int64_t y1 = int64_t(t.y) * (kZoomFull - a) / kZoomFull;
  const int64_t x2 = (w - t.x - kTileWidth) * a / kZoomFull + t.x + kTileWidth;
  const int64_t y2 = (h - t.y - kTileHeight) * a / kZoomFull + t.y + kTileHeight;
  const int ox = gScreenOffsetX, oy = gScreenOffsetY;
  KitDrawGraphStretched(int(x1) + ox, int(y1) + oy, int(x2) + ox, int(y2) + oy, p.zoomGraph, 0);
}

}  // namespace

void OpenPictureSelect(const std::string&) {
  PictureSelectState& p = gPictureSelect;
  FlushGraphics(0);
  if (gPictureHooks.startTransition) gPictureHooks.startTransition(2);  // a cross-fade into it
  gSystemVars[kS_WindowShown] = 0;
  p.zoomReversing = 0;
  FreeSoftImage(p.baseImage);
  p.baseImage = LoadArchiveImage("qz7_csbase");
  for (int i = 0; i < kPictureSelectTiles; i++) {
    FreeSoftImage(p.tileImages[i]);
    const int32_t value = TileValue(i + 1);
    if (value == 0) continue;
    const char letter = static_cast<char>('A' + std::min(value - 1, 10));
    p.tileNames[i] = std::string("QZ7_CS") + letter;
    KitHandle off = LoadArchiveImage(p.tileNames[i] + "_OFF");
    AlphaBlendSoftImage(p.baseImage, kTilePlaces[i].x, kTilePlaces[i].y, off);
    FreeSoftImage(off);
    p.tileImages[i] = LoadArchiveImage(p.tileNames[i] + "_ON");
  }
  RebuildPictureSelectGraphics();
  // The pointer's tile of the last opening may not be offered now: a click before it moves
  // must find the tile under it.
  HitTestPictureSelect();
  gSystemVars[kS_SaveControl] = 0;
  SetWindowMenuState(kMenuStateNormal);
  gGameMode = kModePictureSelect;
  AutoSaveAndTell();
  p.zoomCounter = 0;
  gSkipMode = 0;
}

void HitTestPictureSelect() {
  PictureSelectState& p = gPictureSelect;
  p.hovered = 0;
  for (int i = 0; i < kPictureSelectTiles; i++) {
    const TilePlace t = kTilePlaces[i];
    if (TileValue(i + 1) != 0 && PointInRect(gMouseX, gMouseY, t.x, t.y, kTileWidth, kTileHeight)) {
      p.hovered = i + 1;
      return;
    }
  }
}

void ClickPictureSelect(int buttons) {
  PictureSelectState& p = gPictureSelect;
  if (p.hovered == 0) return;
  if (p.zoomCounter == 0) {
    if (TileValue(p.hovered) == 0) return;  // not offered: never chosen
    p.zoomCounter = 1;
    // The zoom keeps the tile clicked: the pointer may wander off it (or off every tile) meanwhile.
    p.zoomTile = p.hovered;
    p.zoomImage = LoadArchiveImage(p.tileNames[p.hovered - 1]);
    p.zoomGraph = KitGraphFromSoftImage(p.zoomImage);
    gVarV[kChosenValueVar] = static_cast<int16_t>(TileValue(p.hovered));
  } else if (buttons & kMouseRight) {
    p.zoomCounter = std::min(p.zoomCounter, kZoomFull);
    p.zoomReversing = 1;
  } else if (buttons & kMouseLeft) {
    p.zoomCounter = kZoomComplete;
  }
}

void DrawPictureSelect() {
  PictureSelectState& p = gPictureSelect;
  const int ox = gScreenOffsetX, oy = gScreenOffsetY;
  KitSetBlendMode(1, 255);
  // Nothing here is drawn with its own transparency.
  if (p.zoomCounter < kZoomFull) KitDrawGraph(ox, oy, p.baseGraph, 0);
  if (p.zoomCounter == 0) {
    if (p.hovered != 0) {
      const TilePlace t = kTilePlaces[p.hovered - 1];
      KitDrawGraph(t.x + ox, t.y + oy, p.tileGraphs[p.hovered - 1], 0);
    }
    return;
  }
  if (p.zoomReversing) {
    p.zoomCounter -= kZoomReverseStep;
    if (p.zoomCounter < 0) {
      FreeZoom();
      p.zoomReversing = 0;
      p.zoomCounter = 0;
      return;  // the choice is open again
    }
  }
  p.zoomCounter += kZoomStep;
  const int32_t a = std::clamp(p.zoomCounter, 0, kZoomFull);
  if (p.zoomCounter >= kZoomFadeStart) {
    const int32_t fade = 255 - (p.zoomCounter - kZoomFadeStart) / 2;
    if (fade < 0) {
      ClosePictureSelect();
      return;
    }
    KitSetBlendMode(1, fade);
  }
  DrawZoom(a);
  KitSetBlendMode(1, 255);
}

void ClosePictureSelect() {
  PictureSelectState& p = gPictureSelect;
  FreeGraph(p.baseGraph);
  FreeSoftImage(p.baseImage);
  for (int i = 0; i < kPictureSelectTiles; i++) {
    FreeGraph(p.tileGraphs[i]);
    FreeSoftImage(p.tileImages[i]);
  }
  FreeZoom();
  gGameMode = kModeMessage;
}

// The zoom's graph is not made again: after a rebuild the zoom runs on unseen.
void RebuildPictureSelectGraphics() {
  PictureSelectState& p = gPictureSelect;
  RemakeGraph(p.baseImage, p.baseGraph);
  for (int i = 0; i < kPictureSelectTiles; i++) RemakeGraph(p.tileImages[i], p.tileGraphs[i]);
}

void SavePictureSelectBase(KitHandle snapshot) { CopySoftImageAt(snapshot, 0, 0, gPictureSelect.baseImage); }

void PictureSelectButtonUp() {}
void PictureSelectWheel() {}
void PictureSelectTick() {}

bool PictureSelectStandsStill() { return gPictureSelect.zoomCounter == 0; }  // no chosen picture zooming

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
  // Like every screen, the dictionary greys the window menu: a save or the settings chosen there
  // would open under it.
  SetWindowMenuState(kMenuStateScreenOpen);
  gOverlayScreen = kOverlayDictionary;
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
  SetWindowMenuState(kMenuStateNormal);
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
    if (PointInCorners(gMouseX, gMouseY, b.x, b.y, b.x2, b.y2)) {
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

bool DictionaryStandsStill() { return gDictionaryState.heldButton == 0; }  // scrolls while held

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

// [SECTION] Reset for the tests

void ResetTitleUniqState() {
  gDictionaryState = DictionaryState{};
  gPictureSelect = PictureSelectState{};
}
