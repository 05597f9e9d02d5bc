// Transitions: the effect table and the capture mark, the rule patterns, and frame by frame what
// the composer draws of the old screen over the new scene, on solid colours probed by hand.
#include <string>
#include <vector>

#include "game/Gamemain.h"
#include "../fixtures/pictures_fixture.h"
#include "present/Mmx.h"
#include "present/Transition.h"

namespace {

constexpr uint32_t kOld = 0xFFFFFF;  // the shown screen when a transition starts: white
constexpr uint32_t kNew = 0x000000;  // the new scene: black

class Transitions : public PictureGame {
 protected:
  void SetUp() override {
    PictureGame::SetUp();
    ResetTransition();
  }
  void TearDown() override {
    ResetTransition();
    PictureGame::TearDown();
  }
  static void ResetTransition() {
    gTransition = TransitionState{};
    if (gRulePatternImage != -1) KitDeleteSoftImage(gRulePatternImage);
    gRulePatternImage = -1;
    gRerunScript = 0;
    gFramesBehind = 0;
    gMaskName.clear();
  }
  // The draw target filled with one colour, as the last composed frame.
  static void Shown(uint32_t colour) { KitDrawRectangle(0, 0, kW, kH, colour, 1); }
  // Starts `effect` from a white screen with a black background as the new scene.
  void StartOverWhite(int effect) {
    Pictures({{"BLACK", PictureEntry(SolidPixels(kW, kH, 0, 0, 0), kW, kH)}});
    Shown(kOld);
    StartTransition(effect);
    ChangeBackground("BLACK", -1);
  }
  // One composed frame; true when the transition still runs afterwards.
  static bool Frame() {
    ComposeFrame();
    return gTransition.type != 0;
  }
  // Frames until the transition ends (at most limit); the number of the frame that ended it.
  static int FramesToEnd(int limit = 5000) {
    for (int f = 1; f <= limit; f++)
      if (!Frame()) return f;
    return -1;
  }
  // The snapshot graph's pixel (x, y), drawn alone.
  static uint32_t SnapshotAt(int x, int y) {
    KitClearDrawTarget();
    KitSetBlendMode(1, 255);
    KitDrawGraph(0, 0, gTransition.snapshotGraph, 0);
    return At(x, y);
  }
  // A row (or column) of the frame as '#' old screen, '.' new scene, '?' anything else.
  static std::string Row(int y) {
    std::string s;
    for (int x = 0; x < kW; x++) s += At(x, y) == kOld ? '#' : At(x, y) == kNew ? '.' : '?';
    return s;
  }
  static std::string Column(int x) {
    std::string s;
    for (int y = 0; y < kH; y++) s += At(x, y) == kOld ? '#' : At(x, y) == kNew ? '.' : '?';
    return s;
  }
  // A rule picture whose level at column x is levels[x % size].
  static void RuleByColumn(const std::vector<int>& levels) {
    if (gRulePatternImage != -1) KitDeleteSoftImage(gRulePatternImage);
    gRulePatternImage = KitCreateSoftImagePal8(kW, kH);
    for (int i = 0; i < 256; i++) KitSetSoftImagePalette(gRulePatternImage, i, i, i, i, 0);
    for (int x = 0; x < kW; x++) DrawRulePatternLine(x, 0, x, levels[x % levels.size()], kH);
    RemakeRuleGraph();
  }
  // Level of the rule picture at (x, y).
  static int Level(int x, int y) {
    return KitGetSoftImagePixels(gRulePatternImage)[size_t(y) * KitGetSoftImagePitch(gRulePatternImage) + x];
  }
};

// [SECTION] The effect table

TEST_F(Transitions, EffectTable) {
  struct Case {
    int effect, s3, skip, g62;
    int type, counter, duration, blocking;
    bool captured;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 1, 255, 0, 2, true},
      {3, 1, 0, 0, 3, 255, 0, 1, true},     // S3: a click may not end it
      {7, 0, 0, 0, 7, 255, 0, 2, true},
      {11, 0, 0, 0, 11, 0, 0, 2, true},
      {18, 0, 0, 0, 18, 0, 0, 2, true},
      {22, 0, 0, 0, 22, 255, 0, 2, true},
      {133, 0, 0, 0, 127, 600, 600, 2, true},
      {255, 0, 0, 0, 127, 12800, 12800, 2, true},
      {50, 1, 0, 0, 50, 0, 0, 1, true},     // no step of its own (ends at the next frame)
      {5, 0, 1, 0, 0, 0, 0, 0, false},      // skipping: nothing at all
      {5, 0, 0, 1, 0, 0, 0, 0, false},      // transitions off
      {5, 1, 1, 1, 5, 255, 0, 1, true},     // S3 overrides both
      {0, 0, 0, 0, 0, 0, 0, 0, true},       // capture only
      {-1, 0, 0, 0, 0, 0, 0, 0, false},
      {4, 0, 0, 0, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    ResetTransition();
    gBlockingState = 0;
    gSystemVars[kS_NoClickSkip] = c.s3;
    gSkipMode = c.skip;
    gSettings[kG_NoTransitions] = c.g62;
    gSystemVars[kS_TransitionSkipped] = 1;
    Shown(0x123456);
    StartTransition(c.effect);
    EXPECT_EQ(gTransition.type, c.type);
    EXPECT_EQ(gTransition.counter, c.counter);
    EXPECT_EQ(gTransition.duration, c.duration);
    EXPECT_EQ(gBlockingState, c.blocking);
    EXPECT_EQ(gTransition.snapshotGraph != -1, c.captured);
    if (c.captured) {
      EXPECT_EQ(SnapshotAt(kW - 1, kH - 1), 0x123456u);
    }
    EXPECT_EQ(gSystemVars[kS_TransitionSkipped], c.captured ? 0 : 1);
    EXPECT_EQ(gRerunScript, c.effect == 0 ? 1 : 0);
  }
}

TEST_F(Transitions, CaptureMarkSequences) {
  // Effect 0 and then effect 5 in the same record: one capture, of the first picture.
  Shown(0x0000FF);
  StartTransition(0);
  Shown(0x00FF00);
  StartTransition(5);
  EXPECT_EQ(SnapshotAt(3, 3), 0x0000FFu);
  EXPECT_EQ(gRerunScript, 0);
  // Once the mark is cleared the next effect captures again, into the same graph.
  const KitHandle kept = gTransition.snapshotGraph;
  Shown(0xFF0000);
  StartTransition(1);
  EXPECT_EQ(SnapshotAt(3, 3), 0xFF0000u);
  EXPECT_EQ(gTransition.snapshotGraph, kept);
  // Effect 4 after effect 0 drops the mark: a cut.
  StartTransition(0);
  StartTransition(4);
  EXPECT_EQ(gRerunScript, 0);
  // The capture is the game picture at the screen offset; a graph lost to a rebuild is made anew.
  gScreenOffsetX = 0;
  gScreenOffsetY = 10;
  ASSERT_EQ(KitSetGraphicsMode(kW, kH + 20, 32, 60), 0);
  KitDrawRectangle(0, 0, kW, kH + 20, 0x111111, 1);
  KitDrawRectangle(0, 10, kW, 11, 0x222222, 1);
  KitDeleteGraph(gTransition.snapshotGraph);
  StartTransition(1);
  EXPECT_EQ(SnapshotAt(0, 0), 0x222222u);
  EXPECT_EQ(SnapshotAt(0, 1), 0x111111u);
}

// With transitions off, effects do nothing and a rule fade fades from the last capture.
TEST_F(Transitions, SwitchedOffThenRuleFade) {
  Pictures({{"RULE", PictureEntry(SolidPixels(kW, kH, 128, 128, 128), kW, kH)}});
  Shown(0x0000FF);
  StartTransition(0);
  gRerunScript = 0;
  gSettings[kG_NoTransitions] = 1;
  Shown(0x00FF00);
  StartTransition(1);
  EXPECT_EQ(gTransition.type, 0);
  LoadRuleImage(500, "RULE");
  EXPECT_EQ(gTransition.type, kTransitionRuleFade);
  EXPECT_EQ(gTransition.counter, 500);
  EXPECT_EQ(gBlockingState, kBlockTransition);
  EXPECT_EQ(gMaskName, "RULE");
  EXPECT_NE(gTransition.ruleGraph, -1);
  EXPECT_EQ(SnapshotAt(1, 1), 0x0000FFu);
}

// [SECTION] Rule patterns

TEST_F(Transitions, PatternKnownAnswers) {
  ASSERT_EQ(KitSetGraphicsMode(800, 600, 32, 60), 0);
  gGameWidth = 800;
  gGameHeight = 600;
  MakeRulePattern(9);  // strips of 3 pixels: x 255 / 800
  const int strips[] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2};
  for (int x = 0; x < 12; x++) EXPECT_EQ(Level(x, 599), strips[x]) << x;
  EXPECT_EQ(Level(799, 0), 254);  // the strip from 798: 798 x 255 / 800
  MakeRulePattern(8);  // n = 35, 20 x 15 tiles of 40
  EXPECT_EQ(Level(0, 0), 0);
  EXPECT_EQ(Level(39, 39), 0);
  EXPECT_EQ(Level(40, 0), 7);  // the second tile: 255 / 35
  EXPECT_EQ(Level(19 * 40, 14 * 40), 240);
  EXPECT_EQ(Level(799, 599), 240);
  // The palette is a grey ramp: the rule graph's blue byte is the level.
  int w = 0, h = 0;
  EXPECT_EQ(KitGetSoftImageSize(gRulePatternImage, &w, &h), 0);
  EXPECT_EQ(w * 1000 + h, 800600);
  EXPECT_EQ(KitGetSoftImageFormat(gRulePatternImage), kKitSoftImagePal8);
}

