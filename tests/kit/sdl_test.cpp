#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "../fixtures/KitTestEnv.h"
#include "kit/Backend.h"
#include "kit/Draw.h"
#include "kit/Kit.h"
#include "kit/KitKeyInput.h"
#include "kit/KitSound.h"
#include "kit/sdl/Pulse.h"
#include "kit/sdl/Sdl_state.h"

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
    gSdlPaceCounter = nullptr;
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

// A tap whose press and release both arrive between two polls of the engine still reads as down
// once, then up: otherwise fast clicks and short key taps are lost about half the time.
TEST_F(SdlBackend, TapsBetweenTwoPollsAreSeenOnce) {
  struct Case {
    const char* name;
    std::vector<SDL_Event> events;  // pushed before the first poll
    int buttons1, buttons2;         // KitGetMouseButtons at the first and second poll
    int key;                        // DirectInput code to watch, -1 none
    int key1, key2;
  };
  auto button = [](Uint32 type, Uint8 which) {
    SDL_Event e{};
    e.type = type;
    e.button.button = which;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
  };
  auto key = [](Uint32 type, SDL_Scancode sc) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = sc;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
  };
  const Case cases[] = {
      {"left tap", {button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT)}, 1, 0, -1, 0, 0},
      {"right held", {button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT)}, 2, 2, -1, 0, 0},
      {"two taps are one click", {button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT)}, 1, 0, -1, 0, 0},
      {"enter tap", {key(SDL_KEYDOWN, SDL_SCANCODE_RETURN), key(SDL_KEYUP, SDL_SCANCODE_RETURN)}, 0, 0, 28, 1, 0},
      {"space held", {key(SDL_KEYDOWN, SDL_SCANCODE_SPACE)}, 0, 0, 57, 1, 1},
      {"nothing", {}, 0, 0, 28, 0, 0},
  };
  ASSERT_EQ(KitSetGraphicsMode(320, 240, 32, 60), 0);
  for (const Case& c : cases) {
    ASSERT_EQ(KitInit(), 0) << c.name;
    for (SDL_Event e : c.events) ASSERT_EQ(SDL_PushEvent(&e), 1) << c.name;
    KitProcessMessages();  // the frame loop's one pump of the frame
    uint8_t keys[256];
    EXPECT_EQ(KitGetMouseButtons(), c.buttons1) << c.name;
    KitGetKeyStates(keys);
    if (c.key >= 0) {
      EXPECT_EQ(keys[c.key], c.key1) << c.name;
    }
    KitPresent();
    EXPECT_EQ(KitGetMouseButtons(), c.buttons2) << c.name;
    KitGetKeyStates(keys);
    if (c.key >= 0) {
      EXPECT_EQ(keys[c.key], c.key2) << c.name;
    }
    KitEnd();
  }
}

// The menu strip is drawn by the kit: an item the engine turns on while the picture stands still
// must show and take a press at once, not only after the next picture change.
TEST_F(SdlBackend, MenuStripFollowsItemStatesWhileThePictureStandsStill) {
  const std::string save = "\x83\x5A\x81\x5B\x83\x75";  // セーブ
  ASSERT_EQ(KitSetGraphicsMode(320, 240, 32, 60), 0);
  ASSERT_EQ(KitInit(), 0);
  KitResetMenu();
  KitAddMenuItem("", save);
  KitSetMenuItemEnabled(save, 0);
  for (int i = 0; i < 3; ++i) {  // the strip appears and the window's own events pass
    KitProcessMessages();
    KitClearDrawTarget();
    KitPresent();
  }
  KitSetMenuItemEnabled(save, 1);
  KitClearDrawTarget();
  KitPresent();  // the same picture again
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  e.button.x = 10;  // on the strip's first item
  e.button.y = 10;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  e.type = SDL_MOUSEBUTTONUP;
  e.button.state = SDL_RELEASED;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  KitProcessMessages();
  EXPECT_EQ(KitMenuItemSelected(save), 1) << "the first press on the item chooses it";
  EXPECT_EQ(KitGetMouseButtons(), 0) << "the press is the menu's";
  KitResetMenu();
}

// A rest sleeps through the slots it was given, up to input: the frames of those slots are owed,
// their presents return at once, and input that came meanwhile is read only after them. A new
// picture rests only when the engine said its next frames are the same; input ends a rest at once.
// The pacing reads a clock of the test's own, a quarter of a slot on at every reading, so that a
// busy machine, late to every wait, changes nothing of what it decides.
uint64_t sTestTicks = 0;
uint64_t QuarterSlotClock() { return sTestTicks += SDL_GetPerformanceFrequency() / 240; }

