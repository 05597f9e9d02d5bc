// The driver: images written beside their sources (header, counts, up-to-date check), and the
// tolvc tool end to end on the fixture sources.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../fixtures/Files.h"
#include "../fixtures/Sandbox.h"
#include "archive/ArchiveFormat.h"
#include "archive/Keys.h"
#include "../fixtures/compile_helpers.h"
#include "present/Maintenance.h"
#include "script/Bytecode.h"

namespace fs = std::filesystem;

namespace {

class CompileDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    gCompileScriptNames.clear();
    gCompileScriptPaths.clear();
  }
  void TearDown() override {
    gCompileScriptNames.clear();
    gCompileScriptPaths.clear();
  }
  TempFolder folder{"tolvc-test"};
  std::string root = folder.path().string();
};

TEST_F(CompileDriver, WritesTheImageBesideItsSource) {
  // Shift-JIS source with a label, two strings and a CRLF line end.
  WriteFile(root + "/intro.s", Utf8ToSjis(":Top\r\nこんにちは\r\n@GO top"));
  AddCompileScript("intro", root + "/intro.s");
  EXPECT_EQ(gCompileScriptNames, std::vector<std::string>{"INTRO"});
  EXPECT_EQ(CompileScriptFile("Intro", 2, {}), 0);
  Bytes image = ReadBytes(root + "/intro.CMP");
  std::string hello = Utf8ToSjis("こんにちは");
  // Code: label, text, implicit wait, GO, END (of the appended line), final 0.
  Bytes code = {0, 0, 2, 7, 0,  1, 0, 3, 1, 0, 0,  2, 0, 1, 4,  2, 0, 3, 28, 1, 0,  3, 0, 1, 31,  0};
  Bytes expect = {0, 0, 0, 0,  static_cast<uint8_t>(code.size()), 0, 0, 0,  2, 0,  1, 0,  3, 0,  0, 0};
  expect.insert(expect.end(), code.begin(), code.end());
  expect.insert(expect.end(), {5, 0});
  expect.insert(expect.end(), hello.begin(), hello.end());
  expect.insert(expect.end(), {0, 'T', 'O', 'P', 0, 'T', 'o', 'p', 0});
  StoreU32(expect.data(), static_cast<uint32_t>(expect.size() - 16));
  EXPECT_EQ(image, expect);

  EXPECT_EQ(CompileScriptFile("absent", 2, {}), 1);
}

TEST_F(CompileDriver, ModeOneSkipsAnUpToDateImage) {
  std::string source = root + "/a.s", image = root + "/a.CMP";
  WriteFile(source, "one\\");
  AddCompileScript("A", source);
  ASSERT_EQ(CompileScriptFile("A", 2, {}), 0);
  WriteFile(source, "two\\");
  fs::last_write_time(image, fs::last_write_time(source) + std::chrono::seconds(10));
  Bytes before = ReadBytes(image);
  EXPECT_EQ(CompileScriptFile("A", 1, {}), 1);
  EXPECT_EQ(ReadBytes(image), before);
  EXPECT_EQ(CompileScriptFile("A", 2, {}), 0);
  EXPECT_NE(ReadBytes(image), before);
  // A source newer than its image is compiled in mode 1 too.
  WriteFile(source, "three\\");
  fs::last_write_time(source, fs::last_write_time(image) + std::chrono::seconds(10));
  EXPECT_EQ(CompileScriptFile("A", 1, {}), 0);
  EXPECT_NE(ReadFile(image).find("three"), std::string::npos);
}

