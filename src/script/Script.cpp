// Script.cpp -- the bytecode interpreter, the expression evaluator and loading scripts by name.
// The variable banks by id, the bit flags and the random generator are in core/Global.cpp.
//
// Sections, in order:
//   Script slots and interpreter state       the slots, stacks and option rows; an image into a slot
//   Bounded code reader                      operand reads that never pass the end of the code
//   Expression evaluator
//   Read-text marking, labels, seeking
//   Interpreter: records                     what a record handler reads and returns (StepEnd)
//   Interpreter: line records                text, waits, statements, labels, braces, speakers
//   Interpreter: control flow                GO, JMP, CALL, RETURN, STOP, IF, ELSE, block commands
//   Interpreter: commands that need only the script engine and the core
//   Interpreter: pictures
//   Interpreter: screens
//   Interpreter: transitions and rule pictures
//   Interpreter: graphics rebuild, background zoom, game reset
//   Interpreter: debugging records (operands only)
//   Interpreter: layer object mode and records
//   Interpreter: characters, layer objects, face, scroll and shake
//   Interpreter: message window and typewriter
//   Interpreter: maintenance, layer object values, game mode
//   Interpreter: system screens
//   Interpreter: movies
//   Interpreter: sound
//   Interpreter: the dispatch table          MakeHandlers: the handler of every opcode
//   Interpreter: the step                    StepScript: one record of a slot
//   Loading scripts by name                  LoadScriptIntoSlot, JumpToScript
#include "script/Script.h"
#include "script/Script_state.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "archive/File.h"
#include "core/Report.h"
#include "core/Sub.h"
#include "core/Global.h"
#include "core/Sjis.h"
#include "kit/Kit.h"
#include "present/Characters.h"
#include "present/Graph.h"
#include "present/Maintenance.h"
#include "present/Makescr.h"
#include "present/Select.h"
#include "present/Sound.h"
#include "present/Text.h"
#include "present/Transition.h"
#include "present/Win.h"
#include "screens/Config.h"
#include "screens/Roll.h"
#include "screens/Save.h"
#include "screens/SaveScreen.h"
#include "screens/System.h"
#include "screens/Title_uniq.h"
#include "screens/View.h"
#include "script/Bytecode.h"

// Texts of the engine's own reports (Shift-JIS).
static const char kMsgLabel[] = "\x83\x89\x83\x78\x83\x8b:";  // ラベル:
static const char kMsgReturnNest[] =                          // ネストエラーでリターンできない
    "\x83\x6c\x83\x58\x83\x67\x83\x47\x83\x89\x81\x5b\x82\xc5\x83\x8a\x83\x5e\x81\x5b\x83\x93"
    "\x82\xc5\x82\xab\x82\xc8\x82\xa2";
static const char kMsgBlockNest[] =  // ブロックネストエラー。停止します。
    "\x83\x75\x83\x8d\x83\x62\x83\x4e\x83\x6c\x83\x58\x83\x67\x83\x47\x83\x89\x81\x5b\x81\x42"
    "\x92\xe2\x8e\x7e\x82\xb5\x82\xdc\x82\xb7\x81\x42";
static const char kMsgBadExpression[] = "\x8e\xae\x82\xaa\x82\xa8\x82\xa9\x82\xb5\x82\xa2";  // 式がおかしい
static const char kMsgScript[] = "\x83\x58\x83\x4e\x83\x8a\x83\x76\x83\x67";  // スクリプト
static const char kMsgMissing[] = "\x82\xaa\x82\xc8\x82\xa2";               // がない

// [SECTION] Script slots and interpreter state

ScriptSlot gScriptSlots[kScriptSlotCount];
int32_t gReadPosition = 0;
CallStackEntry gCallStack[kCallStackSize + 1];
int32_t gCallDepth = 0;
int32_t gBlockDepth = 0;
int32_t gBlockSkip = 0;
SelectOptions gSelectOptions;
int32_t gLineBase = -1;

void ResetScriptStacks() {
  for (CallStackEntry& e : gCallStack) e = CallStackEntry{};
  gCallDepth = 0;
  gBlockDepth = 0;
  gBlockSkip = 0;
}

bool SpreadCompiledImage(const uint8_t* image, size_t size, int slot) {
  if (slot < 0 || slot >= kScriptSlotCount) return false;
  ScriptImage parsed;
  if (!ParseScriptImage(image, size, &parsed)) return false;
  // Every code ends with its 0 byte; none at all is no script.
  if (parsed.code.empty() || parsed.code.size() > kScriptCodeCapacity) return false;
  if (parsed.labelOffsets.size() > kScriptLabelCapacity) return false;
  ScriptSlot& s = gScriptSlots[slot];
  s.code = std::move(parsed.code);
  s.strings = std::move(parsed.strings);
  s.labelNames = std::move(parsed.labelNames);
  for (size_t i = 0; i < parsed.labelOffsets.size(); i++) s.labelOffsets[i] = parsed.labelOffsets[i];
  return true;
}

// [SECTION] Bounded code reader
//
// Every operand and token is read at gReadPosition through these. A read that would leave the
// loaded code, or a string index outside the string table, marks the record damaged: the read
// gives 0 (or ""), nothing more is read, and the step stops the script (game mode 0) instead of
// acting on it.

static bool sDamaged = false;         // the record being run read outside its script
static std::string sDamageWhat;       // what was wrong, for the report
static bool sInStep = false;          // a step is running (it reports the damage itself)

static void MarkDamaged(const char* what) {
  if (sDamaged) return;
  sDamaged = true;
  sDamageWhat = what;
}

static bool Need(const ScriptSlot& s, int32_t bytes) {
  if (sDamaged) return false;
  const int64_t size = static_cast<int64_t>(s.code.size());
  if (gReadPosition < 0 || static_cast<int64_t>(gReadPosition) + bytes > size) {
    MarkDamaged("a record or operand runs outside the code");
    return false;
  }
  return true;
}

static int32_t ReadU8(const ScriptSlot& s) {
  if (!Need(s, 1)) return 0;
  return s.code[gReadPosition++];
}
static int32_t PeekU8(const ScriptSlot& s) {
  if (!Need(s, 1)) return 0;
  return s.code[gReadPosition];
}
static int32_t ReadU16(const ScriptSlot& s) {
  if (!Need(s, 2)) return 0;
  int32_t v = LoadU16(&s.code[gReadPosition]);
  gReadPosition += 2;
  return v;
}
static int32_t ReadI16(const ScriptSlot& s) { return static_cast<int16_t>(ReadU16(s)); }
static int32_t ReadI32(const ScriptSlot& s) {
  if (!Need(s, 4)) return 0;
  int32_t v = LoadI32(&s.code[gReadPosition]);
  gReadPosition += 4;
  return v;
}

static std::string StringAt(const ScriptSlot& s, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= s.strings.size()) {
    MarkDamaged("a string index lies outside the string table");
    return {};
  }
  return s.strings[index];
}
// str operand: int16 index, -1 no string ("").
static std::string ReadString(const ScriptSlot& s) {
  int32_t index = ReadI16(s);
  if (sDamaged || index == -1) return {};
  return StringAt(s, index);
}
// uint16 str operand. 0xFFFF, which the compiler writes for an empty name, gives "" here too.
static std::string ReadStringU16(const ScriptSlot& s) {
  int32_t index = ReadU16(s);
  if (sDamaged || index == 0xFFFF) return {};
  return StringAt(s, index);
}

// Offset of the label in the slot's label names (any case), or -1 when absent.
static int32_t FindLabel(const ScriptSlot& s, std::string_view label) {
  for (size_t i = 0; i < s.labelNames.size() && i < kScriptLabelCapacity; i++)
    if (SjisEqualNoCase(s.labelNames[i], label)) return s.labelOffsets[i];
  return -1;
}

// [SECTION] Expression evaluator

