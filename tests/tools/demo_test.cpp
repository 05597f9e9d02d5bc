// The sample game, built by mkgame, starts through the whole start-up sequence into `_start`.
#include <gtest/gtest.h>

#include "../fixtures/Files.h"
#include "../fixtures/Images.h"
#include "../fixtures/Player.h"
#include "../fixtures/SampleGame.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(SampleGame, BuildsRunsIntoItsFirstPageAndAutoPlays) {
  const ToolSandbox box("demo");
  ASSERT_TRUE(box.ok());
  const fs::path& root = box.root();
  const std::string game = (root / "game").string();

  std::string error;
  ASSERT_TRUE(CopySampleGame(game, &error)) << error;
  for (const char* file : {"_CONFIG.TVX", "tv_scr.tvx", "tv_gra.tvx"}) {
    EXPECT_TRUE(fs::exists(root / "game" / file)) << file;
  }

  // Leak detection on and no suppressions: the player frees what it asks the system libraries
  // for (a sanitizer build exits non-zero on a leak; other builds ignore these settings).
  const Played first =
      PlayGame(box, PlayArgs().Frames(120).Prefix("ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=print_suppressions=0"));
  ASSERT_EQ(first.status, 0) << first.Log();
  // 120 frames of `_start` in message mode; its first text line waits for a click on its page.
  EXPECT_EQ(std::count(first.traceText.begin(), first.traceText.end(), '\n'), 120);
  ASSERT_EQ(first.trace.size(), 120u) << first.traceText;
  const TraceLine last = first.trace.back();
  EXPECT_EQ(last, (TraceLine{119, 1, 0, 1, 0, 0, "_START", last.position}));

  // With automatic mode on (the A key), the pages turn by themselves.
  // A first start again: the common save data the first run wrote would bring its read lines.
  fs::remove_all(root / "game" / "save");
  const Played automatic = PlayGame(box, PlayArgs().Name("auto").Frames(400).Input("5 key a\n"));
  ASSERT_EQ(automatic.status, 0) << automatic.Log();
  ASSERT_FALSE(automatic.trace.empty()) << automatic.traceText;
  EXPECT_GT(automatic.trace.back().position, last.position) << automatic.traceText;
}

}  // namespace

namespace {

// Scripts call and jump across each other through the archives, and reach the values they test.
TEST(RunnerEndToEnd, ScriptsCallAndJumpAcrossTheVolume) {
  const ToolSandbox box("e2e");
  ASSERT_TRUE(box.ok());
  const fs::path& root = box.root();
  fs::create_directories(root / "src" / "scripts");
  std::ofstream(root / "src" / "config.txt") << "size_preset = 0\n";
  std::ofstream(root / "src" / "scripts" / "_start.txt")
      << "!V1 = 2\n@CALL lib\n@IF V1 == 7 @JMP fin\n@JMP bad\n";
  std::ofstream(root / "src" / "scripts" / "lib.txt") << "!V1 = V1 * 3 + 1\n@RETURN\n";
  std::ofstream(root / "src" / "scripts" / "fin.txt") << ":wait\n@SLEEP 1000\n@GO wait\n";
  std::ofstream(root / "src" / "scripts" / "bad.txt") << ":wait\n@SLEEP 1000\n@GO wait\n";
  const ToolRun built = RunTool(box, "mkgame src game");
  ASSERT_EQ(built.status, 0) << built.Log();
  const Played played = PlayGame(box, PlayArgs().Frames(3));
  ASSERT_EQ(played.status, 0) << played.Log();
  const TraceLine last = played.At(2);
  EXPECT_EQ(last, (TraceLine{2, 1, 0, 0, 0, 0, "FIN", last.position})) << played.traceText;
}

}  // namespace

