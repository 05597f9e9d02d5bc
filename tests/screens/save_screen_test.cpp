// The save and load screen: its drawing, the hit-test order, pages, the clicks on slots and the
// confirmed actions, and the slot management on disk: the rotation of the automatic and quick
// saves, copies and moves, each with a failing file operation at every step.
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/file.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/allocator_interface.h>
#endif

#include "../fixtures/Files.h"
#include "kit/FileWrite.h"
#include "kit/Registry.h"
#include "screens/Save.h"
#include "screens/SaveScreen.h"
#include "screens/SaveScreen_state.h"
#include "screens/Save_state.h"
#include "screens/System.h"
#include "../fixtures/screens_fixture.h"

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
      {1, kSubNormal, 45, 65, 0, 21},      // button over tab over panel
      {1, kSubNormal, 55, 75, 0, 1},       // tab over panel
      {1, kSubNormal, 115, 110, 0, 100},   // panel 0 (empty) in save mode
      {0, kSubNormal, 115, 110, 0, 0},     // ...not in load mode
      {0, kSubCopyTarget, 115, 110, 0, 100},   // ...unless a copy target is chosen
      {0, kSubMoveTarget, 115, 110, 0, 100},
      {0, kSubNormal, 425, 110, 0, 101},   // slot 2 is saved
      {1, kSubNormal, 400, 110, 0, 0},     // right edge of panel 0 is outside
      {1, kSubNormal, 865, 65, 0, 27},
      {1, kSubNormal, 865, 65, 1, 0},      // no switch to save while S0 is set
      {1, kSubNormal, 1065, 65, 1, 28},
      {1, kSubNormal, 40 + 74 * 9 + 5, 65, 0, 10},   // tab of page 10 over panel 1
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
// The screen finds every slot file of the save folder whatever the case of its name, and only
// those: other names, and files gone since the last scan, are no slots.
TEST_F(SaveScreen, OpeningFindsEverySlotFileWhateverItsCase) {
  const std::vector<uint8_t> head = {0, 0, '2', '0', '0', '0', '/', '0', '1', '/', '0', '2', 0};
  for (const char* name : {"save03.sav", "SAVE105.SAV", "Save200.Sav", "save7.sav", "save007.sav", "save201.sav",
                           "save03.sav.tmp", "xsave04.sav"})
    WriteBytes(sandbox_.root() / "save" / name, head);
  gSlotExists[8] = 1;  // slot 9 was there at the last scan
  gSlotCaptions[8] = "gone";
  OpenSaveScreen(0, 1);
  std::vector<int> found;
  for (int n = 1; n <= kSaveSlotCount; ++n)
    if (gSlotExists[size_t(n - 1)]) found.push_back(n);
  EXPECT_EQ(found, (std::vector<int>{3, 105, 200}));
  EXPECT_EQ(gSlotCaptions[2], "2000/01/02");
  EXPECT_EQ(gSlotCaptions[104], "2000/01/02");
  EXPECT_EQ(gSlotCaptions[8], "");
  CloseSaveScreen();
}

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
      EXPECT_EQ(QuickSave(), SaveEnd::kWritten);
      for (int j = 0; j < kept; j++) EXPECT_EQ(SavedMark(first + j), j < k ? k - j : -1) << k << " " << j;
    }
    for (int n = first + kept; n < first + perPage; n++) EXPECT_EQ(SavedMark(n), -1) << n;
    EXPECT_EQ(SavedMark(first + perPage), 99);
    for (int n = 1; n < first; n++) EXPECT_EQ(SavedMark(n), -1) << n;

    const FileSet before = SlotFiles();
    gSystemVars[kS_PlayState] = 2;
    gVarV[0] = 50;
    EXPECT_EQ(QuickSave(), SaveEnd::kRefused);
    gSystemVars[kS_PlayState] = 1;
    EXPECT_EQ(SlotFiles(), before);
  }
  // Automatic saves rotate over their own page, and not right after a load or while S0 is set.
  PutBack({});
  gGameConfig[kC_SaveColumns] = 2;
  gGameConfig[kC_SaveRows] = 5;
  gVarV[0] = 7;
  EXPECT_EQ(AutoSave(), SaveEnd::kWritten);
  EXPECT_EQ(SavedMark(81), 7);
  gSlotLoaded = 1;
  EXPECT_EQ(AutoSave(), SaveEnd::kRefused);
  gSlotLoaded = 0;
  gSystemVars[kS_SaveControl] = 1;
  EXPECT_EQ(AutoSave(), SaveEnd::kRefused);
  gSystemVars[kS_SaveControl] = 0;
  EXPECT_EQ(SavedMark(82), -1);
  // A quick page past slot 200 is no page: nothing is written.
  gGameConfig[kC_QuickSavePage] = 21;
  EXPECT_EQ(QuickSave(), SaveEnd::kRefused);
  gGameConfig[kC_QuickSavePage] = 20;  // slots 191-200
  EXPECT_EQ(QuickSave(), SaveEnd::kWritten);
  EXPECT_EQ(SavedMark(191), 7);
}

