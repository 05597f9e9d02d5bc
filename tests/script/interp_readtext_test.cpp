// Marking read lines: the read-text bit, the text colour, S809 and the skip rule of G65.
#include <numeric>

#include "../fixtures/script_fixture.h"
#include "present/Text.h"

using ReadTextTest = ScriptTest;

// Counts the set bits across the whole read-text bitmap, so a case can check that no line other
// than the expected one was marked.
static int BitsSet() {
  int n = 0;
  for (uint8_t b : gReadTextBits) n += __builtin_popcount(b);
  return n;
}

TEST_F(ReadTextTest, MarkLineReadAndGetColour) {
  constexpr uint32_t kNew = 0xFF111111, kRead = 0xFF222222;
  struct Case {
    const char* what;
    int32_t lineBase, line;
    bool readBefore;
    int s22, ctrlSkip, g54, g65, skipRequested, skipBefore;
    uint32_t colour;
    int s809, skipAfter;
    int bitsAfter;  // read bits set afterwards
  } cases[] = {
      {"unread line: marked, skipping stops", 100, 5, false, 0, 0, 1, 0, 0, 1, kNew, 0, 0, 1},
      {"read line shown in the read colour", 100, 5, true, 0, 0, 1, 0, 0, 1, kRead, 1, 1, 1},
      {"read line without G54 keeps the new colour", 100, 5, true, 0, 0, 0, 0, 0, 0, kNew, 1, 0, 1},
      {"G65 1 resumes a requested skip at a read line", 100, 5, true, 0, 0, 0, 1, 1, 0, kNew, 1, 1, 1},
      {"G65 2 skips unread lines too", 100, 5, false, 0, 0, 0, 2, 0, 1, kNew, 0, 1, 1},
      {"S22 counts every line as read", 100, 5, false, 1, 0, 1, 0, 0, 0, kRead, 1, 0, 1},
      {"Ctrl skip marks without the skip rule", 100, 5, false, 0, 1, 1, 0, 0, 1, kNew, 0, 1, 1},
      {"Ctrl skip over a read line", 100, 5, true, 0, 1, 1, 0, 0, 1, kRead, 0, 1, 1},
      {"no place in the bitmap", -1, 5, false, 0, 0, 1, 0, 0, 1, kNew, 1, 1, 0},
      {"a negative base never marks, even with S22", -10, 15, false, 1, 0, 1, 0, 0, 1, kNew, 1, 1, 0},
      {"a negative base under Ctrl skip", -10, 15, false, 0, 1, 1, 0, 0, 1, kNew, 0, 1, 0},
      {"a line past the bitmap's end", 524287, 5, false, 0, 0, 1, 0, 0, 0, kNew, 0, 0, 0},
  };
  // Every case first resets the bitmap and each input global, because one case's marks and skip
  // state would otherwise carry into the next.
  for (const Case& c : cases) {
    gReadTextBits.fill(0);
    gLineBase = c.lineBase;
    gScriptSlots[0].currentLine = c.line;
    // Pre-marks the same absolute index the marker tests, lineBase + line: for the first cases
    // that is 100 + 5 = 105.
    if (c.readBefore) SetReadFlag(c.lineBase + c.line);
    // The colours go through int32 system variables: 0xFF111111 casts to a negative value, and the
    // check compares it again as uint32.
    gSystemVars[kS_ColourNewText] = static_cast<int32_t>(kNew);
    gSystemVars[kS_ColourReadText] = static_cast<int32_t>(kRead);
    gSystemVars[kS_AllLinesRead] = c.s22;
    gCtrlSkip = c.ctrlSkip;
    gSettings[kG_ReadTextColour] = c.g54;
    gSettings[kG_SkipMode] = c.g65;
    gSkipRequested = c.skipRequested;
    gSkipMode = c.skipBefore;
    EXPECT_EQ(MarkLineReadAndGetColour(0), c.colour) << c.what;
    EXPECT_EQ(gSystemVars[kS_LineWasRead], c.s809) << c.what;
    EXPECT_EQ(gSkipMode, c.skipAfter) << c.what;
    EXPECT_EQ(BitsSet(), c.bitsAfter) << c.what;
    // BitsSet alone cannot tell which bit was set, so when one is expected, this confirms it is
    // the current line's bit.
    if (c.bitsAfter) {
      EXPECT_EQ(TestReadFlag(c.lineBase + c.line), 1) << c.what;
    }
  }
}

TEST_F(ReadTextTest, TextRecordsMarkTheirLineExceptInTheStaffRoll) {
  Asm a;
  a.line = 7;
  a.Rec(1, U16(a.Str("line")));
  a.Stop();
  scripts["T"] = a.Image();
  gLineBase = 1000;
  for (int mode : {kModeMessage, kModeStaffRoll}) {
    gReadTextBits.fill(0);
    gGameMode = mode;
    Start("T");
    // Emptied on each pass, so the staff-roll pass sees only its own output.
    gMessageLines.clear();
    EXPECT_EQ(StepScript(0), 1);
    // A record is the 2-byte line, a length byte, the opcode and a 2-byte string index: 6 bytes,
    // so position 6 is the STOP after it.
    EXPECT_EQ(gScriptSlots[0].position, 6);
    EXPECT_EQ(gScriptSlots[0].currentLine, 7);
    EXPECT_EQ(TestReadFlag(1007), mode == kModeMessage ? 1 : 0);
    // The text record hands the line to the message layer, which takes it onto the page.
    EXPECT_EQ(gMessageLines, mode == kModeMessage ? std::vector<std::string>{"line"} : std::vector<std::string>{});
  }
}
