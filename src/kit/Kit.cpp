// Kit.cpp -- the kit's front: set-up state, framebuffer, input queries and the system services
// (named mutex, temporary folder, message box, path mapping). The backend does the rest.
#include "kit/Kit.h"
#include "kit/Kit_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/Sjis.h"
#include "kit/Backend.h"
#include "kit/Font.h"
#include "kit/KitFile.h"
#include "kit/KitSound.h"
#include "kit/MovieGraph.h"

KitInputState gKitInput;
KitWindowSettings gKitWindow;

// [SECTION] Backend choice and life cycle

static const KitBackend* sBackend = nullptr;  // chosen once, on first need
static bool sRunning = false;                  // between a successful KitInit and KitEnd
static void (*sRestoreCallback)() = nullptr;
static int sFilterMode = 0;
// Pixels are kept as B,G,R,A words; the engine sees their bytes.
static std::vector<uint32_t> sFramebuffer;     // the draw target
static std::vector<uint32_t> sPresented;       // the frame shown by the last present
static int sPresentedWidth = 0, sPresentedHeight = 0;
static bool sPumped = false;                   // events were pumped since the last present
int gKitRestFrames = 1;
bool gKitRestEvenIfChanged = false;
int gKitOwedFrames = 0;

const KitBackend& KitActiveBackend() {
  if (!sBackend) {
    const char* env = std::getenv("TOLV_BACKEND");
    std::string want = env ? env : "";
    // Headless only when asked for: a player without a display must say so, not run unseen.
    sBackend = want == "headless" ? &kKitHeadlessBackend : &kKitSdlBackend;
  }
  return *sBackend;
}

void KitCallRestoreCallback() {
  if (sRestoreCallback) sRestoreCallback();
}

// [SECTION] Quit signals
//
// A hang-up (the session ends), a termination request and an interrupt end the game the way the
// window's close does: the handler only notes it, the next pump reports the window closed, and
// the frame loop leaves for the shutdown, which saves and closes the audio device. A program
// that has not ended within the grace after the first signal waits on something that does not
// return (the handler restarts every interrupted wait): the signal then ends it as uncaught.

static const int kQuitSignals[] = {SIGHUP, SIGINT, SIGTERM};
static struct sigaction sSavedActions[std::size(kQuitSignals)];  // what was there before KitInit
static struct sigaction sSavedAlarmAction;
static volatile sig_atomic_t sQuitSignal = 0;  // the last quit signal caught, 0 none
static volatile sig_atomic_t sQuitGraceSeconds = 30;
volatile sig_atomic_t gKitQuitWakeFd = -1;

void KitSetQuitGrace(int seconds) { sQuitGraceSeconds = seconds > 0 ? seconds : 0; }

static void OnQuitGraceOver(int) {
  const int sig = sQuitSignal != 0 ? sQuitSignal : SIGTERM;
  struct sigaction uncaught = {};
  uncaught.sa_handler = SIG_DFL;
  sigemptyset(&uncaught.sa_mask);
  sigaction(sig, &uncaught, nullptr);
  raise(sig);
}

static void OnQuitSignal(int sig) {
  if (sQuitSignal == 0 && sQuitGraceSeconds > 0) alarm(static_cast<unsigned>(sQuitGraceSeconds));
  sQuitSignal = sig;
  const int fd = gKitQuitWakeFd;
  if (fd >= 0) {
    const int saved = errno;
    const char byte = 'q';
    if (write(fd, &byte, 1) < 0) {}  // a full pipe already holds a wake-up
    errno = saved;
  }
}

static void CatchQuitSignals() {
  sQuitSignal = 0;
  struct sigaction sa = {};
  sa.sa_handler = OnQuitSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kQuitSignals); ++i) sigaction(kQuitSignals[i], &sa, &sSavedActions[i]);
  struct sigaction graceOver = {};
  graceOver.sa_handler = OnQuitGraceOver;
  sigemptyset(&graceOver.sa_mask);
  sigaction(SIGALRM, &graceOver, &sSavedAlarmAction);
}