// Operators in token order 0xEE..0xF4: none 0, + 1, - 2, * 3, / 4, and 5, or 6, % 7.
// Arithmetic wraps like the 32-bit machine; a zero divisor gives 0, INT_MIN / -1 gives INT_MIN.
static int32_t Combine(int32_t a, int32_t op, int32_t b) {
  const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  switch (op) {
    case 1: return static_cast<int32_t>(ua + ub);
    case 2: return static_cast<int32_t>(ua - ub);
    case 3: return static_cast<int32_t>(ua * ub);
    case 4:
      if (b == 0) return 0;
      if (b == -1) return static_cast<int32_t>(0u - ua);
      return a / b;
    case 5: return a & b;
    case 6: return a | b;
    case 7:
      if (b == 0 || b == -1) return 0;
      return a % b;
    default: return a;
  }
}

int CompareValues(int32_t a, int32_t b, int32_t comparison) {
  switch (comparison) {
    case 0: ReportScriptMessage(kReportRuntime, kMsgBadExpression); return 0;
    case 1:
    case 7: return a == b;
    case 2: return a != b;
    case 3: return a > b;
    case 4: return a >= b;
    case 5: return a < b;
    case 6: return a <= b;
    default: return 0;
  }
}

static int Evaluate(int mode, const ScriptSlot& s);

int EvaluateExpression(int mode, int slot) {
  if (slot < 0 || slot >= kScriptSlotCount) return 0;
  if (sInStep) return Evaluate(mode, gScriptSlots[slot]);
  // Called from outside a step: the damage is reported here.
  sDamaged = false;
  const int result = Evaluate(mode, gScriptSlots[slot]);
  if (sDamaged) {
    ReportScriptMessage(kReportRuntime, gScriptSlots[slot].name + ": " + sDamageWhat);
    sDamaged = false;
  }
  return result;
}

static int Evaluate(int mode, const ScriptSlot& s) {
  int32_t left = mode == 0 ? -1 : 0;  // statement: -1 until the target's id is read
  int32_t right = 0;
  int32_t op = 0;
  int32_t comparison = 0;
  int decided = -1;  // -1 none, 0 false, 1 true
  for (int tokens = 0; tokens < 256; tokens++) {
    if (op == 0) op = 1;
    const int32_t t = ReadU8(s);
    if (sDamaged) return 0;
    if (t == kTokenEnd) break;
    int32_t value;
    if (t <= kTokenLastVariableByte) {
      const int32_t id = t * 256 + ReadU8(s);
      if (sDamaged) return 0;
      if (mode == 0 && left == -1) {
        left = id;
        continue;
      }
      value = ReadVariable(id);
    } else if (t == kTokenByte) {
      value = ReadU8(s);
    } else if (t == kTokenInt16) {
      value = ReadI16(s);
    } else if (t == kTokenInt32) {
      value = ReadI32(s);
    } else if (t >= kTokenAdd && t <= kTokenMod) {
      op = t - kTokenAdd + 1;
      continue;
    } else if (t >= kTokenEqual && t <= kTokenLessEqual) {
      comparison = (t == kTokenEqual && mode == 0) ? 7 : t - kTokenEqual + 1;
      continue;
    } else if (t == kTokenAnd || t == kTokenOr) {
      const int part = CompareValues(left, right, comparison);
      if (t == kTokenAnd && part == 0) decided = 0;
      if (t == kTokenOr && part == 1) decided = 1;
      left = right = comparison = op = 0;
      continue;
    } else {  // "[" and "]"
      op = 0;
      continue;
    }
    if (sDamaged) return 0;
    // The operator stays in force for the next value, across a comparison too.
    if (comparison == 0) left = Combine(left, op, value);
    else right = Combine(right, op, value);
  }
  if (comparison == 7) {
    WriteVariable(left, right);
    return 0;
  }
  if (decided >= 0) return decided;
  return CompareValues(left, right, comparison);
}

// [SECTION] Read-text marking, labels, seeking

static int32_t sLastLineWasRead = 0;  // S809 as the marking last saw it

uint32_t MarkLineReadAndGetColour(int slot) {
  if (slot < 0 || slot >= kScriptSlotCount) return static_cast<uint32_t>(gSystemVars[kS_ColourNewText]);
  uint32_t colour = static_cast<uint32_t>(gSystemVars[kS_ColourNewText]);
  const uint32_t readColour = static_cast<uint32_t>(gSystemVars[kS_ColourReadText]);
  // A script with a negative line base has no place in the bitmap: none of its lines is marked.
  const bool inBitmap = gLineBase >= 0;
  const int32_t index = static_cast<int32_t>(
      static_cast<uint32_t>(gScriptSlots[slot].currentLine) + static_cast<uint32_t>(gLineBase));
  if (gSystemVars[kS_AllLinesRead] != 0 && inBitmap) SetReadFlag(index);
  if (gCtrlSkip) {
    gSystemVars[kS_LineWasRead] = 0;
    if (inBitmap && TestReadFlag(index)) {
      if (gSettings[kG_ReadTextColour] != 0) colour = readColour;
    } else if (inBitmap) {
      SetReadFlag(index);
    }
    return colour;
  }
  if (!inBitmap) {
    gSystemVars[kS_LineWasRead] = 1;
    return colour;
  }
  if (TestReadFlag(index)) {
    if (gSettings[kG_ReadTextColour] != 0) colour = readColour;
    gSystemVars[kS_LineWasRead] = 1;
    if (gSettings[kG_SkipMode] == 1) gSkipMode = gSkipRequested;
  } else {
    gSystemVars[kS_LineWasRead] = 0;
    if (gSettings[kG_SkipMode] < 2) gSkipMode = 0;
  }
  if (gSystemVars[kS_LineWasRead] != sLastLineWasRead) {
    HitTestQuickButtons();  // the quick buttons depend on whether the line was read
    sLastLineWasRead = gSystemVars[kS_LineWasRead];
  }
  SetReadFlag(index);
  return colour;
}

int GoToLabel(std::string_view label) {
  const int32_t offset = FindLabel(gScriptSlots[0], label);
  if (offset < 0) {
    ReportScriptMessage(kReportRuntime, std::string(kMsgLabel) + std::string(label));
    return 1;
  }
  gScriptSlots[0].position = offset;
  return 0;
}

int32_t FindSourceLine(const ScriptSlot& s, int32_t line) {
  const int64_t size = static_cast<int64_t>(s.code.size());
  int64_t pos = 0;
  while (pos + 3 <= size) {
    // Lines are unsigned 16-bit, as the step reads them: 32768 and above come after 32767.
    const int32_t recordLine = LoadU16(&s.code[pos]);
    if (recordLine >= line) return static_cast<int32_t>(pos);
    pos += 3 + s.code[pos + 2];
  }
  return static_cast<int32_t>(size);
}

bool IsRecordStart(const ScriptSlot& s, int64_t at) {
  const int64_t size = static_cast<int64_t>(s.code.size());
  int64_t pos = 0;
  while (pos < at && pos + 3 <= size) pos += 3 + s.code[pos + 2];
  return pos == at && pos + 3 <= size && pos + 3 + s.code[pos + 2] <= size;
}

// A save resumes at the record run last (S802, and its source line to find it again). A jump or a
// return puts slot 0 in another script, or at another place, before any record runs there; a
// save made in between (S just after a drop) must not take the old record's place into the new
// script, where its line finds some other record: the place is where the slot now stands.
static void ResumeWhereSlot0Stands() {
  ScriptSlot& s = gScriptSlots[0];
  gSystemVars[kS_RecordPos] = s.position;
  const size_t at = static_cast<size_t>(s.position);
  s.currentLine = IsRecordStart(s, s.position) ? s.code[at] | s.code[at + 1] << 8 : 0;
}

void SeekToSourceLine(int32_t line) {
  ScriptSlot& s = gScriptSlots[0];
  s.position = FindSourceLine(s, line);
  // No record reaches the line: it stands on the end of the code, where the next step stops.
  if (s.position == static_cast<int32_t>(s.code.size()))
    ReportScriptMessage(kReportRuntime, "seek past the last record of " + s.name);
}

// [SECTION] Interpreter: records
//
// Each record is run by the handler its opcode selects in sRecordHandlers. A handler reads its
// operands at gReadPosition and says how the step ends:
//   kGoOn    the common ending: the slot continues after the operands read; 1 only in
//            one-command mode (S10)
//   kRerun   gRerunScript = 1, then the common ending
//   kYield   the slot continues after the operands read; result 1
//   kResult0, kResult1  the handler has set the slot's position itself
// A record whose opcode has no handler (or no meaning) is passed over by its length byte.

