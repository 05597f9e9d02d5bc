// Kit.h -- the platform layer the engine calls: window, clock, input, framebuffer and the system
// services (named mutex, temporary folder, message box, path mapping, desktop metrics).
// Two backends stand behind it, chosen at KitInit by TOLV_BACKEND=sdl|headless (default: sdl,
// which fails to start without a display). Engine text is Shift-JIS; disk paths are UTF-8.
// Results follow the engine's habit: 0 success, -1 failure, unless a line says otherwise.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// A 32-bit kit object handle: bits 26-30 type, 16-25 check number, 0-15 slot; -1 none.
typedef int32_t KitHandle;

// [SECTION] Set-up (callable before KitInit; most also work afterwards)

// Extension (without dot, e.g. "TVX") under which sound archives stand in for folders.
void KitSetArchiveExtension(std::string_view ext);
// The extension last set (default "DXA").
std::string KitArchiveExtension();
// Size of the draw target (the framebuffer) in pixels; bits 16 or 32, refresh 60. 0 ok, -1 bad size.
int KitSetGraphicsMode(int width, int height, int bits, int refreshHz);
// Where drawing goes; -2 the back buffer (the framebuffer), the only target this kit has. 0 ok.
int KitSetDrawTarget(int target);
// Whether the player may resize the window (non-zero yes); followScale non-zero keeps the client
// area at framebuffer size x window scale.
void KitSetWindowResizable(int resizable, int followScale);
// Accepted for the engine's set-up; dialogs over the drawing device need nothing here.
void KitSetDeviceDialogMode(int on);
// 0: the window menu strip is always shown.
void KitSetMenuAutoShow(int autoShow);
// Icon resource number of the program; the window keeps the desktop's default icon.
void KitSetWindowIcon(int resourceId);
// Window scale (client size = framebuffer size x scale); y = -1.0 follows x. Scales <= 0 ignored.
void KitSetWindowScale(double x, double y);
// The window's current horizontal scale (client width / framebuffer width), 1.0 before KitInit.
double KitGetWindowScale();
// 1 windowed, 0 full screen (desktop-sized). 0 ok, -1 failure.
int ChangeWindowMode(int windowed);
// 0 normal framed window, 2 borderless.
void KitSetWindowStyle(int style);
// Moves the window's top-left corner to desktop pixel (x, y).
void KitMoveWindowTo(int x, int y);
// Non-zero shows the mouse cursor over the window, 0 hides it.
void KitShowMouseCursor(int show);
// Non-zero: the game keeps running while the window is inactive.
void KitSetRunWhenInactive(int on);
// Window caption, Shift-JIS.
void KitSetWindowCaption(std::string_view sjisCaption);
// Called (on the engine's thread, inside kit calls) after the drawing device was re-created; nullptr none.
// KitInit resets it.
void KitSetRestoreCallback(void (*callback)());
// 0: the kit writes no log file (it never does).
void KitSetLogFileEnabled(int on);
// 0: the engine enforces one instance itself (KitAcquireMutex); kept for the set-up order.
void KitAllowMultipleInstances(int allow);
// Scaled drawing filter: 0 nearest, 1 bilinear. Read by the renderer.
void KitSetFilterMode(int mode);
int KitGetFilterMode();

// [SECTION] Life cycle

// Starts the backend: window (or none), audio device, clock. 0 ok, -1 failure.
int KitInit();
// Ends the backend: closes window and audio. Safe to call when KitInit failed or twice.
void KitEnd();
// Non-zero between a successful KitInit and KitEnd.
int KitIsRunning();
// Between KitInit and KitEnd a quit signal (SIGHUP, SIGINT, SIGTERM) reads as the window's close;
// should the program still run `seconds` later (it waits on something that never ends), the signal
// ends it as if it were not caught. Test hook: 30 unless set; 0 never.
void KitSetQuitGrace(int seconds);
// "sdl" or "headless": the backend in use (or the one KitInit would choose).
const char* KitBackendName();

