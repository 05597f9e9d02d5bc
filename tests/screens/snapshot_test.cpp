// The scene snapshot (the save thumbnail and the save screen's backdrop) against the composed
// frame: for a table of scenes, each layer the snapshot draws shows at its probe point as it does
// on the screen, and each layer the snapshot leaves out is absent there. Every scene is tried as
// built, after the image cache was flushed, and after other pictures turned the cache over: the
// screen keeps its graphs through both, and so must the snapshot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/ConfigFile.h"
#include "core/SetScript.h"
#include "game/Init.h"
#include "present/Characters.h"
#include "present/Makescr.h"
#include "present/Select.h"
#include "present/Win.h"
#include "../fixtures/screens_fixture.h"

namespace {

// Colours as 0xRRGGBB; the pictures are written B, G, R.
Bytes Solid(int w, int h, uint32_t rgb, uint8_t a = 255) {
  return SolidPixels(w, h, uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), a);
}

constexpr uint32_t kBg = 0x1E140A, kSetBase = 0x3C3228, kBody = 0xC80000, kPart = 0x00C800, kSprite = 0x00C8C8,
                   kObject1 = 0x6464C8, kObject2 = 0xC86464, kObject3 = 0x64C864, kWindowRgb = 0x640064,
                   kPlate = 0x646400, kNameText = 0xFAFAFA, kFace = 0xA03C3C, kFacePart = 0x3C3CA0,
                   kFace2 = 0x1EA01E, kMapBase = 0x5A5046, kWindowTop = 0x28A0A0, kFaceFrame = 0xA0A028,
                   kIcon = 0xF0F0F0, kButton = 0x0000F0, kGlyph = 0xFFFF00;
constexpr int kFillers = 60;  // more pictures than the image cache has slots

// One probe point: the layer expected there on the screen (0: only compared), and whether the
// snapshot leaves that layer out (then it shows `under` there instead).
struct Probe {
  const char* layer;
  int x, y;
  uint32_t screen = 0;
  bool absent = false;
  uint32_t under = 0;
};

struct Scene {
  const char* name;
  std::function<std::vector<Probe>()> build;  // sets the scene up and gives its probe points
};

// The scene parts the table shares.
void Window() {
  gSystemVars[kS_WindowShown] = 1;
  gNamePlateState = 1;
}
void Object(int k, const char* name, int depth, int x, int y) {
  SetLayerObject(k, name, x, y);
  LayerRecord(k)[0] = depth;
}
std::vector<Probe> Objects() {
  Object(0, "OB1", 1, 700, 50);
  Object(1, "OB2", 2, 740, 50);
  Object(2, "OB3", 3, 780, 50);
  return {{"layer object 1", 705, 55, kObject1},
          {"layer object 2", 745, 55, kObject2},
          {"layer object 3", 785, 55, kObject3, true, kBg}};
}

class Snapshot : public ScreenGame {
 protected:
  void SetUp() override {
    ScreenGame::SetUp();
    std::vector<ArchiveInput> pictures = {
        {"BG", PictureEntry(Solid(kGameW, kGameH, kBg), kGameW, kGameH)},
        {"SETBASE", PictureEntry(Solid(kGameW, kGameH, kSetBase), kGameW, kGameH)},
        {"SETPART", PictureEntry(Solid(100, 100, 0x0000C8, 128), 100, 100)},
        {"BODY", PictureEntry(Solid(100, 200, kBody), 100, 200)},
        {"EYES", PictureEntry(Solid(20, 20, kPart), 20, 20)},
        {"SPRITE", PictureEntry(Solid(40, 40, kSprite), 40, 40)},
        {"OB1", PictureEntry(Solid(20, 20, kObject1), 20, 20)},
        {"OB2", PictureEntry(Solid(20, 20, kObject2), 20, 20)},
        {"OB3", PictureEntry(Solid(20, 20, kObject3), 20, 20)},
        {"SYS_TW", PictureEntry(Solid(400, 100, kWindowRgb), 400, 100)},
        {"SYS_NP", PictureEntry(Solid(60, 20, kPlate), 60, 20)},
        {"SYS_TW2", PictureEntry(Solid(400, 10, kWindowTop), 400, 10)},
        {"SYS_TW_FACE", PictureEntry(Solid(20, 20, kFaceFrame), 20, 20)},
        {"SYS_CLICKW", PictureEntry(Solid(8, 8, kIcon), 8, 8)},
        {"SYS_QB03A", PictureEntry(Solid(10, 10, kButton), 10, 10)},
        {"FACE", PictureEntry(Solid(50, 50, kFace), 50, 50)},
        {"FPART", PictureEntry(Solid(10, 10, kFacePart), 10, 10)},
        {"FACE2", PictureEntry(Solid(50, 50, kFace2), 50, 50)},
        {"OVL", PictureEntry(Solid(60, 60, 0xFFFFFF, 128), 60, 60)},
        {"MAPBASE", PictureEntry(Solid(kGameW, kGameH, kMapBase), kGameW, kGameH)},
    };
    for (int i = 0; i < kFillers; i++) pictures.push_back({"FILL" + std::to_string(i), PictureEntry(Solid(4, 4, 0), 4, 4)});
    Pictures(pictures);
  }
  void TearDown() override {
    ClearScene();
    ScreenGame::TearDown();
  }

