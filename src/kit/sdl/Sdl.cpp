// sdl/Sdl.cpp -- the desktop backend on SDL2.
// Supports: one window (caption, resizable or fixed, framed or borderless, windowed or desktop
// full screen, scale, position, cursor shown or hidden); the framebuffer uploaded to a streaming
// texture and fitted to the window with linear filtering and bars; presents paced to 60 frames a
// second by sleeping; keys by DirectInput scan code; mouse in framebuffer pixels, buttons, wheel;
// dropped files; focus; close; the audio device (s16 stereo 44100 Hz) fed by KitMixAudio; the
// simple message box; desktop size and work area; a device reset calls the restore callback.
// Not yet: the window menu strip (its height is 0), the window icon.
#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/Sjis.h"
#include "kit/Backend.h"
#include "kit/Fit.h"
#include "kit/Mixer.h"

namespace {

SDL_Window* sWindow = nullptr;
SDL_Renderer* sRenderer = nullptr;
SDL_Texture* sTexture = nullptr;
int sTextureW = 0, sTextureH = 0;
SDL_AudioDeviceID sAudio = 0;
int sMenuHeight = 0;             // the window menu strip above the picture, window pixels
int sLastWinX = 0, sLastWinY = 0;  // cursor in window pixels, from the last mouse event
uint64_t sNextPresent = 0;       // performance-counter time the next present is due
KitWindowSettings sApplied;      // the settings last put onto the window
KitFrame sShown = {0, 0, nullptr};  // the frame on screen, for redraws while waiting

// [SECTION] Keys: SDL scancode -> DirectInput scan code

struct KeyMap {
  SDL_Scancode sdl;
  uint8_t dik;
};
const KeyMap kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 1},      {SDL_SCANCODE_1, 2},          {SDL_SCANCODE_2, 3},
    {SDL_SCANCODE_3, 4},           {SDL_SCANCODE_4, 5},          {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},           {SDL_SCANCODE_7, 8},          {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10},          {SDL_SCANCODE_0, 11},         {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13},     {SDL_SCANCODE_BACKSPACE, 14}, {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16},          {SDL_SCANCODE_W, 17},         {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},          {SDL_SCANCODE_T, 20},         {SDL_SCANCODE_Y, 21},
    {SDL_SCANCODE_U, 22},          {SDL_SCANCODE_I, 23},         {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},          {SDL_SCANCODE_LEFTBRACKET, 26}, {SDL_SCANCODE_RIGHTBRACKET, 27},
    {SDL_SCANCODE_RETURN, 28},     {SDL_SCANCODE_LCTRL, 29},     {SDL_SCANCODE_A, 30},
    {SDL_SCANCODE_S, 31},          {SDL_SCANCODE_D, 32},         {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},          {SDL_SCANCODE_H, 35},         {SDL_SCANCODE_J, 36},
    {SDL_SCANCODE_K, 37},          {SDL_SCANCODE_L, 38},         {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40}, {SDL_SCANCODE_GRAVE, 41},     {SDL_SCANCODE_LSHIFT, 42},
    {SDL_SCANCODE_BACKSLASH, 43},  {SDL_SCANCODE_Z, 44},         {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},          {SDL_SCANCODE_V, 47},         {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49},          {SDL_SCANCODE_M, 50},         {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},     {SDL_SCANCODE_SLASH, 53},     {SDL_SCANCODE_RSHIFT, 54},
    {SDL_SCANCODE_KP_MULTIPLY, 55}, {SDL_SCANCODE_LALT, 56},     {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_CAPSLOCK, 58},   {SDL_SCANCODE_F1, 59},        {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},         {SDL_SCANCODE_F4, 62},        {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},         {SDL_SCANCODE_F7, 65},        {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},         {SDL_SCANCODE_F10, 68},       {SDL_SCANCODE_NUMLOCKCLEAR, 69},
    {SDL_SCANCODE_SCROLLLOCK, 70}, {SDL_SCANCODE_KP_7, 71},      {SDL_SCANCODE_KP_8, 72},
    {SDL_SCANCODE_KP_9, 73},       {SDL_SCANCODE_KP_MINUS, 74},  {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_KP_5, 76},       {SDL_SCANCODE_KP_6, 77},      {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_1, 79},       {SDL_SCANCODE_KP_2, 80},      {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_KP_0, 82},       {SDL_SCANCODE_KP_PERIOD, 83}, {SDL_SCANCODE_NONUSBACKSLASH, 86},
    {SDL_SCANCODE_F11, 87},        {SDL_SCANCODE_F12, 88},       {SDL_SCANCODE_INTERNATIONAL2, 112},
    {SDL_SCANCODE_INTERNATIONAL1, 115}, {SDL_SCANCODE_INTERNATIONAL4, 121},
    {SDL_SCANCODE_INTERNATIONAL5, 123}, {SDL_SCANCODE_INTERNATIONAL3, 125},
    {SDL_SCANCODE_KP_ENTER, 156},  {SDL_SCANCODE_RCTRL, 157},    {SDL_SCANCODE_KP_DIVIDE, 181},
    {SDL_SCANCODE_PRINTSCREEN, 183}, {SDL_SCANCODE_RALT, 184},   {SDL_SCANCODE_PAUSE, 197},
    {SDL_SCANCODE_HOME, 199},      {SDL_SCANCODE_UP, 200},       {SDL_SCANCODE_PAGEUP, 201},
    {SDL_SCANCODE_LEFT, 203},      {SDL_SCANCODE_RIGHT, 205},    {SDL_SCANCODE_END, 207},
    {SDL_SCANCODE_DOWN, 208},      {SDL_SCANCODE_PAGEDOWN, 209}, {SDL_SCANCODE_INSERT, 210},
    {SDL_SCANCODE_DELETE, 211},    {SDL_SCANCODE_LGUI, 219},     {SDL_SCANCODE_RGUI, 220},
    {SDL_SCANCODE_APPLICATION, 221},
};

