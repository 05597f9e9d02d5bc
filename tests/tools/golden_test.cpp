// The sample game's composed frames against stored images: Hana's line typed in the message window,
// her name plate above it, over the dusk background at the end of its zoom; and frames in the middle
// of the storm scene's transitions.
//
// To regenerate the stored images after an intended change to the picture, run the test with
// TOLV_UPDATE_GOLDEN=1 in the environment; it then writes tests/fixtures/golden/*.png
// from the frames it takes instead of comparing, and the new file is committed with the change.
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

// Frame 240 with automatic mode on from frame 5: Hana's line is fully typed by frame 163 and the
// zoom that starts with it runs 90 frames to about frame 213. Only the page-wait mark blinks after
// that (a 16 x 14 corner), which the tolerance absorbs should the timing ever move by a frame.
constexpr int kShotFrame = 240;
constexpr int kWidth = 1280, kHeight = 720;
constexpr int kChannelTolerance = 8;      // per channel, 0-255
constexpr double kMaxOffShare = 0.005;    // share of pixels allowed beyond the channel tolerance

const char kGoldenPath[] = TOLV_SOURCE_DIR "/tests/fixtures/golden/demo_page.png";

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

// Compares the shot with the stored golden image, or writes the golden when TOLV_UPDATE_GOLDEN=1
// (then true). On a mismatch it writes diff.png beside the shot, reports, and returns false.
bool MatchesGolden(const fs::path& shot, const std::string& goldenPath) {
  Image actual;
  std::string error;
  EXPECT_TRUE(ReadPng(shot.string(), &actual, &error)) << error;
  EXPECT_EQ(actual.width, kWidth);
  EXPECT_EQ(actual.height, kHeight);
  if (actual.width != kWidth || actual.height != kHeight) return false;

  const char* update = std::getenv("TOLV_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    fs::create_directories(fs::path(goldenPath).parent_path());
    EXPECT_TRUE(WritePng(goldenPath, actual)) << goldenPath;
    return true;
  }

  Image golden;
  EXPECT_TRUE(ReadPng(goldenPath, &golden, &error)) << error;
  EXPECT_EQ(golden.width, kWidth);
  EXPECT_EQ(golden.height, kHeight);
  if (golden.width != kWidth || golden.height != kHeight) return false;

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
  const size_t allowed = size_t(kMaxOffShare * kWidth * kHeight);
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

TEST(GoldenImage, SampleGamePageOverTheZoomedDusk) {
  const ToolSandbox box = MakeToolSandbox("golden");
  ASSERT_FALSE(box.root.empty());
  const fs::path& root = box.root;
  const std::string& env = box.env;
  const std::string game = (root / "game").string();
  const std::string log = (root / "log").string();

  std::string cmd = env + TOLV_BIN_DIR "/mkgame " TOLV_SOURCE_DIR "/demo " + game + " > " + log + " 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << ReadFile(log);
  std::ofstream(root / "input") << "5 key a\n";
  const fs::path shot = root / "actual.png";
  cmd = env + TOLV_BIN_DIR "/tolv-run " + game + " --frames " + std::to_string(kShotFrame + 1) + " --input " +
        (root / "input").string() + " --shot " + std::to_string(kShotFrame) + ":" + shot.string() + " > " +
        log + " 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << ReadFile(log);
  if (MatchesGolden(shot, kGoldenPath)) fs::remove_all(root);  // else the temp folder stays for a look
}

// The storm scene of the sample game, reached by dropping its name on the window at frame 1, with
// automatic mode from frame 5: frames in the middle of its transitions.
TEST(GoldenImage, SampleGameMidTransitions) {
  struct Shot {
    int frame;
    const char* name;
  };
  const Shot shots[] = {
      {310, "wipe_mask"},     // effect 6 through the MASK picture, a circle opening (294 to 325)
      {538, "wipe_diagonal"}, // effect 22, the diagonal tiles of pattern 8 (522 to 553)
      {800, "iris"},          // effect 17, the iris opening (785 to 823)
      {950, "rule_fade"},     // MFADE 1500 ms through the rain after an effect-0 capture (906 to 994)
  };
  const ToolSandbox box = MakeToolSandbox("golden-transitions");
  ASSERT_FALSE(box.root.empty());
  const fs::path& root = box.root;
  const std::string game = (root / "game").string();
  const std::string log = (root / "log").string();
  std::string cmd = box.env + TOLV_BIN_DIR "/mkgame " TOLV_SOURCE_DIR "/demo " + game + " > " + log + " 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << ReadFile(log);
  std::ofstream(root / "input") << "1 drop storm\n5 key a\n";
  cmd = box.env + TOLV_BIN_DIR "/tolv-run " + game + " --frames " + std::to_string(shots[3].frame + 1) +
        " --input " + (root / "input").string();
  for (const Shot& s : shots)
    cmd += " --shot " + std::to_string(s.frame) + ":" + (root / (std::string(s.name) + ".png")).string();
  cmd += " > " + log + " 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << ReadFile(log);
  bool all = true;
  for (const Shot& s : shots) {
    SCOPED_TRACE(s.name);
    all = MatchesGolden(root / (std::string(s.name) + ".png"),
                        TOLV_SOURCE_DIR "/tests/fixtures/golden/transition_" + std::string(s.name) + ".png") &&
          all;
  }
  if (all) fs::remove_all(root);
}

}  // namespace
