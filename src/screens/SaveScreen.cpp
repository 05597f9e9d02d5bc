// SaveScreen.cpp -- the save and load screen (overlay 5): pages of slot panels, the delete, copy
// and move modes, and the notices that tell how the player's saves and loads ended.
#include "screens/SaveScreen.h"
#include "screens/SaveScreen_state.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "archive/Picture.h"
#include "core/Global.h"
#include "core/Sjis.h"
#include "core/Sub.h"
#include "kit/Draw.h"
#include "kit/Kit.h"
#include "kit/Rect.h"
#include "kit/Registry.h"
#include "present/Debug.h"
#include "present/Graph.h"
#include "present/Makescr.h"
#include "present/Mmx.h"
#include "present/Sound.h"
#include "present/Text.h"
#include "present/Transition.h"
#include "screens/Save.h"
#include "screens/System.h"

// [SECTION] The screen's state and its thumbnail preview

KitHandle gSavePreviewImage = -1;
KitHandle gSavePreviewGraph = -1;

int32_t gSaveScreenMode = 0;
int32_t gSaveScreenHover = 0;
int32_t gSaveScreenSubMode = 0;
int32_t gSaveScreenPickedSlot = 0;
int32_t gSavePageMemory = 0;
int32_t gLoadPageMemory = 0;
int32_t gLatestSaveSlot = 0;
int32_t gSaveScreenPage = 0;

// The preview soft image is made at the thumbnail size on first use and then reused for every
// slot, so repeated hovers do not allocate again.
int LoadSlotThumbnail(int n) {
  int tw, th;
  // Slot 0 or no thumbnail size returns 0 at once, and the preview and its graph stay as they
  // were.
  if (n == 0 || !ThumbnailSize(&tw, &th)) return 0;
  if (gSavePreviewImage == -1) gSavePreviewImage = KitCreateSoftImage(tw, th);
  const bool shown = ReadThumbnailInto(n, gSavePreviewImage);
  if (shown) {
    // Rows are stepped by the image's pitch rather than by width times 4, so padded rows are
    // addressed correctly; byte 3 of each 4-byte pixel is set to 255 so the thumbnail draws opaque
    // whatever alpha it was read with.
    uint8_t* p = KitGetSoftImagePixels(gSavePreviewImage);
    const size_t pitch = size_t(KitGetSoftImagePitch(gSavePreviewImage));
    for (int y = 0; y < th; y++)
      for (int x = 0; x < tw; x++) p[y * pitch + x * 4 + 3] = 255;
  } else {
    KitFillSoftImage(gSavePreviewImage, 0, 0, 0, 0);
  }
  // The graph is rebuilt from the changed soft image; without this the screen would keep drawing
  // the previous slot's thumbnail.
  RemakeGraph(gSavePreviewImage, gSavePreviewGraph);
  return shown ? 1 : 0;
}

// [SECTION] The screen's layout

