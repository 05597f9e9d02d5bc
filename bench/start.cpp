// Start-up of the sample game headless, to its first frame and exit (tolv-run --frames 1, a
// process a run): warm, with the glyph cache file a longer first run wrote, and cold, without it.
// The cold start renders the glyphs of its first frame only; its ratio to the warm one is the
// figure to watch.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "SampleGame.h"

namespace {

namespace fs = std::filesystem;

// The sample game in a private folder, with the player's own settings and lock folders.
struct Game : SampleGameFolder {
  Game() : SampleGameFolder("bench_start") {
    if (folder.empty()) return;
    for (const char* sub : {"/config", "/run"}) fs::create_directories(folder + sub);
    fs::permissions(folder + "/run", fs::perms::owner_all);
  }
  bool Run(int frames = 1) const {
    const std::string cmd = "XDG_CONFIG_HOME='" + folder + "/config' XDG_RUNTIME_DIR='" + folder + "/run' " +
                            TOLV_BIN_DIR "/tolv-run '" + game + "' --frames " + std::to_string(frames) +
                            " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
  bool HasGlyphCache() const { return fs::exists(game + "/_FONTSET.TVX") || fs::exists(game + "/_fontset.tvx"); }
  // The cache file is written once every glyph is rendered, some frames after the first.
  bool MakeGlyphCache() const {
    for (int frames = 600; !HasGlyphCache() && frames <= 9600; frames *= 2) Run(frames);
    return HasGlyphCache();
  }
  void DropGlyphCache() const {
    for (const char* name : {"/_FONTSET.TVX", "/_fontset.tvx"}) fs::remove(game + name);
  }
};

const Game& SampleGame() {
  static Game g;
  return g;
}

void Start(benchmark::State& state, bool cold) {
  const Game& g = SampleGame();
  if (g.game.empty() || !g.Run()) return state.SkipWithError("the sample game did not build or run");
  if (!cold && !g.MakeGlyphCache()) return state.SkipWithError("no glyph cache file was written");
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      g.DropGlyphCache();
      state.ResumeTiming();
    }
    if (!g.Run()) state.SkipWithError("tolv-run failed");
  }
}

void BM_StartWarm(benchmark::State& state) { Start(state, false); }
void BM_StartCold(benchmark::State& state) { Start(state, true); }

}  // namespace

BENCHMARK(BM_StartWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_StartCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_StartWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
