// Compile.cpp -- the script compiler: expressions, command lines, blocks and script files.
//
// Sections, in order:
//   Messages and Shift-JIS marks     the compiler's reports and refusals
//   Text helpers                     blanks, comments and characters of a source line
//   Code writing                     records, their length bytes and the offsets fixed up later
//   String table                     the image's strings and the operands that name them
//   Expressions                      statements and conditions into tokens, and their checks
//   Command lines                    "@" and "*" lines: the keyword, its operands, its checks
//   Source lines                     one line by its first character: text, label, block, option
//   Whole files                      the checks at a file's end, definition texts, the line loop
//   Driver                           the scripts of a run, reading sources, writing images
//   Checks across a game's scripts   jumps and calls to scripts and labels that exist
//   Reports as the tools print them  place, warning, and plain words after the compiler's own texts
#include "script/Compile.h"
#include "script/Compile_state.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/Report.h"
#include "core/Sjis.h"
#include "core/Sub.h"
#include "kit/ByteOrder.h"
#include "kit/FileWrite.h"
#include "script/Bytecode.h"

std::vector<std::string> gCompileScriptNames;
std::vector<std::string> gCompileScriptPaths;

namespace {

// [SECTION] Messages and Shift-JIS marks

enum MessageId {
  kMsgDuplicateLabel,
  kMsgTooManyLabels,
  kMsgNestTooDeep,
  kMsgBadBlock,
  kMsgRecordTooLong,
  kMsgSyntax,
  kMsgBadParameter,
  kMsgVariableRange,
  kMsgCodeTooLarge,
  kMsgTooManyFixups,
  kMsgTooManyStrings,
  kMsgTooManyLines,
  kMsgCannotRead,
  kMsgCannotWrite,
  kMsgCount
};

// The compiler's messages, Shift-JIS (converted once from their readable form).
const std::string& Message(MessageId id) {
  static const std::vector<std::string> texts = [] {
    const char* utf8[kMsgCount] = {
        "重複定義",
        "ラベル数が256超",
        "ブロックネストが10段を超えた。",
        "ブロック { } がおかしい。",
        "コマンドが長すぎる",
        "Syntax: ",
        "パラメータ不正",
        "変数範囲外 ",
        "コードが60000バイトを超えた。",
        "未解決の分岐先が100を超えた。",
        "文字列が多すぎる。",
        "行数が65535を超えた。",
        "ファイルを読めない ",
        "ファイルを書けない ",
    };
    std::vector<std::string> out;
    for (const char* t : utf8) out.push_back(Utf8ToSjis(t));
    return out;
  }();
  return texts[id];
}

void Report(MessageId id, std::string_view tail = {}) {
  std::string text = Message(id);
  text.append(tail);
  ReportScriptMessage(kReportCompiler, text);
}

// A line that cannot work as written: what is wrong and what to write instead.
void Refuse(std::string_view text) {
  ReportScriptMessage(kReportCompiler, text);
}

// A line that builds and plays as written, but likely not as meant.
void Warn(std::string_view text) {
  ReportScriptMessage(kReportCompilerWarning, text);
}

const std::string_view kMarkCircle = "\x81\x9C";        // "●": an option line
const std::string_view kMarkNameOpen = "\x81\x79";      // "【"
const std::string_view kMarkNameClose = "\x81\x7A";     // "】"
const std::string_view kMarkYen = "\x81\x8F";           // "￥": text end without a page wait
const std::string_view kFullWidthSpeakers[4] = {"\x81\x90\x82\x4F", "\x81\x90\x82\x50",
                                                "\x81\x90\x82\x51", "\x81\x90\x82\x52"};  // "＄０".."＄３"

// [SECTION] Text helpers

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Removes every byte c (TAB or blank: neither can be the trail byte of a double-byte character).
std::string RemoveByte(std::string_view s, char c) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s)
    if (ch != c) out.push_back(ch);
  return out;
}

// Cut at the first ";;" and at the first "//" found at or after `from` (character boundaries).
// With webAddress, a "//" right after ":" belongs to the address ("http://...") and stays.
std::string CutComments(std::string_view s, size_t from = 0, bool webAddress = false) {
  size_t at = SjisFind(s, ";;", from);
  if (at != std::string_view::npos) s = s.substr(0, at);
  at = SjisFind(s, "//", from);
  while (webAddress && at != std::string_view::npos && at > 0 && s[at - 1] == ':')
    at = SjisFind(s, "//", at + 2);
  if (at != std::string_view::npos) s = s.substr(0, at);
  return std::string(s);
}

// A WEB command (the text after "@"): its address is not cut at "//".
bool IsWebCommand(std::string_view command) {
  size_t i = 0;
  while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
  return SjisUpper(command.substr(i, 4)) == "WEB ";
}

// Start of the last character of s (walking from the start), or npos for an empty text.
size_t LastCharStart(std::string_view s) {
  size_t i = 0, last = std::string_view::npos;
  while (i < s.size()) {
    last = i;
    i += SjisCharLen(s, i);
  }
  return last;
}

std::string SubstrFrom(std::string_view s, size_t n) { return n >= s.size() ? std::string() : std::string(s.substr(n)); }

// [SECTION] Code writing

// Room kept for the final 0 byte of the code.
constexpr size_t kCodeLimit = kMaxCodeSize - 1;

bool Room(CompilerState& st, size_t n) {
  if (st.codeFull) return false;
  if (st.code.size() + n > kCodeLimit) {
    st.codeFull = true;
    Report(kMsgCodeTooLarge);
    return false;
  }
  return true;
}

void Emit8(CompilerState& st, uint32_t v) {
  if (Room(st, 1)) st.code.push_back(static_cast<uint8_t>(v));
}

void Emit16(CompilerState& st, uint32_t v) {
  if (Room(st, 2)) AppendU16(st.code, v);
}

void Emit32(CompilerState& st, uint32_t v) {
  if (Room(st, 4)) AppendU32(st.code, v);
}

// A number in the width of a layout letter.
void EmitWidth(CompilerState& st, char kind, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  if (kind == kOperandByte) {
    Emit8(st, u);
  } else if (kind == kOperandInt32) {
    Emit32(st, u);
  } else {
    Emit16(st, u);
  }
}

void Patch16(CompilerState& st, int32_t pos, uint32_t v) {
  if (pos < 0 || static_cast<size_t>(pos) + 2 > st.code.size()) return;
  StoreU16(st.code.data() + pos, static_cast<uint16_t>(v));
}

int32_t CodeSize(const CompilerState& st) { return static_cast<int32_t>(st.code.size()); }

// Reserves a uint16 to be filled with the offset of source line `line`'s first record.
void AddFixup(CompilerState& st, int32_t line) {
  if (static_cast<int>(st.fixups.size()) >= kMaxFixups) {
    Report(kMsgTooManyFixups);
  } else if (!st.codeFull) {
    st.fixups.push_back({line, CodeSize(st)});
  }
  Emit16(st, 0);
}

void OpenRecord(CompilerState& st) {
  Emit16(st, static_cast<uint32_t>(st.sourceLine));
  st.lengthPos = CodeSize(st);
  Emit8(st, 0);
  st.previousRecordStart = st.recordStart;
  st.recordStart = CodeSize(st);
}

// Writes the length byte. A record longer than its byte can say is reported and replaced by a
// no-op record, with any fix-up it reserved, so the code stays framed.
void CloseRecord(CompilerState& st) {
  if (st.codeFull) return;
  int32_t len = CodeSize(st) - st.recordStart;
  if (len > kMaxRecordLength) {
    Report(kMsgRecordTooLong);
    st.code.resize(static_cast<size_t>(st.recordStart));
    std::erase_if(st.fixups, [&](const CompilerState::Fixup& f) { return f.pos >= st.recordStart; });
    Emit8(st, kOpNone);
    len = 1;
  }
  st.code[static_cast<size_t>(st.lengthPos)] = static_cast<uint8_t>(len);
}

// [SECTION] String table

// Appends without looking up (duplicates stay); returns the index. The image counts its strings
// in 16 bits: past that the text is reported and left out (-1).
int32_t AddString(CompilerState& st, std::string_view s) {
  if (st.strings.size() >= 0xFFFF) {
    Report(kMsgTooManyStrings);
    return -1;
  }
  int32_t index = static_cast<int32_t>(st.strings.size());
  st.strings.emplace_back(s);
  st.stringIndex.emplace(SjisUpper(s), index);  // keeps the first of equal texts
  return index;
}

// Index of the first string equal ignoring case, appended when absent.
int32_t LookupText(CompilerState& st, std::string_view s) {
  auto it = st.stringIndex.find(SjisUpper(s));
  if (it != st.stringIndex.end()) return it->second;
  return AddString(st, s);
}

// An int16 string operand; an index beyond what 16 signed bits hold is reported and written as -1.
void EmitStringIndex(CompilerState& st, int32_t index) {
  if (index > 32767) {
    Report(kMsgTooManyStrings);
    index = -1;
  }
  Emit16(st, static_cast<uint32_t>(index));
}

// String reference: upper-cased, -1 for an empty text.
void EmitStringRef(CompilerState& st, std::string_view text) {
  if (text.empty()) {
    Emit16(st, 0xFFFF);
    return;
  }
  EmitStringIndex(st, LookupText(st, SjisUpper(text)));
}

// Text lookup: case kept; -1 for an empty text when emptyIsNone, else the empty text is looked up.
void EmitTextLookup(CompilerState& st, std::string_view text, bool emptyIsNone) {
  if (text.empty() && emptyIsNone) {
    Emit16(st, 0xFFFF);
    return;
  }
  EmitStringIndex(st, LookupText(st, text));
}

// [SECTION] Expressions

struct VariableBank {
  char letter;
  int32_t low, high;  // accepted numbers
  int32_t base;       // id = base + number
};

