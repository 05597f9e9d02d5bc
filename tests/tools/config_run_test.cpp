// The settings screen in the sample game: the window menu opens it with the current choices
// selected, the hovered test and font buttons show their marks, the text-window sample stands on
// its picture; dragging the loop-sound and music sliders to 0 silences the mix and cancel brings
// the sound back, while SOUND_GLOBAL keeps what the screen showed; right clicks leave page 2, then
// the screen.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/SampleGame.h"

namespace fs = std::filesystem;

namespace {

// The overlay screen (third column) of frame n of a trace.
int OverlayAt(const std::string& trace, int frame) {
  const std::string key = "\n" + std::to_string(frame) + "\t";
  size_t at = trace.find(key);
  if (at == std::string::npos) return -1;
  at = trace.find('\t', at + key.size());
  return std::stoi(trace.substr(at + 1));
}

// Samples of a 16-bit stereo WAV file (the 44-byte header the runner writes skipped).
std::vector<int16_t> ReadWav(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  std::vector<int16_t> samples;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2)
    samples.push_back(int16_t(uint8_t(bytes[i]) | uint16_t(uint8_t(bytes[i + 1])) << 8));
  return samples;
}

// Mean absolute sample over frames [from, to) of 16 ms.
double Loudness(const std::vector<int16_t>& audio, int from, int to) {
  const size_t perFrame = 44100 * 16 / 1000 * 2;
  double sum = 0;
  size_t n = 0;
  for (size_t i = perFrame * size_t(from); i < perFrame * size_t(to) && i < audio.size(); ++i, ++n)
    sum += std::abs(audio[i]);
  return n != 0 ? sum / double(n) : 0.0;
}

// The red, green and blue of pixel (x, y) of a PNG file; all -1 when it cannot be read.
std::array<int, 3> PixelOf(const fs::path& path, int x, int y) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {-1, -1, -1};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) || x >= int(image.width) ||
      y >= int(image.height))
    return {-1, -1, -1};
  const uint8_t* p = &rgb[(size_t(y) * image.width + size_t(x)) * 3];
  return {p[0], p[1], p[2]};
}

TEST(ConfigRun, SettingsScreenOfTheSampleGame) {
  if (system("command -v sox > /dev/null && command -v espeak-ng > /dev/null") != 0)
    GTEST_SKIP() << "sox and espeak-ng make the sample game's sounds";
  const ToolSandbox box("config-run");
  ASSERT_TRUE(box.ok());
  const fs::path& root = box.root();
  const std::string game = (root / "game").string();
  std::string error;
  ASSERT_TRUE(CopySampleGame(game, &error)) << error;
  // Sliders are 300 wide at x 250; loop sounds at y 516, music at y 396 (defs and config.txt).
  std::ofstream(root / "input") << "30 menu \xE8\xA8\xAD\xE5\xAE\x9A\n"  // 設定
                                   "45 move 632 448\n60 move 830 118\n"  // the voice test, the font
                                   "90 down 400 528 left\n92 move 250 528\n94 up 250 528 left\n"
                                   "100 down 400 408 left\n102 move 250 408\n104 up 250 408 left\n"
                                   "160 click 440 618 left\n"    // sound kept in the background
                                   "170 click 880 618 left\n"    // page 2
                                   "180 click 100 100 right\n"   // back to page 1
                                   "190 click 100 100 right\n";  // closed as cancel
  std::string cmd = box.env() + TOLV_BIN_DIR "/tolv-run " + game + " --frames 250 --input " +
        (root / "input").string() + " --trace " + (root / "trace").string() + " --shot 40:" +
        (root / "open.png").string() + " --shot 50:" + (root / "test.png").string() + " --shot 65:" +
        (root / "font.png").string() + " --audio " + (root / "run.wav").string() + " > " + (root / "log").string() +
        " 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << ReadFile(root / "log");
  const std::string trace = ReadFile(root / "trace");
  EXPECT_EQ(OverlayAt(trace, 29), 0);
  EXPECT_EQ(OverlayAt(trace, 35), 4) << trace;
  EXPECT_EQ(OverlayAt(trace, 175), 4);
  EXPECT_EQ(OverlayAt(trace, 185), 4) << "the first right click only leaves page 2";
  EXPECT_EQ(OverlayAt(trace, 195), 0);

  // The current choices drawn from the selected look (amber): windowed mode, skip mode 0, the
  // right button's menu; on a fresh start the default text and automatic speed steps of `_system`;
  // the other choices keep the base (blue) look.
  for (auto [x, y, selected] : {std::array<int, 3>{232, 110, 1}, {382, 110, 0}, {232, 160, 1}, {382, 160, 0},
                                {226, 210, 1}, {316, 210, 0}, {452, 260, 1}, {562, 260, 0}, {232, 260, 0},
                                {342, 310, 1}, {452, 310, 0}}) {
    const std::array<int, 3> px = PixelOf(root / "open.png", x, y);
    EXPECT_EQ(px[0] > 150 && px[2] < 100, selected != 0) << x << "," << y << ": " << px[0] << " " << px[1] << " " << px[2];
  }

  // Under the pointer the test buttons show the mark CFG_OM1 and the font button CFG_OM2 (amber)
  // instead of the hover look. The text-window sample shows the cape of sys_cfg_sample above its
  // small window: the lighthouse darker than the sky beside it, where the background under the
  // message window would be even sea.
  auto mark = [](std::array<int, 3> px) { return px[0] > 240 && px[1] > 190 && px[2] < 130; };
  EXPECT_FALSE(mark(PixelOf(root / "open.png", 606, 448)));
  EXPECT_TRUE(mark(PixelOf(root / "test.png", 606, 448)));
  EXPECT_FALSE(mark(PixelOf(root / "test.png", 765, 118)));
  EXPECT_TRUE(mark(PixelOf(root / "font.png", 765, 118)));
  EXPECT_GT(PixelOf(root / "open.png", 860, 195)[0], PixelOf(root / "open.png", 990, 195)[0] + 20);

  const std::vector<int16_t> audio = ReadWav(root / "run.wav");
  const double open = Loudness(audio, 60, 85), silenced = Loudness(audio, 125, 155),
               restored = Loudness(audio, 215, 245);
  EXPECT_GT(open, 50.0);
  EXPECT_LT(silenced, 2.0) << "music and surf at 0";
  EXPECT_GT(restored, 50.0) << "cancel gives back the volumes";
  const std::string ini = ReadFile(root / "config" / "tolv" / "TolvSample.ini");
  EXPECT_NE(ini.find("SOUND_GLOBAL=1"), std::string::npos) << ini;
}

}  // namespace
