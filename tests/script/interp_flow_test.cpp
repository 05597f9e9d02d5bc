// Control flow of hand-assembled scripts: IF/ELSE, LOOP, labels, block commands, calls and
// jumps between scripts by name.
#include <algorithm>

#include "script/Bytecode.h"
#include "script/Script_state.h"
#include "../fixtures/script_fixture.h"

using FlowTest = ScriptTest;

constexpr int kFreeS = 7;  // an S index the engine leaves to scripts

// "!Vn = value"
static Bytes SetV(int n, int value) { return Cat({Var(n), {tEq}, Lit16(value), {tEnd}}); }
static Bytes IncV(int n) { return Cat({Var(n), {tEq}, Var(n), {tAdd}, Lit8(1), {tEnd}}); }
static Bytes VIs(int n, int value) { return Cat({Var(n), {tEq}, Lit16(value), {tEnd}}); }

// IF V1 = x { !V2 = 1 } ELSE { !V3 = 1 } !V4 = 1; and IF V1 = x !V5 = 1 (one record) !V6 = 1
static Bytes IfElseScript() {
  Asm a;
  a.If(VIs(1, 7));
  int open = a.Open(1);
  a.Statement(SetV(2, 1));
  a.Close(1, 0);
  a.Patch16(open + 5, a.Here());
  a.Else();
  open = a.Open(1);
  a.Statement(SetV(3, 1));
  a.Close(1, 0);
  a.Patch16(open + 5, a.Here());
  a.Statement(SetV(4, 1));
  a.If(VIs(1, 7));
  a.Statement(SetV(5, 1));
  a.Statement(SetV(6, 1));
  a.Stop();
  return a.Image();
}

