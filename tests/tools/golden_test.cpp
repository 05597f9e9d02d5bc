// Composed frames against stored images: the sample game's first page (Hana's line typed in the
// message window, her name plate above it, over the dusk background at the end of its zoom), a
// line of punctuation marks after kanji, an 800 x 600 stage of three standing characters with a face beside a speaker's line, and frames in
// the middle of the transitions of the sample game's storm scene.
//
// To regenerate the stored images after an intended change to the picture, run the tests with
// TOLV_UPDATE_GOLDEN=1 in the environment; they then write tests/fixtures/golden/*.png from the
// frames they take instead of comparing, and the new files are committed with the change.
// On a mismatch the test keeps its temp folder and prints the paths of the frame and of its diff
// (differing pixels in red over a dimmed copy of the frame).
#include <gtest/gtest.h>

#include "../fixtures/Files.h"
#include "../fixtures/SampleGame.h"
#include "../fixtures/Golden.h"
#include "../fixtures/Player.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds the game of `source` (a folder under the source tree; the sample game "demo" is copied,
// already built), plays it headless with the
// runner's `input` up to the last shot's frame, and compares each shot's frame with its stored
// image of width x height.
void ExpectFramesMatchGolden(const std::string& source, const std::string& input,
                             const std::vector<GoldenShot>& shots, int width, int height) {
  ToolSandbox box("golden");
  ASSERT_TRUE(box.ok());
  const fs::path& root = box.root();

  if (source == "demo") {
    std::string error;
    ASSERT_TRUE(CopySampleGame(root / "game", &error)) << error;
  } else {
    const ToolRun built = RunTool(box, "mkgame " TOLV_SOURCE_DIR "/" + source + " game");
    ASSERT_EQ(built.status, 0) << built.Log();
  }
  PlayArgs play = PlayArgs().Frames(1).Input(input).NoTrace();
  for (size_t i = 0; i < shots.size(); ++i)
    play.Frames(std::max(play.frames, shots[i].frame + 1)).Shot(shots[i].frame, "actual" + std::to_string(i) + ".png");
  const Played played = PlayGame(box, play);
  ASSERT_EQ(played.status, 0) << played.Log();

  bool all = true;
  for (size_t i = 0; i < shots.size(); ++i) {
    SCOPED_TRACE(shots[i].goldenName);
    all = MatchesGolden(root / play.shots[i].second, shots[i].goldenName, width, height) && all;
  }
  if (!all) box.Keep();  // for a look
}

// Frame 240 with automatic mode on from frame 5: Hana's line is fully typed by frame 163 and the
// zoom that starts with it runs 90 frames to about frame 213. Only the page-wait mark blinks after
// that (a 16 x 14 corner), which the tolerance absorbs should the timing ever move by a frame.
TEST(GoldenImage, SampleGamePageOverTheZoomedDusk) {
  ExpectFramesMatchGolden("demo", "5 key a\n", {{240, "demo_page.png"}}, 1280, 720);
}

// The stage's first page at frame 120, long after its line is typed: the row of three, the first
// with its expression part, the window, the name plate and the face with its part, the line
// starting after the face. The stage has no click-wait icon, so nothing moves.
TEST(GoldenImage, StandingRowWithFaceAndPage) {
  ExpectFramesMatchGolden("tests/fixtures/stage", "", {{120, "stage_page.png"}}, 800, 600);
}

// A line of commas and full stops after kanji whose glyphs reach the right edge of their place
// (艘, 艙, 艚, 船) and after one with room at its lower right, at the sample game's text size and
// pitch: every mark stands clear in its own place.
TEST(GoldenImage, MarksAfterWideKanji) {
  ExpectFramesMatchGolden("tests/fixtures/marks", "", {{60, "marks_line.png"}}, 800, 600);
}

// The storm scene of the sample game, reached by dropping its name on the window at frame 1, with
// automatic mode from frame 5: frames in the middle of four of its transitions.
TEST(GoldenImage, SampleGameMidTransitions) {
  ExpectFramesMatchGolden("demo", "1 drop storm\n5 key a\n",
                          {{457, "transition_wipe_mask.png"},      // effect 6 through the MASK picture (441 to 471)
                           {753, "transition_wipe_diagonal.png"},  // effect 22, pattern 8's diagonal tiles (737 to 767)
                           {1079, "transition_iris.png"},          // effect 17, the iris opening (1064 to 1101)
                           {1285, "transition_rule_fade.png"}},    // MFADE 1500 ms after an effect-0 capture (1241 to 1329)
                          1280, 720);
}

}  // namespace
