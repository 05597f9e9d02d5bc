// Movies: decoding plus colour conversion of an 800 x 600 MPEG-1 movie (frames a second on the
// one decoding thread: the headless clock makes every frame wait for it), and what a frame step
// of a playing movie costs the engine's thread (taking the due frame, waiting for the next one
// only when the worker is behind), beside a plain copy of a frame of that size.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/Draw.h"
#include "kit/Kit.h"
#include "kit/KitMovie.h"

namespace {

constexpr int kWidth = 800, kHeight = 600, kFrames = 250, kFps = 25;

// A private folder holding the movie, made once by the ffmpeg command; removed at exit.
struct MovieFile {
  std::string folder, path;
  MovieFile() {
    char tmpl[] = "/tmp/bench_movie_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    folder = tmpl;
    const std::string out = folder + "/movie.mpg";
    // A moving test picture: every frame differs, as in a real film.
    const std::string cmd = "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=" + std::to_string(kWidth) +
                            "x" + std::to_string(kHeight) + ":rate=" + std::to_string(kFps) +
                            " -frames:v " + std::to_string(kFrames) +
                            " -c:v mpeg1video -q:v 4 -g 12 -f mpeg '" + out + "'";
    if (std::system(cmd.c_str()) == 0) path = out;
  }
  ~MovieFile() {
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
};

const std::string& MoviePath() {
  static MovieFile file;
  return file.path;
}

bool StartKit() {
  setenv("TOLV_BACKEND", "headless", 1);
  KitSetGraphicsMode(kWidth, kHeight, 32, 60);
  return KitInit() == 0;
}

void BM_MovieDecodeAndConvert(benchmark::State& state) {
  if (MoviePath().empty() || !StartKit()) return state.SkipWithError("no movie (is ffmpeg installed?)");
  int64_t frames = 0;
  for (auto _ : state) {
    KitHandle g = KitLoadGraphFile(MoviePath().c_str(), 0);
    KitPlayGraphMovie(g, 1, 0);
    // One frame's time a step: each step waits until the worker has decoded that frame.
    for (int k = 1; k < kFrames && KitGetGraphMovieState(g) == 1; ++k) {
      KitSleepMs(1000 / kFps);
      ++frames;
    }
    KitDeleteGraph(g);
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  KitEnd();
}
BENCHMARK(BM_MovieDecodeAndConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MovieShowDecodedFrame(benchmark::State& state) {
  if (MoviePath().empty() || !StartKit()) return state.SkipWithError("no movie (is ffmpeg installed?)");
  KitHandle g = KitLoadGraphFile(MoviePath().c_str(), 0);
  KitPlayGraphMovie(g, 1, 0);
  int k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (++k >= kFrames - 1) {  // start again before the end
      KitDeleteGraph(g);
      g = KitLoadGraphFile(MoviePath().c_str(), 0);
      KitPlayGraphMovie(g, 1, 0);
      k = 1;
    }
    KitSleepMs(1000 / kFps);
    state.ResumeTiming();
    benchmark::DoNotOptimize(KitGetGraphMovieState(g));
  }
  KitDeleteGraph(g);
  KitEnd();
}
BENCHMARK(BM_MovieShowDecodedFrame)->Unit(benchmark::kMicrosecond);

void BM_CopyFrame(benchmark::State& state) {
  std::vector<uint32_t> from(size_t(kWidth) * kHeight, 0xFF102030u), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 4);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