// [SECTION] Clock

// Milliseconds since an arbitrary start, 31 bits (0 to 0x7FFFFFFF, wraps); compare by difference.
int32_t KitNowMs();
// Sleeps ms milliseconds (the headless clock just advances).
void KitSleepMs(int ms);
struct KitDateTime {
  int year, month, day, hour, minute, second;  // month 1-12, day 1-31, hour 0-23
};
// The local date and time (fixed 2000-01-01 00:00:00 in the headless backend).
KitDateTime KitGetLocalDateTime();

// [SECTION] Frame

// Pumps window messages. 0, or -1 once the window was closed or the program asked to quit: a
// hang-up (the session ends), a termination request or an interrupt caught since KitInit asks
// as the window's close does, so the game's own shutdown runs.
int KitProcessMessages();
// Shows the framebuffer and paces to 60 frames a second (sleeping, never spinning). 0 ok.
int KitPresent();
// The next present may rest: when its frame is the very picture on screen, the window may sleep
// through up to frames - 1 more frame slots until input comes. The presents of the frames of
// those slots, run late one after another, return at once while their picture stays the same,
// and no input is read until they are done, so every frame sees what it would have seen on
// time. Counts for one present only; the headless backend never rests. Only a frame the same as
// the one on screen rests, unless evenIfChanged: the frames after it are known to be the same.
void KitSetRestFrames(int frames, bool evenIfChanged = false);
// Frames of the slots slept through that are still to run late (0: none): no input is read until
// they have run, and the picture on screen is theirs unless they change it.
int KitOwedFrames();
// Non-zero while the game window has the input focus.
int KitIsWindowActive();
// The display refresh rate the engine assumes, in Hz (always 60).
int KitGetRefreshRate();
// Non-zero once KitProcessMessages has reported -1 or a close was seen by any input query.
int KitIsCloseRequested();

// [SECTION] Input (each query pumps pending events first)

// Fills states[0..255] with 1 (down) or 0 per DirectInput scan code. 0 ok.
int KitGetKeyStates(uint8_t states[256]);
// Non-zero while the key with this DirectInput scan code (0-255) is down.
int KitIsKeyDown(int code);
// Cursor in framebuffer pixels (only the window fit undone; may lie outside the framebuffer).
void KitGetMousePoint(int* x, int* y);
// Moves the cursor to framebuffer pixel (x, y).
void KitSetMousePoint(int x, int y);
// Buttons held: bit 1 left, 2 right, 4 middle.
int KitGetMouseButtons();
// Wheel notches (positive away from the player) since the count was last cleared; clear non-zero clears it.
int KitGetWheel(int clear);
// Number of files dropped on the window and not yet taken.
int KitDroppedFileCount();
// Takes the most recently dropped path (Shift-JIS, NUL-terminated) into buf of size bytes.
// 0 ok; -1 none, or the path (with its NUL) does not fit (the path is dropped either way).
int KitTakeDroppedFile(char* buf, int size);
// Forgets every dropped file.
void KitClearDroppedFiles();
// The window menu: a bar of items, some with a drop-down list of their own, addressed by their
// texts (Shift-JIS); texts are unique. The sdl backend draws it as a strip above the picture while
// it has items; the headless "menu TEXT" event chooses an item only when it is in the menu and
// enabled (and its parent too).
// Empties the menu.
void KitResetMenu();
// Adds an enabled item at the end of the bar (parent "") or of the parent's list; nothing when an
// item has this text already or the parent is not on the bar.
void KitAddMenuItem(std::string_view sjisParent, std::string_view sjisText);
// Removes the item (and the items under it).
void KitDeleteMenuItem(std::string_view sjisText);
// Non-zero enables the item, 0 greys it (a grey item cannot be chosen).
void KitSetMenuItemEnabled(std::string_view sjisText, int enabled);
// Non-zero while an item with this text is in the menu.
int KitMenuHasItem(std::string_view sjisText);
// 1 while the item is in the menu and enabled, 0 otherwise.
int KitMenuItemEnabled(std::string_view sjisText);
// 1 once per choice of the item with this text (the choice is taken), else 0.
int KitMenuItemSelected(std::string_view sjisText);
// Waits until every key and button is released and then one is pressed, or the window closes.
// Returns at once in the headless backend. 0 a press, -1 closed.
int KitWaitAnyInput();