TEST_F(FlowTest, IfElseWithBlocksAndWithOneRecord) {
  scripts["IFELSE"] = IfElseScript();
  struct Case {
    int v1;
    int v2, v3, v5;
  } cases[] = {{7, 1, 0, 1}, {0, 0, 1, 0}};
  for (const Case& c : cases) {
    gVarV.fill(0);
    gVarV[1] = c.v1;
    ResetScriptStacks();
    Start("ifelse");
    Run();
    EXPECT_EQ(gVarV[2], c.v2) << c.v1;
    EXPECT_EQ(gVarV[3], c.v3) << c.v1;
    EXPECT_EQ(gVarV[4], 1) << c.v1;
    EXPECT_EQ(gVarV[5], c.v5) << c.v1;
    EXPECT_EQ(gVarV[6], 1) << c.v1;
    EXPECT_EQ(gBlockDepth, 0);
    EXPECT_EQ(gGameMode, kModeMessage);
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(FlowTest, LoopRunsWhileTrueAndLeavesThroughItsSkippedBlock) {
  Asm a;
  const int loop = a.Loop(Cat({Var(1), {tLt}, Lit8(5), {tEnd}}));
  const int open = a.Open(2);
  a.Statement(IncV(1));
  a.Statement(IncV(2));
  a.Close(2, loop);
  a.Patch16(open + 5, a.Here());
  a.Statement(SetV(3, 1));
  a.Stop();
  scripts["LOOP"] = a.Image();
  Start("LOOP");
  Run();
  EXPECT_EQ(gVarV[1], 5);
  EXPECT_EQ(gVarV[2], 5);
  EXPECT_EQ(gVarV[3], 1);
  EXPECT_EQ(gBlockDepth, 0);
  EXPECT_TRUE(reports.empty());
}

TEST_F(FlowTest, GoToLabelsAndAMissingLabelRunsOn) {
  Asm a;
  a.Go("THERE");
  a.Statement(SetV(1, 1));  // jumped over
  a.Label("there");         // labels match in any case
  a.Statement(SetV(2, 1));
  a.Go("NOWHERE");
  a.Statement(SetV(3, 1));
  a.Stop();
  scripts["GO"] = a.Image();
  Start("GO");
  Run();
  EXPECT_EQ(gVarV[1], 0);
  EXPECT_EQ(gVarV[2], 1);
  EXPECT_EQ(gVarV[3], 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("NOWHERE"), std::string::npos);
  EXPECT_EQ(GoToLabel("There"), 0);
  EXPECT_EQ(gScriptSlots[0].position, a.labelOffsets[0]);
  EXPECT_EQ(GoToLabel("absent"), 1);
}

TEST_F(FlowTest, CallsAndReturnsAcrossScriptsByName) {
  Asm main;
  main.Statement(SetV(1, 1));
  main.Call("sub:entry");
  main.Statement(SetV(3, 0));  // after the return
  main.Statement(IncV(3));
  main.Jmp("other");
  main.Statement(SetV(9, 1));  // never reached
  main.Stop();
  Asm sub;
  sub.Statement(SetV(8, 1));  // skipped: the call enters at the label
  sub.Label("ENTRY");
  sub.Statement(SetV(2, 1));
  sub.End();
  Asm other;
  other.Statement(SetV(4, 1));
  other.Stop();
  scripts["MAIN"] = main.Image();
  scripts["SUB"] = sub.Image();
  scripts["OTHER"] = other.Image();
  Start("MAIN");
  Run();
  EXPECT_EQ(gVarV[1], 1);
  EXPECT_EQ(gVarV[2], 1);
  EXPECT_EQ(gVarV[8], 0);
  EXPECT_EQ(gVarV[3], 1);
  EXPECT_EQ(gVarV[4], 1);
  EXPECT_EQ(gVarV[9], 0);
  EXPECT_EQ(gScriptSlots[0].name, "OTHER");
  EXPECT_EQ(gCallDepth, 0);
  EXPECT_TRUE(reports.empty());
}

TEST_F(FlowTest, CallStackHoldsTenCallsAndJmpEmptiesIt) {
  Asm self;
  self.Label("TOP");
  self.Statement(IncV(1));
  self.Call("SELF:TOP");
  self.Stop();
  scripts["SELF"] = self.Image();
  Start("SELF");
  Run();
  EXPECT_EQ(gCallDepth, 10);
  EXPECT_EQ(gVarV[1], 11);  // ten calls made, the eleventh refused
  EXPECT_EQ(gSystemVars[kS_CallDepth], 10);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(gCallStack[9].name, "SELF");
  // A plain jump empties the stack even when its target cannot be loaded.
  gBlockDepth = 3;
  EXPECT_EQ(JumpToScript("missing", 0), 1);
  EXPECT_EQ(gCallDepth, 0);
  EXPECT_EQ(gBlockDepth, 0);
}

TEST_F(FlowTest, CallBookkeepingAndFailures) {
  Asm a;
  a.Label("L");
  a.Stop();
  scripts["A"] = a.Image();
  Start("A");
  // A call at depth 2 stores name and position in entry 2 and the block depth in entry 3.
  gCallDepth = 2;
  gBlockDepth = 4;
  gScriptSlots[0].position = 1234;
  gSystemVars[kS_LoadTint] = 5;
  gSystemVars[kS_ForcedAuto] = 6;
  gWaitReason = 1;
  EXPECT_EQ(JumpToScript("a:l", 1), 0);
  EXPECT_EQ(gCallStack[2].name, "A");
  EXPECT_EQ(gCallStack[2].returnPosition, 1234);
  EXPECT_EQ(gCallStack[3].savedBlockDepth, 4);
  EXPECT_EQ(gCallDepth, 3);
  EXPECT_EQ(gSystemVars[kS_CallDepth], 3);
  EXPECT_EQ(gScriptSlots[0].position, a.labelOffsets[0]);
  EXPECT_EQ(gSystemVars[kS_LoadTint], 0);
  EXPECT_EQ(gSystemVars[kS_ForcedAuto], 0);
  EXPECT_EQ(gWaitReason, 0);
  // A failed call takes its push back but leaves S800.
  EXPECT_EQ(JumpToScript("nothere", 1), 1);
  EXPECT_EQ(gCallDepth, 3);
  EXPECT_EQ(gSystemVars[kS_CallDepth], 4);
  EXPECT_EQ(gScriptSlots[0].name, "A");
  // An absent label starts the script at its top, reported.
  reports.clear();
  EXPECT_EQ(JumpToScript("A:NOLABEL", 0), 0);
  EXPECT_EQ(gScriptSlots[0].position, 0);
  EXPECT_EQ(reports.size(), 1u);
  // LoadScriptIntoSlot upper-cases the name; a failure keeps the slot.
  gScriptSlots[0].position = 7;
  EXPECT_EQ(LoadScriptIntoSlot("nothing", 0), 1);
  EXPECT_EQ(gScriptSlots[0].name, "A");
  EXPECT_EQ(gScriptSlots[0].position, 7);
}

TEST_F(FlowTest, ReturnAtDepthZeroAndBlockNestingErrorsStopTheGame) {
  Asm ret;
  ret.End();
  Asm close;
  close.Close(1, 0);
  scripts["RET"] = ret.Image();
  scripts["CLOSE"] = close.Image();
  for (const char* name : {"RET", "CLOSE"}) {
    gGameMode = kModeMessage;
    reports.clear();
    Start(name);
    StepScript(0);
    EXPECT_EQ(gGameMode, kModeStopped) << name;
    EXPECT_EQ(reports.size(), 1u) << name;
  }
  EXPECT_EQ(gBlockDepth, -1);  // the depth still decreases
  // A position from a damaged save stops the script without arithmetic overflow.
  for (int32_t position : {INT32_MAX, INT32_MAX - 2, INT32_MIN, -1}) {
    Start("CLOSE");
    gGameMode = kModeMessage;
    gScriptSlots[0].position = position;
    EXPECT_EQ(StepScript(0), 1);
    EXPECT_EQ(gGameMode, kModeStopped);
    EXPECT_EQ(gScriptSlots[0].position, position);
  }
  // A depth from a damaged save wraps instead of overflowing.
  gBlockDepth = INT32_MIN;
  Start("CLOSE");
  StepScript(0);
  EXPECT_EQ(gBlockDepth, INT32_MAX);
}

TEST_F(FlowTest, CallDepthsOutsideTheStackAreNeverFollowed) {
  // A depth restored from a damaged save: calls are refused, a return stops, GO starts at 0.
  Asm a;
  a.Call("A");
  a.Go("L");
  a.Label("L");
  a.End();
  scripts["A"] = a.Image();
  for (int32_t depth : {-1, 11, 5000}) {
    Start("A");
    gGameMode = kModeMessage;
    gCallDepth = depth;
    gBlockDepth = 3;
    reports.clear();
    EXPECT_EQ(JumpToScript("A", 1), 1) << depth;
    StepScript(0);  // CALL: refused
    StepScript(0);  // GO
    EXPECT_EQ(gBlockDepth, 0) << depth;
    EXPECT_EQ(gCallDepth, depth);
    StepScript(0);  // the label
    StepScript(0);  // RETURN
    EXPECT_EQ(gGameMode, kModeStopped) << depth;
  }
}

TEST_F(FlowTest, ReturnToAScriptThatCannotBeReloadedStops) {
  Asm caller;
  caller.Call("CALLEE");
  caller.Statement(SetV(1, 1));
  caller.Stop();
  Asm callee;
  callee.End();
  scripts["CALLER"] = caller.Image();
  scripts["CALLEE"] = callee.Image();
  Start("CALLER");
  StepScript(0);  // the call
  EXPECT_EQ(gScriptSlots[0].name, "CALLEE");
  scripts.erase("CALLER");
  StepScript(0);  // the return
  EXPECT_EQ(gGameMode, kModeStopped);
  EXPECT_EQ(gVarV[1], 0);
}

// A block command and its block: options with the bodies "!V10 = i + 1", then "!V11 = 1".
static Bytes BlockImage(uint8_t opcode, const std::vector<Bytes>& conditions,
                        const std::vector<std::string>& texts, int presetVar = 0xFFFF) {
  Asm a;
  const int n = static_cast<int>(conditions.size());
  Bytes head;
  if (opcode == 33 || opcode == 52) head = U16(presetVar);
  head.push_back(static_cast<uint8_t>(n));
  for (int i = 0; i < n + 1; i++) head.insert(head.end(), {0, 0});
  const int cmd = a.Rec(opcode, head);
  const int table = cmd + 4 + static_cast<int>(head.size()) - 2 * (n + 1);
  const int open = a.Open(0);
  for (int i = 0; i < n; i++) {
    const int opt = a.Rec(10, Cat({U16(texts[i].empty() ? 0xFFFF : a.Str(texts[i])), conditions[i]}));
    a.Patch16(table + 2 * i, opt);
    a.Statement(SetV(10, i + 1));
  }
  const int close = a.Close(0, open + 7);
  a.Patch16(table + 2 * n, close);
  a.Patch16(open + 5, a.Here());
  a.Statement(SetV(11, 1));
  a.Stop();
  return a.Image();
}

TEST_F(FlowTest, BlockCommandsPickTheirOption) {
  const Bytes always = {0x00, 0x00, tEq, 0x00, 0x00, tEnd};
  const Bytes never = Cat({Var(1), {tEq}, Lit8(1), {tEnd}});  // V1 is 0
  const Bytes empty = {tEnd};
  struct Case {
    const char* what;
    uint8_t opcode;
    std::vector<Bytes> conditions;
    int preset;       // V2 value; the preset variable is V2
    int expectedV10;  // the body that ran (0: none)
  } cases[] = {
      {"SELECT preset 2 runs the second option though its condition is false", 33,
       {always, never, always}, 2, 2},
      {"SWITCH runs the first true option; an empty condition is only offered", 42,
       {never, empty, always}, 0, 3},
      {"SWITCH with no true option goes to the closing brace", 42, {never, never}, 0, 0},
      {"CJMP 0 runs the first option", 52, {never, never, never}, 0, 1},
      {"CJMP 2 runs the third option", 52, {always, always, always}, 2, 3},
  };
  for (const Case& c : cases) {
    gVarV.fill(0);
    gVarV[2] = c.preset;
    ResetScriptStacks();
    scripts["B"] = BlockImage(c.opcode, c.conditions, {"a", "b", "c"}, 2);
    Start("B");
    Run();
    EXPECT_EQ(gVarV[10], c.expectedV10) << c.what;
    EXPECT_EQ(gVarV[11], 1) << c.what;
    EXPECT_EQ(gBlockDepth, 0) << c.what;
    EXPECT_EQ(gGameMode, kModeMessage) << c.what;
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(FlowTest, SelectOffersVisibleOptionsAndTakesBackCancel) {
  const Bytes always = {0x00, 0x00, tEq, 0x00, 0x00, tEnd};
  const Bytes never = Cat({Var(1), {tEq}, Lit8(1), {tEnd}});
  scripts["S"] = BlockImage(33, {always, never, always, always}, {"One", "Two", "cancel", "Four"});
  Start("S");
  EXPECT_EQ(StepScript(0), 1);  // hands the options to the text choices
  EXPECT_EQ(gBlockDepth, 1);
  const SelectRow& row = gSelectOptions.rows[1];
  EXPECT_EQ(row.offered, 2);
  EXPECT_EQ(row.texts[0], "One");
  EXPECT_EQ(row.texts[1], "Four");
  EXPECT_EQ(gSelectOptions.visible[0], 1);
  EXPECT_EQ(gSelectOptions.visible[1], 0);
  EXPECT_EQ(gSelectOptions.visible[2], 0);
  EXPECT_EQ(gSelectOptions.visible[3], 1);
  EXPECT_NE(gSelectOptions.cancelPosition, 0);
  // The choice module sets the body and the message mode; running it reaches the next option,
  // which leaves the block.
  gScriptSlots[0].position = row.bodies[1];
  gGameMode = kModeMessage;
  gBlockingState = 0;  // the choices' opening transition
  Run();
  EXPECT_EQ(gVarV[10], 4);
  EXPECT_EQ(gVarV[11], 1);
  EXPECT_EQ(gBlockDepth, 0);
  // BREAK inside a body leaves for the block's closing brace.
  gBlockDepth = 1;
  Asm brk;
  brk.Break();
  scripts["BRK"] = brk.Image();
  Start("BRK");
  StepScript(0);
  EXPECT_EQ(gScriptSlots[0].position, row.blockEnd);
}

TEST_F(FlowTest, CommandsOfTheScriptEngine) {
  Asm a;
  a.Rec(73, Cat({{3}, U16(55100 + 3), U16(55100 + 10), U16(55100 + 20)}));  // OBJ 3,10,20
  a.Rec(73, Cat({{2}, U16(55100 + 200), U16(55100 + 1)}));  // object 200: past the S bank
  a.Rec(64, Cat({{2}, U16(55100 + 8), U16(53000 + kFreeS)}));  // S440 flag, S441 = 8, S442 = S7
  a.Rec(64, Cat({{200}, U16(55101), U16(55102)}));          // would leave the S bank
  a.Rec(69, {1});                                           // TW_SET 1
  a.Rec(58, {3});                                           // layer mode 3
  a.Rec(96, U16(a.Str("THUMB")));                           // SAVE_THMB
  a.Rec(57, {254});                                         // WATCH without a variable
  a.Rec(57, Cat({{1}, U16(3)}));                            // WATCH V3
  a.Rec(48, {1});                                           // DBG_MODE
  a.Rec(74, {9, 9, 9});                                     // SPECIAL: passed over whole
  a.Rec(24, {1, 2});                                        // XFADE
  a.Rec(16, Cat({{0}, U16(0xFFFF)}));                       // BG: decoded only
  a.Stop();
  scripts["CMD"] = a.Image();
  gSystemVars[kFreeS] = 77;
  Start("CMD");
  Run();
  EXPECT_EQ(gSystemVars[kS_LayerObjects + 25], 10);
  EXPECT_EQ(gSystemVars[kS_LayerObjects + 26], 20);
  EXPECT_EQ(gSystemVars[kS_Command64 + 40], 1);
  EXPECT_EQ(gSystemVars[kS_Command64 + 41], 8);
  EXPECT_EQ(gSystemVars[kS_Command64 + 42], 77);
  EXPECT_EQ(gSystemVars[kS_WindowShown], 1);
  EXPECT_EQ(gSystemVars[kS_LayerObjectMode], 3);
  EXPECT_EQ(gThumbnailPictureName, "THUMB");
  EXPECT_EQ(gGameMode, kModeMessage);
  EXPECT_TRUE(reports.empty());
}

TEST_F(FlowTest, SleepVsyncGameAndTheOneCommandMode) {
  struct Case {
    const char* what;
    Bytes record;  // opcode, operands
    int skip, g62, s3, rerunBefore;
    int result, waitTimer, rerunAfter;
  } cases[] = {
      {"SLEEP 500", Cat({{38}, U16(500)}), 0, 0, 0, 0, 1, 500, 0},
      {"SLEEP while skipping", Cat({{38}, U16(500)}), 1, 0, 0, 0, 1, 0, 0},
      {"SLEEP while skipping with S3", Cat({{38}, U16(500)}), 1, 0, 1, 0, 1, 500, 0},
      {"SLEEP with G62", Cat({{38}, U16(500)}), 0, 1, 0, 0, 1, 0, 0},
      // Negative as given: the frame ends such a wait after one composed frame.
      {"SLEEP negative", Cat({{38}, U16(-5)}), 0, 0, 0, 0, 1, -5, 0},
      {"VSYNC clears the rerun", Bytes{72}, 0, 0, 0, 1, 1, 0, 0},
      {"GAME yields", Bytes{78}, 0, 0, 0, 0, 1, 0, 0},
      {"58 with 1 reruns", Bytes{58, 1}, 0, 0, 0, 0, 0, 0, 1},
      {"58 with 2 does not", Bytes{58, 2}, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Asm a;
    a.Rec(c.record[0], Bytes(c.record.begin() + 1, c.record.end()));
    a.Stop();
    scripts["T"] = a.Image();
    Start("T");
    gSkipMode = c.skip;
    gSettings[kG_NoTransitions] = c.g62;
    gSystemVars[kS_NoClickSkip] = c.s3;
    gWaitTimer = 0;
    gRerunScript = c.rerunBefore;
    EXPECT_EQ(StepScript(0), c.result) << c.what;
    EXPECT_EQ(gWaitTimer, c.waitTimer) << c.what;
    EXPECT_EQ(gRerunScript, c.rerunAfter) << c.what;
    EXPECT_EQ(gScriptSlots[0].position, static_cast<int32_t>(c.record.size()) + 3) << c.what;
  }
  // S10: every record yields.
  Asm a;
  a.Statement(SetV(1, 1));
  scripts["ONE"] = a.Image();
  Start("ONE");
  gSystemVars[kS_OneCommandMode] = 1;
  EXPECT_EQ(StepScript(0), 1);
  EXPECT_EQ(gVarV[1], 1);
}

TEST_F(FlowTest, StepGuardsAndSkipState) {
  Asm a;
  a.Statement(SetV(1, 1));
  a.Stop();
  scripts["G"] = a.Image();
  Start("G");
  gBlockingState = kBlockShakeOrMovie;
  EXPECT_EQ(StepScript(0), 1);
  EXPECT_EQ(gVarV[1], 0);
  gSystemVars[kS_GuardMode] = 1;  // holds for a shake, not for the standing characters' fade
  EXPECT_EQ(StepScript(0), 1);
  gBlockingState = kBlockStandingTransition;
  EXPECT_EQ(StepScript(0), 0);
  EXPECT_EQ(gVarV[1], 1);
  gBlockingState = 0;
  gTypingState = 1;
  EXPECT_EQ(StepScript(0), 1);
  gTypingState = 0;
  // A skipped record is passed over by its length.
  Start("G");
  gVarV[1] = 0;
  gBlockSkip = 1;
  EXPECT_EQ(StepScript(0), 0);
  EXPECT_EQ(gVarV[1], 0);
  EXPECT_EQ(gBlockSkip, 0);
}

TEST_F(FlowTest, SeekToSourceLine) {
  Asm a;
  a.line = 3;
  a.Statement(SetV(1, 1));  // line 3
  a.line = 10;
  const int second = a.Statement(SetV(1, 2));  // line 10
  a.Stop();                                     // line 11
  scripts["SEEK"] = a.Image();
  Start("SEEK");
  SeekToSourceLine(0);
  EXPECT_EQ(gScriptSlots[0].position, 0);
  SeekToSourceLine(5);  // between two records: the later one
  EXPECT_EQ(gScriptSlots[0].position, second);
  SeekToSourceLine(10);
  EXPECT_EQ(gScriptSlots[0].position, second);
  SeekToSourceLine(500);  // past every record: stands at the end, and the next step stops
  EXPECT_EQ(reports.size(), 1u);
  StepScript(0);
  EXPECT_EQ(gGameMode, kModeStopped);
}

// Source lines are unsigned 16-bit: a line of 32768 and above lies after every lower one.
TEST_F(FlowTest, SeekToSourceLineAboveSignedRange) {
  Asm a;
  a.line = 32767;
  a.Statement(SetV(1, 1));
  a.line = 32768;
  const int second = a.Statement(SetV(1, 2));
  a.line = 65535;
  const int last = a.Stop();
  scripts["SEEK"] = a.Image();
  Start("SEEK");
  struct Case {
    int32_t line, position;
  } cases[] = {{32767, 0}, {32768, second}, {40000, last}, {65535, last}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SeekToSourceLine(c.line);
    EXPECT_EQ(gScriptSlots[0].position, c.position);
  }
  EXPECT_TRUE(reports.empty());
}

// Operand bytes for an operand layout: every number 0, every list of one element, every
// expression the end token alone.
static Bytes OperandsFor(const char* layout) {
  Bytes out;
  for (const char* p = layout; *p; p++) {
    switch (*p) {
      case 'b': out.push_back(0); break;
      case 'i': out.insert(out.end(), {0, 0, 0, 0}); break;
      case 'e': out.push_back(tEnd); break;
      case 'S': case 'C': out.insert(out.end(), {1, 0, 0}); break;
      case 'B': out.insert(out.end(), {1, 0}); break;
      case 'W': out.insert(out.end(), {1, 0, 0}); break;
      case 'O': out.insert(out.end(), {0, 0, 0}); break;
      default: out.insert(out.end(), {0, 0}); break;  // h u s v c o
    }
  }
  return out;
}

TEST_F(FlowTest, MaintenanceYieldsAndChangesNothing) {
  for (int mode : {0, 1, 2, 3, 255}) {
    Asm a;
    a.Str("x");
    a.Rec(66, {static_cast<uint8_t>(mode), 0x77});
    scripts["OP"] = a.Image();
    Start("OP");
    const auto before = gSystemVars;
    EXPECT_EQ(StepScript(0), 1) << mode;  // yields to the next frame
    EXPECT_EQ(gScriptSlots[0].position, 5) << mode;
    EXPECT_EQ(gGameMode, kModeMessage) << mode;
    for (int i = 0; i < kSystemVarCount; i++) {
      if (i != kS_RecordPos) {
        EXPECT_EQ(gSystemVars[i], before[i]) << mode << " S" << i;
      }
    }
  }
}

TEST(Dispatch, OnlyOpcodesWithNoMeaningArePassedOver) {
  // The step gives these no meaning; every other opcode that a keyword or a line record makes
  // must reach a handler of its own.
  const std::vector<int> noMeaning = {0, 11, 15, 24, 62, 63, 74, 98, 104, 105};
  for (int op = 0; op < 256; op++) {
    const bool expected =
        op > 105 || std::find(noMeaning.begin(), noMeaning.end(), op) != noMeaning.end();
    EXPECT_EQ(RecordIsPassedOver(op), expected) << op;
  }
  for (size_t i = 0; i + 1 < gCommandKeywordCount; i++) {  // the last entry ends the table
    const CommandKeyword& k = gCommandKeywords[i];
    if (k.opcode == kOpXfade || k.opcode == kOpSpecial) continue;
    EXPECT_FALSE(RecordIsPassedOver(k.opcode)) << k.keyword;
  }
}

TEST_F(FlowTest, OpcodesWithNoMeaningArePassedOverWhole) {
  // A record with one spare byte after whatever operands its keyword gives it: passed over by its
  // length, so the spare byte is passed over too, and nothing else happens.
  for (int op = 0; op < 256; op++) {
    if (!RecordIsPassedOver(op)) continue;
    const char* layout = OpcodeOperandLayout(static_cast<uint8_t>(op));
    const Bytes operands = OperandsFor(layout ? layout : "");
    Asm a;
    a.Str("x");
    a.Rec(static_cast<uint8_t>(op), Cat({operands, {0x77}}));
    scripts["OP"] = a.Image();
    Start("OP");
    reports.clear();
    EXPECT_EQ(StepScript(0), 0) << op;
    EXPECT_EQ(gScriptSlots[0].position, 4 + static_cast<int>(operands.size()) + 1) << op;
    EXPECT_EQ(gGameMode, kModeMessage) << op;
    EXPECT_TRUE(reports.empty()) << op;
  }
}