TEST_F(SdlBackend, RestsSleepThroughTheirSlotsUntilInput) {
  gSdlPaceCounter = QuarterSlotClock;
  struct Case {
    const char* name;
    bool newPicture, evenIfChanged, input;
    int slept;  // slots slept through beyond the frame's own
  } cases[] = {
      {"still frame", false, false, false, 3},
      {"new picture", true, false, false, 0},
      {"new picture known to stand", true, true, false, 3},
      {"input waiting", false, false, true, 0},
  };
  ASSERT_EQ(KitSetGraphicsMode(64, 48, 32, 60), 0);
  ASSERT_EQ(KitInit(), 0);
  int shade = 0;
  for (int i = 0; i < 3; ++i) KitPresent();  // a picture on screen and a schedule
  for (const Case& c : cases) {
    if (c.newPicture) {
      shade += 40;
      KitDrawRectangle(0, 0, 8, 8, 0xFF000000u | uint32_t(shade) << 16, 1);
    }
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    if (c.input) {
      ASSERT_EQ(SDL_PushEvent(&e), 1) << c.name;
    }
    KitSetRestFrames(4, c.evenIfChanged);
    KitPresent();
    EXPECT_EQ(KitOwedFrames(), c.slept) << c.name;
    if (!c.input) {
      ASSERT_EQ(SDL_PushEvent(&e), 1) << c.name;  // input comes after the rest
    }
    for (int owed = 0; owed < c.slept; ++owed) {
      EXPECT_EQ(KitProcessMessages(), 0);
      EXPECT_EQ(KitGetMouseButtons() & 1, 0) << c.name << ": read in an owed frame";
      KitPresent();
    }
    EXPECT_EQ(KitProcessMessages(), 0);
    EXPECT_EQ(KitGetMouseButtons() & 1, 1) << c.name;
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    KitPresent();
    KitProcessMessages();
    KitPresent();
  }
}

// The window's other events reach the engine: wheel notches (a flipped wheel counts the other
// way), dropped files in Shift-JIS, typed text into the active text input, focus loss (which
// forgets the presses before it) and the close request.
TEST_F(SdlBackend, WheelDropsTextFocusAndQuitReachTheEngine) {
  ASSERT_EQ(KitSetGraphicsMode(320, 240, 32, 60), 0);
  ASSERT_EQ(KitInit(), 0);
  const auto push = [](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); };
  const auto window = [](Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    return e;
  };
  const auto key = [](Uint32 type, SDL_Scancode sc) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = sc;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
  };
  const std::string sjis = "\x83\x65\x83\x58\x83\x67", utf8 = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";  // テスト

  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 2;
  push(wheel);
  wheel.wheel.y = 3;
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  push(wheel);
  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  drop.drop.file = SDL_strdup((utf8 + ".txt").c_str());  // the backend frees it
  push(drop);
  EXPECT_EQ(KitProcessMessages(), 0);
  EXPECT_EQ(KitGetWheel(1), -1);
  EXPECT_EQ(KitGetWheel(0), 0);
  ASSERT_EQ(KitDroppedFileCount(), 1);
  char name[32] = {};
  EXPECT_EQ(KitTakeDroppedFile(name, sizeof name), 0);
  EXPECT_EQ(std::string(name), sjis + ".txt");
  EXPECT_EQ(KitDroppedFileCount(), 0);

  const KitHandle input = KitMakeKeyInput(16, 1);
  ASSERT_NE(input, -1);
  ASSERT_EQ(KitSetActiveKeyInput(input), 0);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  SDL_strlcpy(text.text.text, utf8.c_str(), sizeof text.text.text);
  push(text);
  push(key(SDL_KEYDOWN, SDL_SCANCODE_RETURN));
  push(key(SDL_KEYUP, SDL_SCANCODE_RETURN));
  KitProcessMessages();
  EXPECT_EQ(KitCheckKeyInput(input), 1);  // ended by Enter
  std::string typed;
  EXPECT_EQ(KitGetKeyInputString(input, &typed), 0);
  EXPECT_EQ(typed, sjis);
  KitInitKeyInput();
  KitPresent();

  // A tap just before the focus goes is not seen when it comes back.
  push(key(SDL_KEYDOWN, SDL_SCANCODE_SPACE));
  push(key(SDL_KEYUP, SDL_SCANCODE_SPACE));
  push(window(SDL_WINDOWEVENT_FOCUS_LOST));
  KitProcessMessages();
  EXPECT_EQ(KitIsWindowActive(), 0);
  uint8_t keys[256];
  KitGetKeyStates(keys);
  EXPECT_EQ(keys[57], 0);
  push(window(SDL_WINDOWEVENT_FOCUS_GAINED));
  KitProcessMessages();
  EXPECT_EQ(KitIsWindowActive(), 1);

  EXPECT_EQ(KitIsCloseRequested(), 0);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  push(quit);
  EXPECT_EQ(KitProcessMessages(), -1);
  EXPECT_EQ(KitIsCloseRequested(), 1);
}