enum StepEnd { kGoOn, kRerun, kYield, kResult0, kResult1 };

struct Record {
  ScriptSlot& slot;
  int slotIndex;
  int32_t opcode;
  int32_t start;  // offset of the record
  int32_t end;    // offset of the next record (start + 3 + length)
};

using RecordHandler = StepEnd (*)(Record&);

// Opcodes with no meaning to the step (0, 11, 15, XFADE, 62, 63, SPECIAL, 104, 105, unassigned).
static StepEnd PassOver(Record& r) {
  gReadPosition = r.end;
  return kGoOn;
}

// Block depths come back from saved games too: they change by wrapping, never by overflow.
static void ChangeBlockDepth(int32_t by) {
  gBlockDepth = Wrap32(int64_t{gBlockDepth} + by);
}

static SelectRow* RowAt(int32_t depth) {
  if (depth < 0 || depth >= kBlockRows) {
    MarkDamaged("the block depth lies outside the option rows");
    return nullptr;
  }
  return &gSelectOptions.rows[depth];
}

// [SECTION] Interpreter: line records

static StepEnd RunText(Record& r) {
  std::string t = ReadString(r.slot);
  if (sDamaged) return kGoOn;
  t = SubstituteNames(t);
  if (gGameMode == kModeStaffRoll) {
    r.slot.position = gReadPosition;
    AddStaffRollLine(t);
    return kResult1;
  }
  gCurrentText = t;
  r.slot.position = gReadPosition;
  gSystemVars[kS_RecordPos] = gReadPosition;  // a saved game resumes after the text on screen
  gCurrentTextColour = MarkLineReadAndGetColour(r.slotIndex);
  if (gSkipMode) gRerunScript = 1;
  TypeMessageText();
  return kResult1;
}

static StepEnd RunComment(Record& r) {
  ReadI16(r.slot);  // the line's text is not used
  gRerunScript = 1;
  return kYield;
}

static StepEnd RunBlank(Record&) {
  if (gGameMode == kModeStaffRoll) AddStaffRollLine("");
  return kGoOn;
}

static StepEnd RunPageWait(Record&) {
  if (gGameConfig[kC_PageWaitMode] != 0) SetAutoWait(gPendingAutoWait);
  gPendingAutoWait = 0;
  gWaitReason = kWaitPage;
  return kYield;
}

static StepEnd RunClickWait(Record&) {
  gWaitReason = kWaitClick;
  SetAutoWait(20);
  gPendingAutoWait = 0;
  return kYield;
}

static StepEnd RunStatement(Record& r) {
  EvaluateExpression(0, r.slotIndex);
  return kGoOn;
}

static StepEnd RunLabel(Record& r) {
  ReadU8(r.slot);
  return kGoOn;
}

static StepEnd RunBlockOpen(Record& r) {
  ReadU8(r.slot);  // kind
  const int32_t end = ReadU16(r.slot);
  if (sDamaged) return kGoOn;
  if (gBlockSkip == 1) {
    gReadPosition = end;  // the record after the matching "}"
    gBlockSkip = 2;
  } else {
    ChangeBlockDepth(1);
  }
  return kGoOn;
}

static StepEnd RunBlockClose(Record& r) {
  const int32_t kind = ReadU8(r.slot);
  const int32_t target = ReadU16(r.slot);
  if (sDamaged) return kGoOn;
  if (gBlockDepth <= 0) {
    ReportScriptMessage(kReportRuntime, kMsgBlockNest);
    gGameMode = kModeStopped;
  }
  ChangeBlockDepth(-1);
  gSystemVars[kS_BlockDepth] = gBlockDepth;
  if (kind == kBlockLoop) gReadPosition = target;  // back to the LOOP record and its condition
  return kGoOn;
}

// An option reached in the normal flow (the previous option's body has ended), and BREAK: both
// leave for the end of the current block.
static StepEnd RunLeaveBlock(Record&) {
  SelectRow* row = RowAt(gBlockDepth);
  if (row) gReadPosition = row->blockEnd;
  return kGoOn;
}

static StepEnd RunPresetSpeaker(Record& r) {
  const int32_t n = ReadU8(r.slot);
  if (sDamaged) return kGoOn;
  const uint32_t colour = MarkLineReadAndGetColour(r.slotIndex);
  const std::string name = n < static_cast<int32_t>(gPlayerNames.size()) ? gPlayerNames[n] : "";
  SetNamePlate(name, colour);
  gPageSpeaker = name;
  return kGoOn;
}

static StepEnd RunSpeaker(Record& r) {
  const int32_t index = ReadI16(r.slot);
  std::string name = index == -1 ? std::string() : StringAt(r.slot, index);
  if (sDamaged) return kGoOn;
  if (index != -1) name = SubstituteNames(name);
  const uint32_t colour = MarkLineReadAndGetColour(r.slotIndex);
  SetNamePlate(name, colour);
  gPageSpeaker = name;
  return kGoOn;
}

static StepEnd RunUnmatchedCommand(Record& r) {
  ReadI16(r.slot);
  return kGoOn;
}

// [SECTION] Interpreter: control flow

// The depth comes back from saved games too; one outside the stack is never followed.
static bool CallDepthValid() { return gCallDepth >= 0 && gCallDepth <= kCallStackSize; }

static StepEnd RunGo(Record& r) {
  const std::string label = ReadStringU16(r.slot);
  if (sDamaged) return kGoOn;
  const int32_t offset = FindLabel(r.slot, label);
  if (offset < 0) {
    ReportScriptMessage(kReportRuntime, std::string(kMsgLabel) + label);
    return kGoOn;
  }
  gReadPosition = offset;
  gBlockDepth = CallDepthValid() ? gCallStack[gCallDepth].savedBlockDepth : 0;
  return kGoOn;
}

// JMP and CHAIN after their checks, and CALL: the jump by name, then the common ending.
static StepEnd FinishJump(const std::string& target, int isCall) {
  if (JumpToScript(target, isCall) == 0) gReadPosition = gScriptSlots[0].position;
  return kGoOn;
}

static StepEnd RunJump(Record& r) {
  const int32_t kind = ReadU8(r.slot);
  const std::string target = ReadStringU16(r.slot);
  if (sDamaged) return kGoOn;
  if (kind == 0) {  // JMP starts afresh; CHAIN keeps the images
    FlushGraphics(0);
    RecreateAllGraphs(1);
  }
  if (gSystemVars[kS_PlayState] == 2) {  // a scene replay ends where its script jumps away
    EndReplay();
    return kResult1;
  }
  return FinishJump(target, 0);
}

static StepEnd RunCall(Record& r) {
  const std::string target = ReadStringU16(r.slot);
  if (sDamaged) return kGoOn;
  if (gCallDepth < 0 || gCallDepth >= kCallStackSize) {
    ReportScriptMessage(kReportRuntime, "CALL " + target + ": the call stack is full");
    return kGoOn;
  }
  r.slot.position = gReadPosition;  // the return position
  return FinishJump(target, 1);
}

static StepEnd RunReturn(Record&) {
  if (gCallDepth == 1 && gSystemVars[kS_PlayState] == 2) {
    EndReplay();
    return kResult1;
  }
  gThumbnailPictureName.clear();
  if (gCallDepth <= 0) {
    ReportScriptMessage(kReportRuntime, kMsgReturnNest);
    gGameMode = kModeStopped;
    return kGoOn;
  }
  if (!CallDepthValid()) {
    MarkDamaged("the call depth lies outside the call stack");
    return kGoOn;
  }
  gBlockDepth = gCallStack[gCallDepth].savedBlockDepth;
  gCallDepth--;
  const CallStackEntry& e = gCallStack[gCallDepth];
  if (LoadScriptIntoSlot(e.name, 0) != 0) {
    // Running on would run the returning script's code from the caller's position.
    gGameMode = kModeStopped;
    return kResult1;
  }
  gScriptSlots[0].position = e.returnPosition;
  ResumeWhereSlot0Stands();
  return kResult1;
}