TEST_F(Transitions, PatternShapes) {
  gGameWidth = 8;
  gGameHeight = 6;
  // Interleaved rows: even i from the top and H - 1 - i, level i x 255 / H.
  MakeRulePattern(0);
  std::vector<int> rows;
  for (int y = 0; y < 6; y++) rows.push_back(Level(3, y));
  EXPECT_EQ(rows, (std::vector<int>{0, 170, 85, 85, 170, 0}));
  MakeRulePattern(1);
  std::vector<int> cols;
  for (int x = 0; x < 8; x++) cols.push_back(Level(x, 2));
  EXPECT_EQ(cols, (std::vector<int>{0, 191, 63, 127, 127, 63, 191, 0}));
  // Blocks of 4: every pixel of a block has its level.
  gGameWidth = 12;
  gGameHeight = 8;
  MakeRulePattern(3);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 12; x++) EXPECT_EQ(Level(x, y), Level(x & ~3, y & ~3)) << x << "," << y;
  // Random lines: every pixel of a row has the row's level.
  MakeRulePattern(7);
  for (int y = 0; y < 8; y++) EXPECT_EQ(Level(11, y), Level(0, y));
}

// Patterns 8 and 9 on screens too small for their tiles and strips end and stay inside. Pattern 8
// fills whole 40 x 40 tiles only: what is left over keeps level 0.
TEST_F(Transitions, PatternsOnSmallScreens) {
  struct Case {
    int w, h, lastStrip;  // pattern 9's last strip of 1: (w - 1) x 255 / w
  };
  for (const auto& [w, h, lastStrip] : {Case{8, 6, 223}, Case{100, 10, 252}, Case{20, 19, 242}, Case{100, 50, 252}}) {
    SCOPED_TRACE(w * 1000 + h);
    gGameWidth = w;
    gGameHeight = h;
    MakeRulePattern(8);
    EXPECT_EQ(Level(w - 1, h - 1), 0);
    if (w >= 80) {
      EXPECT_EQ(Level(79, 0), h >= 40 ? 85 : 0) << "the second tile: n = 150 / 40 = 3, 255 / 3";
    }
    MakeRulePattern(9);
    EXPECT_EQ(Level(w - 1, h - 1), lastStrip);
  }
}

