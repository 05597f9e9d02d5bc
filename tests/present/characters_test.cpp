// Standing characters and free sprites: placement by count, anchor and set lines, the draw order
// table, the body and part caches' lifetimes, and sprites that must keep their pictures through
// many placements and a graphics rebuild. Pictures are solid colours, probed in composed frames.
#include <string>
#include <vector>

#include "core/ConfigFile.h"
#include "core/Report.h"
#include "core/Sjis.h"
#include "../fixtures/pictures_fixture.h"
#include "core/SetScript.h"
#include "present/Characters.h"

namespace {

// Colour of test picture n, 0xRRGGBB.
uint32_t Tone(int n) { return 0x200000u + 0x001000u * uint32_t(n) + 0x000007u * uint32_t(n); }
ArchiveInput Solid(const std::string& name, int w, int h, uint32_t rgb) {
  return {name, PictureEntry(SolidPixels(w, h, rgb & 0xFF, (rgb >> 8) & 0xFF, rgb >> 16), w, h)};
}

class CharacterTest : public PictureGame {
 protected:
  void SetUp() override {
    PictureGame::SetUp();
    ResetCharacters();
    SetReportSink([this](int, std::string_view text) { reports.emplace_back(text); });
  }
  void TearDown() override {
    SetReportSink(nullptr);
    ResetCharacters();
    PictureGame::TearDown();
  }
  static void ResetCharacters() {
    ClearCharacters(-1);
    for (std::string& n : gSpriteNames) n.clear();
    gStandingCount = 0;
    ResetLayerObjects();
    gFace = FaceState{};
    gFaceName.clear();
    gSpriteSetLines.clear();
    gGameConfig.fill(0);
    gFaceAnchorModeX = gFaceAnchorModeY = gFaceBaseX = gFaceBaseY = gFaceRestoresLine = 0;
  }
  // SPR as the interpreter does it: count and names, then the placement.
  static void Standing(const std::vector<std::string>& names, int effect = -1) {
    gStandingCount = static_cast<int32_t>(names.size());
    for (size_t i = 0; i < names.size(); i++) gSpriteNames[i] = names[i];
    SetupStandingCharacters(effect);
  }
  std::vector<std::string> reports;
};

// One character of count n stands at S(70 + T[n] + i), centred there; vertical by the anchor.
TEST_F(CharacterTest, RowPlacedByCountAndAnchor) {
  Pictures({Solid("B", 20, 30, 0x808080), Solid("TALL", 4, 600, 0x404040)});
  for (int k = 0; k < 15; k++) gSystemVars[kS_FreeSpriteX + k] = 100 + 10 * k;
  const int first[6] = {0, 70, 71, 73, 76, 80};
  for (int n = 1; n <= 5; n++) {
    SCOPED_TRACE(n);
    Standing(std::vector<std::string>(n, "b"));  // names are upper-cased
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(gCharacterSlots[i].partCount, 1);
      EXPECT_EQ(gCharacterSlots[i].x, gSystemVars[first[n] + i] - 10);
      EXPECT_EQ(gCharacterSlots[i].y, kH - 30);
    }
  }
  struct Anchor {
    int mode, percent, base;
    const char* name;
    int height, y;
  };
  const Anchor anchors[] = {
      {0, 0, 0, "B", 30, kH - 30}, {1, 50, 40, "B", 30, 0}, {2, 90, 50, "B", 30, 50 - 27},
      {2, 90, 700, "TALL", 600, 160}, {7, 0, 0, "B", 30, kH - 30},  // an unknown mode stands on the bottom
  };
  for (const Anchor& a : anchors) {
    SCOPED_TRACE(a.mode);
    gGameConfig[kC_AnchorMode] = a.mode;
    gGameConfig[kC_AnchorPercent] = a.percent;
    gGameConfig[kC_AnchorBase] = a.base;
    Standing({a.name});
    EXPECT_EQ(gCharacterSlots[0].y, a.y);
  }
}

