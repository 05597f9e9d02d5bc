// headless/Headless.cpp -- the blind backend: no window, no sound device, no real time.
// Supports: a virtual clock (16 ms a present, 1 ms per 1000 reads within a frame, sleeps advance
// it), a fixed local time of 2000-01-01 00:00:00, scripted input (keys, mouse, wheel, dropped
// files, menu picks, focus, close) delivered by present count, audio mixed 16 ms a present (kept
// for reading when asked), a fixed desktop of 1920 x 1080 with a work area of 1920 x 1040.
// Not supported: showing anything, message boxes (they go to standard error), waiting for input
// (KitWaitAnyInput returns at once).
#include "kit/Headless.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>

#include "core/Sjis.h"
#include "kit/Backend.h"
#include "kit/FileWrite.h"
#include "kit/KitKeyInput.h"
#include "kit/Mixer.h"

namespace {

enum class Ev { Move, Down, Up, Wheel, KeyDown, KeyUp, Drop, Menu, Focus, Close, Text };

struct Event {
  int64_t frame = 0;
  Ev kind = Ev::Move;
  int a = 0, b = 0, c = 0;  // x, y, button bit / wheel notches / key code / focus
  std::string text;         // Shift-JIS name of a drop or menu event, UTF-8 typed text
};

int64_t sClock = 0;      // virtual milliseconds
int sReads = 0;          // clock reads since the last present or clock step
int64_t sFrame = 0;      // presents since KitInit
std::vector<Event> sEvents;  // sorted by frame, in file order within a frame
size_t sNext = 0;        // first event not yet applied
std::vector<int16_t> sAudio;  // the mixed audio kept while sKeepAudio
bool sKeepAudio = false;
std::vector<int16_t> sScratch;  // one present's mix when it is not kept
int64_t sAudioFrames = 0;  // stereo frames mixed since KitInit
std::function<void(int)> sPresentHook;  // the runner's per-present work
int sDesktopW = 1920, sDesktopH = 1080;  // the desktop the tests chose
std::function<bool(int, int, int)> sRefuseGraphicsMode;  // tests: graphics modes that fail
std::function<int(int)> sWindowModeResult;               // tests: ChangeWindowMode's result

// The display modes a plain monitor lists, smallest first, 32 bits before 16.
const KitDisplayMode kDisplayModes[] = {
    {640, 480, 32},   {640, 480, 16},   {800, 600, 32},   {800, 600, 16},  {1024, 768, 32},
    {1024, 768, 16},  {1280, 720, 32},  {1280, 800, 32},  {1280, 1024, 32}, {1366, 768, 32},
    {1600, 900, 32},  {1680, 1050, 32}, {1920, 1080, 32}, {1920, 1200, 32},
};

bool ParseInt(std::string_view s, int64_t lo, int64_t hi, int64_t* out) {
  if (s.empty()) return false;
  bool neg = s[0] == '-';
  size_t i = neg ? 1 : 0;
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > 1000000000000LL) return false;
  }
  if (neg) v = -v;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

int ButtonBit(std::string_view s) {
  if (s == "left") return 1;
  if (s == "right") return 2;
  if (s == "middle") return 4;
  return 0;
}

void Apply(const Event& e) {
  KitInputState& in = gKitInput;
  switch (e.kind) {
    case Ev::Move: in.mouseX = e.a; in.mouseY = e.b; break;
    case Ev::Down: in.mouseX = e.a; in.mouseY = e.b; in.buttons |= e.c; break;
    case Ev::Up: in.mouseX = e.a; in.mouseY = e.b; in.buttons &= ~e.c; break;
    case Ev::Wheel: in.wheel += e.a; break;
    case Ev::KeyDown:
      if (!in.keys[e.a]) KitKeyInputPressKey(e.a);
      in.keys[e.a] = 1;
      break;
    case Ev::KeyUp: in.keys[e.a] = 0; break;
    case Ev::Drop: in.dropped.push_back(e.text); break;
    case Ev::Menu:  // as in a real menu, only a shown item that is not grey can be chosen
      if (KitMenuItemEnabled(e.text)) in.menuPicks.push_back(e.text);
      break;
    case Ev::Focus: in.active = e.a != 0; break;
    case Ev::Close: in.closed = true; break;
    case Ev::Text: KitKeyInputTypeText(e.text); break;
  }
}

// [SECTION] Backend functions

int Init() {
  sClock = 0;
  sReads = 0;
  sFrame = 0;
  sNext = 0;
  sAudio.clear();
  sAudioFrames = 0;
  return 0;
}

void End() {}

int32_t NowMs() {
  if (++sReads >= 1000) {  // a script that never yields still sees time pass
    sReads = 0;
    ++sClock;
  }
  return static_cast<int32_t>(sClock & 0x7FFFFFFF);
}