const VariableBank kExpressionBanks[] = {
    {'V', 0, 9999, 0},      {'B', 0, 29999, 10000}, {'F', 0, 9999, 40000}, {'E', 0, 999, 50000},
    {'D', 0, 999, 51000},   {'R', 0, 999, 52000},   {'S', 0, 999, 53000},  {'L', 0, 99, 54000},
    {'G', 0, 99, 55000},    {'Q', 1, 1900, 55100},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void EmitLiteral(CompilerState& st, int32_t v) {
  if (v >= 0 && v <= 255) {
    Emit8(st, kTokenByte);
    Emit8(st, static_cast<uint32_t>(v));
  } else if (v >= -32768 && v <= 32767) {
    Emit8(st, kTokenInt16);
    Emit16(st, static_cast<uint32_t>(v));
  } else {
    Emit8(st, kTokenInt32);
    Emit32(st, static_cast<uint32_t>(v));
  }
}

// A variable token: id big-endian. An id whose high byte would read as a token code cannot be
// written as a variable; it becomes the highest variable id, which no bank accepts.
void EmitVariableToken(CompilerState& st, uint32_t id) {
  id &= 0xFFFF;
  if ((id >> 8) > kTokenLastVariableByte) id = (kTokenLastVariableByte << 8) | 0xFF;
  Emit8(st, id >> 8);
  Emit8(st, id & 0xFF);
}

// Where reading an expression stopped, and what it passed over that belongs to no expression.
struct ExpressionRead {
  int32_t tokens = 0;    // code offset of the first token
  std::string text;      // the text as read (upper-cased, comments cut)
  size_t stop = 0;       // index in text where reading stopped
  std::string strange;   // the first character passed over that is neither blank nor "("
  bool outOfRange = false;  // a variable number outside its bank was reported
};

void ReadExpression(CompilerState& st, std::string_view source, ExpressionRead* read) {
  read->tokens = CodeSize(st);
  read->text = CutComments(SjisUpper(source));
  const std::string& t = read->text;
  size_t i = 0;
  bool hex = false;
  auto next = [&](size_t k) { return k < t.size() ? t[k] : '\0'; };
  auto passOver = [&](size_t len) {
    std::string_view c(t.data() + i, len);
    if (read->strange.empty() && c != "\t" && c != "\x81\x40") read->strange = c;  // TAB, full-width blank
    i += len;
  };
  while (i < t.size()) {
    size_t len = SjisCharLen(t, i);
    char c = t[i];
    if (len == 1 && (c == '@' || c == '!' || c == ')')) break;
    if (len == 1 && (c == ' ' || c == '(')) {
      ++i;
      continue;
    }
    if (len == 1 && c == '$') {
      hex = true;
      ++i;
      continue;
    }
    if (hex) {
      uint32_t v = 0;
      while (i < t.size() && HexDigit(t[i]) >= 0) v = v * 16 + static_cast<uint32_t>(HexDigit(t[i++]));
      EmitLiteral(st, static_cast<int32_t>(v));
      hex = false;
      continue;
    }
    if (len == 2) {  // any double-byte character is passed over
      passOver(len);
      continue;
    }
    if (IsDigit(c)) {
      uint32_t v = 0;
      while (i < t.size() && IsDigit(t[i])) v = v * 10 + static_cast<uint32_t>(t[i++] - '0');
      EmitLiteral(st, static_cast<int32_t>(v));
      continue;
    }
    uint8_t token = 0;
    size_t width = 1;
    switch (c) {
      case '+': token = kTokenAdd; break;
      case '-': token = kTokenSub; break;
      case '*': token = kTokenMul; break;
      case '/': token = kTokenDiv; break;
      case '%': token = kTokenMod; break;
      case '[': token = kTokenOpenBracket; break;
      case ']': token = kTokenCloseBracket; break;
      case '=':
        if (next(i + 1) == '<') {
          token = kTokenLessEqual, width = 2;
        } else if (next(i + 1) == '>') {
          token = kTokenGreaterEqual, width = 2;
        } else {
          token = kTokenEqual;
        }
        break;
      case '<':
        if (next(i + 1) == '>') {
          token = kTokenNotEqual, width = 2;
        } else if (next(i + 1) == '=') {
          token = kTokenLessEqual, width = 2;
        } else {
          token = kTokenLess;
        }
        break;
      case '>':
        if (next(i + 1) == '=') {
          token = kTokenGreaterEqual, width = 2;
        } else {
          token = kTokenGreater;
        }
        break;
      case '&':
        token = kTokenAnd;
        width = next(i + 1) == '&' ? 2 : 1;
        break;
      case '|':
        token = kTokenOr;
        width = next(i + 1) == '|' ? 2 : 1;
        break;
      default: break;
    }
    if (token) {
      Emit8(st, token);
      i += width;
      continue;
    }
    const VariableBank* bank = nullptr;
    for (const VariableBank& b : kExpressionBanks)
      if (b.letter == c) bank = &b;
    if (bank) {
      ++i;
      int32_t n = 0;
      for (int k = 0; k < 5 && i < t.size() && IsDigit(t[i]); ++k) n = n * 10 + (t[i++] - '0');
      if (n >= bank->low && n <= bank->high) {
        EmitVariableToken(st, static_cast<uint32_t>(bank->base + n));
      } else {
        Report(kMsgVariableRange, std::string(1, bank->letter) + std::to_string(n));
        read->outOfRange = true;
        EmitVariableToken(st, static_cast<uint32_t>(n));
      }
      continue;
    }
    passOver(1);  // any other character is passed over
  }
  Emit8(st, kTokenEnd);
  read->stop = i;
}

enum class ExpressionUse { kStatement, kCondition, kOptionCondition };

// The ids of each bank, as the interpreter reads and writes them.
struct BankIds {
  char letter;
  int32_t first, last;  // ids
};
const BankIds kBankIds[] = {{'V', 0, 9999},         {'B', 10000, 39999}, {'F', 40000, 49999},
                            {'E', 50000, 50999},    {'D', 51000, 51999}, {'R', 52000, 52999},
                            {'S', 53000, 53999},    {'L', 54000, 54999}, {'G', 55000, 55099}};

const BankIds* BankOf(int32_t id) {
  for (const BankIds& b : kBankIds)
    if (id >= b.first && id <= b.last) return &b;
  return nullptr;
}

// A variable id as written ("V12"), or "id N" outside every bank.
std::string VariableName(int32_t id) {
  const BankIds* b = BankOf(id);
  return b ? std::string(1, b->letter) + std::to_string(id - b->first) : "id " + std::to_string(id);
}

// The statement's target (tokens from `at`, already known to be "variable [index] = value"): a
// bank that scripts cannot write, a write that does nothing, a constant index that leaves the bank.
void CheckStatementTarget(const std::vector<uint8_t>& code, size_t at) {
  if (at + 2 > code.size()) return;
  const int32_t id = code[at] << 8 | code[at + 1];
  const BankIds* bank = BankOf(id);
  const std::string where = "statement: ";
  if (!bank) {
    if (id >= 55100)
      Refuse(where + "Q" + std::to_string(id - 55100) + " is a random number, not a variable: it cannot be set; " +
             "write the value into a V variable");
    return;
  }
  if (bank->letter == 'B') {
    Refuse(where + "scripts cannot write the B bank (B0 to B29999 are read only), so " + VariableName(id) +
           " keeps its value; keep the value in a V, D or R variable");
    return;
  }
  size_t k = at + 2;
  // A literal value: its bytes after the token (0 when it is none).
  auto literal = [&](size_t pos, int32_t* value) -> size_t {
    if (pos >= code.size()) return 0;
    if (code[pos] == kTokenByte && pos + 1 < code.size()) {
      *value = code[pos + 1];
      return 2;
    }
    if (code[pos] == kTokenInt16 && pos + 2 < code.size()) {
      *value = static_cast<int16_t>(LoadU16(&code[pos + 1]));
      return 3;
    }
    if (code[pos] == kTokenInt32 && pos + 4 < code.size()) {
      *value = static_cast<int32_t>(LoadU32(&code[pos + 1]));
      return 5;
    }
    return 0;
  };
  if (k < code.size() && code[k] == kTokenOpenBracket) {
    // A constant index, "[n]" or "[-n]": the variable written is the target's id plus it.
    size_t p = k + 1;
    const bool minus = p < code.size() && code[p] == kTokenSub;
    if (minus) ++p;
    int32_t n = 0;
    const size_t len = literal(p, &n);
    if (len == 0 || p + len >= code.size() || code[p + len] != kTokenCloseBracket) return;
    const int64_t written = int64_t{id} + (minus ? -int64_t{n} : int64_t{n});
    if (written < bank->first || written > bank->last) {
      Refuse(where + "the index " + (minus ? "-" : "") + std::to_string(n) + " takes " + VariableName(id) +
             " outside its bank, " + std::string(1, bank->letter) + "0 to " + VariableName(bank->last) +
             " (it would write " + (written < 0 || written > 65535 ? "nothing" : VariableName(static_cast<int32_t>(written))) +
             "); keep the index within the bank");
    }
    return;
  }
  if (bank->letter == 'E' && k < code.size() && code[k] == kTokenEqual) {
    int32_t v = -1;
    const size_t len = literal(k + 1, &v);
    if (len != 0 && v == 0 && k + 1 + len < code.size() && code[k + 1 + len] == kTokenEnd)
      Refuse(where + "E flags can only be set: writing 0 to " + VariableName(id) + " does nothing; use an F " +
             "flag for one that is cleared again");
  }
}

const char* TokenText(uint8_t token) {
  static const char* const kTexts[] = {"+", "-", "*", "/", "&", "|", "%", "=", "<>", ">", ">=", "<", "<=", "&&", "||", "[", "]"};
  return token >= kTokenAdd && token <= kTokenCloseBracket ? kTexts[token - kTokenAdd] : "";
}

// Refuses an expression that cannot do what it says: the evaluator reads values left to right,
// a statement sets the one variable it begins with, and a condition is a comparison (or several
// joined by && and ||). Forms the evaluator gives a plain meaning ("-3" after "=", "==", an
// index in brackets) pass.
void CheckExpression(const CompilerState& st, const ExpressionRead& read, ExpressionUse use) {
  if (st.codeFull) return;
  const std::string where = use == ExpressionUse::kStatement ? "statement: " : "condition: ";
  if (!read.strange.empty()) {
    Refuse(where + "'" + read.strange + "' is not part of an expression; a variable is a letter of " +
           "V B F E D R S L G Q and its number (V1), a number is written in digits");
    return;
  }
  const std::string& t = read.text;
  if (read.stop < t.size() && t[read.stop] == ')') {
    size_t k = read.stop + 1;
    while (k < t.size() && (t[k] == ' ' || t[k] == '\t')) ++k;
    if (k < t.size() && t[k] != '@' && t[k] != '!') {
      Refuse(where + "reading stops at ')' (brackets do not group), so '" + t.substr(k) +
             "' is left out; write the expression without brackets");
      return;
    }
  }
  enum Kind { kNone, kValue, kArith, kCompare, kLogic, kOpen, kClose };
  Kind prev = kNone;
  uint8_t prevToken = 0;
  int tokens = 0, compares = 0, partCompares = 0;
  bool afterTarget = false;  // statement: the next token must be "=" or the target's index
  int depth = 0;             // inside the brackets of an index
  const std::vector<uint8_t>& code = st.code;
  size_t at = static_cast<size_t>(read.tokens);
  auto noValueAfter = [&]() { return where + "'" + TokenText(prevToken) + "' has no value after it; write a value after it"; };
  auto noComparison = [&]() {
    std::string why = where + "no comparison (= <> > >= < <=), so it is always false; write one, as V1 <> 0";
    if (read.stop + 1 < t.size() && t[read.stop] == '!' && t[read.stop + 1] == '=') why += " (not equal is <>)";
    return why;
  };
  while (at < code.size() && code[at] != kTokenEnd) {
    uint8_t token = code[at];
    Kind kind;
    if (token <= kTokenLastVariableByte || token == kTokenByte) {
      kind = kValue, at += 2;
    } else if (token == kTokenInt16) {
      kind = kValue, at += 3;
    } else if (token == kTokenInt32) {
      kind = kValue, at += 5;
    } else {
      kind = token <= kTokenMod ? kArith : token <= kTokenLessEqual ? kCompare
           : token <= kTokenOr ? kLogic : token == kTokenOpenBracket ? kOpen : kClose;
      ++at;
    }
    if (use == ExpressionUse::kStatement && tokens == 0 && (kind != kValue || token > kTokenLastVariableByte)) {
      Refuse(where + "a statement begins with the variable it sets; write !V1 = value");
      return;
    }
    if (++tokens == 1 && use == ExpressionUse::kStatement) {
      afterTarget = true;
      prev = kind;
      continue;
    }
    if (afterTarget) {
      if (kind == kOpen) {
        ++depth;
      } else if (kind == kClose && depth > 0) {
        --depth;
      } else if (depth == 0 && !(kind == kCompare && token == kTokenEqual)) {
        Refuse(where + "the statement assigns nothing: the variable it sets is followed by '=' and the value; "
               "write !V1 = value (a comparison belongs in @IF)");
        return;
      }
      if (kind == kCompare) afterTarget = false;
    }
    switch (kind) {
      case kValue:
        if (prev == kValue || prev == kClose) {
          Refuse(where + "two values in a row; put an operator (+ - * / %) between them");
          return;
        }
        break;
      case kArith:
        if (prev == kArith) {
          Refuse(where + "'" + TokenText(prevToken) + "' and '" + TokenText(token) + "' in a row: only the last " +
                 "counts; write one operator between two values");
          return;
        }
        break;
      case kCompare:
        if (prev == kArith || prev == kLogic || prev == kOpen) {
          Refuse(noValueAfter());
          return;
        }
        if (prev == kCompare && !(prevToken == kTokenEqual && token == kTokenEqual)) {
          Refuse(where + "'" + TokenText(prevToken) + "' and '" + TokenText(token) + "' in a row; write one comparison");
          return;
        }
        if (prev != kCompare) ++compares, ++partCompares;
        break;
      case kLogic:
        if (use == ExpressionUse::kStatement) {
          Refuse(where + "one assignment per statement; write a second ! line");
          return;
        }
        if (prev == kArith || prev == kCompare || prev == kLogic || prev == kNone) {
          Refuse(prev == kNone ? where + "'" + TokenText(token) + "' has no value before it" : noValueAfter());
          return;
        }
        if (partCompares == 0) {
          Refuse(noComparison());
          return;
        }
        partCompares = 0;
        break;
      default: break;
    }
    prev = kind;
    prevToken = token;
  }
  if (prev == kArith || prev == kCompare || prev == kLogic) {
    Refuse(noValueAfter());
  } else if (use == ExpressionUse::kStatement) {
    if (compares != 1 || afterTarget) {
      Refuse(compares > 1 ? where + "one assignment per statement; write a second ! line"
                          : where + "the statement assigns nothing; write !V1 = value (a comparison belongs in @IF)");
    } else if (!read.outOfRange) {
      CheckStatementTarget(code, static_cast<size_t>(read.tokens));
    }
  } else if (partCompares == 0 && (tokens > 0 || use == ExpressionUse::kCondition)) {
    Refuse(noComparison());
  }
}

// Compiles an expression and refuses it when it cannot work as written.
void CompileCheckedExpression(CompilerState& st, std::string_view text, ExpressionUse use) {
  ExpressionRead read;
  ReadExpression(st, text, &read);
  CheckExpression(st, read, use);
}

}  // namespace

