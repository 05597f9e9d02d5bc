// Headless.h -- what the headless backend offers the runner and the tests beyond Kit.h:
// scripted input, the present count and the mixed audio.
//
// Input text: one event a line, "FRAME EVENT ARGS"; "#" starts a comment. FRAME counts KitPresent
// calls from 0; an event of frame F is seen by the queries made after the F-th present.
// Events: move X Y | down X Y BUTTON | up X Y BUTTON | click X Y BUTTON (up one frame later) |
// wheel N | keydown KEY | keyup KEY | key KEY (up one frame later) | drop NAME | menu TEXT |
// text STRING | focus 0|1 | close. "menu" chooses an item only when it is in the window menu and
// enabled when the event is due; "text" types STRING into the active text input, and the keys
// enter, esc and backspace act on it as well. BUTTON is left, right or middle; KEY a key name
// (esc, backspace, enter or return, padenter, ctrl, rctrl, shift, rshift, space, up, down, pageup,
// pagedown, a-z, 0-9) or a scan code 0-255. NAME, TEXT and STRING are the rest of the line, UTF-8.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Replaces the scripted input with the events of text. false (and *error with the line) on a
// malformed line; the old input is then kept.
bool KitHeadlessSetInput(std::string_view text, std::string* error);
// As KitHeadlessSetInput, reading the UTF-8 disk path.
bool KitHeadlessLoadInput(const std::string& diskPath, std::string* error);
// KitPresent calls since KitInit.
int KitHeadlessFrame();
// Called after each present with that present's number (0 for the first), when the presented
// frame (KitPresentedFrame) is readable: the runner's screenshots, trace and frame limit. Empty: none.
void KitHeadlessSetPresentHook(std::function<void(int frame)> hook);
// Audio mixed so far (interleaved stereo s16 at 44100 Hz, 16 ms a present) while it is kept, and
// its reset. Each present mixes its 16 ms either way; only KitHeadlessKeepAudio(true) keeps them
// (a long run would otherwise hold 2.8 KB a frame). false also forgets what was kept.
const std::vector<int16_t>& KitHeadlessAudio();
void KitHeadlessClearAudio();
void KitHeadlessKeepAudio(bool keep);
// Key name of the input text to its DirectInput scan code; -1 when unknown.
int KitHeadlessKeyCode(std::string_view name);

// The desktop's size (default 1920 x 1080; the work area is 40 pixels lower).
void KitHeadlessSetDesktopSize(int width, int height);
// Makes mode calls fail, for the tests of the screen modes: refuseGraphicsMode(w, h, bits) true
// fails that KitSetGraphicsMode while the kit runs; windowModeResult(windowed) gives
// ChangeWindowMode's result (0 lets it succeed). Empty functions: nothing fails.
void KitHeadlessSetModeFailures(std::function<bool(int, int, int)> refuseGraphicsMode,
                                std::function<int(int)> windowModeResult);