// [SECTION] Frame by frame

TEST_F(Transitions, CrossfadeOpacity) {
  // Effect 1 takes 32 off the old screen's opacity a frame, from 255: white over black shows it.
  StartOverWhite(1);
  for (uint32_t v : {223u, 191u, 159u, 127u, 95u, 63u, 31u}) {
    ASSERT_TRUE(Frame());
    EXPECT_EQ(At(10, 10), v << 16 | v << 8 | v) << v;
  }
  EXPECT_FALSE(Frame());  // the counter went below 0: drawn at 0 and done
  EXPECT_EQ(At(10, 10), kNew);
  EXPECT_EQ(gBlockingState, 0);
  EXPECT_EQ(gTransition.snapshotGraph, -1);
}

TEST_F(Transitions, RuleDrawAtP128) {
  StartOverWhite(5);  // soft edge, 16 a frame: P = 128 after 8 frames
  RuleByColumn({0, 95, 96, 100, 160, 161, 255});
  for (int k = 0; k < 8; k++) ASSERT_TRUE(Frame());
  const std::vector<uint32_t> expected = {0, 0, 2, 17, 254, 255, 255};
  for (int i = 0; i < 7; i++) {
    const uint32_t v = expected[i];
    EXPECT_EQ(At(i, 5), v << 16 | v << 8 | v) << i;
  }
  // The hard edge: P = 100 keeps the levels from 100 on.
  ResetTransition();
  StartOverWhite(8);
  RuleByColumn({98, 99, 100, 101});
  for (int k = 0; k < 6; k++) ASSERT_TRUE(Frame());  // P = 96
  gTransition.counter = 255 - 100 + 16;              // the next frame draws P = 100
  ASSERT_TRUE(Frame());
  const std::vector<uint32_t> hard = {0, 28, 156, 255};
  for (int i = 0; i < 4; i++) EXPECT_EQ(At(i, 5) & 255, hard[i]) << i;
  // The last frame draws at P = 255: nothing of the old screen, not even on the top level.
  ResetTransition();
  StartOverWhite(5);
  RuleByColumn({255});
  EXPECT_EQ(FramesToEnd(), 16);
  EXPECT_EQ(At(0, 5), kNew);
}

