// How long the frame that opens a screen takes: the sample game played headless in this process,
// its first page waiting for a click, the right-click popup opened twice (its texts drawn with the
// small bitmap font the first time anything draws with it), then the save screen and the load
// screen opened from the window menu, each twice. A frame's time is the processor time the
// engine's thread spent from the present before it to its own present (the input, the opening
// and the composition): the work of the frame, the same on a busy machine; the headless clock
// never waits. Each figure is the longest frame of the few after the input; "first" against "later" is
// the cost of whatever the first opening builds. A screen shows within one frame of the click when
// its opening frame takes well under 16 ms. The "_faults" figures are the page faults of the process
// in those frames: the first writes into memory it never used before, the first opening's cost.
//   bench_screens --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "core/Global.h"
#include "game/Init_state.h"
#include "game/Main.h"
#include "game/Main_state.h"
#include "kit/Headless.h"
#include "SampleGame.h"

namespace {

namespace fs = std::filesystem;

struct Game : SampleGameFolder {
  Game() : SampleGameFolder("bench_screens") {}
};

// The inputs, each at a frame, and the frames whose time is the figure of each.
struct Opening {
  const char* name;
  const char* faults;  // the name of its page faults' figure
  int frame;           // the frame of the input that opens it
};
constexpr Opening kOpenings[] = {
    {"popup_first_ms", "popup_first_faults", 240}, {"popup_later_ms", "popup_later_faults", 300},
    {"save_first_ms", "save_first_faults", 360},   {"save_later_ms", "save_later_faults", 420},
    {"load_first_ms", "load_first_faults", 480},   {"load_later_ms", "load_later_faults", 540},
};
constexpr int kFrames = 600;
constexpr int kSpan = 3;  // frames after the input that may carry its opening

const char kInput[] =
    "240 click 600 300 right\n"  // the popup, the first time
    "270 click 600 300 right\n"  // closed
    "300 click 600 300 right\n"  // again
    "330 click 600 300 right\n"
    "360 menu セーブ\n"           // the save screen, the first time
    "390 click 600 300 right\n"  // closed
    "420 menu セーブ\n"
    "450 click 600 300 right\n"
    "480 menu ロード\n"           // the load screen
    "510 click 600 300 right\n"
    "540 menu ロード\n"
    "570 click 600 300 right\n";

// The processor time of this thread in milliseconds: a frame's work, however busy the machine.
double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The page faults of this process so far: a new buffer's pages each fault when first written.
double Faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_minflt + u.ru_majflt);
}

// One play of the game in this process: the time of every frame in milliseconds, then the page
// faults of every frame.
std::vector<double> PlayHere(const Game& g, int run) {
  const std::string home = g.folder + "/home" + std::to_string(run);
  for (const char* sub : {"/config", "/run"}) fs::create_directories(home + sub);
  fs::permissions(home + "/run", fs::perms::owner_all);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
  setenv("TOLV_BACKEND", "headless", 1);
  std::string error;
  if (!KitHeadlessSetInput(kInput, &error)) return {};
  std::vector<double> times(2 * kFrames, 0.0);
  double last = ThreadMs(), lastFaults = Faults();
  KitHeadlessSetPresentHook([&](int frame) {
    const double now = ThreadMs(), faults = Faults();
    if (frame >= 0 && frame < kFrames) {
      times[size_t(frame)] = now - last;
      times[size_t(kFrames + frame)] = faults - lastFaults;
    }
    last = now, lastFaults = faults;
    if (frame + 1 >= kFrames) gQuitRequested = 1;
  });
  gGameDirOverride = g.game;
  gTakeInstanceLock = false;
  ProgramMain("");
  KitHeadlessSetPresentHook(nullptr);
  gGameDirOverride.clear();
  fs::remove_all(home);
  return times;
}

// One play in a child process, so that every play starts as the player does: nothing built yet.
std::vector<double> Play(const Game& g, int run) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const std::vector<double> times = PlayHere(g, run);
    const char* p = reinterpret_cast<const char*>(times.data());
    for (size_t left = times.size() * sizeof(double); left > 0;) {
      const ssize_t n = write(fds[1], p, left);
      if (n <= 0) break;
      p += n, left -= size_t(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::vector<double> times(2 * kFrames, 0.0);
  char* p = reinterpret_cast<char*>(times.data());
  size_t got = 0;
  for (ssize_t n; got < times.size() * sizeof(double) && (n = read(fds[0], p + got, times.size() * sizeof(double) - got)) > 0;)
    got += size_t(n);
  close(fds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return got == times.size() * sizeof(double) ? times : std::vector<double>{};
}

void BM_ScreenOpening(benchmark::State& state) {
  static const Game g;
  if (g.game.empty()) return state.SkipWithError("the sample game did not build");
  std::vector<std::vector<double>> figures(std::size(kOpenings)), faults(std::size(kOpenings));
  int run = 0;
  for (auto _ : state) {
    const std::vector<double> times = Play(g, run++);
    if (times.empty()) return state.SkipWithError("the game did not play");
    for (size_t i = 0; i < std::size(kOpenings); ++i) {
      const int f = kOpenings[i].frame;
      figures[i].push_back(*std::max_element(times.begin() + f, times.begin() + f + kSpan));
      const auto from = times.begin() + kFrames + f;
      faults[i].push_back(std::accumulate(from, from + kSpan, 0.0));
    }
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  for (size_t i = 0; i < std::size(kOpenings); ++i) {
    state.counters[kOpenings[i].name] = median(figures[i]);
    state.counters[kOpenings[i].faults] = median(faults[i]);
  }
}
BENCHMARK(BM_ScreenOpening)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