// [SECTION] Framebuffer

// A 32-bit B,G,R,A picture: rows of width x 4 bytes, top row first.
struct KitFrame {
  int width, height;
  uint8_t* pixels;  // nullptr before KitSetGraphicsMode
};
// The draw target (what KitPresent shows next), to read or write now: the pointer is good until
// the next kit call that draws, clears, presents or sets the graphics mode.
KitFrame KitFramebuffer();
// The draw target's size (0 x 0 before KitSetGraphicsMode); either pointer may be null.
void KitGetDrawTargetSize(int* width, int* height);
// The frame shown by the last KitPresent (all zero bytes before the first present).
KitFrame KitPresentedFrame();
// Clears the draw target to opaque black. 0 ok.
int KitClearDrawTarget();
// Writes the last presented frame as an RGB PNG at the UTF-8 disk path. 0 ok, -1 failure.
int KitSavePresentedFramePng(const std::string& diskPath);

// [SECTION] System services

// The native window (SDL_Window*) or nullptr (headless, or before KitInit).
void* KitMainWindowHandle();
// Desktop size in pixels (headless: 1920 x 1080). Usable before KitInit.
void KitGetDesktopSize(int* width, int* height);
// The desktop's work area (desktop minus panels; headless: 1920 x 1040). Usable before KitInit.
void KitGetWorkArea(int* width, int* height);
// Takes the named mutex (an exclusive lock file in $XDG_RUNTIME_DIR, else the temporary folder).
// The name is ASCII letters, digits, "_" and "-". Returns a handle >= 0, -1 when another
// process holds it or the name is refused, or -2 when the lock file cannot be made or locked
// (*why, when given, then says which file and why).
int KitAcquireMutex(std::string_view name, std::string* why = nullptr);
// Releases a mutex taken by KitAcquireMutex; -1 is ignored.
void KitReleaseMutex(int mutex);
// The private temporary folder (created by mkdtemp on first use, removed with its contents at
// exit), as a UTF-8 disk path ending in "/". Empty when it cannot be made.
std::string KitTempDir();
// Removes the temporary folder now (also done at exit); the next KitTempDir makes a new one.
void KitRemoveTempDir();
// Shows a message to the player and waits for it to be dismissed; standard error when headless.
void KitMessageBox(std::string_view sjisTitle, std::string_view sjisText);
// A message the engine draws and waits on: headless writes it to standard error (no one sees the
// screen); sdl does nothing.
void KitLogBlockingMessage(std::string_view sjisText);
// Maps an engine path (Shift-JIS, "\" or "/" separators) to a UTF-8 disk path: each component is
// matched case-insensitively (ASCII letters) against its folder's entries, an exact match first.
// Components not found are kept as given, so the result also names files yet to be made.
std::string KitResolvePath(std::string_view sjisPath);

// [SECTION] Display modes and web pages

struct KitDisplayMode {
  int width, height, bits;  // bits 16 or 32 (formats of 4 bytes a pixel count as 32)
};
// Display mode `index` of the main display, counted from 0. 0 ok, -1 past the last one.
int KitGetDisplayMode(int index, KitDisplayMode* mode);
// Opens the address in the desktop's web browser: only "http://" and "https://" addresses without
// blanks or control bytes; anything else is refused and reported on standard error. 0 ok, -1
// refused or the browser could not be started. Headless: the address goes to standard error.
int KitOpenUrl(std::string_view address);
