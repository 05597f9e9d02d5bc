// The sample game's music, voices and surf are heard: played in-process on the headless backend,
// its mixed audio carries sound from the first frames on, and a voice plays on its second page.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../fixtures/Sandbox.h"
#include "../fixtures/SampleGame.h"
#include "core/Global.h"
#include "game/Init.h"
#include "game/Init_state.h"
#include "game/Main.h"
#include "kit/Headless.h"
#include "present/Sound.h"

namespace fs = std::filesystem;

namespace {

// Mean absolute sample of a stretch of interleaved stereo audio.
double Loudness(const std::vector<int16_t>& audio, size_t from, size_t to) {
  double sum = 0;
  to = std::min(to, audio.size());
  for (size_t i = from; i < to; ++i) sum += std::abs(audio[i]);
  return to > from ? sum / static_cast<double>(to - from) : 0.0;
}

TEST(SampleGame, PlaysMusicAndSurfAndVoices) {
  const EngineSandbox sandbox("demo-sound");
  ASSERT_TRUE(sandbox.ok());
  const fs::path& root = sandbox.root();
  if (system("command -v sox > /dev/null && command -v espeak-ng > /dev/null") != 0) {
    GTEST_SKIP() << "sox and espeak-ng make the sample game's sounds";
  }
  std::string error;
  ASSERT_TRUE(CopySampleGame(root / "game", &error)) << error;

  // Two pages in, the first voice plays; stop after 200 frames.
  ASSERT_TRUE(KitHeadlessSetInput("60 click 100 100 left\n100 click 100 100 left\n", &error)) << error;
  static bool voiceAt[200];
  KitHeadlessSetPresentHook([](int frame) {
    if (frame < 200) voiceAt[frame] = IsVoicePlaying();
    if (frame >= 199) gQuitRequested = 1;
  });
  gGameDirOverride = (root / "game").string();
  KitHeadlessKeepAudio(true);
  ProgramMain("");
  gGameDirOverride.clear();
  KitHeadlessSetPresentHook(nullptr);

  const std::vector<int16_t>& audio = KitHeadlessAudio();
  const size_t perFrame = 44100 * 16 / 1000 * 2;  // samples of one 16 ms frame, both channels
  ASSERT_GT(audio.size(), perFrame * 150);
  EXPECT_GT(Loudness(audio, perFrame * 10, perFrame * 40), 50.0) << "music and surf before any click";
  // The first page types, then waits; the first click turns to the second page, where Hana speaks.
  EXPECT_EQ(std::count(voiceAt, voiceAt + 60, true), 0) << "no voice on the first page";
  EXPECT_GT(std::count(voiceAt + 60, voiceAt + 200, true), 0) << "Hana speaks on the second page";
}

}  // namespace
