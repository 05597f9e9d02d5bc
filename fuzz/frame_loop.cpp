// Fuzz target: the frame loop playing scripts made from the fuzzer's bytes, so that hangs and
// faults that only show across frames (reruns, waits, typing, automatic mode, blocking states)
// are found too. The engine starts once on a smallest game folder; each input then gives the
// game's scripts, served by name, and plays them for a bounded number of frames with a click every
// few frames. Run it with a time limit per input (-timeout): a frame that never ends is a hang.
// The engine works in its own game folder: give the corpus and artifact paths absolute.
//
// Input: a first byte picks the form of the rest.
//   'S'   script source (Shift-JIS) compiled as the game's compiler does; a line "##" starts the
//         next script. The scripts are named _START, A, B, C ... in turn.
//   other the rest is one compiled image, _START.
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FuzzGame.h"
#include "game/Gamemain.h"
#include "core/Global.h"
#include "game/Init.h"
#include "game/Main.h"
#include "game/Main_state.h"
#include "kit/Backend.h"
#include "kit/Font.h"
#include "kit/Headless.h"
#include "kit/Kit.h"
#include "present/Text.h"
#include "script/Script.h"

namespace {

using fuzzgame::StartEngineOnce;  // here on a 160 x 120 screen

constexpr int kFrames = 60;     // frames played per input
constexpr int kClickEvery = 6;  // a left click (down one frame, up the next) this often

int gStepsThisFrame = 0;  // script records stepped in the current frame

// The frame's clock: the kit's, plus 1 ms for every record stepped. The headless clock moves
// only with many reads, so a script that never yields (a JMP to itself) would take a very long
// time to spend the frame's 10 ms budget under the sanitizers; this ends it after 11 records.
int32_t FrameClock() { return KitNowMs() + gStepsThisFrame; }
int CountedStep(int slot) {
  ++gStepsThisFrame;
  return StepScript(slot);
}
std::map<std::string, std::vector<uint8_t>> gScripts;  // upper-case name -> compiled image

void CompileScripts(const uint8_t* data, size_t size) {
  std::vector<std::vector<std::string>> sources(1);
  std::string line;
  auto endLine = [&] {
    if (line == "##") {
      sources.emplace_back();
    } else {
      sources.back().push_back(line);
    }
    line.clear();
  };
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      endLine();
    } else if (data[i] != '\r') {
      line += static_cast<char>(data[i]);
    }
  }
  endLine();
  for (size_t i = 0; i < sources.size() && i < 27; ++i) {
    CompilerState state;
    int32_t count = CompileSourceLines(state, sources[i], CompilerSettings{});
    std::string name = i == 0 ? "_START" : std::string(1, static_cast<char>('A' + i - 1));
    gScripts[name] = BuildCompiledImage(state, static_cast<uint16_t>(count));
  }
}

}  // namespace

// Start-up runs before the inputs, so that what it keeps for the whole run is not taken for a
// leak of the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartEngineOnce(160, 120);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || !StartEngineOnce(160, 120)) return 0;
  gScripts.clear();
  if (data[0] == 'S') {
    CompileScripts(data + 1, size - 1);
  } else {
    gScripts["_START"] = std::vector<uint8_t>(data + 1, data + size);
  }
  SetScriptLoader([](const std::string& name, int slot) {
    auto it = gScripts.find(name);
    if (it == gScripts.end()) return 1;
    return SpreadCompiledImage(it->second.data(), it->second.size(), slot) ? 0 : 1;
  });
  fuzzgame::ResetGame();
  gFrameCalls.stepScript = CountedStep;
  gFrameCalls.nowMs = FrameClock;
  if (LoadScriptIntoSlot("_START", 0) == 0) {
    for (int frame = 0; frame < kFrames && !gQuitRequested; ++frame) {
      gStepsThisFrame = 0;
      fuzzgame::PlayFrame();
      gKitInput.buttons = frame % kClickEvery == 0 ? 1 : 0;
    }
  }
  gFrameCalls = DefaultFrameCalls();
  SetScriptLoader(nullptr);
  KitHeadlessClearAudio();  // the headless kit keeps every mixed sample: one input's worth only
  KitReleaseFontLookup();   // what fontconfig keeps after a font change is the run's, not a leak
  return 0;
}
