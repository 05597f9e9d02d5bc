// sdl/Sdl.cpp -- the desktop backend on SDL2.
// Supports: one window (caption, resizable or fixed, framed or borderless, windowed or desktop full
// screen, scale, position, cursor shown or hidden); the framebuffer uploaded to a streaming texture
// and fitted to the window with linear filtering and bars, through the GPU when there is one, else
// through the plain window surface; a frame the same as the last is not uploaded again; presents
// paced to 60 frames a second by waiting for events; keys by DirectInput scan code; mouse in
// framebuffer pixels, buttons, wheel; dropped files; focus; close; the audio (s16 stereo 44100 Hz)
// straight to a PulseAudio server (sdl/Pulse.cpp), else SDL's audio device fed by KitMixAudio; the
// simple message box; desktop size and work area; a device reset calls the restore callback; the
// window menu as a strip above the picture (grey items, drop-down lists; a press on it never
// reaches the game); text input for the kit's text inputs (the composition shown, no input-method
// mode); the display modes.
// Not supported: the window icon.
//
// Sections, in order:
//   State                       the window, renderer, audio device and pacing the functions share
//   Keys                        SDL scancodes to DirectInput scan codes, buttons, keys held
//   Window and drawing          the framebuffer fitted into the window, uploaded whole or by a box
//   Events                      HandleEvent: keys, buttons, pointer, wheel, focus, drops, close
//   Ends from outside           quit signals, the lost display, the process's exit
//   Audio, renderer and window  what Init chooses: the audio output, the GPU, the video driver
//   Start and end               Init, End
//   Clock, pump and pacing      the clock, the pump, Rest and Present
//   Window requests             desktop, size, mode, position, pointer, waits, the message box
//   Window menu strip           the menu drawn above the picture, and its presses
//   Text input                  typed text for the kit's text inputs
//   Display modes
//   The backend                 kKitSdlBackend, the table of the functions above
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "kit/sdl/Sdl_state.h"

#include "core/Sjis.h"
#include "kit/Backend.h"
#include "kit/Fit.h"
#include "kit/Font.h"
#include "kit/KitKeyInput.h"
#include "kit/Mixer.h"
#include "kit/Rect.h"
#include "kit/sdl/Pulse.h"

uint64_t (*gSdlPaceCounter)() = nullptr;

namespace {

// [SECTION] State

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
bool sOnWindowSurface = false;    // the renderer is SDL's software one, drawing into the window surface
std::atomic<bool> sDisplayLost{false};  // the connection to the display broke: nothing is shown

// [SECTION] Keys: SDL scancodes to DirectInput scan codes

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
  // The kit's front catches the quit signals itself (hang-up too), for both backends.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
}

int ScaledWidth() { return std::max(1, static_cast<int>(std::lround(gKitWindow.fbWidth * gKitWindow.scaleX))); }
int ScaledHeight() { return std::max(1, static_cast<int>(std::lround(gKitWindow.fbHeight * gKitWindow.scaleY))) + sMenuHeight; }

void DrawMenuStrip(int outW, int outH, int winW, int winH);

// The window pixels that show the framebuffer box b of a picture fitted at fit, rounded outward.
// Scaled with linear filtering, a pixel also colours its neighbours' window pixels: one pixel of
// margin around the box takes those in.
SDL_Rect WindowBox(const SDL_Rect& b, const KitFitRect& fit, int fbW, int fbH) {
  if (fit.w == fbW && fit.h == fbH) return {fit.x + b.x, fit.y + b.y, b.w, b.h};
  const int64_t x0 = std::max(b.x - 1, 0), y0 = std::max(b.y - 1, 0);
  const int64_t x1 = std::min(b.x + b.w + 1, fbW), y1 = std::min(b.y + b.h + 1, fbH);
  const int64_t wx0 = x0 * fit.w / fbW, wy0 = y0 * fit.h / fbH;
  const int64_t wx1 = (x1 * fit.w + fbW - 1) / fbW, wy1 = (y1 * fit.h + fbH - 1) / fbH;
  return {fit.x + int(wx0), fit.y + int(wy0), int(wx1 - wx0), int(wy1 - wy0)};
}