namespace {

// Page tabs use hover values 1 to kMaxPages, so this cap also keeps tab values below the button
// numbers 21-28, and kHoverPanel keeps panel values above both.
constexpr int kMaxPages = 20;
constexpr int kHoverPanel = 100;

// The buttons in hit-test order: hover number, first layout index of x0, y0, x1, y1, and the
// layout value that must be above 0 for the button to be there (0: always).
struct SaveButton {
  int number, rect, presentIf;
};
// Hit testing walks this array in order and a later match overrides an earlier one. The next-page
// entry tests the previous-page button's value, so both arrows appear or vanish together.
constexpr SaveButton kButtons[] = {
    {21, kC_SaveDeleteButton, 0},
    {22, kC_SaveCloseButton, 0},
    {23, kC_SavePrevPageButton, kC_SavePrevPageButton},
    {24, kC_SaveNextPageButton, kC_SavePrevPageButton},
    {25, kC_SaveCopyButton, kC_SaveCopyButton},
    {26, kC_SaveMoveButton, kC_SaveMoveButton},
    {27, kC_SaveToSaveButton, kC_SaveToSaveButton},
    {28, kC_SaveToLoadButton, kC_SaveToLoadButton}};
// These values must equal the numbers in kButtons, because FindButton and the click switch compare
// hover values against them.
enum ButtonNumber { kDelete = 21, kClose = 22, kPrevPage = 23, kNextPage = 24, kCopy = 25, kMove = 26,
                    kToSave = 27, kToLoad = 28 };

// The coordinates are 64-bit so that sums of configured offsets and steps cannot overflow before
// they are clamped for drawing.
struct Rect {
  int64_t x0, y0, x1, y1;  // x1, y1 exclusive
  bool Holds(int x, int y) const { return PointInCorners(x, y, x0, y0, x1, y1); }
};

// The screen's pictures: each soft image with its graph.
struct ScreenPicture {
  KitHandle image = -1, graph = -1;
};
// kScreenPictures is not a picture; it is the role count that sizes the pictures array.
enum ScreenPictureRole { kBase, kSelected, kHoverLook, kFrame, kFrameHover, kMark, kScreenPictures };

struct SaveScreen {
  std::array<ScreenPicture, kScreenPictures> pictures;
  std::vector<ScreenPicture> panels;  // one per panel of a page
  // Setting this to -1 makes the next ShowPreview reload even the same slot; page changes and
  // saves do this so a stale thumbnail is not kept.
  int previewSlot = -1;               // slot whose thumbnail the preview holds, -1 unknown
};
SaveScreen sScreen;

int PanelCount() { return SlotsPerPage(); }

// Columns and rows are clamped to at least 1 so the division and remainder are defined. For
// example, with 3 columns, 2 rows and rows filled first, panel 4 is column 4%3=1, row 4/3=1; with
// columns first it is column 4/2=2, row 4%2=0.
Rect PanelRect(int i) {
  const int64_t columns = std::max(1, Cfg(kC_SaveColumns)), rows = std::max(1, Cfg(kC_SaveRows));
  const int64_t col = Cfg(kC_SaveColumnsFirst) != 0 ? i / rows : i % columns;
  const int64_t row = Cfg(kC_SaveColumnsFirst) != 0 ? i % rows : i / columns;
  const int64_t x = Cfg(kC_SavePanelX) + col * Cfg(kC_SavePanelStepX), y = Cfg(kC_SavePanelY) + row * Cfg(kC_SavePanelStepY);
  return {x, y, x + Cfg(kC_SavePanelW), y + Cfg(kC_SavePanelH)};
}

Rect TabRect(int page) {
  // Each tab steps in both x and y, so the tabs can form a row, a column or a diagonal, depending
  // on which steps are non-zero.
  const int64_t x = Cfg(kC_SaveTabX) + int64_t(page) * Cfg(kC_SaveTabStepX);
  const int64_t y = Cfg(kC_SaveTabY) + int64_t(page) * Cfg(kC_SaveTabStepY);
  return {x, y, x + Cfg(kC_SaveTabW), y + Cfg(kC_SaveTabH)};
}

// The four consecutive configuration values are read as corners (x0, y0, x1, y1), not as a
// position and a size.
Rect LayoutRect(int first) { return {Cfg(first), Cfg(first + 1), Cfg(first + 2), Cfg(first + 3)}; }

bool ButtonPresent(const SaveButton& b) {
  // A presentIf of 0 means the button is always present; otherwise the named layout value must be
  // positive.
  if (b.presentIf != 0 && Cfg(b.presentIf) <= 0) return false;
  // The to-save button is hidden while the save control S0 is set, matching OpenSaveScreen's
  // refusal of save mode in that state.
  return b.number != kToSave || gSystemVars[kS_SaveControl] == 0;
}

// Returns null for any hover value that is not a button (0, a tab or a panel); DrawSaveScreen
// draws a hover look only when a button is found.
const SaveButton* FindButton(int number) {
  for (const SaveButton& b : kButtons)
    if (b.number == number) return &b;
  return nullptr;
}

bool IsAutoOrQuickPage(int page) {
  // The configured pages are 1-based and 0 or less means there is no such page; for example, an
  // auto-save page of 3 matches page index 2.
  return (Cfg(kC_AutoSavePage) > 0 && page == Cfg(kC_AutoSavePage) - 1) ||
         (Cfg(kC_QuickSavePage) > 0 && page == Cfg(kC_QuickSavePage) - 1);
}

// [SECTION] Drawing a panel, the screen's pictures and the slot actions

// Text drawn into a panel: the small glyphs at a size, or the 16-pixel bitmap font for size 0.
void DrawPanelText(const std::string& text, int64_t x, int64_t y, int size, uint32_t colour, KitHandle image) {
  if (text.empty()) return;
  if (size > 0) {
    // The line height is 13/10 of the size, so size 16 gives 208/10 = 20 pixels.
    DrawSmallTextToSoftImage(text, ClampToInt(x), ClampToInt(y), image, colour, size,
                             ClampToInt(int64_t(size) * 13 / 10));
  } else {
    // The bitmap font is clipped to the width left in the panel to the right of x.
    DrawDebugText(text, ClampToInt(x), ClampToInt(y), ClampToInt(Cfg(kC_SavePanelW) - x), colour, image);
  }
}

// The chapter title's lines: split at "\N", at most ten; a line longer than [174] bytes is cut on
// a character and its remainder goes on as the next line, in place of the lines after it.
std::vector<std::string> TitleLines(const std::string& title) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  for (; i < title.size(); i += SjisCharLen(title, i)) {
    // "\N" is two bytes: the i++ here and the loop's step over the one-byte 'N' skip both, and
    // neither goes into a line.
    if (title[i] == '\\' && i + 1 < title.size() && title[i + 1] == 'N') {
      lines.push_back(line);
      line.clear();
      i++;
      continue;
    }
    line.append(title, i, SjisCharLen(title, i));
  }
  lines.push_back(line);
  // A limit of 0 or less turns cutting off, so each line is kept whole.
  const int64_t limit = Cfg(kC_SaveTitleLineBytes);
  std::vector<std::string> out;
  for (size_t k = 0; k < lines.size() && out.size() < 10; k++) {
    std::string rest = lines[k];
    bool cut = false;
    while (limit > 0 && int64_t(rest.size()) > limit && out.size() < 10) {
      size_t at = 0;
      // The cut advances by whole characters and stops before one that would pass the limit; with
      // double-byte characters and a limit of 5, it cuts at 4 bytes.
      while (at < size_t(limit)) {
        const size_t step = SjisCharLen(rest, at);
        if (at + step > size_t(limit)) break;
        at += step;
      }
      // A limit shorter than the first character still takes that character, so the loop always
      // advances.
      if (at == 0) at = SjisCharLen(rest, 0);
      out.push_back(rest.substr(0, at));
      rest.erase(0, at);
      cut = true;
    }
    if (out.size() < 10) out.push_back(rest);
    // Once a line has been cut, the lines after it are dropped, even if fewer than ten were
    // produced.
    if (cut) break;  // the cut line's remainder ends the title
  }
  return out;
}