void SleepMs(int ms) { sClock += ms; }

KitDateTime LocalDateTime() { return {2000, 1, 1, 0, 0, 0}; }

void Pump() {
  while (sNext < sEvents.size() && sEvents[sNext].frame <= sFrame) Apply(sEvents[sNext++]);
}

int Present(const KitFrame&, bool, const KitFrameChange&, int) {  // never sleeps
  sClock += 16;
  sReads = 0;
  ++sFrame;
  // 16 ms of sound a frame; the running total keeps the fractional 705.6 frames exact over time.
  int64_t due = sFrame * 16 * 44100 / 1000;
  int n = static_cast<int>(due - sAudioFrames);
  if (n > 0) {
    int16_t* out;
    if (sKeepAudio) {
      size_t at = sAudio.size();
      sAudio.resize(at + static_cast<size_t>(n) * 2);
      out = sAudio.data() + at;
    } else {
      sScratch.resize(static_cast<size_t>(n) * 2);
      out = sScratch.data();
    }
    KitMixAudio(out, n);
    sAudioFrames = due;
  }
  if (sPresentHook) sPresentHook(static_cast<int>(sFrame - 1));
  return 0;
}

void DesktopSize(int* w, int* h) { *w = sDesktopW; *h = sDesktopH; }
void WorkArea(int* w, int* h) { *w = sDesktopW; *h = sDesktopH - 40; }
void ApplyWindow() {}
int ChangeWindowModeHeadless(int windowed) {
  if (sWindowModeResult) {
    if (int r = sWindowModeResult(windowed); r != 0) return r;
  }
  gKitWindow.windowed = windowed != 0;
  return 0;
}
void MoveWindowTo(int, int) {}
void SetMousePoint(int, int) {}
double WindowScale() { return gKitWindow.scaleX; }
int WaitAnyInput() { return gKitInput.closed ? -1 : 0; }
bool MessageBox(const std::string&, const std::string&) { return false; }
void* WindowHandle() { return nullptr; }
int DisplayMode(int index, KitDisplayMode* mode) {
  if (index < 0 || index >= static_cast<int>(std::size(kDisplayModes))) return -1;
  *mode = kDisplayModes[index];
  return 0;
}

}  // namespace

const KitBackend kKitHeadlessBackend = {
    .name = "headless",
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
    .changeWindowMode = ChangeWindowModeHeadless,
    .moveWindowTo = MoveWindowTo,
    .setMousePoint = SetMousePoint,
    .windowScale = WindowScale,
    .waitAnyInput = WaitAnyInput,
    .messageBox = MessageBox,
    .windowHandle = WindowHandle,
    .displayMode = DisplayMode,
};

// [SECTION] Scripted input

int KitHeadlessKeyCode(std::string_view name) {
  static const struct {
    const char* name;
    int code;
  } kNames[] = {
      {"esc", 1},       {"backspace", 14}, {"enter", 28},   {"return", 28},   {"ctrl", 29},
      {"shift", 42},    {"rshift", 54},    {"space", 57},   {"padenter", 156}, {"rctrl", 157},
      {"up", 200},      {"pageup", 201},   {"down", 208},   {"pagedown", 209},
  };
  for (const auto& k : kNames)
    if (name == k.name) return k.code;
  // Letters and digits by their place on the keyboard rows.
  static const char* kRows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const int kRowStart[] = {2, 16, 30, 44};
  if (name.size() == 1) {
    char c = name[0];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    for (int r = 0; r < 4; ++r)
      for (int i = 0; kRows[r][i]; ++i)
        if (kRows[r][i] == c) return kRowStart[r] + i;
  }
  int64_t v;
  if (ParseInt(name, 0, 255, &v)) return static_cast<int>(v);
  return -1;
}

