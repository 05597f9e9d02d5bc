// The transition commands as the interpreter runs them: MASK, MAKE_MASK, UPDATE and MFADE.
#include "../fixtures/script_fixture.h"
#include "kit/Draw.h"
#include "present/Graph.h"
#include "present/Mmx.h"
#include "present/Transition.h"

namespace {

class TransitionCommands : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_EQ(KitSetGraphicsMode(80, 60, 32, 60), 0);
    gGameWidth = 80;
    gGameHeight = 60;
    gTransition = TransitionState{};
    gMaskName.clear();
  }
  void TearDown() override {
    if (gRulePatternImage != -1) KitDeleteSoftImage(gRulePatternImage);
    gRulePatternImage = -1;
    gTransition = TransitionState{};
    ScriptTest::TearDown();
  }
};

TEST_F(TransitionCommands, RunThroughTheStep) {
  Asm a;
  a.Rec(68, {9});                          // MAKE_MASK 9: pattern and rule graph, goes on
  a.Rec(46, U16(0xFFFF));                  // MASK with no picture: yields
  a.Rec(46, U16(a.Str("GONE")));           // MASK of a missing picture
  a.Rec(79, {14});                         // UPDATE 14
  a.Rec(86, Cat({U16(500), U16(a.Str("RULE"))}));  // MFADE 500, RULE
  a.Rec(86, Cat({U16(500), U16(a.Str("SKIPPED"))}));
  a.Stop();
  scripts["T"] = a.Image();
  Start("T");

  EXPECT_EQ(StepScript(0), 0);
  EXPECT_EQ(KitGetSoftImageFormat(gRulePatternImage), kKitSoftImagePal8);
  const KitHandle rule = gTransition.ruleGraph;
  EXPECT_NE(rule, -1);
  gMaskName = "OLD";
  EXPECT_EQ(StepScript(0), 1);
  EXPECT_EQ(gMaskName, "");
  EXPECT_EQ(gRulePatternImage, -1);
  EXPECT_EQ(gTransition.ruleGraph, rule);  // kept
  EXPECT_EQ(StepScript(0), 1);
  EXPECT_EQ(gMaskName, "GONE");
  EXPECT_EQ(gTransition.ruleGraph, -1);
  EXPECT_EQ(StepScript(0), 1);
  EXPECT_EQ(gTransition.type, 14);
  EXPECT_EQ(gBlockingState, kBlockTransition);
  gBlockingState = 0;
  EXPECT_EQ(StepScript(0), 1);
  EXPECT_EQ(gTransition.type, kTransitionRuleFade);
  EXPECT_EQ(gTransition.duration, 500);
  EXPECT_EQ(gMaskName, "RULE");
  gBlockingState = 0;
  gTransition.type = 0;
  gSkipMode = 1;  // skipping: MFADE does nothing and the script goes on
  EXPECT_EQ(StepScript(0), 0);
  EXPECT_EQ(gTransition.type, 0);
  EXPECT_EQ(gMaskName, "RULE");
  gSkipMode = 0;
}

}  // namespace