static void ReleaseQuitSignals() {
  for (size_t i = 0; i < std::size(kQuitSignals); ++i) sigaction(kQuitSignals[i], &sSavedActions[i], nullptr);
  alarm(0);
  sigaction(SIGALRM, &sSavedAlarmAction, nullptr);
}

// A caught quit signal reads as the window's close from here on.
static void TakeQuitSignal() {
  if (sQuitSignal != 0) gKitInput.closed = true;
}

int KitInit() {
  if (sRunning) return 0;
  sBackend = nullptr;  // TOLV_BACKEND is read again at each start
  sRestoreCallback = nullptr;
  gKitInput = KitInputState();
  if (sFramebuffer.empty()) KitSetGraphicsMode(640, 480, 32, 60);
  if (KitActiveBackend().init() != 0) return -1;
  CatchQuitSignals();
  // A write past the file-size limit then fails with EFBIG, which the save code reports, instead
  // of ending the program.
  signal(SIGXFSZ, SIG_IGN);
  // Pictures come and go whole (a screen's are made at each opening and freed at its close): their
  // memory is kept for the next ones instead of going back to the system, where each page of a
  // new block costs a fault when first written (a game-sized picture, 900 of them).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest it takes
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  KitKeepScreenWords(gKitWindow.fbWidth, gKitWindow.fbHeight);
  SetFileFunctionTable(nullptr);  // the archive-aware file functions
  InitArchiveFileLayer();
  sRunning = true;
  return 0;
}

void KitEnd() {
  if (!sRunning) return;
  KitEndScreenWords();
  ReleaseQuitSignals();
  KitMovieDeleteAll();  // their decoders stop before the file layer and the mixer go
  KitActiveBackend().end();
  KitDeleteAllSounds();  // the output is closed: nothing mixes them any more
  EndArchiveFileLayer();
  KitReleaseFontLookup();
  sRunning = false;
}

int KitIsRunning() { return sRunning ? 1 : 0; }

const char* KitBackendName() {
  if (!sRunning) sBackend = nullptr;
  return KitActiveBackend().name;
}

// [SECTION] Set-up

static std::string sArchiveExtension = "DXA";

void KitSetArchiveExtension(std::string_view ext) { sArchiveExtension = std::string(ext); }
std::string KitArchiveExtension() { return sArchiveExtension; }

int KitSetGraphicsMode(int width, int height, int bits, int refreshHz) {
  (void)refreshHz;
  if (width < 1 || height < 1 || width > 8192 || height > 8192) return -1;
  if (bits != 16 && bits != 32) return -1;
  if (sRunning && &KitActiveBackend() == &kKitHeadlessBackend &&
      KitHeadlessRefusesGraphicsMode(width, height, bits))
    return -1;
  if (width == gKitWindow.fbWidth && height == gKitWindow.fbHeight && !sFramebuffer.empty())
    return 0;
  gKitWindow.fbWidth = width;
  gKitWindow.fbHeight = height;
  sFramebuffer.assign(static_cast<size_t>(width) * height, 0xFF000000u);
  KitDrawTargetReplaced();
  if (sRunning) KitKeepScreenWords(width, height);
  if (sRunning) KitActiveBackend().applyWindow();
  return 0;
}

int KitSetDrawTarget(int target) { return target == -2 ? 0 : -1; }

void KitSetWindowResizable(int resizable, int followScale) {
  (void)followScale;
  gKitWindow.resizable = resizable != 0;
  if (sRunning) KitActiveBackend().applyWindow();
}

void KitSetDeviceDialogMode(int on) { (void)on; }
void KitSetMenuAutoShow(int autoShow) { (void)autoShow; }
void KitSetWindowIcon(int resourceId) { (void)resourceId; }

void KitSetWindowScale(double x, double y) {
  if (y == -1.0) y = x;
  if (!(x > 0.0) || !(y > 0.0) || x > 16.0 || y > 16.0) return;
  gKitWindow.scaleX = x;
  gKitWindow.scaleY = y;
  ++gKitWindow.scaleRequests;
  if (sRunning) KitActiveBackend().applyWindow();
}

double KitGetWindowScale() {
  if (!sRunning) return gKitWindow.scaleX;
  return KitActiveBackend().windowScale();
}