static StepEnd RunStop(Record&) {
  gSkipMode = 0;
  return kYield;
}

static StepEnd RunIfOrLoop(Record& r) {
  gBlockSkip = 1 - EvaluateExpression(1, r.slotIndex);
  return kGoOn;
}

static StepEnd RunElse(Record&) {
  gBlockSkip = gBlockSkip == 2 ? 0 : 1;
  return kGoOn;
}

// SELECT, CLICKMAP, SWITCH, CJMP: scan the options at the block's own depth, then take the
// preset or true option at once, or hand the offered ones to the choice screens.
static StepEnd RunBlockCommand(Record& r) {
  ScriptSlot& s = r.slot;
  if (gNamePlateState == 2) {
    gNamePlateState = 0;
    gNamePlateText.clear();
  }
  int32_t cancelPosition = 0;
  ChangeBlockDepth(1);
  gSystemVars[kS_BlockDepth] = gBlockDepth;
  const int32_t d = gBlockDepth;
  int32_t preset = 0;
  std::string mapName;
  if (r.opcode == kOpSelect || r.opcode == kOpCjmp) {
    const int32_t id = ReadU16(s);
    if (!sDamaged && id != 0xFFFF) preset = ReadVariable(id);
    if (r.opcode == kOpCjmp) preset = Wrap32(int64_t{preset} + 1);
  } else if (r.opcode == kOpClickMap) {
    mapName = ReadStringU16(s);
  }
  const int32_t n = ReadU8(s);
  const int32_t table = gReadPosition;
  if (!Need(s, 2 * n + 2)) return kGoOn;
  const int32_t blockEnd = LoadU16(&s.code[table + 2 * n]);
  gReadPosition = table + 2 * n + 2;
  if (d < 0 || d >= kBlockRows || n > kBlockOptions) {
    // The option rows hold 10 depths of 20 options: refuse the block rather than write past.
    ReportScriptMessage(kReportRuntime, "a block command with more options or depth than the rows hold");
    s.position = blockEnd;
    return kResult0;
  }
  SelectRow& row = gSelectOptions.rows[d];
  const bool isSwitch = r.opcode == kOpSwitch;
  int32_t offered = 0;
  int32_t first = n;
  for (int32_t i = 0; i < n; i++) {
    gReadPosition = LoadU16(&s.code[table + 2 * i]) + 4;  // past the option record's header
    const std::string text = ReadString(s);
    if (sDamaged) return kGoOn;
    gSelectOptions.visible[i] = 1;
    int32_t body = -1;
    if (PeekU8(s) == kTokenEnd) {
      body = gReadPosition + 1;
    } else if (EvaluateExpression(1, r.slotIndex)) {
      body = gReadPosition;
      if (first == n && isSwitch) first = i;
    } else {
      gSelectOptions.visible[i] = 0;
    }
    if (sDamaged) return kGoOn;
    if (body < 0) continue;
    row.texts[offered] = text;
    row.bodies[offered] = body;
    offered++;
    if (SjisUpper(text) == "CANCEL") {  // the cancel option is not offered; a right click takes it
      gSelectOptions.visible[i] = 0;
      cancelPosition = body;
      offered--;
    }
  }
  gSelectOptions.cancelPosition = cancelPosition;
  row.blockEnd = blockEnd;
  // The record after option record i: its offset + 3 + its length byte.
  auto afterOption = [&](int32_t i) -> int32_t {
    const int32_t option = LoadU16(&s.code[table + 2 * i]);
    gReadPosition = option + 2;
    const int32_t length = ReadU8(s);
    return option + 3 + length;
  };
  if (isSwitch) {
    s.position = first < n ? afterOption(first) : blockEnd;
    return kResult0;
  }
  if ((r.opcode == kOpSelect || r.opcode == kOpCjmp) && preset != 0) {
    if (preset < 1 || preset > n) {
      ReportScriptMessage(kReportRuntime, "a preset choice outside the block's options");
      s.position = blockEnd;
      return kResult0;
    }
    s.position = afterOption(preset - 1);
    return kResult0;
  }
  row.offered = offered;
  s.position = gReadPosition;
  if (r.opcode == kOpSelect) StartTextChoices();
  else if (r.opcode == kOpClickMap) StartClickMap(mapName);
  return kResult1;
}

// [SECTION] Interpreter: commands that need only the script engine and the core

static StepEnd RunSleep(Record& r) {
  const int32_t ms = ReadI16(r.slot);
  if (sDamaged) return kGoOn;
  if (gSystemVars[kS_NoClickSkip] != 0 || (gSkipMode == 0 && gSettings[kG_NoTransitions] == 0))
    gWaitTimer = ms;  // a negative time ends after one composed frame
  r.slot.position = gReadPosition;
  if (gGameMode == kModeStaffRoll) FreezeStaffRoll();
  return kResult1;
}

// [SECTION] Interpreter: pictures

// BG, GRA and BGKEEP: effect, picture.
static StepEnd RunBackground(Record& r) {
  int32_t effect = ReadU8(r.slot);
  const std::string picture = ReadStringU16(r.slot);
  if (sDamaged) return kGoOn;
  if (gGameMode == kModeStaffRoll) {
    SetStaffRollPicture(picture);
    return kYield;
  }
  gNamePlateState = 0;
  gNamePlateText.clear();
  if (gSettings[kG_NoTransitions] != 0 && effect != 0 && gSystemVars[kS_NoClickSkip] == 0) effect = 4;
  if (r.opcode == kOpBg && gStandingCount > 0) ClearCharacters(0);  // BGKEEP keeps the row
  ChangeBackground(picture, effect);
  return effect != 0 ? kYield : kGoOn;
}

// [SECTION] Interpreter: screens

// ROLLMODE on, centre x, interval ms, line height: on 0 ends the roll.
static StepEnd RunRollMode(Record& r) {
  const int32_t on = ReadU8(r.slot);
  const int32_t centreX = ReadI16(r.slot);
  const int32_t intervalMs = ReadI16(r.slot);
  const int32_t lineHeight = ReadU8(r.slot);
  if (sDamaged) return kGoOn;
  StopVoice();
  if (on != 0)
    StartStaffRoll(centreX, intervalMs, lineHeight);
  else
    EndStaffRoll();
  return kGoOn;
}

static StepEnd RunMap(Record& r) {
  const std::string name = ReadString(r.slot);
  if (sDamaged) return kGoOn;
  OpenPictureSelect(name);
  return kYield;
}

static StepEnd RunViewer(Record& r) {
  const int32_t page = ReadU8(r.slot);
  if (sDamaged) return kGoOn;
  r.slot.position = gReadPosition;  // closing the viewer goes on after VIEWER
  OpenViewerPage(page);
  return kResult1;
}

static StepEnd RunGraEntry(Record& r) {
  const std::string name = ReadString(r.slot);
  if (!sDamaged) MarkCGSeen(name);
  return kGoOn;
}

static StepEnd RunSeenFlag(Record& r) {
  const int32_t set = ReadU8(r.slot);
  const std::string first = ReadString(r.slot);
  const std::string last = ReadString(r.slot);
  if (!sDamaged) SetSeenRange(set, first, last);
  return kGoOn;
}

// The game runs on under the panic picture, which the player put up to hide it: a screen or
// question opened now would take the picture's place, or its clicks unseen, and a film would play
// over it. Such a command waits
// on its own record for the picture's close (the handler then ends the step with kResult1).
static bool PanicHidesScreens(Record& r) {
  if (gOverlayScreen != kOverlayPanic) return false;
  r.slot.position = r.start;
  return true;
}

static StepEnd RunDict(Record& r) {
  const int32_t entry = ReadI16(r.slot);
  if (sDamaged) return kGoOn;
  if (entry == 0 && PanicHidesScreens(r)) return kResult1;
  RegisterDictionaryEntry(entry);
  return kGoOn;
}

static StepEnd RunOverlay(Record& r) {
  const int32_t effect = ReadU8(r.slot);
  const std::string picture = ReadString(r.slot);
  if (sDamaged) return kGoOn;
  SetOverlayGraphic(picture, effect);
  return kGoOn;
}

// [SECTION] Interpreter: transitions and rule pictures

