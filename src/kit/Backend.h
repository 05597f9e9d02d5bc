// Backend.h -- the seam between the kit's front (Kit.cpp) and its two backends, headless and sdl.
// The front owns the framebuffer, the window settings and the input state; a backend fills the
// input state from its events and shows what the front hands it.
#pragma once
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/Kit.h"

// Input as the engine sees it; written by the backend's pump, read by the Kit* queries.
struct KitInputState {
  uint8_t keys[256] = {};        // 1 while the DirectInput scan code is down
  int mouseX = 0, mouseY = 0;    // cursor in framebuffer pixels
  int buttons = 0;               // bit 1 left, 2 right, 4 middle
  // Presses not yet read by the engine: a tap whose press and release both fall between two
  // reads still shows as down once (KitGetKeyStates, KitGetMouseButtons clear them).
  uint8_t keyPresses[256] = {};
  int buttonPresses = 0;
  int wheel = 0;                 // notches not yet cleared by KitGetWheel
  std::vector<std::string> dropped;  // Shift-JIS paths, oldest first
  std::vector<std::string> menuPicks;  // Shift-JIS texts of chosen window-menu items, oldest first
  bool active = true;            // the window has the focus
  bool closed = false;           // the player closed the window; sticky
};
extern KitInputState gKitInput;

// Window settings as the engine last gave them; the backend applies them.
struct KitWindowSettings {
  int fbWidth = 0, fbHeight = 0;  // framebuffer size (KitSetGraphicsMode)
  double scaleX = 1.0, scaleY = 1.0;  // client size = framebuffer size x scale
  int scaleRequests = 0;          // counts KitSetWindowScale calls: each one sizes the window again,
                                  // also to the scale it already had (undoing the player's resize)
  bool resizable = true;
  bool windowed = true;
  int style = 0;                  // 0 framed, 2 borderless
  bool cursorShown = true;
  std::string captionUtf8;
};
extern KitWindowSettings gKitWindow;

// What a frame changed against the last presented one.
struct KitFrameChange {
  bool drawn = false;     // false: the very frame presented last (nothing drawn since, or the same
                          // draws over the same pictures)
  bool fromList = false;  // drawn from its list: the renderer can take the framebuffer swapped
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // outside this box it is the presented picture
};

struct KitBackend {
  const char* name;
  int (*init)();                      // 0 ok, -1 failure
  void (*end)();
  int32_t (*nowMs)();                 // 31-bit milliseconds
  void (*sleepMs)(int ms);
  KitDateTime (*localDateTime)();
  void (*pump)();                     // moves pending events into gKitInput
  // Shows frame and paces to 60 frames a second; changed is false when frame is the very picture
  // the last present showed, else frame differs from that one only inside the box of change.
  // restFrames (1 the usual one slot, up to 60) are the frame slots it may sleep through until
  // input comes; returns the slots it slept through beyond its own (0 .. restFrames - 1).
  int (*present)(const KitFrame& frame, bool changed, const KitFrameChange& change, int restFrames);
  void (*desktopSize)(int* w, int* h);
  void (*workArea)(int* w, int* h);
  void (*applyWindow)();              // gKitWindow changed (size, scale, caption, style...)
  int (*changeWindowMode)(int windowed);  // 0 ok, -1 failure
  void (*moveWindowTo)(int x, int y);
  void (*setMousePoint)(int x, int y);    // framebuffer pixels
  double (*windowScale)();            // current horizontal factor
  int (*waitAnyInput)();              // 0 a press, -1 closed
  bool (*messageBox)(const std::string& titleUtf8, const std::string& textUtf8);  // false: not shown
  void* (*windowHandle)();
  int (*displayMode)(int index, KitDisplayMode* mode);  // 0 ok, -1 past the last mode
};

extern const KitBackend kKitHeadlessBackend;
extern const KitBackend kKitSdlBackend;

// The window menu as the engine built it (Menu.cpp); the version changes with every change.
struct KitMenuItem {
  std::string parent;  // "" for an item on the bar, else the bar item it drops down from
  std::string text;    // Shift-JIS
  bool enabled = true;
};
const std::vector<KitMenuItem>& KitMenuItems();
int KitMenuVersion();

// Headless test switches the front consults: a graphics mode the tests made fail.
bool KitHeadlessRefusesGraphicsMode(int width, int height, int bits);

// The backend in use: chosen on first need by TOLV_BACKEND, else sdl with a display, else headless.
const KitBackend& KitActiveBackend();
// Calls the restore callback, if any.
void KitCallRestoreCallback();

// A backend that sleeps where a quit signal may not wake it names the write end of a pipe here:
// the signal's handler writes one byte to it. -1 none.
extern volatile sig_atomic_t gKitQuitWakeFd;

// Input queries pump the backend again (new scripted input is due).
void KitPumpAgain();

// [SECTION] The draw target between the front (Kit.cpp) and the renderer (Draw.cpp)
//
// The renderer keeps the list of the draws since the frame's clear. When a frame's list is the last
// presented frame's list over unchanged graphs, the framebuffer already holds its picture and
// nothing is drawn again.

// The framebuffer's pixels for the renderer itself (KitFramebuffer also ends the reuse).
KitFrame KitDrawTargetPixels();
// The same with every draw of the frame so far made (the kit makes kept draws when their picture
// is needed), for reading; unlike KitFramebuffer it leaves the frame's reuse as it is.
KitFrame KitDrawTargetPicture();
// Full-screen pictures of width x height keep their words for the next ones; End lets all go.
void KitKeepScreenWords(int width, int height);
void KitEndScreenWords();
// The framebuffer was made anew (its size changed): the picture it held is gone.
void KitDrawTargetReplaced();
// Someone outside the renderer holds the framebuffer's pixels: the draws owed are made now, and
// this frame is drawn plainly from here on.
void KitDrawTargetTouched();
// Before a present: draws what is owed and tells what changed.
KitFrameChange KitDrawTargetFinishFrame();
// The present swapped the framebuffer with the presented frame (after a change fromList).
void KitDrawTargetSwapped();
// The kit's own text (Font.cpp): graph drawn whole with its alpha at full opacity, whatever blend
// or rule the engine set, through the draw list like any draw. -1 for no graph.
int KitDrawKitGraph(int x, int y, KitHandle graph);
// The graph's version (0: none): another whenever its pixels change or the handle names another.
uint64_t KitGraphVersion(KitHandle graph);
// A graph of the kit's own made from the soft image: as KitGraphFromSoftImage, but neither it nor
// its deletion changes KitGraphGeneration, which follows the engine's graphs.
KitHandle KitGraphOfKit(KitHandle image);
// The front copies the presented frame into the framebuffer (for draws made without a clear
// after a swap).
void KitDrawTargetRestorePresented();
