// The staff roll: slots from the game height, lines that rise one pixel a pass and fade in and out,
// line requests by the interval, the fast-forward after the game's completion, the pause, the
// cross-fading pictures, the end's fade back to message mode, and a graphics rebuild mid-roll.
#include <filesystem>
#include <fstream>

#include "game/Gamemain.h"
#include "screens/System.h"
#include "screens/Roll.h"
#include "screens/Roll_state.h"
#include "../fixtures/screens_fixture.h"

namespace {

class StaffRoll : public ScreenGame {
 protected:
  void SetUp() override {
    ScreenGame::SetUp();
    gGameConfig[kC_Pitch] = 24;  // font size: a line of n bytes is n x 12 + 20 wide
    Pictures({
        {"RA", PictureEntry(SolidPixels(100, 100, 0, 0, 200), 100, 100)},
        {"RB", PictureEntry(SolidPixels(100, 100, 200, 0, 0), 100, 100)},
    });
  }
  void TearDown() override {
    StartStaffRoll(0, 1000, 40);  // frees what the test's roll holds
    for (StaffRollPicture& p : gStaffRoll.pictures) p.name.clear();
    gGameMode = kModeMessage;
    ScreenGame::TearDown();
  }
  static void Passes(int n) {
    for (int i = 0; i < n; i++) {
      gFramesBehind = 0;
      StaffRollTick();
    }
  }
  static const StaffRollLine& Line(int slot) { return gStaffRoll.lines[slot]; }
};

TEST_F(StaffRoll, StartTakesItsSlotsFromTheGameHeight) {
  struct Case {
    int height, lineHeight, slots;
  };
  for (const Case c : {Case{600, 40, 25}, Case{720, 40, 28}, Case{600, 0, 25}, Case{720, 7, 100},
                       Case{720, 255, 12}}) {
    SCOPED_TRACE(testing::Message() << c.height << " / " << c.lineHeight);
    gGameHeight = c.height;
    gStaffRollWantsLine = 0;
    gSystemVars[kS_MusicOnce] = 0;
    StartStaffRoll(320, 1000, c.lineHeight);
    EXPECT_EQ(gStaffRoll.slotCount, c.slots);
    EXPECT_EQ(gStaffRoll.lineHeight, c.lineHeight ? c.lineHeight : 40);
    EXPECT_EQ(gGameMode, kModeStaffRoll);
    EXPECT_EQ(gSystemVars[kS_MusicOnce], 1);
    EXPECT_EQ(gStaffRollWantsLine, 1);
    // Lines beyond the slots overwrite the oldest one, deleting it.
    const int graphs = KitGraphCount();
    for (int i = 0; i <= c.slots; i++) AddStaffRollLine("L" + std::to_string(i));
    EXPECT_EQ(gStaffRoll.ringIndex, 1);
    EXPECT_EQ(KitGraphCount(), graphs + c.slots);
  }
}

TEST_F(StaffRoll, LineFadesInRisesAndFadesOut) {
  gGameHeight = 600;
  StartStaffRoll(400, 30000, 40);
  AddStaffRollLine("AB");
  EXPECT_EQ(gStaffRollWantsLine, 0);
  const StaffRollLine& l = Line(1);
  ASSERT_NE(l.graph, -1);
  int w = 0, h = 0;
  KitGetSoftImageSize(l.image, &w, &h);
  EXPECT_EQ(w, 2 * 24 / 2 + 20);
  EXPECT_EQ(h, 40);
  EXPECT_EQ(l.x, 400 - 22);
  struct Check {
    int passes;  // in all since the line was added
    int y, alpha;
  };
  int done = 0;
  for (const Check c : {Check{0, 600, 1}, Check{1, 599, 3}, Check{126, 474, 253}, Check{127, 473, 255},
                        Check{472, 128, 255}, Check{473, 127, 254}, Check{599, 1, 2}}) {
    Passes(c.passes - done);
    done = c.passes;
    EXPECT_EQ(l.y, c.y) << c.passes;
    EXPECT_EQ(l.alpha, c.alpha) << c.passes;
  }
  Passes(1);
  EXPECT_EQ(l.image, -1);
  EXPECT_EQ(l.graph, -1);
  // A frame that fell behind catches up with one pass per frame it missed.
  AddStaffRollLine("C");
  gFramesBehind = 3;
  StaffRollTick();
  EXPECT_EQ(Line(2).y, 596);
  EXPECT_EQ(gFramesBehind, 0);
}

TEST_F(StaffRoll, IntervalRequestsTheNextLine) {
  struct Case {
    int hz, ms;
    int passes;  // until the request
  };
  for (const Case c : {Case{60, 1000, 61}, Case{0, 1000, 61}, Case{5000, 1000, 61}, Case{30, 1000, 31},
                       Case{60, 0, 1}, Case{60, -100, 1}}) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz, " << c.ms << " ms");
    gSystemVars[kS_RefreshRate] = c.hz;
    StartStaffRoll(640, c.ms, 40);
    AddStaffRollLine("");  // a gap clears the request like a line
    EXPECT_EQ(gStaffRollWantsLine, 0);
    Passes(c.passes - 1);
    EXPECT_EQ(gStaffRollWantsLine, 0);
    Passes(1);
    EXPECT_EQ(gStaffRollWantsLine, 1);
    EXPECT_EQ(gStaffRoll.elapsed, 0);
  }
}