void LoadScreenPicture(ScreenPicture& p, std::string_view name) {
  // The old image is freed before the new one is loaded; the graph is not remade here, so callers
  // must call RemakeGraph afterwards.
  FreeSoftImage(p.image);
  p.image = LoadArchiveImage(name);
}

// The picture blended by its alpha over the scene composed in software, in the picture's size.
void CompositeOverScene(ScreenPicture& p) {
  // Used only when the screen opens, so that the base and selected pictures carry the game scene
  // beneath their transparent parts. The snapshot is copied from its top-left corner at the
  // picture's size.
  if (p.image < 0 || gSnapshotImage < 0) return;
  int w = 0, h = 0;
  KitGetSoftImageSize(p.image, &w, &h);
  const KitHandle out = KitCreateSoftImage(w, h);
  if (out < 0) return;
  KitBlitSoftImage(0, 0, w, h, gSnapshotImage, 0, 0, out);
  AlphaBlendSoftImage(out, 0, 0, p.image);
  FreeSoftImage(p.image);
  p.image = out;
}

void DrawRegion(const Rect& r, KitHandle graph, int transparent) {
  // Empty or inverted rectangles and missing graphs draw nothing.
  if (graph < 0 || r.x1 <= r.x0 || r.y1 <= r.y0) return;
  // The region is cut from the graph at the same coordinates it is drawn to, because these
  // pictures are full-screen layouts holding each control's look at that control's own place.
  KitDrawGraphRegion(ClampToInt(gScreenOffsetX + r.x0), ClampToInt(gScreenOffsetY + r.y0), ClampToInt(r.x0),
                     ClampToInt(r.y0), ClampToInt(r.x1 - r.x0), ClampToInt(r.y1 - r.y0), graph, transparent, 0);
}

void DrawAt(int64_t x, int64_t y, KitHandle graph, int transparent) {
  if (graph >= 0) KitDrawGraph(ClampToInt(gScreenOffsetX + x), ClampToInt(gScreenOffsetY + y), graph, transparent);
}

void ShowPreview(int n) {
  // Hit testing calls this every frame; the cached slot keeps the thumbnail file from being reread
  // while the pointer stays on one panel.
  if (n == sScreen.previewSlot) return;
  sScreen.previewSlot = n;
  LoadSlotThumbnail(n);
}

void SetLatestSave(int n) {
  gLatestSaveSlot = n;
  RegistryWriteInt(RegistryKeyOfGame(), gRegistrySection, "LATEST_SAVE", n);
}

// Saves slot n from the screen; true when its file was written. A slot changed on disk since the
// page was read is left alone, and a save that failed is told, with the notice. A save that marks
// the latest save remembers the page too.
bool SaveSlot(int n) {
  const SaveEnd end = SaveShownSlot(n);
  // No second notice is opened while a notice panel is already up.
  if (end == SaveEnd::kFailed && gConfirmPanelType != kConfirmNotice) NoticeSaveFailed();
  // The page is written only for a save that became the latest, so LATEST_SAVE_PAGE opens the next
  // screen on that save's page.
  if (end == SaveEnd::kWritten && SlotMarksTheLatestSave(n))
    RegistryWriteInt(RegistryKeyOfGame(), gRegistrySection, "LATEST_SAVE_PAGE", gSaveScreenPage);
  return end == SaveEnd::kWritten;
}

void CopySlot(int from, int to) {
  if (!CopyShownSlot(from, to)) NoticeSaveFailed();
}

// The picked slot's file moves to slot n, the last-save mark with the file it marked.
void MoveSlot(int n) {
  if (!MoveShownSlot(gSaveScreenPickedSlot, n, &gLatestSaveSlot)) NoticeSaveFailed();
}

