// Bytecode.h -- the compiled script image, shared by its writer (the compiler) and its readers
// (the loader, the interpreter, the expression evaluator, the seek by source line).
//
// Image layout (all numbers little-endian):
//   0  uint32 payload size P (bytes after the 16-byte header; the image is 16 + P bytes)
//   4  uint32 code size C (including the final 0 byte)
//   8  uint16 string count S
//  10  uint16 label count L (at most 256)
//  12  uint16 source line count (the compiler's appended "@end" line not counted)
//  14  uint16 0
//  16  C bytes of code: line records, then one byte 0
//  16+C        L x uint16 label offsets (code offset of the record after the label record)
//  16+C+2L     S NUL-terminated strings (Shift-JIS), in index order
//  then        L NUL-terminated label names, in label-number order (case as written)
// Every code offset (labels, block ends and targets, option offsets) counts from image offset 16.
//
// A line record: uint16 source line; byte len (bytes after this byte); byte opcode; len - 1 bytes
// of operands. The next record starts at record start + 3 + len.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ByteOrder.h"  // the images' numbers are little-endian

// [SECTION] Limits and header

constexpr size_t kImageHeaderSize = 16;
constexpr size_t kRecordHeaderSize = 3;      // uint16 source line + length byte
constexpr size_t kMaxCodeSize = 60000;       // a slot's code area; a writer must not exceed it
constexpr int kMaxLabels = 256;              // label numbers are one byte
constexpr int kMaxBlockDepth = 9;            // open "{" at once; a tenth is refused
constexpr int kMaxRecordLength = 255;        // the length byte
// The most a script source or a compiled image may hold, for whoever reads one from disk: a source
// has at most 65535 lines (the compiler refuses more), and 16 MiB gives each of them 256 bytes, more
// than any line a game writes; an image holds less than its source.
constexpr uint64_t kMaxScriptFileBytes = uint64_t(16) << 20;

struct ScriptImageHeader {
  uint32_t payloadSize = 0;  // bytes after the header
  uint32_t codeSize = 0;     // code bytes including the final 0
  uint16_t stringCount = 0;
  uint16_t labelCount = 0;
  uint16_t sourceLines = 0;  // lines of the source file; added up into archive line bases
  uint16_t reserved = 0;
};

// Reads the 16-byte header; false when size is below 16.
bool ReadScriptImageHeader(const uint8_t* data, size_t size, ScriptImageHeader* out);
void WriteScriptImageHeader(const ScriptImageHeader& header, uint8_t out[kImageHeaderSize]);

// The parts of an image, as its readers need them.
struct ScriptImage {
  ScriptImageHeader header;
  std::vector<uint8_t> code;            // C bytes
  std::vector<int32_t> labelOffsets;    // L entries (uint16 widened)
  std::vector<std::string> strings;     // S entries
  std::vector<std::string> labelNames;  // L entries
};

// Splits a whole image (header included) into its parts. Every count and offset is checked
// against size: false for a short or inconsistent image (nothing is trusted). Bytes after the
// last label name are ignored; the payload size field is not relied on.
bool ParseScriptImage(const uint8_t* data, size_t size, ScriptImage* out);
// Builds a whole image from its parts; the payload size and counts are computed here.
std::vector<uint8_t> BuildScriptImage(const std::vector<uint8_t>& code,
                                      const std::vector<int32_t>& labelOffsets,
                                      const std::vector<std::string>& strings,
                                      const std::vector<std::string>& labelNames,
                                      uint16_t sourceLines);

// [SECTION] Opcodes

