// Fuzz target: any bytes as a picture or movie file loaded by KitLoadGraphFile; a movie is played
// on the headless clock for at most two seconds of its time, drawn every frame, then deleted.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kit/Draw.h"
#include "kit/Kit.h"
#include "kit/KitMovie.h"

namespace {

const std::string& FilePath() {
  static const std::string path = [] {
    setenv("TOLV_BACKEND", "headless", 1);
    KitSetGraphicsMode(64, 48, 32, 60);
    KitInit();
    char tmpl[] = "/tmp/fuzz_graph_file_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return std::string(tmpl);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FilePath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  KitHandle g = KitLoadGraphFile(path.c_str(), 0);
  if (g == -1) return 0;
  KitPlayGraphMovie(g, 1, 0);
  for (int frame = 0; frame < 125 && KitGetGraphMovieState(g) == 1; ++frame) {
    KitDrawGraphStretched(0, 0, 64, 48, g, 0);
    KitSleepMs(16);
  }
  KitDeleteGraph(g);
  return 0;
}