int DirectInputCode(SDL_Scancode sc) {
  static int table[SDL_NUM_SCANCODES];
  static bool built = false;
  if (!built) {
    for (int& t : table) t = -1;
    for (const KeyMap& k : kKeys) table[k.sdl] = k.dik;
    built = true;
  }
  return (sc >= 0 && sc < SDL_NUM_SCANCODES) ? table[sc] : -1;
}

int ButtonBit(uint8_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    default: return 0;
  }
}

// Keys already held when the window appears or regains the focus send no key event of their
// own; taking them from SDL's keyboard state lets the engine see them held (the Shift check at
// start-up) and forget keys released while another window had the focus.
void SyncHeldKeys() {
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  if (!state) return;
  for (const KeyMap& k : kKeys)
    if (k.sdl < count) gKitInput.keys[k.dik] = state[k.sdl] ? 1 : 0;
}

// [SECTION] Window and drawing

bool EnsureVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
}

int ScaledWidth() { return std::max(1, static_cast<int>(std::lround(gKitWindow.fbWidth * gKitWindow.scaleX))); }
int ScaledHeight() { return std::max(1, static_cast<int>(std::lround(gKitWindow.fbHeight * gKitWindow.scaleY))) + sMenuHeight; }

void Draw(const KitFrame& frame) {
  if (!sRenderer || !frame.pixels) return;
  if (!sTexture || sTextureW != frame.width || sTextureH != frame.height) {
    if (sTexture) SDL_DestroyTexture(sTexture);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // ARGB8888 is the bytes B, G, R, A in memory on a little-endian machine.
    sTexture = SDL_CreateTexture(sRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 frame.width, frame.height);
    if (!sTexture) return;
    SDL_SetTextureBlendMode(sTexture, SDL_BLENDMODE_NONE);
    sTextureW = frame.width;
    sTextureH = frame.height;
  }
  SDL_UpdateTexture(sTexture, nullptr, frame.pixels, frame.width * 4);
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(sRenderer, &ow, &oh);
  int winW = 0, winH = 0;
  SDL_GetWindowSize(sWindow, &winW, &winH);
  int menu = winH > 0 ? sMenuHeight * oh / winH : 0;
  KitFitRect fit = KitFitFramebuffer(ow, oh, menu, frame.width, frame.height);
  SDL_Rect dst = {fit.x, fit.y, fit.w, fit.h};
  SDL_SetRenderDrawColor(sRenderer, 0, 0, 0, 255);
  SDL_RenderClear(sRenderer);
  SDL_RenderCopy(sRenderer, sTexture, nullptr, &dst);
  SDL_RenderPresent(sRenderer);
}

