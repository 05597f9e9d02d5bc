// The save and load screen: its drawing, the hit-test order, pages, the clicks on slots and the
// confirmed actions, and the slot management on disk: the rotation of the automatic and quick
// saves, copies and moves, each with a failing file operation at every step.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "../fixtures/Files.h"
#include "kit/FileWrite.h"
#include "kit/Registry.h"
#include "screens/Save.h"
#include "screens/Save_state.h"
#include "screens/System.h"
#include "screens_fixture.h"

namespace {

namespace fs = std::filesystem;
using FileSet = std::map<std::string, std::vector<uint8_t>>;

constexpr uint32_t kBaseRgb = 0x0000FF, kSelectedRgb = 0x00FF00, kHoverRgb = 0xFFFF00, kFrameRgb = 0x404040,
                   kFrameHoverRgb = 0xC0C0C0, kMarkRgb = 0xFF00FF;

ArchiveInput Solid(const std::string& name, int w, int h, uint32_t rgb, uint8_t alpha = 255) {
  return {name, PictureEntry(SolidPixels(w, h, rgb & 0xFF, (rgb >> 8) & 0xFF, rgb >> 16, alpha), w, h)};
}

class SaveScreen : public ScreenGame {
 protected:
  const std::string key = "Software\\TolvScreenTest";

  void SetUp() override {
    ScreenGame::SetUp();
    fs::create_directories(sandbox_.root() / "save");
    gSaveDir = "save";
    gRegistryKey = "TolvScreenTest";
    gRegistrySection = "T";
    // The sample game's layout: 2 x 5 panels of 360 x 96 from (40, 60), steps 380 and 100; tabs of
    // 70 x 36 from (40, 600) 74 apart; thumbnails of 4 x 3 at (232, 3) in every panel.
    const std::pair<int, int> layout[] = {
        {111, 360}, {112, 96},  {113, 40},   {114, 60},  {115, 380},  {116, 100}, {117, 10},  {118, 6},
        {119, 70},  {120, 36},  {121, 40},   {122, 600}, {123, 74},   {125, 4},    {126, 3},   {127, 232},
        {128, 3},   {129, 1},   {130, 1060}, {131, 640}, {132, 1240}, {133, 690},  {134, 860}, {135, 420},
        {136, 1040}, {137, 470}, {138, 1060}, {139, 420}, {140, 1240}, {141, 470},  {142, 860}, {143, 490},
        {144, 1040}, {145, 540}, {146, 860},  {147, 560}, {148, 1040}, {149, 610},  {150, 1060}, {151, 560},
        {152, 1240}, {153, 610}, {154, 860},  {155, 60},  {156, 1040}, {157, 110},  {158, 1060}, {159, 60},
        {160, 1240}, {161, 110}, {171, 200},  {172, 66},  {176, 2},    {177, 5},    {178, 10},  {179, 9},
        {180, 10}};
    for (const auto& [index, value] : layout) gGameConfig[index] = value;
    gSystemVars[kS_PlayState] = 1;
    gSystemVars[kS_TextColours + 7] = int32_t(0xFF00FFFF);
    gScriptSlots[0].name = "MAIN";
    gSlotLoaded = 0;
    gSlotExists.fill(0);
    gSavePageMemory = gLoadPageMemory = 0;
    gSaveScreenPage = 0;
    gConfirmTexts.fill("?");
    KitFailFileOperation(0, 0);
    // A small game picture: the frozen scene is composed at every opening. The drawing test
    // takes the full size back.
    gGameWidth = gGraphWidth = 160;
    gGameHeight = gGraphHeight = 90;
  }
  void TearDown() override {
    KitFailFileOperation(0, 0);
    if (gConfirmPanelType != kConfirmNone) CloseConfirmPanel();
    if (gOverlayScreen == kOverlaySaveLoad) CloseSaveScreen();
    ScreenGame::TearDown();
  }