// The whole picture, or the window pixels of box, scaled straight into the window surface, with
// the bars and the menu strip around it when whole. SDL's software renderer would scale a copy
// clipped to a box from other places of the picture than the whole copy, so the same frame would
// show two pictures; this scaling gives each window pixel one value. False: the surface's pixels
// are not 4-byte words in the framebuffer's order, and the renderer must draw.
bool DrawOnWindowSurface(const KitFrame& frame, const SDL_Rect* changed) {
  SDL_Surface* surface = SDL_GetWindowSurface(sWindow);
  if (!surface || (surface->format->format != SDL_PIXELFORMAT_RGB888 &&
                   surface->format->format != SDL_PIXELFORMAT_ARGB8888))
    return false;
  int winW = 0, winH = 0;
  SDL_GetWindowSize(sWindow, &winW, &winH);
  const int menu = winH > 0 ? sMenuHeight * surface->h / winH : 0;
  const KitFitRect fit = KitFitFramebuffer(surface->w, surface->h, menu, frame.width, frame.height);
  SDL_Rect out = {fit.x, fit.y, fit.w, fit.h};
  if (changed) {
    if (changed->w <= 0 || changed->h <= 0) return true;
    out = WindowBox(*changed, fit, frame.width, frame.height);
    if (out.w <= 0 || out.h <= 0) return true;
  } else {
    SDL_SetRenderDrawColor(sRenderer, 0, 0, 0, 255);
    SDL_RenderClear(sRenderer);
    DrawMenuStrip(surface->w, surface->h, winW, winH);
    SDL_RenderFlush(sRenderer);
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return true;
  KitScaleToWindow(reinterpret_cast<const uint32_t*>(frame.pixels), frame.width, frame.height, fit,
                   {out.x, out.y, out.w, out.h}, static_cast<uint8_t*>(surface->pixels), surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (changed)
    SDL_UpdateWindowSurfaceRects(sWindow, &out, 1);
  else
    SDL_UpdateWindowSurface(sWindow);
  return true;
}

// Shows frame. changed, when given, is the part in which frame differs from the frame shown last:
// only that part is uploaded (or, on the window surface, scaled again).
void Draw(const KitFrame& frame, const SDL_Rect* changed = nullptr) {
  if (!sRenderer || !frame.pixels || sDisplayLost) return;
  if (sOnWindowSurface) {
    if (DrawOnWindowSurface(frame, changed)) return;
    sOnWindowSurface = false;  // the texture was not kept up to date meanwhile
    changed = nullptr;
  }
  if (!sTexture || sTextureW != frame.width || sTextureH != frame.height) {
    changed = nullptr;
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
  if (!changed)
    SDL_UpdateTexture(sTexture, nullptr, frame.pixels, frame.width * 4);
  else if (changed->w > 0 && changed->h > 0)
    SDL_UpdateTexture(sTexture, changed,
                      frame.pixels + (size_t(changed->y) * frame.width + changed->x) * 4, frame.width * 4);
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
  DrawMenuStrip(ow, oh, winW, winH);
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

bool HandleMenuStripEvent(const SDL_Event& e);
bool MenuStripStale();
void HandleTextInputEvent(const SDL_Event& e);
void SyncMenuStrip();
void SyncTextInput();

// Returns true for a fresh key or button press (what KitWaitAnyInput waits for).
bool HandleEvent(const SDL_Event& e) {
  KitInputState& in = gKitInput;
  if (HandleMenuStripEvent(e)) return false;  // the menu's own press: the game never sees it
  HandleTextInputEvent(e);
  switch (e.type) {
    case SDL_QUIT: in.closed = true; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      int code = DirectInputCode(e.key.keysym.scancode);
      if (code >= 0) {
        in.keys[code] = e.type == SDL_KEYDOWN;
        if (e.type == SDL_KEYDOWN) in.keyPresses[code] = 1;
      }
      return e.type == SDL_KEYDOWN && !e.key.repeat;
    }
    case SDL_MOUSEMOTION: sLastWinX = e.motion.x; sLastWinY = e.motion.y; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      sLastWinX = e.button.x;
      sLastWinY = e.button.y;
      int bit = ButtonBit(e.button.button);
      if (e.type == SDL_MOUSEBUTTONDOWN) {
        in.buttons |= bit;
        in.buttonPresses |= bit;
      } else {
        in.buttons &= ~bit;
      }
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
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        in.active = false;
        // Input is not read while inactive: presses from before must not act on the return.
        std::memset(in.keyPresses, 0, sizeof in.keyPresses);
        in.buttonPresses = 0;
      }
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
          e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        Draw(sShown);
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) in.closed = true;
      break;
    case SDL_RENDER_DEVICE_RESET:
      if (sTexture) SDL_DestroyTexture(sTexture);
      sTexture = nullptr;
      KitCallRestoreCallback();
      Draw(sShown);  // the next frame may be the same one: nothing else shows it again
      break;
    default: break;
  }
  return false;
}

// [SECTION] Ends from outside: quit signals, the lost display, the process's exit
//
// Whatever ends the player, the shutdown saves and the audio device is closed before anything the
// audio thread reads is freed.

// A quit signal's handler cannot call SDL; this thread, asleep on a pipe, turns its byte into a
// quit event, which also ends a wait for events at once.
int sWakePipe[2] = {-1, -1};
std::thread sWaker;

void StartQuitWaker() {
  if (pipe2(sWakePipe, O_CLOEXEC) != 0) return;
  fcntl(sWakePipe[1], F_SETFL, O_NONBLOCK);  // the handler never blocks
  sWaker = std::thread([fd = sWakePipe[0]] {
    for (;;) {
      char byte = 0;
      const ssize_t n = read(fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || byte != 'q') return;  // 'x': the backend ends
      SDL_Event e{};
      e.type = SDL_QUIT;
      SDL_PushEvent(&e);
    }
  });
  gKitQuitWakeFd = sWakePipe[1];
}

void StopQuitWaker() {
  gKitQuitWakeFd = -1;
  if (sWaker.joinable()) {
    const char byte = 'x';
    while (write(sWakePipe[1], &byte, 1) < 0 && errno == EAGAIN) SDL_Delay(1);
    sWaker.join();
  }
  for (int& fd : sWakePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// The X server went away (it ended, the session was logged out). Xlib calls the handler from
// inside whichever call found the connection broken and then the connection's exit handler, which
// by default ends the process on the spot: no shutdown, and the audio thread mixing on while the
// exit frees what it reads. An exit handler that returns keeps the process going; the connection
// stays dead and Xlib's calls on it fail from then on, so the next pump reports the window closed.
using XIOHandler = int (*)(Display*);
using XIOExitHandler = void (*)(Display*, void*);
using SetIOErrorHandler = XIOHandler (*)(XIOHandler);
using SetIOErrorExitHandler = void (*)(Display*, XIOExitHandler, void*);
void* sXlib = nullptr;                       // our hold on libX11 while the handler is in
SetIOErrorHandler sSetIOErrorHandler = nullptr;
SetIOErrorExitHandler sSetIOErrorExitHandler = nullptr;
XIOHandler sOldIOErrorHandler = nullptr;

void OnDisplayGoneExit(Display*, void*) {}

int OnDisplayGone(Display* display) {
  sDisplayLost = true;
  // Xlib took the exit handler before calling this: this one counts from the next error on.
  sSetIOErrorExitHandler(display, OnDisplayGoneExit, nullptr);
  return 0;
}

// Only when the running Xlib can keep the process going (1.7 and later); SDL loaded it already.
// The exit handler is set on the window's connection, the one every drawing and event goes
// through.
void WatchForLostDisplay() {
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (!SDL_GetWindowWMInfo(sWindow, &wm) || wm.subsystem != SDL_SYSWM_X11) return;
  sXlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!sXlib) return;
  sSetIOErrorHandler = reinterpret_cast<SetIOErrorHandler>(dlsym(sXlib, "XSetIOErrorHandler"));
  sSetIOErrorExitHandler = reinterpret_cast<SetIOErrorExitHandler>(dlsym(sXlib, "XSetIOErrorExitHandler"));
  if (!sSetIOErrorHandler || !sSetIOErrorExitHandler) {
    dlclose(sXlib);
    sXlib = nullptr;
    return;
  }
  sSetIOErrorExitHandler(wm.info.x11.display, OnDisplayGoneExit, nullptr);
  sOldIOErrorHandler = sSetIOErrorHandler(OnDisplayGone);
}

void StopWatchingForLostDisplay() {
  if (!sXlib) return;
  // Only ours is put back: SDL may have put its own back already as it ended.
  const XIOHandler current = sSetIOErrorHandler(sOldIOErrorHandler);
  if (current != OnDisplayGone) sSetIOErrorHandler(current);
  dlclose(sXlib);
  sXlib = nullptr;
}

// A lost display reads as the window's close.
void TakeLostDisplay() {
  if (sDisplayLost) gKitInput.closed = true;
}

void CloseAudio() {
  KitPulseClose();
  if (sAudio) SDL_CloseAudioDevice(sAudio);
  sAudio = 0;
}

// Whatever calls exit without the shutdown (a library, a fatal error), the audio thread and the
// waker end before the exit frees the mixer's state: the handler is registered after that state
// was made, so it runs before its destructors.
void EndThreadsAtExit() {
  CloseAudio();
  StopQuitWaker();
}

// [SECTION] Audio, renderer and window: what Init chooses

void AudioCallback(void*, Uint8* stream, int len) {
  KitMixAudio(reinterpret_cast<int16_t*>(stream), len / 4);
}

void OpenAudio() {
  KitMixerSetOutput(0);
  // Straight to a PulseAudio server where one runs (it lets the queue be long at rest and still
  // take a new sound at once); else SDL's device.
  if (KitPulseWanted(SDL_getenv("SDL_AUDIODRIVER"), SDL_getenv("TOLV_AUDIO_FRAMES")) && KitPulseOpen()) {
    KitMixerSetOutput(1);
    return;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;  // no sound device: the game runs silent
  SDL_AudioSpec want{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  // Blocks of 512 frames (11.6 ms): through a sound server a sound is heard about 27 ms after the
  // click that starts it (60 ms at worst), where 4096 frames took 80-190 ms and 1024 just under
  // 50. The audio thread wakes more often only while something sounds (scripts/idle-cost).
  want.samples = 512;
  // Another block, for measuring (scripts/idle-cost): a power of two from 256 to 8192.
  if (const char* frames = SDL_getenv("TOLV_AUDIO_FRAMES")) {
    char* end = nullptr;
    const long n = std::strtol(frames, &end, 10);
    if (*end == '\0' && n >= 256 && n <= 8192 && (n & (n - 1)) == 0) want.samples = static_cast<Uint16>(n);
  }
  want.callback = AudioCallback;
  sAudio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (sAudio) SDL_PauseAudioDevice(sAudio, 0);
  KitMixerSetOutput(sAudio != 0);
}

void ApplyWindow();

// Whether a GPU may stand behind GL: a DRM render node or NVIDIA's control device we may open.
bool MayHaveGpu() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) == 0 && access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return access("/dev/nvidiactl", R_OK | W_OK) == 0;
}

// Whether the renderer is GL drawn by a software rasteriser (Mesa's llvmpipe or softpipe).
bool RastersOnProcessor(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name ||
      std::strncmp(info.name, "opengl", 6) != 0)
    return false;
  // The renderer's context is current once it is made.
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned int kGlRenderer = 0x1F01;
  const char* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
  if (!name) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
    if (std::strstr(name, soft)) return true;
  return false;
}

// SDL's drivers without a screen ("offscreen", "dummy") are taken only when SDL_VIDEODRIVER names
// them: SDL falls back to them when the display cannot be opened, and the game would run unseen.
bool VideoDriverShows() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return true;
  const char* named = SDL_getenv("SDL_VIDEODRIVER");
  return named && SDL_strcasestr(named, driver) != nullptr;
}

