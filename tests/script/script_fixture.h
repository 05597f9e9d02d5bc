// script_fixture.h -- hand assembly of compiled images and a clean engine state for the
// interpreter tests. Images are written byte by byte from the format: a 16-byte header, the code
// (line records, then 0), the label offsets, the strings and the label names.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "core/Global.h"
#include "present/Text.h"
#include "present/Win.h"
#include "screens/Save.h"
#include "script/Script.h"

using Bytes = std::vector<uint8_t>;

inline Bytes U16(int v) { return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)}; }
inline Bytes I32(int64_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 24)};
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Expression tokens.
inline Bytes Var(int id) { return {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id & 0xFF)}; }
inline Bytes Lit8(int v) { return {0xEB, static_cast<uint8_t>(v)}; }
inline Bytes Lit16(int v) { return Cat({{0xEC}, U16(v)}); }
inline Bytes Lit32(int64_t v) { return Cat({{0xED}, I32(v)}); }
enum : uint8_t {
  tAdd = 0xEE, tSub = 0xEF, tMul = 0xF0, tDiv = 0xF1, tAndB = 0xF2, tOrB = 0xF3, tMod = 0xF4,
  tEq = 0xF5, tNe = 0xF6, tGt = 0xF7, tGe = 0xF8, tLt = 0xF9, tLe = 0xFA, tAnd = 0xFB,
  tOr = 0xFC, tOpen = 0xFD, tClose = 0xFE, tEnd = 0xFF,
};

// A script under assembly. rec() appends one line record and returns its offset.
struct Asm {
  Bytes code;
  std::vector<std::string> strings;
  std::vector<std::string> labelNames;
  std::vector<int> labelOffsets;
  int line = 0;

  int Here() const { return static_cast<int>(code.size()); }
  int Str(const std::string& s) {
    strings.push_back(s);
    return static_cast<int>(strings.size()) - 1;
  }
  int Rec(uint8_t opcode, const Bytes& operands = {}) {
    const int at = Here();
    Bytes r = Cat({U16(line++), {static_cast<uint8_t>(operands.size() + 1), opcode}, operands});
    code.insert(code.end(), r.begin(), r.end());
    return at;
  }
  // ":NAME": the label record; the label's offset is the record after it.
  void Label(const std::string& name) {
    Rec(7, {static_cast<uint8_t>(labelNames.size())});
    labelNames.push_back(name);
    labelOffsets.push_back(Here());
  }
  void Patch16(int at, int value) {
    code[at] = static_cast<uint8_t>(value);
    code[at + 1] = static_cast<uint8_t>(value >> 8);
  }
  // Commands used throughout.
  int Statement(const Bytes& expr) { return Rec(6, expr); }
  int If(const Bytes& cond) { return Rec(29, cond); }
  int Else() { return Rec(30); }
  int Loop(const Bytes& cond) { return Rec(41, cond); }
  int Open(int kind) { return Rec(8, Cat({{static_cast<uint8_t>(kind)}, U16(0)})); }  // end patched
  int Close(int kind, int target) { return Rec(9, Cat({{static_cast<uint8_t>(kind)}, U16(target)})); }
  int Go(const std::string& label) { return Rec(28, U16(Str(label))); }
  int Jmp(const std::string& target) { return Rec(26, Cat({{0}, U16(Str(target))})); }
  int Call(const std::string& target) { return Rec(27, U16(Str(target))); }
  int End() { return Rec(31); }
  int Stop() { return Rec(32); }
  int Break() { return Rec(67); }

  Bytes Image() const {
    Bytes body = code;
    body.push_back(0);
    const uint32_t c = static_cast<uint32_t>(body.size());
    for (int off : labelOffsets) {
      Bytes b = U16(off);
      body.insert(body.end(), b.begin(), b.end());
    }
    for (const std::string& s : strings) body.insert(body.end(), s.begin(), s.end()), body.push_back(0);
    for (const std::string& s : labelNames) body.insert(body.end(), s.begin(), s.end()), body.push_back(0);
    return Cat({I32(body.size() - 0), I32(c), U16(static_cast<int>(strings.size())),
                U16(static_cast<int>(labelNames.size())), U16(line), U16(0), body});
  }
};

