// The character, layer-object, face and shake commands as compiled scripts run them.
#include <map>
#include <string>
#include <vector>

#include "core/Sjis.h"
#include "../fixtures/pictures_fixture.h"
#include "core/SetScript.h"
#include "present/Characters.h"
#include "present/Text.h"
#include "script/Compile.h"
#include "script/Script.h"

namespace {

ArchiveInput Solid(const std::string& name, int w, int h, uint32_t rgb) {
  return {name, PictureEntry(SolidPixels(w, h, rgb & 0xFF, (rgb >> 8) & 0xFF, rgb >> 16), w, h)};
}
uint32_t Tone(int n) { return 0x300000u + 0x001100u * uint32_t(n) + 0x000009u * uint32_t(n); }

class CharacterScript : public PictureGame {
 protected:
  void SetUp() override {
    PictureGame::SetUp();
    ClearCharacters(-1);
    for (std::string& n : gSpriteNames) n.clear();
    ResetLayerObjects();
    gFace = FaceState{};
    gSpriteSetLines.clear();
    gGameConfig.fill(0);
    for (ScriptSlot& s : gScriptSlots) s = ScriptSlot{};
    ResetScriptStacks();
    gGameMode = kModeMessage;
    gWaitReason = gTypingState = gRerunScript = 0;
    SetScriptLoader([this](const std::string& name, int slot) {
      auto it = scripts_.find(name);
      if (it == scripts_.end()) return 1;
      return SpreadCompiledImage(it->second.data(), it->second.size(), slot) ? 0 : 1;
    });
    gPictureHooks.startTransition = [](int effect) { sEffects.push_back(effect); };
    sEffects.clear();
  }
  void TearDown() override {
    SetScriptLoader(nullptr);
    ClearCharacters(-1);
    ResetLayerObjects();
    PictureGame::TearDown();
  }
  void Add(const std::string& name, const std::vector<std::string>& lines) {
    CompilerState state;
    const int32_t count = CompileSourceLines(state, lines, CompilerSettings{});
    scripts_[name] = BuildCompiledImage(state, static_cast<uint16_t>(count));
  }
  // Runs slot 0 until it yields (a frame's worth of records).
  static int Run() {
    int n = 0;
    while (n < 200 && StepScript(0) == 0) n++;
    return n;
  }
  std::map<std::string, std::vector<uint8_t>> scripts_;
  static inline std::vector<int> sEffects;
};

TEST_F(CharacterScript, StandingRowCommands) {
  Pictures({Solid("A", 10, 20, Tone(1)), Solid("B", 10, 20, Tone(2)), Solid("C", 10, 20, Tone(3)),
            Solid("BG", kW, kH, 0x101010)});
  for (int k = 0; k < 15; k++) gSystemVars[kS_FreeSpriteX + k] = 10 + 12 * k;
  Add("S", {"@SPR a,b,3,c,d", "@VSYNC", "@SPR -,c,0", "@VSYNC", "@BGKEEP bg,0", "@VSYNC",
            "@BRING 1,2", "@BG bg,0", "@VSYNC", "@SPR a", "@CLRB", "@VSYNC", "@STOP"});
  ASSERT_EQ(LoadScriptIntoSlot("S", 0), 0);
  Run();
  EXPECT_EQ(gStandingCount, 4);
  EXPECT_EQ(sEffects, (std::vector<int>{3}));
  EXPECT_EQ(gLastSprSourceLine, 0);
  Run();
  EXPECT_EQ(gLastSprSourceLine, 2);
  EXPECT_EQ(gStandingCount, 2);
  EXPECT_EQ(gSpriteNames[0], "A");  // "-" keeps it
  EXPECT_EQ(gSpriteNames[1], "C");
  EXPECT_EQ(gCharacterSlots[1].x, gSystemVars[kS_StandingX2 + 1] - 5);
  Run();  // BGKEEP keeps the row
  EXPECT_EQ(gStandingCount, 2);
  ComposeFrame();
  EXPECT_EQ(At(gSystemVars[kS_StandingX2], 50), Tone(1));
  EXPECT_EQ(At(gSystemVars[kS_StandingX2 + 1], 50), Tone(3));
  Run();  // BRING zooms the positions; BG clears the row
  EXPECT_EQ(gCharacterSlots[0].zoom, 256 + 64 * 1);
  EXPECT_EQ(gCharacterSlots[1].zoom, 256 + 64 * 2);
  EXPECT_EQ(gSystemVars[kS_BringZoomCount], 2);
  EXPECT_EQ(gStandingCount, 0);
  Run();
  EXPECT_EQ(gStandingCount, 0);  // CLRB after SPR
  EXPECT_EQ(gCharacterSlots[0].partCount, 0);
}

// Twelve CHARs in one frame, then a JMP (which rebuilds every graph): each sprite keeps its own
// picture. Then the layer objects and the face come back after the jump too.
TEST_F(CharacterScript, FreeSpritesLayerObjectsAndFaceSurviveAJump) {
  std::vector<ArchiveInput> pics;
  std::vector<std::string> lines;
  for (int n = 0; n < 12; n++) {
    pics.push_back(Solid("F" + std::to_string(n), 4, 4, Tone(n + 1)));
    lines.push_back("@CHAR " + std::to_string(n) + ",f" + std::to_string(n) + "," + std::to_string(6 * n + 4) + "," +
                    std::to_string(2 * n));
  }
  pics.push_back(Solid("OBJ", 6, 6, 0xFF00FF));
  pics.push_back(Solid("FACE", 4, 4, 0x00FFFF));
  Pictures(pics);
  gGameConfig[kC_AnchorMode] = 1;
  lines.insert(lines.end(), {"@OBJ_SET 3,obj,50,40,0", "@OBJ_SET 4,gone,0,0,0", "@FACE face,0", "@JMP T"});
  Add("S", lines);
  Add("T", {"@STOP"});
  ASSERT_EQ(LoadScriptIntoSlot("S", 0), 0);
  Run();
  ASSERT_EQ(gScriptSlots[0].name, "T");
  EXPECT_EQ(gStandingCount, -1);
  gSystemVars[kS_WindowShown] = 1;
  gSettings[kG_WindowOpacity] = 255;
  ComposeFrame();
  for (int n = 0; n < 12; n++) EXPECT_EQ(At(6 * n + 3, 2 * n + 1), Tone(n + 1)) << n;
  EXPECT_EQ(At(52, 42), 0xFF00FFu);
  EXPECT_EQ(gLayerObjects[4].name, "GONE");  // a missing picture keeps its name and record
  EXPECT_EQ(gFaceName, "FACE");
  EXPECT_EQ(gFace.shown, 1);
}

TEST_F(CharacterScript, LayerObjectAndSpriteValueCommands) {
  Pictures({Solid("OBJ", 6, 6, 0xFF00FF), Solid("P", 20, 20, 0x00FF00)});
  gGameConfig[kC_AnchorMode] = 1;
  Add("S", {"@OBJ_SET 2,obj,10,20,0", "@OBJ_MOV 2,0,30,40", "@CHAR 2,p,40,0", "@TRANS_SPR 2,100",
            "@ZOOM_SPR 2,50,0", "@POS_SPR 2,30,5,0", "@TRANS_SPR 45,1", "@SHAKE 1,5,40", "@OBJ_DEL 2",
            "@DEL_CHAR -1", "@STOP"});
  ASSERT_EQ(LoadScriptIntoSlot("S", 0), 0);
  gRerunScript = 0;
  EXPECT_EQ(StepScript(0), 0);
  EXPECT_EQ(gRerunScript, 1);  // OBJ_SET runs the next record at once
  EXPECT_EQ(gLayerObjects[2].name, "OBJ");
  Run();  // up to the shake, which holds the script
  const int32_t* r = LayerRecord(2);
  EXPECT_EQ(r[0], 2);
  EXPECT_EQ(r[1], 30);
  EXPECT_EQ(r[2], 40);
  const CharacterSlot& s = gCharacterSlots[2];
  EXPECT_EQ(s.alpha, 100);
  EXPECT_EQ(s.zoom, 50);
  EXPECT_EQ(s.x, 30 - 10);
  EXPECT_EQ(s.y, 5);
  EXPECT_EQ(gQuake.type, 2);
  EXPECT_EQ(gQuake.totalSteps, 4);
  EXPECT_EQ(gBlockingState, kBlockShakeOrMovie);
  for (int f = 0; f < 12; f++) ComposeFrame();
  EXPECT_EQ(gBlockingState, kBlockNone);
  Run();
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(gLayerObjects[2].name, "");
  EXPECT_EQ(gStandingCount, 0);
  EXPECT_EQ(gSpriteNames[2], "");
}

// A record with more names than the row holds (the compiler writes at most five): five are kept
// and the record still ends after all its names.
TEST_F(CharacterScript, StandingRecordWithSixNames) {
  Pictures({Solid("A", 10, 20, Tone(1))});
  Add("S", {"@SPR a,a,a,a,a,0", "!V1 = 7", "@STOP"});
  std::vector<uint8_t>& image = scripts_["S"];
  // The SPR record: line (2 bytes), length, opcode 18, effect, count, 5 x int16. A sixth index
  // (the first one again) lengthens the record and the image by two bytes.
  const size_t code = 16;
  ASSERT_EQ(image[code + 3], 18);
  ASSERT_EQ(image[code + 5], 5);
  image[code + 5] = 6;
  image[code + 2] += 2;
  const uint8_t extra[2] = {image[code + 6], image[code + 7]};
  image.insert(image.begin() + code + 6 + 10, extra, extra + 2);
  // The header's sizes grow by the two bytes.
  for (size_t field : {size_t(0), size_t(4)}) {
    uint32_t v = image[field] | image[field + 1] << 8 | image[field + 2] << 16 | uint32_t(image[field + 3]) << 24;
    v += 2;
    for (int b = 0; b < 4; b++) image[field + b] = uint8_t(v >> (8 * b));
  }
  ASSERT_EQ(LoadScriptIntoSlot("S", 0), 0);
  Run();
  EXPECT_EQ(gStandingCount, 5);
  EXPECT_EQ(gSpriteNames[5], "");
  EXPECT_EQ(gVarV[1], 7);  // the next record ran: the names were all read
}

}  // namespace