// MASK: the rule picture by name; -1 drops it (the rule graph stays).
static StepEnd RunMask(Record& r) {
  const int32_t index = ReadI16(r.slot);
  if (sDamaged) return kGoOn;
  if (index == -1) {
    ClearRuleImage();
    return kYield;
  }
  const std::string name = StringAt(r.slot, index);
  if (!sDamaged) SetRuleImage(name);
  return kYield;
}

// MAKE_MASK: a built pattern, made the rule graph at once as MASK does, so that the rule wipes
// that follow draw through it.
static StepEnd RunMakeMask(Record& r) {
  const int32_t pattern = ReadU8(r.slot);
  if (sDamaged) return kGoOn;
  MakeRulePattern(pattern);
  RemakeRuleGraph();
  return kGoOn;
}

static StepEnd RunUpdate(Record& r) {
  const int32_t effect = ReadU8(r.slot);
  if (sDamaged) return kGoOn;
  StartTransition(effect);
  return kYield;
}

// MFADE: a rule fade of ms through the named picture, from the last capture.
static StepEnd RunRuleFade(Record& r) {
  const int32_t ms = ReadI16(r.slot);
  const std::string name = ReadString(r.slot);
  if (sDamaged || gSkipMode) return kGoOn;
  LoadRuleImage(ms, name);
  return kYield;
}

// [SECTION] Interpreter: graphics rebuild, background zoom, game reset

static StepEnd RunMemClear(Record&) {
  FlushGraphics(0);
  RecreateAllGraphs(1);
  return kGoOn;
}

static StepEnd RunBgZoom(Record& r) {
  const int32_t zoom = ReadI16(r.slot);
  const int32_t ms = ReadI16(r.slot);
  const int32_t x = ReadI16(r.slot);
  const int32_t y = ReadI16(r.slot);
  if (sDamaged) return kGoOn;
  SetBgZoom(zoom, ms, x, y);
  return ms == 0 ? kRerun : kGoOn;
}

static StepEnd RunGameInit(Record&) {
  ResetGameVariables();
  return kGoOn;
}

// [SECTION] Interpreter: debugging records (operands only)

static StepEnd RunByteOnly(Record& r) {  // DBG_MODE: its operand only
  ReadU8(r.slot);
  return kGoOn;
}

static StepEnd RunWatch(Record& r) {
  if (ReadU8(r.slot) < 254) ReadU16(r.slot);
  return kGoOn;
}

// [SECTION] Interpreter: layer object mode and records

static void WriteSystemVar(int32_t index, int32_t value) {
  if (index >= 0 && index < kSystemVarCount) gSystemVars[index] = value;  // never past the S bank
}

static StepEnd RunLayerMode(Record& r) {
  const int32_t v = ReadU8(r.slot);
  if (sDamaged) return kGoOn;
  if (v < 2) gRerunScript = 1;
  if (v <= 3) {
    gSystemVars[kS_LayerObjectMode] = v;
  } else {
    ResetLayerObjects();
    gSystemVars[kS_LayerObjectMode] = 0;
  }
  return kGoOn;
}

static StepEnd RunLayerRecord(Record& r) {
  const int32_t k = ReadU8(r.slot);
  const int32_t a = ReadU16(r.slot);
  const int32_t b = ReadU16(r.slot);
  if (sDamaged) return kGoOn;
  const int32_t base = kS_Command64 + kS_Command64Stride * k;
  if (base + 2 < kSystemVarCount) {
    if (gSystemVars[base] == 0) gSystemVars[base] = 1;
    gSystemVars[base + 1] = ReadValueOrConstant(a);
    gSystemVars[base + 2] = ReadValueOrConstant(b);
  }
  return kGoOn;
}

// [SECTION] Interpreter: characters, layer objects, face, scroll and shake

// SPR: effect, n names ("-" keeps the position's name, none empties it).
static StepEnd RunStanding(Record& r) {
  const int32_t effect = ReadU8(r.slot);
  const int32_t n = ReadU8(r.slot);
  std::string names[kStandingSlots];
  for (int32_t i = 0; i < n && !sDamaged; i++) {
    std::string name = ReadString(r.slot);
    if (i < kStandingSlots) names[i] = std::move(name);  // the row holds five
  }
  if (sDamaged) return kGoOn;
  gNamePlateState = 0;
  gNamePlateText.clear();
  gLastSprSourceLine = r.slot.currentLine;
  if (gStandingCount == -1) ClearCharacters(0);  // the row replaces the free sprites
  gStandingCount = std::min<int32_t>(n, kStandingSlots);
  for (int32_t i = 0; i < gStandingCount; i++)
    if (names[i] != "-") gSpriteNames[i] = names[i];
  SetupStandingCharacters(effect);
  return kGoOn;
}

static StepEnd RunClearCharacters(Record& r) {
  const int32_t effect = ReadU8(r.slot);
  if (!sDamaged) ClearCharacters(effect);
  return kGoOn;
}

static StepEnd RunShake(Record& r) {
  const int32_t direction = ReadU8(r.slot);
  const int32_t amplitude = ReadI16(r.slot);
  const int32_t speed = ReadI16(r.slot);
  if (!sDamaged) StartShake(direction, amplitude, speed);
  return kGoOn;
}

// BRING: speed (no effect), n zoom steps for the standing positions.
static StepEnd RunBring(Record& r) {
  ReadU8(r.slot);
  const int32_t n = ReadU8(r.slot);
  if (!Need(r.slot, n)) return kGoOn;
  if (n == 0) {
    for (int i = 0; i < kStandingSlots; i++) SetCharacterZoom(i, 256);
    return kGoOn;
  }
  gSystemVars[kS_BringZoomCount] = n;
  for (int32_t i = 0; i < n; i++) {
    const int32_t v = ReadU8(r.slot);
    if (i < kStandingSlots) SetCharacterZoom(i, 256 + 64 * v);
  }
  return kGoOn;
}

static StepEnd RunObjSet(Record& r) {
  const int32_t k = ReadU8(r.slot);
  const std::string name = ReadString(r.slot);
  const int32_t x = ReadI16(r.slot);
  const int32_t y = ReadI16(r.slot);
  ReadU8(r.slot);
  if (!sDamaged) SetLayerObject(k, SjisUpper(name), x, y);
  return kRerun;
}

static StepEnd RunObjDel(Record& r) {
  const int32_t k = ReadU8(r.slot);
  if (!sDamaged) DeleteLayerObject(k);
  return kRerun;
}

static StepEnd RunObjAnim(Record& r) {
  const int32_t kind = ReadU8(r.slot);
  const int32_t k = ReadU8(r.slot);
  const int32_t ms = ReadI16(r.slot);
  const int32_t x = ReadI16(r.slot);
  const int32_t y = ReadI16(r.slot);
  ReadI16(r.slot);
  if (!sDamaged) AnimateLayerObject(kind, k, ms, x, y);
  return kGoOn;
}

static StepEnd RunFace(Record& r) {
  const int32_t effect = ReadU8(r.slot);
  const std::string name = ReadString(r.slot);
  if (sDamaged) return kGoOn;
  SetFaceGraphic(name, effect);
  if (effect == 0) gRerunScript = 1;
  return kGoOn;
}

static StepEnd RunScroll(Record& r) {
  const std::string name = ReadString(r.slot);
  const int32_t direction = ReadU8(r.slot);
  const int32_t speed = ReadU8(r.slot);
  if (sDamaged) return kGoOn;
  // The pan draws its own frames, which would show over the picture: it waits, and pans after.
  if (PanicHidesScreens(r)) return kResult1;
  ScrollImage(name, direction, speed);
  return kGoOn;
}

// IN_SPR, OUT_SPR, MOV_SPR: position, ms, a, b. The animation runs its own frames.
static StepEnd RunSlotAnimation(Record& r) {
  const int32_t position = ReadU8(r.slot);
  const int32_t ms = ReadI16(r.slot);
  const int32_t a = ReadI16(r.slot);
  const int32_t b = ReadI16(r.slot);
  if (sDamaged) return kGoOn;
  r.slot.position = gReadPosition;
  AnimateCharacterSlot(r.opcode - kOpInSpr, position, ms, a, b);
  return kResult1;
}

