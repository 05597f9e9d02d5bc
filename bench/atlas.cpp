// Building every glyph-atlas slot from the font, and loading the atlas back from its cache file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "core/Global.h"
#include "present/Text.h"

namespace {

std::string PrivateFolder() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/bench_atlas_XXXXXX";
    return std::string(mkdtemp(tmpl) ? tmpl : "/tmp");
  }();
  return dir;
}

void BM_BuildGlyphAtlas(benchmark::State& state) {
  gCurrentDir = PrivateFolder();
  SetGlyphAtlasFont("IPAGothic", static_cast<int>(state.range(0)), 0);
  for (auto _ : state) BuildGlyphAtlas();
}
BENCHMARK(BM_BuildGlyphAtlas)->Arg(24)->Unit(benchmark::kMillisecond);

void BM_LoadGlyphAtlasCache(benchmark::State& state) {
  gCurrentDir = PrivateFolder();
  SetGlyphAtlasFont("IPAGothic", static_cast<int>(state.range(0)), 0);
  BuildGlyphAtlas();
  for (auto _ : state) benchmark::DoNotOptimize(LoadGlyphAtlasCache());
  std::filesystem::remove_all(PrivateFolder());
}
BENCHMARK(BM_LoadGlyphAtlasCache)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
