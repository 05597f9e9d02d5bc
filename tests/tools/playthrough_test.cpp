// The sample game played through by hand, in three runs of the runner over one game folder: each
// run ends by the game's own quit (the exit question answered yes, or the window closed), and the
// next starts the player again on the same folder with the save files the last one left.
//
// 1. A first start: back to the title from the window menu and the story begun from it; the page
//    replay, the text backlog (Backspace and the right-click popup), the settings screen (window
//    menu and quick button), the save screen (slot 1) and a quick save; Ctrl skips the harbour,
//    the voiced backlog pages, the cast, the storm's transitions; the picture select; a save at the
//    first choice (slot 2), a choice, a right click answering the second with its CANCEL option;
//    the exit question from the window menu, answered yes.
// 2. Started again: slot 2 loaded from the window menu, the other choices; the movie, ended by a
//    click; the monster dictionary paged and closed; the settings screen of the story; a save at
//    the click map (slot 3) and the lighthouse picked; the staff roll; the name entry; the end's
//    exit question answered no; the extras: a gallery picture, the scene replay ended from the
//    window menu, the music room, the character viewer; the title, whose "continue" loads slot 1.
// 3. Started again: the quick save loaded from the popup; maximised from the window menu, the
//    settings opened from the top bar, back to the window by W (the page's text stays); slot 3
//    loaded from the window menu, the pier picked; the staff roll runs fast on a click now that
//    the game is cleared; the exit question answered yes.
//
// Six frames are compared with stored images (the golden test's tolerance). The window of the
// sample game shows in some of them: after an intended change to its look, retake them with
// TOLV_UPDATE_GOLDEN=1 and look at each.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/SampleGame.h"
#include "../fixtures/Golden.h"
#include "../fixtures/Player.h"

namespace fs = std::filesystem;

namespace {

// What a trace row should show; -1 and an empty script match anything.
struct State {
  int mode = -1, overlay = -1, panel = -1, wait = -1;
  std::string script;
  State& Mode(int v) { return mode = v, *this; }
  State& Overlay(int v) { return overlay = v, *this; }
  State& Panel(int v) { return panel = v, *this; }
  State& Wait(int v) { return wait = v, *this; }
  State& Script(const std::string& v) { return script = v, *this; }
};

bool Matches(const TraceLine& t, const State& s) {
  return (s.mode < 0 || t.mode == s.mode) && (s.overlay < 0 || t.overlay == s.overlay) &&
         (s.panel < 0 || t.confirm == s.panel) && (s.script.empty() || t.script == s.script) &&
         (s.wait < 0 || t.wait == s.wait);
}

// The first frame in [from, to) whose row matches; -1 when none does.
int Reaches(const std::vector<TraceLine>& rows, int from, int to, const State& s) {
  for (int f = std::max(from, 0); f < to && f < int(rows.size()); ++f)
    if (Matches(rows[f], s)) return f;
  return -1;
}

class Playthrough : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(box_.ok());
    game_ = (box_.root() / "game").string();
    std::string error;
    ASSERT_TRUE(CopySampleGame(game_, &error)) << error;
  }
  void TearDown() override {
    if (HasFailure()) box_.Keep();  // for a look
  }

  // One run of the player over the game folder with the input, for at most `frames` frames; the
  // trace's rows (one a frame, from 0). Each shot's frame is compared with its stored image.
  std::vector<TraceLine> Play(const std::string& name, const std::string& input, int frames,
                              const std::vector<GoldenShot>& shots = {}) {
    PlayArgs play = PlayArgs().Name(name).Frames(frames).Input(input);
    for (const GoldenShot& s : shots) play.Shot(s.frame, s.goldenName);
    const Played played = PlayGame(box_, play);
    EXPECT_EQ(played.status, 0) << played.Log();
    for (const GoldenShot& s : shots) {
      SCOPED_TRACE(s.goldenName);
      MatchesGolden(box_.root() / s.goldenName, s.goldenName, 1280, 720);
    }
    return played.trace;
  }

  fs::path Save(const std::string& file) const { return fs::path(game_) / "save" / file; }

  ToolSandbox box_{"playthrough"};
  std::string game_;
};