TEST_F(StaffRoll, ClickFastForwardsOnlyAfterTheGameIsCompleted) {
  struct Case {
    bool completed;
    int behind;
    int rise;  // pixels in one frame after the click
  };
  for (const Case c : {Case{false, 0, 1}, Case{false, 2, 3}, Case{true, 0, 30}, Case{true, 5, 30}}) {
    SCOPED_TRACE(testing::Message() << c.completed << " " << c.behind);
    gFlagE.fill(0);
    if (c.completed) SetEFlag(999);
    StartStaffRoll(640, 30000, 40);
    AddStaffRollLine("X");
    ClickStaffRoll(kMouseLeft);
    gFramesBehind = c.behind;
    StaffRollTick();
    EXPECT_EQ(Line(1).y, 600 - c.rise);
  }
}

TEST_F(StaffRoll, PauseHoldsTheLinesButTheyStillFadeIn) {
  StartStaffRoll(640, 30000, 40);
  AddStaffRollLine("X");
  Passes(10);
  FreezeStaffRoll();
  AddStaffRollLine("Y");
  Passes(200);
  EXPECT_EQ(Line(1).y, 590);
  EXPECT_EQ(Line(1).alpha, 255);
  EXPECT_EQ(Line(2).y, 600);
  EXPECT_EQ(Line(2).alpha, 255);
}

TEST_F(StaffRoll, PicturesCrossFade) {
  StartStaffRoll(640, 30000, 40);
  SetStaffRollPicture("RA");
  EXPECT_EQ(gStaffRoll.currentPicture, 1);
  Passes(100);
  EXPECT_EQ(gStaffRoll.pictures[1].alpha, 100);
  Passes(200);
  EXPECT_EQ(gStaffRoll.pictures[1].alpha, 255);
  ComposeFrame();
  EXPECT_EQ(At(50, 50), 0xC80000u);
  SetStaffRollPicture("RB");
  EXPECT_EQ(gStaffRoll.currentPicture, 0);
  Passes(100);
  EXPECT_EQ(gStaffRoll.pictures[0].alpha, 100);
  EXPECT_EQ(gStaffRoll.pictures[1].alpha, 155);
  ComposeFrame();
  // Picture 1 is drawn over picture 0: blue fading in under red fading out.
  const uint32_t mixed = At(50, 50);
  EXPECT_NEAR(int(mixed >> 16), 200 * 155 / 255, 3);
  EXPECT_NEAR(int(mixed & 0xFF), 200 * 100 / 255 * 100 / 255, 3);
  Passes(155);
  EXPECT_EQ(gStaffRoll.pictures[1].alpha, 0);
  ComposeFrame();
  EXPECT_EQ(At(50, 50), 0x0000C8u);
}

