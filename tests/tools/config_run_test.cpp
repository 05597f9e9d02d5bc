// The settings screen in the sample game: the window menu opens it with the current choices
// selected, the hovered test and font buttons show their marks, the text-window sample stands on
// its picture; dragging the loop-sound and music sliders to 0 silences the mix and cancel brings
// the sound back, while SOUND_GLOBAL keeps what the screen showed; right clicks leave page 2, then
// the screen.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/Images.h"
#include "../fixtures/Player.h"
#include "../fixtures/SampleGame.h"

namespace fs = std::filesystem;

namespace {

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

TEST(ConfigRun, SettingsScreenOfTheSampleGame) {
  if (system("command -v sox > /dev/null && command -v espeak-ng > /dev/null") != 0)
    GTEST_SKIP() << "sox and espeak-ng make the sample game's sounds";
  const ToolSandbox box("config-run");
  ASSERT_TRUE(box.ok());
  const fs::path& root = box.root();
  std::string error;
  ASSERT_TRUE(CopySampleGame(root / "game", &error)) << error;
  // Sliders are 300 wide at x 250; loop sounds at y 516, music at y 396 (defs and config.txt).
  const std::string input = "30 menu \xE8\xA8\xAD\xE5\xAE\x9A\n"  // 設定
                            "45 move 632 448\n60 move 830 118\n"  // the voice test, the font
                            "90 down 400 528 left\n92 move 250 528\n94 up 250 528 left\n"
                            "100 down 400 408 left\n102 move 250 408\n104 up 250 408 left\n"
                            "160 click 440 618 left\n"    // sound kept in the background
                            "170 click 880 618 left\n"    // page 2
                            "180 click 100 100 right\n"   // back to page 1
                            "190 click 100 100 right\n";  // closed as cancel
  const Played played = PlayGame(box, PlayArgs()
                                          .Frames(250)
                                          .Input(input)
                                          .Shot(40, "open.png")
                                          .Shot(50, "test.png")
                                          .Shot(65, "font.png")
                                          .Audio("run.wav"));
  ASSERT_EQ(played.status, 0) << played.Log();
  EXPECT_EQ(played.At(29).overlay, 0);
  EXPECT_EQ(played.At(35).overlay, 4) << played.traceText;
  EXPECT_EQ(played.At(175).overlay, 4);
  EXPECT_EQ(played.At(185).overlay, 4) << "the first right click only leaves page 2";
  EXPECT_EQ(played.At(195).overlay, 0);

  // The current choices drawn from the selected look (amber): windowed mode, skip mode 0, the
  // right button's menu; on a fresh start the default text and automatic speed steps of `_system`;
  // the other choices keep the base (blue) look.
  for (auto [x, y, selected] : {std::array<int, 3>{232, 110, 1}, {382, 110, 0}, {232, 160, 1}, {382, 160, 0},
                                {226, 210, 1}, {316, 210, 0}, {452, 260, 1}, {562, 260, 0}, {232, 260, 0},
                                {342, 310, 1}, {452, 310, 0}}) {
    const Rgb px = PngPixel(root / "open.png", x, y);
    EXPECT_EQ(px[0] > 150 && px[2] < 100, selected != 0) << x << "," << y << ": " << px[0] << " " << px[1] << " " << px[2];
  }

  // Under the pointer the test buttons show the mark CFG_OM1 and the font button CFG_OM2 (amber)
  // instead of the hover look. The text-window sample shows the cape of sys_cfg_sample above its
  // small window: the lighthouse darker than the sky beside it, where the background under the
  // message window would be even sea.
  auto mark = [](const Rgb& px) { return px[0] > 240 && px[1] > 190 && px[2] < 130; };
  EXPECT_FALSE(mark(PngPixel(root / "open.png", 606, 448)));
  EXPECT_TRUE(mark(PngPixel(root / "test.png", 606, 448)));
  EXPECT_FALSE(mark(PngPixel(root / "test.png", 765, 118)));
  EXPECT_TRUE(mark(PngPixel(root / "font.png", 765, 118)));
  EXPECT_GT(PngPixel(root / "open.png", 860, 195)[0], PngPixel(root / "open.png", 990, 195)[0] + 20);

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
