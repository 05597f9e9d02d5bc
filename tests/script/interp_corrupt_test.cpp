// Damaged images: every record, offset, target and string index that leads outside the image is
// reported and stops the script; nothing is read past the code (the sanitizers check that).
#include <random>

#include "../fixtures/script_fixture.h"
#include "script/Script_state.h"

using CorruptTest = ScriptTest;

// Builds one record: the 16-bit source line, then a length byte counting the opcode and its
// operands, then the opcode, then the operands. The whole record takes 3 + length bytes.
static Bytes Rec(int line, uint8_t opcode, const Bytes& operands) {
  return Cat({U16(line), {static_cast<uint8_t>(operands.size() + 1), opcode}, operands});
}

TEST_F(CorruptTest, DamageStopsTheScript) {
  // An IF that is false: the block record after it is skipped, which makes the step follow the
  // block's end offset.
  const Bytes ifFalse = Rec(0, 29, Cat({Var(1), {tEq}, Lit8(1), {tEnd}}));  // V1 is 0
  struct Case {
    const char* what;
    Bytes code;  // without the final 0 unless the case is about it
    std::vector<int> labels;
    std::vector<std::string> strings;
  } cases[] = {
      {"a record whose length runs past the code", Cat({U16(0), {40, 6}, {tEnd}}), {}, {}},
      {"half a record header", Bytes{0x00, 0x00}, {}, {}},
      {"the final 0 byte alone", Bytes{0x00}, {}, {}},
      {"a text string index outside the table", Rec(0, 1, U16(5)), {}, {"a"}},
      {"a speaker string index outside the table", Rec(0, 13, U16(0x7FFF)), {}, {}},
      {"a JMP target index outside the table", Rec(0, 26, Cat({{0}, U16(3)})), {}, {"A"}},
      {"a GO to a label whose offset lies outside", Cat({Rec(0, 28, U16(0)), {0}}), {5000}, {"L"}},
      {"a skipped block whose end lies outside", Cat({ifFalse, Rec(1, 8, Cat({{1}, U16(0xFFF0)})), {0}}), {}, {}},
      {"a loop brace whose target lies outside", Cat({Rec(0, 8, Cat({{2}, U16(0)})), Rec(1, 9, Cat({{2}, U16(0xFFFE)})), {0}}), {}, {}},
      {"an option offset outside", Cat({Rec(0, 42, Cat({{1}, U16(0xFFF0), U16(0)})), {0}}), {}, {}},
      {"an option table running past the code", Cat({U16(0), {2, 42, 9}}), {}, {}},
      {"an option text index outside the table",
       Cat({Rec(0, 42, Cat({{1}, U16(9), U16(0)})), Rec(1, 10, Cat({U16(9), {tEnd}})), {0}}), {}, {}},
      {"an option condition running off the code", Cat({Rec(0, 42, Cat({{1}, U16(9), U16(0)})), U16(1), {9, 10}, U16(0xFFFF), Var(1)}), {}, {}},
      {"a statement without its end token at the end of the code", Cat({U16(0), {3, 6}, Var(1)}), {}, {}},
      {"decoded-only operands running past the code", Cat({U16(0), {2, 16}, {1}}), {}, {}},
      {"a SPR list longer than the code", Cat({U16(0), {4, 18, 1, 200}, U16(0)}), {}, {}},
      {"a BREAK at a depth with no row", Cat({Rec(0, 67, {}), {0}}), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The game mode and block state are put back each round, because the previous case stopped the
    // game and may have left a depth or skip set.
    gGameMode = kModeMessage;
    gBlockDepth = 0;
    gBlockSkip = 0;
    // Only the BREAK case sets a depth, 12, for which no option row exists.
    if (std::string(c.what).find("BREAK") != std::string::npos) gBlockDepth = 12;
    reports.clear();
    std::vector<std::string> labelNames;
    // One label name is given per label offset.
    for (size_t i = 0; i < c.labels.size(); i++) labelNames.push_back("L");
    scripts["BAD"] = RawImage(c.code, c.labels, c.strings, labelNames);
    Start("BAD");
    Run(100);
    EXPECT_EQ(gGameMode, kModeStopped);
    EXPECT_FALSE(reports.empty());
  }
}

TEST_F(CorruptTest, ImagesThatDoNotHoldTogetherAreNotLoaded) {
  const Bytes good = RawImage(Bytes{0}, {}, {"A"}, {});
  struct Case {
    const char* what;
    Bytes image;
  } cases[] = {
      {"shorter than its header", Bytes(good.begin(), good.begin() + 10)},
      {"no code at all, not even its end byte", RawImage(Bytes{}, {}, {}, {})},
      {"a code size past the image", Cat({I32(0), I32(100), U16(0), U16(0), U16(0), U16(0), {0}})},
      {"a string without its NUL", Cat({I32(3), I32(1), U16(1), U16(0), U16(0), U16(0), {0, 'A', 'B'}})},
      {"more strings than the image holds", Cat({I32(3), I32(1), U16(5), U16(0), U16(0), U16(0), {0, 'A', 0}})},
      {"label offsets past the image", Cat({I32(2), I32(1), U16(0), U16(3), U16(0), U16(0), {0, 5}})},
      {"code larger than the slot's code area", Cat({I32(60001), I32(60001), U16(0), U16(0), U16(0), U16(0), Bytes(60001, 0)})},
  };
  // A good image with one string goes into slot 1 first, so that each refused image can be shown
  // to leave the slot as it was.
  ASSERT_TRUE(SpreadCompiledImage(good.data(), good.size(), 1));
  for (const Case& c : cases) {
    EXPECT_FALSE(SpreadCompiledImage(c.image.data(), c.image.size(), 1)) << c.what;
    EXPECT_EQ(gScriptSlots[1].strings.size(), 1u) << c.what;  // the slot kept what it held
  }
  // The 10-byte truncation is also refused when loaded by name, with a report and result 1.
  scripts["SHORT"] = cases[0].image;
  EXPECT_EQ(LoadScriptIntoSlot("short", 0), 1);
  EXPECT_FALSE(reports.empty());
}

TEST_F(CorruptTest, OversizedBlocksAreRefusedAtTheBlock) {
  // SELECT with 25 options whose offsets all point at one option record: the rows hold 20.
  Asm a;
  // The head holds 0xFFFF as the preset variable and a count of 25 options, then 26 offsets: one
  // for each option and a last one for the closing brace.
  Bytes head = Cat({U16(0xFFFF), {25}});
  for (int i = 0; i < 26; i++) head.insert(head.end(), {0, 0});
  const int cmd = a.Rec(33, head);
  const int open = a.Open(0);
  const int opt = a.Rec(10, Cat({U16(0xFFFF), {tEnd}}));
  const int close = a.Close(0, open + 7);
  a.Patch16(open + 5, a.Here());
  // The offsets start 7 bytes into the record: 2 for the line, 1 for the length, 1 for the opcode,
  // 2 for the preset and 1 for the count.
  for (int i = 0; i < 25; i++) a.Patch16(cmd + 7 + 2 * i, opt);
  a.Patch16(cmd + 7 + 50, close);
  a.Statement(Cat({Var(1), {tEq}, Lit8(1), {tEnd}}));
  a.Stop();
  scripts["BIG"] = a.Image();
  Start("BIG");
  Run();
  // The oversized block makes one report, then the run goes on after it at depth 0.
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(gVarV[1], 1);  // went on after the block
  EXPECT_EQ(gBlockDepth, 0);
  EXPECT_EQ(gGameMode, kModeMessage);
  // A block command at depth 9 would open row 10: refused the same way.
  reports.clear();
  gVarV[1] = 0;
  Start("BIG");
  gBlockDepth = 9;
  Run();
  EXPECT_EQ(reports.size(), 1u);
  // The refused block leaves the depth at 9.
  EXPECT_EQ(gBlockDepth, 9);
  EXPECT_EQ(gVarV[1], 1);
}

// Random and mutated images stepped for a while: never a crash, a hang or a read outside.
TEST_F(CorruptTest, RandomImagesNeverCrash) {
  // A fixed seed keeps every round the same from run to run.
  std::mt19937 rng(12345);
  Asm base;
  base.Label("TOP");
  base.Statement(Cat({Var(1), {tEq}, Var(1), {tAdd}, Lit8(1), {tEnd}}));
  base.If(Cat({Var(1), {tGt}, Lit8(3), {tEnd}}));
  base.Go("TOP");
  base.Rec(1, U16(base.Str("text")));
  base.Rec(33, Cat({U16(0xFFFF), {1}, U16(0), U16(0)}));
  // The script calls itself, since it is stored as MUT.
  base.Call("MUT");
  base.End();
  const Bytes valid = base.Image();
  int loaded = 0;
  for (int round = 0; round < 3000; round++) {
    Bytes image;
    if (round % 2) {
      image = valid;
      const int flips = 1 + static_cast<int>(rng() % 6);
      // Flips land only after the first 16 bytes, the two 32-bit and four 16-bit header fields
      // that start each image, so the header's sizes and counts stay as built.
      for (int f = 0; f < flips; f++) image[16 + rng() % (image.size() - 16)] = static_cast<uint8_t>(rng());
    } else {
      Bytes code(rng() % 120);
      for (uint8_t& b : code) b = static_cast<uint8_t>(rng());
      // This builds up to 119 random code bytes and one label at 0 to 129 that may lie past the
      // code. The strings include the jump target MUT:TOP and an empty one.
      image = RawImage(code, {static_cast<int>(rng() % 130)}, {"A", "MUT:TOP", ""}, {"TOP"});
    }
    scripts["MUT"] = image;
    gGameMode = kModeMessage;
    // Stacks and states left by the previous round are cleared so each image starts alike.
    ResetScriptStacks();
    gTypingState = gBlockingState = 0;
    // Images the loader refuses are not counted toward the 1500.
    if (LoadScriptIntoSlot("MUT", 0) != 0) continue;
    ++loaded;
    for (int step = 0; step < 300 && gGameMode != kModeStopped; step++) {
      // Waits and transitions are cleared before every step so a yielding record cannot hold the
      // image back from the records after it.
      gWaitReason = gBlockingState = gTypingState = 0;
      StepScript(0);
    }
  }
  // The random code comes in well-formed images: at least half the rounds load and run code, or
  // the loop above proved nothing.
  EXPECT_GE(loaded, 1500);
}
