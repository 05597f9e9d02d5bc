// Save files against a real scene: the thumbnail rules, what the save screen reads back (caption,
// thumbnail preview), a load that rebuilds the scene as it was saved, and the script commands
// that save and load.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
#include "kit/FileWrite.h"
#include "present/Characters.h"
#include "present/Makescr.h"
#include "present/Select.h"
#include "present/Transition.h"
#include "screens/System.h"
#include "screens/Save.h"
#include "screens/SaveScreen.h"
#include "screens/SaveScreen_state.h"
#include "screens/Save_state.h"
#include "../fixtures/screens_fixture.h"

namespace {

namespace fs = std::filesystem;

// A picture whose pixel (x, y) is B = x, G = y, R = 7, A = 200: a sample shows where it came from.
Bytes CoordinatePixels(int w, int h) {
  Bytes px(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 7, p[3] = 200;
    }
  return px;
}

class SaveScene : public ScreenGame {
 protected:
  void SetUp() override {
    ScreenGame::SetUp();
    fs::create_directories("save");
    gSaveDir = "save";
    gSettings.fill(0);
    gGameConfig[kC_ThumbW] = 8;  // thumbnails of 8 x 6
    gGameConfig[kC_ThumbH] = 6;
    gSystemVars[kS_PlayState] = 1;
    gThumbnailPictureName.clear();
    gMaskName.clear();
    gSlotLoaded = 0;
    for (std::string& s : gSpriteNames) s.clear();
    gMessageLines.clear();
    Pictures({{"THM1_BGT", PictureEntry(CoordinatePixels(10, 7), 10, 7)},
              {"SHOT", PictureEntry(CoordinatePixels(10, 7), 10, 7)},
              {"BGA", PictureEntry(SolidPixels(kGameW, kGameH, 10, 20, 30), kGameW, kGameH)},
              {"BGB", PictureEntry(SolidPixels(kGameW, kGameH, 90, 80, 70), kGameW, kGameH)},
              {"CH1", PictureEntry(SolidPixels(100, 200, 200, 0, 0), 100, 200)},
              {"OB", PictureEntry(SolidPixels(20, 20, 0, 200, 0), 20, 20)}});
  }
  void TearDown() override {
    FreeSoftImage(gSavePreviewImage);
    FreeGraph(gSavePreviewGraph);
    ClearCharacters(-1);
    DeleteLayerObject(-1);
    ScreenGame::TearDown();
  }
  static std::vector<uint8_t> SlotBytes(int n) {
    return ReadBytes("save/save0" + std::to_string(n) + ".sav");
  }
  // Pixel (x, y) of slot 1's stored thumbnail as 0xAARRGGBB.
  static uint32_t Thumb(int x, int y) {
    const std::vector<uint8_t> b = SlotBytes(1);
    const uint8_t* p = &b[32768 + (size_t(y) * 8 + x) * 4];
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  static uint32_t Coordinate(int64_t x, int64_t y) { return 0xC8070000u | uint32_t(y) << 8 | uint32_t(x); }
};

// Rules 1 and 2 scale a prepared picture with 8 fraction bits; a SAVE_THMB picture that is missing
// leaves the thumbnail empty rather than falling through to the scene.
TEST_F(SaveScene, PreparedPicturesAreScaledByNearestNeighbour) {
  struct Case {
    const char* bg;
    const char* shot;
  } cases[] = {{"BGT", ""}, {"BGA", "SHOT"}, {"BGT", "MISSING"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bg) + "/" + c.shot);
    gBgName = c.bg;
    gThumbnailPictureName = c.shot;
    ASSERT_TRUE(SaveGame(1));
    // A 10 x 7 source into 8 x 6: step x 10 * 256 / 8 = 320 skips column 4 (x 3 reads 960 >> 8 = 3,
    // x 4 reads 1280 >> 8 = 5); step y 7 * 256 / 6 = 298 reads rows 0 to 5, never row 6.
    const int sourceX[8] = {0, 1, 2, 3, 5, 6, 7, 8}, sourceY[6] = {0, 1, 2, 3, 4, 5};
    for (int y = 0; y < 6; y++)
      for (int x = 0; x < 8; x++) ASSERT_EQ(Thumb(x, y), Coordinate(sourceX[x], sourceY[y])) << x << "," << y;
  }
  gBgName = "BGA";
  gThumbnailPictureName = "MISSING";
  ASSERT_TRUE(SaveGame(1));
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 8; x++) ASSERT_EQ(Thumb(x, y), 0u);
}

