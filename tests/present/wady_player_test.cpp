// The WADY streamer driven through the headless mixer: the mixer's play cursor moves as audio is
// mixed, one 1/60 s block per frame, and the output is compared sample for sample with the
// stream's first pass followed by its loop section, again and again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/Sandbox.h"
#include "archive/ArchiveWriter.h"
#include "archive/File.h"
#include "archive/File_state.h"
#include "archive/Keys.h"
#include "core/Global.h"
#include "core/Report.h"
#include "kit/KitSound.h"
#include "kit/Mixer.h"
#include "present/Sound.h"
#include "present/Sound_state.h"
#include "present/Wady.h"

namespace {

constexpr int kRate = 44100;        // the output rate: the mixer copies the ring sample for sample
constexpr int kFrameSamples = 735;  // output frames mixed per 1/60 s frame

class WadyPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    gSettings.fill(0);
    gSettings[kG_Master] = gSettings[kG_Music] = 255;
    gSystemVars.fill(0);
    gSoundActive = 1;
    gOverlayScreen = 0;
    InitDirectSound();
    ASSERT_EQ(gDirectSoundReady, 1);
    SetReportSink([this](int, std::string_view t) { reports_.emplace_back(t); });
  }
  void TearDown() override {
    WadyStop();
    KitDeleteAllSounds();
    SetReportSink({});
    gDirectSoundReady = 0;
  }

  // Writes the stream between unrelated bytes into an archive-like file; opens it.
  int Open(const std::vector<uint8_t>& stream, uint32_t entrySize = 0) {
    std::string path = dir_ + "/tv_bgm.tvx";
    std::vector<uint8_t> file(37, 0x3C);
    file.insert(file.end(), stream.begin(), stream.end());
    file.insert(file.end(), 11, 0x3C);
    EXPECT_TRUE(WriteBytes(path, file));
    return WadyOpen(path, 37, entrySize ? entrySize : static_cast<uint32_t>(stream.size()));
  }

  // Runs frames frames of mixing then the stream tick; the stereo output.
  std::vector<int16_t> Play(int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * kFrameSamples * 2);
    for (int i = 0; i < frames; i++) {
      KitMixAudio(out.data() + static_cast<size_t>(i) * kFrameSamples * 2, kFrameSamples);
      WadyStreamTick();
    }
    return out;
  }

  TempFolder folder_{"wady"};
  std::string dir_ = folder_.path().string();
  std::vector<std::string> reports_;
};

// A stream of `seconds` seconds with its loop at loopFrame, and its whole first pass decoded.
struct Made {
  std::vector<uint8_t> stream;
  std::vector<int16_t> pass;  // the decoded first pass
  size_t loopSample = 0;
  int channels = 0;
};
Made Make(int channels, double seconds, size_t loopFrame) {
  const size_t frames = static_cast<size_t>(seconds * kRate);
  std::vector<int16_t> pcm(frames * channels);
  for (size_t f = 0; f < frames; f++)
    for (int c = 0; c < channels; c++)
      pcm[f * channels + c] = static_cast<int16_t>(12000 * std::sin(f * (0.01 + 0.013 * c)) + (f % 97) * 40);
  Made m;
  m.channels = channels;
  m.stream = EncodeWady(pcm.data(), frames, channels, kRate, loopFrame);
  WadyHeader h;
  ReadWadyHeader(m.stream.data(), m.stream.size(), &h);
  m.pass.resize(pcm.size());
  int16_t l = 0, r = 0;
  WadyDecode(m.stream.data() + kWadyHeaderSize, pcm.size(), m.pass.data(), m.pass.size(), frames, channels,
             &l, &r, h.scale);
  m.loopSample = loopFrame * channels;
  return m;
}

// What the mixer should put out: the first pass, then the loop section over and over (or, for a
// stream that plays once, silence), each sample scaled by the stream's gain; mono on both sides.
std::vector<int16_t> Expected(const Made& m, size_t outFrames, bool loops, float gain, bool silentAfterWrap = false) {
  std::vector<int16_t> src;
  size_t i = 0;
  bool wrapped = false;
  while (src.size() < outFrames * m.channels) {
    if (i == m.pass.size()) {
      if (!loops) break;
      i = m.loopSample;
      wrapped = true;
    }
    src.push_back(wrapped && silentAfterWrap ? 0 : m.pass[i++]);
  }
  src.resize(outFrames * m.channels, 0);
  std::vector<int16_t> out(outFrames * 2);
  for (size_t f = 0; f < outFrames; f++)
    for (int c = 0; c < 2; c++) {
      float v = static_cast<float>(src[f * m.channels + (m.channels == 2 ? c : 0)]) * gain;
      out[2 * f + c] = static_cast<int16_t>(std::nearbyint(v));
    }
  return out;
}

