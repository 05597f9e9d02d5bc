// A 1280 x 720 game with picture and script volumes written by the test, the real frame (input
// left out) and a glyph atlas whose every cell is a solid block, so drawn text is easy to find.
#pragma once
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../fixtures/pictures_fixture.h"
#include "game/Main.h"
#include "game/Main_state.h"
#include "core/Sjis.h"
#include "kit/Font.h"
#include "present/Text.h"
#include "script/Compile.h"
#include "script/Script.h"

inline constexpr int kGameW = 1280, kGameH = 720;

class ScreenGame : public PictureGame {
 protected:
  std::vector<std::string> reports;

  void SetUp() override {
    PictureGame::SetUp();
    ASSERT_EQ(KitSetGraphicsMode(kGameW, kGameH, 32, 60), 0);
    gGameWidth = gGraphWidth = kGameW;
    gGameHeight = gGraphHeight = kGameH;
    gSystemVars[kS_RefreshRate] = 60;
    gSystemVars[kS_ColourNewText] = int32_t(0xFFFFFFFF);
    SetReportSink([this](int, std::string_view text) { reports.emplace_back(text); });
    gFrameCalls.pollInput = [] { return false; };
    // Every glyph a solid 16 x 24 block (font size 4 cells).
    SetGlyphAtlasFont("block", 4, 0);
    GlyphAtlas& a = gGlyphAtlas;
    a.cells.assign(static_cast<size_t>(kGlyphSlotCount) * a.slotBytes, 0xFF);
  }
  void TearDown() override { SetReportSink(nullptr); }

  // Script volume 0 from sources (name, lines in UTF-8); the directories are read again.
  void Scripts(const std::vector<std::pair<std::string, std::vector<std::string>>>& sources) {
    std::vector<ScriptVolumeEntry> entries;
    for (const auto& [name, lines] : sources) {
      std::vector<std::string> sjis;
      for (const std::string& l : lines) sjis.push_back(Utf8ToSjis(l));
      CompilerState state;
      const int32_t count = CompileSourceLines(state, sjis, CompilerSettings{});
      entries.push_back({name, BuildCompiledImage(state, static_cast<uint16_t>(count))});
    }
    std::string error;
    ASSERT_TRUE(WriteScriptVolume("tv_scr.tvx", entries, kDefaultScriptKey, &error)) << error;
    ASSERT_EQ(LoadArchiveDirectories(), 0);
    reports.clear();
  }

  // Runs frames as the frame loop does (without the present). The frame start is taken anew, as
  // the loop takes it: a start left by an earlier test would spend the script's 10 ms at once.
  static void Frames(int n) {
    for (int i = 0; i < n; i++) {
      gFrameStart = KitNowMs();
      RunGameFrame();
    }
  }
};