int32_t CompileExpression(CompilerState& st, std::string_view source) {
  ExpressionRead read;
  ReadExpression(st, source, &read);
  return static_cast<int32_t>(read.stop + 1);
}

uint16_t EncodeVariableParam(std::string_view text) {
  if (text.empty()) return 0xFFFF;
  auto digits = [](std::string_view s) {
    uint32_t n = 0;
    for (size_t i = 0; i < s.size() && IsDigit(s[i]); ++i) n = n * 10 + static_cast<uint32_t>(s[i] - '0');
    return n;
  };
  char c = text[0];
  if (IsDigit(c)) return static_cast<uint16_t>(55100 + digits(text));
  struct Base {
    char letter;
    uint32_t base;
  };
  static const Base kBases[] = {{'V', 0},     {'B', 10000}, {'D', 51000}, {'E', 50000}, {'F', 40000},
                                {'G', 55000}, {'L', 54000}, {'R', 52000}, {'S', 53000}};
  for (const Base& b : kBases)
    if (b.letter == c) return static_cast<uint16_t>(b.base + digits(text.substr(1)));
  return 0xFFFF;
}

namespace {

// [SECTION] Command lines

// Effect operand: a value above 128 is a timed cross-fade in hundreds of milliseconds.
uint32_t EncodeEffect(int32_t v) {
  if (v > 128) {
    v = v / 100 + 127;
    if (v > 255) v = 255;
  }
  return static_cast<uint32_t>(v) & 0xFF;
}

// A field converted as a strict decimal integer (optional sign, then digits only).
bool StrictDecimal(std::string_view s, int32_t* out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
    if (v > 0x80000000LL) return false;
  }
  v = negative ? -v : v;
  if (v > 0x7FFFFFFF) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Operands filled by the keyword's params recipe (see Bytecode.h).
void EmitRecipe(CompilerState& st, const CommandKeyword& kw, const std::string& Q) {
  const char* layout = kw.operands;
  const char* params = kw.params;
  for (size_t j = 0; layout[j]; ++j) {
    char conv = params[2 * j], field = params[2 * j + 1];
    std::string text = field == 'Q' ? Q : GetArg(Q, field == 'A' ? 10 : field - '0');
    switch (conv) {
      case 'n': EmitWidth(st, layout[j], ParseInt(text)); break;
      case 'e': Emit8(st, text.empty() ? 1 : EncodeEffect(ParseInt(text))); break;
      case 'E': Emit8(st, text.empty() ? 0 : EncodeEffect(ParseInt(text))); break;
      case 'z': {
        int32_t v = ParseInt(text);
        Emit8(st, v < 0 ? 255u : static_cast<uint32_t>(v));
        break;
      }
      case 's': EmitStringRef(st, text); break;
      case 'l': EmitTextLookup(st, text, false); break;
      case 'k': EmitWidth(st, layout[j], field - '0'); break;
      default: break;
    }
  }
}

// The commands whose operands need more than a field per operand.
void EmitSpecial(CompilerState& st, const CommandKeyword& kw, const std::string& U, const std::string& P,
                 const std::string& Q) {
  switch (kw.opcode) {
    case kOpSpr: {
      // Up to five fields: a leading digit sets the effect, anything else is a picture in order.
      uint32_t effect = 1;
      std::vector<std::string> names;
      for (int n = 0; n < 5; ++n) {
        std::string f = GetArgOrEol(Q, n);
        if (f == "_EOL_") break;
        if (!f.empty() && IsDigit(f[0])) {
          effect = EncodeEffect(ParseInt(f));
        } else {
          names.push_back(f);
        }
      }
      Emit8(st, effect);
      Emit8(st, static_cast<uint32_t>(names.size()));
      for (const std::string& name : names) EmitStringRef(st, name);
      break;
    }
    case kOpUntil: Emit8(st, Q == "CV" ? 1 : Q == "SE" ? 2 : 0); break;
    case kOpLoop:
      st.blockKind[st.blockDepth] = kBlockLoop;
      st.loopStart[st.blockDepth] = st.lengthPos - 2;
      if (Q.empty()) {
        for (uint8_t b : kAlwaysTrueCondition) Emit8(st, b);
      } else {
        CompileCheckedExpression(st, Q, ExpressionUse::kCondition);
      }
      break;
    case kOpBring: {
      uint32_t speed = 1;
      std::vector<uint32_t> values;
      for (int n = 0; n < 4; ++n) {
        std::string f = GetArg(Q, n);
        if (f.empty()) break;
        if (f == "FAST") {
          speed = 0;
        } else if (f == "SLOW") {
          speed = 2;
        } else {
          values.push_back(static_cast<uint32_t>(ParseInt(f)));
        }
      }
      Emit8(st, speed);
      Emit8(st, static_cast<uint32_t>(values.size()));
      for (uint32_t v : values) Emit8(st, v);
      break;
    }
    case kOpSetName:
      EmitStringIndex(st, AddString(st, GetArg(Q, 0)));
      Emit8(st, static_cast<uint32_t>(GetArgInt(Q, 1)));
      break;
    case kOpWatch:
      if (Q == "ON") {
        Emit8(st, 255);
      } else if (Q == "OFF") {
        Emit8(st, 254);
      } else {
        // The reader takes a variable only after a count below 254, so none is written otherwise.
        uint32_t n = static_cast<uint32_t>(GetArgInt(Q, 0)) & 0xFF;
        Emit8(st, n);
        if (n < 254) Emit16(st, EncodeVariableParam(GetArg(Q, 1)));
      }
      break;
    case kOpWeb: EmitTextLookup(st, P, true); break;  // case kept: an address
    case kOpFace: {
      std::string f1 = GetArg(Q, 1);
      Emit8(st, !f1.empty() && IsDigit(f1[0]) ? static_cast<uint32_t>(ParseInt(f1)) : 1u);
      EmitTextLookup(st, GetArg(Q, 0), true);
      break;
    }
    case kOpObj: {
      std::vector<std::string> fields = {GetArg(Q, 0), GetArg(Q, 1), GetArg(Q, 2)};
      for (int n = 3; n <= 5; ++n) {
        std::string f = GetArg(Q, n);
        if (f.empty()) break;
        fields.push_back(f);
      }
      Emit8(st, static_cast<uint32_t>(fields.size()));
      for (const std::string& f : fields) Emit16(st, EncodeVariableParam(f));
      break;
    }
    case kOpScroll: {
      EmitTextLookup(st, GetArg(Q, 0), false);
      Emit8(st, static_cast<uint32_t>(GetArgInt(Q, 1)));
      std::string f2 = GetArg(Q, 2);
      int32_t speed = 1;
      if (!f2.empty() && !StrictDecimal(f2, &speed)) {
        Report(kMsgBadParameter, std::string(" ") + U);
        speed = 1;
      }
      Emit8(st, static_cast<uint32_t>(speed));
      break;
    }
    case kOpRollMode: {
      Emit8(st, static_cast<uint32_t>(GetArgInt(Q, 0)));
      Emit16(st, static_cast<uint32_t>(GetArgInt(Q, 1)));
      Emit16(st, static_cast<uint32_t>(GetArgInt(Q, 2)));
      uint32_t height = static_cast<uint32_t>(GetArgInt(Q, 3)) & 0xFF;
      Emit8(st, height == 0 ? 40 : height);
      break;
    }
    default: break;
  }
}

// The command text of a line without its "*" or "@" (comments cut), upper-cased into *U, and the
// first keyword it begins with (nullptr: none).
const CommandKeyword* MatchKeyword(const std::string& command, std::string* cmd, std::string* U) {
  *cmd = CutComments(command, 0, IsWebCommand(command));
  *U = SjisUpper(*cmd);
  for (size_t k = 0; k + 1 < gCommandKeywordCount; ++k)
    if (StartsWith(*U, gCommandKeywords[k].keyword)) return &gCommandKeywords[k];
  return nullptr;
}

std::string TabsAsBlanks(std::string s) {
  std::replace(s.begin(), s.end(), '\t', ' ');
  return s;
}

// A field that is a whole number as ParseInt reads one: blanks, "-", "$" for hexadecimal, digits.
bool IsWholeNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  bool hex = i < s.size() && s[i] == '$';
  if (hex) ++i;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i)
    if (hex ? HexDigit(s[i]) < 0 : !IsDigit(s[i])) return false;
  return true;
}