void ClickSlot(int i) {
  // Panels past the last slot give 0 and ignore the click.
  const int n = SlotOfPanel(gSaveScreenPage, i);
  if (n == 0) return;
  const bool occupied = gSlotExists[n - 1] != 0;
  switch (gSaveScreenSubMode) {
    case kSubNormal:
      if (gSaveScreenMode == 0) {
        // In load mode an empty slot does nothing, and an occupied one asks before loading.
        if (occupied) OpenConfirmPanel(gConfirmTexts[4], kConfirmLoad);
      } else if (IsAutoOrQuickPage(gSaveScreenPage)) {
        // Auto-save and quick-save pages refuse saves made by hand and show notice text 9 instead.
        OpenConfirmPanel(gConfirmTexts[9], kConfirmNotice);
      } else if (occupied) {
        OpenConfirmPanel(gConfirmTexts[7], kConfirmOverwriteSave);
      } else {
        // The latest slot is reread from the registry because a successful save may have moved the
        // LATEST_SAVE mark.
        if (SaveSlot(n)) gLatestSaveSlot = RegistryReadInt(RegistryKeyOfGame(), gRegistrySection, "LATEST_SAVE", 0);
        sScreen.previewSlot = -1;
        RenderSlotPanel(i);
      }
      return;
    case kSubDelete:
      if (occupied) OpenConfirmPanel(gConfirmTexts[5], kConfirmDelete);
      return;
    case kSubCopySource:
    case kSubMoveSource:
      if (occupied) {
        gSaveScreenPickedSlot = n;
        // Source and target sub-modes are two apart, so adding 2 moves copy source 2 to 4 and move
        // source 3 to 5.
        gSaveScreenSubMode += 2;
      } else {
        // Picking an empty slot as the source cancels the copy or move.
        gSaveScreenSubMode = kSubNormal;
      }
      return;
    case kSubCopyTarget:
    case kSubMoveTarget:
      // Picking the source again as the target is ignored, and the mode stays in the target stage.
      if (n == gSaveScreenPickedSlot) return;
      // Only a copy asks before overwriting; a move onto an occupied slot goes ahead at once.
      if (gSaveScreenSubMode == kSubCopyTarget && occupied) {
        OpenConfirmPanel(gConfirmTexts[6], kConfirmOverwriteCopy);
        return;
      }
      if (gSaveScreenSubMode == kSubCopyTarget)
        CopySlot(gSaveScreenPickedSlot, n);
      else
        MoveSlot(n);
      gSaveScreenSubMode = kSubNormal;
      // The whole page is shown again because two slots may have changed and the files are
      // rescanned.
      ShowSavePage(gSaveScreenPage);
      return;
    default: return;
  }
}

void ChangePage(int page) {
  ShowSavePage(page);
  // Every page change sets the load mode's page memory, whichever mode is open; the save mode's
  // memory is set by the callers.
  gLoadPageMemory = page;
}

void SwitchMode(int mode) {
  // The sub-mode is cleared even when the mode does not change, so clicking the current mode's tab
  // ends a delete, copy or move.
  gSaveScreenSubMode = kSubNormal;
  if (mode == gSaveScreenMode) return;
  gSaveScreenMode = mode;
  LoadSaveScreenImages(mode);
  for (int role : {kBase, kSelected, kHoverLook}) RemakeGraph(sScreen.pictures[role].image, sScreen.pictures[role].graph);
  for (int role : {kFrame, kFrameHover}) RemakeGraph(sScreen.pictures[role].image, sScreen.pictures[role].graph);
  ShowSavePage(gSaveScreenPage);
}

}  // namespace

// [SECTION] Pages, opening and closing, drawing, hit test and clicks

int SavePageCount() {
  // A page count of 0 or less reads as 10 and anything above 20 is cut to 20; for example, 25
  // gives 20.
  const int pages = Cfg(kC_SavePages);
  return pages <= 0 ? 10 : std::min(pages, kMaxPages);
}

int SlotOfPanel(int page, int i) {
  const int64_t perPage = SlotsPerPage();
  if (i < 0 || i >= perPage || page < 0) return 0;
  // Slots are 1-based and numbered page by page; with 6 per page, panel 3 of page 2 is 2*6+3+1 =
  // 16.
  const int64_t n = int64_t(page) * perPage + i + 1;
  // Positions past kSaveSlotCount give 0, which every caller treats as no slot.
  return n <= kSaveSlotCount ? int(n) : 0;
}

