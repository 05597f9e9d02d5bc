// Still frames: the frame loop's composition keeps the last frame while the story scene stands
// still, and composes again as soon as anything in it moves. The same sequence of frames is played
// composing every frame and keeping still ones: the pictures must be the same frame for frame.
#include <functional>
#include <map>
#include <vector>

#include "core/ConfigFile.h"
#include "core/Sub.h"
#include "kit/Backend.h"
#include "kit/Kit_state.h"
#include "kit/KitKeyInput.h"
#include "kit/MovieGraph.h"
#include "present/Makescr_state.h"
#include "../fixtures/pictures_fixture.h"
#include "present/Select.h"
#include "present/Sound.h"
#include "present/Sound_state.h"
#include "present/Win.h"
#include "screens/Config.h"
#include "screens/Save.h"
#include "screens/SaveScreen.h"
#include "screens/System.h"
#include "screens/System_state.h"
#include "screens/Title_uniq.h"
#include "screens/View.h"

namespace {

constexpr int kIconFrames = 4, kIconDelay = 3;

KitHandle SolidGraph(int w, int h, int r, int g, int b, std::vector<KitHandle>* images) {
  KitHandle image = KitCreateSoftImage(w, h);
  KitFillSoftImage(image, r, g, b, 255);
  images->push_back(image);
  return KitGraphFromSoftImage(image);
}

class StillFrames : public PictureGame {
 protected:
  void SetUp() override {
    PictureGame::SetUp();
    Pictures({{"BG", PictureEntry(SolidPixels(kW, kH, 9, 9, 9), kW, kH)}});
    ChangeBackground("BG", -1);
    // A window with a quick button, and a click-wait icon of four cells of their own colours.
    gSystemVars[kS_WindowShown] = 1;
    gSystemVars[kS_WindowX] = 4, gSystemVars[kS_WindowY] = 30;
    gSettings[kG_WindowOpacity] = 255;
    gWindowGraph = SolidGraph(70, 26, 0, 0, 200, &images_);
    KitHandle icon = KitCreateSoftImage(4 * kIconFrames, 4);
    for (int i = 0; i < kIconFrames; ++i) {
      KitHandle cell = KitCreateSoftImage(4, 4);
      KitFillSoftImage(cell, 60 * i, 250, 0, 255);
      KitBlitSoftImage(0, 0, 4, 4, cell, 4 * i, 0, icon);
      KitDeleteSoftImage(cell);
    }
    images_.push_back(icon);
    gClickIconGraph = KitGraphFromSoftImage(icon);
    gClickIconCellWidth = gClickIconCellHeight = 4;
    saved_ = {{85, kIconFrames}, {86, kIconDelay}, {87, 60}, {88, 4}};
    for (auto& [i, v] : saved_) std::swap(gGameConfig[i], v);
    QuickButton& b = gQuickButtons[0];
    b = QuickButton{};
    b.state = 0, b.x = 2, b.y = 2, b.width = 16, b.height = 16;
    b.graph = {SolidGraph(16, 16, 250, 0, 0, &images_), -1, -1};
    b.graph[1] = b.graph[2] = b.graph[0];
    gQuickButtonZoomLimit = 40;
    gHoveredQuickButton = 0;
    gWaitReason = kWaitClick;
  }

  void TearDown() override {
    for (auto& [i, v] : saved_) gGameConfig[i] = v;
    gQuickButtons[0] = QuickButton{};
    gQuickButtonZoomLimit = gHoveredQuickButton = 0;
    gWindowGraph = gClickIconGraph = -1;
    gClickIconCellWidth = gClickIconCellHeight = 0;
    gWindowFade = WindowFadeState{};
    gWaitReason = kWaitNone;
    gKeepStillFrames = true;
    for (KitHandle image : images_) KitDeleteSoftImage(image);
    PictureGame::TearDown();
  }

