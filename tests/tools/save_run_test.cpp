// The sample game saves from the save screen and by the S key, quits, starts again and loads the
// page it saved, from the load screen and by the L key; its quick buttons save and load too.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/Player.h"
#include "../fixtures/SampleGame.h"

namespace fs = std::filesystem;

namespace {

// The sample game copied into a private folder, played by the runner with input files.
struct SampleGame {
  ToolSandbox box;
  explicit SampleGame(const char* name) : box(name) {}
  // false, with why in *log, when the game could not be copied.
  bool Build(std::string* log) {
    if (!box.ok()) return false;
    return CopySampleGame(box.root() / "game", log);
  }
  // Plays `frames` frames with `input`; the trace written to NAME.trace of the sandbox.
  Played Run(const std::string& input, const char* name, int frames) {
    Played p = PlayGame(box, PlayArgs().Name(name).Frames(frames).Input(input));
    EXPECT_EQ(p.status, 0) << p.Log();
    return p;
  }
};

TEST(SaveRun, SavesQuitsStartsAgainAndLoadsTheSamePage) {
  SampleGame sample("saverun");
  std::string log;
  ASSERT_TRUE(sample.Build(&log)) << log;
  const fs::path& root = sample.box.root();
  auto run = [&](const std::string& input, const char* trace, int frames) {
    return sample.Run(input, trace, frames);
  };

  // A few pages on; the text backlog opened and closed; the save screen from the window menu, slot 1
  // (empty: saved at once), a right click closes it; S saves quickly (the saved note shows); the
  // window is closed.
  const Played first = run(
      "10 click 640 300 left\n20 click 640 300 left\n30 click 640 300 left\n40 click 640 300 left\n"
      "50 key backspace\n60 click 640 300 right\n70 menu セーブ\n80 move 50 70\n82 click 50 70 left\n"
      "90 click 50 70 right\n100 key s\n140 close\n",
      "first", 200);
  const TraceLine saved = first.At(75);
  EXPECT_EQ(saved.overlay, 5) << first.traceText;
  EXPECT_EQ(saved.wait, 1);
  EXPECT_EQ(first.At(95).overlay, 0);
  EXPECT_EQ(first.At(95).position, saved.position);
  EXPECT_EQ(first.At(105).confirm, 6);  // "saved"
  EXPECT_EQ(fs::file_size(root / "game" / "save" / "save00.sav"), 78629u);
  EXPECT_TRUE(fs::exists(root / "game" / "save" / "save01.sav"));
  EXPECT_TRUE(fs::exists(root / "game" / "save" / "save91.sav"));  // the quick page's first slot

  // Again from the start: the window menu's load is usable at once; the load screen, slot 1, yes
  // (the loaded scene fades in); two pages on, L loads the quick save.
  const Played second = run(
      "30 menu ロード\n40 move 50 70\n42 click 50 70 left\n"
      "50 move 540 424\n52 click 540 424 left\n100 click 640 300 left\n110 click 640 300 left\n"
      "130 key l\n",
      "second", 200);
  EXPECT_NE(second.At(29).position, saved.position) << second.traceText;
  EXPECT_EQ(second.At(35).overlay, 5);
  EXPECT_EQ(second.At(45).confirm, 7);  // "load?"
  // Whether the trace stands at `position` in a page wait in some frame of [from, to).
  auto reaches = [&](const Played& run, long position, int from, int to) {
    for (int f = from; f < to; f++)
      if (run.At(f).position == position && run.At(f).wait == 1) return true;
    return false;
  };
  EXPECT_TRUE(reaches(second, saved.position, 53, 100)) << second.traceText;
  EXPECT_EQ(second.At(60).overlay, 0);
  EXPECT_NE(second.At(129).position, saved.position) << second.traceText;
  EXPECT_TRUE(reaches(second, saved.position, 131, 200));

  // The quick buttons under the text: Q.SAVE saves (the saved note shows), two pages on Q.LOAD
  // comes back to that page; SAVE and LOAD open the save and load screens.
  const Played third = run(
      "48 move 530 685\n50 click 530 685 left\n90 click 640 300 left\n100 click 640 300 left\n"
      "120 move 600 685\n122 click 600 685 left\n170 move 670 685\n172 click 670 685 left\n"
      "192 click 640 300 right\n200 move 740 685\n202 click 740 685 left\n222 click 640 300 right\n",
      "third", 240);
  const TraceLine quick = third.At(49);
  EXPECT_EQ(quick.wait, 1) << third.traceText;
  EXPECT_EQ(third.At(55).confirm, 6);
  EXPECT_NE(third.At(119).position, quick.position) << third.traceText;
  EXPECT_TRUE(reaches(third, quick.position, 123, 170)) << third.traceText;
  EXPECT_EQ(third.At(180).overlay, 5);
  EXPECT_EQ(third.At(197).overlay, 0);
  EXPECT_EQ(third.At(210).overlay, 5);
  EXPECT_EQ(third.At(230).overlay, 0);
}

// A quick load that lands while a move runs its own frames: S on the first page of the backlog
// scene, then L while the gull flies over the cape. The loaded page waits again, and the clicks
// after it go on through the loaded script instead of stopping the game.
TEST(SaveRun, LoadDuringAMoveResumesTheLoadedGame) {
  SampleGame sample("loadmove");
  std::string log;
  ASSERT_TRUE(sample.Build(&log)) << log;
  std::string input = "316 key s\n591 key l\n";
  for (int f = 30; f < 760; f += 30) input += std::to_string(f) + " click 640 400 left\n";
  const Played played = sample.Run(input, "trace", 760);
  ASSERT_EQ(played.At(580).script, "CAST") << "the gull's move no longer runs at frame 591\n" << played.traceText;
  const TraceLine saved = played.At(320);
  EXPECT_EQ(saved.script, "BACKLOG");
  EXPECT_EQ(played.At(600).script, "BACKLOG") << played.traceText;
  EXPECT_EQ(played.At(600).position, saved.position);
  for (int f = 591; f < 760; f++) ASSERT_EQ(played.At(f).mode, 1) << "frame " << f << "\n" << played.traceText;
  EXPECT_NE(played.At(759).position, saved.position) << played.traceText;
}

}  // namespace