// Parameters that no reader can take as written.
void CheckCommandParameters(CompilerState& st, const CommandKeyword& kw, const std::string& Q) {
  switch (kw.opcode) {
    case kOpGo:
      if (Q.empty()) {
        Refuse("GO needs a label: write @GO NAME, with a line :NAME in this script");
      } else {
        st.goLabels.emplace_back(st.sourceLine, Q);
      }
      break;
    case kOpJump:
    case kOpCall:
      if (Q.empty())
        Refuse(std::string(kw.keyword) + "needs a script name: write @" + kw.keyword + "NAME, or NAME:LABEL " +
               "to start at a label of it");
      break;
    case kOpMusic:
      if (!GetArg(Q, 0).empty() && !IsWholeNumber(GetArg(Q, 0)))
        Refuse("MUSIC takes a music number: '" + GetArg(Q, 0) + "' is not one; write @MUSIC 1 to play M01, " +
               "@MUSIC 0 to stop, @MUSIC -5 to fade out");
      break;
    case kOpSpr:
      if (GetArgOrEol(Q, 5) != "_EOL_") {
        int fields = 5;
        while (GetArgOrEol(Q, fields) != "_EOL_") ++fields;
        Refuse("SPR takes at most five fields (up to five pictures and an effect number), not " +
               std::to_string(fields) + "; the ones after the fifth would be left out");
      }
      break;
    default: break;
  }
}

}  // namespace

void CompileCommandLine(CompilerState& st, std::string_view line) {
  // An IF with a second part ("@command" or "!statement") closes its record and goes on with the
  // rest in a record of its own; a loop rather than recursion keeps long chains off the stack.
  // `spaced` is the same text with its TABs kept as blanks.
  std::string current(line), spaced(line);
  for (;;) {
    if (st.codeFull) return;
    std::string cmd, U;
    const CommandKeyword* kw = MatchKeyword(RemoveByte(SubstrFrom(current, 1), '\t'), &cmd, &U);
    std::string spacedCmd, spacedU;
    const CommandKeyword* spacedKw = MatchKeyword(TabsAsBlanks(SubstrFrom(spaced, 1)), &spacedCmd, &spacedU);
    if (!kw && spacedKw) {
      // A TAB after a keyword separates like a blank ("@BG<TAB>ROOM"). Only a line that means
      // nothing with its TABs removed is read so, which leaves every working line as it was.
      kw = spacedKw;
      cmd = spacedCmd;
      U = spacedU;
    }
    if (!kw || kw->opcode == kOpCjmp) {
      // CJMP is a block command: as a command of its own (the second part of an IF) it has no
      // option table to write, so it is refused like an unknown keyword.
      Report(kMsgSyntax, U);
      Emit8(st, kOpUnknownCommand);
      EmitStringIndex(st, AddString(st, current));
      return;
    }
    std::string R = SubstrFrom(cmd, std::strlen(kw->keyword));
    std::string P = RemoveByte(RemoveByte(R, ' '), '\t');
    std::string Q = SjisUpper(P);

    if ((kw->opcode == kOpBg || kw->opcode == kOpBgKeep) && GetArg(Q, 0).empty()) {
      // Without a picture there is nothing to show: a no-op record in its place.
      Report(kMsgBadParameter);
      Emit8(st, kOpNone);
      return;
    }
    CheckCommandParameters(st, *kw, Q);
    Emit8(st, kw->opcode);
    if (kw->opcode == kOpIf) {
      st.blockKind[st.blockDepth] = kBlockIf;
      CompileCheckedExpression(st, Q, ExpressionUse::kCondition);
      size_t at = SjisFindChar(R, '@');
      if (at != std::string::npos) {
        CloseRecord(st);
        OpenRecord(st);
        current = R.substr(at);
        size_t spacedAt = SjisFindChar(spacedCmd, '@');  // the same "@": no keyword holds one
        spaced = spacedAt == std::string::npos ? current : spacedCmd.substr(spacedAt);
        continue;
      }
      size_t bang = SjisFindChar(Q, '!');
      if (bang != std::string::npos) {
        CloseRecord(st);
        OpenRecord(st);
        Emit8(st, kOpStatement);
        CompileCheckedExpression(st, Q.substr(bang + 1), ExpressionUse::kStatement);
      }
      return;
    }
    if (kw->opcode == kOpElse) {
      st.blockKind[st.blockDepth] = kBlockIf;
      // ELSE runs its block only when the block just before it was an IF's and was skipped.
      if (!st.afterIfBlock)
        Refuse("ELSE without an IF block before it: ELSE stands right after the '}' that closes the block of an "
               "@IF (an IF followed by one command or statement on its line has no ELSE); as it stands its "
               "block is skipped");
    }
    if (kw->params) {
      EmitRecipe(st, *kw, Q);
    } else {
      EmitSpecial(st, *kw, U, P, Q);
    }
    return;
  }
}

