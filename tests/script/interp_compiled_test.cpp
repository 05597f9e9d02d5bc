// Scripts written as source, compiled by our compiler and run by the interpreter: calls and jumps
// between scripts by name, loops and block commands, text and waits, definition texts.
#include "script/Compile.h"
#include "../fixtures/script_fixture.h"
#include "present/Text.h"

class CompiledTest : public ScriptTest {
 protected:
  // Default settings, passed to every compile made by Add.
  CompilerSettings settings;

  // Compiles the source lines and stores the built image in scripts under the given name, where
  // Start and LoadScriptIntoSlot find it.
  void Add(const std::string& name, const std::vector<std::string>& lines) {
    std::vector<std::string> compilerReports;
    // Compiler reports go to a local list so they are not counted among the interpreter's reports.
    SetReportSink([&](int, std::string_view text) { compilerReports.emplace_back(text); });
    CompilerState state;
    const int32_t count = CompileSourceLines(state, lines, settings);
    scripts[name] = BuildCompiledImage(state, static_cast<uint16_t>(count));
    // The fixture's sink is put back before the assertion, because a failing ASSERT returns from
    // Add at once.
    SetReportSink([this](int, std::string_view text) { reports.emplace_back(text); });
    ASSERT_TRUE(compilerReports.empty()) << name << ": " << compilerReports[0];
  }
};

// Names match in any case: both spellings of LIB:ADD reach the same label.
TEST_F(CompiledTest, ScriptsCallAndJumpByName) {
  Add("_START", {
                    "!V1 = 0",
                    "@CALL lib:add",
                    "@CALL LIB:ADD",
                    "@CALL lib:twice",
                    "!V2 = V1 * 10",
                    "@JMP fin:here",
                    "!V9 = 1",
                });
  Add("LIB", {
                 "!V8 = 1",
                 ":add",
                 "!V1 = V1 + 1",
                 "@RETURN",
                 ":twice",
                 "@CALL LIB:ADD",
                 "@CALL LIB:ADD",
                 "@RETURN",
             });
  Add("FIN", {
                 "!V3 = 5",
                 ":HERE",
                 "!V4 = V2 + V3",
                 "@STOP",
             });
  Start("_start");
  Run();
  // V1 = 4: one add comes from each of the two direct calls and two more from twice, so V2 is then
  // 4 * 10 = 40.
  EXPECT_EQ(gVarV[1], 4);
  EXPECT_EQ(gVarV[2], 40);
  EXPECT_EQ(gVarV[3], 0);  // the jump entered after it
  EXPECT_EQ(gVarV[4], 40);
  // V8 and V9 stay 0 because calls enter LIB at the label and the JMP never returns to _START.
  EXPECT_EQ(gVarV[8], 0);
  EXPECT_EQ(gVarV[9], 0);
  EXPECT_EQ(gScriptSlots[0].name, "FIN");
  EXPECT_EQ(gCallDepth, 0);
  EXPECT_EQ(gGameMode, kModeMessage);
  EXPECT_TRUE(reports.empty()) << reports[0];
}

TEST_F(CompiledTest, LoopsWithConditionsAndSwitchBreak) {
  Add("LOOPS", {
                   "!V1 = 0",
                   "@LOOP V1 < 10",
                   "{",
                   "\t!V1 = V1 + 1",
                   "\t@IF V1 % 2 = 0",
                   "\t{",
                   "\t\t!V2 = V2 + 1",
                   "\t}",
                   "\t@ELSE",
                   "\t{",
                   "\t\t!V3 = V3 + V1",
                   "\t}",
                   "}",
                   "@SWITCH",
                   "{",
                   "<(V1 = 3)",
                   "\t!V4 = 3",
                   "<(V1 = 10)",
                   "\t!V4 = 10",
                   "\t@BREAK",
                   "\t!V4 = 99",
                   "<",
                   "\t!V4 = 77",
                   "}",
                   "@IF V1 = 10 && V4 = 10 !V5 = 1",
                   "@STOP",
               });
  Start("LOOPS");
  Run();
  // V1 runs from 1 to 10. The even values 2, 4, 6, 8 and 10 count V2 up to 5, and the odd ones sum
  // into V3 = 25.
  EXPECT_EQ(gVarV[1], 10);
  EXPECT_EQ(gVarV[2], 5);
  EXPECT_EQ(gVarV[3], 1 + 3 + 5 + 7 + 9);
  // V1 = 10 picks the second case, and BREAK skips both its !V4 = 99 and the default's 77.
  EXPECT_EQ(gVarV[4], 10);
  EXPECT_EQ(gVarV[5], 1);
  EXPECT_EQ(gBlockDepth, 0);
  EXPECT_TRUE(reports.empty()) << reports[0];
}

