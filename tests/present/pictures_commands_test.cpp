// The picture commands as the interpreter runs them: BG, BGKEEP, OVR, BGZOOM and MEMCLR.
#include "../fixtures/script_fixture.h"
#include "kit/Draw.h"
#include "present/Graph.h"

namespace {

class PictureCommands : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_EQ(KitSetGraphicsMode(80, 60, 32, 60), 0);
    gGameWidth = 80;
    gGameHeight = 60;
    gBgName.clear();
    gOverlayName.clear();
    ClearBgZoomCache();
    gPictureHooks.startTransition = [](int effect) { sTransitions.push_back(effect); };
    sTransitions.clear();
  }
  void TearDown() override {
    gPictureHooks = PictureHooks{};
    ScriptTest::TearDown();
  }
  static inline std::vector<int> sTransitions;
};

TEST_F(PictureCommands, RunThroughTheStep) {
  Asm a;
  a.Rec(16, Cat({{0}, U16(a.Str("sf80"))}));        // BG, no effect: the step goes on
  a.Rec(56, Cat({{3}, U16(a.Str("S0008"))}));       // OVR with a transition
  a.Rec(99, Cat({U16(2000), U16(0), U16(40), U16(30)}));  // BGZOOM at once: rerun
  a.Rec(17, Cat({{2}, U16(a.Str("S00F"))}));        // BGKEEP with effect 2: yields
  a.Rec(16, Cat({{5}, U16(0xFFFF)}));               // BG with no name: nothing changes
  a.Rec(89);                                        // MEMCLR
  a.Stop();
  scripts["PICS"] = a.Image();
  Start("PICS");

  gNamePlateState = 2;
  EXPECT_EQ(StepScript(0), 0);
  EXPECT_EQ(gBgName, "sf80");
  EXPECT_EQ(gNamePlateState, 0);
  StepScript(0);
  EXPECT_EQ(gOverlayName, "S0008");
  gRerunScript = 0;
  StepScript(0);
  EXPECT_EQ(gRerunScript, 1);
  EXPECT_EQ(gSystemVars[kZoomState], 1);
  EXPECT_EQ(StepScript(0), 1);
  EXPECT_EQ(gBgName, "S00F");
  EXPECT_EQ(gSystemVars[kZoomState], 2);  // the requested zoom starts with the background
  EXPECT_EQ(StepScript(0), 1);            // an effect yields even without a name
  EXPECT_EQ(gBgName, "S00F");
  EXPECT_EQ(sTransitions, (std::vector<int>{0, 3, 2}));  // effect 0 captures the shown screen
  const KitHandle bgGraph = gBgGraph;
  StepScript(0);  // MEMCLR: every graph remade from the scene's names
  EXPECT_EQ(KitGetGraphSize(bgGraph, nullptr, nullptr), -1);
  EXPECT_EQ(KitGetGraphSize(gBgGraph, nullptr, nullptr), 0);
  EXPECT_EQ(gSystemVars[kZoomState], 0);  // re-applied while zoomed, a colour ends the zoom
}

}  // namespace
