// The interpreter inside the frame's message step: what one frame runs of a script that ends or
// is damaged. The units around the script are stand-ins; the step is the real one.
#include "game/Main.h"
#include "game/Main_state.h"
#include "../fixtures/script_fixture.h"

namespace {

int gSteps = 0;        // StepScript calls in the frame under test
const int kCap = 500;  // a frame that steps this often is stuck: the stand-in stops it

int CountedStep(int slot) {
  if (++gSteps > kCap) {
    gRerunScript = 0;
    return 1;
  }
  return StepScript(slot);
}

class FrameScriptTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    FrameCalls c{};
    c.pollInput = [] { return false; };
    c.soundTick = [] {};
    c.isVoicePlaying = [] { return false; };
    c.isSEPlaying = [] { return false; };
    c.stepScript = CountedStep;
    c.typeMessageText = [] {};
    c.clearMessage = [] {};
    c.hitTestQuickButtons = [] {};
    c.textBacklogTick = c.configTick = c.monsterDictionaryTick = [] {};
    c.pictureSelectTick = c.staffRollTick = c.composeFrame = [] {};
    c.nowMs = [] { return int32_t{1000}; };  // the budget never runs out: only the script ends it
    c.processMessages = [] { return 0; };
    c.present = [] { return 0; };
    gFrameCalls = c;
    gOverlayScreen = gPrevOverlayScreen = kOverlayNone;
    gConfirmPanelType = kConfirmNone;
    gFramesBehind = 0;
    gFrameStart = 1000;
    gSteps = 0;
  }
  void TearDown() override {
    gFrameCalls = DefaultFrameCalls();
    ScriptTest::TearDown();
  }
};

Bytes SetV(int n, int value) { return Cat({Var(n), {tEq}, Lit16(value), {tEnd}}); }

}  // namespace

TEST_F(FrameScriptTest, EndAtCallDepthZeroStopsTheGameInThatFrame) {
  // END, then records that must never run: the game stops at the END.
  Asm a;
  a.Statement(SetV(1, 1));
  a.End();
  a.Statement(SetV(2, 1));
  a.Statement(SetV(3, 1));
  a.Stop();
  scripts["MAIN"] = a.Image();
  Start("MAIN");
  RunGameFrame();
  EXPECT_EQ(gGameMode, kModeStopped);
  EXPECT_EQ(gVarV[1], 1);
  EXPECT_EQ(gVarV[2], 0) << "a record after END ran";
  EXPECT_EQ(gVarV[3], 0);
  RunGameFrame();  // a stopped game runs no script in later frames either
  EXPECT_EQ(gVarV[2], 0);
}

TEST_F(FrameScriptTest, DamagedRecordsEndTheFrame) {
  struct Case {
    const char* what;
    Bytes code;
  } cases[] = {
      // Comments ask for a rerun before their operand is read.
      {"a comment of length 1 at the end of the code", Bytes{0x00, 0x00, 0x01, 0x02, 0x00}},
      {"a comment of length 2 at the end of the code", Bytes{0x00, 0x00, 0x02, 0x02, 0x00}},
      {"a comment whose length runs past the code", Bytes{0x00, 0x00, 0x09, 0x02, 0x00}},
      {"a statement without its end token", Cat({U16(0), {3, 6}, Var(1)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gGameMode = kModeMessage;
    gSteps = 0;
    scripts["BAD"] = RawImage(c.code, {}, {}, {});
    Start("BAD");
    RunGameFrame();
    EXPECT_LT(gSteps, kCap) << "the frame kept stepping the damaged record";
    EXPECT_EQ(gGameMode, kModeStopped);
    EXPECT_EQ(gRerunScript, 0);
    EXPECT_FALSE(reports.empty());
  }
}
