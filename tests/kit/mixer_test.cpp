// The mixer: volume to gain, saturation, looping from the loop start, stream buffers, and Ogg
// sounds made at test time, read from a sound archive and mixed into the headless audio.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/KitTestEnv.h"
#include "archive/Dxa.h"
#include "archive/DxaWriter.h"
#include "kit/Headless.h"
#include "kit/Kit.h"
#include "kit/KitSound.h"
#include "kit/Mixer.h"

namespace {

TEST(MixerGain, HundredthsOfADecibel) {
  struct Case {
    int v;
    float gain;
  } cases[] = {{0, 1.0f},      {-600, 0.50119f}, {-2000, 0.1f},   {-4000, 0.01f},
               {-10000, 1e-5f}, {-20000, 1e-5f}, {500, 1.0f}};
  for (const Case& c : cases) EXPECT_NEAR(KitGainFromHundredthsDb(c.v), c.gain, c.gain * 1e-3) << c.v;
}

std::vector<int16_t> Mix(int frames) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
  KitMixAudio(out.data(), frames);
  return out;
}

TEST(MixerStream, PlaysAtItsOwnRateWithVolumeAndStops) {
  // One second of mono 8000 Hz at a constant 1000: 44100 output frames take it all.
  KitHandle s = KitCreateStreamBuffer(8000, 1, 16000);
  ASSERT_NE(s, -1);
  std::vector<int16_t> dc(8000, 1000);
  ASSERT_EQ(KitStreamBufferWrite(s, 0, dc.data(), 16000), 0);
  EXPECT_EQ(KitStreamBufferWrite(s, 2, dc.data(), 16000), -1);  // leaves the ring
  EXPECT_EQ(KitStreamBufferWrite(s, -2, dc.data(), 2), -1);
  EXPECT_EQ(KitStreamBufferStatus(s), 0);
  EXPECT_EQ(Mix(100)[0], 0);  // stopped: silence
  ASSERT_EQ(KitStreamBufferSetVolume(s, -600), 0);
  ASSERT_EQ(KitStreamBufferPlay(s, 0), 0);
  std::vector<int16_t> a = Mix(4410);
  EXPECT_NEAR(a[0], 501, 1);
  EXPECT_EQ(a[1], a[0]);  // mono to both sides
  EXPECT_NEAR(KitStreamBufferPosition(s), 800 * 2, 2);  // 0.1 s of 8000 Hz, in bytes
  // A volume step glides over one block instead of jumping.
  ASSERT_EQ(KitStreamBufferSetVolume(s, -10000), 0);
  std::vector<int16_t> b = Mix(100);
  EXPECT_GT(b[0], 480);
  EXPECT_LT(b[198], 20);
  EXPECT_EQ(Mix(100)[0], 0);
  ASSERT_EQ(KitStreamBufferSetVolume(s, 0), 0);
  Mix(44100);
  EXPECT_EQ(KitStreamBufferStatus(s), 0);  // played to the end once
  EXPECT_EQ(Mix(10)[0], 0);
  // Looping plays on past the end.
  ASSERT_EQ(KitStreamBufferSetPosition(s, 15000), 0);
  EXPECT_EQ(KitStreamBufferPosition(s), 15000);
  ASSERT_EQ(KitStreamBufferPlay(s, 1), 0);
  std::vector<int16_t> c = Mix(44100);
  EXPECT_EQ(KitStreamBufferStatus(s), 1);
  EXPECT_EQ(c[2 * 44099], 1000);
  ASSERT_EQ(KitDeleteStreamBuffer(s), 0);
  EXPECT_EQ(KitStreamBufferStatus(s), -1);
  EXPECT_EQ(KitStreamBufferPlay(s, 1), -1);
  EXPECT_EQ(KitDeleteStreamBuffer(s), -1);
  for (auto [rate, ch, bytes] : {std::tuple{0, 1, 2}, {8000, 3, 12}, {8000, 2, 6}, {8000, 1, 0}})
    EXPECT_EQ(KitCreateStreamBuffer(rate, ch, bytes), -1);
}

