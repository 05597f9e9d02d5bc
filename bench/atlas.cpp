// Building every glyph-atlas slot from the font, loading the atlas back from its cache file, and a
// start without the file: the fresh atlas and the glyphs of one page rendered on first use.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/Global.h"
#include "core/Sjis.h"
#include "kit/Draw.h"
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

void BM_FreshGlyphAtlasPage(benchmark::State& state) {
  gCurrentDir = PrivateFolder();
  SetGlyphAtlasFont("IPAGothic", static_cast<int>(state.range(0)), 0);
  const std::string page = Utf8ToSjis(
      "岬の灯台に今夜も灯がともる。波の音が遠くから聞こえて、二人は窓辺で朝を待っていた。"
      "港の灯りが一つずつ消えて、船の汽笛が霧の向こうで鳴っていた。");
  KitHandle image = KitCreateSoftImage(1280, 64);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(GlyphCachePath());
    gGlyphAtlas.cells.clear();
    state.ResumeTiming();
    PrepareGlyphAtlas();
    DrawTextToSoftImageColoured(page, 0, 0, 0xFFFFFFFFu, image, 24);
  }
  KitDeleteSoftImage(image);
}
BENCHMARK(BM_FreshGlyphAtlasPage)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