void OpenSaveScreen(int mode, int fromWindowMenu) {
  if (gOverlayScreen != kOverlayNone) return;
  if (mode == 1 && gSystemVars[kS_SaveControl] != 0) return;
  PlaySystemSE(kSystemSEOpen);
  ShowRestAtOnce();
  gLatestSaveSlot = RegistryReadInt(RegistryKeyOfGame(), gRegistrySection, "LATEST_SAVE", 0);
  // Both page memories are seeded from LATEST_SAVE_PAGE only while the save memory is still 0.
  if (gSavePageMemory == 0)
    gSavePageMemory = gLoadPageMemory = RegistryReadInt(RegistryKeyOfGame(), gRegistrySection, "LATEST_SAVE_PAGE", 0);
  gOverlayScreen = kOverlaySaveLoad;
  if (!fromWindowMenu) StartTransition(2);
  gSkipMode = 0;
  SetWindowMenuState(kMenuStateScreenOpen);
  gSaveScreenMode = mode;

  LoadSaveScreenImages(mode);
  // The snapshot must exist before the two composites and is freed right after them, so these four
  // steps keep their order.
  ComposeSnapshot();
  CompositeOverScene(sScreen.pictures[kBase]);
  CompositeOverScene(sScreen.pictures[kSelected]);
  FreeSoftImage(gSnapshotImage);
  FreeSoftImage(gSavePreviewImage);
  // The preview image is made fresh at the configured thumbnail size each time the screen opens.
  gSavePreviewImage = KitCreateSoftImage(Cfg(kC_ThumbW), Cfg(kC_ThumbH));
  // One blank picture per panel of a page; RenderSlotPanel draws into these.
  sScreen.panels.assign(size_t(PanelCount()), ScreenPicture{});
  for (ScreenPicture& p : sScreen.panels) p.image = KitCreateSoftImage(Cfg(kC_SavePanelW), Cfg(kC_SavePanelH));

  int page = mode == 1 ? gSavePageMemory : gLoadPageMemory;
  // A remembered page that is out of range for the current page count falls back to page 0.
  if (page < 0 || page >= SavePageCount()) page = 0;
  ShowSavePage(page);  // scans the slots
  // This check runs after ShowSavePage has scanned the slots, so a mark on a deleted or
  // out-of-range slot is cleared.
  if (gLatestSaveSlot < 1 || gLatestSaveSlot > kSaveSlotCount || !gSlotExists[gLatestSaveSlot - 1])
    gLatestSaveSlot = 0;
  // The graphs are made once every soft image exists; the overlay is already set, which this call
  // requires.
  RebuildSaveScreenGraphics();
  gSaveScreenSubMode = kSubNormal;
  gSaveScreenPickedSlot = 0;
  gSaveScreenHover = 0;
}

void CloseSaveScreen() {
  PlaySystemSE(kSystemSEClose);
  FreeSaveScreenImages();
  gOverlayScreen = kOverlayNone;
  SetWindowMenuState(kMenuStateNormal);
}

void LoadSaveScreenImages(int mode) {
  // The hover look falls back to the selected picture, and the load-mode frames fall back to the
  // save-mode frames. The latest-save mark is optional.
  std::array<ScreenPicture, kScreenPictures>& p = sScreen.pictures;
  const bool save = mode == 1;
  LoadScreenPicture(p[kBase], save ? "sys_sv1" : "sys_ld1");
  LoadScreenPicture(p[kSelected], save ? "sys_sv2" : "sys_ld2");
  const char* hover = save ? "sys_sv_on" : "sys_ld_on";
  LoadScreenPicture(p[kHoverLook], ArchiveImageExists(hover) ? hover : save ? "sys_sv2" : "sys_ld2");
  LoadScreenPicture(p[kFrame], !save && ArchiveImageExists("sys_ld3") ? "sys_ld3" : "sys_sv3");
  LoadScreenPicture(p[kFrameHover], !save && ArchiveImageExists("sys_ld4") ? "sys_ld4" : "sys_sv4");
  FreeSoftImage(p[kMark].image);
  if (ArchiveImageExists("sys_sv_latest")) p[kMark].image = LoadArchiveImage("sys_sv_latest");
}

void FreeSaveScreenImages() {
  for (ScreenPicture& p : sScreen.pictures) {
    FreeSoftImage(p.image);
    FreeGraph(p.graph);
  }
  for (ScreenPicture& p : sScreen.panels) {
    FreeSoftImage(p.image);
    FreeGraph(p.graph);
  }
  sScreen.panels.clear();
  FreeSoftImage(gSavePreviewImage);
  FreeGraph(gSavePreviewGraph);
  sScreen.previewSlot = -1;
}

void RebuildSaveScreenGraphics() {
  // This does nothing while the screen is closed; while it is open, every graph is remade from its
  // soft image.
  if (gOverlayScreen != kOverlaySaveLoad) return;
  for (ScreenPicture& p : sScreen.pictures) RemakeGraph(p.image, p.graph);
  for (ScreenPicture& p : sScreen.panels) RemakeGraph(p.image, p.graph);
  RemakeGraph(gSavePreviewImage, gSavePreviewGraph);
}

