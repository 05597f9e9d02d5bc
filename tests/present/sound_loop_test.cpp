// Loop sounds on a recording kit: 16.16 levels over ticks for fades and cross-fades, the
// 33-step removal ramp, ducking under a voice, the character volume only at the start, and
// channel numbers from scripts checked.
#include "../fixtures/sound_fixture.h"
#include "present/Sound_state.h"

namespace {

// Levels of channel ch after each of `ticks` sound ticks.
std::vector<int32_t> LevelsOverTicks(int ch, int ticks) {
  std::vector<int32_t> out;
  for (int t = 0; t < ticks; t++) {
    SoundTick();
    out.push_back(gLoopSELevel[ch]);
  }
  return out;
}

// {tick, level}: the level a fade must have reached after that many ticks (from 1).
using Checkpoints = std::vector<std::pair<int, int32_t>>;

void ExpectLevels(const std::vector<int32_t>& levels, const Checkpoints& at, const std::string& what) {
  for (const auto& [tick, level] : at) {
    ASSERT_LE(size_t(tick), levels.size()) << what;
    EXPECT_EQ(levels[size_t(tick) - 1], level) << what << " tick " << tick;
  }
}

TEST_F(SoundTest, FadeInAndOutLevelsOverTicks) {
  AddEffect("RAIN");
  struct Case {
    const char* what;
    int ms, rate;
    int32_t step;
    Checkpoints at;  // 65536 / frames a tick, held at 65536 once it gets there
  } cases[] = {
      {"2000 ms at 60 Hz: 33 frames", 2000, 60, 1985, {{1, 1985}, {2, 3970}, {33, 65505}, {34, 65536}, {40, 65536}}},
      {"0 ms means 2000", 0, 60, 1985, {{1, 1985}, {33, 65505}, {34, 65536}}},
      {"10 ms at 60 Hz: no frames, full at the next tick", 10, 60, 65536, {{1, 65536}, {40, 65536}}},
      {"500 ms at 75 Hz: 6 frames", 500, 75, 10922, {{1, 10922}, {2, 21844}, {6, 65532}, {7, 65536}, {40, 65536}}},
      {"refresh rate 0 counts as 60", 2000, 0, 1985, {{1, 1985}, {33, 65505}, {34, 65536}}},
  };
  for (const Case& c : cases) {
    gSystemVars[kS_RefreshRate] = c.rate;
    FadeInLoopSE("RAIN", 3, c.ms);
    const KitHandle h = gLoopSEHandles[3];
    ASSERT_NE(h, -1) << c.what;
    EXPECT_EQ(gLoopSELevel[3], 0);
    EXPECT_EQ(kit.LastVolume(h), 0);
    EXPECT_EQ(kit.sounds[h].type, 3);
    EXPECT_EQ(gLoopSEStep[3], c.step) << c.what;
    ExpectLevels(LevelsOverTicks(3, 40), c.at, c.what);
    EXPECT_EQ(gLoopSEStep[3], 0);
    EXPECT_EQ(kit.LastVolume(h), 255);
    EXPECT_EQ(gLastLoopSEName, "RAIN");
  }
  // Fade-outs from full: the step is -level / frames; the sound is deleted at 0.
  gSystemVars[kS_RefreshRate] = 60;
  FadeOutLoopSE(3, 1000);  // 16 frames
  const KitHandle h = gLoopSEHandles[3];
  EXPECT_EQ(gLoopSEStep[3], -4096);
  ExpectLevels(LevelsOverTicks(3, 17), {{1, 61440}, {2, 57344}, {15, 4096}, {16, 0}, {17, 0}}, "fade-out");
  EXPECT_TRUE(kit.sounds[h].deleted);
  EXPECT_EQ(gLoopSEHandles[3], -1);
  // Shorter than a frame: silent at once; the sound plays on silently.
  PlayLoopSE("RAIN", 4);
  FadeOutLoopSE(4, 10);
  EXPECT_EQ(gLoopSELevel[4], 0);
  EXPECT_EQ(gLoopSEStep[4], 0);
  SoundTick();
  EXPECT_NE(gLoopSEHandles[4], -1);
  EXPECT_EQ(kit.LastVolume(gLoopSEHandles[4]), 0);
  // On a channel fading in, a short fade-out drops the level to 0 and the fade-in starts over.
  FadeInLoopSE("RAIN", 5, 2000);
  LevelsOverTicks(5, 10);
  FadeOutLoopSE(5, 10);
  EXPECT_EQ(gLoopSELevel[5], 0);
  EXPECT_EQ(LevelsOverTicks(5, 3), (std::vector<int32_t>{1985, 3970, 5955}));

  // Only 0 means 2000 ms: a negative length of a frame or more falls and removes the sound at
  // the next tick; one shorter than a frame gives a full step.
  struct Negative {
    int ms;
    int32_t step;
    bool removed;
  } negatives[] = {{-60, -65536, true}, {-2000, -65536 / 33, true}, {-10, 65536, false}};
  for (const Negative& c : negatives) {
    FadeInLoopSE("RAIN", 6, c.ms);
    EXPECT_EQ(gLoopSEStep[6], c.step) << c.ms;
    SoundTick();
    EXPECT_EQ(gLoopSEHandles[6] == -1, c.removed) << c.ms;
    CrossFadeLoopSE("RAIN", c.ms);
    EXPECT_EQ(gLoopSEStep[gCrossFadeChannel], c.step) << c.ms;
  }
}

TEST_F(SoundTest, FadeOutChannelZeroMeansAll) {
  AddEffect("A");
  PlayLoopSE("A", 0);
  PlayLoopSE("A", 6);
  gLoopSELevel[7] = 500;  // an empty channel is set to silence
  FadeOutLoopSE(0, 2000);
  EXPECT_EQ(gLoopSEStep[0], -65536 / 33);
  EXPECT_EQ(gLoopSEStep[6], -65536 / 33);
  EXPECT_EQ(gLoopSELevel[7], 0);
  LevelsOverTicks(0, 34);
  EXPECT_EQ(gLoopSEHandles[0], -1);
  EXPECT_EQ(gLoopSEHandles[6], -1);
}

TEST_F(SoundTest, RemovalRampOnReplaceAndStop) {
  AddEffect("A");
  AddEffect("B");
  // 33 steps from ScaleSoundVolume(G94) down to silence, k / 32 of it for k = 32 .. 0, truncated.
  struct Case {
    int loopVolume;
    int from;  // ScaleSoundVolume(G94)
    std::vector<int> ramp;
  } cases[] = {
      {255, 255, {255, 247, 239, 231, 223, 215, 207, 199, 191, 183, 175, 167, 159, 151, 143, 135, 127,
                  119, 111, 103, 95,  87,  79,  71,  63,  55,  47,  39,  31,  23,  15,  7,   0}},
      {128, 20, {20, 19, 18, 18, 17, 16, 16, 15, 15, 14, 13, 13, 12, 11, 11, 10, 10,
                 9,  8,  8,  7,  6,  6,  5,  5,  4,  3,  3,  2,  1,  1,  0,  0}},
  };
  for (const Case& c : cases) {
    gSettings[kG_LoopSE] = c.loopVolume;
    PlayLoopSE("A", 2);
    const KitHandle old = gLoopSEHandles[2];
    gLoopSELevel[2] = 1000;  // the ramp starts at the full loop volume whatever the level
    kit.sleeps = 0;
    kit.sounds[old].volumes.clear();
    PlayLoopSE("B", 2);
    EXPECT_EQ(kit.sounds[old].volumes, c.ramp);
    EXPECT_EQ(kit.sleeps, 33);
    EXPECT_TRUE(kit.sounds[old].deleted);
    EXPECT_EQ(gLoopSELevel[2], 65536);
    EXPECT_EQ(kit.LastVolume(gLoopSEHandles[2]), c.from);
  }
  // StopLoopSE(0) ramps every channel that holds a sound: 33 ms each.
  PlayLoopSE("A", 5);
  kit.sleeps = 0;
  StopLoopSE(0);
  EXPECT_EQ(kit.sleeps, 66);
  for (int ch = 0; ch < 8; ch++) EXPECT_EQ(gLoopSEHandles[ch], -1);
  EXPECT_EQ(gLastLoopSEName, "");
  // SELOOP with an empty name on channel 0 stops every channel.
  PlayLoopSE("A", 1);
  PlayLoopSE("B", 4);
  PlayLoopSE("", 0);
  EXPECT_EQ(gLoopSEHandles[1], -1);
  EXPECT_EQ(gLoopSEHandles[4], -1);
  EXPECT_EQ(gLastLoopSEName, "");
  // A single empty channel still gets level and step 0.
  gLoopSELevel[3] = 7;
  gLoopSEStep[3] = 9;
  StopLoopSE(3);
  EXPECT_EQ(gLoopSELevel[3], 0);
  EXPECT_EQ(gLoopSEStep[3], 0);
}

TEST_F(SoundTest, CrossFadesAlternateChannelsOneAndZero) {
  for (const char* n : {"A", "B", "C"}) AddEffect(n);
  CrossFadeLoopSE("A", 2000);
  const KitHandle a = gLoopSEHandles[1];
  EXPECT_EQ(gCrossFadeChannel, 1);
  EXPECT_EQ(kit.sounds[a].path, Effect(1, "A"));
  LevelsOverTicks(1, 40);
  EXPECT_EQ(gLoopSELevel[1], 65536);
  CrossFadeLoopSE("B", 1000);  // A fades out on 1 while B fades in on 0
  const KitHandle b = gLoopSEHandles[0];
  EXPECT_EQ(gCrossFadeChannel, 0);
  EXPECT_EQ(gLoopSEStep[1], -4096);
  EXPECT_EQ(gLoopSEStep[0], 4096);
  std::vector<int32_t> down, up;
  for (int t = 0; t < 5; t++) {
    SoundTick();
    down.push_back(gLoopSELevel[1]);
    up.push_back(gLoopSELevel[0]);
  }
  EXPECT_EQ(down, (std::vector<int32_t>{61440, 57344, 53248, 49152, 45056}));
  EXPECT_EQ(up, (std::vector<int32_t>{4096, 8192, 12288, 16384, 20480}));
  EXPECT_EQ(kit.LastVolume(a), 175);  // 255 x 45056 / 65536
  EXPECT_EQ(kit.LastVolume(b), 79);   // 255 x 20480 / 65536
  // The third: A, still fading out on channel 1, is ramped away before C starts there.
  kit.sounds[a].volumes.clear();
  CrossFadeLoopSE("C", 1000);
  EXPECT_TRUE(kit.sounds[a].deleted);
  EXPECT_EQ(kit.sounds[a].volumes.size(), 33u);
  EXPECT_EQ(kit.sounds[a].volumes.front(), 255);
  EXPECT_EQ(kit.sounds[gLoopSEHandles[1]].path, Effect(1, "C"));
  EXPECT_EQ(gLoopSEStep[0], -1280);  // -20480 / 16 frames
  EXPECT_EQ(gLastLoopSEName, "C");
}

TEST_F(SoundTest, LoopVolumesDuckUnderVoiceAndFollowG94Alone) {
  AddEffect("RAIN");
  AddEffect("KAWIND");
  kit.files.insert(Voice(1, "V01"));
  gVoiceFilterPrefixes[0] = "KA";
  gSettings[kG_CharVolumes] = 128;
  struct Case {
    const char* what;
    int duck;
    bool voice;
    int want;  // both channels: the character volume is not kept past the start
  } cases[] = {
      {"no voice", 3, false, 255},
      {"voice, no ducking", 0, true, 255},
      {"voice, S2 3: 7/10 before the curve", 3, true, 50},  // 178 -> 50
      {"voice, S2 10: silent", 10, true, 0},
      {"S2 out of range counts as 10", 99, true, 0},
  };
  PlayLoopSE("RAIN", 1);
  PlayLoopSE("KAWIND", 2);
  // Only the first volume carries the character volume: 255 x 128 / 256 -> level 15.
  EXPECT_EQ(kit.LastVolume(gLoopSEHandles[2]), 20);
  for (const Case& c : cases) {
    gSystemVars[kS_LoopSEDuck] = c.duck;
    if (c.voice) PlayVoice("V01");
    else StopVoice();
    for (int t = 0; t < 3; t++) SoundTick();
    EXPECT_EQ(kit.LastVolume(gLoopSEHandles[1]), c.want) << c.what;
    EXPECT_EQ(kit.LastVolume(gLoopSEHandles[2]), c.want) << c.what;
  }
  // The removal ramp starts from G94's full volume, also for a character's sound.
  const KitHandle old = gLoopSEHandles[2];
  StopVoice();
  PlayLoopSE("RAIN", 2);
  ASSERT_TRUE(kit.sounds[old].deleted);
  EXPECT_EQ(kit.sounds[old].volumes.at(kit.sounds[old].volumes.size() - 33), 255);
  // Loop sounds follow the effect volume when the configuration says so.
  gGameConfig[kC_LoopSEFollowsSE] = 1;
  gSettings[kG_SE] = 128;
  SoundTick();
  EXPECT_EQ(gSettings[kG_LoopSE], 128);
  EXPECT_EQ(kit.LastVolume(gLoopSEHandles[1]), 20);
}

// G94 is script-writable: ducking it must not overflow, whatever it holds.
TEST_F(SoundTest, LoopVolumeTakesAnySetting) {
  AddEffect("RAIN");
  kit.files.insert(Voice(1, "V01"));
  struct Case {
    int32_t g94;
    int want;
  } cases[] = {{INT32_MIN, 0}, {-1, 0}, {0, 0}, {INT32_MAX, 255}};
  PlayLoopSE("RAIN", 1);
  PlayVoice("V01");
  gSystemVars[kS_LoopSEDuck] = 3;
  for (const Case& c : cases) {
    gSettings[kG_LoopSE] = c.g94;
    SoundTick();
    EXPECT_EQ(kit.LastVolume(gLoopSEHandles[1]), c.want) << c.g94;
  }
}

TEST_F(SoundTest, LoopChannelsFromScriptsAreChecked) {
  AddEffect("A");
  kit.tried.clear();
  PlayLoopSE("A", 8);
  FadeInLoopSE("A", 200, 100);
  FadeOutLoopSE(-1, 100);
  StopLoopSE(255);
  EXPECT_EQ(reports.size(), 4u);
  EXPECT_TRUE(kit.tried.empty());
  // Muted names and loop sounds off leave everything as it is.
  PlayLoopSE("A", 1);
  const KitHandle h = gLoopSEHandles[1];
  gSettings[kG_LoopSEOff] = 1;
  PlayLoopSE("", 1);
  CrossFadeLoopSE("A", 0);
  EXPECT_EQ(gLoopSEHandles[1], h);
  EXPECT_EQ(gCrossFadeChannel, 0);
  gSettings[kG_LoopSEOff] = 0;
  reports.clear();
  FadeInLoopSE("", 3, 0);  // an empty name is looked up like any other, and missing
  EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