TEST_F(Transitions, StripWipes) {
  struct Case {
    int type, speed, frames;
    bool vertical;  // bands: read down a column
    int line;       // the row (or column) read
    std::string shown;
  };
  // 80 x 60: two columns of 32 (x 64 on never covered), two bands of 24 (y 48 on).
  const std::string rest16(16, '.'), rest12(12, '.');
  const Case cases[] = {
      {11, 0, 1, false, 5, std::string(31, '#') + "." + std::string(32, '#') + rest16},
      {11, 0, 20, false, 5, std::string(12, '#') + std::string(20, '.') + std::string(13, '#') +
                                std::string(19, '.') + rest16},
      {11, 1, 7, false, 5, std::string(11, '#') + std::string(21, '.') + std::string(12, '#') +
                               std::string(20, '.') + rest16},  // S11 = 1: v = 3 x counter
      {11, 2, 7, false, 5, std::string(29, '#') + std::string(3, '.') + std::string(30, '#') +
                               std::string(2, '.') + rest16},  // S11 = 2: v = counter / 2
      {11, 9, 1, false, 5, std::string(31, '#') + "." + std::string(32, '#') + rest16},  // as 0
      {13, 0, 20, false, 5, rest16 + std::string(19, '.') + std::string(13, '#') +
                                std::string(20, '.') + std::string(12, '#')},
      {12, 0, 10, true, 5, std::string(14, '#') + std::string(10, '.') + std::string(15, '#') +
                               std::string(9, '.') + rest12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " S11 " << c.speed << " frame " << c.frames);
    ResetTransition();
    StartOverWhite(c.type);
    gSystemVars[kS_TransitionSpeed] = c.speed;
    for (int k = 0; k < c.frames; k++) ASSERT_TRUE(Frame());
    EXPECT_EQ(c.vertical ? Column(c.line) : Row(c.line), c.shown);
  }
}

