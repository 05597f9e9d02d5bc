// Picture files and movies through KitLoadGraphFile: frames chosen by the headless clock, the
// sound track in the mix at the movie volume, the end, stop and delete in every state, still
// pictures, and damaged files that must give -1 or a movie that ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../fixtures/Bmp.h"
#include "../fixtures/Files.h"
#include "../fixtures/Movies.h"
#include "../fixtures/KitTestEnv.h"
#include "archive/Dxa.h"
#include "archive/DxaWriter.h"
#include "kit/Draw.h"
#include "kit/Headless.h"
#include "kit/Kit.h"
#include "kit/KitMovie.h"
#include "kit/KitSound.h"

namespace {

class Movie : public KitTestEnv {
 protected:
  void SetUp() override {
    KitTestEnv::SetUp();
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_EQ(KitSetGraphicsMode(160, 120, 32, 60), 0);
    ASSERT_EQ(KitInit(), 0);
  }
  void TearDown() override {
    KitDeleteAllGraphs();
    KitEnd();
    KitTestEnv::TearDown();
  }
  std::string Make(const std::string& name, const TestMovieSpec& spec) {
    std::string path = root_ + "/" + name;
    EXPECT_TRUE(MakeTestMovie(path, spec));
    return path;
  }
  // The graph drawn at the framebuffer's origin (with its alpha: a movie is opaque); the colour
  // at its centre, 0xRRGGBB.
  static uint32_t Shown(KitHandle graph) {
    KitClearDrawTarget();
    KitDrawGraph(0, 0, graph, 1);
    KitFrame f = KitFramebuffer();
    const uint8_t* p = f.pixels + (size_t(f.height / 2) * f.width + f.width / 2) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
};

// Colours after MPEG coding are close, not equal.
::testing::AssertionResult Near(uint32_t got, uint32_t want) {
  for (int shift : {0, 8, 16}) {
    int a = int(got >> shift & 0xFF), b = int(want >> shift & 0xFF);
    if (std::abs(a - b) > 16)
      return ::testing::AssertionFailure() << std::hex << got << " is not near " << want;
  }
  return ::testing::AssertionSuccess();
}

double Rms(const std::vector<int16_t>& a, size_t from, size_t to) {
  double sum = 0;
  to = std::min(to, a.size());
  if (to <= from) return 0;
  for (size_t i = from; i < to; ++i) sum += double(a[i]) * a[i];
  return std::sqrt(sum / double(to - from));
}

// Sign changes of the left channel per second.
double Crossings(const std::vector<int16_t>& a, size_t from, size_t to) {
  int n = 0;
  for (size_t i = from + 2; i < to && i < a.size(); i += 2) n += (a[i] >= 0) != (a[i - 2] >= 0);
  return n * 44100.0 / (double(to - from) / 2);
}

TEST_F(Movie, FramesFollowTheClockAndTheMovieEndsAfterItsLastFrame) {
  TestMovieSpec spec;  // 30 frames at 25 fps: 1200 ms, colour changes every 400 ms
  spec.soundSeconds = 0;
  const std::string path = Make("clip.mpg", spec);
  KitHandle g = KitLoadGraphFile(path.c_str(), 0);
  ASSERT_NE(g, -1) << KitLastGraphFileError();
  EXPECT_EQ(KitIsMovieGraph(g), 1);
  int w = 0, h = 0;
  ASSERT_EQ(KitGetGraphSize(g, &w, &h), 0);
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 120);
  EXPECT_EQ(KitGetGraphMovieState(g), 0);  // loaded, not started
  EXPECT_EQ(Shown(g), 0u);                 // black until it plays