TEST_F(CharacterTest, SetBodyAndPartsDrawnAtTheirOffsets) {
  Pictures({Solid("BODY1", 20, 30, 0x00FF00), Solid("EYE2", 4, 4, 0xFF0000), Solid("S", 2, 2, 0x0000FF)});
  gSpriteSetLines = {"#HANA", "BODY1,10,-20", "EYE2,5,6", "MISSING", "S", "#NEXT", "S"};
  gSystemVars[kS_StandingX1] = 30;
  Standing({"#hana"});
  const CharacterSlot& s = gCharacterSlots[0];
  EXPECT_EQ(s.x, 30 - 10 + 10);
  EXPECT_EQ(s.y, kH - 30 - 20);
  EXPECT_EQ(s.partCount, 4);   // the body, EYE2, the missing part, S; "#NEXT" ends the set
  EXPECT_EQ(s.parts[2], -1);
  ComposeFrame();
  EXPECT_EQ(At(40, 20), 0x00FF00u);
  EXPECT_EQ(At(30 + 5, 10 + 6), 0xFF0000u);  // the part at the body's corner + (5, 6)
  EXPECT_EQ(At(30, 10), 0x0000FFu);          // a bare name at the corner itself
  // The standing slot's motion and opacity: offsets in pixels << 8, opacity >> 8.
  gSystemVars[kS_SlotMotionX] = 3 << 8;
  gSystemVars[kS_SlotMotionY] = -2 * 256;
  ComposeFrame();
  EXPECT_EQ(At(33, 8), 0x0000FFu);
  gSystemVars[kS_SlotOpacity] = 0x8000;
  ComposeFrame();
  EXPECT_EQ(At(45, 20), 0x008000u);  // half of green over black
}

TEST_F(CharacterTest, EmptyNamesMissingBodiesAndUnknownSets) {
  Pictures({Solid("B", 20, 30, 0x808080)});
  for (int k = 0; k < 15; k++) gSystemVars[kS_FreeSpriteX + k] = 5 * k;
  Standing({"", "B"});
  EXPECT_EQ(gCharacterSlots[0].partCount, 0);
  EXPECT_EQ(gCharacterSlots[1].x, gSystemVars[kS_StandingX2 + 1] - 10);
  Standing({"#NOPE", "GONE"});
  EXPECT_EQ(gCharacterSlots[0].partCount, 0);
  EXPECT_EQ(gCharacterSlots[1].partCount, 0);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0], "GRA:#NOPE" + Utf8ToSjis("がない"));
  ComposeFrame();  // nothing drawn, nothing fails
  EXPECT_EQ(At(40, 50), 0u);
}

// Slot j stands over [12j, 12j + 20): neighbours overlap on [12j + 12, 12j + 20), where the later
// drawn shows.
TEST_F(CharacterTest, DrawOrderByCountAndS50) {
  std::vector<ArchiveInput> pics;
  for (int j = 0; j < 5; j++) pics.push_back(Solid("C" + std::to_string(j), 20, 20, Tone(j + 1)));
  Pictures(pics);
  const int order[5][5][5] = {
      {{0}, {0}, {0}, {0}, {0}},
      {{0, 1}, {1, 0}, {0, 1}, {1, 0}, {0, 1}},
      {{0, 2, 1}, {2, 1, 0}, {0, 1, 2}, {2, 1, 0}, {0, 1, 2}},
      {{0, 3, 1, 2}, {0, 3, 2, 1}, {0, 3, 1, 2}, {3, 2, 1, 0}, {0, 1, 2, 3}},
      {{0, 4, 1, 3, 2}, {0, 4, 3, 2, 1}, {0, 4, 1, 2, 3}, {4, 3, 2, 1, 0}, {0, 1, 2, 3, 4}},
  };
  const int first[6] = {0, 70, 71, 73, 76, 80};
  for (int n = 2; n <= 5; n++) {
    std::vector<std::string> names;
    for (int j = 0; j < n; j++) {
      names.push_back("C" + std::to_string(j));
      gSystemVars[first[n] + j] = 12 * j + 10;
    }
    Standing(names);
    for (int s50 = -1; s50 <= 5; s50++) {
      SCOPED_TRACE(testing::Message() << n << " characters, S50 = " << s50);
      gSystemVars[kS_StandingOrder] = s50;
      ComposeFrame();
      int rank[5];
      for (int i = 0; i < n; i++) rank[s50 >= 0 && s50 <= 4 ? order[n - 1][s50][i] : i] = i;
      for (int j = 0; j + 1 < n; j++)
        EXPECT_EQ(At(12 * j + 15, 50), Tone((rank[j + 1] > rank[j] ? j + 1 : j) + 1)) << j;
    }
  }
}

