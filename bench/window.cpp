// Fitting a finished frame to a window 1.5 times its size, whole and as a changed box, and to a
// window its own size: the kit's own linear scaling beside SDL's (SDL_SoftStretchLinear, what its
// software renderer scales with).
//   bench_window --benchmark_counters_tabular=true
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kit/Fit.h"

namespace {

struct Frame {
  int w, h;
  std::vector<uint32_t> pixels, window;
  KitFitRect fit;
  Frame(int width, int height) : w(width), h(height), pixels(size_t(w) * h), window(size_t(w) * h * 9 / 4) {
    std::mt19937 rng(1);
    for (uint32_t& p : pixels) p = rng() | 0xFF000000u;
    fit = {0, 0, w * 3 / 2, h * 3 / 2};
  }
};

void BM_ScaleToWindowWhole(benchmark::State& state) {
  Frame f(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    KitScaleToWindow(f.pixels.data(), f.w, f.h, f.fit, f.fit, reinterpret_cast<uint8_t*>(f.window.data()), f.fit.w * 4);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * f.fit.w * f.fit.h);  // window pixels a second
}

// A text line's box: 600 x 40 window pixels.
void BM_ScaleToWindowBox(benchmark::State& state) {
  Frame f(int(state.range(0)), int(state.range(1)));
  const KitFitRect box = {60, f.fit.h - 120, 600, 40};
  for (auto _ : state) {
    KitScaleToWindow(f.pixels.data(), f.w, f.h, f.fit, box, reinterpret_cast<uint8_t*>(f.window.data()), f.fit.w * 4);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * box.w * box.h);
}

// A window the frame's own size: a copy, made opaque.
void BM_ScaleToWindowOneToOne(benchmark::State& state) {
  Frame f(int(state.range(0)), int(state.range(1)));
  const KitFitRect fit = {0, 0, f.w, f.h};
  for (auto _ : state) {
    KitScaleToWindow(f.pixels.data(), f.w, f.h, fit, fit, reinterpret_cast<uint8_t*>(f.window.data()), f.w * 4);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * f.w * f.h);
}

void BM_SdlStretchLinearWhole(benchmark::State& state) {
  Frame f(int(state.range(0)), int(state.range(1)));
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(f.pixels.data(), f.w, f.h, 32, f.w * 4, SDL_PIXELFORMAT_ARGB8888);
  SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormatFrom(f.window.data(), f.fit.w, f.fit.h, 32, f.fit.w * 4,
                                                        SDL_PIXELFORMAT_ARGB8888);
  for (auto _ : state) {
    SDL_SoftStretchLinear(src, nullptr, dst, nullptr);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
  state.SetItemsProcessed(int64_t(state.iterations()) * f.fit.w * f.fit.h);
}

BENCHMARK(BM_ScaleToWindowWhole)->Args({640, 480})->Args({800, 600});
BENCHMARK(BM_ScaleToWindowBox)->Args({640, 480})->Args({800, 600});
BENCHMARK(BM_ScaleToWindowOneToOne)->Args({640, 480})->Args({1280, 720});
BENCHMARK(BM_SdlStretchLinearWhole)->Args({640, 480})->Args({800, 600});

}  // namespace
