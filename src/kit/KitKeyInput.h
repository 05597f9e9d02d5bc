// KitKeyInput.h -- one-line text inputs: the player types into the active one until Enter ends it
// (or Esc, when allowed). Text is kept as Shift-JIS; a typed character without a Shift-JIS form is
// dropped, and one that would pass the byte limit is refused whole. BackSpace removes the last
// character (both bytes of a double-byte one). Handles follow the KitHandle scheme.
#pragma once
#include <string>
#include <string_view>

#include "kit/Kit.h"

// Keys by DirectInput scan code, the numbering of the kit's key state and key presses.
enum KitKey : int {
  kKeyEsc = 1,
  kKeyBackspace = 14,
  kKeyW = 17,
  kKeyR = 19,
  kKeyEnter = 28,
  kKeyLeftCtrl = 29,
  kKeyA = 30,
  kKeyS = 31,
  kKeyL = 38,
  kKeyLeftShift = 42,
  kKeyRightShift = 54,
  kKeySpace = 57,
  kKeyPadEnter = 156,
  kKeyRightCtrl = 157,
  kKeyUp = 200,
  kKeyPageUp = 201,
  kKeyDown = 208,
  kKeyPageDown = 209,
};

// Half the caret's blink period: as long on as off, as the platform's edit fields blink.
inline constexpr int kKitCaretBlinkMs = 530;
// The caret's width in pixels.
inline constexpr int kKitCaretWidth = 2;

// A new empty input of at most maxBytes bytes (1..4096); cancelAllowed non-zero lets Esc end it.
// The handle, or -1.
KitHandle KitMakeKeyInput(int maxBytes, int cancelAllowed);
// Makes the input receive the typed text and keys (-1: none does). 0 ok, -1 a stale handle.
int KitSetActiveKeyInput(KitHandle input);
// 0 editing, 1 ended with Enter, 2 ended with Esc, -1 a stale handle.
int KitCheckKeyInput(KitHandle input);
// The input's text. 0 ok, -1 a stale handle (out untouched).
int KitGetKeyInputString(KitHandle input, std::string* out);
// Draws the input's text in the default font at (x, y) in white, the open composition (text the
// input method has not yet handed over) after it, and the caret after both: a white bar as tall
// as the font, blinking every kKitCaretBlinkMs, shown from each edit on. 0 ok, -1 a stale handle.
int KitDrawKeyInputString(int x, int y, KitHandle input);
// Milliseconds until the input's caret next shows or hides (at least 1); -1 when it does not blink
// (a stale handle, or an input that has ended).
int32_t KitKeyInputCaretChangeMs(KitHandle input);
// Draws the input method's mode; no backend reports one, so it draws nothing. 0.
int KitDrawKeyInputModeString(int x, int y);
// Deletes one input. 0 ok, -1 a stale handle.
int KitDeleteKeyInput(KitHandle input);
// Deletes every input.
void KitInitKeyInput();

// [SECTION] For the backends

// True while the active input is editing (the backend then collects typed text).
bool KitKeyInputWanted();
// Characters the player typed (UTF-8), for the active input.
void KitKeyInputTypeText(std::string_view utf8);
// The input method's open composition (UTF-8, "" none), shown after the text.
void KitKeyInputSetComposition(std::string_view utf8);
// A key press (DirectInput scan code) for the active input: Enter (28, 156), Esc (1), BackSpace (14).
void KitKeyInputPressKey(int code);
