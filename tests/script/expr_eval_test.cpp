// The expression evaluator: strictly left to right, a comparison splitting the sides, the
// decided flag of "&&" and "||", an index on the target, wrapping arithmetic, the token cap.
#include <climits>

#include "../fixtures/script_fixture.h"
#include "script/Script_state.h"

// Shares the script fixture and adds Eval, which runs one expression against slot 0 so each case
// sees only its own tokens.
class ExprTest : public ScriptTest {
 protected:
  // Evaluates tokens placed at the start of slot 0's code.
  int Eval(int mode, const Bytes& tokens) {
    gScriptSlots[0].code = tokens;
    gReadPosition = 0;
    // Every call restarts reading at byte 0 of the new code; the tests use mode 0 for a statement,
    // which assigns and returns 0, and mode 1 for a condition, which returns 1 for true and 0 for
    // false.
    return EvaluateExpression(mode, 0);
  }
};

// No operator binds tighter than another, so 2 + 3 * 4 is read as (2 + 3) * 4 = 20. The literal
// target 9 gives V(-1 + 9) = V8. The 32-bit 70000 stored in V keeps 70000 - 65536 = 4464.
TEST_F(ExprTest, StatementsAssignLeftToRight) {
  struct Case {
    const char* what;
    Bytes tokens;
    int target;  // V index checked afterwards
    int32_t expected;
  } cases[] = {
      {"V1 = 2 + 3 * 4 is 20", Cat({Var(1), {tEq}, Lit8(2), {tAdd}, Lit8(3), {tMul}, Lit8(4), {tEnd}}), 1, 20},
      {"V1 = V1 + 1", Cat({Var(1), {tEq}, Var(1), {tAdd}, Lit8(1), {tEnd}}), 1, 11},
      {"V2 = 10 - 3 - 2", Cat({Var(2), {tEq}, Lit8(10), {tSub}, Lit8(3), {tSub}, Lit8(2), {tEnd}}), 2, 5},
      {"V2 = -7 / 2 truncates", Cat({Var(2), {tEq}, Lit16(-7), {tDiv}, Lit8(2), {tEnd}}), 2, -3},
      {"V2 = -7 % 2 keeps the sign", Cat({Var(2), {tEq}, Lit16(-7), {tMod}, Lit8(2), {tEnd}}), 2, -1},
      {"V2 = 12 and 10", Cat({Var(2), {tEq}, Lit8(12), {tAndB}, Lit8(10), {tEnd}}), 2, 8},
      {"V2 = 12 or 3", Cat({Var(2), {tEq}, Lit8(12), {tOrB}, Lit8(3), {tEnd}}), 2, 15},
      {"V0[3] = 7 writes V3", Cat({Var(0), {tOpen}, Lit8(3), {tClose}, {tEq}, Lit8(7), {tEnd}}), 3, 7},
      {"V0[V4 + 1] = 7 writes V5", Cat({Var(0), {tOpen}, Var(4), {tAdd}, Lit8(1), {tClose}, {tEq}, Lit8(7), {tEnd}}), 5, 7},
      {"an operand index adds to the value", Cat({Var(6), {tEq}, Var(1), {tOpen}, Lit8(3), {tClose}, {tEnd}}), 6, 13},
      {"a second comparison adds to the right side", Cat({Var(7), {tEq}, Lit8(2), {tEq}, Lit8(3), {tEnd}}), 7, 5},
      {"a first literal makes -1 + it the target", Cat({Lit8(9), {tEq}, Lit8(4), {tEnd}}), 8, 4},
      {"a 32-bit literal keeps its low 16 bits in V", Cat({Var(2), {tEq}, Lit32(70000), {tEnd}}), 2, 4464},
  };
  for (const Case& c : cases) {
    // Each case starts from zeroed V with V1 = 10 and V4 = 4. The cases rely on these values: "V1
    // + 1" gives 11, "V1[3]" gives 10 + 3 = 13, and "V0[V4 + 1]" writes V5.
    gVarV.fill(0);
    gVarV[1] = 10;
    gVarV[4] = 4;
    EXPECT_EQ(Eval(0, c.tokens), 0) << c.what;
    EXPECT_EQ(gVarV[c.target], c.expected) << c.what;
    // The whole token list, end token included, must be read.
    EXPECT_EQ(gReadPosition, static_cast<int32_t>(c.tokens.size())) << c.what;
  }
  EXPECT_TRUE(reports.empty());
}