// Rule 3 samples the zoomed background's visible part with 4 fraction bits and leaves the places
// outside the source empty; a zoom of 0 is skipped for the scene (rule 4), whose snapshot is freed.
TEST_F(SaveScene, ZoomAndSceneThumbnails) {
  gBgName = "BGA";
  gBgZoomSource = KitCreateSoftImage(80, 60);
  const Bytes source = CoordinatePixels(80, 60);
  memcpy(KitGetSoftImagePixels(gBgZoomSource), source.data(), source.size());
  gSystemVars[kZoomState] = 2;
  gSystemVars[kZoomScale] = 2000 << 8;
  gSystemVars[kZoomSourceW] = 80;
  gSystemVars[kZoomSourceH] = 60;
  // Steps 80 * 8000 / 8 / 2000 = 40 and 60 * 8000 / 6 / 2000 = 40 (2.5 source pixels), from
  // x0 = cx - 10 and y0 = 30 - 7: the source columns each thumbnail column reads (-1: left of the
  // source, left empty) and the rows 23, 25, 28, 30, 33, 35.
  struct Case {
    int cx, cy;
    int sourceX[8];
  } cases[] = {{40, 30, {30, 32, 35, 37, 40, 42, 45, 47}}, {0, 30, {-1, -1, -1, -1, 0, 2, 5, 7}}};
  const int sourceY[6] = {23, 25, 28, 30, 33, 35};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cx);
    gSystemVars[kZoomCentreX] = c.cx << 8;
    gSystemVars[kZoomCentreY] = c.cy << 8;
    ASSERT_TRUE(SaveGame(1));
    for (int y = 0; y < 6; y++)
      for (int x = 0; x < 8; x++) {
        const uint32_t want = c.sourceX[x] < 0 ? 0u : Coordinate(c.sourceX[x], sourceY[y]);
        ASSERT_EQ(Thumb(x, y), want) << x << "," << y;
      }
  }
  gSystemVars[kZoomScale] = 100;  // z = 0
  ASSERT_TRUE(SaveGame(1));
  EXPECT_EQ(Thumb(0, 0), 0xFF1E140Au);  // BGA, from the snapshot
  EXPECT_EQ(Thumb(7, 5), 0xFF1E140Au);
  EXPECT_EQ(gSnapshotImage, -1);
}

// Without a thumbnail size the file has no thumbnail bytes; the caption read stops at 256 bytes;
// the preview shows a stored thumbnail opaque, clears for an empty slot and ignores slot 0.
TEST_F(SaveScene, WhatTheScreenReadsBack) {
  gBgName = "BGT";
  gPlayerNames[9] = std::string(300, 't');
  ASSERT_TRUE(SaveGame(1));
  EXPECT_TRUE(SlotFileExists(1));
  EXPECT_FALSE(SlotFileExists(2));
  EXPECT_FALSE(SlotFileExists(201));
  std::string caption;
  EXPECT_TRUE(ReadSlotCaption(1, &caption));
  EXPECT_EQ(caption.size(), 254u);
  EXPECT_EQ(caption, gSlotCaptions[0].substr(0, 254));
  EXPECT_EQ(caption[19], '\n');
  EXPECT_EQ(caption.substr(20), std::string(234, 't'));
  EXPECT_FALSE(ReadSlotCaption(2, &caption));
  EXPECT_EQ(caption, "");

  EXPECT_EQ(LoadSlotThumbnail(1), 1);
  ASSERT_NE(gSavePreviewGraph, -1);
  EXPECT_EQ(SoftAt(gSavePreviewImage, 7, 5), 0xFF070000u | Coordinate(8, 5));  // the source pixel (8, 5)
  EXPECT_EQ(LoadSlotThumbnail(0), 0);
  EXPECT_EQ(SoftAt(gSavePreviewImage, 7, 5) >> 24, 0xFFu);
  EXPECT_EQ(LoadSlotThumbnail(2), 0);
  EXPECT_EQ(SoftAt(gSavePreviewImage, 7, 5), 0u);

  gGameConfig[kC_ThumbW] = 0;
  ASSERT_TRUE(SaveGame(1));
  EXPECT_EQ(SlotBytes(1).size(), 100018u);
  EXPECT_EQ(LoadSlotThumbnail(1), 0);
}