// Whether someone may still give the new window the focus. On X the focus starts at the pointer
// root, or none, and stays there until a window manager moves it: with it still there, no window
// manager is running and none will come (a bare server such as Xvfb).
bool FocusMayCome() {
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (!SDL_GetWindowWMInfo(sWindow, &wm) || wm.subsystem != SDL_SYSWM_X11) return true;
  // SDL loads Xlib privately; it is in the process already.
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return true;
  using GetInputFocus = int (*)(Display*, Window*, int*);
  auto getInputFocus = reinterpret_cast<GetInputFocus>(dlsym(xlib, "XGetInputFocus"));
  Window focus = None;
  int revert = 0;
  bool may = true;
  if (getInputFocus && getInputFocus(wm.info.x11.display, &focus, &revert))
    may = focus != None && focus != PointerRoot;
  dlclose(xlib);
  return may;
}

// [SECTION] Start and end

int Init() {
  if (!EnsureVideo() || !VideoDriverShows()) {
    std::fprintf(stderr, "tolv: cannot open the display\n");
    SDL_Quit();
    return -1;
  }
  SyncMenuStrip();  // the window's height includes the strip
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
  // Without a GPU, GL rasterised on the processor costs many times what the plain window surface
  // does for one upload and one scaled copy a frame (and its libraries tens of megabytes).
  const bool chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
  if (!chosen && !MayHaveGpu()) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    sRenderer = SDL_CreateRenderer(sWindow, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!sRenderer) {
    sRenderer = SDL_CreateRenderer(sWindow, -1, SDL_RENDERER_ACCELERATED);
    if (sRenderer && !chosen && RastersOnProcessor(sRenderer)) {
      SDL_DestroyRenderer(sRenderer);
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      sRenderer = SDL_CreateRenderer(sWindow, -1, SDL_RENDERER_SOFTWARE);
    }
  }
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
  static bool endsAtExit = false;
  if (!endsAtExit) endsAtExit = std::atexit(EndThreadsAtExit) == 0;
  OpenAudio();
  SDL_RendererInfo info;
  sOnWindowSurface = SDL_GetRendererInfo(sRenderer, &info) == 0 && info.name &&
                     std::strcmp(info.name, "software") == 0;
  // The keyboard state is only known once the new window has the focus: give the window manager
  // a moment to hand it over. A driver without a real display never does; an X server without a
  // window manager does only at once, when the pointer happens to lie over the new window.
  const char* driver = SDL_GetCurrentVideoDriver();
  bool realDisplay = driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
  const int waitMs = !realDisplay ? 0 : FocusMayCome() ? 250 : 30;
  for (int waited = 0; waited < waitMs; waited += 10) {
    SDL_PumpEvents();
    if (SDL_GetWindowFlags(sWindow) & SDL_WINDOW_INPUT_FOCUS) break;
    SDL_Delay(10);
  }
  SDL_PumpEvents();
  SyncHeldKeys();
  sDisplayLost = false;
  WatchForLostDisplay();
  StartQuitWaker();
  return 0;
}