namespace {

// [SECTION] Source lines

std::string ApplyMacros(const CompilerState& st, std::string line) {
  auto apply = [&line](const std::vector<std::string>& names, const std::vector<std::string>& values) {
    for (size_t k = 0; k < names.size() && k < values.size(); ++k) {
      if (names[k].empty()) continue;
      size_t at = SjisFind(line, names[k]);
      if (at != std::string::npos) line.replace(at, names[k].size(), values[k]);
    }
  };
  apply(st.settings->globalMacroNames, st.settings->globalMacroValues);
  apply(st.fileMacroNames, st.fileMacroValues);
  return line;
}

// "#NAME VALUE" or "#NAME<TAB>VALUE": the first blank counts as a TAB.
bool SplitMacroDefinition(std::string line, std::string* name, std::string* value) {
  size_t blank = line.find(' ');
  if (blank != std::string::npos) line[blank] = '\t';
  size_t tab = line.find('\t');
  if (tab == std::string::npos) return false;
  *name = line.substr(0, tab);
  *value = line.substr(tab + 1);
  return true;
}

// A "[" that no "]" closes on its line: the tag does nothing (no voice, colour or wait) and its
// letters are typed as text.
void CheckTags(std::string_view text, const char* what) {
  size_t open = std::string_view::npos;
  for (size_t i = 0; i < text.size(); i += SjisCharLen(text, i)) {
    if (text[i] == '[' && open == std::string_view::npos) open = i;
    if (text[i] == ']') open = std::string_view::npos;
  }
  if (open == std::string_view::npos) return;
  std::string tag(text.substr(open, 24));
  if (open + 24 < text.size()) tag = std::string(text.substr(open, LastCharStart(text.substr(open, 24)))) + "...";
  Refuse(std::string(what) + ": the tag '" + tag + "' has no ']', so it does nothing (no voice, colour or wait) " +
         "and its letters become text; close it, as in [CV NAME]text or [C F80]text");
}

void CompileOption(CompilerState& st, const std::string& line) {
  // Only the options that a block command counted are choices; any other option record would
  // jump to the end of whatever block the run is in.
  if (std::find(st.optionLines.begin(), st.optionLines.end(), st.sourceLine) == st.optionLines.end()) {
    const std::string& raw = st.lines[static_cast<size_t>(st.sourceLine)];
    if (raw.find(' ') < raw.find_first_not_of(" \t")) {
      Refuse("option indented with spaces: the SELECT, CLICKMAP, SWITCH or CJMP above does not see it; "
             "indent it with TABs or not at all");
    } else {
      Refuse("option that belongs to no SELECT, CLICKMAP, SWITCH or CJMP: options stand directly inside "
             "the '{ }' block that follows one of those commands");
    }
  }
  Emit8(st, kOpOption);
  std::string rest = SubstrFrom(line, 1);
  if (StartsWith(rest, "(")) {
    size_t close = SjisFindChar(rest, ')', 1);
    if (close == std::string::npos) {
      Refuse("option: '(' opens its condition and no ')' closes it, so the condition is lost and the whole "
             "line, '(' included, becomes the option's text; write <(V1 = 0)text (a text that begins with a "
             "bracket takes the full-width \x81\x69)");
      EmitTextLookup(st, rest, true);
      CompileExpression(st, "");
    } else {
      CheckTags(SubstrFrom(rest, close + 1), "option");
      EmitTextLookup(st, SubstrFrom(rest, close + 1), true);
      CompileCheckedExpression(st, rest.substr(1, close - 1), ExpressionUse::kOptionCondition);
    }
    return;
  }
  CheckTags(rest, "option");
  EmitTextLookup(st, rest, true);
  for (uint8_t b : kAlwaysTrueCondition) Emit8(st, b);
}

void CompileSpeaker(CompilerState& st, const std::string& line) {
  std::string rest = SubstrFrom(line, 1);
  for (int n = 0; n < 4; ++n) {
    if (rest == std::string("$") + static_cast<char>('0' + n) || rest == kFullWidthSpeakers[n]) {
      Emit8(st, kOpPresetSpeaker);
      Emit8(st, static_cast<uint32_t>(n));
      return;
    }
  }
  Emit8(st, kOpSpeaker);
  EmitStringRef(st, rest);
}

void CompileLabel(CompilerState& st, const std::string& line) {
  std::string name = SubstrFrom(line, 1);
  for (size_t k = 0; k < st.labels.size(); ++k) {
    if (SjisEqualNoCase(st.labels[k], name)) {
      Report(kMsgDuplicateLabel, name);
      Emit8(st, kOpLabel);
      Emit8(st, static_cast<uint32_t>(k));
      return;
    }
  }
  if (static_cast<int>(st.labels.size()) >= kMaxLabels) {
    Report(kMsgTooManyLabels, name);
    Emit8(st, kOpNone);  // no number left for it: the record does nothing
    return;
  }
  Emit8(st, kOpLabel);
  Emit8(st, static_cast<uint32_t>(st.labels.size()));
  st.labels.push_back(name);
  st.labelOffsets.push_back(CodeSize(st));
}

void CompileBlockOpen(CompilerState& st, const std::string& line) {
  if (st.blockDepth >= kMaxBlockDepth) {
    Report(kMsgNestTooDeep, line);
    Emit8(st, kOpNone);
    return;
  }
  Emit8(st, kOpBlockOpen);
  Emit8(st, static_cast<uint32_t>(st.blockKind[st.blockDepth]));
  Emit16(st, 0);  // end offset, filled by the matching "}"
  st.blockBody[st.blockDepth] = CodeSize(st);
  st.blockOpenLine[st.blockDepth] = st.sourceLine;
  st.openedByIf[st.blockDepth] = st.lastOpcode == kOpIf || st.lastOpcode == kOpElse;
  ++st.blockDepth;
}

void CompileBlockClose(CompilerState& st, const std::string& line) {
  if (st.blockDepth == 0) {
    Report(kMsgBadBlock, line);
    Emit8(st, kOpNone);
    return;
  }
  Emit8(st, kOpBlockClose);
  int d = --st.blockDepth;
  st.afterIfBlock = st.openedByIf[d];
  std::erase_if(st.blockEnds, [&](const CompilerState::BlockEnd& e) { return e.line == st.sourceLine && e.depth == d; });
  Emit8(st, static_cast<uint32_t>(st.blockKind[d]));
  Emit16(st, static_cast<uint32_t>(st.blockKind[d] >= kBlockLoop ? st.loopStart[d] : st.blockBody[d]));
  Patch16(st, st.blockBody[d] - 2, static_cast<uint32_t>(CodeSize(st)));
}

void CompileTextLine(CompilerState& st, std::string line) {
  Emit8(st, kOpText);
  st.lastWasText = true;
  st.waitState = 1;
  size_t last = LastCharStart(line);
  // The byte rule, as the format's own compiler has it: a backslash after a lead-byte value
  // stays, also when that byte is a character's trail ("＝", "よ"), and the line keeps its wait.
  const size_t n = line.size();
  if (n > 1 && line[n - 1] == '\\' && !SjisIsLead(static_cast<unsigned char>(line[n - 2]))) {
    line.pop_back();
    st.waitState = 0;
  } else if (line.size() >= 2 && std::string_view(line).substr(last) == kMarkYen) {
    line.resize(last);
    st.waitState = 0;
  }
  CheckTags(line, "text");
  EmitTextLookup(st, line, true);
}

// SELECT, CLICKMAP, SWITCH, CJMP: the command, then the offsets of the options of its block.
void CompileBlockCommand(CompilerState& st, const std::string& U) {
  st.blockKind[st.blockDepth] = kBlockSelection;
  std::string_view key(U.c_str() + 1);
  if (StartsWith(key, "CJMP")) {
    Emit8(st, kOpCjmp);
    std::string var = SubstrFrom(U, 6);
    Emit16(st, EncodeVariableParam(var.empty() ? "S6" : var));
  } else if (StartsWith(key, "SELECT")) {
    // Choices follow their text at once: the wait written just before this record is dropped.
    if (st.waitState == 2) {
      if (st.previousRecordStart >= 0 && static_cast<size_t>(st.previousRecordStart) < st.code.size())
        st.code[static_cast<size_t>(st.previousRecordStart)] = kOpNone;
      st.waitState = 0;
    }
    Emit8(st, kOpSelect);
    Emit16(st, EncodeVariableParam(SubstrFrom(U, 8)));
  } else if (StartsWith(key, "SWITCH")) {
    Emit8(st, kOpSwitch);
  } else {
    Emit8(st, kOpClickMap);
    EmitStringIndex(st, LookupText(st, SubstrFrom(U, 10)));
  }
  int32_t countPos = CodeSize(st);
  Emit8(st, 0);
  // The options are found on the raw lines that follow: TABs removed, depth counted by braces.
  int32_t depth = st.blockDepth, target = st.blockDepth + 1, count = 0;
  int32_t stopLine = static_cast<int32_t>(st.lines.size());  // never reached: stays unresolved
  const std::string name = StartsWith(key, "CJMP") ? "CJMP" : StartsWith(key, "SELECT") ? "SELECT"
                         : StartsWith(key, "SWITCH") ? "SWITCH" : "CLICKMAP";
  bool hasBlock = false;
  for (size_t j = static_cast<size_t>(st.sourceLine) + 1; j < st.lines.size(); ++j) {
    std::string t = RemoveByte(st.lines[j], '\t');
    if (t.empty()) continue;
    if (depth == st.blockDepth && !hasBlock) {
      hasBlock = t[0] == '{';
      if (!hasBlock) {
        const bool spaced = t.find_first_not_of(' ') != std::string::npos && t[t.find_first_not_of(' ')] == '{';
        Refuse(spaced ? name + ": its '{' is indented with spaces, which the command does not see; indent it " +
                            "with TABs or not at all"
                      : name + " needs its block on the next lines: '{', one '<text' line for each choice, '}'");
      }
    }
    bool option = t[0] == '<' || StartsWith(t, kMarkCircle);
    if (option && depth == target) {
      // One place stays free for the closing offset below.
      if (count < 255 && static_cast<int>(st.fixups.size()) + 1 < kMaxFixups) {
        AddFixup(st, static_cast<int32_t>(j));
        ++count;
      } else {
        Report(kMsgTooManyFixups);
      }
      st.optionLines.push_back(static_cast<int32_t>(j));  // seen, though perhaps past the limit
    } else if (t[0] == '{') {
      ++depth;
    } else if (t[0] == '}') {
      --depth;
    }
    if (depth < target) {
      stopLine = static_cast<int32_t>(j);
      break;
    }
  }
  if (!st.codeFull) st.code[static_cast<size_t>(countPos)] = static_cast<uint8_t>(count);
  // Nothing to choose: a choice or a click map would wait for ever, CJMP would run on into its
  // own offsets. A SWITCH with no option goes on after its block.
  if (hasBlock && count == 0 && !StartsWith(key, "SWITCH"))
    Refuse(name + " has no options and would wait for ever; write one '<text' line for each choice in its block");
  AddFixup(st, stopLine);
  if (!st.fixups.empty() && st.fixups.back().line == stopLine) st.fixups.back().from = st.sourceLine;
  if (hasBlock && static_cast<size_t>(stopLine) < st.lines.size())
    st.blockEnds.push_back({stopLine, st.blockDepth, st.sourceLine});
}

void CompileLine(CompilerState& st, const std::string& raw) {
  const CompilerSettings& cfg = *st.settings;
  if (st.waitState == 1) {
    OpenRecord(st);
    Emit8(st, cfg.implicitWaitMode != 0 ? kOpNone : kOpPageWait);
    CloseRecord(st);
    st.waitState = 2;
  }
  std::string line = ApplyMacros(st, raw);
  // Forward offsets wanted for this line: they get the offset of its first record.
  std::erase_if(st.fixups, [&](const CompilerState::Fixup& f) {
    if (f.line != st.sourceLine) return false;
    Patch16(st, f.pos, static_cast<uint32_t>(CodeSize(st)));
    return true;
  });
  size_t lead = 0;
  while (lead < line.size() && line[lead] == ' ') ++lead;
  while (lead < line.size() && line[lead] == '\t') ++lead;
  line.erase(0, lead);
  if (StartsWith(line, "//")) line.clear();

  OpenRecord(st);
  if (line.empty()) {
    Emit8(st, cfg.implicitWaitMode == 2 && st.lastWasText ? kOpPageWait : kOpBlank);
    st.lastWasText = false;
    CloseRecord(st);
    return;
  }
  st.lastWasText = false;
  line = CutComments(line, SjisCharLen(line, 0), line[0] == '@' && IsWebCommand(SubstrFrom(line, 1)));
  if (StartsWith(line, kMarkCircle)) line = "<" + line.substr(kMarkCircle.size());
  if (line.empty()) {
    Emit8(st, kOpBlank);
    CloseRecord(st);
    return;
  }
  if (cfg.namePlateMode != 0 && StartsWith(line, kMarkNameOpen)) {
    if (cfg.namePlateMode == 1) {
      line = ">" + line.substr(kMarkNameOpen.size());
      size_t close = SjisFind(line, kMarkNameClose);
      if (close != std::string::npos) line.resize(close);
    } else if (cfg.namePlateMode == 2) {
      line = ">" + line;
    }
  }

  switch (line[0]) {
    case '!':
      Emit8(st, kOpStatement);
      CompileCheckedExpression(st, SubstrFrom(line, 1), ExpressionUse::kStatement);
      break;
    case '#': {
      Emit8(st, kOpComment);
      EmitStringRef(st, line);
      std::string name, value;
      if (SplitMacroDefinition(line, &name, &value)) {
        st.fileMacroNames.push_back(name);
        st.fileMacroValues.push_back(value);
      }
      break;
    }
    case '*':
    case '@': {
      std::string U = SjisUpper(line);
      std::string_view key(U.c_str() + 1);
      if (StartsWith(key, "SELECT") || StartsWith(key, "CLICKMAP") || StartsWith(key, "SWITCH") ||
          StartsWith(key, "CJMP")) {
        CompileBlockCommand(st, U);
      } else {
        CompileCommandLine(st, line);
      }
      break;
    }
    case '/':
    case ';':
      Emit8(st, kOpComment);
      EmitStringRef(st, line);
      break;
    case ':': CompileLabel(st, line); break;
    case '<': CompileOption(st, line); break;
    case '=': Emit8(st, kOpClickWait); break;
    case '>': CompileSpeaker(st, line); break;
    case '\\': Emit8(st, kOpPageWait); break;
    case '{': CompileBlockOpen(st, line); break;
    case '}': CompileBlockClose(st, line); break;
    default: CompileTextLine(st, line); break;
  }
  CloseRecord(st);
  if (st.waitState == 2) st.waitState = 0;
  // What the next ELSE and "{" see before them: the last line that runs (notes and blank lines do not).
  if (!st.codeFull && st.recordStart >= 0 && static_cast<size_t>(st.recordStart) < st.code.size()) {
    const uint8_t op = st.code[static_cast<size_t>(st.recordStart)];
    if (op != kOpComment && op != kOpBlank) {
      st.lastOpcode = op;
      if (op != kOpBlockClose) st.afterIfBlock = false;
    }
  }
  // A block command's scan ended here: unless this "}" closed its block, the command's options
  // and end point into another block.
  const int32_t here = st.sourceLine;
  for (const CompilerState::BlockEnd& e : st.blockEnds) {
    if (e.line != here) continue;
    st.sourceLine = e.from;
    Refuse("the block of this command ends, as the command reads its braces, at line " + std::to_string(here + 1) +
           ", which closes another block; indent its braces and options with TABs, not spaces");
  }
  st.sourceLine = here;
  std::erase_if(st.blockEnds, [&](const CompilerState::BlockEnd& e) { return e.line == here; });
}

// [SECTION] Whole files

// What only the whole file tells: blocks never closed, and labels a GO names that no line defines.
// Each is reported at the line that it concerns.
void CheckFileEnd(CompilerState& st) {
  const int32_t endLine = st.sourceLine;
  auto lineText = [&](int32_t line) {
    return line >= 0 && static_cast<size_t>(line) < st.lines.size() ? st.lines[static_cast<size_t>(line)] : std::string();
  };
  if (st.blockDepth != 0) {
    for (int32_t d = 0; d < st.blockDepth; ++d) {
      st.sourceLine = st.blockOpenLine[d];
      Report(kMsgBadBlock, lineText(st.sourceLine) + "  (this '{' is never closed: add its '}')");
    }
  } else if (!st.fixups.empty() && !st.codeFull) {
    int32_t reported = -1;
    for (const CompilerState::Fixup& f : st.fixups) {
      if (f.from < 0 || f.from == reported) continue;
      st.sourceLine = reported = f.from;
      Report(kMsgBadBlock, lineText(f.from) + "  (the '}' that ends this block is not where the command looks for " +
                               "it: indent its braces and options with TABs, not spaces)");
    }
    if (reported < 0) {
      st.sourceLine = endLine;
      Report(kMsgBadBlock, lineText(endLine));
    }
  }
  for (const auto& [line, label] : st.goLabels) {
    bool found = false;
    std::string near;
    for (const std::string& name : st.labels) {
      found = found || SjisEqualNoCase(name, label);
      if (near.empty() && SjisEqualNoCase(RemoveByte(RemoveByte(name, ' '), '\t'), label)) near = name;
    }
    if (found) continue;
    st.sourceLine = line;
    if (!near.empty()) {
      Refuse("GO " + label + ": the label ':" + near + "' holds blanks, which GO cannot name; write the label " +
             "without them");
    } else {
      Refuse("GO " + label + ": no label " + label + " in this script; add a line :" + label +
             " where the run should go on");
    }
  }
  st.sourceLine = endLine;
}

// A script in which no line runs (the END of the appended "@end" aside) stops its game on a black
// screen: likely a file saved empty or a script left as notes.
void WarnWhenNothingRuns(CompilerState& st, int32_t sourceLines) {
  for (size_t pos = 0; pos + 3 < st.code.size(); pos += 3u + st.code[pos + 2]) {
    const uint8_t op = st.code[pos + 3];
    if (LoadU16(&st.code[pos]) >= sourceLines) break;  // the appended line
    // A no-op record stands for a line refused already (or a wait after a text that runs).
    if (op != kOpComment && op != kOpBlank && op != kOpLabel) return;
  }
  const bool blank = std::all_of(st.lines.begin(), st.lines.begin() + sourceLines,
                                 [](const std::string& l) { return l.find_first_not_of(" \t") == std::string::npos; });
  const int32_t here = st.sourceLine;
  st.sourceLine = -1;
  Warn(blank ? "the script is empty: a game that runs it stops there on a black screen"
             : "the script holds only notes (comments, macros, labels, blank lines): nothing in it runs, and a "
               "game that runs it stops there on a black screen");
  st.sourceLine = here;
}

// Definition texts keep their lines as strings. Returns true when the line was taken as data.
bool HandleDataLine(CompilerState& st, const std::string& raw) {
  static const struct {
    const char* marker;
    int kind;
    bool dropped;
  } kMarkers[] = {{"#RULE_SPR", 6, true},   {"#RULE_BG", 6, true},      {"#RULE_SPR2", 6, false},
                  {"#RULE_BG2", 6, false},  {"#RULE_MAP_OLD", 3, false}, {"#RULE_ETC", 4, false},
                  {"#RULE_VIEWER", 5, false}, {"#RULE_DIC", 7, false}};
  for (const auto& m : kMarkers) {
    if (raw == m.marker) {
      st.dataKind = m.kind;
      if (m.dropped) return true;
      break;
    }
  }
  if (st.dataKind == 0) return false;
  if (raw.empty()) {
    if (st.dataKind == 7) AddString(st, "");
    return true;
  }
  if (raw[0] == ';') return true;
  std::string t = CutComments(RemoveByte(SjisUpper(raw), '\t'));
  if (!t.empty()) AddString(st, t);
  return true;
}

}  // namespace