// Division or remainder by zero yields 0 and evaluation goes on, so 0 / 0 + 5 is 5. Overflow wraps
// in 32 bits: 65536 * 65536 is 2^32, which wraps to 0.
TEST_F(ExprTest, ArithmeticWrapsAndNeverTraps) {
  struct Case {
    const char* what;
    Bytes value;  // tokens after "D0 ="
    int32_t expected;
  } cases[] = {
      {"7 / 0", Cat({Lit8(7), {tDiv}, Lit8(0)}), 0},
      {"7 % 0", Cat({Lit8(7), {tMod}, Lit8(0)}), 0},
      {"INT_MIN / -1", Cat({Lit32(INT_MIN), {tDiv}, Lit16(-1)}), INT_MIN},
      {"INT_MIN % -1", Cat({Lit32(INT_MIN), {tMod}, Lit16(-1)}), 0},
      {"INT_MAX + 1", Cat({Lit32(INT_MAX), {tAdd}, Lit8(1)}), INT_MIN},
      {"INT_MIN - 1", Cat({Lit32(INT_MIN), {tSub}, Lit8(1)}), INT_MAX},
      {"65536 * 65536", Cat({Lit32(65536), {tMul}, Lit32(65536)}), 0},
      {"0 / 0 then + 5", Cat({Lit8(0), {tDiv}, Lit8(0), {tAdd}, Lit8(5)}), 5},
  };
  for (const Case& c : cases) {
    // D0 starts at 99 so that a case which assigned nothing cannot pass by chance.
    gVarD[0] = 99;
    Eval(0, Cat({Var(51000), {tEq}, c.value, {tEnd}}));
    EXPECT_EQ(gVarD[0], c.expected) << c.what;
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(ExprTest, ConditionsAndTheDecidedFlag) {
  // V1 = 3, V2 = 0, V3 = 5.
  const Bytes a = Cat({Var(1), {tEq}, Lit8(1)});   // false
  const Bytes b = Cat({Var(3), {tEq}, Lit8(5)});   // true
  const Bytes bf = Cat({Var(2), {tGt}, Lit8(0)});  // false
  const Bytes c = Cat({Var(1), {tEq}, Lit8(3)});   // true
  // With V1 = 3, "V1 * 2 = + 6" compares 6 with 0 + 6 and is true, while without the + the kept *
  // gives 0 * 6 = 0. "V1 = 2 = 1" adds the second right side, comparing 3 with 2 + 1.
  struct Case {
    const char* what;
    Bytes tokens;
    int expected;
  } cases[] = {
      {"V1 >= 3", Cat({Var(1), {tGe}, Lit8(3), {tEnd}}), 1},
      {"V1 <> 3", Cat({Var(1), {tNe}, Lit8(3), {tEnd}}), 0},
      {"V1 > 2", Cat({Var(1), {tGt}, Lit8(2), {tEnd}}), 1},
      {"V1 < 3", Cat({Var(1), {tLt}, Lit8(3), {tEnd}}), 0},
      {"V1 <= 3", Cat({Var(1), {tLe}, Lit8(3), {tEnd}}), 1},
      {"V2 > 0 && V3 = 5 is false", Cat({bf, {tAnd}, b, {tEnd}}), 0},
      {"V3 = 5 && V1 = 3", Cat({b, {tAnd}, c, {tEnd}}), 1},
      {"V1 = 1 || V3 = 5", Cat({a, {tOr}, b, {tEnd}}), 1},
      {"A && B || C with B true is true", Cat({a, {tAnd}, b, {tOr}, bf, {tEnd}}), 1},
      {"A || B && C with B false is false", Cat({c, {tOr}, bf, {tAnd}, b, {tEnd}}), 0},
      {"V1 = 2 = 1 compares V1 with 3", Cat({Var(1), {tEq}, Lit8(2), {tEq}, Lit8(1), {tEnd}}), 1},
      // The operator is kept across the comparison: the right side is 0 * 6, not 6.
      {"V1 * 2 = 6 keeps * for the right side", Cat({Var(1), {tMul}, Lit8(2), {tEq}, Lit8(6), {tEnd}}), 0},
      {"V1 * 2 = 6 with + after =", Cat({Var(1), {tMul}, Lit8(2), {tEq}, {tAdd}, Lit8(6), {tEnd}}), 1},
  };
  for (const Case& c : cases) {
    // These are reset on every case because the truth comments on a, b, bf and c depend on V1 = 3,
    // V2 = 0 and V3 = 5.
    gVarV[1] = 3;
    gVarV[2] = 0;
    gVarV[3] = 5;
    EXPECT_EQ(Eval(1, c.tokens), c.expected) << c.what;
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(ExprTest, MissingComparisonIsReportedAndFalse) {
  gVarV[1] = 1;
  // A condition with no comparison is false and makes exactly one report.
  EXPECT_EQ(Eval(1, Cat({Var(1), {tEnd}})), 0);
  EXPECT_EQ(reports.size(), 1u);
  // A statement without "=" assigns nothing.
  EXPECT_EQ(Eval(0, Cat({Var(1), Lit8(5), {tEnd}})), 0);
  EXPECT_EQ(gVarV[1], 1);
  EXPECT_EQ(reports.size(), 2u);
  // After "&&" in a statement the next variable is a value, and the target is 0 + it.
  gVarV[0] = 0;
  Eval(0, Cat({Var(1), {tEq}, Lit8(1), {tAnd}, Lit8(4), {tEq}, Lit8(9), {tEnd}}));
  EXPECT_EQ(gVarV[4], 9);
}

TEST_F(ExprTest, WritesByIndexOutsideTheBanksAreRefused) {
  // V0[-1] = 5: the target id is -1.
  Eval(0, Cat({Var(0), {tOpen}, Lit16(-1), {tClose}, {tEq}, Lit8(5), {tEnd}}));
  EXPECT_EQ(reports.size(), 1u);
  // G99[1] = 5: id 55100, past the banks.
  Eval(0, Cat({Var(55099), {tOpen}, Lit8(1), {tClose}, {tEq}, Lit8(5), {tEnd}}));
  EXPECT_EQ(reports.size(), 2u);
  // The last G setting is still 0, so the refused write to id 55100 did not land at the end of the
  // settings.
  EXPECT_EQ(gSettings.back(), 0);
}

TEST_F(ExprTest, TheTokenCapStopsInsideTheExpression) {
  Bytes tokens = Cat({Var(1), {tEq}});
  // The 300 literal pairs are more than the cap allows, so the end token is never reached.
  for (int i = 0; i < 300; i++) tokens.insert(tokens.end(), {0xEB, 0x01});
  tokens.push_back(tEnd);
  Eval(0, tokens);
  // 256 tokens: the target, "=", then 254 literals.
  EXPECT_EQ(gVarV[1], 254);
  // The target takes 2 bytes, "=" takes 1, then come 254 two-byte literals. Reading stops there,
  // and the other 46 literals and the end token stay unread.
  EXPECT_EQ(gReadPosition, 2 + 1 + 254 * 2);
}

TEST_F(ExprTest, TokensRunningOffTheCodeStopWithoutReadingPast) {
  const Bytes cases[] = {
      Cat({Var(1), {tEq}, Lit8(1)}),  // no end token
      Bytes{0x00},                    // half a variable
      Bytes{0xEC, 0x01},              // half an int16
      Bytes{0xED, 0x01, 0x02, 0x03},  // three bytes of an int32
      Bytes{},
  };
  for (const Bytes& t : cases) {
    // Reports are cleared per case, since each damaged input must make exactly one report.
    reports.clear();
    gVarV[1] = 0;
    EXPECT_EQ(Eval(0, t), 0);
    // Even the first case, a complete "V1 = 1" without its end token, assigns nothing.
    EXPECT_EQ(gVarV[1], 0);
    EXPECT_EQ(reports.size(), 1u);
  }
}