void EndMenuStrip();

void End() {
  // The audio thread ends first: everything after this may free what it reads.
  CloseAudio();
  KitMixerSetOutput(1);  // back to the default: another backend may start next
  StopQuitWaker();
  EndMenuStrip();
  if (sDisplayLost) {
    // Calls on the dead connection fail, and some wait for its answer forever (destroying the
    // window does): the window and what draws into it are left to the end of the process.
    sTexture = nullptr;
    sRenderer = nullptr;
    sWindow = nullptr;
    sShown = {0, 0, nullptr};
    sOnWindowSurface = false;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  if (sTexture) SDL_DestroyTexture(sTexture);
  sTexture = nullptr;
  if (sRenderer) SDL_DestroyRenderer(sRenderer);
  sRenderer = nullptr;
  if (sWindow) SDL_DestroyWindow(sWindow);
  sWindow = nullptr;
  sShown = {0, 0, nullptr};
  sOnWindowSurface = false;
  SDL_Quit();
  StopWatchingForLostDisplay();  // after SDL's own last calls on a connection that may be dead
}

// [SECTION] Clock, pump and pacing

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
  TakeLostDisplay();
  SyncMenuStrip();
  SyncTextInput();
  UpdateMousePoint();
}

uint64_t PaceCounter() { return gSdlPaceCounter ? gSdlPaceCounter() : SDL_GetPerformanceCounter(); }

