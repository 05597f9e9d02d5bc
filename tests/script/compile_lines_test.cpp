// Whole sources to code bytes, written out by hand from the record layouts: line kinds, text
// endings and implicit waits, labels, blocks and options, data mode, and the errors.
#include <gtest/gtest.h>

#include "../fixtures/compile_helpers.h"
#include "script/Bytecode.h"

namespace {

// Checks the compiler's output byte for byte against code worked out by hand from the record
// layouts. Each record is two bytes that follow its source line, a length byte, then that many
// bytes of opcode and operands. CompileUtf8 converts the lines to Shift-JIS, compiles them and
// returns the code, strings, labels and "LINE:" messages, and RecordStarts walks records by their
// length bytes. Most tests are tables of cases, each under SCOPED_TRACE so a failure names its
// case. WaitMode gives settings that differ from the defaults only in the implicit wait mode.
CompilerSettings WaitMode(int v) {
  CompilerSettings s;
  s.implicitWaitMode = v;
  return s;
}

// A text line becomes opcode 1 with a two-byte string index, then a wait record on the next line's
// number. Mode 0 puts 4 there, mode 1 puts 0, and mode 2 puts 0 but makes a following blank line a
// 4. In mode 0 a blank line is opcode 3 instead. A trailing backslash or yen removes the wait, and
// every source ends with END (opcode 31) and a lone 0 byte.
TEST(CompileLines, TextLinesAndImplicitWaits) {
  struct Case {
    const char* name;
    std::vector<std::string> source;
    int waitMode;
    Bytes code;
    std::vector<std::string> strings;
  };
  // A lone backslash yields no text record and no string, only the page wait. The last case shows
  // string sharing: "aBC" reuses index 0 and the first spelling, "Abc", is kept.
  const Case cases[] = {
      {"two texts", {"A", "B"}, 0,
       {0, 0, 3, 1, 0, 0,  1, 0, 1, 4,  1, 0, 3, 1, 1, 0,  2, 0, 1, 4,  2, 0, 1, 31,  0},
       {"A", "B"}},
      {"two texts, waits off", {"A", "B"}, 1,
       {0, 0, 3, 1, 0, 0,  1, 0, 1, 0,  1, 0, 3, 1, 1, 0,  2, 0, 1, 0,  2, 0, 1, 31,  0},
       {"A", "B"}},
      {"blank after text is the wait", {"A", "", "B"}, 2,
       {0, 0, 3, 1, 0, 0,  1, 0, 1, 0,  1, 0, 1, 4,  2, 0, 3, 1, 1, 0,  3, 0, 1, 0,  3, 0, 1, 31,  0},
       {"A", "B"}},
      {"blank after text, mode 0", {"A", ""}, 0,
       {0, 0, 3, 1, 0, 0,  1, 0, 1, 4,  1, 0, 1, 3,  2, 0, 1, 31,  0},
       {"A"}},
      {"yen and backslash endings", {"A\\", "B￥", "C"}, 0,
       {0, 0, 3, 1, 0, 0,  1, 0, 3, 1, 1, 0,  2, 0, 3, 1, 2, 0,  3, 0, 1, 4,  3, 0, 1, 31,  0},
       {"A", "B", "C"}},
      // The second byte of "ソ" is 0x5C: the character stays and the wait comes.
      {"so keeps its wait", {"ソ"}, 0, {0, 0, 3, 1, 0, 0,  1, 0, 1, 4,  1, 0, 1, 31,  0}, {"ソ"}},
      // The byte before the backslash decides: "＝" ends in 0x81, a lead-byte value, so it stays
      // and the wait comes; "ア" ends in 0x41.
      {"backslash after a trail byte of lead value", {"＝\\"}, 0, {0, 0, 3, 1, 0, 0,  1, 0, 1, 4,  1, 0, 1, 31,  0}, {"＝\\"}},
      {"backslash after a plain trail byte", {"ア\\"}, 0, {0, 0, 3, 1, 0, 0,  1, 0, 1, 31,  0}, {"ア"}},
      {"a lone backslash is a page wait", {"\\"}, 0, {0, 0, 1, 4,  1, 0, 1, 31,  0}, {}},
      {"case-insensitive sharing", {"Abc\\", "aBC\\"}, 0,
       {0, 0, 3, 1, 0, 0,  1, 0, 3, 1, 0, 0,  2, 0, 1, 31,  0}, {"Abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompileRun run = CompileUtf8(c.source, WaitMode(c.waitMode));
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.strings, c.strings);
    EXPECT_TRUE(run.messages.empty());
    // The count returned is source lines, not records: waits and the END record add records but no
    // lines, so {"A","B"} gives 2.
    EXPECT_EQ(run.sourceLines, static_cast<int32_t>(c.source.size()));
  }
}

// Lines beginning ";;", "/" or "#" become comment records stored upper-cased, and so do speaker
// names. "//" cuts the line and keeps the blank before it, while ";;" cuts it along with that
// blank. After ">", a "$" and digit in half or full width is a preset speaker with the digit as
// operand, but "$4" is kept as a named speaker.
TEST(CompileLines, LinePreparationAndKinds) {
  struct Case {
    const char* line;
    Bytes record;  // opcode and operands of line 0's record
    std::vector<std::string> strings;
  };
  // Both "<" and "●" start an option. An option without parentheses still carries the same
  // condition bytes as "<Yes". An empty option gets string index 0xFF 0xFF, and an unclosed "("
  // keeps the whole rest as the option text.
  const Case cases[] = {
      {"   \t  text\\", {kOpText, 0, 0}, {"  text"}},
      {"// note", {kOpBlank}, {}},
      {"text // note\\", {kOpText, 0, 0}, {"text "}},
      {"text;;note\\", {kOpText, 0, 0}, {"text"}},
      {";; note", {kOpComment, 0, 0}, {";; NOTE"}},
      {"/ note", {kOpComment, 0, 0}, {"/ NOTE"}},
      {"=", {kOpClickWait}, {}},
      {"!V1=1", {kOpStatement, 0, 1, kTokenEqual, kTokenByte, 1, kTokenEnd}, {}},
      {">$1", {kOpPresetSpeaker, 1}, {}},
      {">＄３", {kOpPresetSpeaker, 3}, {}},
      {">$4", {kOpSpeaker, 0, 0}, {"$4"}},
      {">Taro", {kOpSpeaker, 0, 0}, {"TARO"}},
      {"<Yes", {kOpOption, 0, 0, 0, 0, kTokenEqual, 0, 0, kTokenEnd}, {"Yes"}},
      {"●Yes", {kOpOption, 0, 0, 0, 0, kTokenEqual, 0, 0, kTokenEnd}, {"Yes"}},
      {"<(V2>3)No", {kOpOption, 0, 0, 0, 2, kTokenGreater, kTokenByte, 3, kTokenEnd}, {"No"}},
      {"<(V2>3", {kOpOption, 0, 0, kTokenEnd}, {"(V2>3"}},
      {"<", {kOpOption, 0xFF, 0xFF, 0, 0, kTokenEqual, 0, 0, kTokenEnd}, {}},
      {"#note", {kOpComment, 0, 0}, {"#NOTE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CompileRun run = CompileUtf8({c.line});
    ASSERT_GE(run.code.size(), 3u);
    // Skips the two line bytes and the length byte at index 2, then takes as many bytes as that
    // length gives.
    Bytes record(run.code.begin() + 3, run.code.begin() + 3 + run.code[2]);
    EXPECT_EQ(record, c.record);
    EXPECT_EQ(run.strings, c.strings);
    // An option alone belongs to no block command, which is refused; so is a "(" that no ")" closes.
    const std::string_view line = c.line;
    // Worked: "<(V2>3)No" expects one message and "<(V2>3" expects two, while non-option lines
    // expect none.
    const bool unclosed = line.substr(0, 2) == "<(" && line.find(')') == std::string_view::npos;
    EXPECT_EQ(run.messages.size(), c.record[0] == kOpOption ? 1u + unclosed : 0u);
  }
}

TEST(CompileLines, NamePlates) {
  struct Case {
    int mode;
    const char* line;
    Bytes record;
    std::vector<std::string> strings;
  };
  const Case cases[] = {
      {1, "【太郎】こんにちは", {kOpSpeaker, 0, 0}, {"太郎"}},
      {1, "【太郎", {kOpSpeaker, 0, 0}, {"太郎"}},
      {2, "【太郎】", {kOpSpeaker, 0, 0}, {"【太郎】"}},
      {0, "【太郎】\\", {kOpText, 0, 0}, {"【太郎】"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CompilerSettings s;
    s.namePlateMode = c.mode;
    CompileRun run = CompileUtf8({c.line}, s);
    Bytes record(run.code.begin() + 3, run.code.begin() + 3 + run.code[2]);
    EXPECT_EQ(record, c.record);
    EXPECT_EQ(run.strings, c.strings);
  }
}

TEST(CompileLines, Macros) {
  CompilerSettings s;
  s.globalMacroNames = {"#HERO"};
  s.globalMacroValues = {"Taro"};
  // The file's own macro takes effect from the next line; the first occurrence only is replaced.
  CompileRun run = CompileUtf8({"#WHO someone", "I am #WHO, with #HERO and #HERO\\"}, s);
  // The "#WHO someone" line is itself a comment record, and its string is upper-cased like other
  // comments.
  Bytes expect = {0, 0, 3, kOpComment, 0, 0,  1, 0, 3, kOpText, 1, 0,  2, 0, 1, 31,  0};
  EXPECT_EQ(run.code, expect);
  EXPECT_EQ(run.strings, (std::vector<std::string>{"#WHO SOMEONE", "I am someone, with Taro and #HERO"}));

  CompilerSettings fromDef;
  // The first line is skipped. A "#" line with a name and a value, split by a tab or a space,
  // gives a macro whose value keeps its inner spaces. "#C" has no value and is ignored, as are
  // lines not starting with "#".
  ReadGlobalMacros({"first line is not read", "#A\tone", "#B two words", "not a macro", "#C"}, fromDef);
  EXPECT_EQ(fromDef.globalMacroNames, (std::vector<std::string>{"#A", "#B"}));
  EXPECT_EQ(fromDef.globalMacroValues, (std::vector<std::string>{"one", "two words"}));
}

TEST(CompileLines, Labels) {
  CompileRun run = CompileUtf8({":Top", "@GO top", ":TOP"});
  Bytes expect = {0, 0, 2, kOpLabel, 0,  1, 0, 3, kOpGo, 0, 0,  2, 0, 2, kOpLabel, 0,  3, 0, 1, 31,  0};
  EXPECT_EQ(run.code, expect);
  EXPECT_EQ(run.labels, std::vector<std::string>{"Top"});
  EXPECT_EQ(run.labelOffsets, std::vector<int32_t>{5});  // the record after the label's own
  EXPECT_EQ(run.messages, std::vector<std::string>{"2:重複定義TOP"});

  std::vector<std::string> many;
  for (int k = 0; k <= 256; ++k) many.push_back(":L" + std::to_string(k));
  run = CompileUtf8(many);
  EXPECT_EQ(run.labels.size(), 256u);
  EXPECT_EQ(run.messages, std::vector<std::string>{"256:ラベル数が256超L256"});
  // The refused label's record stays in place so the record chain stays intact, but it carries
  // kOpNone.
  size_t last = RecordStarts(run.code)[256];
  EXPECT_EQ(run.code[last + 3], kOpNone);
}

TEST(CompileLines, SelectBlockWithOptions) {
  // Worked by hand: the option offsets point at the option records, the last at the "}" record.
  CompileRun run = CompileUtf8({"Hello", "@SELECT V1", "{", "<Yes", "!V2=1", "<(V3=1)No", "}"});
  // Offsets are two bytes, low byte first, so "30, 0" is 30. Each "{" stores a kind and the offset
  // just past its "}". Strings are "Hello" 0, "Yes" 1 and "No" 2, which the option records index.
  Bytes expect = {
      0, 0, 3, 1, 0, 0,                                    // 0: text
      1, 0, 1, 0,                                          // 6: implicit wait, dropped for the choices
      1, 0, 10, 33, 1, 0, 2, 30, 0, 52, 0, 64, 0,          // 10: SELECT V1, 2 options, "}" at 64
      2, 0, 4, 8, 0, 71, 0,                                // 23: "{" kind 0, end 71
      3, 0, 9, 10, 1, 0, 0, 0, 0xF5, 0, 0, 0xFF,           // 30: <Yes
      4, 0, 7, 6, 0, 2, 0xF5, 0xEB, 1, 0xFF,               // 42: !V2=1
      5, 0, 9, 10, 2, 0, 0, 3, 0xF5, 0xEB, 1, 0xFF,        // 52: <(V3=1)No
      6, 0, 4, 9, 0, 30, 0,                                // 64: "}" target = block body
      7, 0, 1, 31,                                         // 71: appended END
      0};
  EXPECT_EQ(run.code, expect);
  EXPECT_TRUE(run.messages.empty());
}

// Each block here closes with no options or has no condition that can be met, so the expected
// refusal count is 1 for those cases. Only the SWITCH case and the CLS case expect none.
TEST(CompileLines, BlockCommandsAndDroppedWait) {
  struct Case {
    const char* name;
    std::vector<std::string> source;
    int waitMode;
    Bytes code;
    size_t refusals = 0;  // the blocks here are cut short to show the bytes: nothing to choose
  };
  // The SWITCH record is opcode 42 with count 2, then the option offsets 18 and 30 and the "}"
  // offset 42. In the SELECT cases the count 0xFF 0xFF comes before the "}" offset.
  const Case cases[] = {
      {"switch, options indented by tabs", {"@SWITCH", "{", "\t<A", "\t<B", "}"}, 0,
       {0, 0, 8, 42, 2, 18, 0, 30, 0, 42, 0,  1, 0, 4, 8, 0, 49, 0,
        2, 0, 9, 10, 0, 0, 0, 0, 0xF5, 0, 0, 0xFF,  3, 0, 9, 10, 1, 0, 0, 0, 0xF5, 0, 0, 0xFF,
        4, 0, 4, 9, 0, 18, 0,  5, 0, 1, 31,  0}},
      {"cjmp default variable", {"@CJMP", "{", "}"}, 0,
       {0, 0, 6, 52, 0x0E, 0xCF, 0, 16, 0,  1, 0, 4, 8, 0, 23, 0,  2, 0, 4, 9, 0, 16, 0,  3, 0, 1, 31,  0}, 1},
      {"clickmap name", {"@CLICKMAP map1", "{", "}"}, 0,
       {0, 0, 6, 34, 0, 0, 0, 16, 0,  1, 0, 4, 8, 0, 23, 0,  2, 0, 4, 9, 0, 16, 0,  3, 0, 1, 31,  0}, 1},
      // The implicit wait before a SELECT is dropped whatever the configuration says.
      {"select after text, mode 0", {"T", "@SELECT"}, 0,
       {0, 0, 3, 1, 0, 0,  1, 0, 1, 0,  1, 0, 6, 33, 0xFF, 0xFF, 0, 19, 0,  2, 0, 1, 31,  0}, 1},
      {"select after text, mode 1", {"T", "@SELECT"}, 1,
       {0, 0, 3, 1, 0, 0,  1, 0, 1, 0,  1, 0, 6, 33, 0xFF, 0xFF, 0, 19, 0,  2, 0, 1, 31,  0}, 1},
      {"select after text, mode 2", {"T", "@SELECT"}, 2,
       {0, 0, 3, 1, 0, 0,  1, 0, 1, 0,  1, 0, 6, 33, 0xFF, 0xFF, 0, 19, 0,  2, 0, 1, 31,  0}, 1},
      {"page wait kept before other commands", {"T", "@CLS"}, 0,
       {0, 0, 3, 1, 0, 0,  1, 0, 1, 4,  1, 0, 1, 84,  2, 0, 1, 31,  0}},
      // Only the record just before SELECT loses its wait: here the blank line's.
      {"select after text and blank, mode 2", {"T", "", "@SELECT"}, 2,
       {0, 0, 3, 1, 0, 0,  1, 0, 1, 0,  1, 0, 1, 0,  2, 0, 6, 33, 0xFF, 0xFF, 0, 23, 0,  3, 0, 1, 31,  0}, 1},
      {"select after text and blank, mode 0", {"T", "", "@SELECT"}, 0,
       {0, 0, 3, 1, 0, 0,  1, 0, 1, 4,  1, 0, 1, 0,  2, 0, 6, 33, 0xFF, 0xFF, 0, 23, 0,  3, 0, 1, 31,  0}, 1},
      {"select after a comment keeps the wait", {"T", ";c", "@SELECT"}, 0,
       {0, 0, 3, 1, 0, 0,  1, 0, 1, 4,  1, 0, 3, 2, 1, 0,  2, 0, 6, 33, 0xFF, 0xFF, 0, 25, 0,
        3, 0, 1, 31,  0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompileRun run = CompileUtf8(c.source, WaitMode(c.waitMode));
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.messages.size(), c.refusals);
  }
}

// "{" has kind 1 after IF or ELSE and kind 2 after LOOP. Its end offset is the record after its
// "}". IF's block ends at 28, which is the ELSE record.
TEST(CompileLines, IfElseLoopBlocks) {
  CompileRun run = CompileUtf8(
      {"@IF V1=0", "{", "\\", "}", "@ELSE", "{", "=", "}", "@LOOP V1<3", "{", "!V1=V1+1", "}"});
  // A LOOP's "}" points back at the LOOP record (50) so that the condition is tested again. An IF
  // or ELSE "}" points at its own block's first record.
  Bytes expect = {
      0, 0, 7, 29, 0, 1, 0xF5, 0xEB, 0, 0xFF,         // 0: IF
      1, 0, 4, 8, 1, 28, 0,                           // 10: "{" kind 1, end 28
      2, 0, 1, 4,                                     // 17
      3, 0, 4, 9, 1, 17, 0,                           // 21: "}" target 17
      4, 0, 1, 30,                                    // 28: ELSE
      5, 0, 4, 8, 1, 50, 0,                           // 32
      6, 0, 1, 5,                                     // 39
      7, 0, 4, 9, 1, 39, 0,                           // 43
      8, 0, 7, 41, 0, 1, 0xF9, 0xEB, 3, 0xFF,         // 50: LOOP
      9, 0, 4, 8, 2, 87, 0,                           // 60: "{" kind 2
      10, 0, 10, 6, 0, 1, 0xF5, 0, 1, 0xEE, 0xEB, 1, 0xFF,  // 67
      11, 0, 4, 9, 2, 50, 0,                          // 80: "}" back to the LOOP record
      12, 0, 1, 31,                                   // 87
      0};
  EXPECT_EQ(run.code, expect);
  EXPECT_TRUE(run.messages.empty());
}

TEST(CompileLines, NestingErrorsAndGoingOn) {
  std::vector<std::string> source;
  for (int k = 0; k < 10; ++k) source.push_back("{");
  for (int k = 0; k < 10; ++k) source.push_back("}");
  source.push_back("after\\");
  CompileRun run = CompileUtf8(source);
  EXPECT_EQ(run.messages, (std::vector<std::string>{"9:ブロックネストが10段を超えた。{",
                                                    "19:ブロック { } がおかしい。}"}));
  // 22 records: 21 source lines plus the appended END. The refused braces stay as kOpNone records.
  std::vector<size_t> starts = RecordStarts(run.code);
  ASSERT_EQ(starts.size(), 22u);
  EXPECT_EQ(run.code[starts[9] + 3], kOpNone);
  EXPECT_EQ(run.code[starts[19] + 3], kOpNone);
  EXPECT_EQ(run.code[starts[20] + 3], kOpText);  // compilation went on
  EXPECT_EQ(run.code[starts[21] + 3], kOpEnd);

  // A "{" never closed is reported where it stands.
  run = CompileUtf8({"{", "x\\"});
  EXPECT_EQ(run.messages, std::vector<std::string>{"0:ブロック { } がおかしい。{  (this '{' is never closed: add its '}')"});
}

// A hundred "+1" push the statement past the 255 bytes one length byte can describe, so the record
// is replaced by a kOpNone record.
TEST(CompileLines, LimitsAreErrorsNotOverruns) {
  // A record past 255 bytes becomes a no-op record; the code stays framed.
  std::string longExpr = "!V1=1";
  for (int k = 0; k < 100; ++k) longExpr += "+1";
  CompileRun run = CompileUtf8({longExpr, "ok\\"});
  EXPECT_EQ(run.messages, std::vector<std::string>{"0:コマンドが長すぎる"});
  Bytes expect = {0, 0, 1, kOpNone,  1, 0, 3, kOpText, 0, 0,  2, 0, 1, 31,  0};
  EXPECT_EQ(run.code, expect);

  // More code than a slot holds: reported once, whole lines kept, the code ends with its 0.
  std::string expr = "!V1=1";
  for (int k = 0; k < 80; ++k) expr += "+1";
  // Three hundred long statements overflow the code limit. Lines past it are dropped whole,
  // including ":late", so no label is recorded. The check on end means the last record's header
  // and body, plus the final 0, add up exactly to the size.
  std::vector<std::string> big(300, expr);
  big.push_back(":late");
  run = CompileUtf8(big);
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_NE(run.messages[0].find("60000"), std::string::npos);
  EXPECT_LE(run.code.size(), kMaxCodeSize);
  EXPECT_EQ(run.code.back(), 0);
  size_t end = RecordStarts(run.code).back();
  EXPECT_EQ(end + 3 + run.code[end + 2] + 1, run.code.size());
  EXPECT_TRUE(run.labels.empty());

  // More options than forward offsets can be pending: reported, the count matches what was reserved.
  std::vector<std::string> wide = {"@SWITCH", "{"};
  // 120 options exceed the 100 pending offsets. Worked: 1 opcode + 1 count + 99 two-byte option
  // offsets + 2 for the closing offset gives a length byte of 202.
  for (int k = 0; k < 120; ++k) wide.push_back("<o" + std::to_string(k));
  wide.push_back("}");
  run = CompileUtf8(wide);
  ASSERT_FALSE(run.messages.empty());
  EXPECT_NE(run.messages[0].find("100"), std::string::npos);
  EXPECT_EQ(run.code[4], 99);  // 99 options + the closing offset fill the 100 places
  EXPECT_EQ(run.code[2], 1 + 1 + 2 * 99 + 2);
}

// A "#RULE_" marker switches the rest of the file to data mode. In that mode lines only become
// strings, upper-cased, and the code emits no further records. ETC drops ";" lines and cuts at
// "//". DIC keeps empty lines and cuts at ";;", while SPR drops its marker, empty lines and
// comment-only lines.
TEST(CompileLines, DataMode) {
  struct Case {
    const char* name;
    std::vector<std::string> source;
    Bytes code;
    std::vector<std::string> strings;
  };
  // When records come before the marker, the code ends right after them with the 0 byte and no END
  // record, and "@END" is appended to the strings.
  const Case cases[] = {
      {"etc", {"#RULE_ETC", "a,1", ";note", "b,2 // x"}, {0}, {"#RULE_ETC", "A,1", "B,2 "}},
      {"dic keeps empty lines", {"#RULE_DIC", "", "\tx;;y", "x"}, {0}, {"#RULE_DIC", "", "X", "X"}},
      {"spr marker dropped", {"#RULE_SPR", "", "a", "//only"}, {0}, {"A"}},
      {"records before the marker", {"text\\", "#RULE_BG2", "a"},
       {0, 0, 3, 1, 0, 0, 0}, {"text", "#RULE_BG2", "A", "@END"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompileRun run = CompileUtf8(c.source);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.strings, c.strings);
  }
}

// The ETC marker is kept as a string, so it plus 65534 lines fill 65535 strings. The last line,
// 65535, is refused.
TEST(CompileLines, DataModeStringCountFitsTheHeader) {
  std::vector<std::string> source = {"#RULE_ETC"};
  for (int k = 0; k < 65535; ++k) source.push_back("k" + std::to_string(k));  // 65536 lines in all
  CompileRun run = CompileUtf8(source);
  EXPECT_EQ(run.strings.size(), 65535u);
  ASSERT_FALSE(run.messages.empty());
  EXPECT_EQ(run.messages[0], "65535:文字列が多すぎる。");
}

TEST(CompileLines, FullWidthSpaceIsNotADelimiter) {
  // The trail byte of "　" is 0x40, an "@" only to a byte search.
  CompileRun run = CompileUtf8({"@IF V1=1　", "@IF V1=1　@BG pic", "<(V1=1　)はい　"});
  // The second source line gives two records, IF and BG. That makes five in all, with END. The
  // option keeps its trailing full-width space in the text, and the space inside its parentheses
  // leaves the condition unchanged.
  std::vector<size_t> starts = RecordStarts(run.code);
  ASSERT_EQ(starts.size(), 5u);
  Bytes cond = {kOpIf, 0, 1, 0xF5, 0xEB, 1, 0xFF};
  EXPECT_EQ(Bytes(run.code.begin() + 3, run.code.begin() + 3 + run.code[2]), cond);
  EXPECT_EQ(Bytes(run.code.begin() + starts[1] + 3, run.code.begin() + starts[2]), cond);
  EXPECT_EQ(Bytes(run.code.begin() + starts[2] + 3, run.code.begin() + starts[3]),
            (Bytes{kOpBg, 1, 0, 0}));
  EXPECT_EQ(Bytes(run.code.begin() + starts[3] + 3, run.code.begin() + starts[4]),
            (Bytes{kOpOption, 1, 0, 0, 1, 0xF5, 0xEB, 1, 0xFF}));
  EXPECT_EQ(run.strings, (std::vector<std::string>{"PIC", "はい　"}));
}

}  // namespace
