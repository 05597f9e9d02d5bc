// Loop sounds and voices through the real kit: Ogg files made by sox in the sound folders, played
// by the headless mixer, their levels read back from the mixed output frame by frame.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../fixtures/KitTestEnv.h"
#include "archive/Dxa.h"
#include "core/Global.h"
#include "kit/Headless.h"
#include "kit/Kit.h"
#include "kit/KitSound.h"
#include "present/Sound.h"
#include "present/Sound_state.h"

namespace {

bool HaveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

class SoundMix : public KitTestEnv {
 protected:
  void SetUp() override {
    KitTestEnv::SetUp();
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    for (const char* sub : {"game", "game/tv_se", "game/tv_cv"}) std::filesystem::create_directory(root_ + "/" + sub);
    const std::string game = root_ + "/game";
    // Two seconds of a 440 Hz tone at half scale; a voice of a 1000 Hz tone.
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 " + game + "/tv_se/RAIN.ogg synth 2 sine 440 vol 0.5").c_str()), 0);
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 " + game + "/tv_cv/V01.ogg synth 2 sine 1000 vol 0.25").c_str()), 0);
    ASSERT_EQ(KitInit(), 0);
    KitSetArchiveExtension("TVX");
    SetArchiveFolders(game, "");
    gSettings.fill(0);
    gSystemVars.fill(0);
    gGameConfig.fill(0);
    gSystemVars[kS_RefreshRate] = 60;
    for (int i = 0; i < 10; i++) {
      const std::string n = i == 0 ? "" : std::to_string(i + 1);
      gVoiceDirs[i] = game + "/tv_cv" + n + "/";
      gSeDirs[i] = game + "/tv_se" + n + "/";
    }
    for (int i = 90; i <= 94; i++) gSettings[i] = 255;
    ResetSound();
    ASSERT_EQ(gDirectSoundReady, 1);
    // The first tick hears the active window, fading in over 255 ms: 16 frames at 60 Hz.
    for (int k = 0; k < 17; k++) Frame();
    ASSERT_EQ(gSoundActive, 1);
  }
  void TearDown() override {
    KitDeleteAllSounds();
    KitEnd();
    gDirectSoundReady = 0;
    KitTestEnv::TearDown();
  }
  // One frame: the sound tick and a present; the peak of the audio that frame mixed.
  int Frame() {
    SoundTick();
    KitHeadlessKeepAudio(true);
    KitHeadlessClearAudio();
    KitPresent();
    int p = 0;
    for (int16_t s : KitHeadlessAudio()) p = std::max(p, std::abs(static_cast<int>(s)));
    return p;
  }
};

TEST_F(SoundMix, LoopSoundFadesAndDucksInTheMix) {
  PlayLoopSE("RAIN", 1);
  ASSERT_NE(gLoopSEHandles[1], -1);
  Frame();
  const int full = Frame();
  EXPECT_NEAR(full, 16384, 800);
  // Fade out over 500 ms at 60 Hz: 8 frames of -8192. The kit turns volume v into an amplitude
  // of sqrt(v / 255); a volume change glides over one frame, so a frame's peak is the louder end.
  // The tick that reaches 0 deletes the sound before the frame is mixed.
  FadeOutLoopSE(1, 500);
  double before = 1.0;
  for (int k = 1; k <= 7; k++) {
    const int peak = Frame();
    const int32_t level = std::max(0, 65536 - 8192 * k);
    const double now = std::sqrt((255 * level / 65536) / 255.0);
    EXPECT_NEAR(peak, full * std::max(before, now), full * 0.04 + 50) << "frame " << k;
    before = now;
  }
  EXPECT_NE(gLoopSEHandles[1], -1);
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(gLoopSEHandles[1], -1);

  // Ducking: with S2 = 5 a playing voice halves the loop volume before the curve (255 -> 127,
  // kit volume 20).
  PlayLoopSE("RAIN", 2);
  Frame();
  gSystemVars[kS_LoopSEDuck] = 5;
  PlayVoice("V01");
  ASSERT_TRUE(IsVoicePlaying());
  Frame();
  StopVoice();  // the voice itself out of the way: only the ducked loop is heard this frame
  const int ducked = [&] {
    KitHeadlessKeepAudio(true);
    KitHeadlessClearAudio();
    KitPresent();
    int p = 0;
    for (int16_t s : KitHeadlessAudio()) p = std::max(p, std::abs(static_cast<int>(s)));
    return p;
  }();
  EXPECT_NEAR(ducked, full * std::sqrt(20 / 255.0), full * 0.04 + 50);
  Frame();  // no voice: back to full
  EXPECT_NEAR(Frame(), full, full * 0.04);
}

}  // namespace
