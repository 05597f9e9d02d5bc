// input_harness.h -- the engine on the headless kit with scripted input, a compiled script in
// slot 0 and the real frame: what the input tests share.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../kit/KitTestEnv.h"
#include "../script/compile_helpers.h"
#include "core/ConfigFile.h"
#include "game/Gamemain.h"
#include "core/Global.h"
#include "game/Main.h"
#include "kit/Headless.h"
#include "kit/Kit.h"
#include "present/Select.h"
#include "present/Text.h"
#include "present/Transition.h"
#include "screens/System.h"
#include "script/Bytecode.h"
#include "script/Script.h"

// The page script most tests read: V1 tells which page stands (each text line is followed by
// its page wait).
inline const std::vector<std::string> kPages = {"!V1=1", "one", "!V1=2", "two", "!V1=3", "three",
                                                "!V1=4", "@STOP"};

class InputTest : public KitTestEnv {
 protected:
  std::map<std::string, Bytes> scripts;  // upper-case name -> image

  // Framebuffer size; a test with bars around the game picture sets a larger one before SetUp.
  int fbWidth = 640, fbHeight = 480;

  void SetUp() override {
    KitTestEnv::SetUp();
    ASSERT_EQ(KitSetGraphicsMode(fbWidth, fbHeight, 32, 60), 0);
    ASSERT_TRUE(KitHeadlessSetInput("", nullptr));  // no events left from an earlier test
    ASSERT_EQ(KitInit(), 0);
    gFrameCalls = DefaultFrameCalls();
    for (ScriptSlot& s : gScriptSlots) s = ScriptSlot{};
    ResetScriptStacks();
    gVarV.fill(0);
    gSystemVars.fill(0);
    gSettings.fill(0);
    gGameConfig.fill(0);
    gReadTextBits.fill(0);
    gKeyDisable.fill(0);
    gSystemVars[kS_PlayState] = 1;  // in the story
    gScreenMode = kScreenWindow;
    gWindowScale = 1.0;
    CloseSystemMenu();
    if (gConfirmPanelType != kConfirmNone) CloseConfirmPanel();
    gGameMode = kModeMessage;
    gOverlayScreen = gPrevOverlayScreen = kOverlayNone;
    gWaitReason = gBlockingState = gConfirmPanelType = gRerunScript = gWaitTimer = 0;
    gScreenMode = kScreenWindow;
    // The window menu of the story (menu events choose its items), built once no screen is open.
    BuildWindowMenu(1);
    gSkipMode = gAutoMode = gAutoCountdown = gTypingState = 0;
    gCtrlSkip = gSkipRequested = gPendingAutoWait = 0;
    gChoiceCancelTarget = 0;
    // No rule picture from an earlier test's loaded scene: every graphics rebuild makes its graph.
    gTransition = TransitionState{};
    ClearRuleImage();
    gGameWidth = 640;
    gGameHeight = 480;
    gScreenOffsetX = gScreenOffsetY = 0;
    gMouseButtons = gMouseX = gMouseY = gRawMouseX = gRawMouseY = gWheelDelta = 0;
    gFrameCount = 1;
    for (auto& b : gKeyStates) b.fill(0);
    gKeyStateIndex = 0;
    gWindowScale = 1.0;
    gWindowResizeMode = 0;
    gScaleItemAdded = 0;
    KitDeleteMenuItem("\x95\x57\x8F\x80\x83\x54\x83\x43\x83\x59");  // 標準サイズ
    gLineBase = 0;
    SetScriptLoader([this](const std::string& name, int slot) {
      auto it = scripts.find(name);
      if (it == scripts.end()) return 1;
      return SpreadCompiledImage(it->second.data(), it->second.size(), slot) ? 0 : 1;
    });
  }

  void TearDown() override {
    SetScriptLoader(nullptr);
    KitEnd();
    KitTestEnv::TearDown();
  }

  // Compiles readable lines as the script of that (upper-case) name.
  void AddScript(const std::string& name, const std::vector<std::string>& lines) {
    CompileRun run = CompileUtf8(lines);
    ASSERT_TRUE(run.messages.empty()) << run.messages[0];
    std::vector<std::string> strings;
    for (const std::string& s : run.strings) strings.push_back(Utf8ToSjis(s));
    std::vector<std::string> labels;
    for (const std::string& s : run.labels) labels.push_back(Utf8ToSjis(s));
    scripts[name] = BuildScriptImage(run.code, run.labelOffsets, strings, labels,
                                     static_cast<uint16_t>(run.sourceLines));
  }

  // The page script in slot 0, run up to its first page wait.
  void StartPages() {
    AddScript("PAGES", kPages);
    ASSERT_EQ(LoadScriptIntoSlot("PAGES", 0), 0);
    Frames(4);
    ASSERT_EQ(gVarV[1], 1);
    ASSERT_EQ(gWaitReason, kWaitPage);
  }

  // Input events, one a line "REL EVENT ARGS", REL counted in frames from now.
  void Feed(const std::string& lines) {
    std::istringstream in(lines);
    std::string line, text;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      int rel = 0;
      std::string rest;
      if (!(l >> rel)) continue;
      std::getline(l, rest);
      text += std::to_string(KitHeadlessFrame() + rel) + rest + "\n";
    }
    std::string error;
    ASSERT_TRUE(KitHeadlessSetInput(text, &error)) << error;
  }

  // Frames as the frame loop runs them.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      gFrameStart = KitNowMs();
      RunGameFrame();
      KitProcessMessages();
      gFramesBehind = 0;
      KitPresent();
      ++gFrameCount;
    }
  }
};