namespace {

// Dropped onto the window, the scenes "dict", "map" and "roll" of the sample game open the monster
// dictionary (paged, scrolled and closed by the input), choose a picture, and run the staff roll
// to its end.
TEST(SampleGame, DictionaryPictureSelectAndStaffRollScenes) {
  const ToolSandbox box("demo_screens");
  ASSERT_TRUE(box.ok());
  std::string error;
  ASSERT_TRUE(CopySampleGame(box.root() / "game", &error)) << error;

  // Plays the game for `frames` frames with the input lines; the trace's lines.
  const auto play = [&](const std::string& name, const std::string& input, int frames) {
    const Played played = PlayGame(box, PlayArgs().Name(name).Frames(frames).Input(input));
    EXPECT_EQ(played.status, 0) << played.Log();
    return played.trace;
  };

  std::vector<TraceLine> rows = play("dict", "1 drop dict\n8 move 800 300\n10 wheel -3\n20 move 1160 360\n"
                                            "22 click 1160 360 left\n30 move 1200 670\n32 click 1200 670 left\n", 40);
  ASSERT_EQ(rows.size(), 40u);
  EXPECT_EQ(rows[10].overlay, 6);  // open while the input pages and scrolls
  EXPECT_EQ(rows[30].overlay, 6);
  EXPECT_EQ(rows[39].overlay, 0);  // the exit closed it; the story goes on
  EXPECT_EQ(rows[39].script, "DICT");

  // The picture select: the second tile chosen, zoomed, faded; the story goes on after MAP.
  rows = play("map", "1 drop map\n20 move 900 200\n30 click 900 200 left\n", 100);
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows[30].mode, 4);
  EXPECT_EQ(rows[80].mode, 4);  // zooming, held, fading
  EXPECT_EQ(rows[99].mode, 1);
  EXPECT_EQ(rows[99].script, "MAP");

  rows = play("roll", "1 drop roll\n", 660);
  ASSERT_EQ(rows.size(), 660u);
  const auto roll = std::find_if(rows.begin(), rows.end(), [](const TraceLine& r) { return r.mode == 7; });
  ASSERT_NE(roll, rows.end());
  const auto back = std::find_if(roll, rows.end(), [](const TraceLine& r) { return r.mode != 7; });
  ASSERT_NE(back, rows.end()) << "the roll did not end";
  EXPECT_GT(back - roll, 256);  // at least the fade after the end
  EXPECT_EQ(back->mode, 1);
  EXPECT_EQ(rows.back().mode, 1);
  EXPECT_EQ(rows.back().script, "ROLL");
}

// The keeper's scene of the sample game: the name typed into the name entry is stored and spoken
// on the next page; at the end "no" to leaving goes on to the extras.
TEST(SampleGame, KeeperNameEntryExitAndTitle) {
  const ToolSandbox box("demo_keeper");
  ASSERT_TRUE(box.ok());
  const fs::path& root = box.root();
  std::string error;
  ASSERT_TRUE(CopySampleGame(root / "game", &error)) << error;
  // The panel: 400 x 200 in the middle of 1280 x 720, "no" at (680, 404).
  const Played played = PlayGame(box, PlayArgs().Frames(90).Input(
                                          "1 drop keeper\n15 text ナギサ\n18 key enter\n60 click 600 300 left\n"
                                          "70 move 700 420\n72 click 700 420 left\n"));
  ASSERT_EQ(played.status, 0) << played.Log();
  const std::vector<TraceLine>& rows = played.trace;
  ASSERT_EQ(rows.size(), 90u);
  EXPECT_EQ(rows[12].confirm, 1);  // the name entry, once the background's transition ended
  EXPECT_EQ(rows[25].confirm, 0);  // closed by Enter; the named page waits
  EXPECT_EQ(rows[65].confirm, 2);  // the exit question
  EXPECT_EQ(rows[89].confirm, 0);
  EXPECT_EQ(rows[89].mode, 5);
  EXPECT_EQ(rows[89].script, "EXTRAS");
  EXPECT_EQ(ReadFile(root / "config/tolv/TolvSample.ini").find("NAME1=ナギサ") != std::string::npos, true)
      << ReadFile(root / "config/tolv/TolvSample.ini");
}