TEST_F(Transitions, IrisSpans) {
  // 80 x 60: centre (40, 30), done once the radius passes 48.
  StartOverWhite(17);
  ASSERT_TRUE(Frame());  // radius 20: bands above row 10 and from row 50, spans beside the circle
  EXPECT_EQ(Row(5), std::string(80, '#'));
  EXPECT_EQ(Row(10), std::string(80, '#'));
  EXPECT_EQ(Row(30), std::string(20, '#') + std::string(40, '.') + std::string(20, '#'));
  EXPECT_EQ(Row(55), std::string(80, '#'));
  ASSERT_TRUE(Frame());  // radius 40: the circle reaches past the top
  EXPECT_EQ(Row(30), std::string(80, '.'));
  EXPECT_EQ(Row(0).substr(0, 10), std::string(10, '#'));
  EXPECT_EQ(Row(0)[40], '.');
  EXPECT_FALSE(Frame());  // radius 60 > 48
  EXPECT_EQ(Row(0), std::string(80, '.'));

  ResetTransition();
  StartOverWhite(18);
  ASSERT_TRUE(Frame());  // radius 48 - 20 = 28, the old screen inside it
  EXPECT_EQ(Row(30), std::string(12, '.') + std::string(56, '#') + std::string(12, '.'));
  EXPECT_EQ(Row(1), std::string(80, '.'));
  EXPECT_EQ(Row(2)[40], '#');
  EXPECT_EQ(Row(59), std::string(80, '.'));
}

TEST_F(Transitions, FramesToEnd) {
  struct Case {
    int effect, speed, w, h, behind, frames, s3 = 0;
  };
  const Case cases[] = {
      {1, 0, 80, 60, 0, 8},     {2, 0, 80, 60, 0, 16},   {3, 0, 80, 60, 0, 64},
      {1, 0, 80, 60, 1, 4},     // catching up: twice the step a frame
      {6, 0, 80, 60, 0, 32},    {10, 0, 80, 60, 0, 64},  {19, 0, 80, 60, 0, 32},
      {19, 1, 80, 60, 0, 16},   {19, 4, 80, 60, 0, 256}, {19, 5, 80, 60, 0, 32},
      {137, 0, 80, 60, 0, 59},  {137, 0, 80, 60, 2, 59},  // timed fades take no catch-up
      {11, 0, 800, 24, 0, 58},  {12, 0, 32, 600, 0, 50},  {13, 3, 800, 24, 0, 174},
      {17, 0, 800, 24, 0, 25},  {18, 4, 800, 24, 0, 161},
      {50, 0, 80, 60, 0, 1},    {-7, 0, 80, 60, 0, 1},    // no step of their own
      {50, 0, 80, 60, 0, 1, 1},  // nor does a click end it while S3 is set: it ends by itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.effect << " S11 " << c.speed << " " << c.w);
    ResetTransition();
    ASSERT_EQ(KitSetGraphicsMode(c.w, c.h, 32, 60), 0);
    gGameWidth = c.w;
    gGameHeight = c.h;
    gSystemVars[kS_TransitionSpeed] = c.speed;
    gSystemVars[kS_NoClickSkip] = c.s3;
    StartTransition(c.effect);
    int ended = -1;
    for (int f = 1; f <= 5000 && ended < 0; f++) {
      gFramesBehind = c.behind;
      if (!Frame()) ended = f;
    }
    EXPECT_EQ(ended, c.frames);
    EXPECT_EQ(gBlockingState, 0);
    EXPECT_EQ(gSystemVars[kS_TransitionSpeed], 0);
  }
}