// A load puts the scene back as it was saved: the software composition of the scene is the same
// byte for byte, the page and the typewriter are back, the script stands at its place and the
// transition into the loaded scene starts. A load of a missing slot changes nothing at all.
TEST_F(SaveScene, LoadRebuildsTheSavedScene) {
  Scripts({{"_start", {"@SLEEP 10"}}, {"MAIN", {"!V1 = 1", "@SLEEP 10", "!V1 = 2"}}});
  ASSERT_EQ(LoadScriptIntoSlot("MAIN", 0), 0);
  ChangeBackground("BGA", -1);
  gSpriteNames[0] = "CH1";
  gStandingCount = 1;
  SetupStandingCharacters(-1);
  SetLayerObject(3, "OB", 10, 20);
  gMessageLines = {"abc"};
  gTextColumn = 4;
  gTextRow = 1;
  gSystemVars[kS_LayoutNumber] = 2;
  ComposeSnapshot();
  const std::vector<uint8_t> saved(KitGetSoftImagePixels(gSnapshotImage),
                                   KitGetSoftImagePixels(gSnapshotImage) + kGameW * kGameH * 4);
  ASSERT_TRUE(SaveGame(1));

  ChangeBackground("BGB", -1);
  ClearCharacters(-1);
  LoadGame(2);  // no such slot: the scene stays
  EXPECT_NE(gLayerObjects[3].graph, -1);
  EXPECT_EQ(gSlotLoaded, 0);
  DeleteLayerObject(-1);
  gMessageLines.clear();
  gScriptSlots[0] = ScriptSlot{};
  ComposeSnapshot();
  ASSERT_NE(memcmp(KitGetSoftImagePixels(gSnapshotImage), saved.data(), saved.size()), 0);

  LoadGame(1);
  EXPECT_EQ(gBgName, "BGA");
  EXPECT_EQ(gStandingCount, 1);
  EXPECT_GT(gCharacterSlots[0].partCount, 0);
  EXPECT_NE(gLayerObjects[3].graph, -1);
  EXPECT_EQ(gSystemVars[kS_LayoutNumber], 2);
  EXPECT_EQ(gMessageLines, std::vector<std::string>{"abc"});
  EXPECT_EQ(gTextColumn, 4);
  EXPECT_EQ(gTextRow, 1);
  EXPECT_EQ(gScriptSlots[0].name, "MAIN");
  EXPECT_FALSE(gScriptSlots[0].code.empty());
  EXPECT_EQ(gGameMode, kModeMessage);
  EXPECT_EQ(gSlotLoaded, 1);
  EXPECT_EQ(gTransition.type, 15);
  ComposeSnapshot();
  EXPECT_EQ(memcmp(KitGetSoftImagePixels(gSnapshotImage), saved.data(), saved.size()), 0);
  FreeSoftImage(gSnapshotImage);
}

// The script commands: SAVECTRL sets the level, LOAD loads a slot and refuses one past 200,
// READFLAG marks only lines the bitmap holds and writes the common data, GAMECLR sets E999 and
// saves it.
TEST_F(SaveScene, ScriptCommandsSaveAndLoad) {
  Scripts({{"_start", {"@SAVECTRL 2", "!V1 = 1", "@READFLAG 1,-5,3", "@READFLAG 1,524286,2147483647",
                       "@READFLAG 0,2,2", "@GAMECLR", "!V2 = 1", "@LOAD 201", "!V3 = 1", "@LOAD 1", "!V4 = 1"}},
           {"MAIN", {"!V5 = V1", "@SLEEP 10"}}});
  gReadTextBits.fill(0);
  gFlagE.fill(0);
  ASSERT_EQ(LoadScriptIntoSlot("MAIN", 0), 0);
  gSystemVars[kS_RecordPos] = 0;
  gVarV[1] = 9;
  ASSERT_TRUE(SaveGame(1));
  gVarV[1] = 0;

  ResetScriptStacks();
  ASSERT_EQ(LoadScriptIntoSlot("_start", 0), 0);
  auto runUntil = [](int v) {
    for (int i = 0; i < 30 && gVarV[v] == 0; i++) {
      gBlockingState = 0;
      StepScript(0);
    }
  };
  runUntil(3);
  EXPECT_EQ(gSystemVars[kS_SaveControl], 2);
  EXPECT_EQ(gReadTextBits[0], 0x0B);  // lines 0, 1 and 3: 2 cleared again
  EXPECT_EQ(gReadTextBits[65535], 0xC0);
  EXPECT_EQ(gFlagE[124] & 0x80, 0x80);
  const std::vector<uint8_t> common = ReadBytes("save/save00.sav");
  ASSERT_EQ(common.size(), 78629u);
  EXPECT_EQ(common[4], 0x0B);
  EXPECT_EQ(common[68224] & 0x80, 0x80);
  EXPECT_EQ(gVarV[2], 1);
  EXPECT_EQ(reports, std::vector<std::string>{"LOAD: no slot 201"});

  // LOAD 1 puts MAIN back at its first record with the saved banks.
  runUntil(5);
  EXPECT_EQ(gVarV[5], 9);
  EXPECT_EQ(gVarV[4], 0);
  EXPECT_EQ(gSystemVars[kS_SaveControl], 0);
  EXPECT_EQ(gScriptSlots[0].name, "MAIN");
}

