// The sound commands as the interpreter runs them: operands decoded by their record layout and
// handed to the sound layer, UNTIL's waits, and channel numbers that the layer refuses.
#include "../fixtures/sound_fixture.h"
#include "../fixtures/script_fixture.h"
#include "present/Sound_state.h"

namespace {

class InterpSoundTest : public ScriptTest {
 protected:
  FakeSoundKit kit;
  void SetUp() override {
    ScriptTest::SetUp();
    gFakeSoundKit = &kit;
    gSoundKitCalls = FakeSoundKitCalls();
    for (int i = 90; i <= 94; i++) gSettings[i] = 255;
    gSystemVars[kS_RefreshRate] = 60;
    gBgmFromArchive = 0;
    for (int i = 0; i < 10; i++) {
      gVoiceDirs[i] = i ? "cv" + std::to_string(i + 1) + "\\" : "cv\\";
      gSeDirs[i] = i ? "se" + std::to_string(i + 1) + "\\" : "se\\";
    }
    ResetSound();
    gCrossFadeChannel = 0;  // as at start-up; earlier tests may have cross-faded
    gSoundActive = 1;
    gSkipMode = 0;
    gLastVoiceName.clear();
    gPageVoice.clear();
    kit.files = {"cv\\A01.ogg", "se\\RAIN.ogg", "se\\BOOM.ogg", "tv_ogm\\BGM05.OGG"};
  }
  void TearDown() override {
    gSoundKitCalls = DefaultSoundKitCalls();
    gFakeSoundKit = nullptr;
    gDirectSoundReady = 0;
    ScriptTest::TearDown();
  }
};

TEST_F(InterpSoundTest, CommandsReachTheSoundLayer) {
  Asm a;
  a.Rec(20, U16(a.Str("A01")));                                   // CV A01
  a.Rec(39, {1});                                                 // UNTIL CV
  a.Rec(21, U16(a.Str("BOOM")));                                  // SE BOOM
  a.Rec(39, {2});                                                 // UNTIL SE
  a.Rec(39, {0});                                                 // UNTIL
  a.Rec(22, Cat({U16(a.Str("RAIN")), {3}}));                      // SELOOP RAIN, 3
  a.Rec(97, Cat({U16(1000), {3}}));                               // LPSEFO 1000 ms, channel 3
  a.Rec(100, Cat({U16(a.Str("RAIN")), U16(2000), {4}}));          // LPSEFI RAIN, 2000 ms, 4
  a.Rec(101, Cat({U16(a.Str("RAIN")), U16(500)}));                // LPSEXF RAIN, 500 ms
  a.Rec(25, U16(5));                                              // MUSIC 5
  a.Rec(90, U16(a.Str("BOOM")));                                  // MULTI BOOM
  a.Rec(25, U16(-20));                                            // MUSIC -20: fade speed 20
  a.Rec(22, Cat({U16(a.Str("0")), {3}}));                         // SELOOP "0", 3: stop
  a.Rec(23, {0});                                                 // SEOFF 0
  a.Rec(22, Cat({U16(a.Str("RAIN")), {9}}));                      // SELOOP RAIN, 9: refused
  a.Stop();
  scripts["S"] = a.Image();
  gSystemVars[kS_PlayState] = 1;
  Start("S");

  EXPECT_EQ(StepScript(0), 0);
  EXPECT_NE(gVoiceHandle, -1);
  EXPECT_EQ(gLastVoiceName, "A01");
  EXPECT_EQ(gPageVoice, "A01");
  EXPECT_EQ(StepScript(0), 1);  // UNTIL CV yields and waits for the voice
  EXPECT_EQ(gWaitReason, kWaitVoice);
  gWaitReason = 0;
  kit.Live(gVoiceHandle)->playing = false;
  EXPECT_EQ(StepScript(0), 0);
  EXPECT_NE(gSEHandle, -1);
  EXPECT_EQ(StepScript(0), 1);
  EXPECT_EQ(gWaitReason, kWaitSE);
  gWaitReason = 0;
  EXPECT_EQ(StepScript(0), 1);  // UNTIL: the effect still plays
  EXPECT_EQ(gWaitReason, kWaitVoiceAndSE);
  gWaitReason = 0;
  StepScript(0);
  EXPECT_NE(gLoopSEHandles[3], -1);
  EXPECT_EQ(gLoopSELevel[3], 65536);
  StepScript(0);
  EXPECT_EQ(gLoopSEStep[3], -65536 / 16);
  StepScript(0);
  EXPECT_EQ(gLoopSEStep[4], 65536 / 33);
  StepScript(0);
  EXPECT_EQ(gCrossFadeChannel, 1);
  EXPECT_EQ(gLoopSEStep[1], 65536 / 8);
  StepScript(0);
  EXPECT_EQ(gSystemVars[kS_CurrentMusic], 5);
  EXPECT_NE(gBgmHandle, -1);
  StepScript(0);
  EXPECT_NE(gMultiHandles[0], -1);
  StepScript(0);
  EXPECT_EQ(gSystemVars[kS_CurrentMusic], 0);
  EXPECT_EQ(gBgmFadeCounter, 3000);
  EXPECT_EQ(gBgmFadeSpeed, 20);
  StepScript(0);
  EXPECT_EQ(gLoopSEHandles[3], -1);
  const KitHandle effect = gSEHandle;
  StepScript(0);
  for (int ch = 0; ch < 8; ch++) EXPECT_EQ(gLoopSEHandles[ch], -1);
  EXPECT_EQ(gSEHandle, -1);
  EXPECT_TRUE(kit.sounds[effect].deleted);
  reports.clear();
  StepScript(0);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(gLoopSEHandles[1], -1);
}

TEST_F(InterpSoundTest, SkippingNeitherPlaysVoicesNorWaits) {
  Asm a;
  a.Rec(20, U16(a.Str("A01")));
  a.Rec(39, {1});
  a.Stop();
  scripts["S"] = a.Image();
  Start("S");
  gSkipMode = 1;
  StepScript(0);
  EXPECT_EQ(gVoiceHandle, -1);
  EXPECT_EQ(gLastVoiceName, "A01");
  EXPECT_EQ(gPageVoice, "");  // S1 is 0: not in the story
  gVoiceHandle = -1;
  StepScript(0);
  EXPECT_EQ(gWaitReason, 0);
  EXPECT_EQ(gScriptSlots[0].code[gScriptSlots[0].position + 3], 32);  // at the STOP
}

}  // namespace
