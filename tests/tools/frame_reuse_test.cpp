// The sample game played twice through the same pages, zoom, typing and long idle waits: once
// keeping still frames and reusing the picture of a frame whose draws repeat the last one's, once
// composing (and drawing) every frame in full. Every presented frame must be the same in both runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/Player.h"
#include "../fixtures/SampleGame.h"

namespace fs = std::filesystem;

namespace {

// The sample game built once into a sandbox, played by the runner with an input file.
class SampleGame {
 public:
  SampleGame() : box_("reuse") {
    if (!box_.ok()) return;
    game_ = (box_.root() / "game").string();
    std::string error;
    built_ = CopySampleGame(game_, &error);
    if (!built_) std::ofstream(Log()) << error;
  }
  bool Built() const { return built_; }
  std::string Log() const { return (box_.root() / "log").string(); }

  // The CRC lines of `frames` frames played from a first start with this input and options.
  std::vector<std::string> Crcs(const std::string& name, int frames, const std::string& input, const char* extra) {
    fs::remove_all(fs::path(game_) / "save");  // each run starts as a first start
    const Played played =
        PlayGame(box_, PlayArgs().Name(name).Frames(frames).Input(input).NoTrace().Crcs().Options(extra));
    EXPECT_EQ(played.status, 0) << played.Log();
    return played.crcs;
  }

 private:
  ToolSandbox box_;
  std::string game_;
  bool built_ = false;
};

int Repeats(const std::vector<std::string>& crcs) {
  int n = 0;
  for (size_t i = 1; i < crcs.size(); ++i) n += crcs[i] == crcs[i - 1];
  return n;
}

// One build of the sample game serves every run.
class FrameReuse : public testing::Test {
 protected:
  static void SetUpTestSuite() { sGame = new SampleGame; }
  static void TearDownTestSuite() {
    delete sGame;
    sGame = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(sGame->Built()) << ReadFile(sGame->Log()); }
  static SampleGame* sGame;
};
SampleGame* FrameReuse::sGame = nullptr;

TEST_F(FrameReuse, LongIdleRunPresentsTheSameFramesAsDrawingEveryFrame) {
  constexpr int kFrames = 480;
  SampleGame& game = *sGame;
  // Each page is typed out, then waits for a click long after its voice and the zoom have ended;
  // the right click opens the system menu over a waiting page and closes it again.
  const std::string input = "150 click 100 100 left\n"
                            "260 click 100 100 left\n"
                            "330 click 100 100 right\n"
                            "370 click 100 100 right\n"
                            "400 click 100 100 left\n";
  const std::vector<std::string> reused = game.Crcs("reused", kFrames, input, "");
  const std::vector<std::string> drawn = game.Crcs("drawn", kFrames, input, "--redraw");
  ASSERT_EQ(reused.size(), size_t(kFrames));
  ASSERT_EQ(drawn.size(), size_t(kFrames));
  for (int i = 0; i < kFrames; ++i) ASSERT_EQ(reused[i], drawn[i]) << "frame " << i;

  // The run shows many pictures, and long stretches of one picture: both paths were taken.
  const std::vector<std::string> pictures = CrcsOf(reused);
  EXPECT_GT(std::set<std::string>(pictures.begin(), pictures.end()).size(), 50u);
  EXPECT_GT(Repeats(pictures), kFrames / 3);
}

// Long waits at a click with the icon turning, a hover over a quick button, the window hidden and
// shown again, the system menu: composing every frame and keeping the still ones show the same.
TEST_F(FrameReuse, LongIdleRunKeepsStillFramesAsComposingEveryFrame) {
  constexpr int kFrames = 1800;
  SampleGame& game = *sGame;
  const std::string input = "700 move 1075 690\n"            // over the hide button
                            "760 move 100 100\n"
                            "800 click 100 100 left\n"       // the next page
                            "1100 click 1075 690 left\n"     // the window fades away
                            "1250 click 100 100 left\n"      // and comes back
                            "1400 click 100 100 right\n"     // the system menu
                            "1450 click 100 100 right\n";
  const std::vector<std::string> kept = game.Crcs("kept", kFrames, input, "");
  const std::vector<std::string> composed = game.Crcs("composed", kFrames, input, "--compose-all");
  ASSERT_EQ(kept.size(), size_t(kFrames));
  ASSERT_EQ(composed.size(), size_t(kFrames));
  for (int i = 0; i < kFrames; ++i) ASSERT_EQ(kept[i], composed[i]) << "frame " << i;
  const std::vector<std::string> pictures = CrcsOf(kept);
  EXPECT_GT(std::set<std::string>(pictures.begin(), pictures.end()).size(), 20u);
  EXPECT_GT(Repeats(pictures), kFrames / 2);
}

}  // namespace
