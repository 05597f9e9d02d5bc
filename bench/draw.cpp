// Full-screen draws of the software renderer (plain, blended, stretched, through a rule picture)
// beside a memcpy of the same frame.
//   bench_draw --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "kit/Draw.h"
#include "kit/Kit.h"

namespace {

// A full-screen graph: opaque, or with every kind of alpha (clear, opaque and partial areas).
KitHandle FullScreenGraph(int w, int h, bool withAlpha) {
  KitHandle s = KitCreateSoftImage(w, h);
  uint8_t* p = KitGetSoftImagePixels(s);
  std::mt19937 rng(1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = p + (size_t(y) * w + x) * 4;
      q[0] = uint8_t(x), q[1] = uint8_t(y), q[2] = uint8_t(rng());
      q[3] = !withAlpha ? 255 : x < w / 3 ? 0 : x < 2 * w / 3 ? 255 : uint8_t(rng());
    }
  KitHandle g = KitGraphFromSoftImage(s);
  KitDeleteSoftImage(s);
  return g;
}

void SetSize(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  KitSetGraphicsMode(w, h, 32, 60);
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);  // pixels per second
}

void BM_Memcpy(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  std::vector<uint8_t> a(size_t(w) * h * 4, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}

// mode: 0 opaque graph at full opacity (memcpy rows), 1 opaque graph at half opacity,
// 2 graph with alpha at full opacity, 3 graph with alpha at half opacity.
void Draw(benchmark::State& state, int mode) {
  int w = int(state.range(0)), h = int(state.range(1));
  KitSetGraphicsMode(w, h, 32, 60);
  KitHandle g = FullScreenGraph(w, h, mode >= 2);
  KitSetBlendMode(1, mode % 2 ? 128 : 255);
  for (auto _ : state) {
    KitDrawGraph(0, 0, g, 1);
    benchmark::ClobberMemory();
  }
  KitDeleteGraph(g);
  SetSize(state);
}

void BM_DrawOpaque(benchmark::State& state) { Draw(state, 0); }
void BM_DrawOpaqueHalf(benchmark::State& state) { Draw(state, 1); }
void BM_DrawAlpha(benchmark::State& state) { Draw(state, 2); }
void BM_DrawAlphaHalf(benchmark::State& state) { Draw(state, 3); }

void BM_DrawStretchedBilinear(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  KitSetGraphicsMode(w, h, 32, 60);
  KitSetFilterMode(1);
  KitHandle g = FullScreenGraph(w * 3 / 4, h * 3 / 4, false);
  KitSetBlendMode(1, 255);
  for (auto _ : state) {
    KitDrawGraphStretched(0, 0, w, h, g, 0);
    benchmark::ClobberMemory();
  }
  KitDeleteGraph(g);
  SetSize(state);
}

// A rule wipe as the transitions draw it: the old screen, opaque, through a rule picture of noise
// (a level per pixel), half-way (P = 128) with the soft edge (R = 64) or the hard one (R = 1).
void DrawRule(benchmark::State& state, int range) {
  int w = int(state.range(0)), h = int(state.range(1));
  KitSetGraphicsMode(w, h, 32, 60);
  KitHandle g = FullScreenGraph(w, h, false);
  KitHandle levels = KitCreateSoftImagePal8(w, h);
  for (int i = 0; i < 256; ++i) KitSetSoftImagePalette(levels, i, i, i, i, 0);
  std::mt19937 rng(3);
  uint8_t* p = KitGetSoftImagePixels(levels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[size_t(y) * KitGetSoftImagePitch(levels) + x] = uint8_t(rng());
  KitHandle rule = KitGraphFromSoftImageRGBA(levels);
  KitDeleteSoftImage(levels);
  KitSetBlendMode(1, 255);
  for (auto _ : state) {
    KitDrawGraphWithRule(0, 0, g, 0, rule, 128, range);
    benchmark::ClobberMemory();
  }
  KitDeleteGraph(rule);
  KitDeleteGraph(g);
  SetSize(state);
}

void BM_DrawRuleSoft(benchmark::State& state) { DrawRule(state, 64); }
void BM_DrawRuleHard(benchmark::State& state) { DrawRule(state, 1); }

#define SIZES ->Args({800, 600})->Args({1280, 720})
BENCHMARK(BM_Memcpy) SIZES;
BENCHMARK(BM_DrawOpaque) SIZES;
BENCHMARK(BM_DrawOpaqueHalf) SIZES;
BENCHMARK(BM_DrawAlpha) SIZES;
BENCHMARK(BM_DrawAlphaHalf) SIZES;
BENCHMARK(BM_DrawStretchedBilinear) SIZES;
BENCHMARK(BM_DrawRuleSoft) SIZES;
BENCHMARK(BM_DrawRuleHard) SIZES;

}  // namespace