bool KitHeadlessSetInput(std::string_view text, std::string* error) {
  std::vector<Event> events;
  int lineNo = 0;
  size_t pos = 0;
  auto fail = [&](const std::string& why) {
    if (error) *error = "input line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    std::istringstream in(line);
    std::string frameText, kind;
    if (!(in >> frameText)) continue;  // blank or comment
    int64_t frame;
    if (!ParseInt(frameText, 0, 1000000000, &frame)) return fail("bad frame number");
    if (!(in >> kind)) return fail("missing event");
    std::vector<std::string> args;
    std::string rest;
    std::getline(in, rest);
    size_t start = rest.find_first_not_of(" \t");
    rest = start == std::string::npos ? "" : rest.substr(start);
    {
      std::istringstream ai(rest);
      std::string a;
      while (ai >> a) args.push_back(a);
    }
    auto need = [&](size_t n) { return args.size() == n; };
    int64_t x, y;
    Event e;
    e.frame = frame;
    e.kind = Ev::Move;
    if (kind == "move" || kind == "down" || kind == "up" || kind == "click") {
      bool button = kind != "move";
      if (!need(button ? 3 : 2) || !ParseInt(args[0], -100000, 100000, &x) ||
          !ParseInt(args[1], -100000, 100000, &y))
        return fail("expected X Y" + std::string(button ? " BUTTON" : ""));
      e.a = static_cast<int>(x);
      e.b = static_cast<int>(y);
      if (button) {
        e.c = ButtonBit(args[2]);
        if (!e.c) return fail("button must be left, right or middle");
      }
      if (kind == "move") {
        events.push_back(e);
      } else if (kind == "down") {
        e.kind = Ev::Down;
        events.push_back(e);
      } else if (kind == "up") {
        e.kind = Ev::Up;
        events.push_back(e);
      } else {
        e.kind = Ev::Down;
        events.push_back(e);
        e.kind = Ev::Up;
        e.frame = frame + 1;
        events.push_back(e);
      }
    } else if (kind == "wheel") {
      int64_t n;
      if (!need(1) || !ParseInt(args[0], -10000, 10000, &n)) return fail("expected N");
      e.kind = Ev::Wheel;
      e.a = static_cast<int>(n);
      events.push_back(e);
    } else if (kind == "keydown" || kind == "keyup" || kind == "key") {
      int code = need(1) ? KitHeadlessKeyCode(args[0]) : -1;
      if (code < 0) return fail("unknown key");
      e.a = code;
      e.kind = kind == "keyup" ? Ev::KeyUp : Ev::KeyDown;
      events.push_back(e);
      if (kind == "key") {
        e.kind = Ev::KeyUp;
        e.frame = frame + 1;
        events.push_back(e);
      }
    } else if (kind == "drop" || kind == "menu") {
      if (rest.empty()) return fail("missing text");
      e.kind = kind == "drop" ? Ev::Drop : Ev::Menu;
      e.text = Utf8ToSjis(rest);
      events.push_back(e);
    } else if (kind == "text") {
      if (rest.empty()) return fail("missing text");
      e.kind = Ev::Text;
      e.text = rest;
      events.push_back(e);
    } else if (kind == "focus") {
      if (!need(1) || (args[0] != "0" && args[0] != "1")) return fail("expected 0 or 1");
      e.kind = Ev::Focus;
      e.a = args[0] == "1";
      events.push_back(e);
    } else if (kind == "close") {
      if (!need(0)) return fail("close takes no arguments");
      e.kind = Ev::Close;
      events.push_back(e);
    } else {
      return fail("unknown event \"" + kind + "\"");
    }
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.frame < b.frame; });
  sEvents = std::move(events);
  // Events of frames already presented are due at once.
  sNext = 0;
  KitPumpAgain();
  return true;
}

bool KitHeadlessLoadInput(const std::string& diskPath, std::string* error) {
  std::vector<uint8_t> bytes;
  std::string why;
  // An empty file is an input with no events. One event a line: 16 MiB is a million events, more
  // than any run has frames for; a larger file is refused before it is read.
  constexpr uint64_t kInputFileMax = uint64_t(16) << 20;
  if (!KitReadInputFile(diskPath, &bytes, &why, true, kInputFileMax)) {
    if (error) *error = "cannot read " + diskPath + ": " + why;
    return false;
  }
  return KitHeadlessSetInput(std::string(bytes.begin(), bytes.end()), error);
}

int KitHeadlessFrame() { return static_cast<int>(sFrame); }

void KitHeadlessSetPresentHook(std::function<void(int frame)> hook) { sPresentHook = std::move(hook); }

const std::vector<int16_t>& KitHeadlessAudio() { return sAudio; }
void KitHeadlessClearAudio() { sAudio.clear(); }
void KitHeadlessKeepAudio(bool keep) {
  sKeepAudio = keep;
  if (!keep) std::vector<int16_t>().swap(sAudio);
}

// [SECTION] Test switches

void KitHeadlessSetDesktopSize(int width, int height) {
  sDesktopW = width > 0 ? width : 1920;
  sDesktopH = height > 40 ? height : 1080;
}

void KitHeadlessSetModeFailures(std::function<bool(int, int, int)> refuseGraphicsMode,
                                std::function<int(int)> windowModeResult) {
  sRefuseGraphicsMode = std::move(refuseGraphicsMode);
  sWindowModeResult = std::move(windowModeResult);
}

bool KitHeadlessRefusesGraphicsMode(int width, int height, int bits) {
  return sRefuseGraphicsMode && sRefuseGraphicsMode(width, height, bits);
}
