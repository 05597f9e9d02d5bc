// KeyInput.cpp -- one-line text inputs (see KitKeyInput.h).
#include "kit/KitKeyInput.h"

#include <algorithm>

#include "core/Sjis.h"
#include "kit/Draw.h"
#include "kit/Font.h"
#include "kit/Handle.h"

namespace {

constexpr int kKitHandleKeyInput = 9;

struct KeyInput {
  int maxBytes = 0;
  bool cancelAllowed = false;
  int state = 0;             // 0 editing, 1 Enter, 2 Esc
  std::string text;          // Shift-JIS
  std::string composition;   // Shift-JIS, the input method's open text
  int32_t editedMs = 0;      // KitNowMs of the last edit: the caret blinks from there
};

KitHandleTable<KeyInput>& Inputs() {
  static KitHandleTable<KeyInput> table(kKitHandleKeyInput, 256);
  return table;
}
KitHandle sActive = -1;

KeyInput* ActiveEditing() {
  KeyInput* in = Inputs().Get(sActive);
  return in && in->state == 0 ? in : nullptr;
}

// Length of the UTF-8 sequence that starts with byte c (1 for a stray byte).
size_t Utf8Length(unsigned char c) {
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

}  // namespace

KitHandle KitMakeKeyInput(int maxBytes, int cancelAllowed) {
  if (maxBytes < 1 || maxBytes > 4096) return -1;
  KeyInput in;
  in.maxBytes = maxBytes;
  in.cancelAllowed = cancelAllowed != 0;
  in.editedMs = KitNowMs();
  return Inputs().Add(std::move(in));
}

int KitSetActiveKeyInput(KitHandle input) {
  if (input == -1) {
    sActive = -1;
    return 0;
  }
  if (!Inputs().Get(input)) return -1;
  sActive = input;
  return 0;
}

int KitCheckKeyInput(KitHandle input) {
  const KeyInput* in = Inputs().Get(input);
  return in ? in->state : -1;
}

int KitGetKeyInputString(KitHandle input, std::string* out) {
  const KeyInput* in = Inputs().Get(input);
  if (!in) return -1;
  if (out) *out = in->text;
  return 0;
}

namespace {

// The time since the input's last edit. The clock wraps at 31 bits: the difference, kept to 31
// bits, is the time since.
uint32_t SinceEdit(const KeyInput& in) { return (uint32_t(KitNowMs()) - uint32_t(in.editedMs)) & 0x7FFFFFFFu; }

}  // namespace

int32_t KitKeyInputCaretChangeMs(KitHandle input) {
  const KeyInput* in = Inputs().Get(input);
  if (!in || in->state != 0) return -1;
  return int32_t(kKitCaretBlinkMs - SinceEdit(*in) % kKitCaretBlinkMs);
}

int KitDrawKeyInputString(int x, int y, KitHandle input) {
  const KeyInput* in = Inputs().Get(input);
  if (!in) return -1;
  KitDrawText(x, y, in->text, 0xFFFFFF);
  const int composed = x + KitGetTextWidth(in->text);
  if (!in->composition.empty()) KitDrawText(composed, y, in->composition, 0xFFFFFF);
  if (in->state == 0 && SinceEdit(*in) / kKitCaretBlinkMs % 2 == 0) {
    const int caret = composed + KitGetTextWidth(in->composition);
    KitDrawRectangle(caret, y, caret + kKitCaretWidth, y + KitGetDefaultFontSize(), 0xFFFFFF, 1);
  }
  return 0;
}

int KitDrawKeyInputModeString(int, int) { return 0; }

int KitDeleteKeyInput(KitHandle input) {
  if (!Inputs().Remove(input)) return -1;
  if (input == sActive) sActive = -1;
  return 0;
}

void KitInitKeyInput() {
  Inputs().Clear();
  sActive = -1;
}

bool KitKeyInputWanted() { return ActiveEditing() != nullptr; }

void KitKeyInputTypeText(std::string_view utf8) {
  KeyInput* in = ActiveEditing();
  if (!in) return;
  for (size_t i = 0; i < utf8.size();) {
    const size_t n = std::min(Utf8Length(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
    const std::string_view ch = utf8.substr(i, n);
    i += n;
    if (static_cast<unsigned char>(ch[0]) < 0x20) continue;  // control characters are keys, not text
    const std::string sjis = Utf8ToSjis(ch);
    // No Shift-JIS form: the conversion gives "?" for each byte it could not take.
    if (sjis.empty() || sjis.size() > 2 || (sjis.find('?') != std::string::npos && ch != "?")) continue;
    if (in->text.size() + sjis.size() > static_cast<size_t>(in->maxBytes)) continue;
    in->text += sjis;
    in->editedMs = KitNowMs();
  }
}

void KitKeyInputSetComposition(std::string_view utf8) {
  if (KeyInput* in = ActiveEditing()) {
    in->composition = Utf8ToSjis(utf8);
    in->editedMs = KitNowMs();
  }
}

void KitKeyInputPressKey(int code) {
  KeyInput* in = ActiveEditing();
  if (!in) return;
  switch (code) {
    case kKeyEnter:
    case kKeyPadEnter:
      in->state = 1;
      in->composition.clear();
      break;
    case kKeyEsc:
      if (!in->cancelAllowed) break;
      in->state = 2;
      in->composition.clear();
      break;
    case kKeyBackspace: {
      // The last character starts where the walk from the front last stopped.
      size_t last = 0;
      for (size_t i = 0; i < in->text.size(); i += SjisCharLen(in->text, i)) last = i;
      if (!in->text.empty()) in->text.erase(last);
      in->editedMs = KitNowMs();
      break;
    }
    default: break;
  }
}
