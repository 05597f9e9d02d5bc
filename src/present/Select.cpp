// Select.cpp -- text choices and click maps: their areas, hover test, drawing and confirmation.
#include "present/Select.h"
#include "present/Select_state.h"

#include <algorithm>
#include <string>
#include <vector>

#include "archive/Picture.h"
#include "core/Global.h"
#include "core/Report.h"
#include "core/Sjis.h"
#include "core/Sub.h"
#include "kit/Draw.h"
#include "kit/Rect.h"
#include "present/Graph.h"
#include "present/Makescr.h"
#include "present/Sound.h"
#include "present/Text.h"
#include "present/Transition.h"
#include "present/Win.h"
#include "script/Script.h"

// Areas of the current text choices or click map, the first gChoiceCount of them in use.
std::array<ChoiceArea, kMaxChoiceAreas> gChoiceAreas;
int32_t gChoiceCount = 0;
// 1-based index of the area under the pointer; 0 when none.
int32_t gHoveredChoice = 0;
std::array<TextChoice, kMaxChoiceAreas> gTextChoices;
ClickMap gClickMap;
// Script position that a right click jumps to; 0 means the right button does nothing.
int32_t gChoiceCancelTarget = 0;
// Optional hook run as text choices start, and as a click map starts while play state 1 holds.
void (*gAutoSaveBeforeChoice)() = nullptr;

namespace {

// When the _MAP script's first line is this mark, type 0 area lines are accepted.
constexpr char kOldMapMark[] = "#RULE_MAP_OLD";

// Frame graphs shared by every text choice, the hover one drawn instead of the plain one for the
// hovered choice.
KitHandle sFrameGraph = -1, sHoverFrameGraph = -1;

void SizeOf(KitHandle image, int32_t* w, int32_t* h) {
  int iw = 0, ih = 0;
  // An invalid handle or a failed size query gives 0 x 0.
  if (image < 0 || KitGetSoftImageSize(image, &iw, &ih) != 0) iw = ih = 0;
  *w = iw;
  *h = ih;
}

// The pointer onto the first area (its screen place includes the picture offset).
void MovePointerToFirstArea() {
  // The +1 puts the pointer just inside the area's top-left corner; the sums run in 64 bits and
  // are clamped.
  if (gSettings[kG_MouseToChoice] == 0 || gChoiceCount == 0) return;
  KitSetMousePoint(ClampToInt(int64_t(gChoiceAreas[0].left) + 1 + gScreenOffsetX),
                   ClampToInt(int64_t(gChoiceAreas[0].top) + 1 + gScreenOffsetY));
}

void FreeClickMapPictures() {
  FreeSoftImage(gClickMap.base);
  FreeGraph(gClickMap.baseGraph);
  FreeSoftImage(gClickMap.hover);
  FreeGraph(gClickMap.hoverGraph);
  for (int i = 0; i < kClickMapParts; ++i) {
    FreeSoftImage(gClickMap.parts[i]);
    FreeGraph(gClickMap.partGraphs[i]);
    gClickMap.partWidth[i] = gClickMap.partHeight[i] = 0;
  }
}

// A line shorter than the word compares unequal, so only whole prefixes match.
bool Begins(const std::string& line, const char* word) { return line.compare(0, std::char_traits<char>::length(word), word) == 0; }

}  // namespace

// [SECTION] Rebuild steps

void RemakeChoiceGraphs() {
  // Rebuilds the graphs of whichever selection the game mode shows; click-map parts start at 1, as
  // no part 0 is ever loaded.
  if (gGameMode == kModeChoice) {
    RemakeGraph(gChoiceFrameImage, sFrameGraph);
    RemakeGraph(gChoiceHoverImage, sHoverFrameGraph);
    for (int i = 0; i < gChoiceCount; ++i) {
      TextChoice& c = gTextChoices[static_cast<size_t>(i)];
      RemakeGraph(c.image, c.graph);
      RemakeGraph(c.hoverImage, c.hoverGraph);
    }
  } else if (gGameMode == kModeClickMap) {
    RemakeGraph(gClickMap.base, gClickMap.baseGraph);
    RemakeGraph(gClickMap.hover, gClickMap.hoverGraph);
    for (int i = 1; i < kClickMapParts; ++i) RemakeGraph(gClickMap.parts[i], gClickMap.partGraphs[i]);
  }
}