  static void ClearScene() {
    FreeSoftImage(gSnapshotImage);
    SetFaceGraphic("", -1);
    ClearCharacters(-1);
    DeleteLayerObject(-1);
    FreeSoftImage(gClickMap.base);
    FreeGraph(gClickMap.baseGraph);
    gClickMap = ClickMap{};
    gNamePlateState = 0;
    gWaitReason = kWaitNone;
    ClearMessage();
    gBgSetLines.clear();
    gSpriteSetLines.clear();
    for (std::string& s : gSpriteNames) s.clear();
    gStandingCount = 0;
  }
  // An empty scene with the window's pictures loaded and placed, the window hidden.
  static void FreshScene() {
    ClearScene();
    ResetPictureState();
    gGameWidth = gGraphWidth = kGameW;
    gGameHeight = gGraphHeight = kGameH;
    gSystemVars[kS_RefreshRate] = 60;
    gBgSetLines = {"#SET", "SETBASE", "SETPART,100,100"};
    gSpriteSetLines = {"#CHA", "BODY,0,0", "EYES,10,20", "#FC", "FACE,0,0", "FPART,5,5"};
    gSettings[kG_WindowOpacity] = 255;  // the window drawn opaque, as the snapshot draws it
    // Layout 0: the window 400 x 100 at (100, 500), its name plate at (10, -30) from it with the
    // name text 40 x 10 at (5, 5) on the plate, text from (40, 30) in cells of 20 x 30, quick
    // button 3 at (300, 40) and the click-wait icon at (350, 70).
    const std::pair<int, int> config[] = {{17, 20}, {18, 30}, {19, 10}, {20, 2},  {21, 400}, {22, 100},
                                          {23, 100}, {24, 500}, {25, 300}, {26, 60}, {27, 40}, {28, 30},
                                          {45, 10}, {46, -30}, {47, 40}, {48, 10}, {49, 5}, {50, 5},
                                          {55, 300}, {71, 40}, {85, 1}, {86, 1}, {87, 350}, {88, 70}};
    for (const auto& [index, value] : config) gGameConfig[index] = value;
    LoadWindowParts();
    KitFillSoftImage(gNameTextImage, 0xFA, 0xFA, 0xFA, 255);
    RemakeGraph(gNameTextImage, gNameTextGraph);
    gWindowFade = {65535, 0, 0, 65535};
    gFaceBaseX = 20;
    gFaceBaseY = 0;
    gFaceAnchorModeX = gFaceAnchorModeY = 0;
    gSystemVars[kS_OverlayDepth] = 1;  // the snapshot lays the overlay under the layer objects
  }

  static uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }
  static bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
    return true;
  }
};