  fs::path SlotPath(int n) const {
    char name[32];
    snprintf(name, sizeof name, "save%02d.sav", n);
    return sandbox_.root() / "save" / name;
  }
  // The first V of slot n's file (the test's mark of which save it is), -1 when it is missing.
  int SavedMark(int n) const {
    std::ifstream in(SlotPath(n), std::ios::binary);
    if (!in) return -1;
    in.seekg(std::streamoff(kSlotHeaderSize + 4 * 4 * 3));
    int16_t v = -1;
    in.read(reinterpret_cast<char*>(&v), 2);
    return in ? v : -2;
  }
  // Saves slot n with mark v.
  void SaveMarked(int n, int v) {
    gVarV[0] = int16_t(v);
    SaveGame(n);
    ASSERT_EQ(SavedMark(n), v);
  }
  // Every file of the save folder except the common data, which every save rewrites.
  FileSet SlotFiles() const {
    FileSet files;
    for (const auto& e : fs::directory_iterator(sandbox_.root() / "save")) {
      const std::string name = e.path().filename().string();
      if (name.rfind("save00.", 0) == 0) continue;
      files[name] = ReadBytes(e.path());
    }
    return files;
  }
  void PutBack(const FileSet& files) {
    for (const auto& e : fs::directory_iterator(sandbox_.root() / "save"))
      if (e.path().filename().string().rfind("save00.", 0) != 0) fs::remove(e.path());
    for (const auto& [name, bytes] : files) WriteBytes(sandbox_.root() / "save" / name, bytes);
  }
  static void Hover(int x, int y) {
    gMouseX = x;
    gMouseY = y;
    HitTestSaveScreen();
  }
  static void Click(int x, int y) {
    Hover(x, y);
    ClickSaveScreen(1);
  }
  // A point inside panel i of the page, and inside button b.
  static std::pair<int, int> Panel(int i) { return {40 + (i % 2) * 380 + 5, 60 + (i / 2) * 100 + 5}; }
  static void ClickPanel(int i) { Click(Panel(i).first, Panel(i).second); }
  // Runs `op` with the k-th file operation failing, for every k until one run meets no failure.
  // After each run the slot files are the old ones byte for byte or the new ones whole, no scratch
  // file is left behind (but `dropped`, a save the rotation drops, when only its removal failed),
  // and LATEST_SAVE is only changed by a whole success.
  template <typename Op, typename Check>
  void FailEachStep(const FileSet& start, Op op, Check isNewSet, int extraError = 0,
                    const std::string& dropped = "") {
    bool sawNew = false, sawOld = false;
    const int latest = RegistryReadInt(key, "T", "LATEST_SAVE", -9);
    for (int k = 1; k < 40; k++) {
      SCOPED_TRACE(k);
      PutBack(start);
      RegistryWriteInt(key, "T", "LATEST_SAVE", latest);
      KitFailFileOperation(0, 0);
      if (extraError) KitFailFileOperation(1, extraError);  // the exchange the system cannot do
      KitFailFileOperation(k + (extraError ? 1 : 0), EIO);
      const int before = KitFileOperationCount();
      op();
      const bool reached = KitFileOperationCount() - before >= k + (extraError ? 1 : 0);
      KitFailFileOperation(0, 0);
      if (gConfirmPanelType != kConfirmNone) CloseConfirmPanel();
      const FileSet after = SlotFiles();
      for (const auto& [name, bytes] : after) {
        if (name != dropped) {
          EXPECT_EQ(name.find_first_of("%~"), std::string::npos) << name;
        }
      }
      for (const auto& [name, bytes] : after) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
      const int latestAfter = RegistryReadInt(key, "T", "LATEST_SAVE", -9);
      if (after == start) {
        sawOld = true;
        EXPECT_EQ(latestAfter, latest);
      } else {
        sawNew = true;
        EXPECT_TRUE(isNewSet(after, latestAfter));
      }
      if (!reached) {
        EXPECT_FALSE(after == start);  // with no failure the operation is done
        break;
      }
    }
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
  }
  void Pictures5() {
    Pictures({Solid("sys_sv1", kGameW, kGameH, kBaseRgb, 128), Solid("sys_sv2", kGameW, kGameH, kSelectedRgb),
              Solid("sys_sv_on", kGameW, kGameH, kHoverRgb), Solid("sys_sv3", 360, 96, kFrameRgb),
              Solid("sys_sv4", 360, 96, kFrameHoverRgb), Solid("sys_sv_latest", 24, 24, kMarkRgb),
              Solid("sys_ld1", kGameW, kGameH, 0x102030), Solid("sys_ld2", kGameW, kGameH, 0x00FFFF)});
  }
};

// What one frame of the open screen shows: the base blended over the frozen scene, the frames,
// the hovered frame, the panels of saved slots with their date and thumbnail, the last-save mark,
// the current tab and the active mode's button from the selected look, the hovered button from the
// hover look.
TEST_F(SaveScreen, DrawsTheScreenOverTheFrozenScene) {
  gGameWidth = gGraphWidth = kGameW;
  gGameHeight = gGraphHeight = kGameH;
  Pictures5();
  ChangeBackground("S800", -1);  // the scene: red 0x80
  gGameConfig[kC_SaveDateSize] = 16;          // the date with small glyphs of size 16
  SaveMarked(3, 3);
  RegistryWriteInt(key, "T", "LATEST_SAVE", 3);
  OpenSaveScreen(1, 1);
  ASSERT_EQ(gOverlayScreen, kOverlaySaveLoad);
  EXPECT_EQ(gLatestSaveSlot, 3);
  Hover(Panel(1).first, Panel(1).second);
  EXPECT_EQ(gSaveScreenHover, 101);
  ComposeFrame();

  const uint32_t base = At(820, 300);  // blue at alpha 128 over red 0x80
  EXPECT_NEAR(int(base >> 16), 64, 2);
  EXPECT_EQ(base >> 8 & 0xFF, 0u);
  EXPECT_NEAR(int(base & 0xFF), 128, 2);
  EXPECT_EQ(At(45, 65), kFrameRgb);         // panel 0: frame, empty slot
  EXPECT_EQ(At(425, 65), kFrameHoverRgb);   // panel 1 hovered
  EXPECT_EQ(At(45, 165), kFrameRgb);        // panel 2 holds slot 3: only its text and thumbnail cover it
  EXPECT_NE(At(40 + 233, 160 + 4), kFrameRgb);  // the thumbnail
  EXPECT_EQ(At(40 + 201, 160 + 67), kMarkRgb);
  EXPECT_EQ(At(40 + 201, 60 + 67), kFrameRgb);   // no mark on slot 1
  int dateInk = 0;  // the date "2000/01/01", drawn over the frame
  for (int y = 160 + 27; y < 160 + 43; y++)
    for (int x = 50; x < 50 + 80; x++) dateInk += At(x, y) != kFrameRgb;
  EXPECT_GT(dateInk, 10);
  // The selected look went through the blend with the scene too (at full alpha: within a step).
  EXPECT_NEAR(int(At(45, 605) >> 8), 0xFF, 1);  // tab of page 0
  EXPECT_EQ(At(45 + 74, 605), base);
  EXPECT_NEAR(int(At(865, 65) >> 8), 0xFF, 1);  // button 27: save mode
  EXPECT_EQ(At(1065, 65), base);

  Hover(1065, 425);  // the copy button
  ComposeFrame();
  EXPECT_EQ(At(1065, 425), kHoverRgb);
  EXPECT_EQ(At(425, 65), kFrameRgb);

  // Load mode: its own base, as it is (no blend with the scene after the switch).
  Click(1065, 65);
  EXPECT_EQ(gSaveScreenMode, 0);
  ComposeFrame();
  EXPECT_EQ(At(820, 300), 0x102030u);
  EXPECT_EQ(At(1065, 65), 0x00FFFFu);
}

// Later matches win: a button over a tab over a panel. In load mode an empty slot is not hovered,
// except while choosing a copy or move target. Missing buttons are not hit.
TEST_F(SaveScreen, HitTestOrder) {
  SaveMarked(2, 2);
  gGameConfig[kC_SaveTabX] = 40;  // tab 0 over panel 0's corner
  gGameConfig[kC_SaveTabY] = 60;
  gGameConfig[kC_SaveDeleteButton] = 40;  // delete button over the same corner
  gGameConfig[kC_SaveDeleteButton + 1] = 60;
  gGameConfig[kC_SaveDeleteButton + 2] = 50;
  gGameConfig[kC_SaveDeleteButton + 3] = 70;
  struct Case {
    int mode, subMode, x, y, saveControl, hover;
  } cases[] = {
      {1, 0, 45, 65, 0, 21},      // button over tab over panel
      {1, 0, 55, 75, 0, 1},       // tab over panel
      {1, 0, 115, 110, 0, 100},   // panel 0 (empty) in save mode
      {0, 0, 115, 110, 0, 0},     // ...not in load mode
      {0, 4, 115, 110, 0, 100},   // ...unless a copy target is chosen
      {0, 5, 115, 110, 0, 100},
      {0, 0, 425, 110, 0, 101},   // slot 2 is saved
      {1, 0, 400, 110, 0, 0},     // right edge of panel 0 is outside
      {1, 0, 865, 65, 0, 27},
      {1, 0, 865, 65, 1, 0},      // no switch to save while S0 is set
      {1, 0, 1065, 65, 1, 28},
      {1, 0, 40 + 74 * 9 + 5, 65, 0, 10},   // tab of page 10 over panel 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.subMode << " " << c.x << "," << c.y);
    gSystemVars[kS_SaveControl] = 0;
    OpenSaveScreen(c.mode, 1);
    gSystemVars[kS_SaveControl] = c.saveControl;
    gSaveScreenSubMode = c.subMode;
    Hover(c.x, c.y);
    EXPECT_EQ(gSaveScreenHover, c.hover);
    CloseSaveScreen();
  }
  gSystemVars[kS_SaveControl] = 0;
  gGameConfig[kC_SavePrevPageButton] = 0;  // without [146] neither page button is there
  OpenSaveScreen(1, 1);
  Hover(865, 565);
  EXPECT_EQ(gSaveScreenHover, 0);
  Hover(1065, 565);
  EXPECT_EQ(gSaveScreenHover, 0);
}

// The page buttons wrap; tabs and buttons remember the page for the next opening, save mode not
// the automatic and quick pages (tabs) or pages from 8 on (buttons). Pages 0 means 10 pages; a
// remembered page past the last opens page 0; there are never more than 20.
TEST_F(SaveScreen, PagesWrapAndAreRemembered) {
  OpenSaveScreen(1, 1);
  Click(865, 565);  // back from page 0
  EXPECT_EQ(gSaveScreenPage, 9);
  EXPECT_EQ(gLoadPageMemory, 9);
  EXPECT_EQ(gSavePageMemory, 0);
  Click(1065, 565);  // on from the last
  EXPECT_EQ(gSaveScreenPage, 0);
  Click(1065, 565);
  EXPECT_EQ(gSaveScreenPage, 1);
  EXPECT_EQ(gSavePageMemory, 1);
  Click(40 + 74 * 8 + 5, 605);  // tab of the automatic page
  EXPECT_EQ(gSaveScreenPage, 8);
  EXPECT_EQ(gLoadPageMemory, 8);
  EXPECT_EQ(gSavePageMemory, 1);
  Click(40 + 74 * 4 + 5, 605);
  EXPECT_EQ(gSavePageMemory, 4);
  CloseSaveScreen();
  OpenSaveScreen(1, 1);
  EXPECT_EQ(gSaveScreenPage, 4);
  CloseSaveScreen();

  struct Case {
    int pagesConfig, remembered, opened, count;
  } cases[] = {{0, 9, 9, 10}, {0, 10, 0, 10}, {3, 2, 2, 3}, {3, 3, 0, 3}, {40, 19, 19, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pagesConfig * 100 + c.remembered);
    gGameConfig[kC_SavePages] = c.pagesConfig;
    gSavePageMemory = 0;
    RegistryWriteInt(key, "T", "LATEST_SAVE_PAGE", c.remembered);
    OpenSaveScreen(0, 1);
    EXPECT_EQ(gSaveScreenPage, c.opened);
    EXPECT_EQ(SavePageCount(), c.count);
    CloseSaveScreen();
  }
}

// Ten quick saves fill the quick page's first ten slots (or the whole page when it has fewer),
// newest first; the eleventh drops the oldest; nothing spills onto another page. Outside the story
// (S1 = 2, a scene replay) nothing moves and nothing is written.
TEST_F(SaveScreen, RotationOverTheQuickPage) {
  struct Case {
    int columns, rows;
  } cases[] = {{2, 3}, {2, 5}, {2, 6}};
  for (const Case& c : cases) {
    const int perPage = c.columns * c.rows, kept = std::min(10, perPage);
    SCOPED_TRACE(perPage);
    PutBack({});
    gGameConfig[kC_SaveColumns] = c.columns;
    gGameConfig[kC_SaveRows] = c.rows;
    gGameConfig[kC_QuickSavePage] = 2;  // the quick page is the second
    const int first = perPage + 1;
    SaveMarked(first + perPage, 99);  // the first slot of the page after it
    for (int k = 1; k <= 12; k++) {
      gVarV[0] = int16_t(k);
      EXPECT_TRUE(QuickSave());
      for (int j = 0; j < kept; j++) EXPECT_EQ(SavedMark(first + j), j < k ? k - j : -1) << k << " " << j;
    }
    for (int n = first + kept; n < first + perPage; n++) EXPECT_EQ(SavedMark(n), -1) << n;
    EXPECT_EQ(SavedMark(first + perPage), 99);
    for (int n = 1; n < first; n++) EXPECT_EQ(SavedMark(n), -1) << n;

    const FileSet before = SlotFiles();
    gSystemVars[kS_PlayState] = 2;
    gVarV[0] = 50;
    EXPECT_FALSE(QuickSave());
    gSystemVars[kS_PlayState] = 1;
    EXPECT_EQ(SlotFiles(), before);
  }
  // Automatic saves rotate over their own page, and not right after a load or while S0 is set.
  PutBack({});
  gGameConfig[kC_SaveColumns] = 2;
  gGameConfig[kC_SaveRows] = 5;
  gVarV[0] = 7;
  EXPECT_TRUE(AutoSave());
  EXPECT_EQ(SavedMark(81), 7);
  gSlotLoaded = 1;
  EXPECT_FALSE(AutoSave());
  gSlotLoaded = 0;
  gSystemVars[kS_SaveControl] = 1;
  EXPECT_FALSE(AutoSave());
  gSystemVars[kS_SaveControl] = 0;
  EXPECT_EQ(SavedMark(82), -1);
  // A quick page past slot 200 is no page: nothing is written.
  gGameConfig[kC_QuickSavePage] = 21;
  EXPECT_FALSE(QuickSave());
  gGameConfig[kC_QuickSavePage] = 20;  // slots 191-200
  EXPECT_TRUE(QuickSave());
  EXPECT_EQ(SavedMark(191), 7);
}

// The eleventh quick save, a copy onto an empty and onto a taken slot, and a move that exchanges
// two files (in one step and by three renames), each with every file operation failing in turn.
TEST_F(SaveScreen, FailingFileOperationsKeepTheOldFilesOrMakeTheNewOnes) {
  gGameConfig[kC_QuickSavePage] = 10;  // slots 91-100
  for (int k = 1; k <= 10; k++) {
    gVarV[0] = int16_t(k);
    ASSERT_TRUE(QuickSave());
  }
  FileSet full = SlotFiles();
  ASSERT_EQ(full.size(), 10u);
  FailEachStep(full, [] { gVarV[0] = 11; QuickSave(); },
               [this](const FileSet&, int) {
                 for (int j = 0; j < 10; j++)
                   if (SavedMark(91 + j) != 11 - j) return false;
                 return true;
               },
               0, "save%old91.sav");

  PutBack({});
  SaveMarked(3, 3);
  SaveMarked(7, 7);
  RegistryWriteInt(key, "T", "LATEST_SAVE", 3);
  const FileSet two = SlotFiles();
  auto copyOnto = [](int target) {
    return [target] {
      OpenSaveScreen(1, 1);
      Click(1065, 425);   // copy
      ClickPanel(2);      // slot 3
      ClickPanel(target - 1);
      if (gConfirmPanelType == kConfirmOverwriteCopy) PerformConfirmedSlotAction();
      CloseSaveScreen();
    };
  };
  for (int target : {8, 7}) {
    SCOPED_TRACE(target);
    FailEachStep(two, copyOnto(target), [this, target](const FileSet&, int latest) {
      return SavedMark(3) == 3 && SavedMark(target) == 3 && latest == 3;
    });
  }

  auto move = [] {
    OpenSaveScreen(1, 1);
    Click(865, 495);  // move
    ClickPanel(2);    // slot 3
    ClickPanel(6);    // onto slot 7
    EXPECT_EQ(gSaveScreenSubMode, 0);
    CloseSaveScreen();
  };
  auto exchanged = [this](const FileSet&, int latest) {
    return SavedMark(3) == 7 && SavedMark(7) == 3 && latest == 7;  // the mark went with the file
  };
  FailEachStep(two, move, exchanged);
  RegistryWriteInt(key, "T", "LATEST_SAVE", 3);
  FailEachStep(two, move, exchanged, EINVAL);
}

// The copy takes only a whole slot: a slot file of another size (a sparse file of 2 GiB among
// them) is read no further than one byte past a slot's size and copies nothing, onto an empty slot
// or a taken one; the source stays as it was.
TEST_F(SaveScreen, TheCopyTakesOnlyAWholeSlot) {
  struct Case {
    const char* what;
    int64_t change;  // bytes added to (or cut from) a whole slot; 0: 2 GiB, sparse
  } cases[] = {{"one byte short", -1}, {"one byte long", 1}, {"2 GiB sparse", 0}};
  for (const Case& c : cases) {
    for (int target : {8, 7}) {
      SCOPED_TRACE(testing::Message() << c.what << " onto slot " << target);
      PutBack({});
      SaveMarked(3, 3);
      SaveMarked(7, 7);
      const uintmax_t whole = fs::file_size(SlotPath(3));
      fs::resize_file(SlotPath(3), c.change == 0 ? uintmax_t(2) << 30 : uintmax_t(int64_t(whole) + c.change));
      const FileSet small = c.change != 0 ? SlotFiles() : FileSet{};
      const auto sourceSize = fs::file_size(SlotPath(3));
      OpenSaveScreen(1, 1);
      Click(1065, 425);  // copy
      ClickPanel(2);     // slot 3
      ClickPanel(target - 1);
      if (gConfirmPanelType == kConfirmOverwriteCopy) PerformConfirmedSlotAction();
      if (gConfirmPanelType != kConfirmNone) CloseConfirmPanel();
      CloseSaveScreen();
      EXPECT_EQ(SavedMark(target), target == 7 ? 7 : -1) << "copied";
      EXPECT_EQ(fs::file_size(SlotPath(3)), sourceSize);
      if (!small.empty()) {
        EXPECT_EQ(SlotFiles(), small);
      }
    }
  }
  PutBack({});
}

// On a file system that refuses hard links (vfat, exFAT) the rotation works all the same; in a
// read-only folder, or where renames or new files are refused, every quick save fails with the
// notice and leaves the slot files as they were, the first save into an empty page included.
TEST_F(SaveScreen, RotationNeedsNoLinksAndEveryFailureShowsTheNotice) {
  gGameConfig[kC_QuickSavePage] = 10;  // slots 91-100
  struct Case {
    const char* what;
    unsigned refused;
    int error;
    bool saves;
  } cases[] = {
      {"links refused", kKitFileLink, EPERM, true},
      {"read-only folder", kKitFileCreate | kKitFileRename | kKitFileExchange | kKitFileLink | kKitFileRemove,
       EROFS, false},
      {"no new files", kKitFileCreate, EACCES, false},
      {"renames refused", kKitFileRename, EPERM, false},
      {"disk full", kKitFileWrite, ENOSPC, false},
  };
  for (const Case& c : cases) {
    for (int existing : {0, 4, 10}) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << existing << " saves before");
      PutBack({});
      for (int k = 1; k <= existing; k++) {
        gVarV[0] = int16_t(k);
        ASSERT_TRUE(QuickSave());
      }
      const FileSet before = SlotFiles();
      KitRefuseFileOperations(c.refused, c.error);
      for (int k = existing + 1; k <= existing + 2; k++) {
        gVarV[0] = int16_t(k);
        EXPECT_EQ(QuickSave(), c.saves);
        EXPECT_EQ(gConfirmPanelType, c.saves ? kConfirmNone : kConfirmNotice);
        if (gConfirmPanelType != kConfirmNone) CloseConfirmPanel();
      }
      KitRefuseFileOperations(0, 0);
      if (!c.saves) {
        EXPECT_EQ(SlotFiles(), before);
        continue;
      }
      const int newest = existing + 2;
      for (int j = 0; j < 10; j++) EXPECT_EQ(SavedMark(91 + j), j < newest ? newest - j : -1) << j;
      EXPECT_EQ(SlotFiles().size(), size_t(std::min(newest, 10)));
    }
  }
}