// At rest: waits from now up to restFrames - 1 slots past `next` (the start of the next frame's
// slot) until an event is queued, leaving it queued for the frames after the ones owed.
// The audio thread sleeps too while nothing sounds: it would only mix silence.
void Rest(uint64_t next, uint64_t period, uint64_t freq, int restFrames) {
  const uint64_t end = next + period * uint64_t(restFrames - 1);
  const bool hush = sAudio != 0 && KitMixerSilent();
  if (hush) SDL_LockAudioDevice(sAudio);
  for (uint64_t now = PaceCounter(); now < end; now = PaceCounter()) {
    const uint64_t waitMs = ((end - now) * 1000 + freq - 1) / freq;  // up to the end, not short of it
    if (SDL_WaitEventTimeout(nullptr, static_cast<int>(waitMs)) || sDisplayLost) break;
  }
  // A wait that only looks leaves the mark of its poll at the head of the queue, where the next
  // pump would stop before the input that came after it.
  SDL_FlushEvent(SDL_POLLSENTINEL);
  if (hush) SDL_UnlockAudioDevice(sAudio);
}

int Present(const KitFrame& frame, bool changed, const KitFrameChange& change, int restFrames) {
  KitPulseCommit();  // what the frame started or stopped is heard at once
  if (sDisplayLost) {  // nothing to show or wait on: the frame loop ends at its next pump
    SDL_Delay(16);
    return 0;
  }
  // A frame the same as the one on screen is neither uploaded nor shown again; of one that
  // changed only the box of the change is uploaded. A menu whose items changed is shown whole.
  const bool sameShape = sShown.pixels && sShown.width == frame.width && sShown.height == frame.height;
  if (MenuStripStale()) {
    Draw(frame);
  } else if (changed && sameShape) {
    const SDL_Rect box = {change.x0, change.y0, change.x1 - change.x0, change.y1 - change.y0};
    Draw(frame, &box);
  } else if (changed || !sameShape) {
    Draw(frame);
  }
  sShown = frame;
  // Pace to 60 frames a second: wait out the rest of the frame's slot for events, so input that
  // comes meanwhile is taken at once. A frame that ran more than a slot late starts a new schedule
  // instead of racing to catch up. At rest the wait goes on through the slots of the frames the
  // engine said would change nothing, until input comes; they are owed, run when it wakes.
  const uint64_t freq = SDL_GetPerformanceFrequency();
  const uint64_t period = freq / 60;
  uint64_t now = PaceCounter();
  if (sNextPresent == 0 || now > sNextPresent + period) sNextPresent = now;
  const bool rest = restFrames > 1 && !MenuStripStale();
  if (rest) {
    Rest(sNextPresent, period, freq, restFrames);
    now = PaceCounter();
  }
  bool any = false;
  while (now < sNextPresent) {
    uint64_t waitMs = (sNextPresent - now) * 1000 / freq;
    if (waitMs == 0) break;
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, static_cast<int>(waitMs))) {
      HandleEvent(e);
      any = true;
    }
    if (sDisplayLost) break;
    now = PaceCounter();
  }
  if (any) UpdateMousePoint();
  int slept = 0;
  if (rest && now > sNextPresent) {
    const uint64_t slots = std::min<uint64_t>((now - sNextPresent) / period, uint64_t(restFrames - 1));
    slept = static_cast<int>(slots);
    sNextPresent += slots * period;
  }
  sNextPresent += period;
  return slept;
}

