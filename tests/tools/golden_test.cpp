// Composed frames against stored images: the sample game's first page (Hana's line typed in the
// message window, her name plate above it, over the dusk background at the end of its zoom), and
// an 800 x 600 stage of three standing characters with a face beside a speaker's line.
//
// To regenerate the stored images after an intended change to the picture, run the tests with
// TOLV_UPDATE_GOLDEN=1 in the environment; they then write tests/fixtures/golden/*.png from the
// frames they take instead of comparing, and the new files are committed with the change.
// On a mismatch the test keeps its temp folder and prints the paths of actual.png and diff.png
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

// Builds the game of `source` (a folder under the source tree), plays it headless to `frame` with
// the runner's `input`, and compares that frame with the stored image `goldenName` (a file in
// tests/fixtures/golden) of width x height.
void ExpectFrameMatchesGolden(const std::string& source, int frame, const std::string& input,
                              const std::string& goldenName, int width, int height) {
  const std::string goldenPath = TOLV_SOURCE_DIR "/tests/fixtures/golden/" + goldenName;
  const ToolSandbox box = MakeToolSandbox("golden");
  ASSERT_FALSE(box.root.empty());
  const fs::path& root = box.root;
  const std::string& env = box.env;
  const std::string game = (root / "game").string();
  const std::string log = (root / "log").string();

  std::string cmd = env + TOLV_BIN_DIR "/mkgame " TOLV_SOURCE_DIR "/" + source + " " + game + " > " + log + " 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << ReadFile(log);
  std::ofstream(root / "input") << input;
  const fs::path shot = root / "actual.png";
  cmd = env + TOLV_BIN_DIR "/tolv-run " + game + " --frames " + std::to_string(frame + 1) + " --input " +
        (root / "input").string() + " --shot " + std::to_string(frame) + ":" + shot.string() + " > " +
        log + " 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << ReadFile(log);

  Image actual;
  std::string error;
  ASSERT_TRUE(ReadPng(shot.string(), &actual, &error)) << error;
  ASSERT_EQ(actual.width, width);
  ASSERT_EQ(actual.height, height);

  const char* update = std::getenv("TOLV_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    fs::create_directories(fs::path(goldenPath).parent_path());
    ASSERT_TRUE(WritePng(goldenPath, actual)) << goldenPath;
    fs::remove_all(root);
    GTEST_SKIP() << "wrote " << goldenPath;
  }

  Image golden;
  ASSERT_TRUE(ReadPng(goldenPath, &golden, &error)) << error;
  ASSERT_EQ(golden.width, width);
  ASSERT_EQ(golden.height, height);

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
    const fs::path diffPath = root / "diff.png";
    WritePng(diffPath.string(), diff);
    ADD_FAILURE() << off << " pixels differ by more than " << kChannelTolerance << " (at most " << allowed
                  << " may; largest difference " << worst << ")\n  actual: " << shot.string()
                  << "\n  diff:   " << diffPath.string() << "\n  golden: " << goldenPath
                  << "\n  (TOLV_UPDATE_GOLDEN=1 rewrites the golden)";
    return;  // the temp folder stays for a look
  }
  fs::remove_all(root);
}

// Frame 240 with automatic mode on from frame 5: Hana's line is fully typed by frame 163 and the
// zoom that starts with it runs 90 frames to about frame 213. Only the page-wait mark blinks after
// that (a 16 x 14 corner), which the tolerance absorbs should the timing ever move by a frame.
TEST(GoldenImage, SampleGamePageOverTheZoomedDusk) {
  ExpectFrameMatchesGolden("demo", 240, "5 key a\n", "demo_page.png", 1280, 720);
}

// The stage's first page at frame 120, long after its line is typed: the row of three, the first
// with its expression part, the window, the name plate and the face with its part, the line
// starting after the face. The stage has no click-wait icon, so nothing moves.
TEST(GoldenImage, StandingRowWithFaceAndPage) {
  ExpectFrameMatchesGolden("tests/fixtures/stage", 120, "", "stage_page.png", 800, 600);
}

}  // namespace
