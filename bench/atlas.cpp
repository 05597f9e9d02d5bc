// Building every glyph-atlas slot from the font, and loading the atlas back from its cache file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "core/Global.h"
#include "present/Text.h"

namespace {

// A private folder for the cache file, removed at exit.
struct Folder {
  std::string path;
  Folder() {
    char tmpl[] = "/tmp/bench_atlas_XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
  }
  ~Folder() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
};

std::string PrivateFolder() {
  static Folder folder;
  return folder.path;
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
  for (auto _ : state)
    if (!LoadGlyphAtlasCache()) state.SkipWithError("the cache was not reused");
}
BENCHMARK(BM_LoadGlyphAtlasCache)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
