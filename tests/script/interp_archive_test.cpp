// Scripts read from a script volume on disk: _start calls and jumps into other scripts by name,
// and each load into slot 0 takes the entry's line base for the read-text marks.
#include <unistd.h>

#include <filesystem>

#include "../fixtures/Sandbox.h"
#include "archive/ArchiveWriter.h"
#include "archive/File.h"
#include "archive/Keys.h"
#include "../fixtures/script_fixture.h"
#include "present/Text.h"

class ArchiveScriptTest : public ScriptTest {
 protected:
  Sandbox sandbox{"interp"};  // the game folder and the working folder

  void SetUp() override {
    ScriptTest::SetUp();
    SetScriptLoader(nullptr);  // the archives
    ASSERT_TRUE(sandbox.ok());
    gDiscDir.clear();
  }
};

TEST_F(ArchiveScriptTest, StartCallsAndJumpsAcrossTheVolume) {
  auto set = [](int v, const Bytes& value) { return Cat({Var(v), {tEq}, value, {tEnd}}); };
  Asm start;  // 5 source lines
  start.Statement(set(1, Lit8(2)));
  start.Call("lib:double");
  start.Rec(1, U16(start.Str("read me")));  // marks line 2 of _start
  start.Jmp("LIB:FINISH");
  start.End();
  Asm lib;  // line base 5
  lib.Label("DOUBLE");
  lib.Statement(set(1, Cat({Var(1), {tMul}, Lit8(2)})));
  lib.End();
  lib.Label("finish");
  lib.Rec(1, U16(lib.Str("done")));  // line 4 of LIB
  lib.Stop();
  std::string error;
  ASSERT_TRUE(WriteScriptVolume("tv_scr.tvx", {{"_start", start.Image()}, {"lib", lib.Image()}},
                                kDefaultScriptKey, &error))
      << error;
  ASSERT_TRUE(WriteArchive("tv_gra.tvx", ArchiveFamily::Picture, {{"bg", Bytes{1}}}, kDefaultScriptKey,
                           &error))
      << error;
  ASSERT_EQ(LoadArchiveDirectories(), 0);
  ASSERT_EQ(LoadScriptIntoSlot("_start", 0), 0);
  EXPECT_EQ(gLineBase, 0);
  Run();
  EXPECT_EQ(gVarV[1], 4);
  EXPECT_EQ(gScriptSlots[0].name, "LIB");
  EXPECT_EQ(gLineBase, 5);
  EXPECT_EQ(TestReadFlag(2), 1);      // "read me", line 2 of _start
  EXPECT_EQ(TestReadFlag(5 + 4), 1);  // "done", line 4 of LIB
  ASSERT_FALSE(gMessageLines.empty());
  EXPECT_EQ(gMessageLines.back(), "done");
  EXPECT_EQ(gCallDepth, 0);
  EXPECT_EQ(gGameMode, kModeMessage);
  EXPECT_TRUE(reports.empty()) << reports[0];
  // A name no volume holds: reported, and the slot keeps its script.
  EXPECT_EQ(JumpToScript("nothing", 0), 1);
  EXPECT_EQ(gScriptSlots[0].name, "LIB");
  EXPECT_EQ(reports.size(), 2u);
}
