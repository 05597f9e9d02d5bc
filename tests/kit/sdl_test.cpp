#include <gtest/gtest.h>

#include <chrono>

#include "KitTestEnv.h"
#include "kit/Kit.h"

// The SDL backend on SDL's own dummy video and audio drivers: no display needed.
class SdlBackend : public KitTestEnv {
 protected:
  void SetUp() override {
    KitTestEnv::SetUp();
    setenv("TOLV_BACKEND", "sdl", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  void TearDown() override {
    KitEnd();
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
    KitTestEnv::TearDown();
  }
};

TEST_F(SdlBackend, PresentsArePacedToSixtyFramesASecond) {
  ASSERT_EQ(KitSetGraphicsMode(320, 240, 32, 60), 0);
  KitSetWindowCaption("\x83\x65\x83\x58\x83\x67");  // "テスト" in Shift-JIS
  ASSERT_EQ(KitInit(), 0);
  EXPECT_NE(KitMainWindowHandle(), nullptr);
  KitPresent();  // starts the schedule
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(KitProcessMessages(), 0);
    KitPresent();
  }
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 12 * 1000.0 / 60 - 16) << "presents must wait for their frame slot";
  KitEnd();
  EXPECT_EQ(KitMainWindowHandle(), nullptr);
}

TEST_F(SdlBackend, SetScaleReadsBackExactly) {
  ASSERT_EQ(KitSetGraphicsMode(800, 600, 32, 60), 0);
  ASSERT_EQ(KitInit(), 0);
  // 800 x 0.9 is 720 pixels; the engine compares the scale it set with what it reads back,
  // so rounding must not look like the player resizing the window.
  for (double s : {0.9, 0.7777, 1.0, 1.25}) {
    KitSetWindowScale(s, -1.0);
    EXPECT_EQ(KitGetWindowScale(), s);
  }
  int w, h;
  KitGetDesktopSize(&w, &h);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
}
