// Script.h -- the script interpreter, the expression evaluator and loading scripts by name. The
// variable banks, their access by id and the random generator are engine-wide (core/Global.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// [SECTION] Script slots and interpreter state

enum {
  kScriptSlotCount = 4,
  kScriptCodeCapacity = 60000,  // bytes of a slot's code area
  kScriptLabelCapacity = 256,
  kCallStackSize = 10,
  kBlockRows = 10,    // option rows, one per block depth 0-9
  kBlockOptions = 20, // options per row
};

// One loaded compiled script. Slot 0 runs the game; slot 1 holds definition texts.
struct ScriptSlot {
  std::vector<uint8_t> code;          // the code area; code.size() is the loaded code size
  std::vector<std::string> strings;   // string table, index 0 on (Shift-JIS)
  std::vector<std::string> labelNames;  // label number = position; looked up ignoring case
  int32_t labelOffsets[kScriptLabelCapacity] = {};  // code offset after each label's record
  int32_t position = 0;   // code offset of the next record to run
  std::string name;       // upper-cased script name
  int32_t currentLine = 0;  // source line of the record last read
};
extern ScriptSlot gScriptSlots[kScriptSlotCount];  // [0] the game, [1] definition texts, [2..3] unused

struct CallStackEntry {
  std::string name;         // caller's script name
  int32_t returnPosition;   // record after the CALL
  int32_t savedBlockDepth;  // block depth at the time of the call that made this depth
};
// Entry d holds the caller at depth d; the saved block depth of depth d lives in entry d too,
// so depth 10 needs an eleventh entry for it (its name and position are never used).
extern CallStackEntry gCallStack[kCallStackSize + 1];
extern int32_t gCallDepth;  // 0 .. 10

extern int32_t gBlockDepth;  // current block depth, 0 at the top of a script, at most 9

// Options of the block commands, one row per block depth; text choices and click maps read them.
struct SelectRow {
  std::string texts[kBlockOptions];  // texts of the offered options, in offer order
  int32_t bodies[kBlockOptions];  // code offsets of the offered options' bodies
  int32_t offered;                // options offered in this row
  int32_t blockEnd;               // offset of the block's closing "}" record
};
struct SelectOptions {
  SelectRow rows[kBlockRows];
  int32_t visible[kBlockOptions];  // per option in source order of the last block command
  int32_t cancelPosition;          // body of the "CANCEL" option, 0 when none
};
extern SelectOptions gSelectOptions;

// Read-text index of source line 0 of the script in slot 0; negative: no place in the bitmap.
extern int32_t gLineBase;

// Spreads a compiled image over a slot: code, string table, label offsets and names. Checks
// every size against the image and the slot's tables; a bad image changes nothing and returns
// false. The slot's name and position are the caller's.
bool SpreadCompiledImage(const uint8_t* image, size_t size, int slot);

// Empties the call stack and the block state (a new game, a plain jump).
void ResetScriptStacks();

// [SECTION] Expression evaluator

// Reads tokens at gReadPosition in the slot's code. mode 0 statement (assigns), 1 condition.
// Returns 0 or 1; leaves the position after the end token or where the 256-token cap stopped it.
int EvaluateExpression(int mode, int slot);
// 1 and 7 equal, 2 not equal, 3 >, 4 >=, 5 <, 6 <=; other numbers above 0 give 0;
// 0 (no comparison) is reported and gives 0.
int CompareValues(int32_t a, int32_t b, int32_t comparison);

// [SECTION] Interpreter

// Runs one record of the slot. 0: the frame may call again at once; 1: the script yields.
// A record that reads outside its script (record, operand, string index, target) is reported
// and stops the game (game mode 0) at that record; a slot with no code yields.
int StepScript(int slot);

// True when the step passes a record of this opcode over whole, by its length, doing nothing.
bool RecordIsPassedOver(int opcode);

// Marks the slot's current line read and returns the text colour for it (S30 or S31).
uint32_t MarkLineReadAndGetColour(int slot);
// Slot 0 continues at the label: 0 found, 1 absent (reported, position unchanged).
int GoToLabel(std::string_view label);
// Slot 0 continues at the first record whose source line is at least line.
void SeekToSourceLine(int32_t line);
// The offset of the first record of `slot` whose source line is at least line; the code's size
// when no record reaches it.
int32_t FindSourceLine(const ScriptSlot& slot, int32_t line);
// True when `at` is the start of a whole record of the slot's code, walking from offset 0.
bool IsRecordStart(const ScriptSlot& slot, int64_t at);

// [SECTION] Loading scripts by name

// ReadCompiledScript spread over script slot `slot` (0-3): code, code size, strings, label names
// and label offsets; gLineBase = the entry's line base when slot is 0. 0 loaded; 1 not found or
// refused, and nothing has changed. The slot's name, position and stacks are the caller's.
int LoadCompiledScript(std::string_view name, int slot);
// Loads a compiled script or definition text by name into a slot at position 0: 0 loaded,
// 1 not found (reported; the slot keeps its name and position).
int LoadScriptIntoSlot(std::string_view name, int slot);
// Slot 0 jumps (isCall 0) or calls (non-zero) "NAME" or "NAME:LABEL": 0 done, 1 failed.
int JumpToScript(std::string_view target, int isCall);

// Where LoadScriptIntoSlot gets images: the archives by default; tests install their own.
// The loader fills the slot (through SpreadCompiledImage) and returns 0, or 1 when it has no
// such script.
using ScriptLoader = std::function<int(const std::string& upperName, int slot)>;
void SetScriptLoader(ScriptLoader loader);  // empty restores the archives