// Drops every graph handle without freeing it; a later RemakeChoiceGraphs rebuilds them from the
// soft images still held.
void ForgetChoiceGraphs() {
  sFrameGraph = sHoverFrameGraph = -1;
  for (TextChoice& c : gTextChoices) c.graph = c.hoverGraph = -1;
  gClickMap.baseGraph = gClickMap.hoverGraph = -1;
  gClickMap.partGraphs.fill(-1);
}

// [SECTION] Text choices

void StartTextChoices() {
  // The block depth is clamped into the option rows, so an out-of-range depth reads the nearest
  // row.
  const int depth = std::clamp(gBlockDepth, 0, kBlockRows - 1);
  const SelectRow& row = gSelectOptions.rows[depth];
  const int count = std::clamp(row.offered, 0, kMaxChoiceAreas);
  gChoiceCancelTarget = gSelectOptions.cancelPosition;
  if (gNamePlateState != 1) gNamePlateText.clear();
  StartTransition(2);
  RemakeGraph(gChoiceFrameImage, sFrameGraph);
  RemakeGraph(gChoiceHoverImage, sHoverFrameGraph);
  int32_t fw = 0, fh = 0;
  SizeOf(gChoiceFrameImage, &fw, &fh);
  // The centre line of the choices: the configured value, else half of the window-position entry
  // after kC_WindowPos while the window shows, else half the game height.
  int64_t centre = gGameConfig[kC_ChoiceCentre];
  if (centre == 0)
    centre = gSystemVars[kS_WindowShown] != 0 ? gGameConfig[kC_WindowPos + 1] / 2 : gGameHeight / 2;
  // Defaults are written back into gGameConfig, so they stay for later choices.
  if (gGameConfig[kC_ChoiceLeft] == 0) gGameConfig[kC_ChoiceLeft] = (gGameWidth - fw) / 2;
  if (gGameConfig[kC_ChoiceSpacing] == 0) gGameConfig[kC_ChoiceSpacing] = 20;
  // Worked layout: 3 choices, frame height 40, spacing 20 give step 60; with centre 240 the tops
  // are 240 - 90 = 150, 210 and 270.
  const int64_t step = int64_t(fh) + gGameConfig[kC_ChoiceSpacing];
  const int pitch = gGlyphAtlas.cellWidth + 4;
  for (int i = 0; i < count; ++i) {
    TextChoice& c = gTextChoices[static_cast<size_t>(i)];
    FreeSoftImage(c.image);
    FreeSoftImage(c.hoverImage);
    // Each choice gets its own picture of the frame's size, filled with zeros before its text is
    // drawn in.
    c.image = KitCreateSoftImage(fw, fh);
    c.hoverImage = KitCreateSoftImage(fw, fh);
    for (KitHandle image : {c.image, c.hoverImage})
      if (image >= 0) KitFillSoftImage(image, 0, 0, 0, 0);
    const std::string& text = row.texts[i];
    if (c.image >= 0)
      DrawCentredChoiceText(text, gGameConfig[kC_ChoiceTextY], pitch, c.image,
                            static_cast<uint32_t>(gSystemVars[kS_ColourChoice]));
    if (c.hoverImage >= 0)
      DrawCentredChoiceText(text, gGameConfig[kC_ChoiceTextY], pitch, c.hoverImage,
                            static_cast<uint32_t>(gSystemVars[kS_ColourChoice + 1]));
    RemakeGraph(c.image, c.graph);
    RemakeGraph(c.hoverImage, c.hoverGraph);
    ChoiceArea& a = gChoiceAreas[static_cast<size_t>(i)];
    a = ChoiceArea{};
    a.top = ClampToInt(centre + step * i - (count * step) / 2);
    a.bottom = ClampToInt(int64_t(a.top) + fh);
    a.left = gGameConfig[kC_ChoiceLeft];
    a.right = ClampToInt(int64_t(a.left) + fw);
  }
  // The count and the hover are set only after every area is built, and the mode after them.
  gChoiceCount = count;
  gHoveredChoice = 0;
  MovePointerToFirstArea();
  gGameMode = kModeChoice;
  if (gAutoSaveBeforeChoice) gAutoSaveBeforeChoice();
}

