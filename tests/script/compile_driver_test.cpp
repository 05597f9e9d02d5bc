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
  // The script name and path tables are globals shared by every test, so they are emptied both
  // before and after each one. Otherwise scripts added by one test would be compiled or packed by
  // the next.
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    gCompileScriptNames.clear();
    gCompileScriptPaths.clear();
  }
  void TearDown() override {
    gCompileScriptNames.clear();
    gCompileScriptPaths.clear();
  }
  // folder is declared before root so that it is built first: members are initialized in
  // declaration order, and root reads folder's path.
  TempFolder folder{"tolvc-test"};
  std::string root = folder.path().string();
};

TEST_F(CompileDriver, WritesTheImageBesideItsSource) {
  // Shift-JIS source with a label, two strings and a CRLF line end.
  WriteFile(root + "/intro.s", Utf8ToSjis(":Top\r\nこんにちは\r\n@GO top"));
  // The name is stored upper-cased, and CompileScriptFile then finds it as "Intro", so lookup
  // ignores case. The image is written beside the source, with .s replaced by .CMP.
  AddCompileScript("intro", root + "/intro.s");
  EXPECT_EQ(gCompileScriptNames, std::vector<std::string>{"INTRO"});
  EXPECT_EQ(CompileScriptFile("Intro", 2, {}), 0);
  Bytes image = ReadBytes(root + "/intro.CMP");
  std::string hello = Utf8ToSjis("こんにちは");
  // Code: label, text, implicit wait, GO, END (of the appended line), final 0.
  Bytes code = {0, 0, 2, 7, 0,  1, 0, 3, 1, 0, 0,  2, 0, 1, 4,  2, 0, 3, 28, 1, 0,  3, 0, 1, 31,  0};
  // Header: four bytes of payload size, patched below, and four of code size. Then come two-byte
  // counts of strings (2) and labels (1), and four bytes of source lines (3).
  Bytes expect = {0, 0, 0, 0,  static_cast<uint8_t>(code.size()), 0, 0, 0,  2, 0,  1, 0,  3, 0,  0, 0};
  expect.insert(expect.end(), code.begin(), code.end());
  expect.insert(expect.end(), {5, 0});
  expect.insert(expect.end(), hello.begin(), hello.end());
  // The 0 ends the greeting. Then come the GO operand, upper-cased to TOP, and the label name,
  // which keeps its case.
  expect.insert(expect.end(), {0, 'T', 'O', 'P', 0, 'T', 'o', 'p', 0});
  // The payload size counts everything after the 16-byte header, so it is written once the rest is
  // built.
  StoreU32(expect.data(), static_cast<uint32_t>(expect.size() - 16));
  EXPECT_EQ(image, expect);

  // A name that was never added is refused with status 1.
  EXPECT_EQ(CompileScriptFile("absent", 2, {}), 1);
}

TEST_F(CompileDriver, ModeOneSkipsAnUpToDateImage) {
  std::string source = root + "/a.s", image = root + "/a.CMP";
  WriteFile(source, "one\\");
  AddCompileScript("A", source);
  ASSERT_EQ(CompileScriptFile("A", 2, {}), 0);
  WriteFile(source, "two\\");
  // The image's time is set ahead explicitly, so the test does not rest on the file system's time
  // resolution between two quick writes.
  fs::last_write_time(image, fs::last_write_time(source) + std::chrono::seconds(10));
  Bytes before = ReadBytes(image);
  // Mode 1 sees the image as newer than its source, returns 1 and leaves the bytes alone, while
  // mode 2 compiles regardless.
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
  // This underscore-named source is kept as text: its code is only the final 0 byte, and each line
  // becomes an upper-cased string, as the checks below show.
  WriteFile(root + "/_bgset.s", "#RULE_ETC\nabc,1\n");
  AddCompileScript("_BGSET", root + "/_bgset.s");
  AddCompileScript("GONE", root + "/gone.s");
  std::vector<std::string> messages;
  SetReportSink([&](int, std::string_view text) { messages.push_back(SjisToUtf8(text)); });
  EXPECT_EQ(CompileScriptFile("_bgset", 2, {}), 0);
  // A missing source returns 1 with one message naming it, and no image is created.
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
  // The image path would be the source itself, so compiling is refused with 1 and a second
  // message, and the file keeps its text.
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
  // Both registered scripts are compiled, and their count is returned.
  EXPECT_EQ(RecompileAllScripts(2, {}), 2u);
  std::string error;
  ASSERT_TRUE(WriteScriptArchive(root + "/tv_scr.tvx", {}, kDefaultScriptKey, &error)) << error;
  Bytes volume = ReadBytes(root + "/tv_scr.tvx");
  ArchiveDirectory dir;
  // Entries follow the order in which the scripts were added, and each lineBase is the sum of the
  // source lines of the scripts before it.
  ASSERT_TRUE(ParseArchiveDirectory(volume.data(), volume.size(), volume.size(), ArchiveFamily::Script, dir));
  ASSERT_EQ(dir.entries.size(), 2u);
  EXPECT_EQ(dir.entries[0].name, "A");
  EXPECT_EQ(dir.entries[1].name, "BB");
  EXPECT_EQ(dir.entries[0].lineBase, 0u);
  EXPECT_EQ(dir.entries[1].lineBase, 1u);  // a.s has one source line
  Bytes entry(volume.begin() + dir.entries[1].offset,
              volume.begin() + dir.entries[1].offset + dir.entries[1].size);
  // Entries are stored scrambled under the key; unscrambled, the entry must equal the image file
  // byte for byte.
  UnscrambleScriptEntry(entry.data(), entry.size(), kDefaultScriptKey);
  EXPECT_EQ(entry, ReadBytes(root + "/bb.CMP"));

  // With one image gone, the volume is refused and no file is left behind.
  fs::remove(root + "/a.CMP");
  EXPECT_FALSE(WriteScriptArchive(root + "/tv_scr2.tvx", {}, kDefaultScriptKey, &error));
  EXPECT_FALSE(fs::exists(root + "/tv_scr2.tvx"));
}