KitFitRect WindowFit() {
  int winW = 0, winH = 0;
  SDL_GetWindowSize(sWindow, &winW, &winH);
  return KitFitFramebuffer(winW, winH, sMenuHeight, gKitWindow.fbWidth, gKitWindow.fbHeight);
}

void UpdateMousePoint() {
  if (!sWindow || gKitWindow.fbWidth < 1) return;
  KitWindowToFramebuffer(WindowFit(), gKitWindow.fbWidth, gKitWindow.fbHeight, sLastWinX,
                         sLastWinY, &gKitInput.mouseX, &gKitInput.mouseY);
}

// [SECTION] Events

// Returns true for a fresh key or button press (what KitWaitAnyInput waits for).
bool HandleEvent(const SDL_Event& e) {
  KitInputState& in = gKitInput;
  switch (e.type) {
    case SDL_QUIT: in.closed = true; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      int code = DirectInputCode(e.key.keysym.scancode);
      if (code >= 0) in.keys[code] = e.type == SDL_KEYDOWN;
      return e.type == SDL_KEYDOWN && !e.key.repeat;
    }
    case SDL_MOUSEMOTION: sLastWinX = e.motion.x; sLastWinY = e.motion.y; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      sLastWinX = e.button.x;
      sLastWinY = e.button.y;
      int bit = ButtonBit(e.button.button);
      if (e.type == SDL_MOUSEBUTTONDOWN) in.buttons |= bit; else in.buttons &= ~bit;
      return e.type == SDL_MOUSEBUTTONDOWN && bit != 0;
    }
    case SDL_MOUSEWHEEL:
      in.wheel += e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      break;
    case SDL_DROPFILE:
      if (e.drop.file) {
        in.dropped.push_back(Utf8ToSjis(e.drop.file));
        SDL_free(e.drop.file);
      }
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        in.active = true;
        SyncHeldKeys();
      }
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) in.active = false;
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED) Draw(sShown);
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) in.closed = true;
      break;
    case SDL_RENDER_DEVICE_RESET:
      if (sTexture) SDL_DestroyTexture(sTexture);
      sTexture = nullptr;
      KitCallRestoreCallback();
      break;
    default: break;
  }
  return false;
}

// [SECTION] Backend functions

void AudioCallback(void*, Uint8* stream, int len) {
  KitMixAudio(reinterpret_cast<int16_t*>(stream), len / 4);
}