void DrawTextChoices() {
  const int64_t ox = gScreenOffsetX, oy = gScreenOffsetY;
  for (int i = 0; i < gChoiceCount; ++i) {
    const ChoiceArea& a = gChoiceAreas[static_cast<size_t>(i)];
    const TextChoice& c = gTextChoices[static_cast<size_t>(i)];
    const bool hovered = gHoveredChoice == i + 1;
    // Without a hover frame the plain frame is drawn under the hovered choice too.
    const KitHandle frame = hovered && sHoverFrameGraph >= 0 ? sHoverFrameGraph : sFrameGraph;
    const int x = ClampToInt(ox + a.left), y = ClampToInt(oy + a.top);
    if (frame >= 0) KitDrawGraph(x, y, frame, 1);
    const KitHandle text = hovered ? c.hoverGraph : c.graph;
    if (text >= 0) KitDrawGraph(x, y, text, 1);
  }
}

void EndTextChoices() {
  FreeGraph(sFrameGraph);
  FreeGraph(sHoverFrameGraph);
  gChoiceCancelTarget = 0;
  for (TextChoice& c : gTextChoices) {
    FreeSoftImage(c.image);
    FreeSoftImage(c.hoverImage);
    FreeGraph(c.graph);
    FreeGraph(c.hoverGraph);
  }
  gChoiceCount = 0;
  gHoveredChoice = 0;
  // Skip mode stops at a choice unless the setting keeps it.
  if (gSettings[kG_KeepSkipping] == 0) gSkipMode = 0;
  ClearMessage();
}

// [SECTION] Click maps

