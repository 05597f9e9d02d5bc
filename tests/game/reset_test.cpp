// The game-variable reset (start-up and GAMEINIT) and the text-speed step.
#include <gtest/gtest.h>

#include <vector>

#include "archive/File.h"
#include "core/ConfigFile.h"
#include "core/Global.h"
#include "screens/System.h"
#include "present/Text.h"

namespace {

class Reset : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> zero(kConfigFileSize, 0);
    ApplyConfigImage(zero.data());  // no colours, no percent table, no mirrors
    gSettings.fill(0);
    gGameWidth = 800;
  }
};

}  // namespace

TEST_F(Reset, ClearsThePlaythroughAndKeepsWhatOutlivesIt) {
  gVarV.fill(7);
  gVarB.fill(7);
  gFlagF.fill(0xFF);
  gFlagE.fill(0xFF);
  gVarD.fill(7);
  gVarR.fill(7);
  gVarL.fill(7);
  gSystemVars.fill(7);
  gSettings.fill(7);
  gReadTextBits.fill(0xFF);
  gSeenBits.fill(0xFF);
  gPlayerNames[0] = "kept";
  gPlayerNames[9] = "temporary";
  gNamesCustomised = 1;
  gAppendPresent.fill(0);
  gAppendPresent[3] = 1;
  gCurrentText = "page";
  gMessageLines = {"line"};
  gBacklogText = {"old page"};
  gBacklogBgLines = {"BG"};
  gBacklogSpriteLines = {""};
  gBacklogVoiceLines = {"HANA001"};

  ResetGameVariables();

  EXPECT_EQ(gVarV[0], 0);
  EXPECT_EQ(gVarV[9999], 0);
  EXPECT_EQ(gVarB[19999], 0);
  EXPECT_EQ(gVarB[kVarBCommonFirst], 7);
  EXPECT_EQ(gVarB.back(), 7);
  EXPECT_EQ(gFlagF[0], 0);
  EXPECT_EQ(gFlagF[1249], 0);
  EXPECT_EQ(gFlagE[124], 0xFF);
  EXPECT_EQ(gVarD[999], 0);
  EXPECT_EQ(gVarR[0], 0);
  EXPECT_EQ(gVarL[999], 0);
  EXPECT_EQ(gSettings[kG_Scripts], 7);
  EXPECT_EQ(gSettings.back(), 7);
  EXPECT_EQ(gReadTextBits[65535], 0xFF);
  EXPECT_EQ(gSeenBits[2047], 0xFF);
  // The S bank is cleared whole, the save level S0 and the play state S1 included.
  EXPECT_EQ(gSystemVars[kS_SaveControl], 0);
  EXPECT_EQ(gSystemVars[kS_PlayState], 0);
  EXPECT_EQ(gSystemVars.back(), 0);
  EXPECT_EQ(gSystemVars[kS_NamesCustomised], 1);
  EXPECT_EQ(gSystemVars[kS_AppendPresent + 3], 1);
  EXPECT_EQ(gSystemVars[kS_AppendPresent + 4], 0);
  EXPECT_EQ(gSystemVars[kS_RefreshRate], 60);
  EXPECT_EQ(gPlayerNames[0], "kept");
  EXPECT_EQ(gPlayerNames[9], "");
  EXPECT_EQ(gCurrentText, "");
  EXPECT_TRUE(gMessageLines.empty());
  EXPECT_TRUE(gBacklogText.empty() && gBacklogBgLines.empty() && gBacklogSpriteLines.empty() &&
              gBacklogVoiceLines.empty());
}

TEST_F(Reset, StandingCharacterPositions) {
  struct Case {
    int width;
    int x[15];  // S70..S84
  } cases[] = {
      {800, {400, 250, 550, 150, 400, 650, 150, 300, 500, 650, 100, 250, 400, 550, 700}},
      {1024, {512, 312, 712, 192, 512, 832, 62, 362, 662, 962, 12, 262, 512, 762, 1012}},
      {641, {320, 120, 520, 0, 320, 640, -130, 170, 470, 770, -180, 70, 320, 570, 820}},
  };
  for (const Case& c : cases) {
    gGameWidth = c.width;
    ResetGameVariables();
    for (int i = 0; i < 15; ++i) EXPECT_EQ(gSystemVars[kS_FreeSpriteX + i], c.x[i]) << c.width << " S" << 70 + i;
  }

  // A configured table (already converted from percent when loaded) is taken as it stands.
  gGameConfig[kC_CharacterXPercent] = 2;
  for (int i = 0; i < 15; ++i) gGameConfig[kC_CharacterX + i] = 10 * i - 3;
  ResetGameVariables();
  for (int i = 0; i < 15; ++i) EXPECT_EQ(gSystemVars[kS_FreeSpriteX + i], 10 * i - 3);
}

