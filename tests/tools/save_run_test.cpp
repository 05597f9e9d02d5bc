// The sample game saves from the save screen and by the S key, quits, starts again and loads the
// page it saved, from the load screen and by the L key; its quick buttons save and load too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../fixtures/Files.h"

namespace fs = std::filesystem;

namespace {

struct TraceLine {
  int overlay = -1, wait = -1, panel = -1;
  long position = -1;
};

// Frame n of a trace: frame, game mode, overlay, wait reason, blocking, confirm panel, script,
// read position.
TraceLine At(const std::string& trace, int frame) {
  const std::string key = (frame == 0 ? "" : "\n") + std::to_string(frame) + "\t";
  size_t at = frame == 0 ? 0 : trace.find(key);
  TraceLine t;
  if (at == std::string::npos) return t;
  std::istringstream line(trace.substr(at + (frame == 0 ? 0 : 1), trace.find('\n', at + 1) - at));
  int f, mode, blocking;
  std::string script;
  line >> f >> mode >> t.overlay >> t.wait >> blocking >> t.panel >> script >> t.position;
  return t;
}

TEST(SaveRun, SavesQuitsStartsAgainAndLoadsTheSamePage) {
  const ToolSandbox box = MakeToolSandbox("saverun");
  ASSERT_FALSE(box.root.empty());
  const fs::path& root = box.root;
  const std::string game = (root / "game").string();
  const std::string build = box.env + TOLV_BIN_DIR "/mkgame " TOLV_SOURCE_DIR "/demo " + game + " > " +
                            (root / "log").string() + " 2>&1";
  ASSERT_EQ(system(build.c_str()), 0) << ReadFile(root / "log");
  auto run = [&](const std::string& input, const char* trace, int frames) {
    std::ofstream(root / "input") << input;
    const std::string cmd = box.env + TOLV_BIN_DIR "/tolv-run " + game + " --frames " + std::to_string(frames) +
                            " --input " + (root / "input").string() + " --trace " + (root / trace).string() +
                            " > " + (root / "log").string() + " 2>&1";
    EXPECT_EQ(system(cmd.c_str()), 0) << ReadFile(root / "log");
    return ReadFile(root / trace);
  };

  // A few pages on; the text backlog opened and closed; the save screen from the window menu, slot 1
  // (empty: saved at once), a right click closes it; S saves quickly (the saved note shows); the
  // window is closed.
  const std::string first = run(
      "10 click 640 300 left\n20 click 640 300 left\n30 click 640 300 left\n40 click 640 300 left\n"
      "50 key backspace\n60 click 640 300 right\n70 menu セーブ\n80 move 50 70\n82 click 50 70 left\n"
      "90 click 50 70 right\n100 key s\n140 close\n",
      "first", 200);
  const TraceLine saved = At(first, 75);
  EXPECT_EQ(saved.overlay, 5) << first;
  EXPECT_EQ(saved.wait, 1);
  EXPECT_EQ(At(first, 95).overlay, 0);
  EXPECT_EQ(At(first, 95).position, saved.position);
  EXPECT_EQ(At(first, 105).panel, 6);  // "saved"
  EXPECT_EQ(fs::file_size(root / "game" / "save" / "save00.sav"), 78629u);
  EXPECT_TRUE(fs::exists(root / "game" / "save" / "save01.sav"));
  EXPECT_TRUE(fs::exists(root / "game" / "save" / "save91.sav"));  // the quick page's first slot

  // Again from the start: the window menu's load is usable at once; the load screen, slot 1, yes
  // (the loaded scene fades in); two pages on, L loads the quick save.
  const std::string second = run(
      "30 menu ロード\n40 move 50 70\n42 click 50 70 left\n"
      "50 move 540 424\n52 click 540 424 left\n100 click 640 300 left\n110 click 640 300 left\n"
      "130 key l\n",
      "second", 200);
  EXPECT_NE(At(second, 29).position, saved.position) << second;
  EXPECT_EQ(At(second, 35).overlay, 5);
  EXPECT_EQ(At(second, 45).panel, 7);  // "load?"
  // Whether the trace stands at `position` in a page wait in some frame of [from, to).
  auto reaches = [&](const std::string& trace, long position, int from, int to) {
    for (int f = from; f < to; f++)
      if (At(trace, f).position == position && At(trace, f).wait == 1) return true;
    return false;
  };
  EXPECT_TRUE(reaches(second, saved.position, 53, 100)) << second;
  EXPECT_EQ(At(second, 60).overlay, 0);
  EXPECT_NE(At(second, 129).position, saved.position) << second;
  EXPECT_TRUE(reaches(second, saved.position, 131, 200));

  // The quick buttons under the text: Q.SAVE saves (the saved note shows), two pages on Q.LOAD
  // comes back to that page; SAVE and LOAD open the save and load screens.
  const std::string third = run(
      "48 move 530 685\n50 click 530 685 left\n90 click 640 300 left\n100 click 640 300 left\n"
      "120 move 600 685\n122 click 600 685 left\n170 move 670 685\n172 click 670 685 left\n"
      "192 click 640 300 right\n200 move 740 685\n202 click 740 685 left\n222 click 640 300 right\n",
      "third", 240);
  const TraceLine quick = At(third, 49);
  EXPECT_EQ(quick.wait, 1) << third;
  EXPECT_EQ(At(third, 55).panel, 6);
  EXPECT_NE(At(third, 119).position, quick.position) << third;
  EXPECT_TRUE(reaches(third, quick.position, 123, 170)) << third;
  EXPECT_EQ(At(third, 180).overlay, 5);
  EXPECT_EQ(At(third, 197).overlay, 0);
  EXPECT_EQ(At(third, 210).overlay, 5);
  EXPECT_EQ(At(third, 230).overlay, 0);
  fs::remove_all(root);
}

// A quick load that lands while a move runs its own frames: S on the first page of the backlog
// scene, then L while the gull flies over the cape. The loaded page waits again, and the clicks
// after it go on through the loaded script instead of stopping the game.
TEST(SaveRun, LoadDuringAMoveResumesTheLoadedGame) {
  const ToolSandbox box = MakeToolSandbox("loadmove");
  ASSERT_FALSE(box.root.empty());
  const fs::path& root = box.root;
  const std::string game = (root / "game").string();
  const std::string build = box.env + TOLV_BIN_DIR "/mkgame " TOLV_SOURCE_DIR "/demo " + game + " > " +
                            (root / "log").string() + " 2>&1";
  ASSERT_EQ(system(build.c_str()), 0) << ReadFile(root / "log");
  std::ofstream input(root / "input");
  for (int f = 30; f < 760; f += 30) input << f << " click 640 400 left\n";
  input << "316 key s\n591 key l\n";
  input.close();
  const std::string cmd = box.env + TOLV_BIN_DIR "/tolv-run " + game + " --frames 760 --input " +
                          (root / "input").string() + " --trace " + (root / "trace").string() + " > " +
                          (root / "log").string() + " 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << ReadFile(root / "log");
  const std::string trace = ReadFile(root / "trace");
  // Frame, game mode, overlay, wait, blocking, panel, script, position of every frame.
  std::vector<std::string> scripts;
  std::vector<int> modes;
  std::vector<long> positions;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    int frame, mode, overlay, wait, blocking, panel;
    std::string script;
    long position;
    fields >> frame >> mode >> overlay >> wait >> blocking >> panel >> script >> position;
    modes.push_back(mode);
    scripts.push_back(script);
    positions.push_back(position);
  }
  ASSERT_EQ(positions.size(), 760u) << trace;
  ASSERT_EQ(scripts[580], "CAST") << "the gull's move no longer runs at frame 591";
  const long saved = positions[320];
  EXPECT_EQ(scripts[320], "BACKLOG");
  EXPECT_EQ(scripts[600], "BACKLOG") << trace;
  EXPECT_EQ(positions[600], saved);
  for (int f = 591; f < 760; f++) ASSERT_EQ(modes[f], 1) << "frame " << f << "\n" << trace;
  EXPECT_NE(positions[759], saved) << trace;
  fs::remove_all(root);
}

}  // namespace