static StepEnd RunPosSpr(Record& r) {
  const int32_t sprite = ReadU8(r.slot);
  const int32_t x = ReadI16(r.slot);
  const int32_t y = ReadI16(r.slot);
  ReadI16(r.slot);
  if (!sDamaged) SetFreeSpritePosition(sprite, x, y);
  return kRerun;
}

static StepEnd RunChar(Record& r) {
  const int32_t sprite = ReadU8(r.slot);
  const std::string name = ReadString(r.slot);
  const int32_t x = ReadI16(r.slot);
  const int32_t y = ReadI16(r.slot);
  if (!sDamaged) SetFreeSprite(sprite, name, x, y);
  return kRerun;
}

static StepEnd RunDelChar(Record& r) {
  const int32_t sprite = ReadU8(r.slot);
  if (!sDamaged) DeleteFreeSprite(sprite);
  return kRerun;
}

static StepEnd RunTransSpr(Record& r) {
  const int32_t position = ReadU8(r.slot);
  const int32_t value = ReadU8(r.slot);
  if (!sDamaged) SetCharacterAlpha(position, value);
  return kRerun;
}

static StepEnd RunZoomSpr(Record& r) {
  const int32_t position = ReadU8(r.slot);
  const int32_t zoom = ReadI16(r.slot);
  ReadI16(r.slot);
  if (!sDamaged) SetCharacterZoom(position, zoom);
  return kRerun;
}

// [SECTION] Interpreter: message window and typewriter

static StepEnd RunWinOpen(Record& r) {
  const int32_t ms = ReadI16(r.slot);
  if (!sDamaged) OpenMessageWindow(ms);
  return kYield;
}

static StepEnd RunWinClose(Record& r) {
  const int32_t ms = ReadI16(r.slot);
  if (!sDamaged) CloseMessageWindow(ms);
  return kYield;
}

static StepEnd RunClick(Record&) {
  gWaitReason = kWaitClick;
  SetAutoWait(20);  // the pending page wait stays, unlike the "=" record
  return kYield;
}

static StepEnd RunCls(Record&) {
  ClearMessage();
  return kYield;
}

static StepEnd RunChgTw(Record& r) {
  std::string name = ReadString(r.slot);
  int32_t v[10];
  for (int32_t& x : v) x = ReadI16(r.slot);
  if (sDamaged) return kGoOn;
  gAltWindowImageName = name;
  static constexpr int kTargets[10] = {184, 185, 186, 187, 188, 189, 194, 195, 182, 183};
  for (int i = 0; i < 10; ++i) gSystemVars[kTargets[i]] = v[i];
  SetWindowLayout(2);
  return kGoOn;
}

static StepEnd RunTwMode(Record& r) {
  const int32_t layout = ReadU8(r.slot);
  if (!sDamaged) SetWindowLayout(layout);
  return kGoOn;
}

static StepEnd RunTwSet(Record& r) {
  const int32_t v = ReadU8(r.slot);
  if (!sDamaged) gSystemVars[kS_WindowShown] = v;
  return kGoOn;
}

static StepEnd RunVsync(Record&) {
  gRerunScript = 0;
  return kYield;
}

// [SECTION] Interpreter: maintenance, layer object values, game mode

static StepEnd RunMaintenance(Record& r) {
  MaintenanceExport(ReadU8(r.slot));
  return kYield;
}

static StepEnd RunObj(Record& r) {
  const int32_t n = ReadU8(r.slot);
  if (!Need(r.slot, 2 * n) || n == 0) return kGoOn;
  const int32_t k = ReadValueOrConstant(ReadU16(r.slot));
  for (int32_t i = 1; i < n; i++) {
    const int32_t value = ReadValueOrConstant(ReadU16(r.slot));
    const int64_t index = kS_LayerObjects + int64_t{kS_LayerObjectStride} * k + i;
    if (index >= 0 && index < kSystemVarCount) WriteSystemVar(static_cast<int32_t>(index), value);
  }
  return kGoOn;
}

static StepEnd RunGame(Record&) { return kYield; }

// [SECTION] Interpreter: system screens

static StepEnd RunTitle(Record& r) {
  std::string title = ReadString(r.slot);
  if (sDamaged) return kGoOn;
  gPlayerNames[9] = std::move(title);  // the chapter title
  FlushGraphics(0);
  return kGoOn;
}

// The staff roll draws no screen or panel: one the roll's script opened would take the player's
// clicks unseen (a click on the hidden yes would end the game). Such a command passes in the roll.
static bool RollHidesScreens() { return gGameMode == kModeStaffRoll; }

// EXITGAME: the common data written, then the exit question (none in the roll, which draws none).
static StepEnd RunExitGame(Record& r) {
  if (PanicHidesScreens(r)) return kResult1;
  if (!SaveGame(0) && !RollHidesScreens()) TellCommonDataNotWritten();  // the roll draws no notice
  if (!RollHidesScreens()) OpenConfirmPanel(gConfirmTexts[1], kConfirmExit);
  return kYield;
}

static StepEnd RunConfig(Record& r) {
  if (PanicHidesScreens(r)) return kResult1;
  if (!RollHidesScreens()) OpenConfigScreen(0);
  return kYield;
}

static StepEnd RunSaveControl(Record& r) {
  const int32_t level = ReadU8(r.slot);
  if (sDamaged) return kGoOn;
  gSystemVars[kS_SaveControl] = level;
  SetWindowMenuState(kMenuStateNormal);
  return kGoOn;
}

// GAMECLR: the ending reached. The clear flag is kept in the common data; the game returns to
// script mode with every picture made again.
static StepEnd RunGameClear(Record& r) {
  SetEFlag(999);
  if (!SaveGame(0) && !RollHidesScreens()) {  // the roll draws no notice
    TellCommonDataNotWritten();
    if (gConfirmPanelType != kConfirmNotice) NoticeSaveFailed();
  }
  ReturnToScriptMode();
  FlushGraphics(0);
  r.slot.position = r.end;
  RecreateAllGraphs(1);
  return kResult1;
}

// LOAD n: slot n loaded, 0 the load screen opened.
static StepEnd RunLoad(Record& r) {
  const int32_t n = ReadU8(r.slot);
  if (sDamaged) return kGoOn;
  if (n == 0 && PanicHidesScreens(r)) return kResult1;
  r.slot.position = r.end;
  if (n == 0) {
    if (!RollHidesScreens()) OpenSaveScreen(0, 0);
  } else if (n > kSaveSlotCount) {
    ReportScriptMessage(kReportRuntime, "LOAD: no slot " + std::to_string(n));
  } else if (LoadGame(n) == LoadEnd::kRefused) {
    NoticeLoadFailed();
  }
  return kResult1;
}

// READFLAG set, first, last: the read marks of a range of lines, then the common data written.
static StepEnd RunReadFlag(Record& r) {
  const int32_t set = ReadU8(r.slot);
  const int32_t first = ReadI32(r.slot);
  const int32_t last = ReadI32(r.slot);
  if (sDamaged) return kGoOn;
  // Only lines the bitmap holds can be marked: the range is clipped to it before the loop.
  const int32_t from = std::max<int32_t>(first, 0);
  const int32_t to = std::min<int32_t>(last, kReadTextBytes * 8 - 1);
  for (int32_t line = from; line <= to; line++) {
    if (set != 0) {
      SetReadFlag(line);
    } else {
      ClearReadFlag(line);
    }
  }
  if (!SaveCommonData() && gConfirmPanelType != kConfirmNotice) NoticeSaveFailed();
  return kGoOn;
}

static StepEnd RunSetName(Record& r) {
  std::string prompt = ReadString(r.slot);
  const int32_t index = ReadU8(r.slot);
  if (sDamaged) return kGoOn;
  if (index > 3) {  // there are four player names
    ReportScriptMessage(kReportRuntime, "SETNAME: no player name " + std::to_string(index));
    return kYield;
  }
  if (RollHidesScreens()) return kYield;
  if (PanicHidesScreens(r)) return kResult1;
  gNameEntryIndex = index;
  OpenConfirmPanel(prompt.empty() ? gConfirmTexts[8] : prompt, kConfirmNameEntry);
  return kYield;
}