void OpenAudio() {
  KitMixerSetOutput(0);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;  // no sound device: the game runs silent
  SDL_AudioSpec want{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = AudioCallback;
  sAudio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (sAudio) SDL_PauseAudioDevice(sAudio, 0);
  KitMixerSetOutput(sAudio != 0);
}

void ApplyWindow();

int Init() {
  if (!EnsureVideo()) {
    std::fprintf(stderr, "tolv: cannot open the display: %s\n", SDL_GetError());
    return -1;
  }
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  if (gKitWindow.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (gKitWindow.style == 2) flags |= SDL_WINDOW_BORDERLESS;
  if (!gKitWindow.windowed) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  sWindow = SDL_CreateWindow(gKitWindow.captionUtf8.c_str(), SDL_WINDOWPOS_CENTERED,
                             SDL_WINDOWPOS_CENTERED, ScaledWidth(), ScaledHeight(), flags);
  if (!sWindow) {
    std::fprintf(stderr, "tolv: cannot open a window: %s\n", SDL_GetError());
    return -1;
  }
  sRenderer = SDL_CreateRenderer(sWindow, -1, SDL_RENDERER_ACCELERATED);
  if (!sRenderer) sRenderer = SDL_CreateRenderer(sWindow, -1, SDL_RENDERER_SOFTWARE);
  if (!sRenderer) {
    std::fprintf(stderr, "tolv: cannot draw to the window: %s\n", SDL_GetError());
    SDL_DestroyWindow(sWindow);
    sWindow = nullptr;
    return -1;
  }
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  SDL_ShowCursor(gKitWindow.cursorShown ? SDL_ENABLE : SDL_DISABLE);
  sApplied = gKitWindow;
  sNextPresent = 0;
  OpenAudio();
  // The keyboard state is only known once the new window has the focus: give the window system
  // a moment to hand it over (a driver without a real display never does).
  const char* driver = SDL_GetCurrentVideoDriver();
  bool realDisplay = driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
  for (int waited = 0; realDisplay && waited < 250; waited += 10) {
    SDL_PumpEvents();
    if (SDL_GetWindowFlags(sWindow) & SDL_WINDOW_INPUT_FOCUS) break;
    SDL_Delay(10);
  }
  SDL_PumpEvents();
  SyncHeldKeys();
  return 0;
}

void End() {
  if (sAudio) SDL_CloseAudioDevice(sAudio);
  sAudio = 0;
  KitMixerSetOutput(1);  // back to the default: another backend may start next
  if (sTexture) SDL_DestroyTexture(sTexture);
  sTexture = nullptr;
  if (sRenderer) SDL_DestroyRenderer(sRenderer);
  sRenderer = nullptr;
  if (sWindow) SDL_DestroyWindow(sWindow);
  sWindow = nullptr;
  sShown = {0, 0, nullptr};
  SDL_Quit();
}

int32_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  int64_t ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  return static_cast<int32_t>(ms & 0x7FFFFFFF);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

KitDateTime LocalDateTime() {
  time_t t = time(nullptr);
  tm lt{};
  localtime_r(&t, &lt);
  return {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec};
}

void Pump() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) HandleEvent(e);
  UpdateMousePoint();
}

void Present(const KitFrame& frame) {
  sShown = frame;
  Draw(frame);
  // Pace to 60 frames a second: sleep out the rest of the frame's slot. A frame that ran more
  // than a slot late starts a new schedule instead of racing to catch up.
  const uint64_t freq = SDL_GetPerformanceFrequency();
  const uint64_t period = freq / 60;
  uint64_t now = SDL_GetPerformanceCounter();
  if (sNextPresent == 0 || now > sNextPresent + period) sNextPresent = now;
  if (now < sNextPresent) {
    uint64_t waitMs = (sNextPresent - now) * 1000 / freq;
    if (waitMs > 0) SDL_Delay(static_cast<Uint32>(waitMs));
  }
  sNextPresent += period;
}

void DesktopSize(int* w, int* h) {
  SDL_DisplayMode mode;
  if (EnsureVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    *w = mode.w;
    *h = mode.h;
  } else {
    *w = 1920;
    *h = 1080;
  }
}

void WorkArea(int* w, int* h) {
  SDL_Rect r;
  if (EnsureVideo() && SDL_GetDisplayUsableBounds(0, &r) == 0) {
    *w = r.w;
    *h = r.h;
  } else {
    DesktopSize(w, h);
  }
}