// A process that ends without the shutdown (an exit from a library, a fatal error) still closes the
// audio device before the exit frees the mixer's state: otherwise the audio thread mixes on from
// freed memory while the statics are destroyed.
TEST_F(SdlBackend, AnExitWithoutTheShutdownStopsTheAudioThreadFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Made before the kit starts, so destroyed late in the exit, after the handlers registered by
  // then and before the mixer's own statics: it looks whether the music still moves.
  struct LateLook {
    KitHandle music = -1;
    ~LateLook() {
      const int before = KitStreamBufferPosition(music);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      _exit(KitStreamBufferPosition(music) == before ? 0 : 3);
    }
  };
  EXPECT_EXIT(
      {
        static LateLook look;
        if (KitInit() != 0) _exit(4);
        const int bytes = 44100 * 4;
        look.music = KitCreateStreamBuffer(44100, 2, bytes);
        std::vector<char> tone(bytes, 1);
        KitStreamBufferWrite(look.music, 0, tone.data(), bytes);
        KitStreamBufferPlay(look.music, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (KitStreamBufferPosition(look.music) == 0) _exit(5);  // the audio thread mixes
        std::exit(1);
      },
      testing::ExitedWithCode(0), "");
}

// A window that scales the picture shows one picture of a frame, whether the frame was drawn
// whole or as the picture before it plus the box that changed.
TEST_F(SdlBackend, AScaledWindowShowsTheSamePictureWhateverPartWasRedrawn) {
  ASSERT_EQ(KitSetGraphicsMode(64, 48, 32, 60), 0);
  ASSERT_EQ(KitInit(), 0);
  SDL_Window* window = static_cast<SDL_Window*>(KitMainWindowHandle());
  ASSERT_NE(window, nullptr);
  // Fine detail, so that where a window pixel samples the picture shows.
  const auto drawScene = [] {
    KitClearDrawTarget();
    for (int x = 0; x < 64; ++x)
      KitDrawRectangle(x, 0, x + 1, 48, 0xFF000000u | uint32_t(x * 37 % 256) << 16 | uint32_t(x * 91 % 256), 1);
    for (int y = 3; y < 48; y += 5) KitDrawRectangle(0, y, 64, y + 1, 0xFFF0E0D0u, 1);
  };
  const auto shown = [window] {
    SDL_Surface* s = SDL_GetWindowSurface(window);
    std::vector<uint8_t> pixels;
    if (!s) return pixels;
    for (int y = 0; y < s->h; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + y * s->pitch;
      pixels.insert(pixels.end(), row, row + s->w * 4);
    }
    return pixels;
  };
  for (double scale : {1.5, 0.75, 2.3}) {
    KitSetWindowScale(scale, -1.0);
    drawScene();
    KitPresent();  // drawn whole
    drawScene();
    KitDrawRectangle(21, 13, 30, 20, 0xFF2040FFu, 1);
    KitPresent();  // the box that changed is drawn over the picture before
    const std::vector<uint8_t> partly = shown();
    SDL_Event exposed{};
    exposed.type = SDL_WINDOWEVENT;
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    ASSERT_EQ(SDL_PushEvent(&exposed), 1);
    KitProcessMessages();  // the same frame drawn whole
    const std::vector<uint8_t> whole = shown();
    ASSERT_EQ(partly.size(), whole.size()) << scale;
    size_t differ = 0;
    for (size_t i = 0; i < whole.size(); i += 4)
      differ += std::memcmp(&partly[i], &whole[i], 3) != 0;
    EXPECT_EQ(differ, 0u) << "window pixels that differ at scale " << scale;
    ASSERT_FALSE(whole.empty());
  }
}

// The sound goes straight to a PulseAudio server unless SDL is told to take another driver or a
// block for SDL's device is asked for; without a server the open fails at once and leaves
// nothing open, so the backend falls back to SDL's audio.
TEST(PulseOutput, TakenOnlyWhereAServerMayAnswer) {
  struct Case {
    const char* driver;
    const char* frames;
    bool wanted;
  } cases[] = {{nullptr, nullptr, true},       {"", nullptr, true},         {"pulseaudio", nullptr, true},
               {"pipewire", nullptr, true},    {"dummy", nullptr, false},   {"alsa", nullptr, false},
               {nullptr, "512", false},        {"pulseaudio", "1024", false}};
  for (const Case& c : cases)
    EXPECT_EQ(KitPulseWanted(c.driver, c.frames), c.wanted) << (c.driver ? c.driver : "(unset)");
  ScopedEnv env;
  env.Set("PULSE_SERVER", "unix:/nonexistent/tolv-test/native");
  EXPECT_FALSE(KitPulseOpen());
  KitPulseCommit();  // nothing open: nothing to do
  KitPulseClose();
}