int32_t CompileSourceLines(CompilerState& st, const std::vector<std::string>& lines,
                           const CompilerSettings& settings) {
  st.settings = &settings;
  st.code.clear();
  st.strings.clear();
  st.stringIndex.clear();
  st.labels.clear();
  st.labelOffsets.clear();
  st.fileMacroNames.clear();
  st.fileMacroValues.clear();
  st.fixups.clear();
  st.blockDepth = 0;
  // Block bookkeeping starts afresh with every file, so a file's code never depends on which
  // file was compiled before it.
  for (int d = 0; d < 10; ++d) st.blockKind[d] = st.blockBody[d] = st.loopStart[d] = st.blockOpenLine[d] = 0;
  st.goLabels.clear();
  st.optionLines.clear();
  st.blockEnds.clear();
  st.lastOpcode = -1;
  st.afterIfBlock = false;
  for (bool& b : st.openedByIf) b = false;
  st.sourceColumn = 0;
  st.recordStart = -1;
  st.lengthPos = 0;
  st.previousRecordStart = -1;
  st.dataKind = 0;
  st.lastWasText = false;
  st.waitState = 0;
  st.codeFull = false;

  st.lines = lines;
  int32_t sourceLines = static_cast<int32_t>(lines.size());
  if (lines.empty() || !StartsWith(lines[0], "#RULE")) st.lines.push_back("@end");
  if (st.lines.size() > 65536) Report(kMsgTooManyLines);

  size_t goodSize = 0;  // code size at the end of the last fully written line
  for (size_t i = 0; i < st.lines.size(); ++i) {
    st.sourceLine = static_cast<int32_t>(i);
    size_t labelCount = st.labels.size();
    const std::string& raw = st.lines[i];
    if (!HandleDataLine(st, raw)) CompileLine(st, raw);
    if (st.codeFull) {
      // Keep only whole lines; offsets into what was cut stay unresolved and are settled below.
      st.code.resize(goodSize);
      std::erase_if(st.fixups, [&](const CompilerState::Fixup& f) { return static_cast<size_t>(f.pos) >= goodSize; });
      st.labels.resize(labelCount);
      st.labelOffsets.resize(labelCount);
      break;
    }
    goodSize = st.code.size();
  }
  CheckFileEnd(st);
  if (st.dataKind == 0 && !st.codeFull) WarnWhenNothingRuns(st, sourceLines);
  // Offsets never reached point at the end of the code rather than at stale bytes.
  for (const CompilerState::Fixup& f : st.fixups) Patch16(st, f.pos, static_cast<uint32_t>(st.code.size()));
  st.fixups.clear();
  st.code.push_back(0);
  return sourceLines;
}

