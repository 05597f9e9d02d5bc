// ScriptVars.cpp -- the variable banks, their ids, the bit flags and the random generator.
#include "script/Script.h"
#include "script/ScriptVars_state.h"

#include "core/Global.h"

// [SECTION] Random numbers

static uint32_t sRandomState = 1;  // any value; seeded at start-up

void SeedRandom(uint32_t seed) { sRandomState = seed; }

int32_t NextRandom() {
  sRandomState = sRandomState * 22695477u + 1u;
  return static_cast<int32_t>((sRandomState >> 16) & 0x7FFF);
}

// [SECTION] Bit banks

// Bit n lives in byte n / 8 at bit n % 8 from the least significant bit; bits outside the
// bitmap are never touched.
static void SetBit(uint8_t* bits, int32_t count, int32_t n) {
  if (n >= 0 && n < count) bits[n >> 3] |= static_cast<uint8_t>(1u << (n & 7));
}
static void ClearBit(uint8_t* bits, int32_t count, int32_t n) {
  if (n >= 0 && n < count) bits[n >> 3] &= static_cast<uint8_t>(~(1u << (n & 7)));
}
static int TestBit(const uint8_t* bits, int32_t count, int32_t n) {
  return (n >= 0 && n < count && (bits[n >> 3] & (1u << (n & 7))) != 0) ? 1 : 0;
}

void SetEFlag(int32_t n) { SetBit(gFlagE.data(), kFlagECount, n); }
int TestEFlag(int32_t n) { return TestBit(gFlagE.data(), kFlagECount, n); }
void SetSeenFlag(int32_t n) { SetBit(gSeenBits.data(), kSeenBytes * 8, n); }
void ClearSeenFlag(int32_t n) { ClearBit(gSeenBits.data(), kSeenBytes * 8, n); }
int TestSeenFlag(int32_t n) { return TestBit(gSeenBits.data(), kSeenBytes * 8, n); }
void SetReadFlag(int32_t n) { SetBit(gReadTextBits.data(), kReadTextBytes * 8, n); }
void ClearReadFlag(int32_t n) { ClearBit(gReadTextBits.data(), kReadTextBytes * 8, n); }
int TestReadFlag(int32_t n) { return TestBit(gReadTextBits.data(), kReadTextBytes * 8, n); }

// [SECTION] Reading and writing by id

static void ReportOutOfRange() {
  ReportScriptMessage(kReportRuntime, "\x95\xcf\x90\x94\x94\xcd\x88\xcd\x8a\x4f\x83\x47\x83\x89\x81\x5b");  // 変数範囲外エラー
}

// The bank value of an id below 55100; false when the id is not a bank variable.
static bool ReadBank(int32_t id, int32_t& value) {
  if (id < 0) return false;  // only an index in an expression can make one
  if (id < kVarIdB) value = gVarV[id];
  else if (id < kVarIdF) value = gVarB[id - kVarIdB];
  else if (id < kVarIdE) value = TestBit(gFlagF.data(), kFlagFCount, id - kVarIdF);
  else if (id < kVarIdD) value = TestEFlag(id - kVarIdE);
  else if (id < kVarIdR) value = gVarD[id - kVarIdD];
  else if (id < kVarIdS) value = gVarR[id - kVarIdR];
  else if (id < kVarIdL) value = gSystemVars[id - kVarIdS];
  else if (id < kVarIdG) value = gVarL[id - kVarIdL];
  else if (id < kVarIdConst) value = gSettings[id - kVarIdG];
  else return false;
  return true;
}

int32_t ReadValueOrConstant(int32_t id) {
  int32_t value = 0;
  if (ReadBank(id, value)) return value;
  if (id >= kVarIdConst && id < kVarIdConstEnd) return id - kVarIdConst;
  ReportOutOfRange();
  return 0;
}

int32_t ReadVariable(int32_t id) {
  int32_t value = 0;
  if (ReadBank(id, value)) return value;
  if (id >= kVarIdConst && id < kVarIdRandomEnd) {
    // A random number below id - 55100; 55100 itself would be "below 0", which is 0.
    const int32_t range = id - kVarIdConst;
    return range > 0 ? NextRandom() % range : 0;
  }
  ReportOutOfRange();
  return 0;
}

int WriteVariable(int32_t id, int32_t value) {
  if (id < 0 || id >= kVarIdConst) {
    ReportOutOfRange();
    return 1;
  }
  if (id < kVarIdB) gVarV[id] = static_cast<int16_t>(value);
  else if (id < kVarIdF) {
    // B is read-only to scripts
  } else if (id < kVarIdE) {
    if (value != 0) SetBit(gFlagF.data(), kFlagFCount, id - kVarIdF);
    else ClearBit(gFlagF.data(), kFlagFCount, id - kVarIdF);
  } else if (id < kVarIdD) {
    if (value != 0) SetEFlag(id - kVarIdE);  // E flags can only be set
  } else if (id < kVarIdR) gVarD[id - kVarIdD] = value;
  else if (id < kVarIdS) gVarR[id - kVarIdR] = value;
  else if (id < kVarIdL) gSystemVars[id - kVarIdS] = value;
  else if (id < kVarIdG) gVarL[id - kVarIdL] = static_cast<int16_t>(value);
  else gSettings[id - kVarIdG] = value;
  return 0;
}

// [SECTION] Reset for the tests

void ResetScriptVarsState() {
  sRandomState = 1;
}