TEST_F(StaffRoll, EndFadesEverythingOutAndReturnsToTheStory) {
  StartStaffRoll(100, 30000, 40);
  SetStaffRollPicture("RA");
  Passes(255);
  AddStaffRollLine("XXXXXXXXXXX");  // 152 wide, at x 24
  Passes(200);                     // y 400, alpha 255
  gSystemVars[kS_MusicOnce] = 1;
  gWaitReason = kWaitPage;
  EndStaffRoll();
  EXPECT_EQ(Line(1).image, -1);
  ASSERT_NE(Line(1).graph, -1);
  EXPECT_EQ(gStaffRoll.pictures[1].image, -1);
  Passes(50);
  EXPECT_EQ(Line(1).y, 400);  // the lines stand still
  EXPECT_EQ(gStaffRollWantsLine, 0);
  AddStaffRollLine("late");  // nothing more is added
  EXPECT_EQ(Line(2).graph, -1);
  // f runs 255 .. 1 while the roll stays, then the 256th frame returns to message mode.
  ComposeFrame();
  EXPECT_EQ(gStaffRoll.ended, 2);
  EXPECT_NEAR(int(At(50, 50) >> 16), 200 * 255 / 256, 2);
  EXPECT_NE(At(30, 410), 0u);  // the line is still drawn
  for (int i = 1; i < 255; i++) DrawStaffRoll();
  EXPECT_EQ(gGameMode, kModeStaffRoll);
  ComposeFrame();
  EXPECT_EQ(gGameMode, kModeMessage);
  EXPECT_EQ(gSystemVars[kS_MusicOnce], 0);
  EXPECT_EQ(gStaffRoll.ended, 0);
  EXPECT_EQ(gWaitReason, kWaitNone);
  EXPECT_EQ(Line(1).graph, -1);
  EXPECT_EQ(gStaffRoll.pictures[1].graph, -1);
}

// A way out of the roll's script (the title, a load, a drop, a replay's end) ends the roll at
// once, running or fading out, and frees what it holds: the story after it must not be shown as
// roll lines. Returning to script mode alone, as GAMECLR does, keeps it.
TEST_F(StaffRoll, TheWaysOutOfItsScriptEndTheRoll) {
  for (bool ended : {false, true}) {
    SCOPED_TRACE(ended);
    StartStaffRoll(100, 30000, 40);
    SetStaffRollPicture("RA");
    AddStaffRollLine("XXXXXXXXXXX");
    Passes(200);
    if (ended) EndStaffRoll();
    ReturnToScriptMode();
    EXPECT_EQ(gGameMode, kModeStaffRoll);
    EXPECT_NE(Line(1).graph, -1);
    CloseStaffRoll();
    EXPECT_EQ(gGameMode, kModeMessage);
    EXPECT_EQ(gSystemVars[kS_MusicOnce], 0);
    EXPECT_EQ(gStaffRoll.ended, 0);
    EXPECT_EQ(gStaffRollWantsLine, 0);
    for (const StaffRollLine& line : gStaffRoll.lines) EXPECT_EQ(line.graph, -1);
    for (const StaffRollPicture& p : gStaffRoll.pictures) EXPECT_EQ(p.graph, -1);
    ComposeFrame();
    EXPECT_EQ(At(50, 50), 0u);
  }
  // Outside the roll it changes nothing.
  gGameMode = kModeChoice;
  CloseStaffRoll();
  EXPECT_EQ(gGameMode, kModeChoice);
}

// GAMECLR in the roll marks the game completed and returns to script mode, and the roll goes on:
// its lines keep rising, the next line comes, and the end fades it out into the story.
TEST_F(StaffRoll, TheRollGoesOnThroughGameClear) {
  Scripts({{"_start", {"@ROLLMODE 1,640,200,0", "@BG RA", "一行目", "@GAMECLR", "二行目", "@ROLLMODE 0", "!V1 = 1",
                       "@GAME"}}});
  gVarV[1] = 0;
  ASSERT_EQ(LoadScriptIntoSlot("_start", 0), 0);
  int frames = 0;
  for (; frames < 200 && !TestEFlag(999); frames++) Frames(1);
  ASSERT_TRUE(TestEFlag(999));
  EXPECT_EQ(gGameMode, kModeStaffRoll);
  EXPECT_EQ(gConfirmPanelType, kConfirmNone);
  const int y = Line(1).y;
  ASSERT_NE(Line(1).graph, -1);
  Frames(3);
  EXPECT_EQ(gGameMode, kModeStaffRoll);
  EXPECT_LT(Line(1).y, y);
  ComposeFrame();
  EXPECT_NE(At(50, 50), 0u);  // the picture still shows
  bool secondLine = false;
  for (; frames < 3000 && !(gGameMode == kModeMessage && gVarV[1] == 1); frames++) {
    Frames(1);
    ASSERT_EQ(gConfirmPanelType, kConfirmNone) << frames;
    secondLine = secondLine || gStaffRoll.ringIndex == 2;
  }
  EXPECT_TRUE(secondLine);
  EXPECT_EQ(gVarV[1], 1);
}