int ChangeWindowMode(int windowed) {
  if (!sRunning) {
    gKitWindow.windowed = windowed != 0;
    return 0;
  }
  return KitActiveBackend().changeWindowMode(windowed);
}

void KitSetWindowStyle(int style) {
  gKitWindow.style = style;
  if (sRunning) KitActiveBackend().applyWindow();
}

void KitMoveWindowTo(int x, int y) {
  if (sRunning) KitActiveBackend().moveWindowTo(x, y);
}

void KitShowMouseCursor(int show) {
  gKitWindow.cursorShown = show != 0;
  if (sRunning) KitActiveBackend().applyWindow();
}

void KitSetRunWhenInactive(int on) { (void)on; }

void KitSetWindowCaption(std::string_view sjisCaption) {
  gKitWindow.captionUtf8 = SjisToUtf8(sjisCaption);
  if (sRunning) KitActiveBackend().applyWindow();
}

void KitSetRestoreCallback(void (*callback)()) { sRestoreCallback = callback; }
void KitSetLogFileEnabled(int on) { (void)on; }
void KitAllowMultipleInstances(int allow) { (void)allow; }
void KitSetFilterMode(int mode) { sFilterMode = mode ? 1 : 0; }
int KitGetFilterMode() { return sFilterMode; }

// [SECTION] Clock

int32_t KitNowMs() { return KitActiveBackend().nowMs() & 0x7FFFFFFF; }

void KitSleepMs(int ms) {
  if (ms > 0) KitActiveBackend().sleepMs(ms);
  sPumped = false;  // a loop that sleeps and asks again must see what came meanwhile
  gKitOwedFrames = 0;  // and is no frame of the frame loop
}

KitDateTime KitGetLocalDateTime() { return KitActiveBackend().localDateTime(); }

// [SECTION] Frame

// Events are pumped once a frame, by the first query after a present: a pump costs the window
// system a round trip, and the engine asks for input dozens of times a frame.
static void Pump() {
  // Input that woke a rest belongs to the frame after the ones owed.
  if (!sRunning || sPumped || gKitOwedFrames > 0) return;
  sPumped = true;
  KitActiveBackend().pump();
}

void KitPumpAgain() { sPumped = false; }

int KitProcessMessages() {
  sPumped = false;  // the explicit pump of the frame loop and of waiting loops
  Pump();
  TakeQuitSignal();
  return gKitInput.closed ? -1 : 0;
}

// Whether the box (x0, y0)-(x1, y1) of two frames of width w differs.
static bool BoxDiffers(const uint32_t* a, const uint32_t* b, int w, const KitFrameChange& c) {
  for (int y = c.y0; y < c.y1; ++y) {
    const size_t at = size_t(y) * w + c.x0;
    if (std::memcmp(a + at, b + at, size_t(c.x1 - c.x0) * sizeof(uint32_t)) != 0) return true;
  }
  return false;
}

int KitPresent() {
  if (!sRunning) return -1;
  KitFrameChange change = KitDrawTargetFinishFrame();
  bool changed = false;
  if (sPresented.size() != sFramebuffer.size() || sPresentedWidth != gKitWindow.fbWidth) {
    sPresented = sFramebuffer;
    changed = true;
    change = {true, false, 0, 0, gKitWindow.fbWidth, gKitWindow.fbHeight};
  } else if (change.drawn && change.x0 < change.x1 && change.y0 < change.y1 &&
             BoxDiffers(sFramebuffer.data(), sPresented.data(), gKitWindow.fbWidth, change)) {
    changed = true;
    if (change.fromList) {
      // The renderer knows what the older picture held: it draws the next frame over that.
      sPresented.swap(sFramebuffer);
      KitDrawTargetSwapped();
    } else {
      sPresented = sFramebuffer;
    }
  }
  sPresentedWidth = gKitWindow.fbWidth;
  sPresentedHeight = gKitWindow.fbHeight;
  const int rest = gKitRestFrames;
  const bool restEvenIfChanged = gKitRestEvenIfChanged;
  gKitRestFrames = 1;
  gKitRestEvenIfChanged = false;
  if (gKitOwedFrames > 0 && !changed) {
    // A frame of a slot already slept through: its picture is on screen.
    --gKitOwedFrames;
    sPumped = false;
    return 0;
  }
  gKitOwedFrames = KitActiveBackend().present(KitPresentedFrame(), changed, change,
                                              changed && !restEvenIfChanged ? 1 : rest);
  sPumped = false;
  return 0;
}