std::vector<uint8_t> BuildCompiledImage(const CompilerState& st, uint16_t sourceLines) {
  return BuildScriptImage(st.code, st.labelOffsets, st.strings, st.labels, sourceLines);
}

// [SECTION] Driver

void AddCompileScript(std::string_view name, std::string_view path) {
  std::string upper = SjisUpper(name);
  for (size_t k = 0; k < gCompileScriptNames.size(); ++k) {
    if (gCompileScriptNames[k] == upper) {
      gCompileScriptPaths[k] = std::string(path);
      return;
    }
  }
  gCompileScriptNames.push_back(upper);
  gCompileScriptPaths.emplace_back(path);
}

namespace {

// How the bytes of a text read as UTF-8: the sequences of two bytes or more that are well formed,
// the bytes that belong to none, and where the first few of those stand.
struct Utf8Reading {
  size_t sequences = 0;
  size_t badBytes = 0;
  std::vector<size_t> firstBad;  // byte offsets, one a line, at most kMaxEncodingReports
  size_t badLines = 0;
};
constexpr size_t kMaxEncodingReports = 10;

// Length of the well-formed UTF-8 sequence at s[i] (2 to 4), 0 when none starts there.
size_t Utf8SequenceAt(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 1, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 2, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 3, cp = c & 0x07;
  } else {
    return 0;
  }
  if (n > s.size() - i - 1) return 0;
  for (size_t k = 1; k <= n; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n + 1;
}

Utf8Reading ReadAsUtf8(std::string_view s) {
  Utf8Reading r;
  size_t lastBadLine = std::string_view::npos, line = 0;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c == '\n' || (c == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))) ++line;
      ++i;
      continue;
    }
    if (const size_t n = Utf8SequenceAt(s, i)) {
      ++r.sequences;
      i += n;
      continue;
    }
    ++r.badBytes;
    if (line != lastBadLine) {
      ++r.badLines;
      if (r.firstBad.size() < kMaxEncodingReports) r.firstBad.push_back(i);
    }
    lastBadLine = line;
    ++i;
  }
  return r;
}

// True when every byte stands in a Shift-JIS character (a lead byte with its trail byte, ASCII,
// or a half-width katakana).
bool IsWellFormedSjis(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) continue;
    if (!SjisIsLead(c) || i + 1 >= s.size()) return false;
    const unsigned char t = static_cast<unsigned char>(s[++i]);
    if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
  }
  return true;
}

// "UTF-16 (little-endian)" and the like for a text in a wide encoding, found by its byte-order
// mark or, without one, by where its NUL bytes stand; "" for any other text.
std::string WideEncoding(std::string_view s) {
  auto starts = [&](std::string_view mark) { return s.substr(0, mark.size()) == mark; };
  if (starts(std::string_view("\xFF\xFE\0\0", 4))) return "UTF-32 (little-endian)";
  if (starts(std::string_view("\0\0\xFE\xFF", 4))) return "UTF-32 (big-endian)";
  if (starts("\xFF\xFE")) return "UTF-16 (little-endian)";
  if (starts("\xFE\xFF")) return "UTF-16 (big-endian)";
  if (s.find('\0') == std::string_view::npos) return "";
  // Every character of UTF-32 has a NUL as its highest byte; of UTF-16, a Latin letter or a line
  // end has one as its high byte.
  size_t zeros[4] = {};
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\0') ++zeros[i % 4];
  const size_t groups = s.size() / 4;
  if (s.size() % 4 == 0 && groups > 0) {
    if (zeros[3] == groups && zeros[2] * 2 > groups) return "UTF-32 (little-endian)";
    if (zeros[0] == groups && zeros[1] * 2 > groups) return "UTF-32 (big-endian)";
  }
  const size_t even = zeros[0] + zeros[2], odd = zeros[1] + zeros[3];
  if (s.size() % 2 != 0 || even + odd < 2) return "";
  if (odd > 4 * even) return "UTF-16 (little-endian)";
  if (even > 4 * odd) return "UTF-16 (big-endian)";
  return "";
}

// The 0-based line and 1-based column (in UTF-8 characters, a stray byte counting one) of byte at.
void LineAndColumn(std::string_view s, size_t at, int32_t* line, int32_t* column) {
  int32_t l = 0, c = 1;
  for (size_t i = 0; i < at && i < s.size();) {
    const char ch = s[i];
    if (ch == '\n' || (ch == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))) {
      ++l, c = 1, ++i;
      continue;
    }
    const size_t n = static_cast<unsigned char>(ch) < 0x80 ? 1 : std::max<size_t>(Utf8SequenceAt(s, i), 1);
    i += n;
    ++c;
  }
  *line = l, *column = c;
}

std::string HexByte(unsigned char c) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[c >> 4] + kDigits[c & 15];
}

// The tools' reading of a source: the text in Shift-JIS, or false with the problems that refuse it.
bool DecodeSourceText(std::string* text, std::vector<SourceProblem>* problems) {
  const std::string wide = WideEncoding(*text);
  if (!wide.empty()) {
    problems->push_back({-1, 0, "the file is " + wide + " text, which the compiler does not read; save it as UTF-8 " +
                                    "(or Shift-JIS)"});
    return false;
  }
  const bool marked = StartsWith(*text, "\xEF\xBB\xBF");
  if (marked) text->erase(0, 3);
  const Utf8Reading utf8 = ReadAsUtf8(*text);
  // UTF-8 broken by a few bytes (a Latin-1 letter in a comment, a bad paste): the text is UTF-8
  // where it reads as UTF-8 more than as bytes that cannot be, or where it cannot be Shift-JIS.
  const bool utf8Text = marked || (utf8.sequences > 0 &&
                                   (utf8.sequences > utf8.badBytes || !IsWellFormedSjis(*text)));
  if (utf8.badBytes == 0 && (utf8.sequences > 0 || marked)) {
    *text = Utf8ToSjis(*text);
  } else if (utf8Text) {
    for (size_t at : utf8.firstBad) {
      SourceProblem p;
      LineAndColumn(*text, at, &p.line, &p.column);
      p.message = "the byte " + HexByte(static_cast<unsigned char>((*text)[at])) + " is not UTF-8, while the file " +
                  "reads as UTF-8" + (marked ? " (it begins with the UTF-8 mark)" : "") + "; save the file as " +
                  "UTF-8 (a character pasted from Latin-1 or Windows-1252 text?)";
      problems->push_back(p);
    }
    if (utf8.badLines > utf8.firstBad.size())
      problems->push_back({-1, 0, std::to_string(utf8.badLines - utf8.firstBad.size()) + " more lines hold bytes "
                                      "that are not UTF-8"});
    return false;
  }
  // Otherwise Shift-JIS as it stands: NUL bytes aside, the text is read as the engine reads it.
  const size_t nul = text->find('\0');
  if (nul != std::string::npos) {
    SourceProblem p;
    LineAndColumn(*text, nul, &p.line, &p.column);
    p.message = "a NUL byte: a script is text, and the compiler would read nothing after it; remove it";
    problems->push_back(p);
    return false;
  }
  return true;
}

}  // namespace