// The extras of the sample game, after the harbour scene (which unlocks its replay): a gallery
// picture fitted to the screen, the scene replay and its return to the page, a track of the music
// room, the character viewer's steps, veil and hiding, and a right click that leaves for the title.
TEST(SampleGame, ExtrasGalleryReplayMusicAndCharacters) {
  const ToolSandbox box("demo_extras");
  ASSERT_TRUE(box.ok());
  const fs::path& root = box.root();
  std::string error;
  ASSERT_TRUE(CopySampleGame(root / "game", &error)) << error;
  const std::string input = "1 drop harbour\n20 click 640 300 left\n30 click 640 300 left\n"
                                "40 click 640 300 left\n70 drop extras\n"
                                "90 move 870 200\n92 click 870 200 left\n110 click 870 200 right\n"  // the panorama
                                "120 move 390 40\n122 click 390 40 left\n130 move 180 200\n"      // scenes
                                "140 click 180 200 left\n170 click 640 300 left\n180 click 640 300 left\n195 click 640 300 left\n"
                                "250 move 630 40\n252 click 630 40 left\n260 move 640 228\n"      // music
                                "262 click 640 228 left\n290 move 870 40\n292 click 870 40 left\n"  // characters
                                "310 move 1220 410\n312 click 1220 410 left\n330 move 1220 530\n"
                                "332 click 1220 530 left\n340 move 915 348\n342 click 915 348 left\n"
                                "350 move 1080 660\n352 click 1080 660 left\n370 click 640 300 left\n"
                                "380 click 640 300 right\n";
  const fs::path shots = root / "shots";
  fs::create_directories(shots);
  const Played played = PlayGame(
      box, PlayArgs().Frames(400).Input(input).Shot(100, "shots/picture.png").Shot(345, "shots/characters.png"));
  ASSERT_EQ(played.status, 0) << played.Log();
  const std::vector<TraceLine>& rows = played.trace;
  ASSERT_EQ(rows.size(), 400u);
  EXPECT_EQ(rows[100].mode, 5);  // the gallery with a picture shown
  EXPECT_EQ(rows[100].script, "EXTRAS");
  EXPECT_EQ(rows[160].mode, 1);  // the replay runs the harbour scene
  EXPECT_EQ(rows[160].script, "HARBOUR");
  EXPECT_EQ(rows[240].mode, 5);  // and returned to its page
  EXPECT_EQ(rows[240].script, "EXTRAS");
  EXPECT_EQ(rows[360].mode, 5);
  EXPECT_NE(rows.back().mode, 5);  // the right click left the viewer: on to the title
  EXPECT_EQ(rows.back().script, "STITLE");
  struct Probe {
    int x, y, r, g, b;
  };
  const auto expectPixels = [](const fs::path& png, std::initializer_list<Probe> probes) {
    RgbImage shot;
    std::string pngError;
    ASSERT_TRUE(ReadPng(png.string(), &shot, &pngError)) << pngError;
    ASSERT_EQ(shot.width * 10000 + shot.height, 1280 * 10000 + 720);
    for (const Probe& p : probes) {
      const Rgb px = shot.Pixel(p.x, p.y);
      EXPECT_NEAR(px[0], p.r, 6) << p.x << "," << p.y;
      EXPECT_NEAR(px[1], p.g, 6) << p.x << "," << p.y;
      EXPECT_NEAR(px[2], p.b, 6) << p.x << "," << p.y;
    }
  };
  // The panorama (dusk and night side by side, 2560 x 720) at half size is a band from y 180 to
  // 540 over the gallery page: the top row of the dusk sky (91,63,122), the sea (16,32,58) of both
  // halves down to the last row, and above and below it the page's own blue gradient.
  expectPixels(shots / "picture.png", {Probe{50, 180, 91, 63, 122}, Probe{50, 520, 16, 32, 58},
                                       Probe{1230, 520, 16, 32, 58}, Probe{1230, 539, 16, 32, 58},
                                       Probe{50, 179, 18, 28, 48}, Probe{50, 540, 27, 41, 70}});
  // The character viewer after the click on the left axis button: that button shows its "on" look
  // (amber, 200,140,50 at 98 %), the centre and right ones their plain look (40,55,95 at 95 %), all
  // over the dark panel.
  expectPixels(shots / "characters.png",
               {Probe{890, 340, 200, 140, 50}, Probe{970, 340, 40, 55, 95}, Probe{1050, 340, 40, 55, 95}});
}

}  // namespace