  // Plays frames 0..n-1, the event of a frame made before its composition; the CRC of every
  // composed picture, and how many frames were kept.
  std::vector<uint32_t> Play(bool keep, const std::map<int, std::function<void()>>& events, int n, int* kept) {
    gKeepStillFrames = keep;
    // The icon's count from a known place: right after it turned to its first cell.
    for (int i = 0, last = -1; i < 100 && !(last == kIconFrames - 1 && ClickWaitIconFrame() == 0); ++i) {
      last = ClickWaitIconFrame();
      StepClickWaitIcon();
    }
    std::vector<uint32_t> crcs;
    *kept = 0;
    for (int f = 0; f < n; ++f) {
      if (auto e = events.find(f); e != events.end()) e->second();
      const uint64_t stamp = KitDrawTargetStamp();
      ComposeOrKeepFrame();
      if (KitDrawTargetStamp() == stamp) ++*kept;
      const KitFrame t = KitDrawTargetPicture();
      crcs.push_back(Crc32Update(t.pixels, size_t(t.width) * t.height * 4, 0xFFFFFFFFu));
    }
    return crcs;
  }

  std::vector<KitHandle> images_;
  std::map<int, int32_t> saved_;
};

// A kept frame at a click wait lets the window sleep until the icon's next turn, and not at all
// while anything counts frames: a wait timer, automatic mode, a sound fade.
TEST_F(StillFrames, KeptFramesRestUntilTheIconTurns) {
  gGameConfig[kC_IconDelay] = 8;  // eight frames a cell (the fixture puts the setting back)
  int kept = 0;
  Play(true, {}, 1, &kept);  // right after a turn, composed
  std::vector<int> rests;
  for (int f = 0; f < 9; ++f) {
    gKitRestFrames = 1;
    ComposeOrKeepFrame();
    rests.push_back(gKitRestFrames);
  }
  // The turn is composed and shown, and rests at once until the next.
  EXPECT_EQ(rests, (std::vector<int>{6, 5, 4, 3, 2, 1, 8, 7, 6}));
  struct Case {
    const char* what;
    std::function<void(int)> set;  // 1 sets, 0 undoes
  } cases[] = {
      {"wait timer", [](int on) { gWaitTimer = on * 500; }},
      {"automatic mode", [](int on) { gAutoMode = on; }},
      {"music fade", [](int on) { gBgmFadeCounter = on * 3000; }},
      {"loop sound fade", [](int on) { gLoopSEStep[3] = on * 100; }},
      {"no wait", [](int on) { gWaitReason = on ? kWaitNone : kWaitClick; }},
  };
  for (const Case& c : cases) {
    c.set(1);
    int most = 0, keptNow = 0;
    for (int f = 0; f < 10; ++f) {
      gKitRestFrames = 1;
      const uint64_t stamp = KitDrawTargetStamp();
      ComposeOrKeepFrame();
      keptNow += KitDrawTargetStamp() == stamp;
      most = std::max(most, gKitRestFrames);
    }
    c.set(0);
    EXPECT_GT(keptNow, 0) << c.what;
    EXPECT_EQ(most, 1) << c.what;
  }
  gKitRestFrames = 1;
}

// Under the popup the icon's turn is the only change, and the rest after it already ends at the
// next turn: the frame that shows a turn rests at once, so a turn costs one wake-up, not two.
TEST_F(StillFrames, IconTurnsUnderThePopupRestAtOnce) {
  gGameConfig[kC_IconDelay] = 8;
  int kept = 0;
  Play(true, {}, 3, &kept);
  gSystemMenuType = kSystemMenuPopup;
  int turns = 0;
  uint32_t last = 0;
  for (int f = 0; f < 40; ++f) {
    gKitRestFrames = 1;
    gKitRestEvenIfChanged = false;
    ComposeOrKeepFrame();
    const KitFrame t = KitDrawTargetPicture();
    const uint32_t crc = Crc32Update(t.pixels, size_t(t.width) * t.height * 4, 0xFFFFFFFFu);
    if (f > 0 && crc != last) {
      ++turns;
      EXPECT_GT(gKitRestFrames, 1) << "frame " << f;
      EXPECT_TRUE(gKitRestEvenIfChanged) << "frame " << f;
    }
    last = crc;
  }
  gSystemMenuType = kSystemMenuNone;
  gKitRestFrames = 1;
  gKitRestEvenIfChanged = false;
  EXPECT_GE(turns, 3);
}

// The frames owed to a rest over a screen that stands still are not composed (no input is read
// until they have run): the pictures and the icon's count are those of composing every frame,
// and a frame in which the icon turns is composed.
TEST_F(StillFrames, OwedFramesOverAStillScreenAreNotComposed) {
  struct Case {
    const char* what;
    std::function<void(bool)> set;
  } cases[] = {
      {"popup", [](bool on) { gSystemMenuType = on ? kSystemMenuPopup : kSystemMenuNone; }},
      {"exit question", [](bool on) { gConfirmPanelType = on ? kConfirmExit : kConfirmNone; }},
      {"page replay", [](bool on) { gOverlayScreen = on ? kOverlayPageReplay : kOverlayNone; }},
  };
  for (const Case& c : cases) {
    auto run = [&](bool owed, int* kept, int* icon) {
      for (int i = 0; i < 200 && !(ClickWaitIconFrame() == 0 && ClickWaitIconStillSteps(10) == kIconDelay - 1); ++i)
        StepClickWaitIcon();
      c.set(true);
      std::vector<uint32_t> crcs;
      *kept = 0;
      for (int f = 0; f < 30; ++f) {
        gKitOwedFrames = owed && f >= 2 ? 5 : 0;
        const uint64_t stamp = KitDrawTargetStamp();
        ComposeOrKeepFrame();
        *kept += KitDrawTargetStamp() == stamp;
        const KitFrame t = KitDrawTargetPicture();
        crcs.push_back(Crc32Update(t.pixels, size_t(t.width) * t.height * 4, 0xFFFFFFFFu));
      }
      gKitOwedFrames = 0;
      *icon = ClickWaitIconFrame();
      c.set(false);
      gKitRestFrames = 1;
      gKitRestEvenIfChanged = false;
      return crcs;
    };
    int keptOwed = 0, keptAll = 0, iconOwed = 0, iconAll = 0;
    const std::vector<uint32_t> composed = run(false, &keptAll, &iconAll);
    const std::vector<uint32_t> owed = run(true, &keptOwed, &iconOwed);
    EXPECT_EQ(owed, composed) << c.what;
    EXPECT_EQ(iconOwed, iconAll) << c.what;
    EXPECT_EQ(keptAll, 0) << c.what;
    EXPECT_GT(keptOwed, 10) << c.what;
  }
}

// A screen opened over the story at rest: composed each frame, it rests from its second frame on
// (the scene under it known to stand) while it waits for input and nothing counts; a screen that
// moves by itself, a held button, an open panel or anything counting keeps every frame awake.
TEST_F(StillFrames, ScreensOverTheStoryRestWhileTheyWait) {
  struct Case {
    const char* what;
    std::function<void(bool)> set;  // true opens, false puts back
    bool rests;
  } cases[] = {
      {"popup", [](bool on) { gSystemMenuType = on ? kSystemMenuPopup : kSystemMenuNone; }, true},
      {"top bar", [](bool on) { gSystemMenuType = on ? kSystemMenuTopBar : kSystemMenuNone; }, true},
      {"backlog", [](bool on) { gOverlayScreen = on ? kOverlayBacklog : kOverlayNone; }, true},
      {"save and load", [](bool on) { gOverlayScreen = on ? kOverlaySaveLoad : kOverlayNone; }, true},
      {"settings", [](bool on) { gOverlayScreen = on ? kOverlayConfig : kOverlayNone; }, true},
      {"panic picture", [](bool on) { gOverlayScreen = on ? kOverlayPanic : kOverlayNone; }, true},
      {"text choices", [](bool on) { gGameMode = on ? kModeChoice : kModeMessage; }, true},
      {"settled click map", [](bool on) { gGameMode = on ? kModeClickMap : kModeMessage; }, true},
      {"click map area fading",
       [](bool on) {
         gGameMode = on ? kModeClickMap : kModeMessage;
         gChoiceCount = on ? 2 : 0;
         gChoiceAreas[1].fade = on ? 1 : 0;  // slowly: one level a frame
         gChoiceAreas[1].level = on ? 5 : 0;
       },
       false},
      {"save screen picking a slot to delete",
       [](bool on) {
         gOverlayScreen = on ? kOverlaySaveLoad : kOverlayNone;
         gSaveScreenSubMode = on ? kSubDelete : kSubNormal;
       },
       false},
      {"settings ignoring clicks",
       [](bool on) {
         gOverlayScreen = on ? kOverlayConfig : kOverlayNone;
         gConfigClickLock = on ? 10 : 0;
       },
       false},
      {"backlog with a button held",
       [](bool on) {
         gOverlayScreen = on ? kOverlayBacklog : kOverlayNone;
         gMouseButtons = on ? 1 : 0;
       },
       false},
      {"backlog over a wait timer",
       [](bool on) {
         gOverlayScreen = on ? kOverlayBacklog : kOverlayNone;
         gWaitTimer = on ? 5000 : 0;
       },
       false},
      {"popup over a running script",
       [](bool on) {
         gSystemMenuType = on ? kSystemMenuPopup : kSystemMenuNone;
         gWaitReason = on ? kWaitNone : kWaitClick;
       },
       false},
      {"exit question", [](bool on) { gConfirmPanelType = on ? kConfirmExit : kConfirmNone; }, true},
      {"name entry over the script that opened it",
       [](bool on) {
         gConfirmPanelType = on ? kConfirmNameEntry : kConfirmNone;
         gWaitReason = on ? kWaitNone : kWaitClick;
         if (!on) CloseConfirmPanel();
       },
       true},
      {"saved note fading", [](bool on) { gConfirmPanelType = on ? kConfirmSavedNote : kConfirmNone; }, false},
      {"question over a wait timer",
       [](bool on) {
         gConfirmPanelType = on ? kConfirmTitle : kConfirmNone;
         gWaitTimer = on ? 5000 : 0;
       },
       false},
      {"question over the save screen picking a slot to delete",
       [](bool on) {
         gConfirmPanelType = on ? kConfirmDelete : kConfirmNone;
         gOverlayScreen = on ? kOverlaySaveLoad : kOverlayNone;
         gSaveScreenSubMode = on ? kSubDelete : kSubNormal;
       },
       false},
      {"page replay", [](bool on) { gOverlayScreen = on ? kOverlayPageReplay : kOverlayNone; }, true},
      {"dictionary", [](bool on) { gOverlayScreen = on ? kOverlayDictionary : kOverlayNone; }, true},
      {"dictionary scrolling while a button is held",
       [](bool on) {
         gOverlayScreen = on ? kOverlayDictionary : kOverlayNone;
         gDictionaryState.heldButton = on ? 1 : 0;
       },
       false},
      {"viewer page", [](bool on) { gGameMode = on ? kModeViewer : kModeMessage; }, true},
      {"viewer page with the hovered entry lit",
       [](bool on) {
         gGameMode = on ? kModeViewer : kModeMessage;
         gViewer.hovered = on ? 3 : 0;
         gViewer.entryCounters[2] = on ? 16 : 0;
       },
       true},
      {"viewer highlight fading",
       [](bool on) {
         gGameMode = on ? kModeViewer : kModeMessage;
         gViewer.buttonCounters[1] = on ? 7 : 0;
       },
       false},
      {"viewer picture growing",
       [](bool on) {
         gGameMode = on ? kModeViewer : kModeMessage;
         gViewer.display.openCounter = on ? 4 : 0;
       },
       false},
      {"music room pulsing the playing track",
       [](bool on) {
         gGameMode = on ? kModeViewer : kModeMessage;
         gViewerPage.type = on ? kViewerMusicRoom : kViewerGallery;
         gSystemVars[kS_CurrentMusic] = on ? 2 : 0;
       },
       false},
      {"character viewer",
       [](bool on) {
         gGameMode = on ? kModeViewer : kModeMessage;
         gViewerPage.type = on ? kViewerCharacters : kViewerGallery;
       },
       false},
      {"picture select", [](bool on) { gGameMode = on ? kModePictureSelect : kModeMessage; }, true},
      {"picture select zooming the chosen tile",
       [](bool on) {
         gGameMode = on ? kModePictureSelect : kModeMessage;
         gPictureSelect.zoomTile = on ? 1 : 0;
         gPictureSelect.zoomCounter = on ? 600 : 0;  // held: the picture stands, the count runs
       },
       false},
      {"staff roll", [](bool on) { gGameMode = on ? kModeStaffRoll : kModeMessage; }, false},
  };
  gGameConfig[kC_IconDelay] = 40;  // the icon turns seldom: the screens' rests stand out
  int kept = 0;
  Play(true, {}, 3, &kept);
  ASSERT_GT(kept, 0);
  for (const Case& c : cases) {
    // The icon right after a turn: it does not turn within the case's frames.
    for (int i = 0; i < 200 && ClickWaitIconStillSteps(39) < 39; ++i) StepClickWaitIcon();
    c.set(true);
    std::vector<int> rests;
    for (int f = 0; f < 4; ++f) {
      gKitRestFrames = 1;
      ComposeOrKeepFrame();
      rests.push_back(gKitRestFrames);
    }
    c.set(false);
    EXPECT_EQ(rests[0], 1) << c.what;  // the scene under it not yet known to stand
    for (int f = 1; f < 4; ++f) EXPECT_EQ(rests[f] > 1, c.rests) << c.what << " frame " << f;
    // Back in the story: kept again, and resting.
    for (int f = 0; f < 3; ++f) {
      gKitRestFrames = 1;
      ComposeOrKeepFrame();
    }
    EXPECT_GT(gKitRestFrames, 1) << "after " << c.what;
  }
  gKitRestFrames = 1;
}

// The name entry stands still between keys, but its caret blinks: a rest ends by the caret's next
// change, or the caret would blink only when something else woke the player.
TEST_F(StillFrames, TheNameEntryRestsNoLongerThanItsCaretStands) {
  int kept = 0;
  Play(true, {}, 3, &kept);
  gConfirmPanelType = kConfirmNameEntry;
  gWaitReason = kWaitNone;
  gNameInput = KitMakeKeyInput(12, 0);
  ASSERT_NE(gNameInput, -1);
  KitSleepMs(kKitCaretBlinkMs - 40);  // the caret hides in about 40 ms, two or three frames
  int most = 0;
  for (int f = 0; f < 4; ++f) {
    gKitRestFrames = 1;
    ComposeOrKeepFrame();
    if (f > 0) most = std::max(most, gKitRestFrames);
  }
  CloseConfirmPanel();
  gWaitReason = kWaitClick;
  EXPECT_GT(most, 1);  // it still rests
  EXPECT_LE(most, 3);  // but wakes by the blink
  gKitRestFrames = 1;
}

TEST_F(StillFrames, KeptOnlyWhileNothingMoves) {
  // Everything that moves the scene, one after the other, with still stretches between them.
  const std::map<int, std::function<void()>> events = {
      {20, [] { gSystemVars[kS_WindowY] = 28; }},                                      // the window moves
      {30, [] { gQuake = QuakeState{1, 3, 4, 0, 4, 0, 0}; }},                   // a shake of 12 frames
      {60, [] { gWindowFade = WindowFadeState{65535, -8000, 6, 0}; }},          // the window fades out
      {70, [] { gWindowFade = WindowFadeState{0, 8000, 6, 65535}; }},           // and in again
      {80, [] { gHoveredQuickButton = 1; }},                                    // the hover zoom grows
      {90, [] { gHoveredQuickButton = 0; }},                                    // and shrinks
      {120, [] { KitDrawRectangle(0, 0, 9, 9, 0xFFFFFF, 1); }},                 // a draw of its own
      {130, [] { gOverlayScreen = kOverlayConfig; }},                           // a screen over it
      {134, [] { gOverlayScreen = kOverlayNone; }},
      {140, [] { gSkipMode = 1; }},                                             // no icon while skipping
      {144, [] {                                                                // the window's pixels
         KitPixelWords green(70 * 26, 0xFF00FF00u);                   // change in place
         KitSwapGraphPixels(gWindowGraph, &green);
       }},
      {148, [] {
         KitPixelWords blue(70 * 26, 0xFF0000C8u);
         KitSwapGraphPixels(gWindowGraph, &blue);
       }},
      {150, [] { gSkipMode = 0; gWaitReason = kWaitNone; }},                    // nor after the wait
      {160, [] { gWaitReason = kWaitClick; }},
  };
  constexpr int kFrames = 12 * 16;
  int composedKept = 0, kept = 0;
  const std::vector<uint32_t> composed = Play(false, events, kFrames, &composedKept);
  gSystemVars[kS_WindowY] = 30;
  const std::vector<uint32_t> still = Play(true, events, kFrames, &kept);
  EXPECT_EQ(composedKept, 0);
  ASSERT_EQ(composed.size(), still.size());
  for (int f = 0; f < kFrames; ++f) ASSERT_EQ(composed[f], still[f]) << "frame " << f;
  // The icon turns every third frame; the rest of the still stretches was kept.
  EXPECT_GT(kept, kFrames / 3);
}

}  // namespace