  KitPresent();
  ASSERT_EQ(KitPlayGraphMovie(g, 1, 0), 0);
  // The clock moves 16 ms a present: at t ms the frame t / 40 is shown.
  for (int t = 0; t < 1200; t += 16) {
    SCOPED_TRACE(t);
    ASSERT_EQ(KitGetGraphMovieState(g), 1);
    EXPECT_TRUE(Near(Shown(g), TestMovieColour(spec, t / 40)));
    KitPresent();
  }
  // t = 1200: the last frame's time is over.
  EXPECT_EQ(KitGetGraphMovieState(g), 0);
  EXPECT_TRUE(Near(Shown(g), TestMovieColour(spec, 29)));  // the last frame stays in the graph
  EXPECT_EQ(KitPlayGraphMovie(g, 1, 0), 0);                 // an ended movie stays ended
  EXPECT_EQ(KitGetGraphMovieState(g), 0);
}

TEST_F(Movie, ASleepSkipsFramesAndStopResumesWhereItWas) {
  TestMovieSpec spec;
  spec.frames = 50;
  spec.soundSeconds = 0;
  KitHandle g = KitLoadGraphFile(Make("clip.mpg", spec).c_str(), 0);
  ASSERT_NE(g, -1) << KitLastGraphFileError();
  KitPresent();
  ASSERT_EQ(KitPlayGraphMovie(g, 1, 0), 0);
  KitSleepMs(900);  // frame 22: past two colour changes at once
  EXPECT_TRUE(Near(Shown(g), TestMovieColour(spec, 22)));
  ASSERT_EQ(KitStopGraphMovie(g), 0);
  EXPECT_EQ(KitGetGraphMovieState(g), 0);
  KitSleepMs(5000);  // time passes while stopped
  EXPECT_TRUE(Near(Shown(g), TestMovieColour(spec, 22)));
  ASSERT_EQ(KitPlayGraphMovie(g, 1, 0), 0);
  KitSleepMs(100);  // 1000 ms of movie time: frame 25
  EXPECT_EQ(KitGetGraphMovieState(g), 1);
  EXPECT_TRUE(Near(Shown(g), TestMovieColour(spec, 25)));
  KitSleepMs(1000);  // 2000 ms: the end of 50 frames
  EXPECT_EQ(KitGetGraphMovieState(g), 0);
}

TEST_F(Movie, TheSoundTrackPlaysAtTheMovieVolumeAndKeepsTheMovieGoing) {
  TestMovieSpec spec;
  spec.frames = 10;         // 400 ms of pictures
  spec.soundSeconds = 1.0;  // and a second of tone: the sound decides the end
  KitHandle g = KitLoadGraphFile(Make("tone.mpg", spec).c_str(), 0);
  ASSERT_NE(g, -1) << KitLastGraphFileError();
  KitPresent();
  KitHeadlessKeepAudio(true);
  KitHeadlessClearAudio();
  ASSERT_EQ(KitPlayGraphMovie(g, 1, 0), 0);
  for (int i = 0; i < 20; ++i) {  // 320 ms
    ASSERT_EQ(KitGetGraphMovieState(g), 1);
    KitPresent();
  }
  const std::vector<int16_t> full = KitHeadlessAudio();
  const double fullRms = Rms(full, 2 * 4410, full.size());
  EXPECT_NEAR(fullRms, 8000 / std::sqrt(2.0), 8000 * 0.05);
  EXPECT_NEAR(Crossings(full, 2 * 4410, full.size()), 880, 20);

  // Volume 2500 of 10000: half the amplitude.
  ASSERT_EQ(KitSetGraphMovieVolume(2500, g), 0);
  KitHeadlessClearAudio();
  for (int i = 0; i < 10; ++i) {  // 480 ms: the pictures ended at 400
    ASSERT_EQ(KitGetGraphMovieState(g), 1);
    KitPresent();
  }
  EXPECT_NEAR(Rms(KitHeadlessAudio(), 2000, SIZE_MAX), fullRms / 2, fullRms * 0.05);

  // An inactive window silences it; the movie runs on.
  ASSERT_TRUE(KitHeadlessSetInput(std::to_string(KitHeadlessFrame()) + " focus 0\n", nullptr));
  KitIsWindowActive();
  EXPECT_EQ(KitGetGraphMovieState(g), 1);
  KitHeadlessClearAudio();
  KitPresent();
  KitPresent();
  EXPECT_EQ(Rms(KitHeadlessAudio(), 0, SIZE_MAX), 0);

  // Ends with its sound, a little after 1000 ms.
  int t = 512;
  while (KitGetGraphMovieState(g) == 1 && t < 3000) {
    KitPresent();
    t += 16;
  }
  EXPECT_GE(t, 1000);
  EXPECT_LE(t, 1100);
}

TEST_F(Movie, AMovieInASoundArchiveStandsForTheFileOfItsFolder) {
  TestMovieSpec spec;
  spec.frames = 20;
  const std::string bytes = ReadFile(Make("clip.mpg", spec));
  std::vector<uint8_t> image;
  std::string error;
  // Compressed: reads and seeks go through the archive's own decoder.
  ASSERT_TRUE(BuildDxaArchive({{"CLIP.mpg", {bytes.begin(), bytes.end()}, true, 0, 0}}, DxaWriteOptions{}, &image,
                              &error))
      << error;
  ASSERT_TRUE(WriteBytes(root_ + "/tv_se.tvx", image));
  mkdir((root_ + "/tv_se").c_str(), 0755);
  std::ofstream(root_ + "/tv_se/CLIP.mpg") << "a loose file that the archive hides";
  KitSetArchiveExtension("TVX");
  SetArchiveFolders(root_, "");
  KitHandle g = KitLoadGraphFile((root_ + "\\tv_se\\clip.mpg").c_str(), 0);
  ASSERT_NE(g, -1) << KitLastGraphFileError();
  KitPresent();
  ASSERT_EQ(KitPlayGraphMovie(g, 1, 0), 0);
  KitSleepMs(500);
  EXPECT_TRUE(Near(Shown(g), TestMovieColour(spec, 12)));
}

TEST_F(Movie, StopAndDeleteInEveryState) {
  TestMovieSpec spec;
  spec.frames = 10;
  const std::string path = Make("clip.mpg", spec);
  enum State { kLoaded, kPlaying, kStopped, kEnded };
  for (State s : {kLoaded, kPlaying, kStopped, kEnded}) {
    SCOPED_TRACE(s);
    KitHandle g = KitLoadGraphFile(path.c_str(), 0);
    ASSERT_NE(g, -1) << KitLastGraphFileError();
    if (s != kLoaded) {
      ASSERT_EQ(KitPlayGraphMovie(g, 1, 0), 0);
    }
    if (s == kStopped) {
      EXPECT_EQ(KitStopGraphMovie(g), 0);
    }
    if (s == kEnded) {
      for (int i = 0; i < 200 && KitGetGraphMovieState(g) == 1; ++i) KitPresent();
      ASSERT_EQ(KitGetGraphMovieState(g), 0);
    }
    EXPECT_EQ(KitStopGraphMovie(g), 0);
    EXPECT_EQ(KitStopGraphMovie(g), 0);  // twice is harmless
    EXPECT_EQ(KitMovieCount(), 1);
    EXPECT_EQ(KitDeleteGraph(g), 0);
    EXPECT_EQ(KitMovieCount(), 0);
    for (int r : {KitGetGraphMovieState(g), KitPlayGraphMovie(g, 1, 0), KitStopGraphMovie(g),
                  KitSetGraphMovieVolume(100, g), KitDeleteGraph(g)})
      EXPECT_EQ(r, -1);
  }
  // Deleting every graph, and the kit's end, stop the decoders too.
  ASSERT_NE(KitPlayGraphMovie(KitLoadGraphFile(path.c_str(), 0), 1, 0), -1);
  KitDeleteAllGraphs();
  EXPECT_EQ(KitMovieCount(), 0);
  ASSERT_NE(KitLoadGraphFile(path.c_str(), 0), -1);
  KitEnd();
  EXPECT_EQ(KitMovieCount(), 0);
  // A plain graph is not a movie.
  ASSERT_EQ(KitInit(), 0);
  KitHandle plain = KitNewBlankGraph(4, 4);
  EXPECT_EQ(KitPlayGraphMovie(plain, 1, 0), -1);
  EXPECT_EQ(KitGetGraphMovieState(plain), -1);
  EXPECT_EQ(KitIsMovieGraph(plain), 0);
}

uint32_t Quadrants(int x, int y) { return x < 4 ? (y < 2 ? 0xFF0000u : 0x00FF00u) : (y < 2 ? 0x0000FFu : 0xFFFFFFu); }

TEST_F(Movie, AStillPictureBecomesAPlainGraph) {
  const std::string path = root_ + "/PANIC.BMP";
  std::ofstream(path, std::ios::binary) << MakeBmp(8, 4, Quadrants);
  KitHandle g = KitLoadGraphFile(path.c_str(), 0);
  ASSERT_NE(g, -1) << KitLastGraphFileError();
  EXPECT_EQ(KitIsMovieGraph(g), 0);
  EXPECT_EQ(KitGetGraphMovieState(g), -1);
  int w = 0, h = 0;
  ASSERT_EQ(KitGetGraphSize(g, &w, &h), 0);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
  KitClearDrawTarget();
  ASSERT_EQ(KitDrawGraph(10, 20, g, 1), 0);
  KitFrame f = KitFramebuffer();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t* p = f.pixels + (size_t(20 + y) * f.width + 10 + x) * 4;
      EXPECT_EQ(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0], Quadrants(x, y)) << x << "," << y;
      EXPECT_EQ(p[3], 255);
    }
  // Found by a case-insensitive engine path.
  EXPECT_NE(KitLoadGraphFile((root_ + "\\panic.bmp").c_str(), 0), -1);
}