void StartClickMap(const std::string& name) {
  gChoiceCancelTarget = 0;
  gClickMap.type = 0;
  if (gSystemVars[kS_PlayState] == 1 && gAutoSaveBeforeChoice) gAutoSaveBeforeChoice();
  // If the map script fails to load, the function returns with the game mode unchanged and no
  // transition started.
  if (LoadScriptIntoSlot("_MAP", 1) != 0) return;
  const std::vector<std::string> lines = gScriptSlots[1].strings;
  const bool oldFormat = !lines.empty() && lines[0] == kOldMapMark;
  // The map is the block whose line is exactly ':' plus the upper-cased name.
  const std::string header = ":" + SjisUpper(name);
  size_t at = 0;
  while (at < lines.size() && lines[at] != header) ++at;
  // An unknown map reports and returns before any transition or picture is touched.
  if (at == lines.size()) {
    ReportScriptMessage(kReportRuntime, "CMAP " + name + " \x82\xaa\x82\xc8\x82\xa2");  // "がない"
    gHoveredChoice = 0;
    return;
  }
  StartTransition(4);
  FreeClickMapPictures();
  gClickMap.baseName.clear();
  const int depth = std::clamp(gBlockDepth, 0, kBlockRows - 1);
  const int offered = std::clamp(gSelectOptions.rows[depth].offered, 0, kMaxChoiceAreas);
  int areas = 0;
  // Counted for every area line, skipped ones too, so the nth area line always belongs to option
  // n.
  int option = 0;  // option of the block the next area line belongs to, in source order
  // Scanning stops at the next ':' line, the header of the following map.
  for (size_t i = at + 1; i < lines.size() && (lines[i].empty() || lines[i][0] != ':'); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) continue;
    if (Begins(line, "TYPE:")) {
      gClickMap.type = GetArgInt(line, 1);
    } else if (Begins(line, "GPARTS:")) {
      gClickMap.baseName = GetArg(line, 1);
      FreeSoftImage(gClickMap.base);
      gClickMap.base = LoadArchiveImage(gClickMap.baseName);
      for (int p = 1; p < kClickMapParts; ++p) {
        const std::string part = GetArg(line, p + 1);
        if (part.empty()) break;
        FreeSoftImage(gClickMap.parts[p]);
        gClickMap.parts[p] = LoadArchiveImage(part);
        SizeOf(gClickMap.parts[p], &gClickMap.partWidth[p], &gClickMap.partHeight[p]);
      }
    } else if (Begins(line, "GRA:")) {
      gClickMap.baseName = GetArg(line, 1);
      FreeSoftImage(gClickMap.base);
      gClickMap.base = LoadArchiveImage(gClickMap.baseName);
      FreeSoftImage(gClickMap.hover);
      gClickMap.hover = LoadArchiveImage(GetArg(line, 2));
    } else {
      // An area line: only as many as the block offers; lines of hidden options are passed over.
      const int mine = option++;
      // Areas go only to visible options and stop at the number the block offers; later lines
      // still advance the option count.
      if (mine >= kMaxChoiceAreas || gSelectOptions.visible[mine] == 0 || areas >= offered) continue;
      if (gClickMap.type == 0 && !oldFormat) continue;
      if (gClickMap.type != 0 && gClickMap.type != 1) continue;
      ChoiceArea& a = gChoiceAreas[static_cast<size_t>(areas++)];
      // Read before the reset: the fade flag of whatever area last used this slot, kept when the
      // flag field is neither '*' nor '0'.
      const int32_t keptFade = a.fade;  // the old format keeps an entry's flag unless it says
      a = ChoiceArea{};
      if (gClickMap.type == 1) {
        a.left = GetArgInt(line, 0);
        a.top = GetArgInt(line, 1);
        a.part = GetArgInt(line, 2);
        a.hoverX = GetArgInt(line, 3);
        a.hoverY = GetArgInt(line, 4);
        a.hoverPart = GetArgInt(line, 5);
        // A part outside 1-19 or missing gives an empty area that still holds its option's place.
        const bool known = a.part >= 1 && a.part < kClickMapParts && gClickMap.parts[a.part] >= 0;
        a.right = ClampToInt(int64_t(a.left) + (known ? gClickMap.partWidth[a.part] : 0));
        a.bottom = ClampToInt(int64_t(a.top) + (known ? gClickMap.partHeight[a.part] : 0));
      } else {
        const std::string flag = GetArg(line, 0);
        a.fade = !flag.empty() && flag[0] == '*' ? 1 : !flag.empty() && flag[0] == '0' ? 0 : keptFade;
        a.left = GetArgInt(line, 1);
        a.top = GetArgInt(line, 2);
        a.right = GetArgInt(line, 3);
        a.bottom = GetArgInt(line, 4);
        // Hover coordinates default to the area's own corner, so the hover picture's matching
        // region is shown.
        a.hoverX = GetArg(line, 5).empty() ? a.left : GetArgInt(line, 5);
        a.hoverY = GetArg(line, 6).empty() ? a.top : GetArgInt(line, 6);
      }
    }
  }
  gChoiceCount = areas;
  gHoveredChoice = 0;
  MovePointerToFirstArea();
  // The mode is set first because RemakeChoiceGraphs only builds the click-map graphs in click-map
  // mode.
  gGameMode = kModeClickMap;
  RemakeChoiceGraphs();
}