TEST_F(CompiledTest, TextPagesAndChoices) {
  Add("TALK", {
                  ">$1",
                  "Hello there.",
                  "Pick one.",
                  "@SELECT V5",
                  "{",
                  "<Left",
                  "\t!V6 = 1",
                  "<(V7 = 1)Hidden",
                  "\t!V6 = 2",
                  "<Right",
                  "\t!V6 = 3",
                  "}",
                  "@STOP",
              });
  // This name is read by the speaker line ">$1".
  gPlayerNames[1] = "Hero";
  Start("TALK");
  EXPECT_EQ(StepScript(0), 0);  // speaker
  EXPECT_EQ(gPageSpeaker, "Hero");
  EXPECT_EQ(StepScript(0), 1);  // text: typed, yields
  ASSERT_FALSE(gMessageLines.empty());
  EXPECT_EQ(gMessageLines.back(), "Hello there.");
  // The record position S variable is set to the slot position reached just after the text record.
  EXPECT_EQ(gSystemVars[kS_RecordPos], gScriptSlots[0].position);  // resumes after the text
  EXPECT_EQ(StepScript(0), 1);  // the implicit page wait
  EXPECT_EQ(gWaitReason, kWaitPage);
  gWaitReason = 0;
  EXPECT_EQ(StepScript(0), 1);  // second text; its wait was taken away by the SELECT
  EXPECT_EQ(gMessageLines.back(), "Pick one.");
  StepScript(0);                // the removed wait (opcode 0)
  EXPECT_EQ(gWaitReason, 0);
  EXPECT_EQ(StepScript(0), 1);  // SELECT: hands two options to the choices
  const SelectRow& row = gSelectOptions.rows[1];
  ASSERT_EQ(row.offered, 2);
  EXPECT_EQ(row.texts[0], "Left");
  EXPECT_EQ(row.texts[1], "Right");
  // Row bodies are indexed by offered option, so index 1 is Right, because the hidden option was
  // not offered.
  gScriptSlots[0].position = row.bodies[1];  // the player picks "Right"
  gGameMode = kModeMessage;
  gBlockingState = 0;  // the choices' opening transition
  Run();
  EXPECT_EQ(gVarV[6], 3);
  EXPECT_EQ(gBlockDepth, 0);
  // With V5 = 2 the SELECT takes the second option in source order, though it is hidden.
  gVarV[5] = 2;
  Start("TALK");
  Run();
  EXPECT_EQ(gVarV[6], 2);
  EXPECT_TRUE(reports.empty()) << reports[0];
}

TEST_F(CompiledTest, DefinitionTextsLoadIntoSlotOne) {
  Add("_DATA", {"#RULE_ETC", "a,1", ";note", "b,2 // x", "\tc:\t3;;z"});
  // The script is loaded into slot 1 by a lower-case name. The texts come back upper-cased: the
  // ";note" line is dropped, the text after "//" is cut but its leading space is kept, tabs are
  // removed, and ";;z" is cut.
  ASSERT_EQ(LoadScriptIntoSlot("_data", 1), 0);
  const ScriptSlot& s = gScriptSlots[1];
  EXPECT_EQ(s.name, "_DATA");
  // A definition text gets no code beyond its final 0 byte.
  EXPECT_EQ(s.code, Bytes{0});
  EXPECT_EQ(s.strings, (std::vector<std::string>{"#RULE_ETC", "A,1", "B,2 ", "C:3"}));
  EXPECT_EQ(gScriptSlots[0].name, "");  // the running script is untouched
}