// Expects row `frame` to show `state`.
#define EXPECT_ROW(rows, frame, state)                                       \
  do {                                                                       \
    ASSERT_LT(size_t(frame), (rows).size());                                 \
    EXPECT_TRUE(Matches((rows)[frame], (state))) << (rows)[frame];           \
  } while (0)

TEST_F(Playthrough, FromTheTitleToTheStaffRollAndBackWithSavesQuitsAndEveryScreen) {
  // ---- Run 1: a first start.
  const std::vector<TraceLine> first = Play("first", R"(
30 menu タイトルへ戻る
40 move 540 424
42 click 540 424 left     # yes: the title
110 move 640 260
112 click 640 260 left    # "from the beginning"
160 click 640 300 left
170 click 640 300 left
180 click 640 300 left
190 click 640 300 left
200 click 640 300 left
210 click 640 300 left
220 wheel 1               # the page replay
240 wheel -1
250 key backspace         # the text backlog
270 click 640 300 right
280 move 300 200
282 click 300 200 right   # the popup
290 move 320 270
300 click 320 270 left    # its backlog entry
310 click 640 300 right
320 menu 設定
340 move 1070 678
342 click 1070 678 left   # cancel
350 menu セーブ
360 move 50 70
362 click 50 70 left      # slot 1
380 click 640 300 right
390 move 810 685
392 click 810 685 left    # the CONFIG quick button
410 move 940 678
412 click 940 678 left    # OK
420 key s                 # quick save
440 keydown ctrl
700 keyup ctrl
710 move 900 200
720 click 900 200 left    # the rocks
790 keydown ctrl
810 keyup ctrl
820 menu セーブ
830 move 430 70
832 click 430 70 left     # slot 2, at the first choice
850 click 640 300 right
860 move 640 292
870 click 640 292 left    # the beach
910 click 640 300 left
970 click 640 300 right   # "not yet" (CANCEL)
1000 click 640 300 left
1020 menu ゲーム終了
1030 move 540 424
1032 click 540 424 left   # yes: the game ends
)",
                                                1500, {{109, "playthrough_title.png"}, {375, "playthrough_save.png"}});
  ASSERT_FALSE(first.empty());
  EXPECT_ROW(first, 35, State().Panel(3));  // back to the title?
  EXPECT_ROW(first, 109, State().Mode(2).Script("STITLE"));
  EXPECT_ROW(first, 120, State().Mode(1).Script("_START"));
  EXPECT_ROW(first, 230, State().Overlay(3));
  EXPECT_ROW(first, 245, State().Overlay(0));
  EXPECT_ROW(first, 260, State().Overlay(2));
  EXPECT_ROW(first, 275, State().Overlay(0));
  EXPECT_ROW(first, 305, State().Overlay(2));
  EXPECT_ROW(first, 315, State().Overlay(0));
  EXPECT_ROW(first, 330, State().Overlay(4));
  EXPECT_ROW(first, 345, State().Overlay(0));
  EXPECT_ROW(first, 355, State().Overlay(5));
  EXPECT_ROW(first, 385, State().Overlay(0).Wait(1));
  const TraceLine savedPage = first[385];  // slot 1 holds this page
  EXPECT_ROW(first, 405, State().Overlay(4));
  EXPECT_ROW(first, 415, State().Overlay(0));
  EXPECT_ROW(first, 425, State().Panel(6));  // "saved"
  // Ctrl skips on through the story's scenes to the picture select.
  int at = 440;
  for (const char* scene : {"HARBOUR", "BACKLOG", "CAST", "STORM", "MAP"}) {
    at = Reaches(first, at, 700, State().Script(scene));
    ASSERT_GE(at, 0) << scene << " not reached";
  }
  EXPECT_GE(Reaches(first, at, 700, State().Mode(4)), 0);
  EXPECT_ROW(first, 719, State().Mode(4).Script("MAP"));
  EXPECT_ROW(first, 815, State().Mode(2).Script("CHOICES"));
  const TraceLine firstChoice = first[815];
  EXPECT_ROW(first, 825, State().Overlay(5));
  EXPECT_ROW(first, 855, State().Mode(2).Overlay(0));
  EXPECT_ROW(first, 965, State().Mode(2));
  EXPECT_ROW(first, 995, State().Mode(1).Script("CHOICES").Wait(1));  // the CANCEL option's line
  EXPECT_ROW(first, 1025, State().Panel(2).Script("FILM"));
  EXPECT_LT(first.size(), 1100u) << "the game did not end";
  for (const char* file : {"save00.sav", "save01.sav", "save02.sav", "save81.sav", "save91.sav"})
    EXPECT_TRUE(fs::exists(Save(file))) << file;

  // ---- Run 2: started again on the same folder.
  const std::vector<TraceLine> second = Play("second", R"(
30 menu ロード
40 move 430 70
42 click 430 70 left      # slot 2
50 move 540 424
52 click 540 424 left     # yes: load
100 move 640 228
102 click 640 228 left    # the lamp room
140 click 640 300 left
190 click 640 292 left    # "rest a little"
230 click 640 300 left
300 click 640 300 left    # ends the movie
320 keydown ctrl
330 keyup ctrl
340 move 800 300
342 wheel -3
350 move 1160 360
352 click 1160 360 left   # the dictionary's next page
370 move 1200 670
372 click 1200 670 left   # its exit
380 keydown ctrl
390 keyup ctrl
400 move 940 678
402 click 940 678 left    # the settings' OK
410 keydown ctrl
416 keyup ctrl
418 menu セーブ
425 move 50 170
427 click 50 170 left     # slot 3, at the click map
440 click 640 300 right
460 move 300 280
470 click 300 280 left    # the lighthouse
1120 click 640 300 left
1140 text ナギサ
1145 key enter
1180 click 640 300 left
1200 move 740 424
1202 click 740 424 left   # no: on to the extras
1230 move 870 200
1232 click 870 200 left   # the panorama
1250 click 870 200 right
1260 move 390 40
1262 click 390 40 left    # the scenes
1280 move 180 200
1282 click 180 200 left   # the harbour's replay
1320 menu 回想終了
1330 move 540 424
1332 click 540 424 left
1360 move 630 40
1362 click 630 40 left    # the music room
1380 move 640 228
1382 click 640 228 left
1400 move 870 40
1402 click 870 40 left    # the characters
1420 move 1220 410
1422 click 1220 410 left
1430 move 1220 530
1432 click 1220 530 left
1440 move 915 348
1442 click 915 348 left
1460 move 1080 660
1462 click 1080 660 left  # hide
1480 click 640 300 left
1490 click 640 300 right  # leaves for the title
1530 move 640 324
1532 click 640 324 left   # "continue"
1550 move 50 70
1552 click 50 70 left     # slot 1
1560 move 540 424
1562 click 540 424 left
1640 close
)",
                                                 1800,
                                                 {{365, "playthrough_dictionary.png"},
                                                  {465, "playthrough_clickmap.png"},
                                                  {1455, "playthrough_characters.png"}});
  ASSERT_FALSE(second.empty());
  EXPECT_ROW(second, 35, State().Overlay(5));
  EXPECT_ROW(second, 45, State().Panel(7));  // load?
  const int loaded = Reaches(second, 53, 100, State().Mode(2).Script("CHOICES"));
  ASSERT_GE(loaded, 0);
  EXPECT_EQ(second[loaded].position, firstChoice.position);
  const int movie = Reaches(second, 230, 300, State().Script("FILM"));
  ASSERT_GE(movie, 0);
  EXPECT_EQ(second[290].blocking, 1);  // the movie plays
  EXPECT_EQ(second[305].blocking, 0);  // the click ended it
  EXPECT_ROW(second, 335, State().Overlay(6).Script("DICT"));
  EXPECT_ROW(second, 376, State().Overlay(0));
  EXPECT_ROW(second, 395, State().Overlay(4).Script("SETTINGS"));
  EXPECT_ROW(second, 405, State().Overlay(0));
  EXPECT_ROW(second, 420, State().Mode(3).Overlay(5).Script("CAPE"));
  EXPECT_ROW(second, 445, State().Mode(3).Overlay(0));
  const int roll = Reaches(second, 470, 500, State().Mode(7).Script("ROLL"));
  ASSERT_GE(roll, 0);
  const int rollEnd = Reaches(second, roll, 1120, State().Mode(1));
  ASSERT_GE(rollEnd, 0) << "the staff roll did not end";
  EXPECT_ROW(second, 1142, State().Panel(1).Script("KEEPER"));  // the name entry
  EXPECT_ROW(second, 1160, State().Panel(0).Wait(1));
  EXPECT_ROW(second, 1190, State().Panel(2));  // leave the game?
  EXPECT_ROW(second, 1240, State().Mode(5).Script("EXTRAS"));
  EXPECT_ROW(second, 1300, State().Mode(1).Script("HARBOUR"));  // the replay
  EXPECT_ROW(second, 1325, State().Panel(8));                    // end it?
  EXPECT_ROW(second, 1350, State().Mode(5).Script("EXTRAS"));
  EXPECT_ROW(second, 1485, State().Mode(5).Script("EXTRAS"));
  EXPECT_ROW(second, 1525, State().Mode(2).Script("STITLE"));
  EXPECT_ROW(second, 1545, State().Overlay(5).Script("STITLE"));
  EXPECT_ROW(second, 1555, State().Panel(7));
  EXPECT_GE(Reaches(second, 1563, 1640, State().Overlay(0).Script(savedPage.script).Wait(1)), 0);
  EXPECT_EQ(second[1635].position, savedPage.position);
  EXPECT_LT(second.size(), 1700u) << "the window did not close";
  EXPECT_NE(ReadFile(box_.root() / "config/tolv/TolvSample.ini").find("NAME1=ナギサ"), std::string::npos);
  EXPECT_TRUE(fs::exists(Save("save03.sav")));

  // ---- Run 3: started again; the game is now cleared.
  const std::vector<TraceLine> third = Play("third", R"(
30 move 300 200
32 click 300 200 right    # the popup
40 move 320 310
42 click 320 310 left     # its quick load
90 menu 最大化
100 move 400 5
110 move 550 10
120 click 550 10 left     # the top bar's settings
140 move 1070 678
142 click 1070 678 left   # cancel
150 key w                 # back to the window
200 menu ロード
210 move 50 170
212 click 50 170 left     # slot 3
220 move 540 424
222 click 540 424 left
280 move 980 500
290 click 980 500 left    # the pier
360 click 640 300 left    # hurries the roll
730 click 640 300 left
760 key enter
800 click 640 300 left
820 move 540 424
822 click 540 424 left    # yes: the game ends
)",
                                                1000, {{115, "playthrough_topbar.png"}});
  ASSERT_FALSE(third.empty());
  EXPECT_ROW(third, 85, State().Overlay(0).Script(savedPage.script).Wait(1));  // the quick save's page
  EXPECT_EQ(third[85].position, savedPage.position);
  EXPECT_ROW(third, 125, State().Overlay(4));
  EXPECT_ROW(third, 145, State().Overlay(0));
  EXPECT_ROW(third, 215, State().Panel(7));
  EXPECT_ROW(third, 270, State().Mode(3).Script("CAPE"));
  const int roll3 = Reaches(third, 290, 320, State().Mode(7));
  ASSERT_GE(roll3, 0);
  const int rollEnd3 = Reaches(third, roll3, 730, State().Mode(1));
  ASSERT_GE(rollEnd3, 0);
  EXPECT_LT(rollEnd3 - roll3, rollEnd - roll - 100);  // a cleared game's roll hurries on a click
  EXPECT_ROW(third, 750, State().Panel(1).Script("KEEPER"));
  EXPECT_ROW(third, 810, State().Panel(2));
  EXPECT_LT(third.size(), 900u) << "the game did not end";
}

}  // namespace