void ShowSavePage(int page) {
  // The scan comes first so the panels render from fresh existence flags and captions.
  ScanAllSlots();
  gSaveScreenPage = page;
  sScreen.previewSlot = -1;
  for (int i = 0; i < int(sScreen.panels.size()); i++) RenderSlotPanel(i);
}

void RenderSlotPanel(int i) {
  if (i < 0 || i >= int(sScreen.panels.size())) return;
  ScreenPicture& p = sScreen.panels[size_t(i)];
  // A panel whose image failed to create is skipped without being redrawn.
  if (p.image < 0) return;
  KitFillSoftImage(p.image, 0, 0, 0, 0);
  const int n = SlotOfPanel(gSaveScreenPage, i);
  // The caption holds the date in bytes 0-9, the time in bytes 11-18 and the title from byte 20;
  // the caption "(null)" is drawn as an empty panel.
  const std::string caption = n > 0 ? gSlotCaptions[n - 1] : std::string();
  if (!caption.empty() && caption != "(null)") {
    // The panel text uses text colour entry 7 in save mode and 6 in load mode.
    const uint32_t colour = uint32_t(gSystemVars[kS_TextColours + (gSaveScreenMode == 1 ? 7 : 6)]);
    // A date, time or title position of (0, 0) means it is not set, and the text origin is used
    // instead: the date at +21, the time at +42, and the title at the origin itself.
    const bool dateAt = Cfg(kC_SaveDateX) != 0 || Cfg(kC_SaveDateY) != 0;
    const bool timeAt = Cfg(kC_SaveTimeX) != 0 || Cfg(kC_SaveTimeY) != 0;
    const bool titleAt = Cfg(kC_SaveTitleX) != 0 || Cfg(kC_SaveTitleY) != 0;
    const int64_t tx = Cfg(kC_SaveTextX), ty = Cfg(kC_SaveTextY);
    DrawPanelText(caption.substr(0, 10), dateAt ? Cfg(kC_SaveDateX) : tx, dateAt ? Cfg(kC_SaveDateY) : ty + 21,
                  Cfg(kC_SaveDateSize), colour, p.image);
    if (caption.size() > 11)
      DrawPanelText(caption.substr(11, 8), timeAt ? Cfg(kC_SaveTimeX) : tx, timeAt ? Cfg(kC_SaveTimeY) : ty + 42,
                    Cfg(kC_SaveTimeSize), colour, p.image);
    if (caption.size() > 20) {
      const std::vector<std::string> lines = TitleLines(caption.substr(20));
      // A line step of 0 falls back to 21 pixels between title lines.
      const int64_t step = Cfg(kC_SaveTitleLineStep) != 0 ? Cfg(kC_SaveTitleLineStep) : 21;
      for (size_t k = 0; k < lines.size(); k++)
        DrawPanelText(lines[k], titleAt ? Cfg(kC_SaveTitleX) : tx, (titleAt ? Cfg(kC_SaveTitleY) : ty) + int64_t(k) * step,
                      Cfg(kC_SaveTitleSize), colour, p.image);
    }
    if (Cfg(kC_SaveThumbInPanels) != 0) {
      // A temporary image is made for each render, copied into the panel when the thumbnail reads,
      // and then freed.
      KitHandle thumb = KitCreateSoftImage(Cfg(kC_ThumbW), Cfg(kC_ThumbH));
      if (thumb >= 0 && ReadThumbnailInto(n, thumb))
        KitBlitSoftImage(0, 0, Cfg(kC_ThumbW), Cfg(kC_ThumbH), thumb, Cfg(kC_SaveThumbX), Cfg(kC_SaveThumbY), p.image);
      FreeSoftImage(thumb);
    }
  }
  RemakeGraph(p.image, p.graph);
}