// [SECTION] Window requests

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
    TakeLostDisplay();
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

// [SECTION] Window menu strip
//
// The window menu drawn by the kit: a light strip of sMenuHeight window pixels above the picture
// while the menu has items (windowed only), its bar items left to right; an item with a list
// drops it down below the strip when pressed. Grey items are drawn grey and cannot be chosen.
// A press on the strip or an open list, and its release, are the menu's alone.

constexpr int kStripHeight = 22;   // window pixels
constexpr int kStripPad = 10;      // text inset of an item
constexpr int kListRowHeight = 22;
constexpr uint32_t kStripBack = 0xF0F0F0, kStripText = 0x000000, kStripGrey = 0x9A9A9A;
constexpr uint32_t kStripOpenBack = 0x3060C0, kStripOpenText = 0xFFFFFF;

struct StripItem {
  std::string text;  // Shift-JIS
  SDL_Rect rect;     // window pixels
  bool enabled;
  bool hasList;
};
KitHandle sStripFont = -1;
std::vector<StripItem> sStripItems;  // the bar
std::vector<StripItem> sListItems;   // the open list, empty when none is open
std::string sOpenList;               // the bar item whose list is open, "" none
int sStripVersion = -1;              // the menu version the pictures were made for
int sStripWidth = 0;                 // window width the strip was made for
SDL_Texture* sStripTexture = nullptr;
SDL_Texture* sListTexture = nullptr;
SDL_Rect sListRect = {0, 0, 0, 0};
int sSwallowedButtons = 0;  // buttons whose press the menu took: their release is the menu's too

bool StripShown() { return gKitWindow.windowed && !KitMenuItems().empty(); }

int StripTextWidth(const std::string& text) {
  if (sStripFont == -1) sStripFont = KitCreateFont("", -14, 0);
  return sStripFont == -1 ? 8 * static_cast<int>(text.size()) : KitMeasureText(sStripFont, text);
}

