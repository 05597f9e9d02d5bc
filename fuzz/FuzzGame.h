// FuzzGame.h -- what the frame-playing fuzz targets share: the engine started once on a small
// game folder of their own (private settings, lock and temporary folder), and a reset to a fresh
// game between inputs.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/fixtures/GameFolder.h"
#include "core/ConfigFile.h"
#include "core/Global.h"
#include "game/Gamemain.h"
#include "game/Init.h"
#include "game/Init_state.h"
#include "game/Main.h"
#include "kit/Backend.h"
#include "kit/Kit.h"
#include "present/Text.h"
#include "screens/System.h"
#include "script/Script.h"

namespace fuzzgame {

inline std::string gRoot;  // the private folder with the game, settings and lock
// The state start-up left, put back before every input.
inline std::array<int32_t, 1000> gStartSystemVars;
inline std::array<int32_t, 100> gStartSettings;
inline std::vector<int32_t> gStartGameConfig;
inline std::vector<ConfigItem> gStartConfigItems;

inline void EndEngine() {
  KitEnd();
  std::error_code ec;
  std::filesystem::remove_all(gRoot, ec);
}

// Starts the engine on a game of width x height (below 65536 x 256, no size preset) whose only
// script is `_start` "@STOP" and whose picture volume holds `pictures`. Once; later calls give the
// first one's result.
inline bool StartEngineOnce(int width, int height, const std::vector<ArchiveInput>& pictures = {}) {
  static int started = 0;  // 1 running, -1 failed
  if (started != 0) return started == 1;
  started = -1;
  char pattern[] = "/tmp/tolv-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  gRoot = pattern;
  atexit(EndEngine);
  for (const char* sub : {"config", "run", "tmp", "game"})
    std::filesystem::create_directory(gRoot + "/" + sub);
  setenv("XDG_CONFIG_HOME", (gRoot + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (gRoot + "/run").c_str(), 1);
  setenv("TMPDIR", (gRoot + "/tmp").c_str(), 1);
  setenv("TOLV_BACKEND", "headless", 1);
  std::string error;
  if (!WriteGameFolder(gRoot + "/game", {{"_start", "@STOP"}}, &error)) return false;
  if (!pictures.empty() &&
      !WriteArchive(gRoot + "/game/tv_gra.tvx", ArchiveFamily::Picture, pictures, kDefaultScriptKey, &error))
    return false;
  // A small screen: composing a frame costs little, so many inputs run. The other fields stay 0.
  std::vector<uint8_t> config(4096, 0);
  config[0x200] = static_cast<uint8_t>(width & 0xFF);
  config[0x201] = static_cast<uint8_t>(width >> 8);
  config[0x202] = static_cast<uint8_t>(height);
  config[0x208] = 0xFF;
  FILE* file = fopen((gRoot + "/game/_CONFIG.TVX").c_str(), "wb");
  if (!file) return false;
  fwrite(config.data(), 1, config.size(), file);
  fclose(file);
  gGameDirOverride = gRoot + "/game";
  LoadConfiguration();
  KitSetGraphicsMode(gGraphWidth, gGraphHeight, 32, 60);
  InitGame();
  if (gQuitRequested) return false;
  gStartSystemVars = gSystemVars;
  gStartSettings = gSettings;
  gStartGameConfig.assign(gGameConfig.begin(), gGameConfig.end());
  gStartConfigItems.assign(gConfigItemTable.begin(), gConfigItemTable.end());
  started = 1;
  return true;
}

// Back to a fresh game in message mode, as far as the state of earlier inputs reaches.
inline void ResetGame() {
  gQuitRequested = 0;
  gConfirmPanelType = kConfirmNone;
  gBlockingState = kBlockNone;
  ReturnToScriptMode();
  ResetScriptStacks();
  gSystemVars = gStartSystemVars;
  gSettings = gStartSettings;
  std::copy(gStartGameConfig.begin(), gStartGameConfig.end(), gGameConfig.begin());
  std::copy(gStartConfigItems.begin(), gStartConfigItems.end(), gConfigItemTable.begin());
  ResetGameVariables();
  gGameMode = kModeMessage;
  gOverlayScreen = gPrevOverlayScreen = kOverlayNone;
  gWaitTimer = gWaitReason = gTypingState = 0;
  gSkipMode = gCtrlSkip = gAutoMode = gAutoCountdown = 0;
  gRerunScript = 0;
  gFramesBehind = 0;
  gKitInput.buttons = 0;
}

// One frame as the frame loop plays it, presented.
inline void PlayFrame() {
  gFrameStart = KitNowMs();
  RunGameFrame();
  KitProcessMessages();
  gFramesBehind = FramesBehindFor(gFrameStart, KitNowMs());
  KitPresent();
  ++gFrameCount;
}

}  // namespace fuzzgame