TEST(MixerStream, SaturatesInsteadOfWrapping) {
  std::vector<int16_t> loud = {30000, -30000};  // one stereo frame
  KitHandle a = KitCreateStreamBuffer(44100, 2, 4), b = KitCreateStreamBuffer(44100, 2, 4);
  for (KitHandle h : {a, b}) {
    ASSERT_EQ(KitStreamBufferWrite(h, 0, loud.data(), 4), 0);
    ASSERT_EQ(KitStreamBufferPlay(h, 1), 0);
  }
  std::vector<int16_t> out = Mix(4);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32768);
  KitDeleteAllSounds();
  EXPECT_EQ(KitStreamBufferStatus(a), -1);
}

// [SECTION] Ogg sounds

bool HaveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

class MixerSound : public KitTestEnv {
 protected:
  void SetUp() override {
    KitTestEnv::SetUp();
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    game_ = root_ + "/game";
    mkdir(game_.c_str(), 0755);
    mkdir((game_ + "/tv_cv").c_str(), 0755);
    ASSERT_EQ(KitInit(), 0);
    KitSetArchiveExtension("TVX");
    SetArchiveFolders(game_, "");
  }
  void TearDown() override {
    KitDeleteAllSounds();
    KitEnd();
    KitTestEnv::TearDown();
  }
  // Runs sox to make an Ogg file; its bytes.
  std::vector<uint8_t> MakeOgg(const std::string& args) {
    std::string path = root_ + "/made.ogg";
    std::string cmd = "sox -n " + args + " >/dev/null 2>&1";
    cmd.replace(cmd.find("OUT"), 3, path);
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return ReadBytes(path);
  }
  // Mixes `frames` presents of the headless backend; the audio they made.
  std::vector<int16_t> Present(int frames) {
    KitHeadlessKeepAudio(true);
    KitHeadlessClearAudio();
    for (int i = 0; i < frames; ++i) KitPresent();
    return KitHeadlessAudio();
  }
  std::string game_;
};

int Peak(const std::vector<int16_t>& a, size_t from = 0, size_t to = SIZE_MAX) {
  int p = 0;
  for (size_t i = from; i < std::min(to, a.size()); ++i) p = std::max(p, std::abs(int(a[i])));
  return p;
}

TEST_F(MixerSound, PlaysAVoiceFromASoundArchive) {
  // Half a second of 22050 Hz mono: 22050 frames once resampled to the output rate.
  std::vector<uint8_t> ogg = MakeOgg("-r 22050 -c 1 OUT synth 0.5 sine 440 vol 0.5");
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(BuildDxaArchive({{"V001.ogg", ogg, true, 0, 0}}, DxaWriteOptions{}, &image, &error));
  ASSERT_TRUE(WriteBytes(game_ + "/tv_cv.tvx", image));

  EXPECT_EQ(KitLoadSound((game_ + "/tv_cv/missing.ogg").c_str(), 3, -1), -1);
  std::ofstream(game_ + "/junk.ogg") << "OggS but not really a stream";  // a loose file
  EXPECT_EQ(KitLoadSound((game_ + "/junk.ogg").c_str(), 3, -1), -1);
  KitHandle h = KitLoadSound((game_ + "\\tv_cv\\V001.OGG").c_str(), 3, -1);
  ASSERT_NE(h, -1);
  EXPECT_NEAR(KitSoundLength(h), 22050, 2);
  EXPECT_EQ(KitIsSoundPlaying(h), 0);
  EXPECT_EQ(Peak(Present(2)), 0);
  ASSERT_EQ(KitPlaySound(h, 1, 1), 0);
  EXPECT_EQ(KitIsSoundPlaying(h), 1);
  std::vector<int16_t> first = Present(10);  // 160 ms
  int full = Peak(first);
  EXPECT_NEAR(full, 16384, 1200);
  EXPECT_EQ(KitIsSoundPlaying(h), 1);
  std::vector<int16_t> rest = Present(30);  // past the end at 500 ms
  EXPECT_EQ(KitIsSoundPlaying(h), 0);
  EXPECT_EQ(Peak(rest, rest.size() - 2000), 0);

  // Volume 128 of 255: sqrt(128 / 255) of the amplitude.
  ASSERT_EQ(KitSetSoundVolume(128, h), 0);
  ASSERT_EQ(KitPlaySound(h, 1, 1), 0);
  std::vector<int16_t> quiet = Present(10);
  EXPECT_NEAR(Peak(quiet, 2000), full * std::sqrt(128.0 / 255.0), full * 0.03);
  ASSERT_EQ(KitSetSoundVolume(0, h), 0);
  Present(1);
  EXPECT_EQ(Peak(Present(2)), 0);

  ASSERT_EQ(KitDeleteSound(h, 0), 0);
  EXPECT_EQ(KitIsSoundPlaying(h), -1);
  EXPECT_EQ(KitPlaySound(h, 1, 1), -1);
  EXPECT_EQ(KitSetSoundVolume(255, h), -1);
  EXPECT_EQ(KitDeleteSound(h, 0), -1);
}