void ApplyWindow() {
  if (!sWindow) return;
  const KitWindowSettings& w = gKitWindow;
  if (w.captionUtf8 != sApplied.captionUtf8) SDL_SetWindowTitle(sWindow, w.captionUtf8.c_str());
  if (w.resizable != sApplied.resizable)
    SDL_SetWindowResizable(sWindow, w.resizable ? SDL_TRUE : SDL_FALSE);
  if (w.style != sApplied.style) SDL_SetWindowBordered(sWindow, w.style == 2 ? SDL_FALSE : SDL_TRUE);
  if (w.cursorShown != sApplied.cursorShown) SDL_ShowCursor(w.cursorShown ? SDL_ENABLE : SDL_DISABLE);
  // Only a new size or scale resizes the window, so other settings keep the player's resize.
  bool resize = w.fbWidth != sApplied.fbWidth || w.fbHeight != sApplied.fbHeight ||
                w.scaleX != sApplied.scaleX || w.scaleY != sApplied.scaleY ||
                w.scaleRequests != sApplied.scaleRequests;
  if (resize && gKitWindow.windowed) SDL_SetWindowSize(sWindow, ScaledWidth(), ScaledHeight());
  sApplied = w;
}

int ChangeWindowModeSdl(int windowed) {
  if (!sWindow) return -1;
  if (SDL_SetWindowFullscreen(sWindow, windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return -1;
  gKitWindow.windowed = windowed != 0;
  if (windowed) SDL_SetWindowSize(sWindow, ScaledWidth(), ScaledHeight());
  return 0;
}

void MoveWindowTo(int x, int y) {
  if (sWindow) SDL_SetWindowPosition(sWindow, x, y);
}

void SetMousePoint(int x, int y) {
  if (!sWindow || gKitWindow.fbWidth < 1) return;
  int wx, wy;
  KitFramebufferToWindow(WindowFit(), gKitWindow.fbWidth, gKitWindow.fbHeight, x, y, &wx, &wy);
  SDL_WarpMouseInWindow(sWindow, wx, wy);
  sLastWinX = wx;
  sLastWinY = wy;
}

double WindowScale() {
  if (!sWindow || !gKitWindow.windowed || gKitWindow.fbWidth < 1) return gKitWindow.scaleX;
  int w = 0, h = 0;
  SDL_GetWindowSize(sWindow, &w, &h);
  // The size the set scale gave reads back as that very scale, so rounding is no "resize".
  if (w == ScaledWidth()) return gKitWindow.scaleX;
  return static_cast<double>(w) / gKitWindow.fbWidth;
}

int WaitAnyInput() {
  bool released = false;
  for (;;) {
    if (gKitInput.closed) return -1;
    bool held = gKitInput.buttons != 0;
    for (uint8_t k : gKitInput.keys) held = held || k;
    if (!held) released = true;
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 100)) {
      bool press = HandleEvent(e);
      if (press && released) return 0;
    }
  }
}

bool MessageBox(const std::string& title, const std::string& text) {
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(),
                                  sWindow) == 0;
}

void* WindowHandle() { return sWindow; }

// [SECTION] Display modes

int DisplayMode(int index, KitDisplayMode* mode) {
  if (!EnsureVideo() || index >= SDL_GetNumDisplayModes(0)) return -1;
  SDL_DisplayMode m;
  if (SDL_GetDisplayMode(0, index, &m) != 0) return -1;
  // SDL counts the colour bits of a 4-byte pixel as 24; the engine knows it as 32.
  const int bytes = SDL_BYTESPERPIXEL(m.format);
  *mode = {m.w, m.h, bytes == 4 ? 32 : static_cast<int>(SDL_BITSPERPIXEL(m.format))};
  return 0;
}

}  // namespace

const KitBackend kKitSdlBackend = {
    "sdl",        Init,          End,         NowMs,        SleepMs,     LocalDateTime,
    Pump,         Present,       DesktopSize, WorkArea,     ApplyWindow, ChangeWindowModeSdl,
    MoveWindowTo, SetMousePoint, WindowScale, WaitAnyInput, MessageBox,  WindowHandle,
    DisplayMode,
};