void DrawSaveScreen() {
  const auto& pic = sScreen.pictures;
  KitSetBlendMode(1, 255);
  // Draw order: the base picture, then per panel its frame, its contents and the latest mark, then
  // the page tab, the hover look, the mode tab, the preview and the sub-mode marks.
  DrawAt(0, 0, pic[kBase].graph, 0);
  for (int i = 0; i < int(sScreen.panels.size()); i++) {
    const int n = SlotOfPanel(gSaveScreenPage, i);
    if (n == 0) continue;
    const Rect r = PanelRect(i);
    // Every panel that holds a slot gets a frame, and the hovered panel gets the hover frame;
    // contents are drawn only for slots that exist.
    DrawAt(r.x0, r.y0, pic[gSaveScreenHover == kHoverPanel + i ? kFrameHover : kFrame].graph, 1);
    if (gSlotExists[n - 1]) DrawAt(r.x0, r.y0, sScreen.panels[size_t(i)].graph, 1);
    if (n == gLatestSaveSlot) DrawAt(r.x0 + Cfg(kC_SaveMarkX), r.y0 + Cfg(kC_SaveMarkY), pic[kMark].graph, 1);
  }
  DrawRegion(TabRect(gSaveScreenPage), pic[kSelected].graph, 0);
  if (const SaveButton* b = FindButton(gSaveScreenHover)) DrawRegion(LayoutRect(b->rect), pic[kHoverLook].graph, 0);
  // In the normal sub-mode the current mode's tab is shown selected, but only when the to-save
  // button is configured.
  if (gSaveScreenSubMode == kSubNormal && Cfg(kC_SaveToSaveButton) > 0)
    DrawRegion(LayoutRect(FindButton(gSaveScreenMode == 1 ? kToSave : kToLoad)->rect), pic[kSelected].graph, 0);
  if (Cfg(kC_SaveThumbInPanels) == 0) DrawAt(Cfg(kC_SaveThumbX), Cfg(kC_SaveThumbY), gSavePreviewGraph, 0);
  // A hovered tab other than the current page is drawn at alpha 150, and full alpha is restored
  // after it.
  if (gSaveScreenHover >= 1 && gSaveScreenHover <= kMaxPages && gSaveScreenHover - 1 != gSaveScreenPage) {
    KitSetBlendMode(1, 150);
    DrawRegion(TabRect(gSaveScreenHover - 1), pic[kHoverLook].graph, 0);
    KitSetBlendMode(1, 255);
  }
  // Bit 3 of the frame count alternates every 8 frames, so blinking marks show for 8 frames and
  // hide for 8.
  const bool blinkOn = (gFrameCount & 8) != 0;
  const Rect deleteArea{Cfg(kC_SaveDeleteRect), Cfg(kC_SaveDeleteRect + 1), Cfg(kC_SaveDeleteRect + 2), Cfg(kC_SaveDeleteRect + 3)};
  switch (gSaveScreenSubMode) {
    case kSubDelete:
      // A configured, non-empty delete area is shown steadily; without one, the delete button
      // blinks instead.
      if (deleteArea.x1 > deleteArea.x0 && deleteArea.y1 > deleteArea.y0)
        DrawRegion(deleteArea, pic[kSelected].graph, 0);
      else if (blinkOn)
        DrawRegion(LayoutRect(FindButton(kDelete)->rect), pic[kSelected].graph, 0);
      break;
    case kSubCopySource:
    case kSubMoveSource:
    case kSubCopyTarget:
    case kSubMoveTarget: {
      const bool target = gSaveScreenSubMode >= kSubCopyTarget;
      const bool copy = gSaveScreenSubMode == kSubCopySource || gSaveScreenSubMode == kSubCopyTarget;
      // The copy or move button stays lit while a source is being picked and blinks while a target
      // is being picked.
      if (!target || blinkOn) DrawRegion(LayoutRect(FindButton(copy ? kCopy : kMove)->rect), pic[kSelected].graph, 0);
      break;
    }
    default: break;
  }
}

bool SaveScreenStandsStill() { return gSaveScreenSubMode == kSubNormal; }  // the other modes' marks blink

void HitTestSaveScreen() {
  if (gOverlayScreen != kOverlaySaveLoad) return;
  const int x = gMouseX, y = gMouseY;
  int hover = 0;
  // Only the first panel under the pointer counts. Its thumbnail is previewed even when it cannot
  // be picked, which happens for an empty slot in load mode outside the target stage.
  for (int i = 0; i < int(sScreen.panels.size()); i++) {
    const int n = SlotOfPanel(gSaveScreenPage, i);
    if (n == 0 || !PanelRect(i).Holds(x, y)) continue;
    ShowPreview(n);
    const bool pickable = gSaveScreenMode == 1 || gSlotExists[n - 1] || gSaveScreenSubMode == kSubCopyTarget ||
                          gSaveScreenSubMode == kSubMoveTarget;
    if (pickable) hover = kHoverPanel + i;
    break;
  }
  // Tabs and then buttons are tested after the panels, so where they overlap a panel they take the
  // hover.
  for (int page = 0; page < SavePageCount(); page++)
    if (TabRect(page).Holds(x, y)) hover = page + 1;
  for (const SaveButton& b : kButtons)
    if (ButtonPresent(b) && LayoutRect(b.rect).Holds(x, y)) hover = b.number;
  gSaveScreenHover = hover;
}

