// SaveScreen.cpp -- the save and load screen (overlay 5): pages of slot panels, the delete, copy
// and move modes, and the automatic and quick saves' rotation of slot files.
#include "screens/SaveScreen.h"
#include "screens/SaveScreen_state.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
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
#include "kit/FileWrite.h"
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

int LoadSlotThumbnail(int n) {
  int tw, th;
  if (n == 0 || !ThumbnailSize(&tw, &th)) return 0;
  if (gSavePreviewImage == -1) gSavePreviewImage = KitCreateSoftImage(tw, th);
  const bool shown = ReadThumbnailInto(n, gSavePreviewImage);
  if (shown) {
    uint8_t* p = KitGetSoftImagePixels(gSavePreviewImage);
    const size_t pitch = size_t(KitGetSoftImagePitch(gSavePreviewImage));
    for (int y = 0; y < th; y++)
      for (int x = 0; x < tw; x++) p[y * pitch + x * 4 + 3] = 255;
  } else {
    KitFillSoftImage(gSavePreviewImage, 0, 0, 0, 0);
  }
  RemakeGraph(gSavePreviewImage, gSavePreviewGraph);
  return shown ? 1 : 0;
}

// [SECTION] The screen's layout, the slot scan and saving from the screen

namespace {

constexpr int kMaxPages = 20;
constexpr int kHoverPanel = 100;
constexpr int kRotationSlots = 10;

// The buttons in hit-test order: hover number, first layout index of x0, y0, x1, y1, and the
// layout value that must be above 0 for the button to be there (0: always).
struct SaveButton {
  int number, rect, presentIf;
};
constexpr SaveButton kButtons[] = {
    {21, kC_SaveDeleteButton, 0},
    {22, kC_SaveCloseButton, 0},
    {23, kC_SavePrevPageButton, kC_SavePrevPageButton},
    {24, kC_SaveNextPageButton, kC_SavePrevPageButton},
    {25, kC_SaveCopyButton, kC_SaveCopyButton},
    {26, kC_SaveMoveButton, kC_SaveMoveButton},
    {27, kC_SaveToSaveButton, kC_SaveToSaveButton},
    {28, kC_SaveToLoadButton, kC_SaveToLoadButton}};
enum ButtonNumber { kDelete = 21, kClose = 22, kPrevPage = 23, kNextPage = 24, kCopy = 25, kMove = 26,
                    kToSave = 27, kToLoad = 28 };

struct Rect {
  int64_t x0, y0, x1, y1;  // x1, y1 exclusive
  bool Holds(int x, int y) const { return PointInCorners(x, y, x0, y0, x1, y1); }
};

// The screen's pictures: each soft image with its graph.
struct ScreenPicture {
  KitHandle image = -1, graph = -1;
};
enum ScreenPictureRole { kBase, kSelected, kHoverLook, kFrame, kFrameHover, kMark, kScreenPictures };

struct SaveScreen {
  std::array<ScreenPicture, kScreenPictures> pictures;
  std::vector<ScreenPicture> panels;  // one per panel of a page
  int previewSlot = -1;               // slot whose thumbnail the preview holds, -1 unknown
};
SaveScreen sScreen;

int PanelCount() { return SlotsPerPage(); }

Rect PanelRect(int i) {
  const int64_t columns = std::max(1, Cfg(kC_SaveColumns)), rows = std::max(1, Cfg(kC_SaveRows));
  const int64_t col = Cfg(kC_SaveColumnsFirst) != 0 ? i / rows : i % columns;
  const int64_t row = Cfg(kC_SaveColumnsFirst) != 0 ? i % rows : i / columns;
  const int64_t x = Cfg(kC_SavePanelX) + col * Cfg(kC_SavePanelStepX), y = Cfg(kC_SavePanelY) + row * Cfg(kC_SavePanelStepY);
  return {x, y, x + Cfg(kC_SavePanelW), y + Cfg(kC_SavePanelH)};
}

Rect TabRect(int page) {
  const int64_t x = Cfg(kC_SaveTabX) + int64_t(page) * Cfg(kC_SaveTabStepX);
  const int64_t y = Cfg(kC_SaveTabY) + int64_t(page) * Cfg(kC_SaveTabStepY);
  return {x, y, x + Cfg(kC_SaveTabW), y + Cfg(kC_SaveTabH)};
}

Rect LayoutRect(int first) { return {Cfg(first), Cfg(first + 1), Cfg(first + 2), Cfg(first + 3)}; }

bool ButtonPresent(const SaveButton& b) {
  if (b.presentIf != 0 && Cfg(b.presentIf) <= 0) return false;
  return b.number != kToSave || gSystemVars[kS_SaveControl] == 0;
}

const SaveButton* FindButton(int number) {
  for (const SaveButton& b : kButtons)
    if (b.number == number) return &b;
  return nullptr;
}

// The first slot of the automatic (179) or quick (180) page, 0 when there is none or it lies past
// slot 200.
int FirstSlotOfPage(int configIndex) {
  const int64_t page = Cfg(configIndex), perPage = SlotsPerPage();
  if (page <= 0 || perPage <= 0) return 0;
  const int64_t first = (page - 1) * perPage + 1;
  return first <= kSaveSlotCount ? int(first) : 0;
}

bool IsAutoOrQuickPage(int page) {
  return (Cfg(kC_AutoSavePage) > 0 && page == Cfg(kC_AutoSavePage) - 1) ||
         (Cfg(kC_QuickSavePage) > 0 && page == Cfg(kC_QuickSavePage) - 1);
}

// gSlotExists and gSlotCaptions of slot n from its file.
void ScanSlot(int n) {
  if (n < 1 || n > kSaveSlotCount) return;
  std::string caption;
  const bool present = ReadSlotCaption(n, &caption);
  gSlotExists[n - 1] = present ? 1 : 0;
  gSlotCaptions[n - 1] = present ? caption : std::string();
}

// The slot whose file name this is (any case), 0 for any other name.
int SlotOfFileName(const char* name) {
  if (strncasecmp(name, "save", 4) != 0) return 0;
  int n = 0;
  for (const char* p = name + 4; *p >= '0' && *p <= '9' && n <= kSaveSlotCount; ++p) n = n * 10 + (*p - '0');
  if (n < 1 || n > kSaveSlotCount) return 0;
  char expected[32];
  snprintf(expected, sizeof expected, "save%02d.sav", n);
  return strcasecmp(name, expected) == 0 ? n : 0;
}

// Every slot from its file. The save folder is listed once: a slot with no file of its name there
// is not looked up (a lookup walks every folder of its path).
void ScanAllSlots() {
  std::array<bool, kSaveSlotCount + 1> listed{};
  if (DIR* folder = opendir(KitResolvePath(gSaveDir).c_str())) {
    while (const dirent* e = readdir(folder)) listed[size_t(SlotOfFileName(e->d_name))] = true;
    closedir(folder);
  } else {
    listed.fill(true);  // not listed: each slot looked up
  }
  for (int n = 1; n <= kSaveSlotCount; n++) {
    if (listed[size_t(n)]) {
      ScanSlot(n);
    } else {
      gSlotExists[n - 1] = 0;
      gSlotCaptions[n - 1].clear();
    }
  }
}

// Slot n as the screen shows it: present or not, and with the caption shown. A slot that another
// player changed since the page was read is not, and nothing may be done to it unseen.
bool SlotAsShown(int n) {
  std::string caption;
  const bool present = ReadSlotCaption(n, &caption);
  return present == (gSlotExists[n - 1] != 0) && (!present || caption == gSlotCaptions[n - 1]);
}

// Saves slot n from the screen; true when its file was written. A slot changed on disk since the
// page was read is left alone, with the notice. The flags follow the file on disk either way.
bool SaveSlot(int n) {
  bool saved = false;
  if (SlotSaveAllowed()) {
    SaveFolderLock lock;
    saved = lock.held() && SlotAsShown(n) && SaveGameLocked(n);
    if (!saved && gConfirmPanelType != kConfirmNotice) NoticeSaveFailed();
  }
  ScanSlot(n);
  return saved;
}

// The scratch files of the save folder: names that are no slot's name.
std::string ScratchFile(const std::string& name) { return KitResolvePath(gSaveDir + "\\" + name); }

// True when something (a file, a link, anything) has the disk path's name.
bool NameTaken(const std::string& diskPath) {
  struct stat st;
  return lstat(diskPath.c_str(), &st) == 0;
}

// Renames a file no step may place aside, to "NAME.keptN" beside it, where it stays for the
// player: it is never removed nor written over. False when no name was free or the rename failed.
bool SetAside(const std::string& diskPath) {
  for (int i = 1; i <= 99; i++) {
    const std::string kept = diskPath + ".kept" + std::to_string(i);
    if (!NameTaken(kept)) return KitRenameFile(diskPath, kept);
  }
  return false;
}

// True for the names the engine writes in the save folder through a temporary file (any case, as
// the folder's lookup matches names): the common data and its backup, the slots, and the
// rotation's new save. Renamed-only names (the exchange's and the oldest save's scratch files,
// what is set aside) never have a temporary file.
bool EngineWritesFileNamed(std::string_view name) {
  if (AsciiEqualNoCase(name, "save00.sav") || AsciiEqualNoCase(name, "save00.bak")) return true;
  const std::string text(name);
  if (SlotOfFileName(text.c_str()) != 0) return true;
  const std::string_view prefix = "save%new";
  if (name.size() <= prefix.size() || !AsciiEqualNoCase(name.substr(0, prefix.size()), prefix)) return false;
  return SlotOfFileName(("save" + text.substr(prefix.size())).c_str()) != 0;
}

// [SECTION] Exchanging two slots' files
//
// Where the file system cannot exchange two names in one step (vfat, exFAT), three renames do it
// through the scratch file "save%swapA-B.sav": b's file goes to it, a's to b, then it to a. A
// kill between them leaves one slot missing and the scratch file holding b's save; start-up
// (and every exchange, first) puts both back where they were from that state, so no save is
// ever left only under the scratch name. A scratch file found beside both slots is no one's to
// place: it is set aside, never written over.

std::string ExchangeScratch(int a, int b) {
  return ScratchFile("save%swap" + std::to_string(a) + "-" + std::to_string(b) + ".sav");
}

// Puts back the exchange of slots a and b that a kill cut short, its scratch file being there.
// False when a rename failed (the files are then still recoverable the same way).
bool UndoCutShortExchange(int a, int b) {
  const std::string pa = SaveSlotFile(a), pb = SaveSlotFile(b), temp = ExchangeScratch(a, b);
  const bool hasA = NameTaken(pa), hasB = NameTaken(pb);
  if (hasA && hasB) return SetAside(temp);
  // Killed after the second rename: a's save is under b's name.
  if (!hasA && hasB && !KitRenameFile(pb, pa)) return false;
  return KitRenameFile(temp, pb);
}

// Every cut-short exchange of the save folder undone. False when one could not be.
bool UndoCutShortExchanges() {
  std::vector<std::pair<int, int>> pairs;
  DIR* dir = opendir(KitResolvePath(gSaveDir).c_str());
  while (const dirent* e = dir ? readdir(dir) : nullptr) {
    int a = 0, b = 0;
    const std::string name = e->d_name;
    if (sscanf(name.c_str(), "save%%swap%d-%d.sav", &a, &b) == 2 && a >= 1 && a <= kSaveSlotCount && b >= 1 &&
        b <= kSaveSlotCount && a != b && ScratchFile(name) == ExchangeScratch(a, b))
      pairs.emplace_back(a, b);
  }
  if (dir) closedir(dir);
  bool ok = true;
  for (const auto& [a, b] : pairs) ok = UndoCutShortExchange(a, b) && ok;
  return ok;
}

// Gives slot a's file to b and b's to a: in one step where the file system can, else by three
// renames as above, undone when one fails. False leaves both files as they were.
bool ExchangeSlotFiles(int a, int b) {
  const std::string pa = SaveSlotFile(a), pb = SaveSlotFile(b);
  if (KitExchangeFiles(pa, pb)) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  const std::string temp = ExchangeScratch(a, b);
  if (NameTaken(temp) && (!UndoCutShortExchange(a, b) || NameTaken(temp))) return false;
  if (!KitRenameFile(pb, temp)) return false;
  if (!KitRenameFile(pa, pb)) {
    KitRenameFile(temp, pb);
    return false;
  }
  if (!KitRenameFile(temp, pa)) {
    KitRenameFile(pb, pa);
    KitRenameFile(temp, pb);
    return false;
  }
  KitFlushFolderOf(pa);
  return true;
}

// [SECTION] The automatic and quick saves' rotation
//
// The new save is written whole under a scratch name first; then the slots from `first` up to the
// first free one move up one slot each, from the top down, and the scratch file is renamed into
// `first`. Every step is one rename, so a kill at any moment leaves each slot holding its old file
// or its new one, except for at most one missing slot below the ones already moved, with the new
// save still under its scratch name. Running the same steps again from that state (the missing
// slot is then the first free one) finishes the rotation: a leftover scratch file that is a whole
// slot is always put into place, never deleted; one that is not is set aside. With ten slots
// taken, the oldest is first renamed aside, so that a failed rename can put every file back; it
// is removed once the new save is in place. All of it is done holding the save folder's lock.

// The scratch names of the page whose first slot is `first`: the new save, and the oldest save
// while it is set aside. Neither is a slot's name.
std::string RotationScratch(int first, const char* what) {
  char name[32];
  snprintf(name, sizeof name, "\\save%%%s%02d.sav", what, first);
  return KitResolvePath(gSaveDir + name);
}

// Slots a rotation from `first` covers: ten, or fewer when the page has fewer or runs past the
// last slot.
int RotationCount(int first) {
  if (first < 1 || first > kSaveSlotCount) return 0;
  return std::max(0, std::min({kRotationSlots, SlotsPerPage(), kSaveSlotCount - first + 1}));
}

// Moves the slots up and places the scratch file in `first`, as above. False when a rename
// failed: the renames done are then undone and the scratch file removed, so that every slot file
// is as it was; when even an undo fails, the scratch file stays for the next run to finish.
bool ShiftSlotsAndPlace(int first, int count) {
  const std::string scratch = RotationScratch(first, "new"), oldest = RotationScratch(first, "old");
  int free = 0;
  for (int n = first; n < first + count && free == 0; n++)
    if (!SlotFileExists(n)) free = n;
  std::vector<int> moved;  // slots n that took slot n - 1's file, in order
  bool ok = true, setAside = false;
  if (free == 0) {
    free = first + count - 1;
    ok = setAside = KitRenameFile(SaveSlotFile(free), oldest);
  }
  for (int n = free; n > first && ok; n--)
    if ((ok = KitRenameFile(SaveSlotFile(n - 1), SaveSlotFile(n)))) moved.push_back(n);
  ok = ok && KitRenameFile(scratch, SaveSlotFile(first));
  if (ok) {
    // The dropped save goes last; should its removal fail, the next rotation removes it.
    struct stat st;
    if (stat(oldest.c_str(), &st) == 0) KitRemoveFile(oldest);
    KitFlushFolderOf(scratch);
    return true;
  }
  bool undone = true;
  for (auto it = moved.rbegin(); it != moved.rend() && undone; ++it)
    undone = KitRenameFile(SaveSlotFile(*it), SaveSlotFile(*it - 1));
  if (undone && setAside) undone = KitRenameFile(oldest, SaveSlotFile(first + count - 1));
  if (undone) KitRemoveFile(scratch);
  return false;
}

// Finishes a rotation from `first` that a kill cut short: a scratch file left there is put into
// place when it is a whole slot, else set aside (with the oldest save, should one be aside too);
// a set-aside oldest save whose rotation was done is removed. False when that failed.
bool FinishRotation(int first) {
  const int count = RotationCount(first);
  if (count == 0) return true;
  const std::string scratch = RotationScratch(first, "new"), oldest = RotationScratch(first, "old");
  if (NameTaken(scratch)) {
    std::vector<uint8_t> file;
    if (ReadWholeSlotFile(scratch, &file)) return ShiftSlotsAndPlace(first, count);
    if (!SetAside(scratch)) return false;
    return !NameTaken(oldest) || SetAside(oldest);
  }
  return !NameTaken(oldest) || KitRemoveFile(oldest);
}

// The rotation from `first`, then the new save in it. Every failure shows the notice.
bool RotateAndSave(int first) {
  // A save outside the story writes nothing: nothing may move either.
  if (!SlotSaveAllowed()) return false;
  const int count = RotationCount(first);
  SaveFolderLock lock;
  std::string caption;
  bool ok = count > 0 && lock.held() && FinishRotation(first);
  if (!ok) NoticeSaveFailed();
  ok = ok && WriteSlotFile(RotationScratch(first, "new"), &caption);  // shows its own notice
  if (ok && !ShiftSlotsAndPlace(first, count)) {
    NoticeSaveFailed();
    ok = false;
  }
  for (int n = first; n < first + std::max(count, 0); n++) ScanSlot(n);
  return ok;
}

// [SECTION] Drawing a panel, the screen's pictures and the slot actions

// Text drawn into a panel: the small glyphs at a size, or the 16-pixel bitmap font for size 0.
void DrawPanelText(const std::string& text, int64_t x, int64_t y, int size, uint32_t colour, KitHandle image) {
  if (text.empty()) return;
  if (size > 0) {
    DrawSmallTextToSoftImage(text, ClampToInt(x), ClampToInt(y), image, colour, size,
                             ClampToInt(int64_t(size) * 13 / 10));
  } else {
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
    if (title[i] == '\\' && i + 1 < title.size() && title[i + 1] == 'N') {
      lines.push_back(line);
      line.clear();
      i++;
      continue;
    }
    line.append(title, i, SjisCharLen(title, i));
  }
  lines.push_back(line);
  const int64_t limit = Cfg(kC_SaveTitleLineBytes);
  std::vector<std::string> out;
  for (size_t k = 0; k < lines.size() && out.size() < 10; k++) {
    std::string rest = lines[k];
    bool cut = false;
    while (limit > 0 && int64_t(rest.size()) > limit && out.size() < 10) {
      size_t at = 0;
      while (at < size_t(limit)) {
        const size_t step = SjisCharLen(rest, at);
        if (at + step > size_t(limit)) break;
        at += step;
      }
      if (at == 0) at = SjisCharLen(rest, 0);
      out.push_back(rest.substr(0, at));
      rest.erase(0, at);
      cut = true;
    }
    if (out.size() < 10) out.push_back(rest);
    if (cut) break;  // the cut line's remainder ends the title
  }
  return out;
}

void LoadScreenPicture(ScreenPicture& p, std::string_view name) {
  FreeSoftImage(p.image);
  p.image = LoadArchiveImage(name);
}

// The picture blended by its alpha over the scene composed in software, in the picture's size.
void CompositeOverScene(ScreenPicture& p) {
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
  if (graph < 0 || r.x1 <= r.x0 || r.y1 <= r.y0) return;
  KitDrawGraphRegion(ClampToInt(gScreenOffsetX + r.x0), ClampToInt(gScreenOffsetY + r.y0), ClampToInt(r.x0),
                     ClampToInt(r.y0), ClampToInt(r.x1 - r.x0), ClampToInt(r.y1 - r.y0), graph, transparent, 0);
}

void DrawAt(int64_t x, int64_t y, KitHandle graph, int transparent) {
  if (graph >= 0) KitDrawGraph(ClampToInt(gScreenOffsetX + x), ClampToInt(gScreenOffsetY + y), graph, transparent);
}

void ShowPreview(int n) {
  if (n == sScreen.previewSlot) return;
  sScreen.previewSlot = n;
  LoadSlotThumbnail(n);
}

void SetLatestSave(int n) {
  gLatestSaveSlot = n;
  RegistryWriteInt(RegistryKeyOfGame(), gRegistrySection, "LATEST_SAVE", n);
}

// Slot n's file copied over slot m's (replacing it); false leaves m as it was. Only a whole slot is
// copied: a file of another size is read no further than one byte past a slot's size.
bool CopySlotFile(int from, int to) {
  std::vector<uint8_t> file;
  if (!ReadWholeSlotFile(SaveSlotFile(from), &file)) return false;
  // A copy in place whose folder flush then failed is made: it is the copy, not a failure.
  bool placed = false;
  KitReplaceFile(SaveSlotFile(to), {{file.data(), file.size()}}, 0644, &placed);
  return placed;
}

// The copy from the screen: both slots as shown, the save folder's lock held. Any failure shows
// the notice.
void CopySlot(int from, int to) {
  SaveFolderLock lock;
  if (!lock.held() || !SlotAsShown(from) || !SlotAsShown(to) || !CopySlotFile(from, to)) NoticeSaveFailed();
}

// The picked slot's file moves to slot n: the two change places when n is taken. The last-save
// mark goes with the file it marked. The rule for the mark is the save's: it never names a save it
// did not mark. A move that leaves the marked save where it was writes no mark at all; one that
// moves it and cannot write LATEST_SAVE puts the files back. (A save whose mark cannot be written
// stands: the mark still names the save it marked.)
void MoveSlot(int n) {
  const int from = gSaveScreenPickedSlot;
  const bool exchange = gSlotExists[n - 1] != 0;
  auto move = [&](int a, int b) {
    return exchange ? ExchangeSlotFiles(a, b) : KitRenameFile(SaveSlotFile(a), SaveSlotFile(b));
  };
  // Both slots as the page shows them (an empty target is still empty: the rename replaces
  // nothing), and no exchange left half done.
  SaveFolderLock lock;
  if (!lock.held() || !SlotAsShown(from) || !SlotAsShown(n) || !UndoCutShortExchanges() || !move(from, n)) {
    NoticeSaveFailed();
    return;
  }
  int latest = gLatestSaveSlot;
  if (from == latest)
    latest = n;
  else if (exchange && n == latest)
    latest = from;
  if (latest == gLatestSaveSlot || RegistryWriteInt(RegistryKeyOfGame(), gRegistrySection, "LATEST_SAVE", latest)) {
    gLatestSaveSlot = latest;
    return;
  }
  move(n, from);
  NoticeSaveFailed();
}

void ClickSlot(int i) {
  const int n = SlotOfPanel(gSaveScreenPage, i);
  if (n == 0) return;
  const bool occupied = gSlotExists[n - 1] != 0;
  switch (gSaveScreenSubMode) {
    case kSubNormal:
      if (gSaveScreenMode == 0) {
        if (occupied) OpenConfirmPanel(gConfirmTexts[4], kConfirmLoad);
      } else if (IsAutoOrQuickPage(gSaveScreenPage)) {
        OpenConfirmPanel(gConfirmTexts[9], kConfirmNotice);
      } else if (occupied) {
        OpenConfirmPanel(gConfirmTexts[7], kConfirmOverwriteSave);
      } else {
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
        gSaveScreenSubMode += 2;
      } else {
        gSaveScreenSubMode = kSubNormal;
      }
      return;
    case kSubCopyTarget:
    case kSubMoveTarget:
      if (n == gSaveScreenPickedSlot) return;
      if (gSaveScreenSubMode == kSubCopyTarget && occupied) {
        OpenConfirmPanel(gConfirmTexts[6], kConfirmOverwriteCopy);
        return;
      }
      if (gSaveScreenSubMode == kSubCopyTarget)
        CopySlot(gSaveScreenPickedSlot, n);
      else
        MoveSlot(n);
      gSaveScreenSubMode = kSubNormal;
      ShowSavePage(gSaveScreenPage);
      return;
    default: return;
  }
}

void ChangePage(int page) {
  ShowSavePage(page);
  gLoadPageMemory = page;
}

void SwitchMode(int mode) {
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

int SlotsPerPage() {
  const int64_t columns = Cfg(kC_SaveColumns), rows = Cfg(kC_SaveRows);
  if (columns <= 0 || rows <= 0) return 0;
  return int(std::min<int64_t>(columns * rows, kSaveSlotCount));
}

int SavePageCount() {
  const int pages = Cfg(kC_SavePages);
  return pages <= 0 ? 10 : std::min(pages, kMaxPages);
}

int SlotOfPanel(int page, int i) {
  const int64_t perPage = SlotsPerPage();
  if (i < 0 || i >= perPage || page < 0) return 0;
  const int64_t n = int64_t(page) * perPage + i + 1;
  return n <= kSaveSlotCount ? int(n) : 0;
}

void OpenSaveScreen(int mode, int fromWindowMenu) {
  if (gOverlayScreen != kOverlayNone) return;
  if (mode == 1 && gSystemVars[kS_SaveControl] != 0) return;
  PlaySystemSE(kSystemSEOpen);
  ShowRestAtOnce();
  gLatestSaveSlot = RegistryReadInt(RegistryKeyOfGame(), gRegistrySection, "LATEST_SAVE", 0);
  if (gSavePageMemory == 0)
    gSavePageMemory = gLoadPageMemory = RegistryReadInt(RegistryKeyOfGame(), gRegistrySection, "LATEST_SAVE_PAGE", 0);
  gOverlayScreen = kOverlaySaveLoad;
  if (!fromWindowMenu) StartTransition(2);
  gSkipMode = 0;
  SetWindowMenuState(kMenuStateScreenOpen);
  gSaveScreenMode = mode;

  LoadSaveScreenImages(mode);
  ComposeSnapshot();
  CompositeOverScene(sScreen.pictures[kBase]);
  CompositeOverScene(sScreen.pictures[kSelected]);
  FreeSoftImage(gSnapshotImage);
  FreeSoftImage(gSavePreviewImage);
  gSavePreviewImage = KitCreateSoftImage(Cfg(kC_ThumbW), Cfg(kC_ThumbH));
  sScreen.panels.assign(size_t(PanelCount()), ScreenPicture{});
  for (ScreenPicture& p : sScreen.panels) p.image = KitCreateSoftImage(Cfg(kC_SavePanelW), Cfg(kC_SavePanelH));

  int page = mode == 1 ? gSavePageMemory : gLoadPageMemory;
  if (page < 0 || page >= SavePageCount()) page = 0;
  ShowSavePage(page);  // scans the slots
  if (gLatestSaveSlot < 1 || gLatestSaveSlot > kSaveSlotCount || !gSlotExists[gLatestSaveSlot - 1])
    gLatestSaveSlot = 0;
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
  if (gOverlayScreen != kOverlaySaveLoad) return;
  for (ScreenPicture& p : sScreen.pictures) RemakeGraph(p.image, p.graph);
  for (ScreenPicture& p : sScreen.panels) RemakeGraph(p.image, p.graph);
  RemakeGraph(gSavePreviewImage, gSavePreviewGraph);
}

void ShowSavePage(int page) {
  ScanAllSlots();
  gSaveScreenPage = page;
  sScreen.previewSlot = -1;
  for (int i = 0; i < int(sScreen.panels.size()); i++) RenderSlotPanel(i);
}

void RenderSlotPanel(int i) {
  if (i < 0 || i >= int(sScreen.panels.size())) return;
  ScreenPicture& p = sScreen.panels[size_t(i)];
  if (p.image < 0) return;
  KitFillSoftImage(p.image, 0, 0, 0, 0);
  const int n = SlotOfPanel(gSaveScreenPage, i);
  const std::string caption = n > 0 ? gSlotCaptions[n - 1] : std::string();
  if (!caption.empty() && caption != "(null)") {
    const uint32_t colour = uint32_t(gSystemVars[kS_TextColours + (gSaveScreenMode == 1 ? 7 : 6)]);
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
      const int64_t step = Cfg(kC_SaveTitleLineStep) != 0 ? Cfg(kC_SaveTitleLineStep) : 21;
      for (size_t k = 0; k < lines.size(); k++)
        DrawPanelText(lines[k], titleAt ? Cfg(kC_SaveTitleX) : tx, (titleAt ? Cfg(kC_SaveTitleY) : ty) + int64_t(k) * step,
                      Cfg(kC_SaveTitleSize), colour, p.image);
    }
    if (Cfg(kC_SaveThumbInPanels) != 0) {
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
  DrawAt(0, 0, pic[kBase].graph, 0);
  for (int i = 0; i < int(sScreen.panels.size()); i++) {
    const int n = SlotOfPanel(gSaveScreenPage, i);
    if (n == 0) continue;
    const Rect r = PanelRect(i);
    DrawAt(r.x0, r.y0, pic[gSaveScreenHover == kHoverPanel + i ? kFrameHover : kFrame].graph, 1);
    if (gSlotExists[n - 1]) DrawAt(r.x0, r.y0, sScreen.panels[size_t(i)].graph, 1);
    if (n == gLatestSaveSlot) DrawAt(r.x0 + Cfg(kC_SaveMarkX), r.y0 + Cfg(kC_SaveMarkY), pic[kMark].graph, 1);
  }
  DrawRegion(TabRect(gSaveScreenPage), pic[kSelected].graph, 0);
  if (const SaveButton* b = FindButton(gSaveScreenHover)) DrawRegion(LayoutRect(b->rect), pic[kHoverLook].graph, 0);
  if (gSaveScreenSubMode == kSubNormal && Cfg(kC_SaveToSaveButton) > 0)
    DrawRegion(LayoutRect(FindButton(gSaveScreenMode == 1 ? kToSave : kToLoad)->rect), pic[kSelected].graph, 0);
  if (Cfg(kC_SaveThumbInPanels) == 0) DrawAt(Cfg(kC_SaveThumbX), Cfg(kC_SaveThumbY), gSavePreviewGraph, 0);
  if (gSaveScreenHover >= 1 && gSaveScreenHover <= kMaxPages && gSaveScreenHover - 1 != gSaveScreenPage) {
    KitSetBlendMode(1, 150);
    DrawRegion(TabRect(gSaveScreenHover - 1), pic[kHoverLook].graph, 0);
    KitSetBlendMode(1, 255);
  }
  const bool blinkOn = (gFrameCount & 8) != 0;
  const Rect deleteArea{Cfg(kC_SaveDeleteRect), Cfg(kC_SaveDeleteRect + 1), Cfg(kC_SaveDeleteRect + 2), Cfg(kC_SaveDeleteRect + 3)};
  switch (gSaveScreenSubMode) {
    case kSubDelete:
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
  for (int i = 0; i < int(sScreen.panels.size()); i++) {
    const int n = SlotOfPanel(gSaveScreenPage, i);
    if (n == 0 || !PanelRect(i).Holds(x, y)) continue;
    ShowPreview(n);
    const bool pickable = gSaveScreenMode == 1 || gSlotExists[n - 1] || gSaveScreenSubMode == kSubCopyTarget ||
                          gSaveScreenSubMode == kSubMoveTarget;
    if (pickable) hover = kHoverPanel + i;
    break;
  }
  for (int page = 0; page < SavePageCount(); page++)
    if (TabRect(page).Holds(x, y)) hover = page + 1;
  for (const SaveButton& b : kButtons)
    if (ButtonPresent(b) && LayoutRect(b.rect).Holds(x, y)) hover = b.number;
  gSaveScreenHover = hover;
}

void ClickSaveScreen(int buttons) {
  if (gOverlayScreen != kOverlaySaveLoad) return;
  if (buttons & 2) {
    if (gSaveScreenSubMode != kSubNormal)
      gSaveScreenSubMode = kSubNormal;
    else
      CloseSaveScreen();
    return;
  }
  if (!(buttons & 1)) return;
  HitTestSaveScreen();
  const int h = gSaveScreenHover;
  const int pages = SavePageCount();
  if (h >= 1 && h <= kMaxPages) {
    ChangePage(h - 1);
    if (!IsAutoOrQuickPage(h - 1)) gSavePageMemory = h - 1;
    return;
  }
  switch (h) {
    case kDelete:
    case kCopy:
    case kMove:
      gSaveScreenSubMode = h == kDelete ? kSubDelete : h == kCopy ? kSubCopySource : kSubMoveSource;
      gSaveScreenPickedSlot = 0;
      return;
    case kClose: CloseSaveScreen(); return;
    case kPrevPage:
    case kNextPage: {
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
  const int i = gSaveScreenHover - kHoverPanel;
  const int n = SlotOfPanel(gSaveScreenPage, i);
  if (gOverlayScreen != kOverlaySaveLoad || n == 0) return;
  switch (gConfirmPanelType) {
    case kConfirmOverwriteSave:
      if (SaveSlot(n)) gLatestSaveSlot = RegistryReadInt(RegistryKeyOfGame(), gRegistrySection, "LATEST_SAVE", 0);
      sScreen.previewSlot = -1;
      RenderSlotPanel(i);
      break;
    case kConfirmDelete: {
      SaveFolderLock lock;
      if (!lock.held() || !SlotAsShown(n) || !KitRemoveFile(SaveSlotFile(n))) NoticeSaveFailed();
      ScanSlot(n);
      RenderSlotPanel(i);
      if (!gSlotExists[n - 1] && n == gLatestSaveSlot) SetLatestSave(0);
      break;
    }
    case kConfirmLoad:
      LoadGame(n);
      if (gOverlayScreen == kOverlaySaveLoad) CloseSaveScreen();
      break;
    case kConfirmOverwriteCopy:
      if (gSaveScreenPickedSlot >= 1 && gSaveScreenPickedSlot <= kSaveSlotCount) CopySlot(gSaveScreenPickedSlot, n);
      ShowSavePage(gSaveScreenPage);
      break;
    default: return;
  }
  gSaveScreenSubMode = kSubNormal;
}

// [SECTION] The automatic and quick saves

bool AutoSave() {
  if (gSystemVars[kS_PlayState] == 0 || gSystemVars[kS_SaveControl] > 0 || gSlotLoaded != 0) return false;
  const int first = FirstSlotOfPage(kC_AutoSavePage);
  return first != 0 && RotateAndSave(first);
}

bool QuickSave() {
  const int first = FirstSlotOfPage(kC_QuickSavePage);
  return first != 0 && RotateAndSave(first);
}

bool FinishSlotRotations() {
  SaveFolderLock lock;
  if (!lock.held()) return false;
  // What writers killed mid-write left half written: only the temporary files of the names the
  // engine writes here. The player's own files that merely look like them stay.
  KitRemoveDeadWritersFiles(KitResolvePath(gSaveDir), EngineWritesFileNamed);
  bool ok = UndoCutShortExchanges();
  for (int page : {kC_AutoSavePage, kC_QuickSavePage}) {
    const int first = FirstSlotOfPage(page);
    if (first != 0) ok = FinishRotation(first) && ok;
  }
  return ok;
}

void QuickLoad() {
  const int first = FirstSlotOfPage(kC_QuickSavePage);
  if (first != 0) LoadGame(first);
}

// [SECTION] Reset for the tests

void ResetSaveScreenState() {
  gSavePreviewImage = gSavePreviewGraph = -1;
  gSaveScreenMode = gSaveScreenHover = gSaveScreenSubMode = gSaveScreenPickedSlot = 0;
  gSavePageMemory = gLoadPageMemory = gLatestSaveSlot = 0;
  sScreen = SaveScreen{};
}