// Past the file-size limit a save fails with the notice instead of ending the player.
TEST_F(SaveScreen, OverTheFileSizeLimitTheSaveFailsWithTheNotice) {
  SaveMarked(1, 1);
  const FileSet before = SlotFiles();
  const pid_t pid = fork();
  if (pid == 0) {
    if (KitInit() != 0) _exit(4);
    const rlimit limit{kCommonDataSize + 1000, kCommonDataSize + 1000};  // the common data fits, a slot not
    setrlimit(RLIMIT_FSIZE, &limit);
    gVarV[0] = 2;
    const bool saved = SaveGame(1);
    _exit(saved ? 2 : gConfirmPanelType == kConfirmNotice ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(SlotFiles(), before);
}

// Clicks on slots by mode and sub-mode, and the confirmed actions.
TEST_F(SaveScreen, SlotClicksAndConfirmedActions) {
  OpenSaveScreen(1, 1);
  // The quick page refuses a save by hand: a notice, nothing written.
  Click(40 + 74 * 9 + 5, 605);
  ClickPanel(0);
  EXPECT_EQ(gConfirmPanelType, kConfirmNotice);
  CloseConfirmPanel();
  EXPECT_EQ(SavedMark(91), -1);
  // An empty slot is saved at once and becomes the last save; a taken one asks first.
  Click(45, 605);
  gVarV[0] = 4;
  ClickPanel(3);
  EXPECT_EQ(gConfirmPanelType, kConfirmNone);
  EXPECT_EQ(SavedMark(4), 4);
  EXPECT_EQ(gSlotExists[3], 1);
  EXPECT_EQ(gLatestSaveSlot, 4);
  gVarV[0] = 5;
  ClickPanel(3);
  EXPECT_EQ(gConfirmPanelType, kConfirmOverwriteSave);
  PerformConfirmedSlotAction();
  CloseConfirmPanel();
  EXPECT_EQ(SavedMark(4), 5);
  // A save the story refuses marks nothing.
  gSystemVars[kS_PlayState] = 0;
  ClickPanel(0);
  EXPECT_EQ(gSlotExists[0], 0);
  EXPECT_EQ(SavedMark(1), -1);
  gSystemVars[kS_PlayState] = 1;

  // Moving the last save carries the mark; moving onto an empty slot renames the file.
  Click(865, 495);
  EXPECT_EQ(gSaveScreenSubMode, 3);
  ClickPanel(0);  // an empty source ends the move
  EXPECT_EQ(gSaveScreenSubMode, 0);
  Click(865, 495);
  ClickPanel(3);
  EXPECT_EQ(gSaveScreenPickedSlot, 4);
  ClickPanel(3);  // the picked slot itself: nothing
  EXPECT_EQ(gSaveScreenSubMode, 5);
  ClickPanel(8);
  EXPECT_EQ(SavedMark(4), -1);
  EXPECT_EQ(SavedMark(9), 5);
  EXPECT_EQ(gLatestSaveSlot, 9);
  EXPECT_EQ(RegistryReadInt(key, "T", "LATEST_SAVE", -9), 9);

  // A right click leaves a sub-mode before it closes the screen.
  Click(860 + 5, 425);
  EXPECT_EQ(gSaveScreenSubMode, 1);
  ClickSaveScreen(2);
  EXPECT_EQ(gSaveScreenSubMode, 0);
  EXPECT_EQ(gOverlayScreen, kOverlaySaveLoad);
  // Deleting the last save clears the mark.
  Click(865, 425);
  ClickPanel(0);  // empty: nothing to ask
  EXPECT_EQ(gConfirmPanelType, kConfirmNone);
  ClickPanel(8);
  EXPECT_EQ(gConfirmPanelType, kConfirmDelete);
  PerformConfirmedSlotAction();
  CloseConfirmPanel();
  EXPECT_EQ(SavedMark(9), -1);
  EXPECT_EQ(gSlotExists[8], 0);
  EXPECT_EQ(gLatestSaveSlot, 0);
  EXPECT_EQ(RegistryReadInt(key, "T", "LATEST_SAVE", -9), 0);
  EXPECT_EQ(gSaveScreenSubMode, 0);
  ClickSaveScreen(2);
  EXPECT_EQ(gOverlayScreen, kOverlayNone);

  // Load mode: an empty slot does nothing, a saved one asks, and yes loads and closes the screen.
  SaveMarked(2, 2);
  OpenSaveScreen(0, 1);
  ClickPanel(0);
  EXPECT_EQ(gConfirmPanelType, kConfirmNone);
  ClickPanel(1);
  EXPECT_EQ(gConfirmPanelType, kConfirmLoad);
  PerformConfirmedSlotAction();
  CloseConfirmPanel();
  EXPECT_EQ(gOverlayScreen, kOverlayNone);
  // Nothing opens over another screen, and save mode not while S0 is set.
  gSystemVars[kS_SaveControl] = 1;
  OpenSaveScreen(1, 1);
  EXPECT_EQ(gOverlayScreen, kOverlayNone);
  OpenSaveScreen(0, 1);
  EXPECT_EQ(gOverlayScreen, kOverlaySaveLoad);
  CloseSaveScreen();
  gOverlayScreen = kOverlayBacklog;
  OpenSaveScreen(0, 1);
  EXPECT_EQ(gOverlayScreen, kOverlayBacklog);
  gOverlayScreen = kOverlayNone;
}

}  // namespace