TEST_F(StaffRoll, RebuildMidRollKeepsLinesAndPictures) {
  StartStaffRoll(100, 30000, 40);
  SetStaffRollPicture("RA");
  Passes(255);
  AddStaffRollLine("XXXXXXXXXXX");
  Passes(200);
  ComposeFrame();
  const uint32_t line = At(30, 410), picture = At(50, 50);
  ASSERT_NE(line, 0u);
  ASSERT_EQ(picture, 0xC80000u);
  FlushGraphics(0);
  RecreateAllGraphs(1);
  ComposeFrame();
  EXPECT_EQ(At(30, 410), line);
  EXPECT_EQ(At(50, 50), picture);
  // A restarted roll frees every graph the earlier one held.
  const int before = KitGraphCount();
  StartStaffRoll(100, 30000, 40);
  EXPECT_EQ(KitGraphCount(), before - 2);
}

// The roll as a script runs it through the frame: lines one at a time, a gap, two pictures, a
// pause, the end and the story after it.
TEST_F(StaffRoll, ScriptDrivesTheRollToItsEnd) {
  Scripts({{"_start",
            {"@ROLLMODE 1,640,200,0", "@BG RA", "一行目", "", "二行目", "@BGKEEP RB", "@SLEEP 100", "三行目",
             "@ROLLMODE 0", "!V1 = 1", "@GAME", "!V2 = 1", "@GAME"}}});
  ASSERT_EQ(LoadScriptIntoSlot("_start", 0), 0);
  Frames(1);
  ASSERT_EQ(gGameMode, kModeStaffRoll);
  EXPECT_EQ(gStaffRoll.slotCount, 720 / 40 + 10);
  EXPECT_EQ(gStaffRoll.ringIndex, 0);  // BG yields in the roll before the first line
  EXPECT_EQ(gStaffRoll.currentPicture, 1);
  int frames = 1;
  std::vector<int> lineAt;  // frame at which each slot got its line
  while (frames < 2000 && !(gGameMode == kModeMessage && gVarV[1] == 1)) {
    const int ring = gStaffRoll.ringIndex;
    Frames(1);
    frames++;
    if (gStaffRoll.ringIndex != ring) lineAt.push_back(frames);
  }
  ASSERT_EQ(gGameMode, kModeMessage);
  EXPECT_EQ(gVarV[2], 0);  // the record after the end's GAME has not run yet
  ASSERT_EQ(lineAt.size(), 4u);  // three lines and a gap
  EXPECT_EQ(gStaffRoll.frozen, 1);
  EXPECT_EQ(gStaffRoll.currentPicture, 0);
  // The lines came one interval apart (13 passes at 166 a pass, plus the page wait's frame).
  EXPECT_GE(lineAt[1] - lineAt[0], 13);
  EXPECT_LE(lineAt[1] - lineAt[0], 15);
  Frames(1);
  EXPECT_EQ(gVarV[2], 1);
}

// The roll draws no screen or panel: a command of the roll's script that would open one (the exit
// question, the name entry, the load screen, the settings) opens none, and the roll runs on to its
// end and the story after it. EXITGAME still writes the common data first. Nor does the notice that
// the common data could not be written open: the roll would hide it while it took the next clicks.
TEST_F(StaffRoll, ScriptOpensNoScreenInTheRoll) {
  std::filesystem::create_directory("save");
  std::ofstream("not-a-folder") << "x";
  struct Case {
    const char* command;
    bool writable;  // the save folder can be written
  };
  const Case cases[] = {{"@EXITGAME", true}, {"@SETNAME ,0", true}, {"@LOAD 0", true},
                        {"@CONFIG", true},   {"@EXITGAME", false},  {"@GAMECLR", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << (c.writable ? "" : ", the save folder cannot be written"));
    gSaveDir = c.writable ? "save" : "not-a-folder/save";
    std::filesystem::remove("save/save00.sav");
    Scripts({{"_start", {"@ROLLMODE 1,640,200,0", "一行目", c.command, "二行目", "@ROLLMODE 0", "!V1 = 1", "@GAME"}}});
    gVarV[1] = 0;
    ASSERT_EQ(LoadScriptIntoSlot("_start", 0), 0);
    int frames = 0;
    for (; frames < 3000 && !(gGameMode == kModeMessage && gVarV[1] == 1); frames++) {
      Frames(1);
      ASSERT_EQ(gOverlayScreen, kOverlayNone) << frames;
      ASSERT_EQ(gConfirmPanelType, kConfirmNone) << frames;
    }
    EXPECT_EQ(gVarV[1], 1);
    EXPECT_EQ(gGameMode, kModeMessage);
    EXPECT_EQ(std::filesystem::exists("save/save00.sav"), c.writable && std::string(c.command) == "@EXITGAME");
  }
}

}  // namespace