static StepEnd RunWeb(Record& r) {
  const std::string address = ReadString(r.slot);
  if (sDamaged) return kGoOn;
  if (gScreenMode != kScreenWindow) ChangeScreenMode(kScreenWindow);
  if (!address.empty()) KitOpenUrl(address);
  return kYield;
}

static StepEnd RunSaveThumb(Record& r) {
  std::string name = ReadString(r.slot);
  if (!sDamaged) gThumbnailPictureName = std::move(name);
  return kGoOn;
}

// [SECTION] Interpreter: movies

static StepEnd RunAnim(Record& r) {
  const std::string name = ReadString(r.slot);
  if (sDamaged) return kGoOn;
  // Played now it would show over the picture and be heard: it waits, and plays whole after.
  if (!name.empty() && PanicHidesScreens(r)) return kResult1;
  StopVoice();
  StopSE();
  if (!name.empty()) StartMovie(name);
  return kYield;
}

// [SECTION] Interpreter: sound

static StepEnd RunVoice(Record& r) {
  std::string name = ReadStringU16(r.slot);
  if (sDamaged) return kGoOn;
  if (!gSkipMode) PlayVoice(name);
  gLastVoiceName = name;
  if (gSystemVars[kS_PlayState] != 0) gPageVoice = name;
  return kGoOn;
}

static StepEnd RunSe(Record& r) {
  std::string name = ReadStringU16(r.slot);
  if (!sDamaged) PlaySE(name);
  return kGoOn;
}

static StepEnd RunSeLoop(Record& r) {
  std::string name = ReadString(r.slot);
  const int32_t channel = ReadU8(r.slot);
  if (sDamaged) return kGoOn;
  if (name == "0") name.clear();
  PlayLoopSE(name, channel);
  return kGoOn;
}

static StepEnd RunSeOff(Record& r) {
  const int32_t channel = ReadU8(r.slot);
  if (sDamaged) return kGoOn;
  StopLoopSE(channel);
  FadeStopSE();
  return kGoOn;
}

static StepEnd RunMusic(Record& r) {
  const int32_t n = ReadI16(r.slot);
  if (sDamaged) return kGoOn;
  if (n < 0) FadeOutBGM(-n);
  else PlayBGM(n);
  return kGoOn;
}

static StepEnd RunUntil(Record& r) {
  const int32_t what = ReadU8(r.slot);
  if (sDamaged || gSkipMode) return kGoOn;
  if (what == 1) {
    if (IsVoicePlaying()) gWaitReason = kWaitVoice;
  } else if (what == 2) {
    if (IsSEPlaying()) gWaitReason = kWaitSE;
  } else if (IsVoicePlaying() || IsSEPlaying()) {
    gWaitReason = kWaitVoiceAndSE;
  }
  return kYield;
}

static StepEnd RunMulti(Record& r) {
  std::string name = ReadString(r.slot);
  if (!sDamaged) PlayMulti(name);
  return kGoOn;
}

static StepEnd RunLoopFadeOut(Record& r) {
  const int32_t ms = ReadI16(r.slot);
  const int32_t channel = ReadU8(r.slot);
  if (!sDamaged) FadeOutLoopSE(channel, ms);
  return kGoOn;
}

static StepEnd RunLoopFadeIn(Record& r) {
  std::string name = ReadString(r.slot);
  const int32_t ms = ReadI16(r.slot);
  const int32_t channel = ReadU8(r.slot);
  if (!sDamaged) FadeInLoopSE(name, channel, ms);
  return kGoOn;
}

static StepEnd RunLoopCrossFade(Record& r) {
  std::string name = ReadString(r.slot);
  const int32_t ms = ReadI16(r.slot);
  if (!sDamaged) CrossFadeLoopSE(name, ms);
  return kGoOn;
}

// [SECTION] Interpreter: the dispatch table

// The dispatch table: one entry per opcode 0..255.
struct HandlerTable {
  RecordHandler at[256];
};

static HandlerTable MakeHandlers() {
  HandlerTable t;
  for (int op = 0; op < 256; op++)
    t.at[op] = PassOver;
  // Line records.
  t.at[kOpNone] = PassOver;
  t.at[kOpText] = RunText;
  t.at[kOpComment] = RunComment;
  t.at[kOpBlank] = RunBlank;
  t.at[kOpPageWait] = RunPageWait;
  t.at[kOpClickWait] = RunClickWait;
  t.at[kOpStatement] = RunStatement;
  t.at[kOpLabel] = RunLabel;
  t.at[kOpBlockOpen] = RunBlockOpen;
  t.at[kOpBlockClose] = RunBlockClose;
  t.at[kOpOption] = RunLeaveBlock;
  t.at[kOpPresetSpeaker] = RunPresetSpeaker;
  t.at[kOpSpeaker] = RunSpeaker;
  t.at[kOpUnknownCommand] = RunUnmatchedCommand;
  // Control flow.
  t.at[kOpJump] = RunJump;
  t.at[kOpCall] = RunCall;
  t.at[kOpGo] = RunGo;
  t.at[kOpIf] = RunIfOrLoop;
  t.at[kOpLoop] = RunIfOrLoop;
  t.at[kOpElse] = RunElse;
  t.at[kOpEnd] = RunReturn;
  t.at[kOpStop] = RunStop;
  t.at[kOpBreak] = RunLeaveBlock;
  t.at[kOpSelect] = RunBlockCommand;
  t.at[kOpClickMap] = RunBlockCommand;
  t.at[kOpSwitch] = RunBlockCommand;
  t.at[kOpCjmp] = RunBlockCommand;
  // Commands of the script engine and the core.
  t.at[kOpXfade] = PassOver;
  t.at[kOpSleep] = RunSleep;
  t.at[kOpGameInit] = RunGameInit;
  t.at[kOpDbgMode] = RunByteOnly;
  t.at[kOpWatch] = RunWatch;
  t.at[kOpLayerMode] = RunLayerMode;
  t.at[kOpLayerRecord] = RunLayerRecord;
  t.at[kOpTwSet] = RunTwSet;
  // Message window.
  t.at[kOpWinOpen] = RunWinOpen;
  t.at[kOpWinClose] = RunWinClose;
  t.at[kOpClick] = RunClick;
  t.at[kOpCls] = RunCls;
  t.at[kOpChgTw] = RunChgTw;
  t.at[kOpTwMode] = RunTwMode;
  t.at[kOpVsync] = RunVsync;
  t.at[kOpObj] = RunObj;
  t.at[kOpSpecial] = PassOver;
  t.at[kOpMaintenance] = RunMaintenance;
  t.at[kOpGame] = RunGame;
  t.at[kOpSaveThumb] = RunSaveThumb;
  // System screens.
  t.at[kOpTitle] = RunTitle;
  t.at[kOpExitGame] = RunExitGame;
  t.at[kOpSetName] = RunSetName;
  t.at[kOpConfig] = RunConfig;
  t.at[kOpWeb] = RunWeb;
  // Pictures.
  t.at[kOpBg] = RunBackground;
  t.at[kOpBgKeep] = RunBackground;
  t.at[kOpOverlay] = RunOverlay;
  t.at[kOpMemClear] = RunMemClear;
  t.at[kOpMask] = RunMask;
  t.at[kOpMakeMask] = RunMakeMask;
  t.at[kOpUpdate] = RunUpdate;
  t.at[kOpMfade] = RunRuleFade;
  t.at[kOpBgZoom] = RunBgZoom;
  // Screens.
  t.at[kOpMap] = RunMap;
  t.at[kOpRollMode] = RunRollMode;
  t.at[kOpDict] = RunDict;
  t.at[kOpViewer] = RunViewer;
  t.at[kOpGraEntry] = RunGraEntry;
  t.at[kOpSeenFlag] = RunSeenFlag;
  // Characters, layer objects, face, scroll and shake.
  t.at[kOpSpr] = RunStanding;
  t.at[kOpClearChars] = RunClearCharacters;
  t.at[kOpShake] = RunShake;
  t.at[kOpBring] = RunBring;
  t.at[kOpObjSet] = RunObjSet;
  t.at[kOpObjDel] = RunObjDel;
  t.at[kOpObjAnim] = RunObjAnim;
  t.at[kOpFace] = RunFace;
  t.at[kOpScroll] = RunScroll;
  t.at[kOpInSpr] = RunSlotAnimation;
  t.at[kOpOutSpr] = RunSlotAnimation;
  t.at[kOpMovSpr] = RunSlotAnimation;
  t.at[kOpPosSpr] = RunPosSpr;
  t.at[kOpChar] = RunChar;
  t.at[kOpDelChar] = RunDelChar;
  t.at[kOpTransSpr] = RunTransSpr;
  t.at[kOpZoomSpr] = RunZoomSpr;
  // Sound.
  t.at[kOpVoice] = RunVoice;
  t.at[kOpSe] = RunSe;
  t.at[kOpSeLoop] = RunSeLoop;
  t.at[kOpSeOff] = RunSeOff;
  t.at[kOpMusic] = RunMusic;
  t.at[kOpUntil] = RunUntil;
  t.at[kOpMulti] = RunMulti;
  t.at[kOpLpseFadeOut] = RunLoopFadeOut;
  t.at[kOpLpseFadeIn] = RunLoopFadeIn;
  t.at[kOpLpseCrossFade] = RunLoopCrossFade;
  t.at[kOpAnim] = RunAnim;
  // Saving and loading.
  t.at[kOpSaveCtrl] = RunSaveControl;
  t.at[kOpGameClear] = RunGameClear;
  t.at[kOpLoad] = RunLoad;
  t.at[kOpReadFlag] = RunReadFlag;
  return t;
}