TEST_F(Movie, DamagedFilesGiveNoGraphOrAMovieThatEnds) {
  TestMovieSpec spec;
  spec.frames = 20;
  const std::string good = ReadFile(Make("good.mpg", spec));
  ASSERT_GT(good.size(), 1000u);
  std::string lyingBmp = MakeBmp(8, 4, Quadrants, 1 << 20);  // claims a width its data does not have
  std::string farBmp = MakeBmp(8, 4, Quadrants, 0, 1u << 30);  // pixel data past the end
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty.mpg", ""},
      {"text.mpg", "This is not a movie.\nJust some text, written by a test.\n"},
      {"half.mpg", good.substr(0, good.size() / 2)},
      {"head.mpg", good.substr(0, 2048)},
      {"noise.mpg", good.substr(0, good.size() / 4) + std::string(good.size() / 4, '\x5A') + good.substr(good.size() / 2)},
      {"lying.bmp", lyingBmp},
      {"far.bmp", farBmp},
      {"short.bmp", lyingBmp.substr(0, 60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = root_ + "/" + c.name;
    std::ofstream(path, std::ios::binary) << c.bytes;
    KitHandle g = KitLoadGraphFile(path.c_str(), 0);
    if (g == -1) {
      EXPECT_FALSE(KitLastGraphFileError().empty());
      continue;
    }
    if (!KitIsMovieGraph(g)) {  // a picture that still decodes
      EXPECT_EQ(KitDeleteGraph(g), 0);
      continue;
    }
    ASSERT_EQ(KitPlayGraphMovie(g, 1, 0), 0);
    int frames = 0;
    while (KitGetGraphMovieState(g) == 1 && frames < 200) {
      Shown(g);
      KitPresent();
      ++frames;
    }
    EXPECT_LT(frames, 200) << "the movie does not end";
    EXPECT_EQ(KitDeleteGraph(g), 0);
  }
  EXPECT_EQ(KitLoadGraphFile((root_ + "/missing.mpg").c_str(), 0), -1);
  EXPECT_EQ(KitLoadGraphFile("", 0), -1);
  EXPECT_EQ(KitMovieCount(), 0);
}

}  // namespace