// Index of the first differing sample, or -1.
long FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); i++)
    if (a[i] != b[i]) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

const float kFullGain = KitGainFromHundredthsDb(-2);  // 5420 - 255 x 255 / 12 = 2

TEST_F(WadyPlayer, RingRefillPlaysFirstPassThenLoopForever) {
  struct Case {
    const char* what;
    int channels;
    double seconds;
    size_t loopFrame;
  } cases[] = {
      {"4 s stereo wraps at its first refill", 2, 4.0, 66150},
      {"5.3 s mono, loop from 0.7 s", 1, 5.3, 30870},
      {"6 s stereo looping whole", 2, 6.0, 0},
  };
  for (const Case& c : cases) {
    Made m = Make(c.channels, c.seconds, c.loopFrame);
    ASSERT_EQ(Open(m.stream), 0) << c.what;
    EXPECT_EQ(gWadyState, 1);
    std::vector<int16_t> out = Play(60 * 13);  // 13 s: three wraps and more
    std::vector<int16_t> want = Expected(m, out.size() / 2, true, kFullGain);
    EXPECT_EQ(FirstDifference(out, want), -1) << c.what;
    WadyStop();
    EXPECT_EQ(gWadyState, 0);
  }
  EXPECT_TRUE(reports_.empty());
}

TEST_F(WadyPlayer, ShortStreamPlaysOnceThenPauseResumeLoopsIt) {
  Made m = Make(2, 3.0, 0);
  ASSERT_EQ(Open(m.stream), 0);
  std::vector<int16_t> out = Play(60 * 5);
  // Three seconds of sound, silence to the ring's end at four, then the buffer has stopped.
  std::vector<int16_t> want = Expected(m, out.size() / 2, false, kFullGain);
  want.resize(4 * kRate * 2);
  out.resize(4 * kRate * 2);
  EXPECT_EQ(FirstDifference(out, want), -1);
  EXPECT_EQ(gWadyState, 1);  // played out, still "playing"
  WadyPause();
  EXPECT_EQ(gWadyState, 2);
  WadyResume();
  EXPECT_EQ(gWadyState, 1);
  std::vector<int16_t> again = Play(60);
  bool sound = false;
  for (int16_t s : again) sound |= s != 0;
  EXPECT_TRUE(sound);  // resumed with looping: the ring plays from its start again
}

TEST_F(WadyPlayer, MusicOnceSilencesStereoAfterTheWrapButNotMono) {
  gSystemVars[kS_MusicOnce] = 1;
  for (int channels : {2, 1}) {
    Made m = Make(channels, 4.5, 22050);
    ASSERT_EQ(Open(m.stream), 0);
    std::vector<int16_t> out = Play(60 * 10);
    std::vector<int16_t> want = Expected(m, out.size() / 2, true, kFullGain, channels == 2);
    EXPECT_EQ(FirstDifference(out, want), -1) << channels;
    WadyStop();
  }
}

TEST_F(WadyPlayer, PauseHoldsTheCursorAndResumeGoesOn) {
  Made m = Make(2, 5.0, 0);
  ASSERT_EQ(Open(m.stream), 0);
  std::vector<int16_t> a = Play(60 * 2);
  WadyPause();
  std::vector<int16_t> held = Play(60 * 3);
  for (int16_t s : held) ASSERT_EQ(s, 0);
  WadyResume();
  std::vector<int16_t> b = Play(60 * 7);
  a.insert(a.end(), b.begin(), b.end());
  EXPECT_EQ(FirstDifference(a, Expected(m, a.size() / 2, true, kFullGain)), -1);
}

TEST_F(WadyPlayer, FadeStopsAfterThousandOverSpeedTicks) {
  struct Case {
    int speed, ticksPlaying;  // ticks after the fade starts that still play
  } cases[] = {{20, 49}, {1000, 0}, {3000, 0}, {7, 141}};
  Made m = Make(1, 4.5, 0);
  for (const Case& c : cases) {
    ASSERT_EQ(Open(m.stream), 0);
    Play(3);
    WadyStartFade(c.speed);
    for (int t = 0; t < c.ticksPlaying; t++) {
      WadyStreamTick();
      ASSERT_EQ(gWadyState, 1) << c.speed << " tick " << t;
    }
    WadyStreamTick();
    EXPECT_EQ(gWadyState, 0) << c.speed;
    WadyStop();
  }
}

