// Command lines, expressions and variable parameters to bytes, written out by hand from the
// operand layouts; and the framing of every keyword's record against the shared layouts.
#include <gtest/gtest.h>

#include <cstring>

#include "../fixtures/compile_helpers.h"
#include "script/Bytecode.h"

namespace {

// Opcode and operands of line 0's first record.
Bytes FirstRecord(const CompileRun& run) {
  if (run.code.size() < 4) return {};
  return Bytes(run.code.begin() + 3, run.code.begin() + 3 + run.code[2]);
}

// Each line is compiled alone, and only its first record and the string table are checked. Worked
// for the effect rule: 300 gives 300 / 100 + 127 = 130, and 12799 gives 127 + 127 = 254. 12900
// would give 256, so it is held at 255.
TEST(CompileCommands, EveryParameterKind) {
  struct Case {
    const char* line;
    Bytes record;
    std::vector<std::string> strings;
  };
  // String operands are two-byte little-endian indexes into the table, or 0xFF 0xFF when there is
  // none, as for a bare @MASK. Numbers are little-endian too, so 500 is 0xF4 0x01 and -3 is 0xFD
  // 0xFF. Some spellings share a record: GAMEOVER compiles as GAME, and RETURN as END.
  const Case cases[] = {
      // Effects: unchanged up to 128, v / 100 + 127 above, 255 past that; 1 when missing.
      {"@BG pic,300", {16, 130, 0, 0}, {"PIC"}},
      {"@BG pic,12900", {16, 255, 0, 0}, {"PIC"}},
      {"@BG pic,12799", {16, 254, 0, 0}, {"PIC"}},
      {"@BG pic,128", {16, 128, 0, 0}, {"PIC"}},
      {"@BG pic", {16, 1, 0, 0}, {"PIC"}},
      {"@BG pic,0", {16, 0, 0, 0}, {"PIC"}},
      {"*gra  Pic , 5", {16, 5, 0, 0}, {"PIC"}},
      {"@BGKEEP pic,5", {17, 5, 0, 0}, {"PIC"}},
      {"@OVR ov,200", {56, 129, 0, 0}, {"OV"}},
      {"@CLRS 300", {19, 130}, {}},
      {"@CLRB", {19, 1}, {}},
      {"@UPDATE", {79, 0}, {}},
      {"@UPDATE 300", {79, 130}, {}},
      // Standing characters: digits set the effect, every other field (empty too) is a picture.
      {"@SPR a,b,3", {18, 3, 2, 0, 0, 1, 0}, {"A", "B"}},
      {"@SPR a,,b", {18, 1, 3, 0, 0, 0xFF, 0xFF, 1, 0}, {"A", "B"}},
      {"@SPR -,b", {18, 1, 2, 0, 0, 1, 0}, {"-", "B"}},
      {"@SPR", {18, 1, 0}, {}},
      // Strings: whole Q or field 0, upper-cased, shared.
      {"@CV v001", {20, 0, 0}, {"V001"}},
      {"@SE se,1", {21, 0, 0}, {"SE"}},
      {"@SELOOP s,2", {22, 0, 0, 2}, {"S"}},
      {"@SEOFF 3", {23, 3}, {}},
      {"@XFADE x", {24}, {}},
      {"@MUSIC -3", {25, 0xFD, 0xFF}, {}},
      {"@JMP scr:lab", {26, 0, 0, 0}, {"SCR:LAB"}},
      {"@CHAIN scr", {26, 1, 0, 0}, {"SCR"}},
      {"@CALL s", {27, 0, 0}, {"S"}},
      {"@ELSE", {30}, {}},
      {"@END", {31}, {}},
      {"@RETURN", {31}, {}},
      {"@STOP", {32}, {}},
      {"@SHAKE 1,20,30", {35, 1, 20, 0, 30, 0}, {}},
      {"@WIN_OPEN 500", {36, 0xF4, 1}, {}},
      {"@WIN_CLOSE 500", {37, 0xF4, 1}, {}},
      {"@SLEEP $3E8", {38, 0xE8, 3}, {}},
      {"@UNTIL cv", {39, 1}, {}},
      {"@UNTIL SE", {39, 2}, {}},
      {"@UNTIL", {39, 0}, {}},
      {"@GAMEINIT", {40}, {}},
      {"@GAMECLR", {49}, {}},
      {"@GAME", {78}, {}},
      {"@GAMEOVER", {78}, {}},
      {"@LOOP", {41, 0, 0, 0xF5, 0, 0, 0xFF}, {}},
      {"@BRING fast,1,2", {43, 0, 2, 1, 2}, {}},
      {"@BRING 1,,2", {43, 1, 1, 1}, {}},
      {"@BRING slow,1,2,3,4", {43, 2, 3, 1, 2, 3}, {}},
      {"@TITLE Chapter", {44, 0, 0}, {"CHAPTER"}},
      {"@SAVECTRL 2", {45, 2}, {}},
      {"@MASK", {46, 0xFF, 0xFF}, {}},
      {"@MASK r1", {46, 0, 0}, {"R1"}},
      {"@MAP m", {47, 0, 0}, {"M"}},
      {"@DBG_MODE 1", {48, 1}, {}},
      {"@EXITGAME", {50}, {}},
      {"@LOAD 3", {51, 3}, {}},
      {"@SETNAME", {53, 0, 0, 0}, {""}},
      {"@SETNAME Who,2", {53, 0, 0, 2}, {"WHO"}},
      {"@CONFIG", {54}, {}},
      {"@VIEWER 2", {55, 2}, {}},
      {"@WATCH on", {57, 255}, {}},
      {"@WATCH OFF", {57, 254}, {}},
      {"@WATCH 2,S10", {57, 2, 0x12, 0xCF}, {}},
      {"@WATCH 254,S10", {57, 254}, {}},
      {"@OBJ_SET 1,pic,10,-20,5", {59, 1, 0, 0, 10, 0, 0xEC, 0xFF, 5}, {"PIC"}},
      {"@OBJ_DEL -1", {60, 255}, {}},
      {"@OBJ_DEL 3", {60, 3}, {}},
      {"@OBJ_IN 2,100,3,4,5", {61, 0, 2, 100, 0, 3, 0, 4, 0, 5, 0}, {}},
      {"@OBJ_OUT 2,100,3,4,5", {61, 1, 2, 100, 0, 3, 0, 4, 0, 5, 0}, {}},
      {"@OBJ_MOV 2", {61, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
      {"@ANIM op", {65, 0, 0}, {"OP"}},
      {"@MAINTENANCE 2", {66, 2}, {}},
      {"@BREAK", {67}, {}},
      {"@MAKE_MASK 5", {68, 5}, {}},
      {"@TW_SET 1", {69, 1}, {}},
      {"@WEB Example.com/A b", {70, 0, 0}, {"Example.com/Ab"}},
      {"@WEB ", {70, 0xFF, 0xFF}, {}},
      {"@WEB https://Example.com/a//b // note", {70, 0, 0}, {"https://Example.com/a"}},  // "//" after ":" stays
      {"@SE s//a", {21, 0, 0}, {"S"}},  // other commands are cut at any "//"
      {"@FACE f,5", {71, 5, 0, 0}, {"F"}},
      {"@FACE f,300", {71, 44, 0, 0}, {"F"}},
      {"@FACE", {71, 1, 0xFF, 0xFF}, {}},
      {"@FACE f,x", {71, 1, 0, 0}, {"F"}},
      {"@VSYNC", {72}, {}},
      {"@OBJ 1,2,3,4", {73, 4, 0x3D, 0xD7, 0x3E, 0xD7, 0x3F, 0xD7, 0x40, 0xD7}, {}},
      {"@OBJ 1", {73, 3, 0x3D, 0xD7, 0xFF, 0xFF, 0xFF, 0xFF}, {}},
      {"@OBJ V1,S2,3,4,,6", {73, 4, 1, 0, 0x0A, 0xCF, 0x3F, 0xD7, 0x40, 0xD7}, {}},
      {"@SPECIAL 7", {74, 7}, {}},
      {"@SCROLL pic,1,3", {75, 0, 0, 1, 3}, {"PIC"}},
      {"@SCROLL pic,1", {75, 0, 0, 1, 1}, {"PIC"}},
      {"@ROLLMODE 1,320,24,0", {76, 1, 0x40, 1, 24, 0, 40}, {}},
      {"@ROLLMODE 1,320,24,30", {76, 1, 0x40, 1, 24, 0, 30}, {}},
      {"@GRA_ENTRY ev01", {77, 0, 0}, {"EV01"}},
      {"@IN_SPR 1,500,2", {80, 1, 0xF4, 1, 2, 0, 0, 0}, {}},
      {"@OUT_SPR 1,500,2,3", {81, 1, 0xF4, 1, 2, 0, 3, 0}, {}},
      {"@MOV_SPR 1,500,10,20", {82, 1, 0xF4, 1, 10, 0, 20, 0}, {}},
      {"@CLICK", {83}, {}},
      {"@CLS", {84}, {}},
      {"@POS_SPR 2,10,20,30", {85, 2, 10, 0, 20, 0, 30, 0}, {}},
      {"@MFADE 500,r", {86, 0xF4, 1, 0, 0}, {"R"}},
      {"@CHAR 1,p,10,20", {87, 1, 0, 0, 10, 0, 20, 0}, {"P"}},
      {"@DEL_CHAR -5", {88, 255}, {}},
      {"@MEMCLR", {89}, {}},
      {"@MULTI s", {90, 0, 0}, {"S"}},
      {"@CHG_TW w,1,2,3,4,5,6,7,8,9,10",
       {91, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10, 0}, {"W"}},
      {"@TW_MODE 2", {92, 2}, {}},
      {"@TRANS_SPR 1,128", {93, 1, 128}, {}},
      {"@ZOOM_SPR 1,300,5", {94, 1, 0x2C, 1, 5, 0}, {}},
      {"@DICT 12", {95, 12, 0}, {}},
      {"@SAVE_THMB th", {96, 0, 0}, {"TH"}},
      {"@SAVE_THMB", {96, 0xFF, 0xFF}, {}},
      {"@LPSEFO 1000,2", {97, 0xE8, 3, 2}, {}},
      {"@BGZOOM 1500,1000,320,240", {99, 0xDC, 5, 0xE8, 3, 0x40, 1, 0xF0, 0}, {}},
      {"@LPSEFI s,1000,2", {100, 0, 0, 0xE8, 3, 2}, {"S"}},
      {"@LPSEXF s,500", {101, 0, 0, 0xF4, 1}, {"S"}},
      {"@READFLAG 1,100,70000", {102, 1, 100, 0, 0, 0, 0x70, 0x11, 1, 0}, {}},
      {"@SEENFLAG 0,a,b", {103, 0, 0, 0, 1, 0}, {"A", "B"}},
  };
  // Each row is its own call to CompileUtf8, and the expected string indexes start at 0 in every
  // row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CompileRun run = CompileUtf8({c.line});
    EXPECT_EQ(FirstRecord(run), c.record);
    EXPECT_EQ(run.strings, c.strings);
    // An ELSE alone follows no IF block: refused, and written all the same.
    EXPECT_EQ(run.messages.size(), c.record[0] == kOpElse ? 1u : 0u) << run.messages[0];
  }
}

TEST(CompileCommands, RefusedCommands) {
  struct Case {
    const char* line;
    Bytes record;
    std::vector<std::string> strings;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"@EOC", {14, 0, 0}, {"@EOC"}, {"0:Syntax: EOC"}},
      {"@nothing here", {14, 0, 0}, {"@nothing here"}, {"0:Syntax: NOTHING HERE"}},
      {"@XFADE", {14, 0, 0}, {"@XFADE"}, {"0:Syntax: XFADE"}},
      // A TAB after a keyword separates like a blank when the line is no command without it.
      {"@BG\tpic", {16, 1, 0, 0}, {"PIC"}, {}},
      {"@SE\tLOOP", {22, 0xFF, 0xFF, 0}, {}, {}},  // "SELOOP" is a command: the TAB stays removed
      // Written as the keyword's fields say, but refused: what the run would do is not what was written.
      {"@SPR a,b,c,d,e,f", {18, 1, 5, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0}, {"A", "B", "C", "D", "E"},
       {"0:SPR takes at most five fields (up to five pictures and an effect number), not 6; the ones after the "
        "fifth would be left out"}},
      {"@GO l", {28, 0, 0}, {"L"}, {"0:GO L: no label L in this script; add a line :L where the run should go on"}},
      {"@MUSIC M01", {25, 0, 0}, {},
       {"0:MUSIC takes a music number: 'M01' is not one; write @MUSIC 1 to play M01, @MUSIC 0 to stop, "
        "@MUSIC -5 to fade out"}},
      {"@BG ,5", {0}, {}, {"0:パラメータ不正"}},
      {"@SCROLL pic,1,x", {75, 0, 0, 1, 1}, {"PIC"}, {"0:パラメータ不正 SCROLL PIC,1,X"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CompileRun run = CompileUtf8({c.line});
    EXPECT_EQ(FirstRecord(run), c.record);
    EXPECT_EQ(run.strings, c.strings);
    // Messages are compared whole and in order, so a changed wording or an added second message
    // fails the row.
    EXPECT_EQ(run.messages, c.messages);
  }
}

// After an IF condition, the rest of the line compiles as a record of its own on the same line: a
// command, an assignment, or a nested IF with its own END. Block commands there differ: CLICKMAP m
// gives the one-byte record of CLICK, while SELECT and CJMP are refused like unknown commands.
TEST(CompileCommands, IfWithASecondPart) {
  struct Case {
    const char* line;
    std::vector<Bytes> records;  // opcode and operands of each record of line 0
    std::vector<std::string> messages;
  };
  // Opcode 29, then the expression: 0x00 0x01 is V1 as a big-endian variable number, 0xF5 the '='
  // token, 0xEB a one-byte literal of 1, and 0xFF the end.
  const Bytes cond = {29, 0, 1, 0xF5, 0xEB, 1, 0xFF};
  const Case cases[] = {
      {"@IF V1=1 @BG pic,0", {cond, {16, 0, 0, 0}}, {}},
      {"@IF V1=1 !V2=3", {cond, {6, 0, 2, 0xF5, 0xEB, 3, 0xFF}}, {}},
      {"@IF V1=1 @IF V2=1 @END", {cond, {29, 0, 2, 0xF5, 0xEB, 1, 0xFF}, {31}}, {}},
      {"@IF V1=1 @CLICKMAP m", {cond, {83}}, {}},
      {"@IF V1=1 @SELECT", {cond, {14, 0, 0}}, {"0:Syntax: SELECT"}},
      {"@IF V1=1 @CJMP", {cond, {14, 0, 0}}, {"0:Syntax: CJMP"}},
      {"@IF V1=1", {cond}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CompileRun run = CompileUtf8({c.line});
    std::vector<size_t> starts = RecordStarts(run.code);
    ASSERT_EQ(starts.size(), c.records.size() + 1);  // + the END of "@end"
    for (size_t k = 0; k < c.records.size(); ++k) {
      EXPECT_EQ(run.code[starts[k]], 0);  // every record carries line 0
      EXPECT_EQ(Bytes(run.code.begin() + starts[k] + 3, run.code.begin() + starts[k + 1]), c.records[k]);
    }
    EXPECT_EQ(run.messages, c.messages);
  }
}

// Compiles one expression on its own in a fresh CompilerState with default settings, converting
// the text to Shift-JIS first and each report back to UTF-8. The sink captures messages by
// reference, so it is reset before returning. Left set, a later report would write through a
// pointer to a vector that no longer exists.
Bytes Expression(const std::string& utf8, std::vector<std::string>* messages = nullptr) {
  CompilerState st;
  CompilerSettings settings;
  st.settings = &settings;
  SetReportSink([&](int, std::string_view text) {
    if (messages) messages->push_back(SjisToUtf8(text));
  });
  CompileExpression(st, Utf8ToSjis(utf8));
  SetReportSink({});
  return st.code;
}

// Token bytes as these rows show them: 0xEB, 0xEC and 0xED open literals of one, two and four
// little-endian bytes, and 0xEE to 0xF1 and 0xF4 are + - * / %. 0xF5 is '=', 0xF6 '<>', 0xF7 '>',
// 0xF8 '>=' either way round, 0xF9 '<' and 0xFA '<=' either way round. 0xFB and 0xFC are and and
// or, single or doubled, 0xFD and 0xFE the brackets, and 0xFF the end.
TEST(CompileExpressions, TokensAndLiterals) {
  struct Case {
    const char* text;
    Bytes tokens;
  };
  // Widths follow the value: 256 takes 0xEC, 32768 is past two signed bytes and takes 0xED, and
  // $ffffffff, -1 in 32 bits, fits 0xEC 0xFF 0xFF. A '$' with no hex digit yields 0, so $G1 is
  // literal 0 then G1. B123456 reads as B12345, 10000 + 12345 = 0x5749, then a literal 6.
  const Case cases[] = {
      {"V1=1", {0x00, 0x01, 0xF5, 0xEB, 0x01, 0xFF}},
      {"s6 = 300", {0xCF, 0x0E, 0xF5, 0xEC, 0x2C, 0x01, 0xFF}},
      {"", {0xFF}},
      {"(V1=1)", {0x00, 0x01, 0xF5, 0xEB, 0x01, 0xFF}},
      {"(V1=1) && V2=2", {0x00, 0x01, 0xF5, 0xEB, 0x01, 0xFF}},
      {"V1==2", {0x00, 0x01, 0xF5, 0xF5, 0xEB, 0x02, 0xFF}},
      {"1+2-3*4/5%6", {0xEB, 1, 0xEE, 0xEB, 2, 0xEF, 0xEB, 3, 0xF0, 0xEB, 4, 0xF1, 0xEB, 5, 0xF4, 0xEB, 6, 0xFF}},
      {"=< => <> > >= < <=", {0xFA, 0xF8, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFF}},
      {"& && | || [ ]", {0xFB, 0xFB, 0xFC, 0xFC, 0xFD, 0xFE, 0xFF}},
      {"><", {0xF7, 0xF9, 0xFF}},
      // Literal widths.
      {"255", {0xEB, 0xFF, 0xFF}},
      {"256", {0xEC, 0x00, 0x01, 0xFF}},
      {"32767", {0xEC, 0xFF, 0x7F, 0xFF}},
      {"32768", {0xED, 0x00, 0x80, 0x00, 0x00, 0xFF}},
      {"$FF", {0xEB, 0xFF, 0xFF}},
      {"$10000", {0xED, 0x00, 0x00, 0x01, 0x00, 0xFF}},
      {"$ffffffff", {0xEC, 0xFF, 0xFF, 0xFF}},
      {"$ 1F", {0xEB, 0x1F, 0xFF}},
      {"$G1", {0xEB, 0x00, 0xD6, 0xD9, 0xFF}},
      // Where reading stops, and what is passed over.
      {"V1=1 @BG x", {0x00, 0x01, 0xF5, 0xEB, 0x01, 0xFF}},
      {"V1=1 !V2", {0x00, 0x01, 0xF5, 0xEB, 0x01, 0xFF}},
      {"V1=1 ;; V2", {0x00, 0x01, 0xF5, 0xEB, 0x01, 0xFF}},
      {"V1 // =2", {0x00, 0x01, 0xFF}},
      {"V1　=　1", {0x00, 0x01, 0xF5, 0xEB, 0x01, 0xFF}},
      {"V1 ? 1", {0x00, 0x01, 0xEB, 0x01, 0xFF}},
      // A sixth digit is a literal of its own.
      {"B123456", {0x57, 0x49, 0xEB, 0x06, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> messages;
    EXPECT_EQ(Expression(c.text, &messages), c.tokens);
    EXPECT_TRUE(messages.empty());
  }
}

// Each bank adds a base to its number, written big-endian: V 0, B 10000, F 40000, E 50000, D
// 51000, R 52000, S 53000, L 54000, G 55000 and Q 55100. So S999 is 53999 = 0xD2EF, and Q1900 is
// 57000 = 0xDEA8. A bare S is S0. A number outside its bank is reported and written without the
// base, so E1000 becomes 0x03E8.
TEST(CompileExpressions, BankRanges) {
  struct Case {
    const char* text;
    Bytes tokens;
    const char* message;  // nullptr: none
  };
  const Case cases[] = {
      {"V9999", {0x27, 0x0F, 0xFF}, nullptr},
      {"V10000", {0x27, 0x10, 0xFF}, "変数範囲外 V10000"},
      {"B0", {0x27, 0x10, 0xFF}, nullptr},
      {"B29999", {0x9C, 0x3F, 0xFF}, nullptr},
      {"B30000", {0x75, 0x30, 0xFF}, "変数範囲外 B30000"},
      {"F9999", {0xC3, 0x4F, 0xFF}, nullptr},
      {"E999", {0xC7, 0x37, 0xFF}, nullptr},
      {"E1000", {0x03, 0xE8, 0xFF}, "変数範囲外 E1000"},
      {"D999", {0xCB, 0x1F, 0xFF}, nullptr},
      {"R999", {0xCF, 0x07, 0xFF}, nullptr},
      {"S999", {0xD2, 0xEF, 0xFF}, nullptr},
      {"L99", {0xD3, 0x53, 0xFF}, nullptr},
      {"L100", {0x00, 0x64, 0xFF}, "変数範囲外 L100"},
      {"G99", {0xD7, 0x3B, 0xFF}, nullptr},
      {"G100", {0x00, 0x64, 0xFF}, "変数範囲外 G100"},
      {"Q0", {0x00, 0x00, 0xFF}, "変数範囲外 Q0"},
      {"Q1", {0xD7, 0x3D, 0xFF}, nullptr},
      {"Q1900", {0xDE, 0xA8, 0xFF}, nullptr},
      {"Q1901", {0x07, 0x6D, 0xFF}, "変数範囲外 Q1901"},
      {"S", {0xCF, 0x08, 0xFF}, nullptr},
      // A bare number whose high byte would read as a token is kept a variable token.
      {"V60200", {0xEA, 0xFF, 0xFF}, "変数範囲外 V60200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> messages;
    EXPECT_EQ(Expression(c.text, &messages), c.tokens);
    // Each out-of-range row must give exactly one message, and the in-range rows none.
    if (c.message) {
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
    } else {
      EXPECT_TRUE(messages.empty());
    }
  }
}

// EncodeVariableParam uses the same bank bases as expressions, but a plain number n becomes 55100
// + n, the id Q n takes in an expression: 12 gives 55112, and 9999 gives 65099. Empty text, X, Q
// and a leading blank give 0xFFFF. No range is checked, so S99999 wraps modulo 65536.
TEST(CompileExpressions, VariableParameters) {
  struct Case {
    const char* text;
    uint16_t id;
  };
  const Case cases[] = {
      {"", 0xFFFF},   {"12", 55112},  {"0", 55100},   {"V5", 5},       {"B5", 10005},
      {"D5", 51005},  {"E5", 50005},  {"F5", 40005},  {"G5", 55005},   {"L5", 54005},
      {"R5", 52005},  {"S6", 53006},  {"X1", 0xFFFF}, {"Q1", 0xFFFF},  {"S99999", (53000 + 99999) & 0xFFFF},
      {"9999", 65099}, {" S6", 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EncodeVariableParam(c.text), c.id);
  }
}

// Every keyword compiles to a record whose length covers exactly the operands its layout
// describes, so a reader decoding by the layout lands on the record's end.
TEST(CompileCommands, EveryKeywordIsFramedByItsLayout) {
  // Six parameter sets per keyword: none, one number, more fields than any row above uses, a word,
  // a condition, and six pictures.
  const char* params[] = {"", "1", "pic,2,3,4,5,6,7,8,9,10,11", "on", "V1=1", "a,b,c,d,e,f"};
  // k + 1 stops before the last entry, EOC, which the table test requires to be last and which
  // compiles only as a refused line.
  for (size_t k = 0; k + 1 < gCommandKeywordCount; ++k) {
    const CommandKeyword& kw = gCommandKeywords[k];
    if (kw.opcode == kOpCjmp) continue;  // a block command: framed with its block
    for (const char* p : params) {
      // Keywords such as "BG " already end in a blank, so no second one is added.
      std::string line = std::string("@") + kw.keyword + (std::strchr(kw.keyword, ' ') ? "" : " ") + p;
      SCOPED_TRACE(line);
      CompileRun run = CompileUtf8({line});
      std::vector<size_t> starts = RecordStarts(run.code);
      ASSERT_GE(starts.size(), 2u);
      for (size_t r = 0; r + 1 < starts.size(); ++r) {
        size_t s = starts[r];
        uint8_t opcode = run.code[s + 3];
        const char* layout = OpcodeOperandLayout(opcode);
        ASSERT_NE(layout, nullptr);
        // SkipOperands walks the operands by the layout from just past the opcode and returns
        // where they end, or -1 when they run past the code. That end must be where the length
        // byte says the record stops.
        int64_t end = SkipOperands(run.code.data(), run.code.size(), s + 4, layout);
        EXPECT_EQ(end, static_cast<int64_t>(s + 3 + run.code[s + 2])) << OpcodeName(opcode);
      }
      // The last record is END, and after its opcode only the single trailing 0 byte remains:
      // start + 4 passes the opcode, and + 1 the final 0.
      EXPECT_EQ(run.code[starts.back() + 3], kOpEnd);
      EXPECT_EQ(starts.back() + 4 + 1, run.code.size());
    }
  }
}

// One compile holds the four block commands with their blocks, options and an option condition.
// Every record, the options' included, must be framed by its opcode's layout, and the script must
// compile without a message.
TEST(CompileCommands, BlockCommandsAreFramedToo) {
  CompileRun run = CompileUtf8({"@SELECT", "{", "<a", "}", "@CLICKMAP m", "{", "<(V1=1)b", "}", "@SWITCH",
                                "{", "}", "@CJMP V3", "{", "<c", "<d", "}"});
  for (size_t s : RecordStarts(run.code)) {
    uint8_t opcode = run.code[s + 3];
    SCOPED_TRACE(OpcodeName(opcode));
    int64_t end = SkipOperands(run.code.data(), run.code.size(), s + 4, OpcodeOperandLayout(opcode));
    EXPECT_EQ(end, static_cast<int64_t>(s + 3 + run.code[s + 2]));
  }
  EXPECT_TRUE(run.messages.empty());
}

}  // namespace