void DrawClickMap() {
  const int64_t ox = gScreenOffsetX, oy = gScreenOffsetY;
  if (gClickMap.baseGraph >= 0) KitDrawGraph(ClampToInt(ox), ClampToInt(oy), gClickMap.baseGraph, 0);
  if (gClickMap.type == 0) {
    DrawLayerObjects(1);
    for (int i = 0; i < gChoiceCount; ++i) {
      ChoiceArea& a = gChoiceAreas[static_cast<size_t>(i)];
      int opacity = 0;
      // Hovering sets level 16. Once left, a fading area (fade 1) shows 255, then 240 and so on
      // down to 16 over 16 frames; any other shows 255 for one frame and then nothing.
      if (gHoveredChoice == i + 1) {
        a.level = 16;
        opacity = 255;
      } else if (a.level != 0) {
        opacity = std::min(255, a.level * 16);
        a.level = std::max(0, a.level - (a.fade == 1 ? 1 : 16));
      }
      if (opacity == 0 || gClickMap.hoverGraph < 0) continue;
      KitSetBlendMode(1, opacity);
      KitDrawGraphRegion(ClampToInt(ox + a.left), ClampToInt(oy + a.top), a.hoverX, a.hoverY,
                         ClampToInt(int64_t(a.right) - a.left), ClampToInt(int64_t(a.bottom) - a.top),
                         gClickMap.hoverGraph, 1, 0);
    }
    // Restores full opacity so the layer objects after this are not drawn faded.
    KitSetBlendMode(1, 255);
    DrawLayerObjects(2);
  } else if (gClickMap.type == 1) {
    // Part numbers outside 1 to 19 map to no graph, so such areas draw nothing.
    auto partGraph = [](int p) { return p >= 1 && p < kClickMapParts ? gClickMap.partGraphs[p] : KitHandle(-1); };
    for (int i = 0; i < gChoiceCount; ++i) {
      const ChoiceArea& a = gChoiceAreas[static_cast<size_t>(i)];
      if (partGraph(a.part) >= 0) KitDrawGraph(ClampToInt(ox + a.left), ClampToInt(oy + a.top), partGraph(a.part), 1);
    }
    // The hovered area's hover part is drawn last, over all the plain parts.
    if (gHoveredChoice >= 1 && gHoveredChoice <= gChoiceCount) {
      const ChoiceArea& a = gChoiceAreas[static_cast<size_t>(gHoveredChoice - 1)];
      if (partGraph(a.hoverPart) >= 0)
        KitDrawGraph(ClampToInt(ox + a.hoverX), ClampToInt(oy + a.hoverY), partGraph(a.hoverPart), 1);
    }
  }
}

void EndClickMap() {
  gChoiceCancelTarget = 0;
  gHoveredChoice = 0;
  for (ChoiceArea& a : gChoiceAreas) a.level = 0;
  // The map's picture stays on screen as the background's view, as a pan's last view does, so
  // that a rebuild shows it too. It is no background by name: a name like a colour's stays a
  // picture, and the gallery does not count it.
  const KitHandle base = gClickMap.base;
  // Detached before FreeClickMapPictures so the base picture survives and passes to
  // KeepBackgroundView.
  gClickMap.base = -1;
  FreeClickMapPictures();
  gChoiceCount = 0;
  KeepBackgroundView(base);
}

// [SECTION] Hover and confirmation

void HitTestChoices() {
  int hovered = 0;
  for (int i = 0; i < gChoiceCount; ++i) {
    const ChoiceArea& a = gChoiceAreas[static_cast<size_t>(i)];
    // The first area containing the pointer wins where areas overlap.
    if (PointInCorners(gMouseX, gMouseY, a.left, a.top, a.right, a.bottom)) {
      hovered = i + 1;
      break;
    }
  }
  // The hover sound plays only on entering a different area, not on leaving to none.
  if (hovered != 0 && hovered != gHoveredChoice) PlaySystemSE(kSystemSEHover);
  gHoveredChoice = hovered;
}

void ConfirmChoice(int buttons) {
  int32_t target = 0;
  // A right click with a cancel target takes precedence over a left click; the decide sound plays
  // only for a left-click choice.
  if ((buttons & 2) && gChoiceCancelTarget != 0) {
    target = gChoiceCancelTarget;
  } else if ((buttons & 1) && gHoveredChoice >= 1 && gHoveredChoice <= gChoiceCount) {
    PlaySystemSE(kSystemSEDecide);
    const int depth = std::clamp(gBlockDepth, 0, kBlockRows - 1);
    target = gSelectOptions.rows[depth].bodies[gHoveredChoice - 1];
  } else {
    return;
  }
  // The main script continues at the chosen body's position once the selection has been torn down.
  gScriptSlots[0].position = target;
  if (gGameMode == kModeChoice) EndTextChoices();
  else EndClickMap();
  gGameMode = kModeMessage;
}

// [SECTION] Reset for the tests

void ResetSelectState() {
  // Clears the hook, the graph handles and all areas, choices and map state back to their
  // load-time values.
  gAutoSaveBeforeChoice = nullptr;
  sFrameGraph = sHoverFrameGraph = -1;
  gChoiceAreas = {};
  gTextChoices = {};
  gChoiceCount = gHoveredChoice = gChoiceCancelTarget = 0;
  gClickMap = ClickMap{};
}