TEST_F(WadyPlayer, VolumeFollowsSettingsFadeAndFocus) {
  // A constant stream shows the gain: -(base + fade) hundredths of a decibel.
  std::vector<int16_t> dc(kRate * 5, 16000);
  std::vector<uint8_t> s = EncodeWady(dc.data(), dc.size(), 1, kRate, 0);
  auto level = [&]() {
    WadySetVolume();
    std::vector<int16_t> out = Play(2);
    return out[out.size() - 2];
  };
  ASSERT_EQ(Open(s), 0);
  const int16_t full = level();
  struct Case {
    int master, music, active, overlay, fadeTicks;
    int hundredthsDb;
  } cases[] = {
      {255, 255, 1, 0, 0, -2},
      {255, 128, 1, 0, 0, -2700},  // 5420 - 32640 / 12
      {0, 255, 1, 0, 0, -9999},
      {255, 255, 0, 0, 0, -9999},  // silenced: fade = 9999 - base
      {255, 255, 1, 7, 0, -9999},  // the panic picture silences like an inactive window
  };
  for (const Case& c : cases) {
    gSettings[kG_Master] = c.master;
    gSettings[kG_Music] = c.music;
    gSoundActive = c.active;
    gOverlayScreen = c.overlay;
    const float want = 16000 / 1.0f * KitGainFromHundredthsDb(c.hundredthsDb);
    EXPECT_NEAR(level(), want, 2 + want * 0.002) << c.hundredthsDb;
  }
  gSettings[kG_Master] = 255;
  gSettings[kG_Music] = 128;
  gSoundActive = 1;
  gOverlayScreen = 0;
  WadyStartFade(100);  // fade level 100: 2700 more
  EXPECT_NEAR(level(), 16000 * KitGainFromHundredthsDb(-2700 - 270), 30);
  EXPECT_GT(full, 15900);
}

TEST_F(WadyPlayer, BadStreamsAreRefusedAndReported) {
  Made m = Make(1, 4.5, 0);
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    uint32_t entry;
  } cases[] = {
      {"tag", 0, 'w', 0},
      {"channels", 6, 5, 0},
      {"rate zero", 8, 0, 0},  // bytes 9 and 10 cleared below too
      {"data past the entry", 12, 0xFF, 0},
      {"loop past the data", 27, 0x10, 0},
      {"entry shorter than the data", 0, 'W', 1000},
  };
  for (const Case& c : cases) {
    reports_.clear();
    std::vector<uint8_t> bad = m.stream;
    bad[c.at] = c.value;
    if (c.at == 8) bad[9] = 0, bad[10] = 0;
    EXPECT_EQ(Open(bad, c.entry), 1) << c.what;
    EXPECT_EQ(gWadyState, 0) << c.what;
    EXPECT_EQ(reports_.size(), 1u) << c.what;
    WadyStreamTick();  // nothing open: nothing happens
  }
  EXPECT_EQ(WadyOpen(dir_ + "/missing.tvx", 0, 100), 1);
}

TEST_F(WadyPlayer, MusicCommandsPlayEntriesOfTheMusicArchive) {
  Made m = Make(2, 4.5, 44100);
  std::string error;
  std::vector<uint8_t> volume = BuildArchive(ArchiveFamily::Bgm, {{"M05", m.stream}}, kDefaultScriptKey, &error);
  ASSERT_FALSE(volume.empty()) << error;
  const std::string path = dir_ + "/tv_bgm.tvx";
  ASSERT_TRUE(WriteBytes(path, volume));
  ASSERT_TRUE(ParseArchiveDirectory(volume.data(), volume.size(), volume.size(), ArchiveFamily::Bgm, gBgmArchive));
  gBgmArchive.path = path;
  gBgmFromArchive = 1;

  PlayBGM(5);
  EXPECT_EQ(gSystemVars[kS_CurrentMusic], 5);
  EXPECT_EQ(gWadyState, 1);
  std::vector<int16_t> a = Play(60 * 2);
  PlayBGM(5);  // the same number: the stream goes on where it is
  std::vector<int16_t> b = Play(60 * 5);
  a.insert(a.end(), b.begin(), b.end());
  EXPECT_EQ(FirstDifference(a, Expected(m, a.size() / 2, true, kFullGain)), -1);

  FadeOutBGM(500);  // stops at the second tick
  EXPECT_EQ(gSystemVars[kS_CurrentMusic], 0);
  Play(1);
  EXPECT_EQ(gWadyState, 1);
  Play(1);
  EXPECT_EQ(gWadyState, 0);

  PlayBGM(7);  // no such entry: nothing plays, the number is kept
  EXPECT_EQ(gWadyState, 0);
  EXPECT_EQ(gSystemVars[kS_CurrentMusic], 7);
  gSettings[kG_MusicOff] = 1;  // music off
  PlayBGM(5);
  EXPECT_EQ(gWadyState, 0);
  EXPECT_EQ(gSystemVars[kS_CurrentMusic], 5);
  gSettings[kG_MusicOff] = 0;
  PlayBGM(0);
  PlayBGM(5);
  EXPECT_EQ(gWadyState, 1);
  PlayBGM(0);
  EXPECT_EQ(gWadyState, 0);
  gBgmArchive.Clear();
  gBgmFromArchive = 0;
}

}  // namespace
