// Reading `_view`: the picture index of a full-sized text (built once at start-up), one gallery
// page of 40 sets of 50 entries of 10 pictures (read at every page opening), and marking a
// picture as seen (every background change), with the name at the end of a full index.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/Global.h"
#include "screens/View.h"
#include "screens/View_state.h"
#include "script/Script.h"

namespace {

std::vector<std::string> LargeView() {
  std::vector<std::string> lines = {"#RULE_VIEWER", ":VIEW_0", "{", "M1:0,0,10,10", "}", ":VIEW_1", "{",
                                    "TYPE:0", "GRA:BASE,HI", "SET:40"};
  for (int k = 1; k <= 50; k++) lines.push_back(std::to_string(k) + ":" + std::to_string(k * 20) + ",100");
  lines.push_back("}");
  for (int s = 0; s < 40; s++) {
    lines.push_back("{");
    for (int k = 1; k <= 50; k++) {
      std::string line = std::to_string(k) + ":THM";
      for (int f = 0; f < 10; f++) line += ",P" + std::to_string((s * 50 + k) * 10 + f);
      lines.push_back(line);
    }
    lines.push_back("}");
  }
  return lines;
}

void InstallView() {
  static const std::vector<std::string> lines = LargeView();
  SetScriptLoader([](const std::string&, int slot) {
    gScriptSlots[slot] = ScriptSlot{};
    gScriptSlots[slot].strings = lines;
    return 0;
  });
}

void BM_BuildViewerIndex(benchmark::State& state) {
  InstallView();
  for (auto _ : state) BuildViewerIndex();
  state.counters["names"] = static_cast<double>(gCGIndex.size());
}
BENCHMARK(BM_BuildViewerIndex)->Unit(benchmark::kMillisecond);

void BM_ReadViewerPage(benchmark::State& state) {
  InstallView();
  LoadScriptIntoSlot("_view", 1);
  for (auto _ : state)
    if (!ReadViewerPage(1)) state.SkipWithError("the page was not read");
  state.counters["pictures"] = gViewerPage.total;
}
BENCHMARK(BM_ReadViewerPage)->Unit(benchmark::kMillisecond);

void BM_MarkCGSeen(benchmark::State& state) {
  InstallView();
  BuildViewerIndex();
  const std::string last = gCGIndex.back();
  for (auto _ : state) MarkCGSeen(last);
}
BENCHMARK(BM_MarkCGSeen)->Unit(benchmark::kMicrosecond);

}  // namespace
