// ANIM end to end under the headless runner: a game built by mkgame with a movie in its movie
// archive; the trace holds the blocking state while the movie plays, the screenshots show the
// movie and then the script going on, after the movie's end or after a click; a damaged movie
// holds nothing. The same run twice gives the same pictures. A film the script reaches under the
// panic picture waits for the picture to go.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../fixtures/Bmp.h"
#include "../fixtures/Files.h"
#include "../fixtures/Images.h"
#include "../fixtures/Movies.h"
#include "../fixtures/Player.h"

namespace fs = std::filesystem;

namespace {

// The first frame with blocking state 1 and the number of frames in that run; -1, 0 when none.
std::pair<int, int> BlockedRun(const std::vector<TraceLine>& t) {
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].blocking != 1) continue;
    size_t j = i;
    while (j < t.size() && t[j].blocking == 1) ++j;
    return {int(i), int(j - i)};
  }
  return {-1, 0};
}

// Whether each channel of `got` is within 16 of the 0xRRGGBB `want`.
bool Near(const Rgb& got, uint32_t want) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(got[c] - int(want >> (16 - 8 * c) & 0xFF)) > 16) return false;
  return true;
}

class MovieRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(box_.ok());
    fs::create_directories(root_ / "src" / "scripts");
    fs::create_directories(root_ / "src" / "movies");
    std::ofstream(root_ / "src" / "config.txt") << "size_preset = 0\n";
    // Blue, then the movie, then green: the script's progress shows in the picture.
    std::ofstream(root_ / "src" / "scripts" / "_start.txt")
        << "!S1 = 1\n@BG S00F\n@ANIM CLIP\n@BG S0F0\n@ANIM BAD\n@BG S0FF\n:end\n@SLEEP 1000\n@GO end\n";
    spec_.width = 64;
    spec_.height = 48;
    spec_.frames = 20;  // 800 ms: 50 frames of 16 ms
    ASSERT_TRUE(MakeTestMovie((root_ / "src" / "movies" / "clip.mpg").string(), spec_));
    std::ofstream(root_ / "src" / "movies" / "bad.mpg") << "text, not a movie\n";
    const ToolRun built = RunTool(box_, "mkgame src game");
    ASSERT_EQ(built.status, 0) << built.Log();
  }

  // Plays 100 frames with the input; the trace. Shots at the listed frames into shot<N>.png.
  std::vector<TraceLine> Play(const std::string& input, const std::vector<int>& shots) {
    PlayArgs play = PlayArgs().Frames(100).Input(input);
    for (int s : shots) play.Shot(s, Shot(s).string());
    const Played played = PlayGame(box_, play);
    EXPECT_EQ(played.status, 0) << played.Log();
    return played.trace;
  }
  fs::path Shot(int frame) const { return root_ / ("shot" + std::to_string(frame) + ".png"); }

  ToolSandbox box_{"movie-run"};
  const fs::path root_ = box_.root();
  TestMovieSpec spec_;
};

TEST_F(MovieRun, TheMovieHoldsTheScriptUntilItsEndThenTheScriptGoesOn) {
  const std::vector<TraceLine> t = Play("", {1, 20, 40, 90});
  const auto [first, length] = BlockedRun(t);
  ASSERT_GE(first, 0) << "the movie never held the script";
  ASSERT_LE(first, 12);  // after the first background's transition; the shots fall in the movie
  EXPECT_GE(length, 50);  // 800 ms of movie
  EXPECT_LE(length, 53);
  // While it plays the movie fills the game screen: frame k of the movie at 16 ms a present.
  for (int shot : {20, 40}) {
    const uint32_t want = TestMovieColour(spec_, (shot - first) * 16 / 40);
    EXPECT_TRUE(Near(PngPixel(Shot(shot), 0, 0), want)) << shot;
    EXPECT_TRUE(Near(PngPixel(Shot(shot), 639, 479), want)) << shot;
  }
  // Afterwards the script ran on, past the damaged movie, which held nothing.
  EXPECT_EQ(BlockedRun(std::vector<TraceLine>(t.begin() + first + length, t.end())).first, -1);
  EXPECT_EQ(PngPixel(Shot(90), 320, 240), (Rgb{0x00, 0xF0, 0xF0}));  // S0FF

  // The same run again gives the same pictures.
  const std::string firstShot = ReadFile(Shot(20));
  Play("", {20});
  EXPECT_EQ(ReadFile(Shot(20)), firstShot);
}

TEST_F(MovieRun, AClickEndsTheMovie) {
  const std::vector<TraceLine> t = Play("20 click 100 100 left\n", {});
  const auto [first, length] = BlockedRun(t);
  ASSERT_GE(first, 0);
  ASSERT_LT(first, 20);
  EXPECT_EQ(first + length, 20);  // the frame that takes the click no longer waits
  ASSERT_GT(t.size(), 30u);
  EXPECT_GT(t[30].position, t[first].position);  // the script went on
}

// The game runs on under the panic picture, and the wheel turns its page there; but a film the
// script reaches would show over the picture and be heard: it waits on its record for the
// picture to go, then plays.
TEST_F(MovieRun, AFilmReachedUnderThePanicPictureWaitsForItToGo) {
  std::ofstream(root_ / "src" / "scripts" / "_start.txt")
      << "!S1 = 1\n!G66 = 4\n@BG S00F\n灯台。\n@ANIM CLIP\n@BG S0F0\n:end\n@SLEEP 1000\n@GO end\n";
  const ToolRun built = RunTool(box_, "mkgame src game");
  ASSERT_EQ(built.status, 0) << built.Log();
  std::ofstream(root_ / "game" / "PANIC.BMP", std::ios::binary)
      << MakeBmp(640, 480, [](int, int) { return 0x3366CCu; });
  // The right click puts the picture up (G66 4); the wheel turns the page onto the film; the
  // left click takes the picture away.
  const std::vector<TraceLine> t =
      Play("30 click 100 100 right\n50 wheel -1\n60 wheel -1\n70 wheel -1\n90 click 100 100 left\n", {80});
  ASSERT_EQ(t.at(40).overlay, 7);
  EXPECT_EQ(PngPixel(Shot(80), 320, 240), (Rgb{0x33, 0x66, 0xCC}));
  for (const TraceLine& l : t) EXPECT_FALSE(l.overlay == 7 && l.blocking == 1) << "a film under the picture at " << l.frame;
  EXPECT_EQ(t.at(80).script, "_START");
  const auto [first, length] = BlockedRun(t);
  EXPECT_GE(first, 90);
  EXPECT_LE(first, 92);
  EXPECT_EQ(first + length, 100) << "the film plays on to the run's end";
}

}  // namespace
