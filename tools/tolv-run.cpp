// tolv-run -- plays a game folder headless for a number of frames, with scripted input, PNG
// screenshots of chosen frames and a trace of the mode variables of every presented frame.
//
//   tolv-run GAME_DIR [--frames N] [--input FILE] [--shot FRAME:FILE.png]... [--trace FILE]
//            [--crcs FILE] [--redraw]
//
// Frames count presents from 0, nested blocking frames included (the same count the input file
// uses). After N frames the runner asks the engine to quit; the normal shutdown follows.
// --crcs writes a line per presented frame: its number and the CRC-32 of its pixels, in hex.
// --redraw draws every frame in full, never reusing the picture of the frame before.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/Global.h"
#include "core/Sjis.h"
#include "script/Script.h"
#include "core/Init.h"
#include "core/Main.h"
#include "core/Sub.h"
#include "kit/Draw.h"
#include "kit/Headless.h"
#include "kit/Kit.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: tolv-run GAME_DIR [--frames N] [--input FILE] [--shot FRAME:FILE.png]... "
               "[--trace FILE] [--crcs FILE] [--redraw]\n");
  return 2;
}

bool ParseCount(const char* s, long* out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || v < 0 || v > 100000000) return false;
  *out = v;
  return true;
}

// The script in slot 0 as the trace names it; "-" until the interpreter keeps script slots.
std::string TraceScriptName() {
  const std::string& name = gScriptSlots[0].name;
  return name.empty() ? "-" : SjisToUtf8(name);
}
// Where slot 0 reads its next record.
int32_t TraceReadPosition() { return gScriptSlots[0].position; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string gameDir;
  long frames = 60;
  std::string inputPath, tracePath, crcPath;
  bool redraw = false;
  std::multimap<long, std::string> shots;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--frames" && hasValue) {
      if (!ParseCount(argv[++i], &frames)) return Usage();
    } else if (a == "--input" && hasValue) {
      inputPath = argv[++i];
    } else if (a == "--trace" && hasValue) {
      tracePath = argv[++i];
    } else if (a == "--crcs" && hasValue) {
      crcPath = argv[++i];
    } else if (a == "--redraw") {
      redraw = true;
    } else if (a == "--shot" && hasValue) {
      std::string v = argv[++i];
      size_t colon = v.find(':');
      long frame = 0;
      if (colon == std::string::npos || colon + 1 == v.size() ||
          !ParseCount(v.substr(0, colon).c_str(), &frame))
        return Usage();
      shots.emplace(frame, v.substr(colon + 1));
    } else if (!a.empty() && a[0] != '-' && gameDir.empty()) {
      gameDir = a;
    } else {
      return Usage();
    }
  }
  if (gameDir.empty()) return Usage();

  // Every path the runner writes is taken from where it was started, before the engine moves
  // into the game folder.
  std::error_code ec;
  if (!std::filesystem::is_directory(gameDir, ec)) {
    std::fprintf(stderr, "tolv-run: %s: not a folder\n", gameDir.c_str());
    return 1;
  }
  gGameDirOverride = std::filesystem::absolute(gameDir, ec).string();
  for (auto& [frame, path] : shots) path = std::filesystem::absolute(path, ec).string();

  setenv("TOLV_BACKEND", "headless", 1);
  if (!inputPath.empty()) {
    std::string error;
    if (!KitHeadlessLoadInput(inputPath, &error)) {
      std::fprintf(stderr, "tolv-run: %s: %s\n", inputPath.c_str(), error.c_str());
      return 1;
    }
  }
  FILE* trace = nullptr;
  if (!tracePath.empty()) {
    trace = std::fopen(tracePath.c_str(), "w");
    if (!trace) {
      std::fprintf(stderr, "tolv-run: cannot write %s\n", tracePath.c_str());
      return 1;
    }
  }
  FILE* crcs = nullptr;
  if (!crcPath.empty()) {
    crcs = std::fopen(crcPath.c_str(), "w");
    if (!crcs) {
      std::fprintf(stderr, "tolv-run: cannot write %s\n", crcPath.c_str());
      if (trace) std::fclose(trace);
  if (crcs) std::fclose(crcs);
      return 1;
    }
  }
  KitSetFrameReuse(redraw ? 0 : 1);

  long presented = 0;
  bool shotFailed = false;
  KitHeadlessSetPresentHook([&](int frame) {
    if (frame >= frames) return;  // nested frames that run on after the quit request
    presented = frame + 1;
    if (trace)
      std::fprintf(trace, "%d\t%d\t%d\t%d\t%d\t%d\t%s\t%d\n", frame, gGameMode, gOverlayScreen,
                   gWaitReason, gBlockingState, gConfirmPanelType, TraceScriptName().c_str(),
                   TraceReadPosition());
    if (crcs) {
      KitFrame f = KitPresentedFrame();
      uint32_t crc = f.pixels ? Crc32Update(f.pixels, size_t(f.width) * f.height * 4, 0xFFFFFFFFu) : 0;
      std::fprintf(crcs, "%d\t%08x\n", frame, crc);
    }
    auto [from, to] = shots.equal_range(frame);
    for (auto it = from; it != to; ++it) {
      if (KitSavePresentedFramePng(it->second) != 0) {
        std::fprintf(stderr, "tolv-run: cannot write %s\n", it->second.c_str());
        shotFailed = true;
      }
    }
    if (frame + 1 >= frames) gQuitRequested = 1;
  });
  if (frames == 0) gQuitRequested = 1;

  ProgramMain("");
  KitHeadlessSetPresentHook(nullptr);
  if (trace) std::fclose(trace);

  // A game may end before N frames (a quit, a closed window); that is a result, not an error.
  if (presented < frames)
    std::fprintf(stderr, "tolv-run: the game ended after %ld of %ld frames\n", presented, frames);
  for (const auto& [frame, path] : shots) {
    if (frame >= presented) {
      std::fprintf(stderr, "tolv-run: frame %ld of %s was never presented\n", frame, path.c_str());
      shotFailed = true;
    }
  }
  return shotFailed ? 1 : 0;
}