// A w x h ARGB picture of the items: background, text grey for disabled, the open item lit.
SDL_Texture* PaintItems(const std::vector<StripItem>& items, int ox, int oy, int w, int h) {
  if (!sRenderer || w < 1 || h < 1) return nullptr;
  std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0xFF000000u | kStripBack);
  KitFontMetrics m{};
  if (sStripFont != -1) KitGetFontMetrics(sStripFont, &m);
  for (const StripItem& it : items) {
    const bool open = it.text == sOpenList;
    const uint32_t back = open ? kStripOpenBack : kStripBack;
    const uint32_t ink = open ? kStripOpenText : it.enabled ? kStripText : kStripGrey;
    const int x0 = it.rect.x - ox, y0 = it.rect.y - oy;
    std::vector<uint8_t> canvas(static_cast<size_t>(it.rect.w) * it.rect.h, 0);
    if (sStripFont != -1) {
      const int top = (it.rect.h - m.height) / 2;
      if (top >= 0 && m.height <= it.rect.h) {
        std::vector<uint8_t> line(static_cast<size_t>(it.rect.w) * m.height, 0);
        KitRenderText(sStripFont, it.text, line.data(), it.rect.w, m.height);
        for (int y = 0; y < m.height; ++y)
          for (int x = kStripPad; x < it.rect.w; ++x)
            canvas[static_cast<size_t>(top + y) * it.rect.w + x] = line[static_cast<size_t>(y) * it.rect.w + x - kStripPad];
      }
    }
    for (int y = 0; y < it.rect.h; ++y)
      for (int x = 0; x < it.rect.w; ++x) {
        const int px0 = x0 + x, py0 = y0 + y;
        if (px0 < 0 || py0 < 0 || px0 >= w || py0 >= h) continue;
        const uint32_t a = canvas[static_cast<size_t>(y) * it.rect.w + x];
        uint32_t out = 0xFF000000u;
        for (int sh = 0; sh <= 16; sh += 8) {  // out = ink x a + back x (255 - a)
          const uint32_t c = ((ink >> sh & 0xFF) * a + (back >> sh & 0xFF) * (255 - a) + 127) / 255;
          out |= c << sh;
        }
        px[static_cast<size_t>(py0) * w + px0] = out;
      }
  }
  SDL_Texture* t = SDL_CreateTexture(sRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
  if (t) SDL_UpdateTexture(t, nullptr, px.data(), w * 4);
  return t;
}

void RebuildMenuStrip(int winW) {
  if (sStripTexture) SDL_DestroyTexture(sStripTexture);
  if (sListTexture) SDL_DestroyTexture(sListTexture);
  sStripTexture = sListTexture = nullptr;
  sStripItems.clear();
  sListItems.clear();
  const std::vector<KitMenuItem>& menu = KitMenuItems();
  int x = 4;
  for (const KitMenuItem& m : menu) {
    if (!m.parent.empty()) continue;
    bool hasList = false;
    for (const KitMenuItem& c : menu) hasList = hasList || c.parent == m.text;
    const int w = StripTextWidth(m.text) + 2 * kStripPad;
    sStripItems.push_back({m.text, {x, 0, w, kStripHeight}, m.enabled, hasList});
    x += w;
  }
  const StripItem* open = nullptr;
  for (const StripItem& it : sStripItems)
    if (it.text == sOpenList && it.hasList && it.enabled) open = &it;
  if (!open) sOpenList.clear();
  if (open) {
    int w = 120, y = kStripHeight;
    for (const KitMenuItem& c : menu)
      if (c.parent == sOpenList) w = std::max(w, StripTextWidth(c.text) + 3 * kStripPad);
    for (const KitMenuItem& c : menu)
      if (c.parent == sOpenList) {
        sListItems.push_back({c.text, {open->rect.x, y, w, kListRowHeight}, c.enabled, false});
        y += kListRowHeight;
      }
    sListRect = {open->rect.x, kStripHeight, w, y - kStripHeight};
    sListTexture = PaintItems(sListItems, sListRect.x, sListRect.y, sListRect.w, sListRect.h);
  }
  sStripTexture = PaintItems(sStripItems, 0, 0, std::max(winW, 1), kStripHeight);
  sStripVersion = KitMenuVersion();
  sStripWidth = winW;
}

// The strip appears and goes with the menu's items; the window grows or shrinks by its height.
// The strip shows an older state of the menu than the engine's (a grey item turned on, say).
bool MenuStripStale() { return sMenuHeight != 0 && sStripVersion != KitMenuVersion(); }

void SyncMenuStrip() {
  const int height = StripShown() ? kStripHeight : 0;
  if (height != sMenuHeight) {
    sMenuHeight = height;
    if (sWindow && gKitWindow.windowed) SDL_SetWindowSize(sWindow, ScaledWidth(), ScaledHeight());
  }
  if (height == 0) sOpenList.clear();
}