// Keep-alive: a body survives 9 acquisitions of others, a part 38; a drawn one is refreshed to 4
// (8 for parts) each frame. A body on screen never runs out.
TEST_F(CharacterTest, CacheLifetimes) {
  std::vector<ArchiveInput> pics;
  for (int n = 0; n < 50; n++) pics.push_back(Solid("P" + std::to_string(n), 2, 2, Tone(n)));
  Pictures(pics);
  auto name = [](int n) { return "P" + std::to_string(n); };

  const int a = AcquireCharacterBody("P0");
  for (int n = 1; n <= 9; n++) AcquireCharacterBody(name(n));
  EXPECT_EQ(gCharacterBodies[a].name, "P0");
  EXPECT_EQ(AcquireCharacterBody("P10"), a);  // the 10th frees P0; its slot is the first free one
  EXPECT_EQ(gCharacterBodies[a].name, "P10");
  AcquireCharacterBody("");

  const int p = AcquireCharacterPart("P0");
  for (int n = 1; n <= 38; n++) AcquireCharacterPart(name(n));
  EXPECT_EQ(gCharacterParts[p].name, "P0");
  AcquireCharacterPart("P39");  // the 39th later call frees P0, and its slot is the first free
  EXPECT_EQ(gCharacterParts[p].name, "P39");
  AcquireCharacterPart("");

  // Drawn: a standing set with one part.
  gSpriteSetLines = {"#S", "P40", "P41"};
  Standing({"#S"});
  ComposeFrame();
  const int body = gCharacterSlots[0].parts[0], part = gCharacterSlots[0].parts[1];
  EXPECT_EQ(gCharacterBodies[body].keepAlive, kDrawnBodyKeepAlive);
  EXPECT_EQ(gCharacterParts[part].keepAlive, kDrawnPartKeepAlive);
  for (int n = 0; n < 7; n++) AcquireCharacterPart(name(n));
  EXPECT_EQ(gCharacterParts[part].name, "P41");
  AcquireCharacterPart("P7");
  EXPECT_NE(gCharacterParts[part].name, "P41");
  // The body is shown: twenty other bodies in one frame leave it alone.
  for (int n = 0; n < 20; n++) AcquireCharacterBody(name(n));
  EXPECT_EQ(gCharacterBodies[body].name, "P40");
  gStandingCount = 0;  // no longer shown: it runs out after its 4
  for (int n = 20; n < 24; n++) AcquireCharacterBody(name(n));
  EXPECT_NE(gCharacterBodies[body].name, "P40");
}

// Twelve CHARs in one frame, then the graphics rebuild: every sprite keeps its own picture and
// place, and the rebuild writes none of the S values.
TEST_F(CharacterTest, TwelveFreeSpritesKeepTheirPicturesThroughARebuild) {
  std::vector<ArchiveInput> pics;
  for (int n = 0; n < 12; n++) pics.push_back(Solid("F" + std::to_string(n), 4, 4, Tone(n + 1)));
  Pictures(pics);
  gGameConfig[kC_AnchorMode] = 1;  // top anchor: y is the given y
  for (int n = 0; n < 12; n++) SetFreeSprite(n, "F" + std::to_string(n), 6 * n + 4, 2 * n);
  EXPECT_EQ(gStandingCount, -1);
  auto check = [&] {
    ComposeFrame();
    for (int n = 0; n < 12; n++) EXPECT_EQ(At(6 * n + 3, 2 * n + 1), Tone(n + 1)) << n;
  };
  check();
  gSystemVars[kS_StandingX1] = 999;  // a script's own use of the overlapping values
  gSystemVars[kS_SlotMotionX] = 777;
  gGameMode = kModeMessage;
  FlushGraphics(0);
  RecreateAllGraphs(1);
  check();
  EXPECT_EQ(gSystemVars[kS_StandingX1], 999);
  EXPECT_EQ(gSystemVars[kS_SlotMotionX], 777);
  // A load places them from the S values.
  for (int n = 0; n < 12; n++) gSystemVars[kS_FreeSpriteX + n] = 4, gSystemVars[kS_FreeSpriteY + n] = 30;
  gSystemVars[kS_FreeSpriteX + 11] = 60;
  ReplaceAllFreeSprites();
  ComposeFrame();
  EXPECT_EQ(At(59, 31), Tone(12));
  // Sprite 30 keeps its x in S100, which sprite 0's CHAR would zero: a load reads it intact.
  DeleteFreeSprite(255);
  gSpriteNames[0] = "F0";
  gSpriteNames[30] = "F1";
  gSystemVars[kS_FreeSpriteX] = 10;
  gSystemVars[kS_FreeSpriteX + 30] = 50;
  gSystemVars[kS_FreeSpriteY + 30] = 20;
  ReplaceAllFreeSprites();
  EXPECT_EQ(gCharacterSlots[30].centreX, 50);
  EXPECT_EQ(gCharacterSlots[30].y, 20);
  EXPECT_EQ(gSystemVars[kS_SlotMotionX], 50);
}

