// The backlog screens: page text cut into rows, the voice each row plays and its icon's click, the
// held scroll buttons, the wheel and the thumb, and the page replay stepping the scene back and
// returning it unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fixtures/pictures_fixture.h"
#include "../fixtures/sound_fixture.h"
#include "game/Gamemain.h"
#include "core/Global.h"
#include "present/Characters.h"
#include "present/Sound_state.h"
#include "present/Text.h"
#include "present/Win.h"
#include "screens/Log.h"
#include "screens/Log_state.h"

namespace {

struct WrapCase {
  const char* name;
  std::string text;
  int width;
  std::vector<std::string> rows;
};

// "あ" 82A0, "い" 82A2, "ソ" 835C (trail byte "\"), "ー" 815B (trail byte "["), "。" 8142 (may
// not begin a row).
const std::string A = "\x82\xa0", I = "\x82\xa2", SO = "\x83\x5c", BAR = "\x81\x5b", DOT = "\x81\x42";

TEST(BacklogWrap, RowsOfAPage) {
  const WrapCase cases[] = {
      {"exactly W bytes is one row", "abcd", 4, {"abcd"}},
      {"W + 1 ending in a double-byte character cuts before it", "abc" + A, 4, {"abc", A}},
      {"a character that may not begin a row stays on the row", A + I + DOT + "x", 4, {A + I + DOT, "x"}},
      {"a line feed inside the piece ends the row", "ab\ncdef", 4, {"ab", "cdef"}},
      {"line feed at the start gives an empty row", "\nab", 4, {"", "ab"}},
      {"trail bytes that look like tag or path marks are plain", SO + BAR + SO, 4, {SO + BAR, SO}},
      {"width 0 still takes one character a row", A + "b", 0, {A, "b"}},
      {"negative width still ends", "ab", -4, {"a", "b"}},
      {"width 1 before a double-byte character takes it whole", A + I, 1, {A, I}},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> rows;
    WrapBacklogPage(c.text, c.width, &rows);
    EXPECT_EQ(rows, c.rows);
  }
}

class Backlog : public PictureGame {
 protected:
  void SetUp() override {
    PictureGame::SetUp();
    gGameConfig.fill(0);
    gWindowPitchWidth = 10;
    gGameConfig[kC_BacklogTextW] = 60;   // W = 60 / 10 x 2 - 2 = 10 bytes
    gGameConfig[kC_BacklogTextH] = 100;  // (100 - 20) / 20 = 4 rows
    gGameConfig[kC_BacklogLineHeight] = 20;
    gGameConfig[kC_Pitch] = 10;
    gGameConfig[kC_BacklogBarY] = 10;    // bar at (60, 10), track 0 .. 40 below it
    gGameConfig[kC_BacklogBarX] = 60;
    gGameConfig[kC_BacklogTrackLength] = 40;
    ClearBacklog();
    gGameMode = kModeMessage;
    gWheelDelta = 0;
  }
  void TearDown() override {
    if (gOverlayScreen == kOverlayBacklog) CloseTextBacklog();
    ClearBacklog();
    PictureGame::TearDown();
  }
  static void File(const std::string& text, const std::string& voiceLine, const std::string& bg = "",
                   const std::string& sprites = "") {
    gBacklogText.push_back(text);
    gBacklogVoiceLines.push_back(voiceLine);
    gBacklogBgLines.push_back(bg);
    gBacklogSpriteLines.push_back(sprites);
  }
  static void Wheel(int delta) {
    gWheelDelta = delta;
    if (gOverlayScreen == kOverlayBacklog) TextBacklogWheel();
    else PageReplayWheel();
  }
};

TEST_F(Backlog, SpeakerRowsCarryTheirVoicesOneARow) {
  gGameConfig[kC_BacklogBlankLines] = 1;  // a blank row before each page
  File("first", "HANA,V1,V2");
  File("second", ",");      // no speaker, no voice: no speaker row
  File("third", "V3");      // no ",": all of it is the voice
  OpenTextBacklog();
  EXPECT_EQ(TextBacklogLines(), (std::vector<std::string>{"", ">HANA,V1,V2", "first", "", "second", "", ">,V3", "third"}));
  // The newest four rows are shown; scrolling up to the top shows the first page's two voices.
  EXPECT_EQ(TextBacklogRowVoices(), (std::vector<std::string>{"", "", "V3", ""}));
  for (int i = 0; i < 10; ++i) Wheel(1);
  EXPECT_EQ(gBacklogStep, 8);  // the wheel stops at the number of lines
  EXPECT_EQ(TextBacklogRowVoices(), (std::vector<std::string>{"", "V1", "V2", ""}));
  for (int i = 0; i < 10; ++i) Wheel(-1);
  EXPECT_EQ(gBacklogStep, 1);
}

// A click on a row's voice icon plays that row's voice on the voice channel; a row without one,
// or a click beside the icons' zone, leaves the channel as it was.
TEST_F(Backlog, AClickOnARowsVoiceIconPlaysItsVoice) {
  RecordedSound sound;
  gGameConfig[kC_BacklogVoiceIconX] = 400;
  gGameConfig[kC_BacklogTextY] = 50;  // rows at y 50, 70, 90, 110; icons on x 400 .. 699
  File("first", "HANA,V1,V2");
  File("second", ",");
  OpenTextBacklog();
  EXPECT_EQ(sound.PathOf(gSystemSEHandles[gSystemSEIndex & 3]), "tv_se\\SSE05.ogg");
  ASSERT_EQ(TextBacklogRowVoices(), (std::vector<std::string>{"V1", "V2", "", ""}));
  struct Case {
    const char* what;
    int x, y;
    std::string playing;  // on the voice channel afterwards
  } cases[] = {
      {"second row", 410, 75, "tv_cv\\V2.ogg"},
      {"first row, right edge of the zone", 699, 50, "tv_cv\\V1.ogg"},
      {"a row with no voice", 410, 95, "tv_cv\\V1.ogg"},
      {"right of the zone", 700, 55, "tv_cv\\V1.ogg"},
      {"above the rows", 410, 49, "tv_cv\\V1.ogg"},
      {"second row again", 500, 89, "tv_cv\\V2.ogg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gMouseX = c.x;
    gMouseY = c.y;
    ClickTextBacklog(1);
    EXPECT_EQ(sound.PathOf(gVoiceHandle), c.playing);
  }
  EXPECT_EQ(gOverlayScreen, kOverlayBacklog);
  gSkipMode = 1;
  ClickTextBacklog(2);  // the right button closes with its sound and skipping off; the voice plays on
  EXPECT_EQ(gOverlayScreen, kOverlayNone);
  EXPECT_EQ(gSkipMode, 0);
  EXPECT_EQ(sound.PathOf(gSystemSEHandles[gSystemSEIndex & 3]), "tv_se\\SSE06.ogg");
  EXPECT_EQ(sound.PathOf(gVoiceHandle), "tv_cv\\V2.ogg");
}

// The up and down buttons scroll a line each frame while the left button is held on them, within
// the lines; the rows shown follow.
TEST_F(Backlog, HeldUpAndDownButtonsScrollALineAFrame) {
  for (int i = 0; i < 6; ++i) File("page" + std::to_string(i), ",");
  gGameConfig[kC_BacklogBarY] = 100;  // up button y 100 .. 109, thumb zone 110 .. 145, down 150 ..
  gGameConfig[kC_BacklogTrackTop] = 10;
  gGameConfig[kC_BacklogDownY] = 50;
  gBacklogImages[0] = KitCreateSoftImage(8, 60);  // the bar, 8 wide
  gBacklogImages[1] = KitCreateSoftImage(8, 6);   // the thumb
  gBacklogImages[2] = KitCreateSoftImage(8, 10);  // the up button, 10 high
  OpenTextBacklog();
  auto hold = [](int y, int frames, bool pressed = true) {
    gMouseX = 62;
    gMouseY = y;
    HoverTextBacklog();
    gMouseButtons = pressed ? 1 : 0;
    for (int i = 0; i < frames; ++i) TextBacklogTick();
    gMouseButtons = 0;
  };
  EXPECT_EQ(TextBacklogLines().back(), "page5");
  hold(105, 2);
  EXPECT_EQ(gBacklogStep, 3);
  EXPECT_EQ(TextBacklogRowVoices().size(), 4u);
  hold(105, 5, false);  // hovered, not held
  EXPECT_EQ(gBacklogStep, 3);
  hold(105, 10);        // stops at the number of lines
  EXPECT_EQ(gBacklogStep, 6);
  hold(155, 2);
  EXPECT_EQ(gBacklogStep, 4);
  hold(155, 10);
  EXPECT_EQ(gBacklogStep, 1);
  hold(130, 3);         // the thumb's zone: no scrolling without a drag
  EXPECT_EQ(gBacklogStep, 1);
  for (int i = 0; i < 3; ++i) {
    KitDeleteSoftImage(gBacklogImages[i]);
    gBacklogImages[i] = -1;
  }
}

// The wheel as the input hands it over: a step away from the player in the story opens the
// backlog that G56 chooses, then scrolls it; toward the player it steps forward again.
TEST_F(Backlog, TheWheelOpensTheChosenBacklogAndScrollsIt) {
  for (int i = 0; i < 6; ++i) File("page" + std::to_string(i), ",", "S10" + std::to_string(i));
  gSystemVars[kS_PlayState] = 1;
  gTypingState = 0;
  gConfirmPanelType = kConfirmNone;
  gMouseX = gMouseY = 10;
  struct Case {
    int g56;
    int overlay;
  } cases[] = {{1, kOverlayBacklog}, {0, kOverlayPageReplay}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.g56);
    gSettings[kG_WheelBacklog] = c.g56;
    gWheelDelta = 1;
    EXPECT_TRUE(OnMouseWheel());
    EXPECT_EQ(gOverlayScreen, c.overlay);
    EXPECT_EQ(gBacklogStep, 1);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(OnMouseWheel());
    EXPECT_EQ(gBacklogStep, 4);
    if (c.overlay == kOverlayPageReplay) {
      EXPECT_EQ(gBgName, "S102");
    }
    gWheelDelta = -1;
    EXPECT_TRUE(OnMouseWheel());
    EXPECT_EQ(gBacklogStep, 3);
    if (c.overlay == kOverlayPageReplay) {
      EXPECT_EQ(gBgName, "S103");
    }
    if (c.overlay == kOverlayBacklog) CloseTextBacklog();
    else ClosePageReplayBacklog();
  }
  gSystemVars[kS_PlayState] = 0;
  gSettings[kG_WheelBacklog] = 0;
}

TEST_F(Backlog, FewerLinesThanRowsShowFromTheTopWithTheThumbAtItsStart) {
  File("one", ",");
  OpenTextBacklog();
  EXPECT_EQ(TextBacklogLines(), (std::vector<std::string>{"one"}));
  EXPECT_EQ(TextBacklogRowVoices().size(), 4u);
  Wheel(1);
  EXPECT_EQ(gBacklogStep, 1);  // one line: nothing to scroll
}

TEST_F(Backlog, TheThumbDraggedToTheEndsOfItsTrack) {
  for (int i = 0; i < 10; ++i) File("page" + std::to_string(i), ",");
  gBacklogImages[1] = KitCreateSoftImage(8, 6);  // the thumb, 6 high
  gBacklogImages[0] = KitCreateSoftImage(8, 60);  // the bar, 8 wide
  OpenTextBacklog();
  gMouseX = 62;
  gMouseY = 12;  // on the thumb's zone
  HoverTextBacklog();
  ClickTextBacklog(1);
  gMouseY = -100;  // above the track: the oldest lines
  HoverTextBacklog();
  EXPECT_EQ(gBacklogStep, 10 - 4 + 2);
  gMouseY = 500;   // below it: the newest
  HoverTextBacklog();
  EXPECT_EQ(gBacklogStep, 1);
  ReleaseTextBacklogDrag();
  gMouseY = -100;
  HoverTextBacklog();
  EXPECT_EQ(gBacklogStep, 1);  // no longer dragged
  KitDeleteSoftImage(gBacklogImages[0]);
  KitDeleteSoftImage(gBacklogImages[1]);
  gBacklogImages[0] = gBacklogImages[1] = -1;
}

TEST_F(Backlog, ZeroLayoutValuesOpenWithoutRows) {
  gGameConfig[kC_BacklogLineHeight] = 0;
  gGameConfig[kC_BacklogTrackLength] = 0;
  gWindowPitchWidth = 0;
  File("a long page that would need many rows", "HANA,V1");
  OpenTextBacklog();
  EXPECT_TRUE(TextBacklogRowVoices().empty());
  EXPECT_EQ(TextBacklogLines().size(), 1u + 37u);  // the speaker row, then one character a row
  ClickTextBacklog(1);
  ClickTextBacklog(2);
  EXPECT_EQ(gOverlayScreen, kOverlayNone);
}

// Three stored pages on three backgrounds: the replay opens on the newest, steps back to the first
// and no further, forward again, and the next step forward closes it with the scene as it was.
TEST_F(Backlog, PageReplayStepsThroughThePagesAndRestoresTheScene) {
  RecordedSound sound;
  File("one", "HANA,V1", "S100");
  File("two", ",", "S010,1500,100,200");
  File("three", ",", "S001");
  ChangeBackground("S777", -1);
  gMessageLines = {"now"};
  gNamePlateText = "TOUYA";
  gCurrentTextColour = 0xFFFFFFFF;
  const auto before = gSystemVars;
  OpenPageReplayBacklog();
  EXPECT_EQ(gOverlayScreen, kOverlayPageReplay);
  EXPECT_EQ(gBgName, "S001");
  EXPECT_EQ(sound.PathOf(gVoiceHandle), "");  // the page had no voice
  Wheel(1);
  EXPECT_EQ(gBgName, "S010");
  EXPECT_EQ(gSystemVars[kS_BgZoom + 1], 1500);
  Wheel(1);
  EXPECT_EQ(gBgName, "S100");
  EXPECT_EQ(gNamePlateText, "HANA");
  EXPECT_EQ(sound.PathOf(gVoiceHandle), "tv_cv\\V1.ogg");  // replayed with the page
  Wheel(1);
  EXPECT_EQ(gBacklogStep, 3);  // the first page is the oldest
  Wheel(-1);
  EXPECT_EQ(gBgName, "S010");
  PageReplayClick(1);
  EXPECT_EQ(gBgName, "S001");
  Wheel(-1);
  EXPECT_EQ(gOverlayScreen, kOverlayNone);
  EXPECT_EQ(gBgName, "S777");
  EXPECT_EQ(gNamePlateText, "TOUYA");
  EXPECT_EQ(gMessageLines, std::vector<std::string>{"now"});
  for (int i = kS_BgZoom; i < kS_BgZoom + 5; ++i) EXPECT_EQ(gSystemVars[i], before[i]) << i;
}

TEST_F(Backlog, PageReplayOfAnEmptyBacklogChangesNothing) {
  ChangeBackground("S777", -1);
  OpenPageReplayBacklog();
  EXPECT_EQ(gBgName, "S777");
  Wheel(1);
  EXPECT_EQ(gBacklogStep, 1);
  PageReplayClick(2);
  EXPECT_EQ(gOverlayScreen, kOverlayNone);
  EXPECT_EQ(gBgName, "S777");
}

TEST_F(Backlog, AStoredSpriteLineFillsAtMostFiveSlots) {
  File("one", ",", "S100", "A,B,C,D,E,F,G,42");
  OpenPageReplayBacklog();
  EXPECT_EQ(gStandingCount, 5);
  EXPECT_EQ(gSpriteNames[4], "E");
  EXPECT_EQ(gLastSprSourceLine, 42);
  PageReplayClick(2);
  EXPECT_EQ(gStandingCount, 0);
}

}  // namespace
