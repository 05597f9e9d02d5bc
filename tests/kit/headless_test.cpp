/*
 * Checks the headless backend: a clock driven by presents, clock reads and sleeps, and a text
 * script of per-frame input events that the kit's mouse, key, wheel, focus, close and drop queries
 * then report. It also covers kept audio, the framebuffer and screenshots of the last present,
 * fixed window and desktop answers, a hook called on each present, and the choice of backend by
 * environment variable. The fixture starts a 64x48 32-bit kit before each test and ends it
 * afterwards, so frame numbers and the clock count from zero in every test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "../fixtures/Images.h"
#include "../fixtures/KitTestEnv.h"
#include "core/Sjis.h"
#include "kit/Headless.h"
#include "kit/Kit.h"
#include "kit/KitKeyInput.h"

class Headless : public KitTestEnv {
 protected:
  void SetUp() override {
    KitTestEnv::SetUp();
    ASSERT_EQ(KitSetGraphicsMode(64, 48, 32, 60), 0);
    ASSERT_EQ(KitInit(), 0);
  }
  void TearDown() override {
    KitEnd();
    KitTestEnv::TearDown();
  }
  // Fails the test with the parser's own error text when the script is refused.
  void Input(const char* text) {
    std::string error;
    ASSERT_TRUE(KitHeadlessSetInput(text, &error)) << error;
  }
};

// Each present moves the clock on by 16 ms, so three presents give 48.
TEST_F(Headless, ClockAdvancesByPresentsReadsAndSleeps) {
  int32_t t0 = KitNowMs();
  KitPresent();
  EXPECT_EQ(KitNowMs() - t0, 16);
  KitPresent();
  KitPresent();
  EXPECT_EQ(KitNowMs() - t0, 48);

  // Within a frame, every 1000 reads of the clock count 1 ms, so a script loop that only
  // watches the clock still runs out its 10 ms budget.
  KitPresent();
  int32_t start = KitNowMs();  // read 1 of this frame
  int reads = 1;
  while (KitNowMs() - start <= 10) ++reads;
  // The 1000th read of a frame is the first to show 1 ms more, so read 11000 is the first past 10
  // ms; reads 2 to 10999 each add one, leaving 10999.
  EXPECT_EQ(reads, 10999);
  KitPresent();  // the count starts again after a present
  int32_t f = KitNowMs();
  for (int i = 0; i < 998; ++i) KitNowMs();
  // Read 1 plus 998 more makes 999, so this 1000th read is the one that adds 1 ms.
  EXPECT_EQ(KitNowMs(), f + 1);

  int32_t before = KitNowMs();
  KitSleepMs(100);
  EXPECT_EQ(KitNowMs() - before, 100);

  // The calendar clock starts at a fixed midnight, not at the host's time.
  KitDateTime dt = KitGetLocalDateTime();
  EXPECT_EQ(dt.year, 2000);
  EXPECT_EQ(dt.month, 1);
  EXPECT_EQ(dt.day, 1);
  EXPECT_EQ(dt.hour * 3600 + dt.minute * 60 + dt.second, 0);
}

TEST_F(Headless, EventsArriveAtTheirFrames) {
  Input(
      "# frame event args\n"
      "0 move 10 20\n"
      "1 click 30 40 left   # down now, up next frame\n"
      "2 down 5 6 right\n"
      "3 key enter\n"
      "3 keydown shift\n"
      "4 wheel -2\n"
      "4 wheel 3\n"
      "5 focus 0\n"
      "6 drop ゲーム/第二話.txt\n"
      "7 close\n");
  // The expected state once each frame's events are due: buttons is 1 for left and 2 for right,
  // and the key fields are 0 or 1.
  struct Step {
    int x, y, buttons;
    int enter, shift;
    int wheel;
    int active;
    int closed;
  } steps[] = {
      {10, 20, 0, 0, 0, 0, 1, 0},  // frame 0
      {30, 40, 1, 0, 0, 0, 1, 0},  // 1: left down
      {5, 6, 2, 0, 0, 0, 1, 0},    // 2: left up (click's second half), right down
      {5, 6, 2, 1, 1, 0, 1, 0},    // 3
      {5, 6, 2, 0, 1, 1, 1, 0},    // 4: enter up one frame after "key"; wheel -2 + 3
      {5, 6, 2, 0, 1, 0, 0, 0},    // 5
      {5, 6, 2, 0, 1, 0, 0, 0},    // 6
      {5, 6, 2, 0, 1, 0, 0, 1},    // 7
  };
  // Each pass checks what is due at this frame, then presents to move to the next one.
  for (int frame = 0; frame < 8; ++frame) {
    const Step& s = steps[frame];
    SCOPED_TRACE("frame " + std::to_string(frame));
    // The frame number counts presents since the kit started, so it equals the loop index.
    EXPECT_EQ(KitHeadlessFrame(), frame);
    int x, y;
    KitGetMousePoint(&x, &y);
    EXPECT_EQ(x, s.x);
    EXPECT_EQ(y, s.y);
    EXPECT_EQ(KitGetMouseButtons(), s.buttons);
    uint8_t keys[256];
    KitGetKeyStates(keys);
    // Byte 28 is enter in the engine's numbering, as the key-name test checks.
    EXPECT_EQ(keys[28], s.enter);
    EXPECT_EQ(KitIsKeyDown(kKeyLeftShift), s.shift);
    EXPECT_EQ(KitGetWheel(1), s.wheel);
    EXPECT_EQ(KitIsWindowActive(), s.active);
    // From the close's frame on, message processing answers -1 every time.
    EXPECT_EQ(KitProcessMessages(), s.closed ? -1 : 0);
    if (frame == 6) {
      ASSERT_EQ(KitDroppedFileCount(), 1);
      char small[8];
      char buf[260];
      // A path too long for the buffer still leaves the queue: the count is 0 afterwards and a
      // second take finds nothing.
      EXPECT_EQ(KitTakeDroppedFile(small, sizeof small), -1) << "too long for the buffer";
      EXPECT_EQ(KitDroppedFileCount(), 0);
      EXPECT_EQ(KitTakeDroppedFile(buf, sizeof buf), -1) << "nothing left";
    }
    KitPresent();
  }
  EXPECT_EQ(KitProcessMessages(), -1) << "a close stays";
}

TEST_F(Headless, DroppedFilesComeNewestFirstInShiftJis) {
  // Both drops land in frame 0; the later one comes out first, turned from the script's UTF-8 into
  // Shift-JIS.
  Input("0 drop /g/first.txt\n0 drop /g/第二話.txt\n");
  ASSERT_EQ(KitDroppedFileCount(), 2);
  char buf[260];
  ASSERT_EQ(KitTakeDroppedFile(buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), Utf8ToSjis("/g/第二話.txt"));
  KitClearDroppedFiles();
  EXPECT_EQ(KitDroppedFileCount(), 0);
}

TEST_F(Headless, MalformedInputIsRefusedWithItsLine) {
  // A valid script goes in first, so that each refused one can be shown not to replace it.
  Input("0 move 1 2\n");
  struct Case {
    const char* text;
    const char* line;
  } cases[] = {
      {"0 move 1\n", "line 1"},
      {"# ok\n0 jump 1 2\n", "line 2"},
      {"x move 1 2\n", "line 1"},
      {"-1 move 1 2\n", "line 1"},
      {"0 click 1 2 thumb\n", "line 1"},
      {"0 key hyper\n", "line 1"},
      {"0 focus 2\n", "line 1"},
      {"0 close now\n", "line 1"},
      {"0 wheel\n", "line 1"},
      {"0 drop\n", "line 1"},
      {"0 move 1 2 3\n", "line 1"},
      {"99999999999999999999 close\n", "line 1"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(KitHeadlessSetInput(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.line), std::string::npos) << c.text << " -> " << error;
  }
  // The old input is kept.
  int x, y;
  KitGetMousePoint(&x, &y);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
}

TEST_F(Headless, KeyNamesUseTheEngineNumbering) {
  struct Case {
    const char* name;
    int code;
  } cases[] = {{"esc", 1}, {"enter", 28}, {"ctrl", 29}, {"shift", 42}, {"space", 57},
               {"up", 200}, {"down", 208}, {"pageup", 201}, {"pagedown", 209}, {"backspace", 14},
               {"a", 30}, {"s", 31}, {"l", 38}, {"w", 17}, {"r", 19}, {"q", 16}, {"m", 50},
               {"1", 2}, {"0", 11}, {"156", 156}, {"256", -1}, {"", -1}};
  // A plain number up to 255 stands for itself; 256 and an empty name give -1.
  for (const Case& c : cases) EXPECT_EQ(KitHeadlessKeyCode(c.name), c.code) << c.name;
}

TEST_F(Headless, PresentMixesSixteenMillisecondsOfSoundKeptOnlyWhenAsked) {
  KitHeadlessKeepAudio(true);
  KitHeadlessClearAudio();
  for (int i = 0; i < 5; ++i) KitPresent();
  // 5 x 16 ms at 44100 Hz = 3528 stereo frames, whatever the per-frame rounding.
  EXPECT_EQ(KitHeadlessAudio().size(), 3528u * 2);
  // Not kept, a long run holds no audio at all.
  KitHeadlessKeepAudio(false);
  EXPECT_TRUE(KitHeadlessAudio().empty());
  // Without keeping, presents still mix, as the later check of exactly 3528 frames after five
  // presents shows.
  for (int i = 0; i < 100; ++i) KitPresent();
  EXPECT_TRUE(KitHeadlessAudio().empty());
  KitHeadlessKeepAudio(true);
  for (int i = 0; i < 5; ++i) KitPresent();
  EXPECT_EQ(KitHeadlessAudio().size(), 3528u * 2) << "the mix runs on while nothing is kept";
}

TEST_F(Headless, FramebufferClearsToOpaqueBlackAndScreenshotsTheLastPresent) {
  KitFrame fb = KitFramebuffer();
  ASSERT_EQ(fb.width, 64);
  ASSERT_EQ(fb.height, 48);
  for (int i = 0; i < 64 * 48 * 4; ++i) fb.pixels[i] = 0x55;
  KitClearDrawTarget();
  fb = KitFramebuffer();  // a clear ends the pointer's life
  for (int i = 0; i < 64 * 48 * 4; i += 4) {
    // After a clear, every pixel has zero blue, green and red and an alpha of 255.
    ASSERT_EQ(fb.pixels[i] | fb.pixels[i + 1] | fb.pixels[i + 2], 0);
    ASSERT_EQ(fb.pixels[i + 3], 0xFF);
  }
  // One pixel B=1 G=2 R=3 at (5, 7), presented, then the draw target changes again.
  uint8_t* p = fb.pixels + (7 * 64 + 5) * 4;
  p[0] = 1;
  p[1] = 2;
  p[2] = 3;
  KitPresent();
  // Clearing after the present shows that the screenshot comes from the presented frame, not from
  // the draw target.
  KitClearDrawTarget();
  std::string path = root_ + "/shot.png";
  ASSERT_EQ(KitSavePresentedFramePng(path), 0);

  RgbImage shot;
  std::string error;
  ASSERT_TRUE(ReadPng(path, &shot, &error)) << error;
  ASSERT_EQ(shot.width, 64);
  ASSERT_EQ(shot.height, 48);
  // Pixels are stored blue, green, red, and the PNG reads back in red, green, blue order, hence
  // {3, 2, 1}.
  EXPECT_EQ(shot.Pixel(5, 7), (Rgb{3, 2, 1}));
  EXPECT_EQ(shot.Pixel(0, 0), (Rgb{0, 0, 0}));
  // A folder that does not exist makes the save fail with -1.
  EXPECT_EQ(KitSavePresentedFramePng(root_ + "/no/such/folder/x.png"), -1);
}

TEST_F(Headless, WindowSettingsAndDesktop) {
  int w, h;
  KitGetDesktopSize(&w, &h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  KitGetWorkArea(&w, &h);
  EXPECT_EQ(h, 1040);
  KitSetWindowScale(0.75, -1.0);
  EXPECT_EQ(KitGetWindowScale(), 0.75);
  KitSetWindowScale(0.0, -1.0);  // ignored
  EXPECT_EQ(KitGetWindowScale(), 0.75);
  EXPECT_EQ(ChangeWindowMode(0), 0);
  EXPECT_EQ(ChangeWindowMode(1), 0);
  EXPECT_EQ(KitGetRefreshRate(), 60);
  EXPECT_EQ(KitWaitAnyInput(), 0) << "returns at once without a player";
  // A zero width is refused, while a 16-bit depth is accepted and the new width reaches the
  // framebuffer.
  EXPECT_EQ(KitSetGraphicsMode(0, 10, 32, 60), -1);
  EXPECT_EQ(KitSetGraphicsMode(100, 50, 16, 60), 0);
  EXPECT_EQ(KitFramebuffer().width, 100);
}

TEST_F(Headless, PresentHookSeesEachFrameByNumber) {
  std::vector<int> frames;
  std::vector<uint8_t> firstBlue;
  // The hook runs within each present, after the presented frame is updated, so it sees the byte
  // written just before.
  KitHeadlessSetPresentHook([&](int frame) {
    frames.push_back(frame);
    firstBlue.push_back(KitPresentedFrame().pixels[0]);
  });
  for (int i = 0; i < 3; ++i) {
    KitFramebuffer().pixels[0] = static_cast<uint8_t>(10 + i);
    KitPresent();
  }
  // With the hook cleared, the fourth present is not recorded.
  KitHeadlessSetPresentHook(nullptr);
  KitPresent();
  EXPECT_EQ(frames, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(firstBlue, (std::vector<uint8_t>{10, 11, 12}));
}

// The name follows TOLV_BACKEND at each call, and with the variable unset it is sdl.
TEST(KitBackendChoice, FollowsTolvBackend) {
  setenv("TOLV_BACKEND", "sdl", 1);
  EXPECT_STREQ(KitBackendName(), "sdl");
  setenv("TOLV_BACKEND", "headless", 1);
  EXPECT_STREQ(KitBackendName(), "headless");
  // Headless only when asked for, display or not: without one, sdl fails to start.
  unsetenv("TOLV_BACKEND");
  EXPECT_STREQ(KitBackendName(), "sdl");
  // TOLV_BACKEND is left set to headless for the tests that run after this one in the same
  // process.
  setenv("TOLV_BACKEND", "headless", 1);
}
