// Backgrounds and the overlay by picture name, set parts, the zoom with its formulas and cache.
#include <climits>
#include <string>
#include <vector>

#include "../fixtures/pictures_fixture.h"
#include "present/Graph_state.h"
#include "screens/System.h"

namespace {

std::vector<int> gTransitions;

class Background : public PictureGame {
 protected:
  void SetUp() override {
    PictureGame::SetUp();
    gTransitions.clear();
    gPictureHooks.startTransition = [](int effect) { gTransitions.push_back(effect); };
    // CORE: black with a white 8 x 8 block at (36, 26), the centre of the screen.
    Bytes core = SolidPixels(kW, kH, 0, 0, 0);
    for (int y = 26; y < 34; y++)
      for (int x = 36; x < 44; x++) std::fill_n(&core[(size_t(y) * kW + x) * 4], 3, uint8_t(255));
    Pictures({{"BASE", PictureEntry(SolidPixels(kW, kH, 0, 0, 200), kW, kH)},
              {"CORE", PictureEntry(core, kW, kH)},
              {"HALF", PictureEntry(SolidPixels(40, 30, 0, 200, 0), 40, 30)},
              {"DOT", PictureEntry(SolidPixels(4, 4, 0, 200, 0), 4, 4)},
              {"GLASS", PictureEntry(SolidPixels(4, 4, 200, 0, 0, 128), 4, 4)},
              {"VEIL", PictureEntry(SolidPixels(kW, kH, 200, 0, 0, 255), kW, kH)}});
    gBgSetLines = {"#ROOM", "BASE", "DOT,10,20", "", "NOPE,1,1", "GLASS,30,5", "DOT", "#NEXT", "HALF"};
  }
  static uint32_t Shown(int x, int y) {
    ComposeFrame();
    return At(x, y);
  }
};

TEST_F(Background, NamesAndColours) {
  struct Case {
    const char* name;
    int effect;
    uint32_t pixel;      // at (50, 50)
    const char* bgName;  // gBgName afterwards
    int transitions;     // transitions started so far
  };
  const Case cases[] = {
      {"SF80", 5, 0xF08000, "SF80", 1},
      {"SF8G", -1, 0xF080FF, "SF8G", 1},   // a character that is no digit gives 255
      {"", 7, 0xF080FF, "SF8G", 1},        // nothing changes, no transition
      {"SF80A", 0, 0xF08000, "SF80A", 2},  // the fourth character is not used
      {"sf80", -1, 0xF08000, "sf80", 2},   // upper-cased for use, kept as given
      {"base", -1, 0xC80000, "base", 2},
      {"NOPE", 3, 0x000000, "NOPE", 3},    // missing: no background drawn
      {"#NOSET", 3, 0x000000, "#NOSET", 3},  // unknown set: reported, nothing else
      {"SF80", -1, 0xF08000, "SF80", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChangeBackground(c.name, c.effect);
    EXPECT_EQ(Shown(50, 50), c.pixel);
    EXPECT_EQ(gBgName, c.bgName);
    EXPECT_EQ(int(gTransitions.size()), c.transitions);
  }
  EXPECT_EQ(ParseHexColour("F8"), 0xF080FFu);  // a missing character counts as another one
}

TEST_F(Background, SetWithParts) {
  ChangeBackground("#room", -1);
  ASSERT_EQ(gBgPartCount, 4);  // one entry per part line, in line order; empty lines skipped
  EXPECT_EQ(gBgPartList[1], -1);  // NOPE is missing
  EXPECT_EQ(gBgParts[gBgPartList[0]].name, "DOT");
  EXPECT_EQ(gBgParts[gBgPartList[2]].name, "GLASS");
  EXPECT_EQ(gBgPartList[3], gBgPartList[0]);  // the same picture shares its slot, placed last at (0, 0)
  ComposeFrame();
  EXPECT_EQ(At(50, 50), 0xC80000u);
  EXPECT_EQ(At(1, 1), 0x00C800u);
  EXPECT_EQ(At(11, 21), 0xC80000u);  // the slot's place is the last line's
  // GLASS blends at its alpha over the base: a = (128 x 255 + 127) / 255 = 128.
  EXPECT_EQ(At(31, 6), uint32_t((200 * 127 + 127) / 255) << 16 | (200 * 128 + 127) / 255);
  // A part whose graph was lost is reloaded by name and drawn.
  const int dot = gBgPartList[0];
  KitDeleteGraph(gBgParts[dot].graph);
  ComposeFrame();
  EXPECT_EQ(At(1, 1), 0x00C800u);
  EXPECT_EQ(gBgParts[dot].keepAlive, 9);
  // Another set: the old parts stay cached until their keep-alive runs out.
  ChangeBackground("#NEXT", -1);
  EXPECT_EQ(gBgPartCount, 0);
  EXPECT_EQ(Shown(1, 1), 0x00C800u);
  EXPECT_EQ(Shown(50, 50), 0x000000u);
  EXPECT_EQ(gBgParts[dot].name, "DOT");
}

TEST_F(Background, PartCacheKeepAlive) {
  const int dot = AcquireBgPart("DOT");
  ASSERT_GE(dot, 0);
  EXPECT_EQ(AcquireBgPart("NOPE"), -1);
  for (int i = 0; i < 8; i++) AcquireBgPart("GLASS");  // DOT counts down to 1
  EXPECT_EQ(gBgParts[dot].keepAlive, 1);
  EXPECT_EQ(AcquireBgPart("DOT"), dot);  // found again: refreshed
  EXPECT_EQ(gBgParts[dot].keepAlive, kBgPartKeepAlive);
  for (int i = 0; i < 10; i++) AcquireBgPart("GLASS");
  EXPECT_EQ(gBgParts[dot].name, "");  // expired
  EXPECT_EQ(gBgParts[dot].graph, -1);
  AcquireBgPart("");
  for (const BgPart& p : gBgParts) EXPECT_EQ(p.keepAlive + p.graph + 1, 0);
}

TEST_F(Background, Overlay) {
  ChangeBackground("SF80", -1);
  gSystemVars[kS_OverlayDepth] = 1;
  struct Case {
    const char* name;
    int effect;
    uint32_t pixel;
    int transitions;
  };
  const Case cases[] = {
      // Black at opacity 128 over (240, 128, 0): a = 128, out = (d x 127 + 127) / 255.
      {"S0008", 2, (240 * 127 + 127) / 255 << 16 | (128 * 127 + 127) / 255 << 8, 1},
      {"OFF", 4, 0xF08000, 2},
      {"VEIL", -1, 0x0000C8, 2},
      {"off", 6, 0x0000C8, 2},      // a picture name, missing: the previous overlay stays
      {"s0008", 6, 0x0000C8, 2},    // not upper-cased: a picture name too
      {"", 1, 0xF08000, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetOverlayGraphic(c.name, c.effect);
    EXPECT_EQ(gOverlayName, c.name);
    EXPECT_EQ(Shown(50, 50), c.pixel);
    EXPECT_EQ(int(gTransitions.size()), c.transitions);
  }
  // The graphics rebuild shows the overlay again by its own kept name: that name is replaced
  // while it is read (a long name lives on the heap, where the sanitizer sees a stale read).
  const std::string name = "A_PICTURE_NAME_LONGER_THAN_A_SHORT_STRING";
  SetOverlayGraphic(name, -1);
  SetOverlayGraphic(gOverlayName, -1);
  EXPECT_EQ(gOverlayName, name);
  ChangeBackground(name, -1);
  ChangeBackground(gBgName, -1);
  EXPECT_EQ(gBgName, name);
}

// The zoom: the centre lands on the screen centre, scaled by the zoom per mille.
TEST_F(Background, ZoomDoublesAroundItsCentre) {
  SetBgZoom(2000, 0, 40, 30);
  EXPECT_EQ(gSystemVars[kZoomState], 1);
  EXPECT_EQ(gSystemVars[kZoomScale], 2000 << 8);
  ChangeBackground("CORE", -1);
  EXPECT_EQ(gSystemVars[kZoomState], 2);
  EXPECT_EQ(gSystemVars[kZoomSourceW] * 1000 + gSystemVars[kZoomSourceH], 80060);
  // The 8 x 8 block at (36, 26) now covers (32, 22)-(48, 38).
  ComposeFrame();
  for (auto [x, y, white] : {std::tuple{33, 23, true}, {46, 36, true}, {30, 20, false}, {49, 39, false},
                             {40, 21, false}, {40, 30, true}})
    EXPECT_EQ(At(x, y), white ? 0xFFFFFFu : 0u) << x << "," << y;

  // BGZOOM 0 ends the zoom at the next background.
  SetBgZoom(0, 0, 0, 0);
  EXPECT_EQ(gSystemVars[kZoomState], 3);
  ChangeBackground("CORE", -1);
  EXPECT_EQ(gSystemVars[kZoomState], 0);
  EXPECT_EQ(gBgZoomSource, -1);
  EXPECT_EQ(Shown(35, 30), 0u);
  EXPECT_EQ(Shown(37, 27), 0xFFFFFFu);
}

TEST_F(Background, ZoomAnimationSteps) {
  SetBgZoom(1000, 0, 0, 0);
  ChangeBackground("CORE", -1);  // the centre becomes the picture's middle
  EXPECT_EQ(gSystemVars[kZoomCentreX], 40 << 8);
  EXPECT_EQ(gSystemVars[kZoomCentreY], 30 << 8);
  gSystemVars[kS_RefreshRate] = 60;
  SetBgZoom(2000, 1000, 20, 10);  // 1000 / (1000 / 60) = 62 steps
  EXPECT_EQ(gSystemVars[kZoomStepsLeft], 62);
  EXPECT_EQ(gSystemVars[kZoomStepX], (20 * 256 - (40 << 8)) / 62);
  EXPECT_EQ(gSystemVars[kZoomStepY], (10 * 256 - (30 << 8)) / 62);
  EXPECT_EQ(gSystemVars[kZoomStepScale], (2000 * 256 - (1000 << 8)) / 62);
  for (int i = 0; i < 61; i++) ComposeFrame();
  EXPECT_EQ(gSystemVars[kZoomCentreX], (40 << 8) + 61 * gSystemVars[kZoomStepX]);
  ComposeFrame();  // the last step snaps the centre to its target; the zoom keeps its sum
  EXPECT_EQ(gSystemVars[kZoomStepsLeft], 0);
  EXPECT_EQ(gSystemVars[kZoomCentreX], 20 << 8);
  EXPECT_EQ(gSystemVars[kZoomCentreY], 10 << 8);
  EXPECT_EQ(gSystemVars[kZoomScale], (1000 << 8) + 62 * gSystemVars[kZoomStepScale]);
  // While skipping (or with one step) the move is at once; x = y = 0 keeps the centre.
  gSkipMode = 1;
  SetBgZoom(3000, 1000, 0, 0);
  EXPECT_EQ(gSystemVars[kZoomStepsLeft], 0);
  EXPECT_EQ(gSystemVars[kZoomScale], 3000 << 8);
  EXPECT_EQ(gSystemVars[kZoomCentreX], 20 << 8);
  // A refresh rate that would divide by zero is taken as 60 Hz.
  gSkipMode = 0;
  gSystemVars[kS_RefreshRate] = 0;
  SetBgZoom(1000, 1000, 5, 5);
  EXPECT_EQ(gSystemVars[kZoomStepsLeft], 62);
}

TEST_F(Background, ZoomedBackgroundChanges) {
  SetBgZoom(2000, 0, 40, 30);
  ChangeBackground("CORE", -1);
  const KitHandle bgBefore = gBgSoftImage;
  // A picture of another size: decoded into the zoom cache, the source takes its size.
  ChangeBackground("HALF", 4);
  EXPECT_EQ(gTransitions, std::vector<int>{4});
  EXPECT_EQ(gSystemVars[kZoomState], 2);
  EXPECT_EQ(gSystemVars[kZoomSourceW] * 1000 + gSystemVars[kZoomSourceH], 40030);
  EXPECT_EQ(gBgZoomCache[0].name, "HALF");
  EXPECT_EQ(gBgZoomCache[1].name, "CORE");
  EXPECT_EQ(gBgSoftImage, bgBefore);  // the unzoomed background is not touched
  EXPECT_EQ(Shown(20, 15), 0x00C800u);  // (40, 30) of the source is its corner now
  EXPECT_EQ(Shown(41, 31), 0u);
  // Back to CORE, found in the cache though its size differs from the source's.
  ChangeBackground("CORE", -1);
  EXPECT_EQ(gSystemVars[kZoomSourceW] * 1000 + gSystemVars[kZoomSourceH], 80060);
  EXPECT_EQ(gBgZoomCache[0].name, "CORE");
  EXPECT_EQ(Shown(40, 30), 0xFFFFFFu);
  EXPECT_EQ(Shown(30, 20), 0u);
  // A set: base and parts blended into the zoom source.
  ChangeBackground("#ROOM", -1);
  EXPECT_EQ(gSystemVars[kZoomState], 2);
  EXPECT_EQ(Shown(40, 30), 0xC80000u);  // the base is copied
  EXPECT_EQ(SoftAt(gBgZoomSource, 11, 21) & 0xFFFFFF, 0x00C700u);  // a part blended: 200 gives 199
  EXPECT_EQ(SoftAt(gBgZoomSource, 1, 1) & 0xFFFFFF, 0x00C700u);
  // A missing picture while zoomed ends the zoom.
  ChangeBackground("NOPE", -1);
  EXPECT_EQ(gSystemVars[kZoomState], 0);
  // A colour while zoomed ends it too.
  SetBgZoom(2000, 0, 40, 30);
  ChangeBackground("CORE", -1);
  ASSERT_EQ(gSystemVars[kZoomState], 2);
  ChangeBackground("S00F", -1);
  EXPECT_EQ(gSystemVars[kZoomState], 0);
  EXPECT_EQ(gBgZoomSource, -1);
  EXPECT_EQ(Shown(10, 10), 0x0000F0u);
}

// The graphics rebuild of a screen-mode change shows the background the frame showed, and none
// when the frame showed none: a rebuild in the staff roll, which draws no background, leaves none
// to show when a drop or a load ends the roll, though the name stays. A picture kept as the view (a
// click map's, a pan's) likewise.
TEST_F(Background, RebuildShowsTheBackgroundOnlyWhenTheFrameDid) {
  struct Case {
    const char* what;
    int mode;       // the game mode of the rebuild
    bool view;      // the background is a kept view, not a picture by name
    bool zoomed;
    bool takenAway;  // a rebuild in the staff roll before
    uint32_t pixel;  // at (50, 50) after the rebuild
  };
  const Case cases[] = {
      {"shown, message mode", kModeMessage, false, false, false, 0xC80000},
      {"shown, a choice", kModeChoice, false, false, false, 0xC80000},
      {"shown, stopped", kModeStopped, false, false, false, 0xC80000},
      {"a kept view, stopped", kModeStopped, true, false, false, 0x00C800},
      {"zoomed", kModeMessage, false, true, false, 0xC80000},
      {"taken away, message mode", kModeMessage, false, false, true, 0},
      {"taken away, a choice", kModeChoice, false, false, true, 0},
      {"taken away, zoomed", kModeMessage, false, true, true, 0},
      {"a kept view taken away, message mode", kModeMessage, true, false, true, 0},
      {"a kept view taken away, stopped", kModeStopped, true, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gGameMode = kModeMessage;
    SetBgZoom(0, 0, 0, 0);
    ChangeBackground("S000", -1);
    if (c.zoomed) SetBgZoom(1000, 0, kW / 2, kH / 2);
    ChangeBackground("BASE", -1);
    if (c.view) {
      const KitHandle view = KitCreateSoftImageXrgb(kW, kH);
      KitFillSoftImage(view, 0, 200, 0, 255);
      KeepBackgroundView(view);
    }
    if (c.takenAway) {
      gGameMode = kModeStaffRoll;
      RecreateAllGraphs(1);
    }
    gGameMode = c.mode;
    const uint32_t before = Shown(50, 50);
    EXPECT_EQ(before, c.takenAway ? 0u : c.pixel);
    // Twice, as a change to full screen and back does.
    for (int i = 0; i < 2; i++) {
      RecreateAllGraphs(1);
      EXPECT_EQ(Shown(50, 50), c.pixel) << i;
    }
  }
  gGameMode = kModeMessage;
  SetBgZoom(0, 0, 0, 0);
  ChangeBackground("S000", -1);
}

// The background a rebuild took away comes back whole when the script sets it again, base and
// parts: the same set again still makes the base's graph, and a later rebuild shows both.
TEST_F(Background, SetAgainAfterARebuildTookItAwayShowsBaseAndParts) {
  for (const char* name : {"#ROOM", "BASE"}) {
    SCOPED_TRACE(name);
    gGameMode = kModeMessage;
    ChangeBackground(name, -1);
    const uint32_t base = Shown(50, 50), dot = Shown(11, 21);
    gGameMode = kModeStaffRoll;
    RecreateAllGraphs(1);
    gGameMode = kModeMessage;
    ChangeBackground(name, -1);
    EXPECT_EQ(Shown(50, 50), base);
    EXPECT_EQ(Shown(11, 21), dot);
    RecreateAllGraphs(1);
    EXPECT_EQ(Shown(50, 50), base);
    EXPECT_EQ(Shown(11, 21), dot);
    ChangeBackground("S000", -1);
  }
}

// A set panned: the pan's last view stays as the background, with the set's parts over it. A
// rebuild (a screen-mode change) shows both, in message mode and with the script stopped.
TEST_F(Background, RebuildOfAPannedSetKeepsItsParts) {
  for (int mode : {kModeMessage, kModeStopped}) {
    SCOPED_TRACE(mode);
    gGameMode = kModeMessage;
    ChangeBackground("#ROOM", -1);
    const KitHandle view = KitCreateSoftImageXrgb(kW, kH);
    KitFillSoftImage(view, 0, 0, 90, 255);
    KeepBackgroundView(view);
    gGameMode = mode;
    const uint32_t viewShown = Shown(50, 50), dot = Shown(1, 1), glass = Shown(31, 6);
    ASSERT_EQ(viewShown, 0x00005Au);
    ASSERT_EQ(dot, 0x00C800u);
    // Twice, as a change to full screen and back does.
    for (int i = 0; i < 2; i++) {
      RecreateAllGraphs(1);
      EXPECT_EQ(Shown(50, 50), viewShown) << i;
      EXPECT_EQ(Shown(1, 1), dot) << i;
      EXPECT_EQ(Shown(31, 6), glass) << i;
    }
    gGameMode = kModeMessage;
    ChangeBackground("S000", -1);
  }
}

// A change of script (a drop, the title, a load) ends the zoom. While zoomed, a background change
// went to the zoom alone: unzoomed, the scene shows the background last set, as a rebuild does,
// not the one the zoom began on (a picture, or the view a click map left, which a load's zoom
// state comes over).
TEST_F(Background, ChangeOfScriptEndingAZoomShowsTheBackgroundLastSet) {
  struct Case {
    const char* label;
    bool loadedOverAView;  // the zoom state came with a load, over a click map's view
    const char* zoomed;    // set while zoomed
    int x1, y1;
    uint32_t p1;
    int x2, y2;
    uint32_t p2;
  };
  const Case cases[] = {
      {"a picture", false, "CORE", 50, 50, 0x000000, 37, 27, 0xFFFFFF},
      {"a set, loaded over a view", true, "#ROOM", 50, 50, 0xC80000, 1, 1, 0x00C800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    gGameMode = kModeMessage;
    ChangeBackground("BASE", -1);
    SetBgZoom(2000, 0, 40, 30);
    if (c.loadedOverAView) {
      const KitHandle view = KitCreateSoftImageXrgb(kW, kH);
      KitFillSoftImage(view, 0, 0, 90, 255);
      KeepBackgroundView(view);
      gSystemVars[kZoomState] = 2;
    } else {
      ChangeBackground("BASE", -1);
    }
    ChangeBackground(c.zoomed, -1);
    ASSERT_EQ(gSystemVars[kZoomState], 2);
    ReturnToScriptMode();
    EXPECT_EQ(gSystemVars[kZoomState], 0);
    EXPECT_EQ(Shown(c.x1, c.y1), c.p1);
    EXPECT_EQ(Shown(c.x2, c.y2), c.p2);
    RecreateAllGraphs(1);  // and a rebuild shows the same
    EXPECT_EQ(Shown(c.x1, c.y1), c.p1);
    EXPECT_EQ(Shown(c.x2, c.y2), c.p2);
    ChangeBackground("S000", -1);
  }
}

}  // namespace

namespace {

// Scripts can write the zoom variables and definition texts any position: nothing overflows.
TEST_F(Background, ExtremeValuesFromScriptsAndSets) {
  gBgSetLines = {"#FAR", "BASE", "DOT,2147483647,-2147483648", "GLASS,-2147483648,2147483647"};
  ChangeBackground("#FAR", -1);
  EXPECT_EQ(Shown(0, 0), 0xC80000u);
  SetBgZoom(2000, 0, 40, 30);
  ChangeBackground("#FAR", -1);
  ASSERT_EQ(gSystemVars[kZoomState], 2);
  for (int v : {kZoomScale, kZoomCentreX, kZoomCentreY, kZoomStepX, kZoomStepY, kZoomStepScale})
    gSystemVars[v] = INT32_MAX;
  gSystemVars[kZoomStepsLeft] = INT32_MIN;
  ComposeFrame();
  ComposeFrame();
  gSystemVars[kZoomSourceW] = INT32_MIN;
  gSystemVars[kS_RefreshRate] = 1000;
  SetBgZoom(-32768, 32767, -32768, 32767);
  // At 1000 Hz a frame is 1 ms: 32767 steps toward (-32768, 32767), stored in 1/256 units.
  EXPECT_EQ(gSystemVars[kZoomStepsLeft], 32767);
  EXPECT_EQ(gSystemVars[kZoomTargetX], -32768 * 256);
  EXPECT_EQ(gSystemVars[kZoomTargetY], 32767 * 256);
  ComposeFrame();
  EXPECT_EQ(gSystemVars[kZoomStepsLeft], 32766);
}

}  // namespace