// The eleventh quick save, a copy onto an empty and onto a taken slot, and a move that exchanges
// two files (in one step and by three renames), each with every file operation failing in turn.
TEST_F(SaveScreen, FailingFileOperationsKeepTheOldFilesOrMakeTheNewOnes) {
  gGameConfig[kC_QuickSavePage] = 10;  // slots 91-100
  for (int k = 1; k <= 10; k++) {
    gVarV[0] = int16_t(k);
    ASSERT_EQ(QuickSave(), SaveEnd::kWritten);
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
    EXPECT_EQ(gSaveScreenSubMode, kSubNormal);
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
        ASSERT_EQ(QuickSave(), SaveEnd::kWritten);
      }
      const FileSet before = SlotFiles();
      KitRefuseFileOperations(c.refused, c.error);
      for (int k = existing + 1; k <= existing + 2; k++) {
        gVarV[0] = int16_t(k);
        QuickSaveAndTell();  // the player is told which
        EXPECT_EQ(gConfirmPanelType, c.saves ? kConfirmSavedNote : kConfirmNotice);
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
    OpenSaveScreen(1, 1);
    ClickPanel(0);  // slot 1, taken: the question, then yes
    PerformConfirmedSlotAction();
    _exit(SavedMark(1) != 1 ? 2 : gConfirmPanelType == kConfirmNotice ? 0 : 3);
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
  EXPECT_EQ(gSaveScreenSubMode, kSubMoveSource);
  ClickPanel(0);  // an empty source ends the move
  EXPECT_EQ(gSaveScreenSubMode, kSubNormal);
  Click(865, 495);
  ClickPanel(3);
  EXPECT_EQ(gSaveScreenPickedSlot, 4);
  ClickPanel(3);  // the picked slot itself: nothing
  EXPECT_EQ(gSaveScreenSubMode, kSubMoveTarget);
  ClickPanel(8);
  EXPECT_EQ(SavedMark(4), -1);
  EXPECT_EQ(SavedMark(9), 5);
  EXPECT_EQ(gLatestSaveSlot, 9);
  EXPECT_EQ(RegistryReadInt(key, "T", "LATEST_SAVE", -9), 9);

  // A right click leaves a sub-mode before it closes the screen.
  Click(860 + 5, 425);
  EXPECT_EQ(gSaveScreenSubMode, kSubDelete);
  ClickSaveScreen(2);
  EXPECT_EQ(gSaveScreenSubMode, kSubNormal);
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
  EXPECT_EQ(gSaveScreenSubMode, kSubNormal);
  // A save by hand is the last save, and its page the one the screen opens on next time.
  Click(40 + 74 * 3 + 5, 605);
  gVarV[0] = 32;
  ClickPanel(1);
  EXPECT_EQ(SavedMark(32), 32);
  EXPECT_EQ(RegistryReadInt(key, "T", "LATEST_SAVE", -9), 32);
  EXPECT_EQ(RegistryReadInt(key, "T", "LATEST_SAVE_PAGE", -9), 3);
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

// What a written file's name holds decides how it is written, for a tool's output, the INI file
// and a save slot alike: a device or a pipe is written into (a pipe nobody reads refuses at once)
// and stays what it was; a link, dangling or not, is written through to its target and stays a
// link; a link planted at the temporary file's name is never followed. (The INI is read before it
// is written: a pipe or a device at its place is refused by the reader, and nothing is written.)
TEST_F(SaveScreen, OutputsThatAreNoPlainFileAreWrittenThroughOrInto) {
  const fs::path root = sandbox_.root(), outside = root / "outside";
  fs::create_directories(outside);
  // A 16-bit mono WAV of a tenth of a second, the tool's input.
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                              1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a'};
  const uint32_t samples = 800;
  for (uint32_t v : {samples * 2}) for (int i = 0; i < 4; i++) wav.push_back(uint8_t(v >> (8 * i)));
  for (uint32_t i = 0; i < samples; i++) wav.insert(wav.end(), {uint8_t(i * 37), uint8_t((i * 13) >> 4)});
  const uint32_t riff = uint32_t(wav.size() - 8);
  for (int i = 0; i < 4; i++) wav[4 + i] = uint8_t(riff >> (8 * i));
  WriteBytes(root / "in.wav", wav);
  const std::string tool = std::string(TOLV_BIN_DIR) + "/wadyenc";
  // Runs the tool writing `out`; `beforeRun` gets its process id before it starts.
  auto runTool = [&](const fs::path& out, const std::function<void(pid_t)>& beforeRun) {
    int gate[2];
    if (pipe(gate) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
      char byte;
      close(gate[1]);
      if (read(gate[0], &byte, 1) != 1) _exit(9);
      execl(tool.c_str(), tool.c_str(), (root / "in.wav").c_str(), out.c_str(), static_cast<char*>(nullptr));
      _exit(8);
    }
    close(gate[0]);
    beforeRun(pid);
    (void)!write(gate[1], "g", 1);
    close(gate[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  const fs::path plain = root / "plain.wdy";
  ASSERT_TRUE(runTool(plain, [](pid_t) {}));
  const std::vector<uint8_t> toolBytes = ReadBytes(plain);

  struct Target {
    const char* what;
    fs::path path;
    // Writes the target with the writer's process id going to `planted` first; true when written.
    std::function<bool(const std::function<void(pid_t)>&)> write;
    std::function<bool(const fs::path&)> holdsNew;  // the file written holds the new bytes
  };
  const fs::path ini = RegistryKeyPath(key);
  fs::create_directories(ini.parent_path());
  std::vector<Target> targets = {
      {"tool", root / "out.wdy", [&](const auto& planted) { return runTool(root / "out.wdy", planted); },
       [&](const fs::path& p) { return ReadBytes(p) == toolBytes; }},
      {"INI", ini,
       [&](const auto& planted) {
         planted(getpid());
         return RegistryWriteInt(key, "T", "OUTPUT_TEST", 5);
       },
       [&](const fs::path& p) { return ReadFile(p).find("OUTPUT_TEST=5") != std::string::npos; }},
      {"slot", SlotPath(5),
       [&](const auto& planted) {
         planted(getpid());
         gVarV[0] = 55;
         return SaveGame(5);
       },
       [&](const fs::path& p) { return fs::file_size(p) == kSlotHeaderSize + 4 * 4 * 3 + kSlotBanksSize; }},
  };
  enum Kind { kDevice, kPipe, kLink, kDangling, kPlantedTemp };
  for (const Target& t : targets) {
    for (Kind kind : {kDevice, kPipe, kLink, kDangling, kPlantedTemp}) {
      SCOPED_TRACE(testing::Message() << t.what << ", kind " << int(kind));
      if (kind == kPipe && std::string(t.what) == "INI") continue;
      std::error_code ec;
      fs::remove(t.path, ec);
      for (const auto& e : fs::directory_iterator(outside)) fs::remove(e.path());
      const fs::path real = outside / "real", victim = outside / "victim";
      WriteFile(victim, "victim");
      if (kind == kDevice) {
        // A twin of /dev/null where we may make one; else a link to /dev/null itself.
        if (mknod(t.path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) fs::create_symlink("/dev/null", t.path);
      } else if (kind == kPipe) {
        ASSERT_EQ(mkfifo(t.path.c_str(), 0600), 0);
      } else if (kind == kLink || kind == kDangling) {
        if (kind == kLink) WriteFile(real, "old");
        fs::create_symlink(real, t.path);
      }
      fs::path plantedAt;
      auto plant = [&](pid_t pid) {
        if (kind != kPlantedTemp) return;
        plantedAt = t.path.string() + ".tmp" + std::to_string(pid);
        fs::create_symlink(victim, plantedAt);
      };
      gConfirmPanelType = kConfirmNone;
      const auto t0 = std::chrono::steady_clock::now();
      const bool written = t.write(plant);
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20)) << "the writer waited";
      if (gConfirmPanelType != kConfirmNone) CloseConfirmPanel();
      EXPECT_EQ(ReadFile(victim), "victim");
      struct stat st;
      ASSERT_EQ(lstat(t.path.c_str(), &st), 0);
      switch (kind) {
        case kDevice:
          EXPECT_EQ(written, std::string(t.what) != "INI");
          EXPECT_TRUE(S_ISCHR(st.st_mode) || S_ISLNK(st.st_mode));
          EXPECT_TRUE(fs::is_character_file(t.path));
          break;
        case kPipe:
          EXPECT_FALSE(written);
          EXPECT_TRUE(S_ISFIFO(st.st_mode));
          break;
        case kLink:
        case kDangling:
          EXPECT_TRUE(written);
          EXPECT_TRUE(S_ISLNK(st.st_mode));
          EXPECT_TRUE(t.holdsNew(real));
          break;
        case kPlantedTemp:
          EXPECT_TRUE(written);
          EXPECT_TRUE(S_ISREG(st.st_mode));
          EXPECT_TRUE(t.holdsNew(t.path));
          fs::remove(plantedAt);
          break;
      }
      fs::remove(t.path, ec);
    }
  }
}

// A quick page that runs past slot 200 rotates over the slots it has: 12 slots a page, page 17
// holds slots 193-200, so eight quick saves are kept.
TEST_F(SaveScreen, AQuickPagePastSlot200RotatesOverTheSlotsItHas) {
  gGameConfig[kC_SaveColumns] = 3;
  gGameConfig[kC_SaveRows] = 4;
  gGameConfig[kC_QuickSavePage] = 17;
  for (int k = 1; k <= 10; k++) {
    gVarV[0] = int16_t(k);
    EXPECT_EQ(QuickSave(), SaveEnd::kWritten) << k;
    EXPECT_EQ(gConfirmPanelType, kConfirmNone);
  }
  for (int j = 0; j < 8; j++) EXPECT_EQ(SavedMark(193 + j), 10 - j) << j;
  EXPECT_EQ(SlotFiles().size(), 8u);
}

// A scratch file left at start-up is put in place only when it is a whole slot; anything else
// (empty, cut short, too long) is set aside under a name of its own and no quick save moves or goes.
TEST_F(SaveScreen, ALeftoverScratchFileIsPlacedOnlyWhenWhole) {
  gGameConfig[kC_QuickSavePage] = 10;  // slots 91-100
  for (int k = 1; k <= 10; k++) {
    gVarV[0] = int16_t(k);
    ASSERT_EQ(QuickSave(), SaveEnd::kWritten);
  }
  const FileSet full = SlotFiles();
  const std::vector<uint8_t> whole = ReadBytes(SlotPath(91));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool placed;
  } cases[] = {
      {"empty", {}, false},
      {"cut short", std::vector<uint8_t>(whole.begin(), whole.end() - 1), false},
      {"too long", [&] { auto b = whole; b.push_back(0); return b; }(), false},
      {"whole", whole, true},
  };
  const fs::path scratch = sandbox_.root() / "save" / "save%new91.sav";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutBack(full);
    WriteBytes(scratch, c.bytes);
    EXPECT_TRUE(FinishSlotRotations());
    EXPECT_FALSE(fs::exists(scratch));
    const FileSet after = SlotFiles();
    if (c.placed) {
      for (int j = 0; j < 10; j++) EXPECT_EQ(SavedMark(91 + j), j == 0 ? 10 : 11 - j) << j;
      EXPECT_EQ(after.size(), 10u);
      continue;
    }
    for (int j = 0; j < 10; j++) EXPECT_EQ(SavedMark(91 + j), 10 - j) << j;
    // The set-aside file is kept whole beside the slots.
    EXPECT_EQ(after.size(), 11u);
    bool kept = false;
    for (const auto& [name, bytes] : after) kept = kept || (full.count(name) == 0 && bytes == c.bytes);
    EXPECT_TRUE(kept);
  }
}

// Every save, copy, move and delete from the screen that fails says so with the notice and leaves
// the files as they were (a read-only folder); a save, copy or move that is in place, where only the folder's flush
// failed, is done: no notice, the quick save says it saved, and the last-save mark names the save
// it marked, on disk and on the screen.
TEST_F(SaveScreen, FailedSlotActionsShowTheNotice) {
  SaveMarked(3, 3);
  SaveMarked(7, 7);
  const FileSet two = SlotFiles();
  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"save onto an empty slot", [] { ClickPanel(7); }},
      {"save over a taken slot", [] { ClickPanel(2); PerformConfirmedSlotAction(); }},
      {"copy onto an empty slot", [] { Click(1065, 425); ClickPanel(2); ClickPanel(7); }},
      {"copy onto a taken slot", [] { Click(1065, 425); ClickPanel(2); ClickPanel(6); PerformConfirmedSlotAction(); }},
      {"move onto an empty slot", [] { Click(865, 495); ClickPanel(2); ClickPanel(7); }},
      {"move onto a taken slot", [] { Click(865, 495); ClickPanel(2); ClickPanel(6); }},
      {"delete", [] { Click(865, 425); ClickPanel(2); PerformConfirmedSlotAction(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutBack(two);
    OpenSaveScreen(1, 1);
    KitRefuseFileOperations(kKitFileCreate | kKitFileRename | kKitFileExchange | kKitFileLink | kKitFileRemove, EROFS);
    c.act();
    KitRefuseFileOperations(0, 0);
    EXPECT_EQ(gConfirmPanelType, kConfirmNotice);
    if (gConfirmPanelType != kConfirmNone) CloseConfirmPanel();
    EXPECT_EQ(SlotFiles(), two);
    EXPECT_EQ(gSlotExists[2], 1);
    EXPECT_EQ(gSlotExists[7], 0);
    CloseSaveScreen();
  }

  struct InPlace {
    const char* what;
    std::function<void()> act;
    std::array<int, 3> marks;  // of slots 3, 7 and 8 after it
    int latest;
  } inPlace[] = {
      {"copy onto an empty slot", [] { Click(1065, 425); ClickPanel(2); ClickPanel(7); }, {3, 7, 3}, 3},
      {"copy onto a taken slot",
       [] {
         Click(1065, 425);
         ClickPanel(2);
         ClickPanel(6);
         PerformConfirmedSlotAction();
         if (gConfirmPanelType == kConfirmOverwriteCopy) CloseConfirmPanel();  // as its yes does
       },
       {3, 3, -1}, 3},
      {"move onto an empty slot", [] { Click(865, 495); ClickPanel(2); ClickPanel(7); }, {-1, 7, 3}, 8},
      {"move onto a taken slot", [] { Click(865, 495); ClickPanel(2); ClickPanel(6); }, {7, 3, -1}, 7},
      {"move of an unmarked slot", [] { Click(865, 495); ClickPanel(6); ClickPanel(7); }, {3, -1, 7}, 3},
  };
  for (const InPlace& c : inPlace) {
    SCOPED_TRACE(c.what);
    PutBack(two);
    ASSERT_TRUE(RegistryWriteInt(key, "T", "LATEST_SAVE", 3));
    OpenSaveScreen(1, 1);
    KitRefuseFileOperations(kKitFileFolderFlush, EIO);
    c.act();
    KitRefuseFileOperations(0, 0);
    EXPECT_EQ(gConfirmPanelType, kConfirmNone);
    if (gConfirmPanelType != kConfirmNone) CloseConfirmPanel();
    EXPECT_EQ((std::array<int, 3>{SavedMark(3), SavedMark(7), SavedMark(8)}), c.marks);
    EXPECT_EQ(RegistryReadInt(key, "T", "LATEST_SAVE", -9), c.latest);
    EXPECT_EQ(gLatestSaveSlot, c.latest);
    CloseSaveScreen();
  }

  gGameConfig[kC_QuickSavePage] = 10;
  KitRefuseFileOperations(kKitFileFolderFlush, EIO);
  for (int k = 1; k <= 2; k++) {
    gVarV[0] = int16_t(k);
    EXPECT_EQ(QuickSave(), SaveEnd::kWritten);
    EXPECT_EQ(gConfirmPanelType, kConfirmNone);
  }
  gVarV[0] = 9;
  EXPECT_TRUE(SaveGame(9));
  KitRefuseFileOperations(0, 0);
  EXPECT_EQ(SavedMark(91), 2);
  EXPECT_EQ(SavedMark(92), 1);
  EXPECT_EQ(SavedMark(9), 9);
}

// The move onto a taken slot where the system cannot exchange two files in one step (vfat,
// exFAT) takes three renames; killed after any of them, start-up puts both saves back whole, and
// a file left from an earlier cut-short exchange is never written over.
TEST_F(SaveScreen, AnExchangeByThreeRenamesKilledAtAnyStepLosesNothing) {
  SaveMarked(3, 3);
  SaveMarked(7, 7);
  const FileSet two = SlotFiles();
  auto marks = [this] { return std::pair<int, int>(SavedMark(3), SavedMark(7)); };
  auto foreign = [this] {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : SlotFiles())
      if (name != "save03.sav" && name != "save07.sav") names.push_back(name);
    return names;
  };
  // Moves slot 3 onto slot 7 in a child killed at its k-th file operation; true when it was.
  auto moveKilledAt = [this, &two](int k) {
    PutBack(two);
    OpenSaveScreen(1, 1);
    Click(865, 495);  // move
    ClickPanel(2);    // slot 3
#ifdef __SANITIZE_ADDRESS__
    __sanitizer_purge_allocator();
#endif
    const pid_t pid = fork();
    if (pid == 0) {
      KitRefuseFileOperations(kKitFileExchange, EINVAL);
      KitKillAtFileOperation(k);
      ClickPanel(6);  // onto slot 7
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    CloseSaveScreen();
    return WIFSIGNALED(status);
  };
  int kills = 0;
  for (int k = 1; k < 20; k++) {
    SCOPED_TRACE(k);
    const bool killed = moveKilledAt(k);
    EXPECT_TRUE(FinishSlotRotations());
    const auto m = marks();
    EXPECT_TRUE(m == std::make_pair(3, 7) || m == std::make_pair(7, 3)) << m.first << " " << m.second;
    EXPECT_TRUE(SlotFileIsWhole(3));
    EXPECT_TRUE(SlotFileIsWhole(7));
    EXPECT_TRUE(foreign().empty()) << foreign()[0];
    if (!killed) {
      EXPECT_EQ(m, std::make_pair(7, 3));
      break;
    }
    kills++;
  }
  EXPECT_GE(kills, 3);

  // A cut-short exchange whose slots were both filled again since: its scratch file is no one's
  // to place, and stays beside them while moves go on.
  ASSERT_TRUE(moveKilledAt(3));  // after the first rename: slot 7's save is under the scratch name
  ASSERT_EQ(foreign().size(), 1u);
  SaveMarked(7, 17);
  for (int round = 0; round < 2; round++) {
    EXPECT_TRUE(FinishSlotRotations());
    OpenSaveScreen(1, 1);
    KitRefuseFileOperations(kKitFileExchange, EINVAL);
    Click(865, 495);
    ClickPanel(2);
    ClickPanel(6);
    KitRefuseFileOperations(0, 0);
    CloseSaveScreen();
    const FileSet files = SlotFiles();
    std::vector<int> all;
    for (const auto& [name, bytes] : files) {
      std::ifstream in(sandbox_.root() / "save" / name, std::ios::binary);
      in.seekg(std::streamoff(kSlotHeaderSize + 4 * 4 * 3));
      int16_t v = -1;
      in.read(reinterpret_cast<char*>(&v), 2);
      all.push_back(v);
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<int>{3, 7, 17})) << "round " << round;
  }
}

// Two players on one save folder: while one rotates its quick saves, the other (in this
// process, at every file operation of the rotation in turn) quick-saves, starts up or writes the
// common data. Whatever it manages, no save that either player was told is saved is lost, the
// quick slots hold the saves newest first, and nothing is left behind.
TEST_F(SaveScreen, TwoPlayersOnOneFolderLoseNothing) {
  gGameConfig[kC_QuickSavePage] = 10;  // slots 91-100
  for (int existing : {4, 10}) {
    PutBack({});
    for (int k = 1; k <= existing; k++) {
      gVarV[0] = int16_t(k);
      ASSERT_EQ(QuickSave(), SaveEnd::kWritten);
    }
    const FileSet start = SlotFiles();
    for (int other = 0; other < 3; other++) {
      bool reached = true;
      for (int k = 1; reached; k++) {
        SCOPED_TRACE(testing::Message() << existing << " saves, other player's act " << other << " at operation " << k);
        ASSERT_LT(k, 60);
        PutBack(start);
        bool otherSaved = false;
        KitSetLockWait(0);
        KitRunAtFileOperation(k, [&] {
          const int16_t mine = gVarV[0];
          gVarV[0] = 200;
          if (other == 0) otherSaved = QuickSave() == SaveEnd::kWritten;
          if (other == 1) FinishSlotRotations();
          if (other == 2) SaveGame(0);
          gVarV[0] = mine;
        });
        const int before = KitFileOperationCount();
        gVarV[0] = 100;
        const bool saved = QuickSave() == SaveEnd::kWritten;
        reached = KitFileOperationCount() - before >= k;
        KitRunAtFileOperation(0, nullptr);
        KitSetLockWait(2000);
        if (gConfirmPanelType != kConfirmNone) CloseConfirmPanel();
        // The saves told saved first (in either order), then the older ones, newest first.
        std::vector<int> got, told, expected;
        for (int j = 0; j < 10; j++) got.push_back(SavedMark(91 + j));
        if (saved) told.push_back(100);
        if (otherSaved) told.push_back(200);
        expected = told;
        for (int v = existing; v >= 1; v--) expected.push_back(v);
        expected.resize(10, -1);
        std::sort(got.begin(), got.begin() + long(told.size()));
        std::sort(expected.begin(), expected.begin() + long(told.size()));
        EXPECT_EQ(got, expected);
        for (const auto& [name, bytes] : SlotFiles())
          EXPECT_EQ(name.find_first_of("%~"), std::string::npos) << name << " left behind";
        EXPECT_TRUE(saved || !reached);
      }
    }
  }
}

// A FIFO at `path` that the test holds open for writing and never writes to: a read on it waits
// for data forever. Should a read still wait after a minute, the writer is closed, which ends
// that read, and Release says so.
class HeldFifo {
 public:
  explicit HeldFifo(const fs::path& path) {
    fs::remove(path);
    if (mkfifo(path.c_str(), 0600) == 0) fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK);
    ok_ = fd_ >= 0;
    watchdog_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!released_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) {
        hung_ = true;
        CloseWriter();
      }
    });
  }
  ~HeldFifo() { Release(); }
  bool ok() const { return ok_; }
  // Ends the watch; true when a read waited until the watchdog ended it.
  bool Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
      CloseWriter();
    }
    released_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
    return hung_;
  }

 private:
  void CloseWriter() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  bool ok_ = false, done_ = false, hung_ = false;
  std::mutex mutex_;
  std::condition_variable released_;
  std::thread watchdog_;
};