int KitOwedFrames() { return gKitOwedFrames; }

void KitSetRestFrames(int frames, bool evenIfChanged) {
  gKitRestFrames = std::clamp(frames, 1, 60);
  gKitRestEvenIfChanged = evenIfChanged;
}

void KitDrawTargetRestorePresented() {
  if (sPresented.size() == sFramebuffer.size())
    std::copy(sPresented.begin(), sPresented.end(), sFramebuffer.begin());
}

int KitIsWindowActive() {
  Pump();
  return gKitInput.active ? 1 : 0;
}

int KitGetRefreshRate() { return 60; }

int KitIsCloseRequested() {
  TakeQuitSignal();
  return gKitInput.closed ? 1 : 0;
}

// [SECTION] Input

int KitGetKeyStates(uint8_t states[256]) {
  Pump();
  for (int i = 0; i < 256; ++i) states[i] = gKitInput.keys[i] | gKitInput.keyPresses[i];
  std::memset(gKitInput.keyPresses, 0, sizeof gKitInput.keyPresses);
  return 0;
}

int KitIsKeyDown(int code) {
  if (code < 0 || code > 255) return 0;
  Pump();
  return gKitInput.keys[code] ? 1 : 0;
}

void KitGetMousePoint(int* x, int* y) {
  Pump();
  if (x) *x = gKitInput.mouseX;
  if (y) *y = gKitInput.mouseY;
}

void KitSetMousePoint(int x, int y) {
  if (sRunning) KitActiveBackend().setMousePoint(x, y);
  gKitInput.mouseX = x;
  gKitInput.mouseY = y;
}

int KitGetMouseButtons() {
  Pump();
  int b = gKitInput.buttons | gKitInput.buttonPresses;
  gKitInput.buttonPresses = 0;
  return b;
}

int KitGetWheel(int clear) {
  Pump();
  int n = gKitInput.wheel;
  if (clear) gKitInput.wheel = 0;
  return n;
}

int KitDroppedFileCount() {
  Pump();
  return static_cast<int>(gKitInput.dropped.size());
}

int KitTakeDroppedFile(char* buf, int size) {
  Pump();
  if (gKitInput.dropped.empty()) return -1;
  std::string path = std::move(gKitInput.dropped.back());
  gKitInput.dropped.pop_back();
  if (!buf || size < 1 || path.size() + 1 > static_cast<size_t>(size)) return -1;
  std::memcpy(buf, path.data(), path.size());
  buf[path.size()] = '\0';
  return 0;
}

void KitClearDroppedFiles() { gKitInput.dropped.clear(); }

int KitWaitAnyInput() {
  if (!sRunning) return -1;
  return KitActiveBackend().waitAnyInput();
}

// [SECTION] Framebuffer

KitFrame KitDrawTargetPixels() {
  if (sFramebuffer.empty()) return {0, 0, nullptr};
  return {gKitWindow.fbWidth, gKitWindow.fbHeight, reinterpret_cast<uint8_t*>(sFramebuffer.data())};
}

KitFrame KitFramebuffer() {
  KitDrawTargetTouched();  // whoever holds the pixels may read or write them
  return KitDrawTargetPixels();
}

void KitGetDrawTargetSize(int* width, int* height) {
  bool any = !sFramebuffer.empty();
  if (width) *width = any ? gKitWindow.fbWidth : 0;
  if (height) *height = any ? gKitWindow.fbHeight : 0;
}

KitFrame KitPresentedFrame() {
  if (sPresented.empty()) return {0, 0, nullptr};
  return {sPresentedWidth, sPresentedHeight, reinterpret_cast<uint8_t*>(sPresented.data())};
}

// [SECTION] System services

void* KitMainWindowHandle() { return sRunning ? KitActiveBackend().windowHandle() : nullptr; }