void ClickSaveScreen(int buttons) {
  if (gOverlayScreen != kOverlaySaveLoad) return;
  if (buttons & 2) {
    // The right button first leaves delete, copy or move; only in the normal sub-mode does it
    // close the screen.
    if (gSaveScreenSubMode != kSubNormal)
      gSaveScreenSubMode = kSubNormal;
    else
      CloseSaveScreen();
    return;
  }
  if (!(buttons & 1)) return;
  // Hit testing runs again so the click acts on the pointer's current place, not on the last
  // frame's hover.
  HitTestSaveScreen();
  const int h = gSaveScreenHover;
  const int pages = SavePageCount();
  if (h >= 1 && h <= kMaxPages) {
    ChangePage(h - 1);
    // A tab click remembers its page for save mode unless it is an auto-save or quick-save page.
    if (!IsAutoOrQuickPage(h - 1)) gSavePageMemory = h - 1;
    return;
  }
  switch (h) {
    case kDelete:
    case kCopy:
    case kMove:
      gSaveScreenSubMode = h == kDelete ? kSubDelete : h == kCopy ? kSubCopySource : kSubMoveSource;
      // Entering delete, copy or move clears any source slot picked earlier.
      gSaveScreenPickedSlot = 0;
      return;
    case kClose: CloseSaveScreen(); return;
    case kPrevPage:
    case kNextPage: {
      // The page wraps around: with 10 pages, going back from page 0 gives (0+9)%10 = 9.
      const int page = (gSaveScreenPage + (h == kNextPage ? 1 : pages - 1)) % pages;
      ChangePage(page);
      if (page < 8) gSavePageMemory = page;
      return;
    }
    case kToSave:
    case kToLoad: SwitchMode(h == kToSave ? 1 : 0); return;
    default: break;
  }
  if (h >= kHoverPanel) ClickSlot(h - kHoverPanel);
}

void PerformConfirmedSlotAction() {
  // The panel comes from the hover the click left. A hover of 0 gives i = -100, SlotOfPanel
  // returns 0, and nothing is done.
  const int i = gSaveScreenHover - kHoverPanel;
  const int n = SlotOfPanel(gSaveScreenPage, i);
  if (gOverlayScreen != kOverlaySaveLoad || n == 0) return;
  switch (gConfirmPanelType) {
    case kConfirmOverwriteSave:
      if (SaveSlot(n)) gLatestSaveSlot = RegistryReadInt(RegistryKeyOfGame(), gRegistrySection, "LATEST_SAVE", 0);
      sScreen.previewSlot = -1;
      RenderSlotPanel(i);
      break;
    case kConfirmDelete:
      if (!DeleteShownSlot(n)) NoticeSaveFailed();
      RenderSlotPanel(i);
      // Deleting the slot that held the latest-save mark clears the mark in memory and in the
      // registry.
      if (!gSlotExists[n - 1] && n == gLatestSaveSlot) SetLatestSave(0);
      break;
    case kConfirmLoad:
      if (LoadGame(n) == LoadEnd::kRefused) NoticeLoadFailed();
      // A load can leave the overlay by itself; the screen is closed here only if it is still
      // open.
      if (gOverlayScreen == kOverlaySaveLoad) CloseSaveScreen();
      break;
    case kConfirmOverwriteCopy:
      // The source is range-checked before copying; the page is shown again whether or not the
      // copy ran.
      if (gSaveScreenPickedSlot >= 1 && gSaveScreenPickedSlot <= kSaveSlotCount) CopySlot(gSaveScreenPickedSlot, n);
      ShowSavePage(gSaveScreenPage);
      break;
    default: return;
  }
  // Each handled action ends delete, copy or move; unknown panel types return before this point
  // and keep the sub-mode.
  gSaveScreenSubMode = kSubNormal;
}

// [SECTION] The saves and loads the player starts outside the screen, and what they tell

void NoticeSaveFailed() { OpenConfirmPanel(Utf8ToSjis("セーブできませんでした。"), kConfirmNotice); }
void NoticeLoadFailed() { OpenConfirmPanel(Utf8ToSjis("ロードできませんでした。"), kConfirmNotice); }

void TellCommonDataNotWritten() {
  // Nothing is shown once a quit has been requested, or while a notice is already up.
  if (gQuitRequested == 0 && gConfirmPanelType != kConfirmNotice) NoticeSaveFailed();
}

void AutoSaveAndTell() {
  if (AutoSave() == SaveEnd::kFailed) NoticeSaveFailed();
}

void QuickSaveAndTell() {
  // A refused quick save shows nothing; a written one shows the saved note, and a failed one shows
  // the failure notice.
  switch (QuickSave()) {
    case SaveEnd::kWritten: OpenConfirmPanel(gConfirmTexts[0], kConfirmSavedNote); break;
    case SaveEnd::kFailed: NoticeSaveFailed(); break;
    case SaveEnd::kRefused: break;
  }
}

void QuickLoadAndTell() {
  if (QuickLoad() == LoadEnd::kRefused) NoticeLoadFailed();
}

// [SECTION] Reset for the tests

void ResetSaveScreenState() {
  // The handles go back to -1 without being freed, and sScreen is replaced by a default value, so
  // the panels vector is emptied with it.
  gSavePreviewImage = gSavePreviewGraph = -1;
  gSaveScreenMode = gSaveScreenHover = gSaveScreenSubMode = gSaveScreenPickedSlot = 0;
  gSavePageMemory = gLoadPageMemory = gLatestSaveSlot = gSaveScreenPage = 0;
  sScreen = SaveScreen{};
}
