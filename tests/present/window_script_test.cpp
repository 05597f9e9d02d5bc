// The message-window commands as scripts use them: compiled from source and run by the
// interpreter. WIN_OPEN holds the script until its fade ends; WIN_CLOSE, CLS, CLICK, TW_MODE and
// CHG_TW reach the window.
#include "../fixtures/script_fixture.h"
#include "present/Win.h"
#include "core/Sjis.h"
#include "kit/Draw.h"
#include "script/Compile.h"

namespace {

class WindowScript : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    gWindowFade = {};
    gSystemVars[kS_RefreshRate] = 60;
    gSystemVars[kS_LayoutNumber] = -1;
    gOverlayScreen = kOverlayNone;
    gMessageLines.clear();
  }
  void Add(const std::string& name, const std::vector<std::string>& lines) {
    CompilerState state;
    const int32_t count = CompileSourceLines(state, lines, CompilerSettings{});
    scripts[name] = BuildCompiledImage(state, static_cast<uint16_t>(count));
    ASSERT_TRUE(reports.empty()) << reports[0];
  }
  // Runs the script up to its next yield, as a frame does.
  static void Steps() {
    for (int n = 0; n < 100 && StepScript(0) == 0; ++n) {
    }
  }
  // One frame: the script's steps, then the window's fade.
  void Frame() {
    Steps();
    int w = 0, t = 0;
    AdvanceWindowFade(&w, &t);
  }
};

TEST_F(WindowScript, OpenWaitsForItsFadeAndCloseHidesAtOnce) {
  Add("W", {"@WIN_OPEN 500", "!V1 = 1", "@WIN_CLOSE 0", "!V2 = 1", "@WIN_OPEN 0", "!V3 = 1", "@STOP"});
  Start("W");
  Frame();  // WIN_OPEN: an 8-frame fade starts
  EXPECT_TRUE(WindowFadeActive());
  for (int f = 1; f < 8; ++f) {
    Frame();
    ASSERT_EQ(gVarV[1], 0) << "the script ran during the fade, frame " << f;
  }
  EXPECT_EQ(gSystemVars[kS_WindowShown], 1);
  Frame();  // V1, then WIN_CLOSE 0
  EXPECT_EQ(gVarV[1], 1);
  EXPECT_EQ(gSystemVars[kS_WindowShown], 0);
  EXPECT_FALSE(WindowFadeActive());
  Frame();  // V2, then WIN_OPEN 0: at once
  EXPECT_EQ(gVarV[2], 1);
  EXPECT_EQ(gSystemVars[kS_WindowShown], 1);
  Frame();
  EXPECT_EQ(gVarV[3], 1);
}

TEST_F(WindowScript, ClsClearsThePageAndClickWaitsKeepingThePendingWait) {
  Add("C", {"@CLS", "@CLICK", "!V1 = 1", "=", "@STOP"});
  Start("C");
  gMessageLines = {"a", "b"};
  gTextRow = 2;
  gTextColumn = 6;
  StepScript(0);
  EXPECT_TRUE(gMessageLines.empty());
  EXPECT_EQ(gTextRow, 0);
  EXPECT_EQ(gTextColumn, 0);
  gPendingAutoWait = 7;
  StepScript(0);
  EXPECT_EQ(gWaitReason, kWaitClick);
  EXPECT_EQ(gPendingAutoWait, 7);
  gWaitReason = kWaitNone;
  Steps();  // V1, then the "=" record, which drops the pending wait
  EXPECT_EQ(gVarV[1], 1);
  EXPECT_EQ(gWaitReason, kWaitClick);
  EXPECT_EQ(gPendingAutoWait, 0);
}

TEST_F(WindowScript, TwModeAndChgTwSetTheLayout) {
  gGameConfig[kC_Pitch] = 26;
  gGameConfig[kC_Pitch + 1] = 34;
  gGameConfig[kC_Pitch1] = 20;
  gGameConfig[kC_Pitch1 + 1] = 30;
  gGameConfig[kC_WindowPos] = 50;
  gGameConfig[kC_WindowPos + 1] = 60;
  Add("L", {"@TW_MODE 0", "@TW_MODE 1", "!V1 = 1", "@CHG_TW alt_tw,1,2,3,4,5,6,7,8,9,10", "!V2 = 1", "@STOP"});
  Start("L");
  Run();
  EXPECT_EQ(gVarV[1], 1);
  EXPECT_EQ(gVarV[2], 1);
  EXPECT_EQ(gSystemVars[kS_LayoutNumber], 2);
  EXPECT_EQ(SjisUpper(gAltWindowImageName), "ALT_TW");
  const std::vector<std::pair<int, int>> expected = {{184, 1}, {185, 2}, {186, 3}, {187, 4}, {188, 5},
                                                     {189, 6}, {194, 7}, {195, 8}, {182, 9}, {183, 10},
                                                     {192, 26}, {193, 34}};  // layout 2 takes layout 0's pitch
  for (auto [s, v] : expected) EXPECT_EQ(gSystemVars[s], v) << "S" << s;
  int w = 0, h = 0;
  ASSERT_EQ(KitGetSoftImageSize(gTextLayerImage, &w, &h), 0);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 6);
}

}  // namespace