bool ReadSourceLines(const std::string& path, const CompilerSettings& settings, std::vector<std::string>* lines,
                     std::vector<SourceProblem>* problems) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!KitReadInputFile(path, &bytes, &why, true, kMaxScriptFileBytes)) return false;  // a folder is no source either
  std::string text(bytes.begin(), bytes.end());
  if (settings.acceptUtf8) {
    std::vector<SourceProblem> found;
    if (!DecodeSourceText(&text, &found)) {
      if (problems) *problems = std::move(found);
      return false;
    }
  }
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);  // a text ends at its first NUL
  lines->clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines->push_back(text.substr(start));
      break;
    }
    lines->push_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return true;
}

void ReadGlobalMacros(const std::vector<std::string>& defLines, CompilerSettings& settings) {
  for (size_t i = 1; i < defLines.size(); ++i) {
    const std::string& line = defLines[i];
    if (line.empty() || line[0] != '#') continue;
    std::string name, value;
    if (SplitMacroDefinition(line, &name, &value)) {
      settings.globalMacroNames.push_back(name);
      settings.globalMacroValues.push_back(value);
    }
  }
}

std::string CompiledImagePath(const std::string& sourcePath, const CompilerSettings& settings) {
  std::filesystem::path p(sourcePath);
  p.replace_extension(".CMP");
  if (!settings.outputDir.empty()) p = std::filesystem::path(settings.outputDir) / p.filename();
  return p.string();
}

int CompileScriptLines(CompilerState& st, std::string_view name, const CompilerSettings& settings,
                       int32_t* sourceLines) {
  std::string upper = SjisUpper(name);
  for (size_t k = 0; k < gCompileScriptNames.size(); ++k) {
    if (gCompileScriptNames[k] != upper) continue;
    std::vector<std::string> lines;
    st.sourceLine = -1;
    std::vector<SourceProblem> problems;
    if (!ReadSourceLines(gCompileScriptPaths[k], settings, &lines, &problems)) {
      if (problems.empty()) Report(kMsgCannotRead, gCompileScriptPaths[k]);
      for (const SourceProblem& p : problems) {
        st.sourceLine = p.line;
        st.sourceColumn = p.column;
        Refuse(p.message);
      }
      st.sourceLine = -1;
      st.sourceColumn = 0;
      return 1;
    }
    int32_t n = CompileSourceLines(st, lines, settings);
    if (sourceLines) *sourceLines = n;
    return 0;
  }
  return 1;
}

int CompileScriptFile(std::string_view name, int mode, const CompilerSettings& settings,
                      CompilerState* state) {
  namespace fs = std::filesystem;
  std::string upper = SjisUpper(name);
  size_t k = 0;
  while (k < gCompileScriptNames.size() && gCompileScriptNames[k] != upper) ++k;
  if (k == gCompileScriptNames.size()) return 1;
  const std::string& source = gCompileScriptPaths[k];
  std::string imagePath = CompiledImagePath(source, settings);
  std::error_code ec;
  if (imagePath == source || fs::equivalent(imagePath, source, ec)) {
    Report(kMsgCannotWrite, imagePath);  // the image would replace its own source
    return 1;
  }
  if (mode == 1 && fs::exists(imagePath, ec)) {
    auto sourceTime = fs::last_write_time(source, ec);
    if (!ec) {
      auto imageTime = fs::last_write_time(imagePath, ec);
      if (!ec && sourceTime < imageTime) return 1;  // up to date
    }
  }
  CompilerState own;
  CompilerState& st = state ? *state : own;
  int32_t lines = 0;
  if (CompileScriptLines(st, upper, settings, &lines) != 0) return 1;
  std::vector<uint8_t> image = BuildCompiledImage(st, static_cast<uint16_t>(lines));
  st.sourceLine = -1;  // what follows concerns the file, not a line
  // A failed write never leaves half an image.
  if (!KitReplaceFile(imagePath, {{image.data(), image.size()}})) {
    Report(kMsgCannotWrite, imagePath);
    return 1;
  }
  return 0;
}

// [SECTION] Checks across a game's scripts

std::vector<JumpProblem> CheckJumpTargets(const std::vector<std::string>& names,
                                          const std::vector<std::vector<uint8_t>>& images) {
  std::vector<ScriptImage> parsed(images.size());
  std::vector<bool> readable(images.size());
  for (size_t k = 0; k < images.size(); ++k)
    readable[k] = ParseScriptImage(images[k].data(), images[k].size(), &parsed[k]);
  auto findScript = [&](std::string_view name) {
    for (size_t k = 0; k < names.size() && k < images.size(); ++k)
      if (SjisEqualNoCase(names[k], name)) return static_cast<int>(k);
    return -1;
  };
  std::vector<JumpProblem> problems;
  for (size_t k = 0; k < parsed.size(); ++k) {
    if (!readable[k]) continue;
    const std::vector<uint8_t>& code = parsed[k].code;
    for (size_t pos = 0; pos + 3 < code.size() && code[pos + 2] != 0; pos += 3 + code[pos + 2]) {
      const size_t end = pos + 3 + code[pos + 2];
      const uint8_t op = code[pos + 3];
      if (op != kOpJump && op != kOpCall) continue;
      const size_t at = pos + (op == kOpJump ? 5 : 4);  // JMP and CHAIN have their kind byte first
      if (at + 2 > end || end > code.size()) continue;
      const int16_t index = static_cast<int16_t>(LoadU16(code.data() + at));
      if (index < 0 || static_cast<size_t>(index) >= parsed[k].strings.size()) continue;  // refused when compiled
      const char* what = op == kOpCall ? "CALL" : code[pos + 4] ? "CHAIN" : "JMP";
      const std::string& target = parsed[k].strings[static_cast<size_t>(index)];
      const size_t colon = SjisFindChar(target, ':');
      const std::string name = target.substr(0, colon);
      const int32_t line = LoadU16(code.data() + pos);
      const int t = findScript(name);
      if (t < 0) {
        problems.push_back({k, line, std::string(what) + " " + target + ": no script " + name + " in the game; " +
                                         "name one of its scripts (a script is named after its file)"});
        continue;
      }
      if (colon == std::string::npos || !readable[static_cast<size_t>(t)]) continue;
      const std::string label = target.substr(colon + 1);
      bool found = false;
      for (const std::string& l : parsed[static_cast<size_t>(t)].labelNames) found = found || SjisEqualNoCase(l, label);
      if (!found)
        problems.push_back({k, line, std::string(what) + " " + target + ": the script " + name + " has no label " +
                                         label + "; add a line :" + label + " to it"});
    }
  }
  return problems;
}

// [SECTION] Reports as the tools print them

namespace {

// Plain words on what to write, after the compiler's own short texts ("" when the text already
// says it or is not one of them).
std::string Advice(std::string_view text) {
  auto is = [&](MessageId id) { return StartsWith(text, Message(id)); };
  if (text.find("  (") != std::string_view::npos) return "";
  if (is(kMsgDuplicateLabel)) return "the label is defined twice: the first one counts; rename or remove this one";
  if (is(kMsgTooManyLabels))
    return "a script holds at most 256 labels: split it into scripts joined by @JMP, or drop labels no @GO names";
  if (is(kMsgNestTooDeep))
    return "blocks nest at most nine deep: move the inner part into a script of its own and @CALL it";
  if (is(kMsgBadBlock)) {
    return StartsWith(text.substr(Message(kMsgBadBlock).size()), "}")
               ? "this '}' closes no open '{': remove it, or add the '{' it closes"
               : "the braces do not pair up: each '{' needs its '}'";
  }
  if (is(kMsgRecordTooLong))
    return "the line makes more than 255 bytes of code: split it (a long text into two lines, a long condition "
           "into two @IF)";
  if (is(kMsgSyntax))
    return "no command is spelt so: check the keyword, and the blank after it, against the guide's list of "
           "commands (as in @BG NAME)";
  if (is(kMsgBadParameter)) {
    return text.size() > Message(kMsgBadParameter).size()
               ? "the third field of SCROLL is a speed in decimal digits, as in @SCROLL NAME, 1, 2"
               : "BG, GRA and BGKEEP need a picture: write @BG NAME, or @BG NAME, effect";
  }
  if (is(kMsgVariableRange))
    return "the numbers are V 0-9999, B 0-29999, F 0-9999, E D R S 0-999, L G 0-99, Q 1-1899; write one "
           "within its letter's range";
  if (is(kMsgCodeTooLarge)) return "a script compiles to at most 60000 bytes: split it into scripts joined by @JMP";
  if (is(kMsgTooManyFixups))
    return "at most 100 options and block commands wait for their place at once: fewer options in a block, or "
           "close blocks sooner";
  if (is(kMsgTooManyStrings))
    return "a script holds at most 32767 different texts: split it into scripts joined by @JMP";
  if (is(kMsgTooManyLines)) return "a script holds at most 65535 lines: split it into scripts joined by @JMP";
  if (is(kMsgCannotRead)) return "check that the file is there and can be read";
  if (is(kMsgCannotWrite)) return "check that its folder exists and can be written, and that no source has that name";
  return "";
}

}  // namespace

std::string CompileReportLine(std::string_view file, int32_t line, int32_t column, int kind, std::string_view text) {
  std::string out(file);
  if (line >= 0) out += ":" + std::to_string(line + 1);
  if (line >= 0 && column > 0) out += ":" + std::to_string(column);
  out += ": ";
  if (kind == kReportCompilerWarning) out += "warning: ";
  out += SjisToUtf8(text);
  const std::string advice = Advice(text);
  if (!advice.empty()) out += "  (" + advice + ")";
  return out;
}

// [SECTION] Reset for the tests

void ResetCompileState() {
  gCompileScriptNames.clear();
  gCompileScriptPaths.clear();
}
