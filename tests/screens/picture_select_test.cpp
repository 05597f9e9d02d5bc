// The picture select: tiles offered by V101..V104 with their letters, hovering and choosing, the
// zoom's rectangle and its course (hold, fade, completion, shrinking back), the zoom kept on the
// tile clicked, a rebuild mid-zoom, the wheel taken without effect, and MAP in a script branching
// on the choice.
#include <filesystem>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
#include "game/Gamemain.h"
#include "screens/Save.h"
#include "screens/SaveScreen.h"
#include "screens/System.h"
#include "screens/Title_uniq.h"
#include "../fixtures/screens_fixture.h"

namespace {

constexpr uint32_t kBase = 0x202020, kOff = 0xFF0000 - 0x010000, kOn = 0x00FF00, kZoom = 0x0000FF;
std::vector<int> gTransitions;

// Centres of the four tiles.
constexpr int kTileX[4] = {328, 952, 328, 952}, kTileY[4] = {186, 186, 534, 534};

class PictureSelect : public ScreenGame {
 protected:
  void SetUp() override {
    ScreenGame::SetUp();
    gPictureSelect = PictureSelectState{};
    gTransitions.clear();
    gPictureHooks.startTransition = [](int effect) { gTransitions.push_back(effect); };
    std::vector<ArchiveInput> pictures = {
        {"QZ7_CSBASE", PictureEntry(SolidPixels(1280, 720, 0x20, 0x20, 0x20), 1280, 720)}};
    for (const char* letter : {"A", "C", "K"}) {
      const std::string name = std::string("QZ7_CS") + letter;
      pictures.push_back({name + "_OFF", PictureEntry(SolidPixels(16, 16, 0, 0, 255), 16, 16)});
      pictures.push_back({name + "_ON", PictureEntry(SolidPixels(16, 16, 0, 255, 0), 16, 16)});
      pictures.push_back({name, PictureEntry(SolidPixels(64, 36, 255, 0, 0), 64, 36)});
    }
    Pictures(pictures);
  }
  void TearDown() override {
    if (gGameMode == kModePictureSelect) ClosePictureSelect();
    ScreenGame::TearDown();
  }
  static void Open(std::initializer_list<int> values) {
    int i = 1;
    for (int v : values) gVarV[100 + i++] = static_cast<int16_t>(v);
    OpenPictureSelect("");
  }
  static void Point(int tile) {
    gMouseX = tile ? kTileX[tile - 1] : 640;
    gMouseY = tile ? kTileY[tile - 1] : 360;
    HitTestPictureSelect();
  }
  static void Choose(int tile, int buttons = kMouseLeft) {
    Point(tile);
    ClickPictureSelect(buttons);
  }
  // The zoom's rectangle (x1, y1, x2, y2; x2, y2 exclusive) as the frame shows it, found along the
  // row and the column through the centre of the tile it grows from (which it always covers).
  static std::vector<int> ZoomBox(int tile) {
    const int cx = kTileX[tile - 1] + gScreenOffsetX, cy = kTileY[tile - 1] + gScreenOffsetY;
    int x1 = kGameW, y1 = kGameH, x2 = -1, y2 = -1;
    for (int x = 0; x < kGameW; x++)
      if (At(x, cy) == kZoom) x1 = std::min(x1, x), x2 = std::max(x2, x + 1);
    for (int y = 0; y < kGameH; y++)
      if (At(cx, y) == kZoom) y1 = std::min(y1, y), y2 = std::max(y2, y + 1);
    return {x1, y1, x2, y2};
  }
};

TEST_F(PictureSelect, TilesFollowTheirValues) {
  gSkipMode = 1;
  gSystemVars[kS_WindowShown] = 1;
  gSystemVars[kS_SaveControl] = 2;
  Open({1, 0, 3, 12});
  EXPECT_EQ(gGameMode, kModePictureSelect);
  EXPECT_EQ(gTransitions, std::vector<int>{2});
  EXPECT_EQ(gSkipMode, 0);
  EXPECT_EQ(gSystemVars[kS_WindowShown], 0);
  EXPECT_EQ(gSystemVars[kS_SaveControl], 0);
  const auto& p = gPictureSelect;
  EXPECT_EQ(p.tileNames[0], "QZ7_CSA");
  EXPECT_EQ(p.tileNames[2], "QZ7_CSC");
  EXPECT_EQ(p.tileNames[3], "QZ7_CSK");  // 12 and above use K
  EXPECT_EQ(p.tileImages[1], -1);
  struct Case {
    int tile;
    int hovered;
  };
  for (const Case c : {Case{1, 1}, Case{2, 0}, Case{3, 3}, Case{4, 4}, Case{0, 0}}) {
    Point(c.tile);
    EXPECT_EQ(p.hovered, c.hovered) << c.tile;
  }
  // The edges: x from 40 inclusive to 616 exclusive, y from 24 to 348.
  for (auto [x, y, hovered] : {std::tuple{40, 24, 1}, {615, 347, 1}, {616, 100, 0}, {39, 100, 0}, {100, 348, 0}}) {
    gMouseX = x, gMouseY = y;
    HitTestPictureSelect();
    EXPECT_EQ(p.hovered, hovered) << x << "," << y;
  }
  // The "_OFF" looks are in the base; the hovered tile shows its "_ON" look.
  Point(3);
  ComposeFrame();
  EXPECT_EQ(At(45, 30), kOff);     // tile 1
  EXPECT_EQ(At(669, 30), kBase);   // tile 2 not offered
  EXPECT_EQ(At(45, 378), kOn);     // tile 3 hovered
  EXPECT_EQ(At(669, 378), kOff);   // tile 4
  KitHandle snapshot = KitCreateSoftImage(kGameW, kGameH);
  SavePictureSelectBase(snapshot);
  EXPECT_EQ(SoftAt(snapshot, 669, 378) & 0xFFFFFF, kOff);
  KitDeleteSoftImage(snapshot);
  ClickPictureSelect(kMouseLeft);
  EXPECT_EQ(gVarV[100], 3);
}

TEST_F(PictureSelect, ZoomRectangleGrowsFromTheTile) {
  struct Case {
    int tile;
    int a;  // the counter after the frame's step
    int ox, oy;
    std::vector<int> box;
  };
  const Case cases[] = {
      {4, 1, 0, 0, {661, 370, 1240, 696}},
      {4, 129, 0, 0, {329, 184, 1260, 708}},
      {4, 256, 0, 0, {0, 0, 1280, 720}},
      {1, 129, 0, 0, {19, 11, 950, 535}},
      {4, 129, 20, 10, {349, 194, 1280, 718}},  // shifted with the picture, clipped at the frame
  };
  Open({1, 3, 3, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tile " << c.tile << " a " << c.a);
    Choose(c.tile);
    gScreenOffsetX = c.ox;
    gScreenOffsetY = c.oy;
    gPictureSelect.zoomCounter = c.a - 32;
    ComposeFrame();
    EXPECT_EQ(gPictureSelect.zoomCounter, c.a);
    EXPECT_EQ(ZoomBox(c.tile), c.box);
    gPictureSelect.zoomCounter = 0;
    gScreenOffsetX = gScreenOffsetY = 0;
  }
}

TEST_F(PictureSelect, ZoomHoldsFadesAndCloses) {
  struct Case {
    int clickAt;  // frame of a second click, -1 none
    int buttons;
    int framesToClose;  // -1: stays open
  };
  const Case cases[] = {
      {-1, 0, 56},  // 8 frames growing, held to 1256, 16 fading out
      {10, kMouseLeft, 11},  // a left click mid-zoom: closed at the next frame
      {5, kMouseMiddle, 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clickAt);
    Open({1, 0, 0, 0});
    Choose(1);
    EXPECT_EQ(gVarV[100], 1);
    ASSERT_NE(gPictureSelect.zoomGraph, -1);
    int frames = 0;
    while (gGameMode == kModePictureSelect && frames < 100) {
      if (frames == c.clickAt) Choose(1, c.buttons);
      DrawPictureSelect();
      frames++;
    }
    EXPECT_EQ(frames, c.framesToClose);
    EXPECT_EQ(gGameMode, kModeMessage);
    EXPECT_EQ(gPictureSelect.baseImage, -1);
    EXPECT_EQ(gPictureSelect.zoomImage, -1);
  }
}

TEST_F(PictureSelect, RightClickShrinksTheZoomBackAndTheChoiceStaysOpen) {
  Open({1, 3, 0, 0});
  Choose(2);
  for (int i = 0; i < 20; i++) DrawPictureSelect();  // held
  Choose(2, kMouseRight);
  EXPECT_EQ(gPictureSelect.zoomCounter, 256);
  std::vector<int> counters;
  for (int i = 0; i < 16; i++) {
    DrawPictureSelect();
    counters.push_back(gPictureSelect.zoomCounter);
  }
  EXPECT_EQ(counters[0], 240);
  EXPECT_EQ(counters[13], 32);
  EXPECT_EQ(counters[14], 0);  // gone on the 15th frame
  EXPECT_EQ(gPictureSelect.zoomImage, -1);
  ComposeFrame();
  EXPECT_EQ(gGameMode, kModePictureSelect);
  EXPECT_EQ(At(669, 30), kOn);  // the choice is open again, the hovered tile shown
  EXPECT_EQ(gVarV[100], 3);     // the value the click set stays
  Choose(1);
  for (int i = 0; i < 8; i++) DrawPictureSelect();
  EXPECT_EQ(gPictureSelect.zoomCounter, 1 + 8 * 32);
  EXPECT_EQ(gVarV[100], 1);
  // A right click while still growing shrinks from where it is.
  ClosePictureSelect();
  Open({1, 3, 0, 0});
  Choose(1);
  for (int i = 0; i < 3; i++) DrawPictureSelect();  // 97
  Choose(1, kMouseRight);
  int frames = 0;
  while (gPictureSelect.zoomCounter != 0 && frames < 50) {
    DrawPictureSelect();
    frames++;
  }
  EXPECT_EQ(frames, 5);  // 81, 65, 49, 33, then gone
  EXPECT_EQ(gPictureSelect.zoomImage, -1);
  EXPECT_EQ(gPictureSelect.zoomReversing, 0);
}

TEST_F(PictureSelect, ZoomKeepsTheTileClicked) {
  Open({1, 3, 3, 3});
  Choose(4);
  for (int i = 0; i < 4; i++) DrawPictureSelect();
  // Onto another tile, then off every tile: the zoom still grows from tile 4.
  for (int tile : {1, 0}) {
    Point(tile);
    EXPECT_EQ(gPictureSelect.hovered, tile);
    gPictureSelect.zoomCounter = 129 - 32;
    ComposeFrame();
    EXPECT_EQ(ZoomBox(4), (std::vector<int>{329, 184, 1260, 708})) << tile;
  }
  ClickPictureSelect(kMouseLeft);  // off the tiles a click does nothing
  EXPECT_EQ(gPictureSelect.zoomCounter, 129);
  EXPECT_EQ(gVarV[100], 3);
}

// A second opening offers other tiles: the pointer's tile from the last opening is not chosen
// by a click before the pointer moves.
// The wheel over the picture select is taken and does nothing: no backlog opens, the hovered tile,
// a running zoom and the choice stay as they were, either way and in either state.
TEST_F(PictureSelect, TheWheelIsTakenAndChangesNothing) {
  gSystemVars[kS_PlayState] = 1;
  gSettings[kG_WheelBacklog] = 1;
  Open({1, 3, 3, 3});
  Point(2);
  gVarV[100] = 7;
  for (bool zooming : {false, true}) {
    if (zooming) Choose(2);
    const PictureSelectState before = gPictureSelect;
    const int16_t choice = gVarV[100];
    for (int delta : {1, -1, 3}) {
      SCOPED_TRACE(std::to_string(delta) + (zooming ? " zooming" : ""));
      gWheelDelta = delta;
      EXPECT_TRUE(OnMouseWheel());
      EXPECT_EQ(gOverlayScreen, kOverlayNone);
      EXPECT_EQ(gGameMode, kModePictureSelect);
      EXPECT_EQ(gPictureSelect.hovered, before.hovered);
      EXPECT_EQ(gPictureSelect.zoomCounter, before.zoomCounter);
      EXPECT_EQ(gVarV[100], choice);
    }
  }
  EXPECT_GT(gPictureSelect.zoomCounter, 0);
  gWheelDelta = 0;
  gSystemVars[kS_PlayState] = 0;
  gSettings[kG_WheelBacklog] = 0;
}

TEST_F(PictureSelect, OpeningHitTestsThePointer) {
  Open({1, 3, 3, 3});
  Point(4);
  ClosePictureSelect();
  Open({1, 3, 3, 0});  // the pointer stays on tile 4, no longer offered
  EXPECT_EQ(gPictureSelect.hovered, 0);
  gVarV[100] = 7;
  ClickPictureSelect(kMouseLeft);
  EXPECT_EQ(gPictureSelect.zoomCounter, 0);
  EXPECT_EQ(gVarV[100], 7);
  ClosePictureSelect();
  Open({1, 3, 0, 3});  // tile 3 under the pointer while the screen opens
  gMouseX = kTileX[2], gMouseY = kTileY[2];
  ClosePictureSelect();
  Open({1, 3, 3, 3});
  EXPECT_EQ(gPictureSelect.hovered, 3);
  // A tile whose value became 0 after the pointer found it is never chosen.
  gVarV[103] = 0;
  ClickPictureSelect(kMouseLeft);
  EXPECT_EQ(gPictureSelect.zoomCounter, 0);
  EXPECT_EQ(gVarV[100], 7);
}

TEST_F(PictureSelect, RebuildBringsBackBaseAndTilesButNotTheZoom) {
  Open({1, 3, 0, 0});
  Choose(1);
  DrawPictureSelect();  // 33
  ComposeFrame();
  ASSERT_EQ(At(640, 360), kZoom);
  RecreateAllGraphs(1);
  Point(2);
  ComposeFrame();
  EXPECT_EQ(At(5, 5), kBase);
  EXPECT_EQ(At(45, 30), kOff);
  EXPECT_EQ(ZoomBox(1)[2], -1);  // no zoom drawn
  // The zoom runs on unseen and closes the screen in the end.
  for (int i = 0; i < 60 && gGameMode == kModePictureSelect; i++) DrawPictureSelect();
  EXPECT_EQ(gGameMode, kModeMessage);
}

// The automatic save of an opening takes the screen's base as its thumbnail, on the session's
// first opening as on every later one.
TEST_F(PictureSelect, FirstOpeningSavesTheScreenAsThumbnail) {
  std::filesystem::create_directories("save");
  gSaveDir = "save";
  gGameConfig[kC_ThumbW] = 8;
  gGameConfig[kC_ThumbH] = 6;
  gGameConfig[kC_SaveColumns] = 2;  // 10 slots a page, the automatic page the first
  gGameConfig[kC_SaveRows] = 5;
  gGameConfig[kC_AutoSavePage] = 1;
  gSystemVars[kS_PlayState] = 1;
  gSlotLoaded = 0;
  Open({1, 0, 0, 0});
  const std::vector<uint8_t> b = ReadBytes("save/save01.sav");
  ASSERT_GE(b.size(), kSlotHeaderSize + 8 * 6 * 4);
  const uint8_t* p = &b[kSlotHeaderSize];  // thumbnail pixel (0, 0): the base's corner, B G R A
  EXPECT_EQ(uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0], 0xFF000000u | kBase);
  gSystemVars[kS_PlayState] = 0;
}

TEST_F(PictureSelect, ReturnToScriptModeClosesItMidZoom) {
  const int graphs = KitGraphCount();
  Open({1, 3, 3, 0});
  Choose(2);
  DrawPictureSelect();
  ReturnToScriptMode();
  EXPECT_EQ(gGameMode, kModeMessage);
  EXPECT_EQ(KitGraphCount(), graphs);
  EXPECT_EQ(gPictureSelect.zoomGraph, -1);
}

// MAP in a script: the screen holds the script until the zoom has closed it, then the script
// branches on V100.
TEST_F(PictureSelect, ScriptBranchesOnTheChoice) {
  Scripts({{"_start",
            {"!V101 = 1", "!V102 = 3", "!V103 = 11", "@MAP x", "!V1 = V100", "@IF V100 == 3 @GO c",
             "!V2 = 1", "@GAME", ":c", "!V2 = 3", ":w", "@GAME", "@GO w"}}});
  ASSERT_EQ(LoadScriptIntoSlot("_start", 0), 0);
  Frames(1);
  ASSERT_EQ(gGameMode, kModePictureSelect);
  Frames(5);
  EXPECT_EQ(gVarV[1], 0);
  Choose(2);
  Frames(60);
  EXPECT_EQ(gGameMode, kModeMessage);
  EXPECT_EQ(gVarV[1], 3);
  EXPECT_EQ(gVarV[2], 3);
}

}  // namespace