TEST_F(Reset, TextColoursWindowLayoutAndMirrors) {
  struct Case {
    uint32_t config[8];
    uint32_t s[8];  // S30..S37
  } cases[] = {
      // No colours: the built-in white, silver, white and yellow pairs.
      {{0, 0, 0, 0, 0, 0, 0, 0},
       {0xFFFFFFFF, 0xFFC0C0C0, 0xFFFFFFFF, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFF00}},
      // Configured colours become opaque.
      {{0x00112233, 0x7F445566, 0xFF000001, 0, 1, 2, 3, 0x80000000},
       {0xFF112233, 0xFF445566, 0xFF000001, 0xFF000000, 0xFF000001, 0xFF000002, 0xFF000003,
        0xFF000000}},
      // A first colour that is black only by its alpha counts as no colours at all.
      {{0x01000000, 0x00ABCDEF, 0, 0, 0, 0, 0, 0},
       {0xFFFFFFFF, 0xFFC0C0C0, 0xFFFFFFFF, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFF00}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 8; ++i) gGameConfig[kC_TextColours + i] = int32_t(c.config[i]);
    ResetGameVariables();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(uint32_t(gSystemVars[kS_TextColours + i]), c.s[i]) << "S" << 30 + i;
  }

  // S184..S195 from the first layout row, in their own order.
  const int sources[12] = {23, 24, 27, 28, 25, 26, 19, 20, 17, 18, 45, 46};
  for (int i = 0; i < 12; ++i) gGameConfig[sources[i]] = 1000 + i;
  ResetGameVariables();
  for (int i = 0; i < 12; ++i) EXPECT_EQ(gSystemVars[kS_WindowX + i], 1000 + i) << "S" << 184 + i;
  EXPECT_EQ(gSystemVars[kS_IconX], 0);
  EXPECT_EQ(gSystemVars[kS_IconY], 0);

  // The settings G86..G89 are written to the variables the configuration names (id 0: none).
  gSettingMirrorVars = {5, 0, 40003, 12000};
  gSettings[kG_Mirrors] = 2;
  gSettings[kG_Mirrors + 1] = 3;
  gSettings[kG_Mirrors + 2] = 1;
  gSettings[kG_Mirrors + 3] = 3;
  ResetGameVariables();
  EXPECT_EQ(gVarV[5], 2);
  EXPECT_EQ(gVarV[0], 0);
  EXPECT_EQ(gFlagF[0] & 0x08, 0x08);  // F3
  EXPECT_EQ(gVarB[2000], 0) << "B cannot be written by the mirror either";
}

TEST_F(Reset, TextSpeedIndex) {
  struct Case {
    int steps;      // [314]: TEXT_SPD steps of `_system`
    int item81;     // the settings screen has its text-speed item
    int g58, g61;
    int index;
  } cases[] = {
      {0, 1, 0, 0, 1},   {0, 1, 51, 0, 1},  {0, 1, 52, 0, 2},    {0, 1, 207, 0, 4},
      {0, 1, 208, 0, 0}, {0, 1, 255, 1, 0}, {0, 1, 1000, 0, 0},  {0, 1, -60, 0, 1},
      {0, 0, 52, 0, 2},  {0, 0, 52, 1, 0},
      // Steps with the values 0, 100, 255: G58 is a step number, kept inside the table.
      {3, 0, 0, 0, 1},   {3, 0, 1, 0, 2},   {3, 0, 2, 0, 0},     {3, 0, 9, 0, 0},
      {3, 1, -1, 0, 1},  {9, 0, 4, 0, 1},
  };
  gGameConfig[kC_TextSpeedValues] = 0;
  gGameConfig[kC_TextSpeedValues + 1] = 100;
  gGameConfig[kC_TextSpeedValues + 2] = 255;
  gGameConfig[kC_TextSpeedValues + 3] = 0;
  gGameConfig[kC_TextSpeedValues + 4] = 0;
  gGameConfig[kC_AutoSpeedValues] = 255;  // the first automatic-speed value, never a text step
  for (const Case& c : cases) {
    gGameConfig[kC_TextSpeedSteps] = c.steps;
    gConfigItemTable[81].kind = c.item81;
    gSettings[kG_TextSpeed] = c.g58;
    gSettings[kG_InstantText] = c.g61;
    gTextSpeedIndex = -1;
    UpdateTextSpeedIndex();
    EXPECT_EQ(gTextSpeedIndex, c.index) << "steps " << c.steps << " item " << c.item81 << " G58 "
                                        << c.g58 << " G61 " << c.g61;
  }
}
