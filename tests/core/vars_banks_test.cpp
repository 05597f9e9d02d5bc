// The variable banks by id: ranges, widths, write rules, constants, random numbers, bit flags.
#include <climits>

#include "../fixtures/script_fixture.h"

using VarsTest = ScriptTest;

TEST_F(VarsTest, WriteAndReadBackByIdAcrossEveryBankEdge) {
  struct Case {
    int32_t id;
    int32_t write;
    int writeResult;   // 0 stored or ignored, 1 out of range
    int32_t readBack;  // ReadVariable afterwards
    bool reported;     // the write or the read was reported
  } cases[] = {
      {0, 7, 0, 7, false},
      {5, 70000, 0, 4464, false},      // low 16 bits
      {9999, -2, 0, -2, false},
      {10000, 3, 0, 0, false},         // B: scripts cannot write it, silently
      {39999, 3, 0, 0, false},
      {40000, 9, 0, 1, false},         // F: a bit
      {49999, 1, 0, 1, false},
      {50000, 5, 0, 1, false},         // E: set
      {50999, 1, 0, 1, false},
      {51000, INT_MIN, 0, INT_MIN, false},  // D
      {51999, 12, 0, 12, false},
      {52000, -5, 0, -5, false},       // R
      {53000, 123456, 0, 123456, false},  // S
      {53999, 1, 0, 1, false},
      {54000, -1, 0, -1, false},       // L: signed 16-bit
      {54999, 65536 + 3, 0, 3, false},
      {55000, 77, 0, 77, false},       // G
      {55099, 1234567, 0, 1234567, false},
      {55100, 1, 1, 0, true},          // not a variable: write refused; read is a random below 0
      {65099, 1, 1, 0, true},
      {-1, 1, 1, 0, true},             // only an index makes one; never written
      {INT_MIN, 1, 1, 0, true},
      {70000, 1, 1, 0, true},
  };
  for (const Case& c : cases) {
    reports.clear();
    EXPECT_EQ(WriteVariable(c.id, c.write), c.writeResult) << c.id;
    EXPECT_EQ(ReadVariable(c.id), c.readBack) << c.id;
    EXPECT_EQ(!reports.empty(), c.reported) << c.id;
  }
  // The neighbours of the edges are untouched.
  EXPECT_EQ(gVarV[4], 0);
  EXPECT_EQ(gVarV[6], 0);
  EXPECT_EQ(gVarB[0], 0);
}

TEST_F(VarsTest, FlagWritesSetClearAndSetOnly) {
  WriteVariable(40007, 1);
  WriteVariable(50007, 1);
  EXPECT_EQ(gFlagF[0], 0x80);
  EXPECT_EQ(gFlagE[0], 0x80);
  WriteVariable(40007, 0);  // F clears
  WriteVariable(50007, 0);  // E stays: scripts can only set it
  EXPECT_EQ(ReadVariable(40007), 0);
  EXPECT_EQ(ReadVariable(50007), 1);
  gVarB[5] = 200;
  EXPECT_EQ(ReadVariable(10005), 200);  // unsigned byte
}

TEST_F(VarsTest, ConstantsInParametersAndRandomNumbersInExpressions) {
  struct Case {
    int32_t id;
    int32_t value;
    bool reported;
  } constants[] = {{55100, 0, false}, {55105, 5, false}, {65099, 9999, false},
                   {65100, 0, true},  {-3, 0, true},     {53001, 42, false}};
  gSystemVars[kS_PlayState] = 42;
  for (const Case& c : constants) {
    reports.clear();
    EXPECT_EQ(ReadValueOrConstant(c.id), c.value) << c.id;
    EXPECT_EQ(!reports.empty(), c.reported) << c.id;
  }
  reports.clear();
  for (int i = 0; i < 200; i++) {
    EXPECT_EQ(ReadVariable(55100), 0);  // "below 0": 0, never a division by zero
    EXPECT_EQ(ReadVariable(55101), 0);
    const int32_t r = ReadVariable(55110);
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 9);
    const int32_t big = ReadVariable(56999);
    EXPECT_GE(big, 0);
    EXPECT_LE(big, 1898);
  }
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(ReadVariable(57000), 0);
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(VarsTest, RandomGeneratorKnownSequence) {
  SeedRandom(1);
  EXPECT_EQ(NextRandom(), 346);  // state 22695478
  EXPECT_EQ(NextRandom(), 130);  // state 2156045615
  EXPECT_EQ(NextRandom(), 10982);
  SeedRandom(1);
  EXPECT_EQ(ReadVariable(55100 + 100), 346 % 100);  // the same generator serves Q ids
}

TEST_F(VarsTest, BitOperationsStayInsideTheirBitmaps) {
  struct Case {
    void (*set)(int32_t);
    int (*test)(int32_t);
    int32_t count;
  } banks[] = {
      {SetEFlag, TestEFlag, 1000},
      {SetSeenFlag, TestSeenFlag, 16384},
      {SetReadFlag, TestReadFlag, 524288},
  };
  for (const Case& b : banks) {
    for (int32_t n : {-1, b.count, b.count + 7, INT_MIN, INT_MAX}) {
      b.set(n);
      EXPECT_EQ(b.test(n), 0) << n;
    }
    b.set(b.count - 1);
    EXPECT_EQ(b.test(b.count - 1), 1);
    EXPECT_EQ(b.test(b.count - 2), 0);
  }
  EXPECT_EQ(gFlagE[124], 0x80);
  EXPECT_EQ(gSeenBits[2047], 0x80);
  EXPECT_EQ(gReadTextBits[65535], 0x80);
  ClearSeenFlag(16383);
  ClearReadFlag(524287);
  ClearReadFlag(-5);
  EXPECT_EQ(gSeenBits[2047], 0);
  EXPECT_EQ(gReadTextBits[65535], 0);
  SetReadFlag(10);  // byte 1, bit 2
  EXPECT_EQ(gReadTextBits[1], 0x04);
}