// Header fields and parts from raw pieces, for images that the Asm would not write.
inline Bytes RawImage(const Bytes& code, const std::vector<int>& labelOffsets,
                      const std::vector<std::string>& strings, const std::vector<std::string>& labels) {
  Bytes body = code;
  for (int off : labelOffsets) {
    Bytes b = U16(off);
    body.insert(body.end(), b.begin(), b.end());
  }
  for (const std::string& s : strings) body.insert(body.end(), s.begin(), s.end()), body.push_back(0);
  for (const std::string& s : labels) body.insert(body.end(), s.begin(), s.end()), body.push_back(0);
  return Cat({I32(body.size()), I32(code.size()), U16(static_cast<int>(strings.size())),
              U16(static_cast<int>(labels.size())), U16(0), U16(0), body});
}

// A clean engine in message mode with a set of scripts the loader serves by name.
class ScriptTest : public ::testing::Test {
 protected:
  std::map<std::string, Bytes> scripts;  // upper-case name -> image
  std::vector<std::string> reports;
  int loads = 0;

  void SetUp() override {
    for (ScriptSlot& s : gScriptSlots) s = ScriptSlot{};
    ResetScriptStacks();
    gSelectOptions = SelectOptions{};
    gVarV.fill(0);
    gVarB.fill(0);
    gFlagF.fill(0);
    gFlagE.fill(0);
    gVarD.fill(0);
    gVarR.fill(0);
    gSystemVars.fill(0);
    gVarL.fill(0);
    gSettings.fill(0);
    gReadTextBits.fill(0);
    gSeenBits.fill(0);
    gGameConfig.fill(0);
    gGameMode = kModeMessage;
    gOverlayScreen = gPrevOverlayScreen = kOverlayNone;  // an overlay opened earlier holds the text
    gWaitReason = gBlockingState = gTypingState = gSkipMode = gRerunScript = gWaitTimer = 0;
    gConfirmPanelType = kConfirmNone;  // a panel holds the whole frame
    gWindowFade = WindowFadeState{};  // a WIN_OPEN of an earlier test may still be fading
    gCtrlSkip = gSkipRequested = gNamePlateState = gPendingAutoWait = 0;
    gSlotLoaded = 0;
    gThumbnailPictureName.clear();
    gBgName.clear();  // a jump re-applies the background by its name
    gOverlayName.clear();
    gLineBase = -1;
    SeedRandom(1);
    gWindowFade = {};  // an earlier test may leave a window fade running: no record would step
    SetReportSink([this](int, std::string_view text) { reports.emplace_back(text); });
    SetScriptLoader([this](const std::string& name, int slot) {
      auto it = scripts.find(name);
      if (it == scripts.end()) return 1;
      loads++;
      return SpreadCompiledImage(it->second.data(), it->second.size(), slot) ? 0 : 1;
    });
  }
  void TearDown() override {
    SetReportSink(nullptr);
    SetScriptLoader(nullptr);
  }

  // Loads the script into slot 0 as the running game script.
  void Start(const std::string& name) { ASSERT_EQ(LoadScriptIntoSlot(name, 0), 0); }

  // Steps slot 0 until it stands on a STOP record (not run), the game stops, or the step limit.
  // Waits are cleared as a click would. Returns the steps taken.
  int Run(int limit = 1000) {
    int steps = 0;
    for (; steps < limit && gGameMode != kModeStopped; steps++) {
      const ScriptSlot& s = gScriptSlots[0];
      if (s.position >= 0 && static_cast<size_t>(s.position) + 3 < s.code.size() &&
          s.code[s.position + 3] == 32)
        break;
      gWaitReason = 0;
      StepScript(0);
    }
    return steps;
  }
};