TEST_F(Transitions, RuleFadeFrames) {
  Pictures({{"RULE", PictureEntry(SolidPixels(kW, kH, 200, 200, 200), kW, kH)}});
  struct Case {
    int ms, frames;
  };
  for (const Case c : {Case{1700, 100}, Case{1000, 59}, Case{17, 1}, Case{0, 1}, Case{-300, 1}}) {
    SCOPED_TRACE(c.ms);
    ResetTransition();
    Shown(kOld);
    StartTransition(0);
    ChangeBackground("S000", -1);
    LoadRuleImage(c.ms, "RULE");
    int ended = -1;
    for (int f = 1; f <= 5000 && ended < 0; f++)
      if (!Frame()) ended = f;
    EXPECT_EQ(ended, c.frames);
    if (c.ms <= 0) {
      EXPECT_EQ(At(5, 5), kNew);  // nothing drawn
    }
  }
  // Half-way the border parameter is 128: level 200 is still fully the old screen.
  ResetTransition();
  Shown(kOld);
  StartTransition(0);
  ChangeBackground("S000", -1);
  LoadRuleImage(1700, "RULE");
  for (int f = 0; f < 50; f++) Frame();
  EXPECT_EQ(At(5, 5), kOld);
  // A missing rule picture fades the old screen without a rule.
  LoadRuleImage(1700, "NONE");
  EXPECT_EQ(gTransition.ruleGraph, -1);
  Frame();
  EXPECT_EQ(At(5, 5), kOld);
}

// [SECTION] Mended faults

// After a rebuild of the graphs the rule graph is made again from the rule picture: a later
// wipe through it still wipes instead of drawing the old screen whole.
TEST_F(Transitions, RebuildKeepsTheRule) {
  StartOverWhite(19);
  FramesToEnd();
  RecreateAllGraphs(0);
  EXPECT_NE(gTransition.ruleGraph, -1);
  EXPECT_EQ(gTransition.snapshotGraph, -1);
  ResetTransition();
  StartOverWhite(6);
  RuleByColumn({10, 250});
  RecreateAllGraphs(1);  // the background comes back; the old screen is lost for this one
  Shown(kOld);
  StartTransition(6);
  for (int k = 0; k < 8; k++) Frame();  // P = 64
  EXPECT_EQ(At(0, 5), kNew);
  EXPECT_EQ(At(1, 5), kOld);
}

// A click ends the transition whole: an iris does not count on unseen and end a shake begun since.
TEST_F(Transitions, ClickEndsTheTransition) {
  StartOverWhite(17);
  ASSERT_TRUE(Frame());
  gMouseY = 10;
  EXPECT_TRUE(OnMouseDown(kMouseLeft));
  EXPECT_EQ(gTransition.type, 0);
  EXPECT_EQ(gBlockingState, 0);
  EXPECT_EQ(gSystemVars[kS_TransitionSkipped], 1);
  EXPECT_EQ(gTransition.snapshotGraph, -1);
  gQuake = QuakeState{1, 10, 4, 0, 4};
  gBlockingState = kBlockShakeOrMovie;
  int frames = 0;
  while (gBlockingState != 0 && frames < 100) {
    ComposeFrame();
    frames++;
  }
  EXPECT_EQ(frames, 12);
  // With S3 set the click does not end it.
  StartOverWhite(17);
  gSystemVars[kS_NoClickSkip] = 1;
  StartTransition(17);
  EXPECT_EQ(gBlockingState, kBlockShakeOrMovie);
}

TEST_F(Transitions, WaitTransitionEnds) {
  StartOverWhite(2);
  WaitTransition();
  EXPECT_EQ(gBlockingState, 0);
  EXPECT_EQ(gTransition.type, 0);
  // Where the composer does not reach the transition, it ends as a click would.
  for (int mode : {int(kModeStaffRoll), 8}) {
    SCOPED_TRACE(mode);
    gGameMode = kModeMessage;
    StartOverWhite(3);
    gGameMode = mode;
    WaitTransition();
    EXPECT_EQ(gTransition.type, 0);
    EXPECT_EQ(gBlockingState, 0);
  }
  gGameMode = kModeMessage;
  StartOverWhite(3);
  gOverlayScreen = kOverlayPageReplay;
  WaitTransition();
  EXPECT_EQ(gTransition.type, 0);
}

}  // namespace
