// Input files under the headless runner: a small game built with mkgame, played with scripted
// clicks and keys; the trace shows which page stands in every frame.
#include <gtest/gtest.h>

#include "../fixtures/Files.h"
#include "../fixtures/Player.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class InputRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(box.ok());
    fs::create_directories(root / "src" / "scripts");
    std::ofstream(root / "src" / "config.txt") << "size_preset = 0\n";
    std::ofstream(root / "src" / "scripts" / "_start.txt")
        << "!S1 = 1\none\ntwo\nthree\n:end\n@SLEEP 1000\n@GO end\n";
    const ToolRun built = RunTool(box, "mkgame src game");
    ASSERT_EQ(built.status, 0) << built.Log();
  }

  // Plays 40 frames with the input file's text; the trace of every frame.
  std::vector<TraceLine> Play(const std::string& input) {
    const Played played = PlayGame(box, PlayArgs().Frames(40).Input(input));
    EXPECT_EQ(played.status, 0) << played.Log();
    return played.trace;
  }

  ToolSandbox box{"input"};
  const fs::path root = box.root();
};

TEST_F(InputRunner, PagesTurnByClicksKeysAndCtrl) {
  struct Case {
    const char* input;
    int pages;  // page waits reached by the last frame
    int lastWait;
  } cases[] = {
      {"", 1, 1},
      {"10 click 320 240 left\n20 key enter\n", 3, 1},
      {"10 wheel -1\n20 wheel -1\n30 wheel -1\n", 3, 0},  // past the last page: the script sleeps
      {"10 click 320 240 right\n20 click 320 600 left\n", 1, 1},
      {"5 keydown ctrl\n", 3, 0},
      {"8 focus 0\n10 click 320 240 left\n20 key enter\n", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::vector<TraceLine> trace = Play(c.input);
    ASSERT_EQ(trace.size(), 40u);
    std::set<int> positions;  // of the page waits seen
    for (const TraceLine& t : trace)
      if (t.wait == 1) positions.insert(t.position);
    EXPECT_EQ(static_cast<int>(positions.size()), c.pages);
    EXPECT_EQ(trace.back().wait, c.lastWait);
  }
}

}  // namespace