// A screen-mode change rebuilds the scene the composer shows: the story's, and a stopped script's
// (game mode 0 still draws its scene).
TEST_F(CharacterTest, RebuildKeepsTheSceneOfTheStoryAndOfAStoppedScript) {
  Pictures({Solid("BG", 16, 16, Tone(3)), Solid("F0", 4, 4, Tone(5))});
  gGameConfig[kC_AnchorMode] = 1;
  for (const int mode : {kModeMessage, kModeStopped}) {
    SCOPED_TRACE(mode);
    gGameMode = kModeMessage;
    ChangeBackground("BG", -1);
    SetFreeSprite(0, "F0", 4, 0);
    gGameMode = mode;
    FlushGraphics(0);
    RecreateAllGraphs(1);
    ComposeFrame();
    EXPECT_EQ(At(10, 10), Tone(3)) << "the background";
    EXPECT_EQ(At(3, 1), Tone(5)) << "the sprite";
  }
  gGameMode = kModeMessage;
}

TEST_F(CharacterTest, FreeSpritePlacementZoomAlphaAndDeletion) {
  Pictures({Solid("BODY", 30, 50, 0x00FF00), Solid("B2", 20, 30, 0x808080)});
  // 80 x 60 screen: a 30 x 50 body at (40, 0), bottom anchor, top-left (25, 10).
  SetFreeSprite(3, "BODY", 40, 0);
  EXPECT_EQ(gCharacterSlots[3].x, 25);
  EXPECT_EQ(gCharacterSlots[3].y, kH - 50);
  EXPECT_EQ(gSystemVars[kS_FreeSpriteX + 3], 40);
  SetFreeSpritePosition(3, 20, -5);
  EXPECT_EQ(gCharacterSlots[3].x, 5);
  EXPECT_EQ(gCharacterSlots[3].y, kH - 55);
  SetCharacterZoom(3, 50);  // 15 x 25 about the centre (20, 0 + 10 - 5 + 25 = 30)
  ComposeFrame();
  EXPECT_EQ(At(13, 18), 0x00FF00u);
  EXPECT_EQ(At(27, 42), 0x00FF00u);
  EXPECT_EQ(At(12, 18), 0u);
  EXPECT_EQ(At(28, 18), 0u);
  EXPECT_EQ(At(13, 43), 0u);
  SetCharacterAlpha(3, 128);
  ComposeFrame();
  EXPECT_EQ(At(20, 30), 0x008000u);
  // Positions outside the slots change nothing.
  SetFreeSprite(40, "B2", 1, 1);
  SetCharacterZoom(40, 1);
  DeleteFreeSprite(41);
  EXPECT_EQ(gSpriteNames[3], "BODY");
  DeleteFreeSprite(3);
  EXPECT_EQ(gCharacterSlots[3].parts[0], -1);
  EXPECT_EQ(gStandingCount, -1);
  SetFreeSprite(0, "B2", 40, 0);
  DeleteFreeSprite(255);
  EXPECT_EQ(gStandingCount, 0);
  EXPECT_EQ(gSpriteNames[0], "");
  // Leaving the free sprites: no old slot comes back with another picture.
  SetFreeSprite(5, "BODY", 40, 0);
  Standing({"B2"});
  ClearCharacters(-1);
  SetFreeSprite(7, "B2", 10, 0);
  ComposeFrame();
  EXPECT_EQ(At(40, 30), 0u);
}

}  // namespace
