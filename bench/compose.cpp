// ComposeFrame of a full scene (background, a full-screen overlay at half opacity) and of the
// zoomed background variant, beside a memcpy of the same frame.
//   bench_compose --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/Global.h"
#include "kit/Draw.h"
#include "kit/Kit.h"
#include "present/Graph.h"
#include "present/Makescr.h"

namespace {

KitHandle NoisePicture(int w, int h) {
  KitHandle s = KitCreateSoftImage(w, h);
  uint8_t* p = KitGetSoftImagePixels(s);
  std::mt19937 rng(1);
  for (size_t i = 0; i < size_t(w) * h * 4; i += 4) p[i] = uint8_t(rng()), p[i + 1] = uint8_t(i), p[i + 2] = 7, p[i + 3] = 255;
  return s;
}

// zoom 0: the plain scene; otherwise the background zoomed by zoom per mille about its centre.
void Scene(benchmark::State& state, int zoom) {
  const int w = int(state.range(0)), h = int(state.range(1));
  KitSetGraphicsMode(w, h, 32, 60);
  gGameWidth = w;
  gGameHeight = h;
  gGameMode = kModeMessage;
  gSystemVars.fill(0);
  gSystemVars[kS_OverlayDepth] = 1;
  KitHandle picture = NoisePicture(w, h);
  gBgGraph = KitGraphFromSoftImage(picture);
  SetOverlayGraphic("S8888", -1);  // alpha 8 x 16 = 128
  if (zoom) {
    gBgZoomGraph = KitGraphFromSoftImage(picture);
    gSystemVars[kZoomState] = 2;
    gSystemVars[kZoomScale] = zoom << 8;
    gSystemVars[kZoomCentreX] = (w / 2) << 8;
    gSystemVars[kZoomCentreY] = (h / 2) << 8;
    gSystemVars[kZoomSourceW] = w;
    gSystemVars[kZoomSourceH] = h;
  }
  for (auto _ : state) {
    ComposeFrame();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
  KitDeleteAllGraphs();
  KitDeleteSoftImage(picture);
  gBgGraph = gBgZoomGraph = gOverlayGraph = -1;
  gSystemVars.fill(0);
}

void BM_Memcpy(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  std::vector<uint8_t> a(size_t(w) * h * 4, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}

void BM_ComposeScene(benchmark::State& state) { Scene(state, 0); }
void BM_ComposeZoomed(benchmark::State& state) { Scene(state, 1500); }

}  // namespace

BENCHMARK(BM_Memcpy)->Args({800, 600})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeScene)->Args({800, 600})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeZoomed)->Args({800, 600})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