TEST_F(MixerSound, LoopsFromTheLoopStartAndOverlapsBuffers) {
  // 0.2 s of silence, then 0.2 s of tone, stereo at the output rate.
  std::vector<uint8_t> ogg = MakeOgg("-r 44100 -c 2 OUT synth 0.2 sine 440 vol 0.9 pad 0.2");
  ASSERT_TRUE(WriteBytes(game_ + "/tv_cv/loop.ogg", ogg));
  KitHandle h = KitLoadSound((game_ + "/tv_cv/loop.ogg").c_str(), 3, -1);  // a loose file
  ASSERT_NE(h, -1);
  auto quietWindows = [](const std::vector<int16_t>& a, size_t from) {
    int quiet = 0;
    for (size_t w = from; w + 882 <= a.size(); w += 882)  // 10 ms windows
      if (Peak(a, w, w + 882) < 1000) ++quiet;
    return quiet;
  };
  // Looping from the start: the silent part comes back every pass.
  ASSERT_EQ(KitPlaySound(h, 3, 1), 0);
  std::vector<int16_t> plain = Present(75);  // 1.2 s
  EXPECT_GT(quietWindows(plain, 44100 * 2 / 2), 20);
  // From 200 ms: after the first pass only the tone.
  ASSERT_EQ(KitStopSound(h), 0);
  ASSERT_EQ(KitSetSoundLoopStart(200, h), 0);
  ASSERT_EQ(KitPlaySound(h, 3, 1), 0);
  std::vector<int16_t> looped = Present(75);
  EXPECT_EQ(quietWindows(looped, 44100 * 2 / 2), 0);
  EXPECT_GT(quietWindows(looped, 0), 10);  // the first pass still starts silent
  EXPECT_EQ(KitIsSoundPlaying(h), 1);
  ASSERT_EQ(KitStopSound(h), 0);
  EXPECT_EQ(KitIsSoundPlaying(h), 0);

  // Three buffers started together add up and saturate without wrapping.
  ASSERT_EQ(KitSetSoundLoopStart(0, h), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(KitPlaySound(h, 1, 1), 0);
  std::vector<int16_t> sum = Present(20);
  EXPECT_EQ(Peak(sum), 32768);
  size_t loud = 0;
  for (size_t i = 0; i + 1 < sum.size(); ++i) {
    int d = std::abs(int(sum[i + 1]) - int(sum[i]));
    EXPECT_LT(d, 20000) << "wrapped at " << i;  // a wrap would jump across the whole range
    if (std::abs(int(sum[i])) == 32767 || sum[i] == -32768) ++loud;
  }
  EXPECT_GT(loud, 100u);
}


// [SECTION] Mixing ahead, and mixing again from a mark

// What a queue of mixed-ahead sound holds, as an output that writes over it keeps it: the frames
// from 0 on, a stretch mixed again written over the old one from the frame it starts at.
struct Queue {
  std::vector<int16_t> frames;
  void Mix(int n) {
    const int64_t at = KitMixAheadFrame();
    frames.resize(static_cast<size_t>(at + n) * 2);
    KitMixAhead(frames.data() + at * 2, n);
  }
};

// A source that feeds itself, as a movie's sound: a constant it adds to every frame it is pulled.
void AddConstant(void* context, float* acc, int frames) {
  for (int i = 0; i < 2 * frames; ++i) acc[i] += *static_cast<float*>(context);
}

// A stream whose every frame differs (a ramp), so that a cursor off by a frame shows.
KitHandle MakeRamp(int rate, int frames, bool play, int loop) {
  KitHandle h = KitCreateStreamBuffer(rate, 2, frames * 4);
  std::vector<int16_t> ramp(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) ramp[2 * i] = ramp[2 * i + 1] = static_cast<int16_t>(i * 7 % 20000 - 10000);
  EXPECT_EQ(KitStreamBufferWrite(h, 0, ramp.data(), frames * 4), 0);
  if (play) {
    EXPECT_EQ(KitStreamBufferPlay(h, loop), 0);
  }
  return h;
}

TEST_F(MixerSound, MixingAgainFromAMarkSoundsAsIfTheChangeCameThere) {
  std::vector<uint8_t> ogg = MakeOgg("-r 44100 -c 2 OUT synth 0.25 sine 440 vol 0.4");
  ASSERT_TRUE(WriteBytes(game_ + "/tv_cv/tone.ogg", ogg));
  const std::string tone = game_ + "/tv_cv/tone.ogg";
  // The changes the engine makes while a queue of 8192 frames is mixed ahead, each with the frame
  // the mix again starts at (the first block at or after the frame asked for).
  struct Case {
    const char* name;
    int64_t asked, from;
    void (*change)(KitHandle music, KitHandle sfx, KitHandle voice);
  } cases[] = {
      {"a sound starts", 3000, 3072, [](KitHandle, KitHandle sfx, KitHandle) { KitPlaySound(sfx, 1, 1); }},
      {"a voice stops, the music fades", 2561, 2816,
       [](KitHandle music, KitHandle, KitHandle voice) {
         KitStopSound(voice);
         KitStreamBufferSetVolume(music, -1500);
       }},
      {"the music stops and starts again from its start", 4096, 4096,
       [](KitHandle music, KitHandle, KitHandle) {
         KitStreamBufferStop(music);
         KitStreamBufferSetPosition(music, 0);
         KitStreamBufferPlay(music, 1);
       }},
      {"a stopped voice resumes, another play starts", 5000, 5120,
       [](KitHandle, KitHandle sfx, KitHandle voice) {
         KitStopSound(voice);
         KitPlaySound(voice, 1, 0);
         KitPlaySound(sfx, 3, 1);
       }},
      {"the voice is freed", 256, 256, [](KitHandle, KitHandle, KitHandle voice) { KitDeleteSound(voice, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same start each run: music at its own rate, a voice from the first frame.
    auto start = [&](KitHandle* music, KitHandle* sfx, KitHandle* voice) {
      KitDeleteAllSounds();
      KitMixAheadBegin();
      *music = MakeRamp(22050, 22050, true, 1);
      *sfx = KitLoadSound(tone.c_str(), 3, -1);
      *voice = KitLoadSound(tone.c_str(), 3, -1);
      ASSERT_NE(*sfx, -1);
      ASSERT_EQ(KitPlaySound(*voice, 1, 1), 0);
    };
    KitHandle music, sfx, voice;
    // Mixed ahead, changed, mixed again from the mark, then on.
    start(&music, &sfx, &voice);
    Queue ahead;
    for (int n : {1000, 3000, 4192}) ahead.Mix(n);
    KitMixAheadHeard(c.asked - 300);
    c.change(music, sfx, voice);
    ASSERT_EQ(KitMixAheadRewind(c.asked), c.from);
    ahead.Mix(static_cast<int>(8192 - c.from));
    ahead.Mix(6000);
    // The change made when the mix had reached that frame.
    start(&music, &sfx, &voice);
    Queue straight;
    straight.Mix(static_cast<int>(c.from));
    c.change(music, sfx, voice);
    straight.Mix(static_cast<int>(8192 - c.from));
    straight.Mix(6000);
    ASSERT_EQ(ahead.frames.size(), straight.frames.size());
    size_t differ = 0;
    while (differ < ahead.frames.size() && ahead.frames[differ] == straight.frames[differ]) ++differ;
    EXPECT_EQ(differ, ahead.frames.size()) << "first differs at frame " << differ / 2;
    EXPECT_GT(Peak(straight.frames), 1000);
  }
  KitMixAheadEnd();
}

TEST_F(MixerSound, WhileMixingAheadTheEngineReadsWhatIsHeard) {
  std::vector<uint8_t> ogg = MakeOgg("-r 44100 -c 2 OUT synth 0.1 sine 440 vol 0.4");  // 4410 frames
  ASSERT_TRUE(WriteBytes(game_ + "/tv_cv/short.ogg", ogg));
  KitHandle sfx = KitLoadSound((game_ + "/tv_cv/short.ogg").c_str(), 3, -1);
  ASSERT_NE(sfx, -1);
  KitMixAheadBegin();
  KitHandle music = MakeRamp(44100, 8820, true, 0);  // 0.2 s, once
  ASSERT_EQ(KitPlaySound(sfx, 1, 1), 0);
  EXPECT_EQ(KitIsSoundPlaying(sfx), 1);  // started, not yet mixed
  Queue q;
  q.Mix(11025);  // both ended in the queue
  KitMixAheadHeard(2048);
  EXPECT_EQ(KitIsSoundPlaying(sfx), 1);
  EXPECT_EQ(KitStreamBufferStatus(music), 1);
  EXPECT_EQ(KitStreamBufferPosition(music), 2048 * 4);  // the cursor where it is heard, in bytes
  KitMixAheadHeard(4700);  // the block heard (from 4608) starts after its end at 4410
  EXPECT_EQ(KitIsSoundPlaying(sfx), 0);
  EXPECT_EQ(KitStreamBufferStatus(music), 1);
  KitMixAheadHeard(9000);
  EXPECT_EQ(KitStreamBufferStatus(music), 0);
  // A play after the heard point counts at once; so does a stop.
  ASSERT_EQ(KitPlaySound(sfx, 1, 1), 0);
  EXPECT_EQ(KitIsSoundPlaying(sfx), 1);
  ASSERT_EQ(KitStopSound(sfx), 0);
  EXPECT_EQ(KitIsSoundPlaying(sfx), 0);
  KitMixAheadEnd();
  // Mixing straight on, the mixer's own state answers again.
  ASSERT_EQ(KitPlaySound(sfx, 1, 1), 0);
  Mix(5000);
  EXPECT_EQ(KitIsSoundPlaying(sfx), 0);
}

TEST(MixerAhead, ChangesAreCountedOnlyWhenHeard) {
  KitMixAheadBegin();
  KitMixerTakeChange();
  KitHandle quiet = MakeRamp(44100, 4410, false, 0);
  EXPECT_TRUE(KitMixerTakeChange());  // a new stream
  EXPECT_FALSE(KitMixerTakeChange());
  EXPECT_EQ(KitStreamBufferSetVolume(quiet, -800), 0);  // stopped: nothing heard changes
  EXPECT_EQ(KitStreamBufferStop(quiet), 0);
  EXPECT_FALSE(KitMixerTakeChange());
  EXPECT_EQ(KitStreamBufferPlay(quiet, 1), 0);
  EXPECT_TRUE(KitMixerTakeChange());
  EXPECT_EQ(KitStreamBufferSetVolume(quiet, -800), 0);  // the volume it has
  EXPECT_FALSE(KitMixerTakeChange());
  EXPECT_EQ(KitStreamBufferSetVolume(quiet, -900), 0);
  EXPECT_TRUE(KitMixerTakeChange());
  // Stopped but still in the queue mixed ahead: a change to it is heard until the queue is gone.
  std::vector<int16_t> q(2 * 1024);
  KitMixAhead(q.data(), 1024);
  EXPECT_EQ(KitStreamBufferStop(quiet), 0);
  EXPECT_TRUE(KitMixerTakeChange());
  EXPECT_EQ(KitStreamBufferSetVolume(quiet, -1000), 0);
  EXPECT_TRUE(KitMixerTakeChange());
  KitMixAheadEnd();
  EXPECT_EQ(KitStreamBufferSetVolume(quiet, -1100), 0);
  EXPECT_FALSE(KitMixerTakeChange());
  KitDeleteAllSounds();
}

TEST(MixerAhead, ASourceThatFeedsItselfIsNotMixedAgain) {
  KitDeleteAllSounds();
  KitMixAheadBegin();
  float level = 100;
  const int id = KitMixerAddSource(AddConstant, &level);
  Queue q;
  q.Mix(4096);
  EXPECT_EQ(KitMixAheadRewind(1000), 4096);  // what it gave cannot be given again
  q.Mix(1024);
  KitMixerRemoveSource(id);
  // Gone: the queue from the mark on is mixed again without it.
  EXPECT_EQ(KitMixAheadRewind(1000), 1024);
  q.Mix(4096);
  EXPECT_EQ(q.frames[2 * 1023], 100);
  EXPECT_EQ(q.frames[2 * 1024], 0);
  EXPECT_EQ(KitMixAheadRewind(1 << 20), 5120);  // past the queue: nothing to mix again
  KitMixAheadEnd();
}

}  // namespace