enum Opcode : uint8_t {
  // Line records, chosen by the first character of a source line.
  kOpNone = 0,             // in place of a switched-off implicit page wait, or a refused brace
  kOpText = 1,             // str text
  kOpComment = 2,          // str line ("#", ";", "/" lines)
  kOpBlank = 3,
  kOpPageWait = 4,         // "\" and the implicit page wait after a text line
  kOpClickWait = 5,        // "="
  kOpStatement = 6,        // expr (statement mode)
  kOpLabel = 7,            // byte label number
  kOpBlockOpen = 8,        // byte block kind; uint16 end (offset of the record after the "}")
  kOpBlockClose = 9,       // byte block kind; uint16 target (LOOP record for kind 2, else block body)
  kOpOption = 10,          // str text; expr condition
  kOpPresetSpeaker = 12,   // byte player name 0..3
  kOpSpeaker = 13,         // str name
  kOpUnknownCommand = 14,  // str the whole line
  // Commands.
  kOpBg = 16,              // BG, GRA
  kOpBgKeep = 17,
  kOpSpr = 18,
  kOpClearChars = 19,      // CLRS, CLRB
  kOpVoice = 20,           // CV
  kOpSe = 21,
  kOpSeLoop = 22,
  kOpSeOff = 23,
  kOpXfade = 24,
  kOpMusic = 25,
  kOpJump = 26,            // JMP (0), CHAIN (1)
  kOpCall = 27,
  kOpGo = 28,
  kOpIf = 29,
  kOpElse = 30,
  kOpEnd = 31,             // END, RETURN
  kOpStop = 32,
  kOpSelect = 33,          // block command
  kOpClickMap = 34,        // block command
  kOpShake = 35,
  kOpWinOpen = 36,
  kOpWinClose = 37,
  kOpSleep = 38,
  kOpUntil = 39,
  kOpGameInit = 40,
  kOpLoop = 41,
  kOpSwitch = 42,          // block command
  kOpBring = 43,
  kOpTitle = 44,
  kOpSaveCtrl = 45,
  kOpMask = 46,
  kOpMap = 47,
  kOpDbgMode = 48,
  kOpGameClear = 49,       // GAMECLR
  kOpExitGame = 50,
  kOpLoad = 51,
  kOpCjmp = 52,            // block command
  kOpSetName = 53,
  kOpConfig = 54,
  kOpViewer = 55,
  kOpOverlay = 56,         // OVR
  kOpWatch = 57,
  kOpLayerMode = 58,       // no keyword: byte value (layer-object mode / reset)
  kOpObjSet = 59,
  kOpObjDel = 60,
  kOpObjAnim = 61,         // OBJ_IN (0), OBJ_OUT (1), OBJ_MOV (2)
  kOpLayerRecord = 64,     // no keyword: byte k; val; val (S400 + 20k record)
  kOpAnim = 65,
  kOpMaintenance = 66,
  kOpBreak = 67,
  kOpMakeMask = 68,
  kOpTwSet = 69,
  kOpWeb = 70,
  kOpFace = 71,
  kOpVsync = 72,
  kOpObj = 73,
  kOpSpecial = 74,
  kOpScroll = 75,
  kOpRollMode = 76,
  kOpGraEntry = 77,
  kOpGame = 78,
  kOpUpdate = 79,
  kOpInSpr = 80,
  kOpOutSpr = 81,
  kOpMovSpr = 82,
  kOpClick = 83,
  kOpCls = 84,
  kOpPosSpr = 85,
  kOpMfade = 86,
  kOpChar = 87,
  kOpDelChar = 88,
  kOpMemClear = 89,
  kOpMulti = 90,
  kOpChgTw = 91,
  kOpTwMode = 92,
  kOpTransSpr = 93,
  kOpZoomSpr = 94,
  kOpDict = 95,
  kOpSaveThumb = 96,
  kOpLpseFadeOut = 97,     // LPSEFO
  kOpBgZoom = 99,
  kOpLpseFadeIn = 100,     // LPSEFI
  kOpLpseCrossFade = 101,  // LPSEXF
  kOpReadFlag = 102,
  kOpSeenFlag = 103,
};

// Block kinds carried by "{" and "}" records.
enum BlockKind : uint8_t {
  kBlockSelection = 0,  // SELECT, CLICKMAP, SWITCH, CJMP block (or a plain block)
  kBlockIf = 1,         // IF or ELSE block
  kBlockLoop = 2,       // LOOP block
};

// [SECTION] Operand layouts
//
// An operand layout is a string of one letter per operand, in the order written:
//   'b' byte            'h' int16           'u' uint16 (a string index read unsigned)
//   'i' int32           's' str: int16 string index, -1 none
//   'v' var: uint16 VariableId             'c' val: uint16 VariableId, constants allowed
//   'o' uint16 code offset (block end or target)
//   'e' expr: expression tokens up to and including 0xFF
//   'S' byte n, then n x str               'B' byte n, then n x byte
//   'C' byte n, then n x val               'W' byte n, then var only when n < 254
//   'O' option table: byte n, n x uint16 option record offsets, uint16 closing "}" record offset
enum OperandKind : char {
  kOperandByte = 'b',
  kOperandInt16 = 'h',
  kOperandUint16 = 'u',
  kOperandInt32 = 'i',
  kOperandString = 's',
  kOperandVariable = 'v',
  kOperandValue = 'c',
  kOperandOffset = 'o',
  kOperandExpression = 'e',
  kOperandStringList = 'S',
  kOperandByteList = 'B',
  kOperandValueList = 'C',
  kOperandWatch = 'W',
  kOperandOptionTable = 'O',
};