static const HandlerTable sRecordHandlers = MakeHandlers();

bool RecordIsPassedOver(int opcode) {
  return opcode < 0 || opcode > 255 || sRecordHandlers.at[opcode] == PassOver;
}

// [SECTION] Interpreter: the step

int StepScript(int slotIndex) {
  if (slotIndex < 0 || slotIndex >= kScriptSlotCount) return 1;
  ScriptSlot& s = gScriptSlots[slotIndex];
  if (s.code.empty()) return 1;  // nothing loaded yet
  if (gTypingState != 0) return 1;
  // Guard mode 0 waits for every blocking state; 1 waits for shakes, movies and transitions but
  // runs during the standing characters' fade; other values do not wait.
  const int32_t guard = gSystemVars[kS_GuardMode];
  if (guard == 0 && gBlockingState != 0) return 1;
  if (guard == 1 && gBlockingState != 0 && gBlockingState < 3) return 1;
  if (WindowFadeActive()) return 1;

  sDamaged = false;
  const int32_t start = s.position;
  gReadPosition = start;
  gSystemVars[kS_RecordPos] = start;
  const int32_t line = ReadU16(s);
  const int32_t length = ReadU8(s);
  const int32_t opcode = ReadU8(s);
  // The header was read inside the code, so start + 3 + length cannot overflow then.
  const int64_t recordEnd = static_cast<int64_t>(start) + 3 + length;
  if (!sDamaged && recordEnd > static_cast<int64_t>(s.code.size()))
    MarkDamaged("a record runs past the end of the code");
  Record r{s, slotIndex, opcode, start, sDamaged ? start : static_cast<int32_t>(recordEnd)};
  if (!sDamaged) {
    s.currentLine = line;
    if (gBlockSkip == 1 && opcode != kOpBlockOpen) {
      gBlockSkip = 0;
      s.position = r.end;
      return 0;
    }
  }
  sInStep = true;
  const uint32_t changes = gScriptChanges;
  const StepEnd end = sDamaged ? kResult1 : sRecordHandlers.at[opcode](r);
  sInStep = false;
  if (gScriptChanges != changes) {
    // The script changed inside the record (a drop, the title, a load during a move's own frames;
    // LOAD, GAMECLR): the slot holds the new script at its own place, which this record's ending
    // must not move.
    sDamaged = false;
    return 1;
  }
  if (sDamaged) {
    // A damaged script stops where it is, never running what lies outside it.
    ReportScriptMessage(kReportRuntime, s.name + ": " + sDamageWhat + " (record at " +
                                            std::to_string(start) + ")");
    gGameMode = kModeStopped;
    s.position = start;
    sDamaged = false;
    gRerunScript = 0;  // a rerun would step the same damaged record again, for ever
    return 1;
  }
  switch (end) {
    case kRerun: gRerunScript = 1; [[fallthrough]];
    case kGoOn:
      gSlotLoaded = 0;
      s.position = gReadPosition;
      return gSystemVars[kS_OneCommandMode] != 0 ? 1 : 0;
    case kYield: s.position = gReadPosition; return 1;
    case kResult0: return 0;
    case kResult1: return 1;
  }
  return 1;
}

// [SECTION] Loading scripts by name

static ScriptLoader sScriptLoader;  // empty: the archives

void SetScriptLoader(ScriptLoader loader) { sScriptLoader = std::move(loader); }

int LoadCompiledScript(std::string_view name, int slot) {
  if (slot < 0 || slot >= kScriptSlotCount) return 1;
  std::vector<uint8_t> image;
  int32_t base = 0;
  if (ReadCompiledScript(name, image, &base) != 0) return 1;
  if (!SpreadCompiledImage(image.data(), image.size(), slot)) return 1;  // already checked; cannot happen
  if (slot == 0) gLineBase = base;
  return 0;
}

int LoadScriptIntoSlot(std::string_view name, int slot) {
  const std::string upper = SjisUpper(name);
  int result = 1;
  if (slot >= 0 && slot < kScriptSlotCount)
    result = sScriptLoader ? sScriptLoader(upper, slot) : LoadCompiledScript(upper, slot);
  if (result != 0) {
    ReportScriptMessage(kReportRuntime, std::string(kMsgScript) + std::string(name) + kMsgMissing);
    return 1;
  }
  gScriptSlots[slot].position = 0;
  gScriptSlots[slot].name = upper;
  return 0;
}

int JumpToScript(std::string_view target, int isCall) {
  const std::string upper = SjisUpper(target);
  gSystemVars[kS_LoadTint] = 0;  // the tint and the forced automatic mode end with every jump
  gSystemVars[kS_ForcedAuto] = 0;
  if (isCall) {
    if (gCallDepth < 0 || gCallDepth >= kCallStackSize) {
      ReportScriptMessage(kReportRuntime, "CALL " + upper + ": the call stack is full");
      return 1;
    }
    gCallStack[gCallDepth].name = gScriptSlots[0].name;
    gCallStack[gCallDepth].returnPosition = gScriptSlots[0].position;
    gCallDepth++;
    gCallStack[gCallDepth].savedBlockDepth = gBlockDepth;
    gSystemVars[kS_CallDepth] = gCallDepth;
  } else {
    gBlockDepth = 0;
    gCallDepth = 0;
  }
  const size_t colon = SjisFindChar(upper, ':');
  const std::string name = upper.substr(0, colon);
  const std::string label = colon == std::string::npos ? std::string() : upper.substr(colon + 1);
  if (LoadScriptIntoSlot(name, 0) != 0) {
    if (isCall) gCallDepth--;
    ReportScriptMessage(kReportRuntime, std::string(kMsgScript) + "(" + name + ")" + kMsgMissing);
    return 1;
  }
  int32_t position = 0;
  if (colon != std::string::npos) {
    position = FindLabel(gScriptSlots[0], label);
    if (position < 0) {  // as GO does: report, and start at the top of the script
      ReportScriptMessage(kReportRuntime, std::string(kMsgLabel) + label);
      position = 0;
    }
  }
  gScriptSlots[0].position = position;
  ResumeWhereSlot0Stands();
  gWaitReason = kWaitNone;
  return 0;
}

// [SECTION] Reset for the tests

void ResetScriptState() {
  for (ScriptSlot& s : gScriptSlots) s = ScriptSlot{};
  gReadPosition = 0;
  ResetScriptStacks();
  gSelectOptions = SelectOptions{};
  gLineBase = -1;
  sDamaged = sInStep = false;
  sDamageWhat.clear();
  sLastLineWasRead = 0;
  sScriptLoader = nullptr;
}
