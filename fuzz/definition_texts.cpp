// Fuzz target: the definition texts (`_view`, `_system`, `_sys_mes`, `_MAP`, `mon_dic`, `_bgset`,
// `_sprset`) made from the fuzzer's bytes, read by their reader, and then the screen that uses
// them opened, hovered all over, clicked and drawn for a bounded number of frames. The engine
// starts once on a small game folder with a few pictures; the sanitizers turn an overflow, an
// out-of-bounds access or a leak into a finding.
// The engine works in its own game folder: give the corpus and artifact paths absolute.
//
// Input: a first byte picks the text, the rest is its source (Shift-JIS, compiled as the game's
// compiler does). A line "##" ends the text; what follows it, when present, is the `_start`
// script that opens the screen in place of the default one.
//   'V' _view     @VIEWER 1            'S' _system   @CONFIG        'M' _sys_mes  @CONFIG
//   'P' _MAP      @CLICKMAP A (3 choices) 'D' mon_dic   @DICT          'B' _bgset    @BG #A
//   'C' _sprset   @SPR #A,#B,0 and @FACE #C,0
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FuzzGame.h"
#include "archive/PictureWriter.h"
#include "core/ConfigFile.h"
#include "core/Global.h"
#include "core/SetScript.h"
#include "game/Gamemain.h"
#include "game/Init.h"
#include "game/Main.h"
#include "kit/Backend.h"
#include "kit/Font.h"
#include "kit/Headless.h"
#include "kit/Kit.h"
#include "present/Characters.h"
#include "present/Select.h"
#include "present/Text.h"
#include "screens/Config.h"
#include "screens/System.h"
#include "screens/Title_uniq.h"
#include "screens/View.h"
#include "script/Script.h"

namespace {

constexpr int kFrames = 40;  // frames played per input
constexpr int kWidth = 320, kHeight = 240;

struct Text {
  char selector;
  const char* name;
  const char* start;  // the default `_start`
};
constexpr Text kTexts[] = {
    {'V', "_VIEW", "@VIEWER 1\n@VIEWER 2"},
    {'S', "_SYSTEM", "@CONFIG"},
    {'M', "_SYS_MES", "@CONFIG"},
    {'P', "_MAP", "@CLICKMAP A\n{\n<X\n!V1 = 1\n<Y\n!V1 = 2\n<Z\n!V1 = 3\n}"},
    {'D', "MON_DIC", "@DICT"},
    {'B', "_BGSET", "@BG #A"},
    {'C', "_SPRSET", "@SPR #A,#B,0\n@FACE #C,0"},
};

std::map<std::string, std::vector<uint8_t>> gScripts;  // upper-case name -> compiled image

// Small pictures under the names the seeds use: solid, half transparent, of odd sizes.
std::vector<ArchiveInput> Pictures() {
  const struct {
    const char* name;
    int w, h;
  } kPictures[] = {{"A", 8, 8},   {"B", 33, 17},  {"C", 64, 110}, {"D", 3, 50},
                   {"charview_left", 10, 10},   {"charview_item", 40, 10},  {"charview_right", 10, 10},
                   {"charview_panel", 60, 60},  {"charview_ax_c", 12, 12},  {"CFG_OM1", 9, 9}};
  std::vector<ArchiveInput> out;
  for (const auto& p : kPictures) {
    std::vector<uint8_t> px(static_cast<size_t>(p.w) * p.h * 4);
    for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<uint8_t>(i % 4 == 3 ? 128 + i % 128 : i * 7);
    out.push_back({p.name, EncodeArchiveImage(px.data(), p.w, p.h, 0x40)});
  }
  return out;
}

bool StartEngineOnce() { return fuzzgame::StartEngineOnce(kWidth, kHeight, Pictures()); }

std::vector<uint8_t> Compile(const std::vector<std::string>& lines) {
  CompilerState state;
  const int32_t count = CompileSourceLines(state, lines, CompilerSettings{});
  return BuildCompiledImage(state, static_cast<uint16_t>(count));
}

// The text's lines and, after a "##" line, the start script's.
void SplitInput(const uint8_t* data, size_t size, std::vector<std::string>* text, std::vector<std::string>* start) {
  std::vector<std::string>* into = text;
  std::string line;
  auto endLine = [&] {
    if (line == "##" && into == text) into = start;
    else into->push_back(line);
    line.clear();
  };
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') endLine();
    else if (data[i] != '\r') line += static_cast<char>(data[i]);
  }
  endLine();
}

// Closes whatever screen the input left open, so that its pictures do not pile up over the run.
void CloseScreens() {
  if (gOverlayScreen == kOverlayConfig) CloseConfigScreen(1);
  if (gOverlayScreen == kOverlayDictionary) CloseMonsterDictionary();
  if (gGameMode == kModeViewer) CloseViewer();
  if (gGameMode == kModeClickMap) EndClickMap();
  ClearCharacters(-1);
}

void ResetGame() {
  fuzzgame::ResetGame();
  gBgSetLines.clear();
  gSpriteSetLines.clear();
  gBgName.clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartEngineOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || !StartEngineOnce()) return 0;
  const Text* text = nullptr;
  for (const Text& t : kTexts)
    if (t.selector == static_cast<char>(data[0])) text = &t;
  if (!text) return 0;
  std::vector<std::string> lines, start;
  SplitInput(data + 1, size - 1, &lines, &start);
  if (start.empty()) {
    std::string s = text->start;
    for (size_t at = 0; at <= s.size();) {
      const size_t end = std::min(s.find('\n', at), s.size());
      start.push_back(s.substr(at, end - at));
      at = end + 1;
    }
  }
  gScripts.clear();
  gScripts[text->name] = Compile(lines);
  gScripts["_START"] = Compile(start);
  SetScriptLoader([](const std::string& name, int slot) {
    auto it = gScripts.find(SjisUpper(name));
    if (it == gScripts.end()) return 1;
    return SpreadCompiledImage(it->second.data(), it->second.size(), slot) ? 0 : 1;
  });
  ResetGame();
  // The readers that run at start-up run again on this text.
  switch (text->selector) {
    case 'V': BuildViewerIndex(); break;
    case 'S':
    case 'M': LoadSystemDefinitions(); break;
    case 'B':
    case 'C':
      if (LoadScriptIntoSlot(text->name, 1) == 0) ExpandSetScript(gScriptSlots[1].strings, text->selector == 'B');
      break;
    default: break;
  }
  if (LoadScriptIntoSlot("_START", 0) == 0) {
    for (int frame = 0; frame < kFrames && !gQuitRequested; ++frame) {
      // The pointer sweeps the screen; a left click every fourth frame, a right one late on.
      gKitInput.mouseX = (frame * 97) % kWidth;
      gKitInput.mouseY = (frame * 61) % kHeight;
      gKitInput.buttons = frame % 4 == 1 ? 1 : frame == 33 ? 2 : 0;
      fuzzgame::PlayFrame();
    }
  }
  CloseScreens();
  SetScriptLoader(nullptr);
  KitHeadlessClearAudio();
  KitReleaseFontLookup();
  return 0;
}
