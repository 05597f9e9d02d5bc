// Text choices and click maps run by scripts: where the choices stand, which click goes where,
// the _MAP sections and their areas, hover fades, the map left as the background; and the scene
// snapshot that save thumbnails use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "present/Characters.h"
#include "present/Makescr.h"
#include "present/Select.h"
#include "present/Win.h"
#include "script/Script.h"
#include "../fixtures/screens_fixture.h"

namespace {

class Choices : public ScreenGame {
 protected:
  void SetUp() override {
    ScreenGame::SetUp();
    gSettings.fill(0);
    gChoiceFrameImage = KitCreateSoftImage(500, 40);
    KitFillSoftImage(gChoiceFrameImage, 10, 20, 30, 255);
    Pictures({});
  }
  void TearDown() override {
    if (gGameMode == kModeChoice) EndTextChoices();
    if (gGameMode == kModeClickMap) EndClickMap();
    gGameMode = kModeMessage;
    FreeSoftImage(gChoiceFrameImage);
    ScreenGame::TearDown();
  }
  // Runs _start until it offers its choices; V1 tells which body ran after the click.
  void Run(const std::vector<std::string>& start, const std::vector<std::string>& map = {}) {
    std::vector<std::pair<std::string, std::vector<std::string>>> scripts = {{"_start", start}};
    if (!map.empty()) scripts.push_back({"_MAP", map});
    Scripts(scripts);
    ResetScriptStacks();
    ASSERT_EQ(LoadScriptIntoSlot("_start", 0), 0);
    gGameMode = kModeMessage;
    gBlockingState = 0;
    Frames(2);
  }
  void ClickAt(int x, int y, int buttons) {
    gMouseX = x;
    gMouseY = y;
    HitTestChoices();
    ConfirmChoice(buttons);
    gBlockingState = 0;
    Frames(2);
  }
  // The ended map (a blue picture) stays as the background, also through a rebuild of every graph.
  static void ExpectMapAsTheBackground() {
    ComposeFrame();
    EXPECT_EQ(At(10, 10), 0xC80000u);
    RecreateAllGraphs(1);
    ComposeFrame();
    EXPECT_EQ(At(10, 10), 0xC80000u);
  }
};

const std::vector<std::string> kThreeChoices = {"@SELECT", "{", "<one", "!V1 = 1", "<two", "!V1 = 2", "<three",
                                                "!V1 = 3", "}", "!V2 = 9", ":w", "@SLEEP 100", "@GO w"};

TEST_F(Choices, ThreeChoicesStandAroundTheCentreAndTheClickedOneRuns) {
  gGameConfig[kC_ChoiceCentre] = 240;
  gGameConfig[kC_ChoiceSpacing] = 20;
  Run(kThreeChoices);
  ASSERT_EQ(gGameMode, kModeChoice);
  ASSERT_EQ(gChoiceCount, 3);
  EXPECT_EQ(gChoiceAreas[0].top, 150);
  EXPECT_EQ(gChoiceAreas[1].top, 210);
  EXPECT_EQ(gChoiceAreas[2].top, 270);
  EXPECT_EQ(gChoiceAreas[0].left, (kGameW - 500) / 2);
  EXPECT_EQ(gGameConfig[kC_ChoiceLeft], (kGameW - 500) / 2);  // the computed left edge is kept
  ClickAt(100, 100, 2);       // no cancel option: a right click does nothing
  ClickAt(5, 5, 1);           // outside every choice
  EXPECT_EQ(gGameMode, kModeChoice);
  ClickAt(400, 215, 1);
  EXPECT_EQ(gGameMode, kModeMessage);
  EXPECT_EQ(gVarV[1], 2);
  EXPECT_EQ(gVarV[2], 9);
  EXPECT_EQ(gChoiceCount, 0);
}

TEST_F(Choices, TheAutomaticCentreFollowsTheWindow) {
  struct Case {
    int shown, windowY, centre;
  } cases[] = {{1, 400, 200}, {0, 400, kGameH / 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    gGameConfig[kC_ChoiceCentre] = 0;
    gGameConfig[kC_ChoiceSpacing] = 20;
    gGameConfig[kC_WindowPos + 1] = c.windowY;
    gSystemVars[kS_WindowShown] = c.shown;
    Run({"@SELECT", "{", "<a", "<b", "}", ":w", "@SLEEP 100", "@GO w"});
    ASSERT_EQ(gChoiceCount, 2);
    EXPECT_EQ(gChoiceAreas[0].top, c.centre - 60);
    EXPECT_EQ(gChoiceAreas[1].top, c.centre);
    EndTextChoices();
    gGameMode = kModeMessage;
  }
}

TEST_F(Choices, ARightClickTakesTheCancelOption) {
  Run({"@SELECT", "{", "<stay", "!V1 = 1", "<CANCEL", "!V1 = 7", "}", ":w", "@SLEEP 100", "@GO w"});
  ASSERT_EQ(gChoiceCount, 1);
  ClickAt(0, 0, 2);
  EXPECT_EQ(gGameMode, kModeMessage);
  EXPECT_EQ(gVarV[1], 7);
}

const std::vector<std::string> kOldMap = {"#RULE_MAP_OLD", ":HARBOUR", "GRA:MAPBASE,MAPHOVER",
                                          "*,100,50,200,90", "0,300,50,400,90", "0,500,50,600,90",
                                          "0,700,50,800,90", ":OTHER", "0,0,0,10,10"};

TEST_F(Choices, OldFormatMapAreasFollowTheVisibleOptions) {
  Pictures({{"MAPBASE", PictureEntry(SolidPixels(kGameW, kGameH, 0, 0, 200), kGameW, kGameH)},
            {"MAPHOVER", PictureEntry(SolidPixels(kGameW, kGameH, 0, 200, 0), kGameW, kGameH)}});
  // The second option is hidden: the third line of areas belongs to the third option. A fourth
  // line has no option of this block and makes no area.
  Run({"@CLICKMAP harbour", "{", "<a", "!V1 = 1", "<(V9=1)b", "!V1 = 2", "<c", "!V1 = 3", "}", ":w", "@SLEEP 100",
       "@GO w"},
      kOldMap);
  ASSERT_EQ(gGameMode, kModeClickMap);
  ASSERT_EQ(gChoiceCount, 2);
  EXPECT_EQ(gChoiceAreas[0].left, 100);
  EXPECT_EQ(gChoiceAreas[0].bottom, 90);
  EXPECT_EQ(gChoiceAreas[0].fade, 1);
  EXPECT_EQ(gChoiceAreas[1].left, 500);
  // Hovering lights the area; after the pointer leaves, a fading area dims one level a frame.
  gMouseX = 150;
  gMouseY = 60;
  HitTestChoices();
  EXPECT_EQ(gHoveredChoice, 1);
  ComposeFrame();
  EXPECT_EQ(At(150, 60), 0x00C800u);
  gMouseX = 5;
  HitTestChoices();
  ComposeFrame();  // level 16 still draws whole, then drops
  EXPECT_EQ(gChoiceAreas[0].level, 15);
  ComposeFrame();
  const uint32_t dimmed = At(150, 60);
  EXPECT_GT(dimmed & 0xFF00, 0u);
  EXPECT_LT(dimmed & 0xFF00, 0xC800u);
  ClickAt(550, 60, 1);
  EXPECT_EQ(gVarV[1], 3);
  ExpectMapAsTheBackground();
}

// The map's picture is left as it is shown, whatever its name: a name like a colour's stays a
// picture, and the picture is no gallery entry.
TEST_F(Choices, MapNamedLikeAColourStaysAsThePicture) {
  static std::vector<std::string> seen;
  seen.clear();
  gPictureHooks.markCGSeen = [](std::string_view name) { seen.emplace_back(name); };
  Pictures({{"SEA1", PictureEntry(SolidPixels(kGameW, kGameH, 0, 0, 200), kGameW, kGameH)},
            {"MAPHOVER", PictureEntry(SolidPixels(kGameW, kGameH, 0, 200, 0), kGameW, kGameH)}});
  Run({"@CLICKMAP sea", "{", "<a", "!V1 = 1", "}", ":w", "@SLEEP 100", "@GO w"},
      {"#RULE_MAP_OLD", ":SEA", "GRA:SEA1,MAPHOVER", "*,100,50,200,90"});
  ASSERT_EQ(gGameMode, kModeClickMap);
  seen.clear();
  ClickAt(150, 60, 1);
  gPictureHooks.markCGSeen = nullptr;
  EXPECT_EQ(gVarV[1], 1);
  EXPECT_TRUE(seen.empty());
  ExpectMapAsTheBackground();
}

TEST_F(Choices, AMissingMapIsReportedAndTheModeStays) {
  Run({"@CLICKMAP nowhere", "{", "<a", "}", ":w", "@SLEEP 100", "@GO w"}, kOldMap);
  EXPECT_EQ(gGameMode, kModeMessage);
  bool reported = false;
  for (const std::string& r : reports) reported = reported || SjisUpper(r).find("CMAP NOWHERE") != std::string::npos;
  EXPECT_TRUE(reported);
}

TEST_F(Choices, PartsMapAreasTakeTheirPartsSizeAndBadIndicesGiveEmptyAreas) {
  Pictures({{"PBASE", PictureEntry(SolidPixels(kGameW, kGameH, 0, 0, 200), kGameW, kGameH)},
            {"P1", PictureEntry(SolidPixels(30, 20, 200, 0, 0), 30, 20)},
            {"P2", PictureEntry(SolidPixels(40, 10, 0, 200, 0), 40, 10)}});
  Run({"@CLICKMAP parts", "{", "<a", "!V1 = 1", "<b", "!V1 = 2", "<c", "!V1 = 3", "}", ":w", "@SLEEP 100", "@GO w"},
      {"#RULE_ETC", ":PARTS", "TYPE:1", "GPARTS:PBASE,P1,P2", "10,10,1,600,600,2", "100,10,25,0,0,0",
       "200,10,2,0,0,0"});
  ASSERT_EQ(gChoiceCount, 3);
  EXPECT_EQ(gChoiceAreas[0].right, 40);
  EXPECT_EQ(gChoiceAreas[0].bottom, 30);
  EXPECT_EQ(gChoiceAreas[1].right, 100);  // part 25 does not exist: an empty area
  EXPECT_EQ(gChoiceAreas[2].right, 240);
  gMouseX = gMouseY = 15;
  HitTestChoices();
  ComposeFrame();
  EXPECT_EQ(At(605, 605), 0x00C800u);  // the hover part at the line's fields 3 and 4
  ClickAt(210, 15, 1);
  EXPECT_EQ(gVarV[1], 3);
}

// The snapshot shows the scene as the player sees it and leaves it as it was.
TEST_F(Choices, SnapshotBlendsTheSceneWithoutChangingIt) {
  ChangeBackground("S8F0", -1);
  gOverlayName = "S0008";
  gGameConfig[kC_ChoiceCentre] = 240;
  gGameConfig[kC_ChoiceSpacing] = 20;
  Run(kThreeChoices);
  const auto before = gSystemVars;
  ComposeSnapshot();
  ASSERT_GE(gSnapshotImage, 0);
  const uint32_t bg = SoftAt(gSnapshotImage, 2, 2);
  // 0x80, 0xF0, 0x00 under a black overlay of opacity 0x80.
  EXPECT_NEAR(int((bg >> 16) & 0xFF), 0x80 * 0x7F / 256, 2);
  EXPECT_NEAR(int((bg >> 8) & 0xFF), 0xF0 * 0x7F / 256, 2);
  const uint32_t frame = SoftAt(gSnapshotImage, (kGameW - 500) / 2 + 1, 151);  // a choice frame
  EXPECT_NEAR(int((frame >> 16) & 0xFF), 10, 3);
  EXPECT_NEAR(int((frame >> 8) & 0xFF), 20, 3);
  EXPECT_NEAR(int(frame & 0xFF), 30, 3);
  EXPECT_EQ(gSystemVars, before);
  EXPECT_EQ(gGameMode, kModeChoice);
}

}  // namespace
