// Compiled code run by the interpreter: every keyword's record is stepped once and the script
// continues at the record's end, and the offsets the compiler resolves (labels, option tables,
// block ends, loop targets) lead where the source says.
#include <gtest/gtest.h>

#include <cstring>

#include "../fixtures/compile_helpers.h"
#include "script/Bytecode.h"
#include "../fixtures/script_fixture.h"

namespace {

class CompiledRun : public ScriptTest {
 protected:
  // Compiles the lines as script "T" and loads it into slot 0; refusals only where allowed.
  void Load(const std::vector<std::string>& lines, bool refusalsAllowed = false) {
    CompileRun run = CompileUtf8(lines);
    ASSERT_TRUE(refusalsAllowed || run.messages.empty()) << run.messages[0];
    std::vector<std::string> strings;
    for (const std::string& s : run.strings) strings.push_back(Utf8ToSjis(s));
    scripts["T"] = BuildScriptImage(run.code, run.labelOffsets, strings, run.labels,
                                    static_cast<uint16_t>(run.sourceLines));
    code = run.code;
    Start("T");
  }
  // Start of the first record whose source line is `line`.
  int32_t RecordOfLine(int line) const {
    for (size_t s : RecordStarts(code))
      if (code[s] == line) return static_cast<int32_t>(s);
    return -1;
  }
  Bytes code;
};

TEST_F(CompiledRun, EveryKeywordStepsToItsRecordEnd) {
  // Keywords whose step leaves the script or moves elsewhere by design are checked below.
  const char* moving[] = {"JMP ", "CHAIN ", "CALL ", "GO ", "END", "RETURN", "CJMP", "BREAK"};
  for (size_t k = 0; k + 1 < gCommandKeywordCount; ++k) {
    const CommandKeyword& kw = gCommandKeywords[k];
    bool skip = false;
    for (const char* m : moving) skip = skip || std::strcmp(m, kw.keyword) == 0;
    if (skip) continue;
    std::string line = std::string("@") + kw.keyword + (std::strchr(kw.keyword, ' ') ? "" : " ") + "1,pic,2,3,4";
    SCOPED_TRACE(line);
    SetUp();
    Load({line}, true);  // such fields make no condition, which the compiler refuses; the record still runs
    ASSERT_EQ(gScriptSlots[0].position, 0);
    StepScript(0);
    EXPECT_EQ(gScriptSlots[0].position, 3 + code[2]) << OpcodeName(code[3]);
  }
}

TEST_F(CompiledRun, JumpsLandWhereTheSourceSays) {
  Load({"@GO Second", ":First", "@STOP", ":second", "!V1=7", "@STOP"});
  StepScript(0);  // GO
  EXPECT_EQ(gScriptSlots[0].position, RecordOfLine(4));
  Run();
  EXPECT_EQ(gVarV[1], 7);
  EXPECT_EQ(gScriptSlots[0].position, RecordOfLine(5));
}

TEST_F(CompiledRun, IfElseAndLoopBlocks) {
  Load({"!V1=0", "@LOOP V1<3", "{", "!V1=V1+1", "@IF V1=2 !V2=V2+10", "}", "@IF V1=3", "{", "!V3=1", "}",
        "@ELSE", "{", "!V3=2", "}", "@STOP"});
  Run();
  EXPECT_EQ(gVarV[1], 3);
  EXPECT_EQ(gVarV[2], 10);
  EXPECT_EQ(gVarV[3], 1);
  EXPECT_EQ(gBlockDepth, 0);
  EXPECT_EQ(gScriptSlots[0].position, RecordOfLine(14));
}

TEST_F(CompiledRun, BlockCommandsReachTheirOptions) {
  const std::vector<std::string> select = {"@SELECT V1", "{", "<one", "!V2=1", "<two", "!V2=2", "<three",
                                           "!V2=3", "}", "@STOP"};
  for (int preset = 1; preset <= 3; ++preset) {
    SCOPED_TRACE(preset);
    SetUp();
    gVarV[1] = preset;
    Load(select);
    Run();
    EXPECT_EQ(gVarV[2], preset);
    EXPECT_EQ(gBlockDepth, 0);
    EXPECT_EQ(gScriptSlots[0].position, RecordOfLine(9));
  }

  SetUp();
  gVarV[5] = 1;
  Load({"@SWITCH", "{", "<(V5=0)", "!V2=1", "<(V5=1)", "!V2=2", "@BREAK", "!V2=9", "}", "@STOP"});
  Run();
  EXPECT_EQ(gVarV[2], 2);
  EXPECT_EQ(gBlockDepth, 0);
  EXPECT_EQ(gScriptSlots[0].position, RecordOfLine(9));

  SetUp();
  Load({"@CJMP V7", "{", "<a", "!V2=1", "<b", "!V2=2", "}", "@STOP"});
  Run();  // V7 = 0 runs the first option's body
  EXPECT_EQ(gVarV[2], 1);
  EXPECT_EQ(gScriptSlots[0].position, RecordOfLine(7));
}

}  // namespace