void DrawMenuStrip(int outW, int outH, int winW, int winH) {
  if (sMenuHeight == 0 || winW < 1 || winH < 1) return;
  if (sStripVersion != KitMenuVersion() || sStripWidth != winW || !sStripTexture) RebuildMenuStrip(winW);
  // Output pixels per window pixel (more than one on a high-density display).
  const double sx = static_cast<double>(outW) / winW, sy = static_cast<double>(outH) / winH;
  SDL_Rect strip = {0, 0, outW, static_cast<int>(std::lround(kStripHeight * sy))};
  if (sStripTexture) SDL_RenderCopy(sRenderer, sStripTexture, nullptr, &strip);
  if (sListTexture) {
    SDL_Rect list = {static_cast<int>(std::lround(sListRect.x * sx)), static_cast<int>(std::lround(sListRect.y * sy)),
                     static_cast<int>(std::lround(sListRect.w * sx)), static_cast<int>(std::lround(sListRect.h * sy))};
    SDL_RenderCopy(sRenderer, sListTexture, nullptr, &list);
  }
}

void SetOpenList(const std::string& text) {
  sOpenList = text;
  sStripVersion = -1;  // painted again
  Draw(sShown);
}

bool Inside(const SDL_Rect& r, int x, int y) { return PointInRect(x, y, r.x, r.y, r.w, r.h); }

bool HandleMenuStripEvent(const SDL_Event& e) {
  if (e.type == SDL_MOUSEBUTTONUP) {
    const int bit = ButtonBit(e.button.button);
    if ((sSwallowedButtons & bit) == 0) return false;
    sSwallowedButtons &= ~bit;
    return true;
  }
  if (e.type != SDL_MOUSEBUTTONDOWN || sMenuHeight == 0) return false;
  if (MenuStripStale()) {
    // A press is judged by the items as they are now, not as the strip last showed them.
    int winW = 0, winH = 0;
    SDL_GetWindowSize(sWindow, &winW, &winH);
    RebuildMenuStrip(winW);
  }
  const int x = e.button.x, y = e.button.y;
  const bool onStrip = y < sMenuHeight, onList = !sOpenList.empty() && Inside(sListRect, x, y);
  if (!onStrip && !onList && sOpenList.empty()) return false;
  sSwallowedButtons |= ButtonBit(e.button.button);
  std::string open;
  if (onStrip) {
    for (const StripItem& it : sStripItems) {
      if (!Inside(it.rect, x, y) || !it.enabled) continue;
      if (it.hasList)
        open = it.text == sOpenList ? "" : it.text;  // a second press closes the list
      else
        gKitInput.menuPicks.push_back(it.text);
    }
  } else if (onList) {
    for (const StripItem& it : sListItems)
      if (Inside(it.rect, x, y) && it.enabled) gKitInput.menuPicks.push_back(it.text);
  }
  SetOpenList(open);  // a press anywhere else only closes the list
  return true;
}

void EndMenuStrip() {
  if (sStripTexture) SDL_DestroyTexture(sStripTexture);
  if (sListTexture) SDL_DestroyTexture(sListTexture);
  sStripTexture = sListTexture = nullptr;
  sStripItems.clear();
  sListItems.clear();
  sOpenList.clear();
  sStripVersion = -1;
  sMenuHeight = 0;
  sSwallowedButtons = 0;
}

// [SECTION] Text input

// Typed text goes to the kit's active text input; Enter, Esc and BackSpace act on it too (the key
// itself still reaches the key states).
void HandleTextInputEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_TEXTINPUT: KitKeyInputTypeText(e.text.text); break;
    case SDL_TEXTEDITING: KitKeyInputSetComposition(e.edit.text); break;
    case SDL_KEYDOWN: {
      const int code = DirectInputCode(e.key.keysym.scancode);
      if (code >= 0 && KitKeyInputWanted()) KitKeyInputPressKey(code);
      break;
    }
    default: break;
  }
}

// SDL collects text (and runs the input method) only while a text input is editing.
void SyncTextInput() {
  const bool want = KitKeyInputWanted();
  if (want != (SDL_IsTextInputActive() == SDL_TRUE)) {
    if (want)
      SDL_StartTextInput();
    else
      SDL_StopTextInput();
  }
}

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

// [SECTION] The backend

const KitBackend kKitSdlBackend = {
    .name = "sdl",
    .init = Init,
    .end = End,
    .nowMs = NowMs,
    .sleepMs = SleepMs,
    .localDateTime = LocalDateTime,
    .pump = Pump,
    .present = Present,
    .desktopSize = DesktopSize,
    .workArea = WorkArea,
    .applyWindow = ApplyWindow,
    .changeWindowMode = ChangeWindowModeSdl,
    .moveWindowTo = MoveWindowTo,
    .setMousePoint = SetMousePoint,
    .windowScale = WindowScale,
    .waitAnyInput = WaitAnyInput,
    .messageBox = MessageBox,
    .windowHandle = WindowHandle,
    .displayMode = DisplayMode,
};