TEST_F(CompileDriver, DefinitionTextAndMissingSource) {
  WriteFile(root + "/_bgset.s", "#RULE_ETC\nabc,1\n");
  AddCompileScript("_BGSET", root + "/_bgset.s");
  AddCompileScript("GONE", root + "/gone.s");
  std::vector<std::string> messages;
  SetReportSink([&](int, std::string_view text) { messages.push_back(SjisToUtf8(text)); });
  EXPECT_EQ(CompileScriptFile("_bgset", 2, {}), 0);
  EXPECT_EQ(CompileScriptFile("gone", 2, {}), 1);
  SetReportSink({});
  ScriptImage image;
  Bytes bytes = ReadBytes(root + "/_bgset.CMP");
  ASSERT_TRUE(ParseScriptImage(bytes.data(), bytes.size(), &image));
  EXPECT_EQ(image.code, Bytes{0});
  EXPECT_EQ(image.strings, (std::vector<std::string>{"#RULE_ETC", "ABC,1"}));
  EXPECT_EQ(image.header.sourceLines, 2);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("gone.s"), std::string::npos);
  EXPECT_FALSE(fs::exists(root + "/gone.CMP"));

  // A source that is named like its image is never overwritten.
  WriteFile(root + "/odd.CMP", "text\\");
  AddCompileScript("ODD", root + "/odd.CMP");
  SetReportSink([&](int, std::string_view text) { messages.push_back(SjisToUtf8(text)); });
  EXPECT_EQ(CompileScriptFile("odd", 2, {}), 1);
  SetReportSink({});
  EXPECT_EQ(ReadFile(root + "/odd.CMP"), "text\\");
  EXPECT_EQ(messages.size(), 2u);
}

TEST_F(CompileDriver, MaintenanceRecompilesAndPacks) {
  WriteFile(root + "/a.s", "a\n");
  WriteFile(root + "/bb.s", "b\nc\nd\n");
  AddCompileScript("A", root + "/a.s");
  AddCompileScript("BB", root + "/bb.s");
  MaintenanceExport(2);  // nothing at run time
  EXPECT_FALSE(fs::exists(root + "/a.CMP"));
  EXPECT_EQ(RecompileAllScripts(2, {}), 2u);
  std::string error;
  ASSERT_TRUE(WriteScriptArchive(root + "/tv_scr.tvx", {}, kDefaultScriptKey, &error)) << error;
  Bytes volume = ReadBytes(root + "/tv_scr.tvx");
  ArchiveDirectory dir;
  ASSERT_TRUE(ParseArchiveDirectory(volume.data(), volume.size(), volume.size(), ArchiveFamily::Script, dir));
  ASSERT_EQ(dir.entries.size(), 2u);
  EXPECT_EQ(dir.entries[0].name, "A");
  EXPECT_EQ(dir.entries[1].name, "BB");
  EXPECT_EQ(dir.entries[0].lineBase, 0u);
  EXPECT_EQ(dir.entries[1].lineBase, 1u);  // a.s has one source line
  Bytes entry(volume.begin() + dir.entries[1].offset,
              volume.begin() + dir.entries[1].offset + dir.entries[1].size);
  UnscrambleScriptEntry(entry.data(), entry.size(), kDefaultScriptKey);
  EXPECT_EQ(entry, ReadBytes(root + "/bb.CMP"));

  fs::remove(root + "/a.CMP");
  EXPECT_FALSE(WriteScriptArchive(root + "/tv_scr2.tvx", {}, kDefaultScriptKey, &error));
  EXPECT_FALSE(fs::exists(root + "/tv_scr2.tvx"));
}