// A slot a load refuses changes nothing, and whoever asked for the load tells the player: the
// LOAD command, the quick load and the load screen's yes.
TEST_F(SaveScene, RefusedLoadIsToldByWhoeverAskedForIt) {
  gGameConfig[kC_SaveColumns] = 2;  // 10 slots a page; the quick page is the first
  gGameConfig[kC_SaveRows] = 5;
  gGameConfig[kC_QuickSavePage] = 1;
  Scripts({{"_start", {"@LOAD 1", "!V4 = 1"}}, {"MAIN", {"!V5 = 1"}}});
  ASSERT_EQ(LoadScriptIntoSlot("MAIN", 0), 0);
  gSystemVars[kS_RecordPos] = 0;
  ASSERT_TRUE(SaveGame(1));
  std::vector<uint8_t> damaged = SlotBytes(1);
  damaged.pop_back();
  WriteBytes("save/save01.sav", damaged);
  struct Case {
    const char* what;
    std::function<void()> load;
  } cases[] = {
      {"the LOAD command", [] {
         ResetScriptStacks();
         ASSERT_EQ(LoadScriptIntoSlot("_start", 0), 0);
         for (int i = 0; i < 10 && gVarV[4] == 0; i++) StepScript(0);
         EXPECT_EQ(gVarV[4], 1);  // the script went on
       }},
      {"the quick load", [] { QuickLoadAndTell(); }},
      {"the load screen's yes", [] {
         OpenSaveScreen(0, 1);
         gSaveScreenHover = 100;  // panel 0: slot 1
         gConfirmPanelType = kConfirmLoad;
         PerformConfirmedSlotAction();
         if (gOverlayScreen == kOverlaySaveLoad) CloseSaveScreen();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gVarV[4] = 0;
    gConfirmPanelType = kConfirmNone;
    c.load();
    EXPECT_EQ(gSlotLoaded, 0);
    EXPECT_EQ(gConfirmPanelType, kConfirmNotice);
    if (gConfirmPanelType != kConfirmNone) CloseConfirmPanel();
    EXPECT_EQ(SlotBytes(1), damaged);
  }
}

// Text choices and a click map open with the automatic save, into the first slot of its page; an
// automatic save that fails is told with the notice, and the choices open all the same.
TEST_F(SaveScene, ChoicesOpenWithTheAutomaticSave) {
  gGameConfig[kC_SaveColumns] = 2;  // 10 slots a page; the automatic page is the first
  gGameConfig[kC_SaveRows] = 5;
  gGameConfig[kC_AutoSavePage] = 1;
  struct Case {
    const char* what;
    std::function<void()> open;
    int32_t mode;  // the game mode it opens, or -1 when the map is missing and nothing opens
  } cases[] = {
      {"text choices", [] { StartTextChoices(); }, kModeChoice},
      {"a click map", [] { StartClickMap("NOMAP"); }, -1},
  };
  for (const Case& c : cases) {
    for (const bool failing : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (failing ? ", the folder read-only" : ""));
      fs::remove("save/save01.sav");
      gGameMode = kModeMessage;
      gConfirmPanelType = kConfirmNone;
      if (failing)
        KitRefuseFileOperations(kKitFileCreate | kKitFileRename | kKitFileExchange | kKitFileLink | kKitFileRemove,
                                EROFS);
      c.open();
      KitRefuseFileOperations(0, 0);
      EXPECT_EQ(fs::exists("save/save01.sav"), !failing);
      EXPECT_EQ(gConfirmPanelType, failing ? kConfirmNotice : kConfirmNone);
      if (c.mode >= 0) {
        EXPECT_EQ(gGameMode, c.mode);
      }
      if (gConfirmPanelType != kConfirmNone) CloseConfirmPanel();
      if (gGameMode == kModeChoice) EndTextChoices();
    }
  }
}

}  // namespace