const Scene kScenes[] = {
    {"standing character with a part",
     [] {
       ChangeBackground("BG", -1);
       gSystemVars[kS_StandingX1] = 900;
       gSpriteNames[0] = "#CHA";
       gStandingCount = 1;
       SetupStandingCharacters(-1);
       const CharacterSlot& s = gCharacterSlots[0];
       return std::vector<Probe>{{"body", s.x + 80, s.y + 150, kBody}, {"part", s.x + 15, s.y + 25, kPart}};
     }},
    {"free sprites",
     [] {
       ChangeBackground("BG", -1);
       gStandingCount = -1;
       SetFreeSprite(3, "SPRITE", 1000, -600);  // y counts from the bottom anchor
       SetFreeSprite(7, "SPRITE", 1100, -550);
       const CharacterSlot& a = gCharacterSlots[3];
       const CharacterSlot& b = gCharacterSlots[7];
       return std::vector<Probe>{{"sprite 3", a.x + 5, a.y + 5, kSprite}, {"sprite 7", b.x + 35, b.y + 35, kSprite}};
     }},
    {"layer objects of depths 1 to 3",
     [] {
       ChangeBackground("BG", -1);
       return Objects();
     }},
    {"window and name plate",
     [] {
       ChangeBackground("BG", -1);
       Window();
       gWaitReason = kWaitClick;
       RenderMessageInstantly(0xFF000000 | kGlyph, {"\x82\xa0"});  // one glyph
       return std::vector<Probe>{{"window", 300, 580, kWindowRgb},
                                 {"name plate", 160, 485, kPlate},
                                 {"name text", 120, 478, kNameText},
                                 {"background", 50, 50, kBg},
                                 {"window top", 300, 505, kWindowTop, true, kWindowRgb},
                                 {"quick button", 405, 545, kButton, true, kWindowRgb},
                                 {"click-wait icon", 454, 574, kIcon, true, kWindowRgb},
                                 {"glyph", 148, 552, kGlyph, true, kWindowRgb}};
     }},
    {"face set with its part",
     [] {
       ChangeBackground("BG", -1);
       Window();
       SetFaceGraphic("#FC", -1);
       // The face lies left of the window: (20, 550), 50 x 50.
       return std::vector<Probe>{
           {"window", 300, 580, kWindowRgb}, {"face", 60, 590, kFace}, {"face part", 28, 558, kFacePart},
           {"face frame", 110, 515, kFaceFrame, true, kWindowRgb}};
     }},
    {"plain face after a face set",
     [] {
       ChangeBackground("BG", -1);
       Window();
       SetFaceGraphic("#FC", -1);
       SetFaceGraphic("FACE2", -1);
       return std::vector<Probe>{{"face", 60, 590, kFace2}, {"no face part", 28, 558, kFace2}};
     }},
    {"background set with a translucent part",
     [] {
       ChangeBackground("#SET", -1);
       return std::vector<Probe>{{"set base", 50, 50, kSetBase}, {"set part", 150, 150}};
     }},
    {"colour of four characters",
     [] {
       ChangeBackground("S8F0", -1);
       return std::vector<Probe>{{"colour", 640, 300, 0x80F000}};
     }},
    {"colour of five characters",
     [] {
       ChangeBackground("S8F0C", -1);
       return std::vector<Probe>{{"colour", 640, 300, 0x80F000}};
     }},
    {"colour overlay over layer objects",
     [] {
       ChangeBackground("BG", -1);
       SetOverlayGraphic("S0008", -1);
       std::vector<Probe> probes = Objects();
       probes[2].under = 0x0E0904;  // the background under black of opacity 128
       probes.push_back({"overlay", 640, 300, 0x0E0904});
       return probes;
     }},
    {"colour overlay with a lower-case digit",
     [] {
       ChangeBackground("BG", -1);
       SetOverlayGraphic("S0a08", -1);  // "a" is no digit: 255
       return std::vector<Probe>{{"overlay", 640, 300}};
     }},
    {"picture overlay",
     [] {
       ChangeBackground("BG", -1);
       SetOverlayGraphic("OVL", -1);
       return std::vector<Probe>{{"overlay", 30, 30}, {"beside it", 100, 30, kBg}};
     }},
    {"click map",
     [] {
       ChangeBackground("BG", -1);
       gClickMap.type = 0;
       gClickMap.base = LoadArchiveImage("MAPBASE");
       RemakeGraph(gClickMap.base, gClickMap.baseGraph);
       gGameMode = kModeClickMap;
       Object(0, "OB1", 1, 700, 50);
       Object(1, "OB2", 2, 740, 50);
       return std::vector<Probe>{{"map base", 50, 50, kMapBase},
                                 {"layer object 1", 705, 55, kObject1},
                                 {"layer object 2", 745, 55, kObject2}};
     }},
};

enum Turnover { kAsBuilt, kAfterFlush, kAfterOtherPictures };

TEST_F(Snapshot, ShowsWhatTheScreenShows) {
  for (const Scene& scene : kScenes) {
    for (Turnover turnover : {kAsBuilt, kAfterFlush, kAfterOtherPictures}) {
      SCOPED_TRACE(std::string(scene.name) + " / " +
                   (turnover == kAsBuilt ? "as built" : turnover == kAfterFlush ? "after a flush" : "after 60 pictures"));
      FreshScene();
      const std::vector<Probe> probes = scene.build();
      if (turnover == kAfterFlush) FlushGraphics(0);
      if (turnover == kAfterOtherPictures) {
        for (int i = 0; i < kFillers; i++) ASSERT_NE(LoadImageCached("FILL" + std::to_string(i), nullptr, nullptr), -1);
      }
      ComposeFrame();
      ComposeSnapshot();
      ASSERT_GE(gSnapshotImage, 0);
      for (const Probe& p : probes) {
        SCOPED_TRACE(p.layer);
        ASSERT_TRUE(p.x >= 0 && p.x < kGameW && p.y >= 0 && p.y < kGameH) << p.x << "," << p.y;
        const uint32_t screen = At(p.x, p.y), snapshot = Rgb(SoftAt(gSnapshotImage, p.x, p.y));
        if (p.screen != 0) {
          EXPECT_PRED2(Near, screen, p.screen) << std::hex << screen;
        }
        if (p.absent) {
          EXPECT_PRED2(Near, snapshot, p.under) << std::hex << snapshot;
        } else {
          EXPECT_PRED2(Near, snapshot, screen) << std::hex << snapshot << " on screen " << screen;
        }
      }
    }
  }
}

}  // namespace