// The common data, a slot and the settings file, each as a file that looks regular but waits on
// read (as /proc/kmsg does, which stat calls regular: the hook makes a held FIFO look so) and as
// a FIFO: every read of it fails at once, the game going on as without the file, and nothing is
// written over it.
TEST_F(SaveScreen, AFileThatWaitsOnReadIsReadAsNoneAtOnce) {
  SaveMarked(3, 3);
  RegistryWriteInt(key, "T", "LATEST_SAVE", 3);
  const fs::path ini = RegistryKeyPath(key);
  const KitHandle image = KitCreateSoftImage(4, 3);
  struct Target {
    const char* what;
    fs::path path;
    std::function<void()> reads;
  } targets[] = {
      {"save00", sandbox_.root() / "save" / "save00.sav",
       [] {
         gSettings[kG_AutoSpeed] = 5;
         LoadGame(0);
         EXPECT_EQ(gSettings[kG_AutoSpeed], -1) << "the defaults of a game without common data";
       }},
      {"a slot", SlotPath(3),
       [image] {
         std::string caption;
         EXPECT_FALSE(ReadSlotCaption(3, &caption));
         EXPECT_FALSE(SlotFileIsWhole(3));
         EXPECT_FALSE(ReadThumbnailInto(3, image));
         gVarV[0] = 42;
         LoadGame(3);
         EXPECT_EQ(gVarV[0], 42);
         OpenSaveScreen(0, 1);
         EXPECT_EQ(gSlotExists[2], 0);
         CloseSaveScreen();
       }},
      {"the settings file", ini,
       [this] {
         EXPECT_EQ(RegistryReadInt(key, "T", "LATEST_SAVE", -9), -9);
         EXPECT_FALSE(RegistryWriteInt(key, "T", "LATEST_SAVE", 4));
       }},
  };
  for (const Target& t : targets) {
    for (const bool looksRegular : {true, false}) {
      SCOPED_TRACE(testing::Message() << t.what << (looksRegular ? ", looks regular" : ", a FIFO"));
      HeldFifo fifo(t.path);
      ASSERT_TRUE(fifo.ok());
      if (looksRegular) KitTakeAsRegularFile(t.path.string());
      t.reads();
      KitTakeAsRegularFile("");
      EXPECT_FALSE(fifo.Release()) << "a read waited";
      struct stat st;
      ASSERT_EQ(lstat(t.path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "written over";
    }
    fs::remove(t.path);
  }
  KitDeleteSoftImage(image);
}

// A settings file the engine will not write (over 1 MiB): the last-save mark cannot be written,
// and it is read as none. A save stands, leaving the file alone; so does a move, which then moves
// no mark. Nothing shows the notice.
TEST_F(SaveScreen, ASettingsFileTooLargeToWriteFailsNoSaveAndNoMove) {
  SaveMarked(3, 3);
  SaveMarked(7, 7);
  ASSERT_TRUE(RegistryWriteInt(key, "T", "LATEST_SAVE", 3));
  const fs::path ini = RegistryKeyPath(key);
  std::ofstream(ini, std::ios::app) << ";" << std::string(kRegistryFileMax, 'x') << "\n";
  const std::string held = ReadFile(ini);
  OpenSaveScreen(1, 1);
  Click(865, 495);  // move slot 3 onto slot 7
  ClickPanel(2);
  ClickPanel(6);
  EXPECT_EQ(gConfirmPanelType, kConfirmNone);
  EXPECT_EQ(SavedMark(3), 7);
  EXPECT_EQ(SavedMark(7), 3);
  Click(865, 495);  // and slot 7 onto the empty slot 8
  ClickPanel(6);
  ClickPanel(7);
  EXPECT_EQ(gConfirmPanelType, kConfirmNone);
  EXPECT_EQ(SavedMark(8), 3);
  gVarV[0] = 5;
  ClickPanel(4);  // a save in slot 5
  EXPECT_EQ(gConfirmPanelType, kConfirmNone);
  EXPECT_EQ(SavedMark(5), 5);
  CloseSaveScreen();
  EXPECT_TRUE(ReadFile(ini) == held) << "the settings file was written";
}

// When the save folder's lock cannot be had (a folder or a link in the place of its file, another
// player keeping it), the common data is not written and that is said: on stderr, and with the
// notice while the game runs; at the shutdown, which has no screen left, on stderr alone.
TEST_F(SaveScreen, CommonDataThatCannotBeWrittenIsSaid) {
  const fs::path lock = sandbox_.root() / "save" / "save00.lock", common = sandbox_.root() / "save" / "save00.sav";
  struct Case {
    const char* what;
    std::function<int()> make;  // a descriptor to close after, or -1
  } cases[] = {
      {"a folder", [&] { fs::create_directory(lock); return -1; }},
      {"a link", [&] { fs::create_symlink(sandbox_.root() / "elsewhere", lock); return -1; }},
      {"another player's", [&] {
         const int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
         EXPECT_EQ(flock(fd, LOCK_EX), 0);
         return fd;
       }},
  };
  KitSetLockWait(0);
  for (const Case& c : cases) {
    for (const bool shutdown : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (shutdown ? ", at the shutdown" : ", in the game"));
      fs::remove_all(lock);
      fs::remove(common);
      const int held = c.make();
      gQuitRequested = shutdown ? 1 : 0;
      testing::internal::CaptureStderr();
      EXPECT_FALSE(SaveGame(0));
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_EQ(gConfirmPanelType, kConfirmNone);  // the files never open a notice themselves
      TellCommonDataNotWritten();
      gQuitRequested = 0;
      EXPECT_NE(said.find("save00.lock"), std::string::npos) << said;
      EXPECT_EQ(gConfirmPanelType, shutdown ? kConfirmNone : kConfirmNotice);
      if (gConfirmPanelType != kConfirmNone) CloseConfirmPanel();
      EXPECT_FALSE(fs::exists(common));
      if (held >= 0) close(held);
    }
  }
  KitSetLockWait(2000);
  fs::remove_all(lock);
  EXPECT_TRUE(SaveGame(0));
  EXPECT_TRUE(fs::exists(common));
}

// The start-up sweep removes only the temporary files of the names the engine writes in the save
// folder that a killed writer left; the player's own files that merely look like them stay.
TEST_F(SaveScreen, TheSweepTakesOnlyTheEnginesOwnTemporaryFiles) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child);
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {"savegame.tmp" + dead, false},
      {"save-notes.txt.tmp" + dead, false},
      {"save201.sav.tmp" + dead, false},
      {"save1.sav.tmp" + dead, false},
      {"save00.lock.tmp" + dead, false},
      {"save%old91.sav.tmp" + dead, false},
      {"save%swap3-7.sav.tmp" + dead, false},
      {"save03.sav.kept1.tmp" + dead, false},
      {"save03.sav.tmp" + dead, true},
      {"SAVE81.SAV.tmp" + dead + "-2", true},  // a slot's name: the engine writes it
      {"save00.sav.tmp" + dead, true},
      {"save00.bak.tmp" + dead, true},
      {"save%new91.sav.tmp" + dead, true},
  };
  for (const Case& c : cases) std::ofstream(sandbox_.root() / "save" / c.name) << "kept";
  FinishSlotRotations();
  for (const Case& c : cases) EXPECT_EQ(fs::exists(sandbox_.root() / "save" / c.name), !c.removed) << c.name;
}

}  // namespace