// Operand layout of an opcode, or nullptr for a number with no layout (11, 15, 62, 63, 98,
// 104 and above, and other unassigned numbers: such a record is passed over by its length).
const char* OpcodeOperandLayout(uint8_t opcode);
// Readable name of an opcode ("BG", "TEXT", ...), "?" when unassigned. For traces and messages.
const char* OpcodeName(uint8_t opcode);

// Position just after the expression that starts at pos, or -1 when it runs past size.
int64_t SkipExpressionTokens(const uint8_t* code, size_t size, size_t pos);
// Position just after the operands of the given layout starting at pos, or -1 when they run
// past size. Used to frame records and to check that a record's length covers its operands.
int64_t SkipOperands(const uint8_t* code, size_t size, size_t pos, std::string_view layout);

// [SECTION] Command keywords
//
// The command table of "*" and "@" lines, in matching order: the first keyword that the
// upper-cased command text begins with wins, so a keyword that begins another one must come
// after it (GAMEINIT and GAMECLR before GAME); a trailing blank in a keyword is part of it, so
// "BG " does not take BGZOOM or BGKEEP. The last entry, "EOC", is the end mark and matches
// nothing. The interpreter decodes a record by OpcodeOperandLayout, built from this table.
//
// params tells the compiler how each operand of the layout is filled from the parameter text Q
// (blanks removed, upper-cased) split into fields with GetArg. It is a sequence of two-letter
// items, one per operand:
//   first letter  'n' a number (ParseInt, cut to the operand's width)
//                 'e' a transition effect (empty field 1; above 128: v / 100 + 127, 255 past 255)
//                 'E' as 'e' but an empty field gives 0
//                 'z' a number, 255 when negative
//                 's' a string reference (upper-cased, -1 when empty)
//                 'l' a text lookup (case kept, -1 when empty)
//                 'k' a constant: the second letter is the value's digit
//   second letter '0'..'9' the field number, 'A' field 10, 'Q' the whole of Q
// nullptr: the command's operands are built by the compiler's own code (SPR, IF, UNTIL, LOOP,
// BRING, CJMP, SETNAME, WATCH, WEB, FACE, OBJ, SCROLL, ROLLMODE).
struct CommandKeyword {
  const char* keyword;  // as matched, trailing blank included
  uint8_t opcode;
  const char* operands;  // operand layout (as OpcodeOperandLayout(opcode))
  const char* params;    // how the compiler fills them; see above
};

extern const CommandKeyword gCommandKeywords[];
extern const size_t gCommandKeywordCount;  // entries including the final "EOC"

// [SECTION] Expression tokens
//
// A first byte 0x00..0xEA is a variable: VariableId = first byte x 256 + second byte
// (big-endian, unlike every other number in the image).
enum ExpressionToken : uint8_t {
  kTokenLastVariableByte = 0xEA,
  kTokenByte = 0xEB,      // literal: byte
  kTokenInt16 = 0xEC,     // literal: int16 little-endian
  kTokenInt32 = 0xED,     // literal: int32 little-endian
  kTokenAdd = 0xEE,
  kTokenSub = 0xEF,
  kTokenMul = 0xF0,
  kTokenDiv = 0xF1,
  kTokenBitAnd = 0xF2,    // never written by the compiler
  kTokenBitOr = 0xF3,     // never written by the compiler
  kTokenMod = 0xF4,
  kTokenEqual = 0xF5,     // assignment in statement mode, equality in condition mode
  kTokenNotEqual = 0xF6,
  kTokenGreater = 0xF7,
  kTokenGreaterEqual = 0xF8,
  kTokenLess = 0xF9,
  kTokenLessEqual = 0xFA,
  kTokenAnd = 0xFB,       // &&
  kTokenOr = 0xFC,        // ||
  kTokenOpenBracket = 0xFD,
  kTokenCloseBracket = 0xFE,
  kTokenEnd = 0xFF,
};

// The condition an option without one carries: V0 = V0, always true.
constexpr uint8_t kAlwaysTrueCondition[6] = {0x00, 0x00, kTokenEqual, 0x00, 0x00, kTokenEnd};
