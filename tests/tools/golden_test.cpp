// Composed frames against stored images: the sample game's first page (Hana's line typed in the
// message window, her name plate above it, over the dusk background at the end of its zoom), an
// 800 x 600 stage of three standing characters with a face beside a speaker's line, and frames in
// the middle of the transitions of the sample game's storm scene.
//
// To regenerate the stored images after an intended change to the picture, run the tests with
// TOLV_UPDATE_GOLDEN=1 in the environment; they then write tests/fixtures/golden/*.png from the
// frames they take instead of comparing, and the new files are committed with the change.
// On a mismatch the test keeps its temp folder and prints the paths of the frame and of its diff
// (differing pixels in red over a dimmed copy of the frame).
#include <gtest/gtest.h>

#include "../fixtures/Files.h"
#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kChannelTolerance = 8;      // per channel, 0-255
constexpr double kMaxOffShare = 0.005;    // share of pixels allowed beyond the channel tolerance

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top first, 3 bytes a pixel
};

// Any PNG decoded to 8-bit RGB; false with the reason in *error.
bool ReadPng(const std::string& path, Image* out, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = path + ": " + image.message;
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  out->width = int(image.width);
  out->height = int(image.height);
  out->rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr)) {
    *error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

bool WritePng(const std::string& path, const Image& in) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(in.width);
  image.height = png_uint_32(in.height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, in.rgb.data(), 0, nullptr) != 0;
}

// One frame to take and the stored image (a file in tests/fixtures/golden) it must match.
struct GoldenShot {
  int frame;
  std::string goldenName;
};

// Whether the frame in `shot` matches the stored image of width x height; with
// TOLV_UPDATE_GOLDEN=1 it writes the stored image instead. On a mismatch it writes the diff beside
// the frame and reports.
bool MatchesGolden(const fs::path& shot, const std::string& goldenName, int width, int height) {
  const std::string goldenPath = TOLV_SOURCE_DIR "/tests/fixtures/golden/" + goldenName;
  Image actual;
  std::string error;
  EXPECT_TRUE(ReadPng(shot.string(), &actual, &error)) << error;
  EXPECT_EQ(actual.width, width);
  EXPECT_EQ(actual.height, height);
  if (actual.width != width || actual.height != height) return false;

  const char* update = std::getenv("TOLV_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    fs::create_directories(fs::path(goldenPath).parent_path());
    EXPECT_TRUE(WritePng(goldenPath, actual)) << goldenPath;
    return true;
  }

  Image golden;
  EXPECT_TRUE(ReadPng(goldenPath, &golden, &error)) << error;
  EXPECT_EQ(golden.width, width);
  EXPECT_EQ(golden.height, height);
  if (golden.width != width || golden.height != height) return false;

  Image diff = actual;
  size_t off = 0;
  int worst = 0;
  for (size_t i = 0; i < actual.rgb.size(); i += 3) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(actual.rgb[i + c]) - int(golden.rgb[i + c])));
    worst = std::max(worst, d);
    if (d > kChannelTolerance) {
      ++off;
      diff.rgb[i] = 255, diff.rgb[i + 1] = 0, diff.rgb[i + 2] = 0;
    } else {
      for (int c = 0; c < 3; ++c) diff.rgb[i + c] = uint8_t(diff.rgb[i + c] / 4);
    }
  }
  const size_t allowed = size_t(kMaxOffShare * width * height);
  if (off > allowed) {
    const fs::path diffPath = shot.parent_path() / (shot.stem().string() + "_diff.png");
    WritePng(diffPath.string(), diff);
    ADD_FAILURE() << off << " pixels differ by more than " << kChannelTolerance << " (at most " << allowed
                  << " may; largest difference " << worst << ")\n  actual: " << shot.string()
                  << "\n  diff:   " << diffPath.string() << "\n  golden: " << goldenPath
                  << "\n  (TOLV_UPDATE_GOLDEN=1 rewrites the golden)";
    return false;
  }
  return true;
}

// Builds the game of `source` (a folder under the source tree), plays it headless with the
// runner's `input` up to the last shot's frame, and compares each shot's frame with its stored
// image of width x height.
void ExpectFramesMatchGolden(const std::string& source, const std::string& input,
                             const std::vector<GoldenShot>& shots, int width, int height) {
  const ToolSandbox box = MakeToolSandbox("golden");
  ASSERT_FALSE(box.root.empty());
  const fs::path& root = box.root;
  const std::string& env = box.env;
  const std::string game = (root / "game").string();
  const std::string log = (root / "log").string();

  std::string cmd = env + TOLV_BIN_DIR "/mkgame " TOLV_SOURCE_DIR "/" + source + " " + game + " > " + log + " 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << ReadFile(log);
  std::ofstream(root / "input") << input;
  int last = 0;
  for (const GoldenShot& s : shots) last = std::max(last, s.frame);
  cmd = env + TOLV_BIN_DIR "/tolv-run " + game + " --frames " + std::to_string(last + 1) + " --input " +
        (root / "input").string();
  for (size_t i = 0; i < shots.size(); ++i)
    cmd += " --shot " + std::to_string(shots[i].frame) + ":" + (root / ("actual" + std::to_string(i) + ".png")).string();
  cmd += " > " + log + " 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << ReadFile(log);

  bool all = true;
  for (size_t i = 0; i < shots.size(); ++i) {
    SCOPED_TRACE(shots[i].goldenName);
    all = MatchesGolden(root / ("actual" + std::to_string(i) + ".png"), shots[i].goldenName, width, height) && all;
  }
  if (all) fs::remove_all(root);  // else the temp folder stays for a look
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