// Runs tolvc in dir; returns its exit status and fills *err with what it printed.
int RunTolvc(const std::string& dir, const std::string& args, std::string* err) {
  // The tool runs in dir with its config home inside the sandbox, so no user settings reach it,
  // and its output goes to files. A run that did not exit normally, such as one ended by a signal,
  // is returned as -1.
  std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/cfg' '" TOLV_BIN_DIR "/tolvc' " + args +
                    " >out.txt 2>err.txt";
  int status = std::system(cmd.c_str());
  *err = ReadFile(dir + "/err.txt");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CompileDriver, TolvcEndToEnd) {
  // The fixture sources are copied in so that the tool writes its output inside the sandbox, not
  // beside the checked-in files.
  for (const char* name : {"main.txt", "bad.txt", "_DEF.txt"})
    fs::copy_file(std::string(TOLV_SOURCE_DIR "/tests/fixtures/compile/") + name, root + "/" + name);
  std::string err;
  EXPECT_EQ(RunTolvc(root, "--def _DEF.txt -o out --archive out/tv_scr.tvx main.txt bad.txt", &err), 1);
  // Every error, with file and line, and the files with errors are still written.
  EXPECT_EQ(err,
            "bad.txt:2: Syntax: FOO  (no command is spelt so: check the keyword, and the blank after it, against "
            "the guide's list of commands (as in @BG NAME))\n"
            "bad.txt:3: 変数範囲外 E1000  (the numbers are V 0-9999, B 0-29999, F 0-9999, E D R S 0-999, L G 0-99, "
            "Q 1-1899; write one within its letter's range)\n"
            "bad.txt:1: ブロック { } がおかしい。{  (this '{' is never closed: add its '}')\n"
            "tolvc: out/tv_scr.tvx not written: the sources have errors\n");
  ASSERT_TRUE(fs::exists(root + "/out/bad.CMP"));
  Bytes bytes = ReadBytes(root + "/out/main.CMP");
  ScriptImage image;
  ASSERT_TRUE(ParseScriptImage(bytes.data(), bytes.size(), &image));
  // main.txt has 10 source lines, which is also why second.txt, a copy of it, gets a lineBase of
  // 10 below.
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
  // A failing run must not touch the volume an earlier run wrote.
  EXPECT_EQ(RunTolvc(root, "--def _DEF.txt -o out --archive out/tv_scr.tvx main.txt bad.txt", &err), 1);
  EXPECT_NE(err.find("out/tv_scr.tvx not written"), std::string::npos) << err;
  EXPECT_EQ(ReadBytes(root + "/out/tv_scr.tvx"), volume);

  // Without errors the status is 0; bad usage is 2.
  EXPECT_EQ(RunTolvc(root, "--def _DEF.txt main.txt", &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(fs::exists(root + "/main.CMP"));
  // Unknown options and an empty command line are usage errors, with status 2.
  EXPECT_EQ(RunTolvc(root, "--bogus main.txt", &err), 2);
  EXPECT_EQ(RunTolvc(root, "", &err), 2);
  // A configuration that cannot be read is an input that failed, as for every tool: 1.
  EXPECT_EQ(RunTolvc(root, "--config missing.tvx main.txt", &err), 1);
}

TEST_F(CompileDriver, TolvcReadsTheGameConfiguration) {
  WriteFile(root + "/talk.txt", "【太郎】\nこんにちは\n");
  // A 4096-byte configuration of zeros except for the two flags set below.
  std::string config(4096, '\0');
  config[0x20C] = 1;  // no implicit page waits
  config[0x20E] = 1;  // "【name】" lines are name plates
  WriteFile(root + "/_CONFIG.TVX", config);
  // Returns the opcode of each record in talk.CMP, or nothing when the image does not parse, so a
  // bad image fails the comparison instead of being read.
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
  // With default settings each line becomes a text record followed by a page wait, and the name
  // line is plain text.
  EXPECT_EQ(opcodes(), (std::vector<int>{kOpText, kOpPageWait, kOpText, kOpPageWait, kOpEnd}));
  ASSERT_EQ(RunTolvc(root, "--config _CONFIG.TVX talk.txt", &err), 0) << err;
  // With the configuration, the name line becomes a speaker record, and the text is followed by
  // kOpNone instead of a page wait.
  EXPECT_EQ(opcodes(), (std::vector<int>{kOpSpeaker, kOpText, kOpNone, kOpEnd}));
}

}  // namespace

namespace {

// An author's mistakes, one row each: the source (UTF-8), tolvc's exit status, and for a refusal
// the FILE:LINE that one of its messages names and a piece of that message. A row with status 0
// and no message must compile without a word; those rows hold the forms that look like mistakes
// but work. A row with status 0 and a message is a warning: the script builds.
TEST_F(CompileDriver, AuthorMistakesAreRefusedWhereTheyStand) {
  // Each " + 1" adds three bytes (operator, literal token, value), so 100 of them make over 300
  // bytes of expression, past the 255 a record's length byte can hold.
  std::string longStatement = "!V1 = 1";
  for (int i = 0; i < 100; ++i) longStatement += " + 1";
  longStatement += "\n";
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
      // Unclosed or misplaced.
      {"@SELECT\n{\n<(V1 = 0 はい\n}\n", 1, "t.txt:3", "no ')' closes it"},
      {"[CV V1]ハナ\n[CV V1ハナ\n", 1, "t.txt:2", "the tag '[CV V1ハナ' has no ']'"},
      {"[C F80ハナ\n", 1, "t.txt:1", "the tag '[C F80ハナ' has no ']'"},
      {"@SELECT\n{\n<[C F80はい\n}\n", 1, "t.txt:3", "option: the tag '[C F80はい' has no ']'"},
      {"@ELSE\n{\n!V1 = 1\n}\n", 1, "t.txt:1", "ELSE without an IF block"},
      {"@IF V1 = 1 !V2 = 1\n@ELSE\n!V2 = 2\n", 1, "t.txt:2", "ELSE without an IF block"},
      {"@LOOP V1 < 3\n{\n!V1 = V1 + 1\n}\n@ELSE\n{\n}\n", 1, "t.txt:5", "ELSE without an IF block"},
      {"!B5 = 1\n", 1, "t.txt:1", "cannot write the B bank"},
      {"!E5 = 0\n", 1, "t.txt:1", "E flags can only be set"},
      {"!Q5 = 1\n", 1, "t.txt:1", "Q5 is a random number"},
      {"!V1[20000] = 1\n", 1, "t.txt:1", "the index 20000 takes V1 outside its bank, V0 to V9999 (it would write B10001)"},
      {"!G90[-91] = 1\n", 1, "t.txt:1", "the index -91 takes G90 outside its bank"},
      {"; only notes\n#HERO ハナ\n\n:top\n", 0, "t.txt", "warning: the script holds only notes"},
      {"\n\n", 0, "t.txt", "warning: the script is empty"},
      {"@IF V1 = 1\n@GO a\n@ELSE\n@GO a\n:a\n", 1, "t.txt:3", "ELSE without"},
      {"@IF V1 = 1\n{\n\t@IF V2 = 1\n\t{\n\t}\n\t@ELSE\n\t{\n\t}\n}\n; a note\n\n@ELSE\n{\n}\n"
       "!V0[9999] = 1\n!E5 = 1\n!V1[V2] = 3\n!L0[999] = 1\n[CV V1]ハナ[C F80]です\n@SELECT\n{\n<(V1 = 0)[C F80]はい\n"
       "<いいえ\n}\n@END\n",
       0, "", ""},
      // The compiler's own texts, with plain words on what to write.
      {":a\n:A\n", 1, "t.txt:2", "重複定義A  (the label is defined twice"},
      {"@FOO\n", 1, "t.txt:1", "Syntax: FOO  (no command is spelt so"},
      {"!V10000 = 1\n", 1, "t.txt:1", "変数範囲外 V10000  (the numbers are V 0-9999"},
      {"}\n", 1, "t.txt:1", "ブロック { } がおかしい。}  (this '}' closes no open '{'"},
      {"@BG ,5\n", 1, "t.txt:1", "パラメータ不正  (BG, GRA and BGKEEP need a picture"},
      {"@SCROLL a,1,x\n", 1, "t.txt:1", "パラメータ不正 SCROLL A,1,X  (the third field of SCROLL"},
      {"{\n{\n{\n{\n{\n{\n{\n{\n{\n{\n}\n}\n}\n}\n}\n}\n}\n}\n}\n", 1, "t.txt:10",
       "ブロックネストが10段を超えた。{  (blocks nest at most nine deep"},
      {longStatement.c_str(), 1, "t.txt:1", "コマンドが長すぎる  (the line makes more than 255 bytes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.source);
    WriteFile(root + "/t.txt", c.source);
    std::string err;
    EXPECT_EQ(RunTolvc(root, "t.txt", &err), c.status) << err;
    // A row with no expected text must leave standard error empty, warnings included.
    if (*c.says == '\0') {
      EXPECT_EQ(err, "");
      continue;
    }
    bool named = false;
    // Walks standard error line by line. On the last line find returns npos, and npos + 1 wraps to
    // 0, so the break below is what ends the loop there.
    for (size_t at = 0; at < err.size(); at = err.find('\n', at) + 1) {
      std::string line = err.substr(at, err.find('\n', at) - at);
      // rfind with position 0 tests for a prefix: the line must begin with where followed by ": "
      // and hold the expected words somewhere in it.
      named = named || (line.rfind(std::string(c.where) + ": ", 0) == 0 && line.find(c.says) != std::string::npos);
      if (err.find('\n', at) == std::string::npos) break;
    }
    EXPECT_TRUE(named) << err;
  }
}

// The bytes of a text in a wide encoding, with or without its byte-order mark.
template <typename Char>
std::string Wide(std::basic_string_view<Char> text, bool bigEndian, bool mark) {
  // The mark 0xFEFF goes first when asked for, then the text's code units.
  std::basic_string<Char> units = mark ? std::basic_string<Char>(1, Char(0xFEFF)) : std::basic_string<Char>();
  units += text;
  std::string bytes;
  for (Char u : units) {
    for (size_t k = 0; k < sizeof(Char); ++k) {
      // Each unit is split into bytes high first or low first. For こ, U+3053, little-endian UTF-16
      // gives 0x53 0x30, and big-endian gives 0x30 0x53.
      const size_t shift = 8 * (bigEndian ? sizeof(Char) - 1 - k : k);
      bytes.push_back(static_cast<char>((static_cast<uint32_t>(u) >> shift) & 0xFF));
    }
  }
  return bytes;
}

// tolvc reads a source in the encoding it is in, or refuses it by name or where it breaks: the
// bytes of the file, the exit status, what standard error says ("" nothing), and for a file
// that compiles the first text of its image (UTF-8).
TEST_F(CompileDriver, TolvcReadsEachEncodingOnPurpose) {
  const std::u16string_view u16 = u"@BG A\nこんにちは\n";
  const std::u32string_view u32 = U"@BG A\nこんにちは\n";
  const std::string sjis = Utf8ToSjis("@BG A\nこんにちは\n");
  const struct {
    const char* name;
    std::string bytes;
    int status;
    const char* says;
    const char* text;
  } kCases[] = {
      {"UTF-8", "@BG A\nこんにちは\n", 0, "", "こんにちは"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF@BG A\nこんにちは\n", 0, "", "こんにちは"},
      {"Shift-JIS", sjis, 0, "", "こんにちは"},
      {"Shift-JIS, half-width katakana that pair as UTF-8", Utf8ToSjis("ﾃｽﾄ です\n"), 0, "", "ﾃｽﾄ です"},
      {"Shift-JIS with a kanji and a kana that read as UTF-8", Utf8ToSjis("縺あの話\n") + sjis, 0, "", "縺あの話"},
      {"UTF-8 and a Latin-1 letter in a comment", "@BG A\nこんにちは\n; caf\xE9 au lait\nさようなら\n", 1,
       "t.txt:3:6: the byte 0xE9 is not UTF-8, while the file reads as UTF-8", nullptr},
      {"UTF-8 and a Windows-1252 quote ending a line", "\x93quoted\x94\nこんにちは\n", 1,
       "t.txt:1:1: the byte 0x93 is not UTF-8", nullptr},
      {"UTF-8 mark and a Latin-1 letter", "\xEF\xBB\xBF@BG A\nno\xEBl\n", 1,
       "t.txt:2:3: the byte 0xEB is not UTF-8, while the file reads as UTF-8 (it begins with the UTF-8 mark)",
       nullptr},
      {"UTF-16 LE with its mark", Wide(u16, false, true), 1, "t.txt: the file is UTF-16 (little-endian) text", nullptr},
      {"UTF-16 BE with its mark", Wide(u16, true, true), 1, "t.txt: the file is UTF-16 (big-endian) text", nullptr},
      {"UTF-16 LE", Wide(u16, false, false), 1, "t.txt: the file is UTF-16 (little-endian) text", nullptr},
      {"UTF-16 BE", Wide(u16, true, false), 1, "t.txt: the file is UTF-16 (big-endian) text", nullptr},
      {"UTF-32 LE with its mark", Wide(u32, false, true), 1, "t.txt: the file is UTF-32 (little-endian) text", nullptr},
      {"UTF-32 BE", Wide(u32, true, false), 1, "t.txt: the file is UTF-32 (big-endian) text", nullptr},
      {"UTF-32 LE", Wide(u32, false, false), 1, "t.txt: the file is UTF-32 (little-endian) text", nullptr},
      {"a NUL in the text", std::string("@BG A\nabc\0def\n", 14), 1, "t.txt:2:4: a NUL byte", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(root + "/t.txt", c.bytes);
    // The old image is removed, so a row's image check can only see what this run wrote.
    fs::remove(root + "/t.CMP");
    std::string err;
    EXPECT_EQ(RunTolvc(root, "t.txt", &err), c.status) << err;
    if (*c.says == '\0') {
      EXPECT_EQ(err, "");
    } else {
      // The expected message must be a prefix of standard error; later lines are not checked.
      EXPECT_EQ(err.rfind(c.says, 0), 0u) << err;
    }
    if (!c.text) continue;
    Bytes bytes = ReadBytes(root + "/t.CMP");
    ScriptImage image;
    ASSERT_TRUE(ParseScriptImage(bytes.data(), bytes.size(), &image));
    std::vector<std::string> texts;
    for (const std::string& t : image.strings) texts.push_back(SjisToUtf8(t));
    // Strings are converted back from Shift-JIS, so the text must have come through the file's
    // decoding unchanged.
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.text), texts.end()) << testing::PrintToString(texts);
  }
}

// No script of the sample game, saved as Shift-JIS, reads as anything else: the Japanese of a
// real game never passes for UTF-8.
TEST_F(CompileDriver, ShiftJisScriptsStayShiftJis) {
  // acceptUtf8 lets the reader take a file as UTF-8, yet each sample must still read exactly as it
  // does with default settings.
  CompilerSettings tools;
  tools.acceptUtf8 = true;
  int files = 0;
  for (const char* dir : {"/demo/scripts", "/demo/defs"}) {
    for (const auto& e : fs::directory_iterator(std::string(TOLV_SOURCE_DIR) + dir)) {
      const std::string sjis = Utf8ToSjis(ReadFile(e.path()));
      // Each sample must survive the round trip to Shift-JIS, so the file written below holds the
      // same text.
      ASSERT_EQ(SjisToUtf8(sjis), ReadFile(e.path())) << e.path();
      WriteFile(root + "/s.txt", sjis);
      std::vector<std::string> lines, asSjis;
      std::vector<SourceProblem> problems;
      ASSERT_TRUE(ReadSourceLines(root + "/s.txt", tools, &lines, &problems)) << e.path();
      ASSERT_TRUE(ReadSourceLines(root + "/s.txt", CompilerSettings{}, &asSjis)) << e.path();
      EXPECT_EQ(lines, asSjis) << e.path();
      ++files;
    }
  }
  // More than 10 files are required, so an empty or missing folder cannot pass.
  EXPECT_GT(files, 10);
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
  // The jumps that land, and the library script, must draw no message at all.
  for (const char* fine : {"_start.txt:1:", "_start.txt:2:", "lib.txt"}) EXPECT_EQ(err.find(fine), std::string::npos) << err;
  // With errors, mkgame writes no script volume.
  EXPECT_FALSE(fs::exists(root + "/game/tv_scr.tvx"));
}

}  // namespace