void KitGetDesktopSize(int* width, int* height) {
  int w = 0, h = 0;
  KitActiveBackend().desktopSize(&w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

void KitGetWorkArea(int* width, int* height) {
  int w = 0, h = 0;
  KitActiveBackend().workArea(&w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

static std::string TempBase() {
  const char* t = std::getenv("TMPDIR");
  std::string base = (t && *t == '/') ? t : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

int KitAcquireMutex(std::string_view name, std::string* why) {
  auto fail = [why](const std::string& text) {
    if (why) *why = text;
    return -2;
  };
  if (name.empty() || name.size() > 64) return -1;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return -1;
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  std::string path;
  struct stat rtStat;
  // A runtime folder that is named but missing is no reason to refuse to start.
  if (rt && *rt == '/' && stat(rt, &rtStat) == 0 && S_ISDIR(rtStat.st_mode))
    path = std::string(rt) + "/tolv-" + std::string(name) + ".lock";
  else  // a shared folder: keep users apart
    path = TempBase() + "/tolv-" + std::string(name) + "-" + std::to_string(getuid()) + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot make the lock file " + path + ": " + std::strerror(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return -1;
    return fail("cannot lock " + path + ": " + std::strerror(error));
  }
  return fd;
}

void KitReleaseMutex(int mutex) {
  if (mutex < 0) return;
  flock(mutex, LOCK_UN);
  close(mutex);
}

static std::string sTempDir;   // private temporary folder, "" until made
static pid_t sTempOwner = 0;   // the process that made it; a forked child never removes it

void KitRemoveTempDir() {
  if (sTempDir.empty() || sTempOwner != getpid()) return;
  std::error_code ec;
  std::filesystem::remove_all(sTempDir, ec);
  sTempDir.clear();
}

std::string KitTempDir() {
  if (!sTempDir.empty()) return sTempDir + "/";
  std::string pattern = TempBase() + "/tolv-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return "";
  sTempDir = buf.data();
  sTempOwner = getpid();
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(KitRemoveTempDir);
  }
  return sTempDir + "/";
}

void KitMessageBox(std::string_view sjisTitle, std::string_view sjisText) {
  std::string title = SjisToUtf8(sjisTitle), text = SjisToUtf8(sjisText);
  if (KitActiveBackend().messageBox(title, text)) return;
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

void KitLogBlockingMessage(std::string_view sjisText) {
  if (&KitActiveBackend() == &kKitHeadlessBackend)
    std::fprintf(stderr, "%s\n", SjisToUtf8(sjisText).c_str());
}

// [SECTION] Path mapping

// The entry of folder dir named like comp; comp itself when it exists as given or nothing matches.
// Among several case variants the smallest name wins, so the choice does not depend on readdir order.
static std::string MatchEntry(const std::string& dir, const std::string& comp, bool* found) {
  struct stat st;
  std::string exact = dir.empty() ? comp : (dir == "/" ? "/" + comp : dir + "/" + comp);
  if (lstat(exact.c_str(), &st) == 0) {
    *found = true;
    return comp;
  }
  *found = false;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return comp;
  std::string best;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (AsciiEqualNoCase(n, comp) && (best.empty() || n < best)) best = std::string(n);
  }
  closedir(d);
  if (best.empty()) return comp;
  *found = true;
  return best;
}

std::string KitResolvePath(std::string_view sjisPath) {
  std::string path = SjisToUtf8(sjisPath);
  std::string out;
  size_t i = 0;
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) {
    out = "/";
    i = 1;
  }
  bool searching = true;  // false once a component is missing: nothing below it can exist
  bool trailing = !path.empty() && (path.back() == '/' || path.back() == '\\');
  while (i <= path.size()) {
    size_t j = path.find_first_of("/\\", i);
    if (j == std::string::npos) j = path.size();
    std::string comp = path.substr(i, j - i);
    i = j + 1;
    if (comp.empty()) continue;
    std::string name = comp;
    if (searching && comp != "." && comp != "..") name = MatchEntry(out, comp, &searching);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
  }
  if (trailing && !out.empty() && out.back() != '/') out += '/';
  return out;
}