// Runs tolvc in dir; returns its exit status and fills *err with what it printed.
int RunTolvc(const std::string& dir, const std::string& args, std::string* err) {
  std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/cfg' '" TOLV_BIN_DIR "/tolvc' " + args +
                    " >out.txt 2>err.txt";
  int status = std::system(cmd.c_str());
  *err = ReadFile(dir + "/err.txt");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CompileDriver, TolvcEndToEnd) {
  for (const char* name : {"main.txt", "bad.txt", "_DEF.txt"})
    fs::copy_file(std::string(TOLV_SOURCE_DIR "/tests/fixtures/compile/") + name, root + "/" + name);
  std::string err;
  EXPECT_EQ(RunTolvc(root, "--def _DEF.txt -o out --archive out/tv_scr.tvx main.txt bad.txt", &err), 1);
  // Every error, with file and line, and the files with errors are still written.
  EXPECT_EQ(err,
            "bad.txt:2: Syntax: FOO\n"
            "bad.txt:3: 変数範囲外 E1000\n"
            "bad.txt:1: ブロック { } がおかしい。{  (this '{' is never closed: add its '}')\n"
            "tolvc: out/tv_scr.tvx not written: the sources have errors\n");
  ASSERT_TRUE(fs::exists(root + "/out/bad.CMP"));
  Bytes bytes = ReadBytes(root + "/out/main.CMP");
  ScriptImage image;
  ASSERT_TRUE(ParseScriptImage(bytes.data(), bytes.size(), &image));
  EXPECT_EQ(image.header.sourceLines, 10);
  EXPECT_EQ(image.labelNames, std::vector<std::string>{"end"});
  std::vector<std::string> strings;
  for (const std::string& s : image.strings) strings.push_back(SjisToUtf8(s));
  EXPECT_EQ(strings, (std::vector<std::string>{"; THE OPENING", "BG01", "僕は太郎と花子に会った。", "はい",
                                               "いいえ", "NEXT"}));
  // A volume is never made from sources with errors.
  EXPECT_FALSE(fs::exists(root + "/out/tv_scr.tvx"));

  // Without errors it is; a later run with errors leaves it byte for byte as it was.
  fs::copy_file(root + "/main.txt", root + "/second.txt");
  ASSERT_EQ(RunTolvc(root, "--def _DEF.txt -o out --archive out/tv_scr.tvx main.txt second.txt", &err), 0) << err;
  Bytes volume = ReadBytes(root + "/out/tv_scr.tvx");
  ArchiveDirectory dir;
  ASSERT_TRUE(ParseArchiveDirectory(volume.data(), volume.size(), volume.size(), ArchiveFamily::Script, dir));
  ASSERT_EQ(dir.entries.size(), 2u);
  EXPECT_EQ(dir.entries[0].name, "MAIN");
  EXPECT_EQ(dir.entries[1].lineBase, 10u);
  EXPECT_EQ(RunTolvc(root, "--def _DEF.txt -o out --archive out/tv_scr.tvx main.txt bad.txt", &err), 1);
  EXPECT_NE(err.find("out/tv_scr.tvx not written"), std::string::npos) << err;
  EXPECT_EQ(ReadBytes(root + "/out/tv_scr.tvx"), volume);

  // Without errors the status is 0; bad usage is 2.
  EXPECT_EQ(RunTolvc(root, "--def _DEF.txt main.txt", &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(fs::exists(root + "/main.CMP"));
  EXPECT_EQ(RunTolvc(root, "--bogus main.txt", &err), 2);
  EXPECT_EQ(RunTolvc(root, "", &err), 2);
  // A configuration that cannot be read is an input that failed, as for every tool: 1.
  EXPECT_EQ(RunTolvc(root, "--config missing.tvx main.txt", &err), 1);
}

TEST_F(CompileDriver, TolvcReadsTheGameConfiguration) {
  WriteFile(root + "/talk.txt", "【太郎】\nこんにちは\n");
  std::string config(4096, '\0');
  config[0x20C] = 1;  // no implicit page waits
  config[0x20E] = 1;  // "【name】" lines are name plates
  WriteFile(root + "/_CONFIG.TVX", config);
  auto opcodes = [&]() {
    Bytes bytes = ReadBytes(root + "/talk.CMP");
    ScriptImage image;
    std::vector<int> ops;
    if (!ParseScriptImage(bytes.data(), bytes.size(), &image)) return ops;
    for (size_t s : RecordStarts(image.code)) ops.push_back(image.code[s + 3]);
    return ops;
  };
  std::string err;
  ASSERT_EQ(RunTolvc(root, "talk.txt", &err), 0) << err;
  EXPECT_EQ(opcodes(), (std::vector<int>{kOpText, kOpPageWait, kOpText, kOpPageWait, kOpEnd}));
  ASSERT_EQ(RunTolvc(root, "--config _CONFIG.TVX talk.txt", &err), 0) << err;
  EXPECT_EQ(opcodes(), (std::vector<int>{kOpSpeaker, kOpText, kOpNone, kOpEnd}));
}

}  // namespace

namespace {

// An author's mistakes, one row each: the source (UTF-8), tolvc's exit status, and for a refusal
// the FILE:LINE that one of its messages names and a piece of that message. A row with status 0
// must compile without a word; those rows hold the forms that look like mistakes but work.
TEST_F(CompileDriver, AuthorMistakesAreRefusedWhereTheyStand) {
  const struct {
    const char* source;
    int status;
    const char* where;
    const char* says;
  } kCases[] = {
      // Jumps within the script.
      {"@GO nolabel\n", 1, "t.txt:1", "no label NOLABEL"},
      {"text\n@IF V1 = 1 @GO a\n", 1, "t.txt:2", "no label A"},
      {"@GO \n", 1, "t.txt:1", "GO needs a label"},
      {":Top\n@GO top\n@IF V1 = 1 @GO TOP\n", 0, "", ""},
      // Expressions.
      {"!V1 = V2 +\n", 1, "t.txt:1", "'+' has no value after it"},
      {"!V1 = \n", 1, "t.txt:1", "'=' has no value after it"},
      {"!V1 = 3 3\n", 1, "t.txt:1", "two values in a row"},
      {"!X1 = 1\n", 1, "t.txt:1", "'X' is not part of an expression"},
      {"!V1 = １\n", 1, "t.txt:1", "'１' is not part of an expression"},
      {"!V1 + 1\n", 1, "t.txt:1", "assigns nothing"},
      {"!V1 <> 2\n", 1, "t.txt:1", "assigns nothing"},
      {"!3 = V1\n", 1, "t.txt:1", "begins with the variable it sets"},
      {"!V1 = 1 && V2 = 2\n", 1, "t.txt:1", "one assignment"},
      {"!V1 = V2 * -1\n", 1, "t.txt:1", "'*' and '-' in a row"},
      {"!V1 = (V2 + 1) * 2\n", 1, "t.txt:1", "brackets do not group"},
      {"@IF V1 @GO a\n:a\n", 1, "t.txt:1", "no comparison"},
      {"@IF V1 != 2 @GO a\n:a\n", 1, "t.txt:1", "<>"},
      {"@IF V1 = 1 &&\n", 1, "t.txt:1", "'&&' has no value after it"},
      {"@LOOP V1\n{\n}\n", 1, "t.txt:1", "no comparison"},
      {"!V1 = -3\n!V0[V2 + 1] = 7\n!V1 = V1 * 3 + 1\n!S6 = $FF\n!V1 == 2\n!V2 = Q10 ;; note\n"
       "@IF (V1 = 1) @GO a\n@IF V1 >= 3 && V2 <> 0 || V3 =< 2 !V4 = V4 - 1\n@IF V1 = -1 @GO a\n"
       "@LOOP\n{\n@BREAK\n}\n@LOOP V1 < 3\n{\n!V1 = V1 + 1\n}\n:a\n",
       0, "", ""},
      // Choices.
      {"@SELECT\nはい\n", 1, "t.txt:1", "SELECT needs its block"},
      {"@SELECT\n{\n}\n", 1, "t.txt:1", "no options"},
      {"質問\n@SELECT V5\n{\n  <はい\n  <いいえ\n}\n", 1, "t.txt:4", "indented with spaces"},
      {"@SELECT\n  {\n\t<はい\n  }\n", 1, "t.txt:1", "indented with spaces"},
      {"<はい\n", 1, "t.txt:1", "belongs to no"},
      {"@IF V1 = 1\n{\n@SELECT\n\t{\n\t<a\n  }\n}\n", 1, "t.txt:3", "line 7, which closes another block"},
      {"@SELECT\n{\n<a\n  {\n\t}\n<b\n}\n", 1, "t.txt:1", "line 5, which closes another block"},
      {"質問\n@SELECT V5\n{\n<はい\n\t<(V1 = 1)いいえ\n●cancel\n\t{\n\t}\n}\n@SWITCH\n{\n}\n", 0, "", ""},
      // Command parameters.
      {"@MUSIC abc\n", 1, "t.txt:1", "music number"},
      {"@MUSIC 3\n@MUSIC 0\n@MUSIC -20\n", 0, "", ""},
      {"@SPR a,b,c,d,e,f,g\n", 1, "t.txt:1", "at most five"},
      {"@SPR a,b,c,d,300\n@SPR a,-,,b\n", 0, "", ""},
      // Blocks, and a TAB after a keyword.
      {"text\n{\n{\n}\n", 1, "t.txt:2", "{ }"},
      {"@IF V1 = 1\n{\n\t@IF V2 = 1\n\t{\n\t}\n", 1, "t.txt:2", "{ }"},
      {"@BG\tBG_ROOM\n@SE\tse01\n@IF\tV1 = 1\t@GO\ta\n:a\n", 0, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.source);
    WriteFile(root + "/t.txt", c.source);
    std::string err;
    EXPECT_EQ(RunTolvc(root, "t.txt", &err), c.status) << err;
    if (c.status == 0) {
      EXPECT_EQ(err, "");
      continue;
    }
    bool named = false;
    for (size_t at = 0; at < err.size(); at = err.find('\n', at) + 1) {
      std::string line = err.substr(at, err.find('\n', at) - at);
      named = named || (line.rfind(std::string(c.where) + ": ", 0) == 0 && line.find(c.says) != std::string::npos);
      if (err.find('\n', at) == std::string::npos) break;
    }
    EXPECT_TRUE(named) << err;
  }
}

// Across a game's scripts, mkgame refuses a jump that names a script the game lacks or a label
// its script lacks, at the line of the jump; the jumps that land are passed.
TEST_F(CompileDriver, MkgameRefusesJumpsThatLandNowhere) {
  fs::create_directories(root + "/src/scripts");
  WriteFile(root + "/src/config.txt", "size_preset = 0\n");
  WriteFile(root + "/src/scripts/_start.txt",
            "@CALL lib\n@JMP Lib:top\n@CHAIN nowhere\n@IF V1 = 1 @JMP lib:missing\n@CALL lib:\n");
  WriteFile(root + "/src/scripts/lib.txt", ":Top\n@RETURN\n");
  std::string cmd = "cd '" + root + "' && XDG_CONFIG_HOME='" + root + "/cfg' '" TOLV_BIN_DIR "/mkgame' src game" +
                    " >out.txt 2>err.txt";
  int status = std::system(cmd.c_str());
  std::string err = ReadFile(root + "/err.txt");
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << err;
  EXPECT_NE(err.find("src/scripts/_start.txt:3: CHAIN NOWHERE: no script NOWHERE in the game"), std::string::npos)
      << err;
  EXPECT_NE(err.find("src/scripts/_start.txt:4: JMP LIB:MISSING: the script LIB has no label MISSING"),
            std::string::npos) << err;
  EXPECT_NE(err.find("src/scripts/_start.txt:5: CALL LIB:: the script LIB has no label"), std::string::npos) << err;
  for (const char* fine : {"_start.txt:1:", "_start.txt:2:", "lib.txt"}) EXPECT_EQ(err.find(fine), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(root + "/game/tv_scr.tvx"));
}

}  // namespace
