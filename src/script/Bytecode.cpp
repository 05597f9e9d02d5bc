// Bytecode.cpp -- the opcode table, operand skipping, and reading and building script images.
#include "script/Bytecode.h"

#include <cstring>

// [SECTION] Command keywords

// Matching order matters: the first keyword the command text begins with wins.
const CommandKeyword gCommandKeywords[] = {
    {"BG ", kOpBg, "bu", "e1s0"},
    {"GRA ", kOpBg, "bu", "e1s0"},
    {"BGKEEP ", kOpBgKeep, "bu", "e1s0"},
    {"SPR", kOpSpr, "bS", nullptr},
    {"CLRS", kOpClearChars, "b", "e0"},
    {"CLRB", kOpClearChars, "b", "e0"},
    {"CV ", kOpVoice, "u", "sQ"},
    {"SE ", kOpSe, "u", "s0"},
    {"SELOOP", kOpSeLoop, "sb", "s0n1"},
    {"SEOFF", kOpSeOff, "b", "n0"},
    {"XFADE ", kOpXfade, "", ""},
    {"MUSIC ", kOpMusic, "h", "n0"},
    {"JMP ", kOpJump, "bu", "k0sQ"},
    {"CHAIN ", kOpJump, "bu", "k1sQ"},
    {"CALL ", kOpCall, "u", "sQ"},
    {"GO ", kOpGo, "u", "sQ"},
    {"IF ", kOpIf, "e", nullptr},
    {"ELSE", kOpElse, "", ""},
    {"END", kOpEnd, "", ""},
    {"RETURN", kOpEnd, "", ""},
    {"STOP", kOpStop, "", ""},
    {"SHAKE ", kOpShake, "bhh", "n0n1n2"},
    {"WIN_OPEN", kOpWinOpen, "h", "n0"},
    {"WIN_CLOSE", kOpWinClose, "h", "n0"},
    {"SLEEP ", kOpSleep, "h", "n0"},
    {"UNTIL", kOpUntil, "b", nullptr},
    {"GAMEINIT", kOpGameInit, "", ""},
    {"LOOP", kOpLoop, "e", nullptr},
    {"BRING ", kOpBring, "bB", nullptr},
    {"TITLE ", kOpTitle, "s", "sQ"},
    {"SAVECTRL ", kOpSaveCtrl, "b", "n0"},
    {"MASK", kOpMask, "s", "sQ"},
    {"MAP", kOpMap, "s", "sQ"},
    {"DBG_MODE", kOpDbgMode, "b", "n0"},
    {"GAMECLR", kOpGameClear, "", ""},
    {"EXITGAME", kOpExitGame, "", ""},
    {"LOAD", kOpLoad, "b", "n0"},
    {"CJMP", kOpCjmp, "vO", nullptr},  // a block command; inside a command line it is refused
    {"SETNAME", kOpSetName, "sb", nullptr},
    {"CONFIG", kOpConfig, "", ""},
    {"VIEWER ", kOpViewer, "b", "n0"},
    {"OVR ", kOpOverlay, "bs", "e1s0"},
    {"WATCH ", kOpWatch, "W", nullptr},
    {"OBJ_SET ", kOpObjSet, "bshhb", "n0s1n2n3n4"},
    {"OBJ_DEL ", kOpObjDel, "b", "z0"},
    {"OBJ_IN ", kOpObjAnim, "bbhhhh", "k0n0n1n2n3n4"},
    {"OBJ_OUT ", kOpObjAnim, "bbhhhh", "k1n0n1n2n3n4"},
    {"OBJ_MOV ", kOpObjAnim, "bbhhhh", "k2n0n1n2n3n4"},
    {"ANIM ", kOpAnim, "s", "sQ"},
    {"MAINTENANCE", kOpMaintenance, "b", "nQ"},
    {"BREAK", kOpBreak, "", ""},
    {"MAKE_MASK ", kOpMakeMask, "b", "nQ"},
    {"TW_SET", kOpTwSet, "b", "nQ"},
    {"WEB ", kOpWeb, "s", nullptr},
    {"FACE", kOpFace, "bs", nullptr},
    {"VSYNC", kOpVsync, "", ""},
    {"OBJ ", kOpObj, "C", nullptr},
    {"SPECIAL", kOpSpecial, "b", "n0"},
    {"SCROLL ", kOpScroll, "sbb", nullptr},
    {"ROLLMODE ", kOpRollMode, "bhhb", nullptr},
    {"GRA_ENTRY ", kOpGraEntry, "s", "sQ"},
    {"GAME", kOpGame, "", ""},
    {"UPDATE", kOpUpdate, "b", "E0"},
    {"IN_SPR ", kOpInSpr, "bhhh", "n0n1n2n3"},
    {"OUT_SPR ", kOpOutSpr, "bhhh", "n0n1n2n3"},
    {"MOV_SPR", kOpMovSpr, "bhhh", "n0n1n2n3"},
    {"CLICK", kOpClick, "", ""},
    {"CLS", kOpCls, "", ""},
    {"POS_SPR ", kOpPosSpr, "bhhh", "n0n1n2n3"},
    {"MFADE", kOpMfade, "hs", "n0s1"},
    {"CHAR", kOpChar, "bshh", "n0s1n2n3"},
    {"DEL_CHAR", kOpDelChar, "b", "z0"},
    {"MEMCLR", kOpMemClear, "", ""},
    {"MULTI ", kOpMulti, "s", "s0"},
    {"CHG_TW ", kOpChgTw, "shhhhhhhhhh", "l0n1n2n3n4n5n6n7n8n9nA"},
    {"TW_MODE", kOpTwMode, "b", "n0"},
    {"TRANS_SPR", kOpTransSpr, "bb", "n0n1"},
    {"ZOOM_SPR", kOpZoomSpr, "bhh", "n0n1n2"},
    {"DICT", kOpDict, "h", "n0"},
    {"SAVE_THMB", kOpSaveThumb, "s", "s0"},
    {"LPSEFO", kOpLpseFadeOut, "hb", "n0n1"},
    {"BGZOOM", kOpBgZoom, "hhhh", "n0n1n2n3"},
    {"LPSEFI", kOpLpseFadeIn, "shb", "s0n1n2"},
    {"LPSEXF", kOpLpseCrossFade, "sh", "s0n1"},
    {"READFLAG", kOpReadFlag, "bii", "n0n1n2"},
    {"SEENFLAG", kOpSeenFlag, "bss", "n0s1s2"},
    {"EOC", kOpUnknownCommand, "s", nullptr},  // end mark: matches nothing
};
// Counted from the array itself, so the count includes the final "EOC" entry and follows any
// keyword added or removed.
const size_t gCommandKeywordCount = sizeof(gCommandKeywords) / sizeof(gCommandKeywords[0]);

// [SECTION] Opcode layouts

namespace {

// One entry per byte value. An empty name with a null operands pointer marks a number no record or
// keyword assigns; OpcodeName then gives "?" and OpcodeOperandLayout gives nullptr.
struct OpcodeInfo {
  std::string name;              // empty for an unassigned number
  const char* operands = nullptr;
};

// One entry per opcode: the records that no keyword writes, then every keyword's opcode (the
// first keyword of an opcode names it).
const OpcodeInfo* OpcodeTable() {
  // Built once, on the first call, as a function-local static. Its 256 entries let any uint8_t
  // index it without a bounds check.
  static const std::vector<OpcodeInfo> table = [] {
    std::vector<OpcodeInfo> t(256);
    auto set = [&t](uint8_t op, const char* name, const char* operands) {
      t[op].name = name;
      t[op].operands = operands;
    };
    set(kOpNone, "NONE", "");
    set(kOpText, "TEXT", "s");
    set(kOpComment, "COMMENT", "s");
    set(kOpBlank, "BLANK", "");
    set(kOpPageWait, "PAGEWAIT", "");
    set(kOpClickWait, "CLICKWAIT", "");
    set(kOpStatement, "STATEMENT", "e");
    set(kOpLabel, "LABEL", "b");
    set(kOpBlockOpen, "{", "bo");
    set(kOpBlockClose, "}", "bo");
    set(kOpOption, "OPTION", "se");
    set(kOpPresetSpeaker, "PRESETSPEAKER", "b");
    set(kOpSpeaker, "SPEAKER", "s");
    set(kOpUnknownCommand, "UNKNOWN", "s");
    set(kOpSelect, "SELECT", "vO");
    set(kOpClickMap, "CLICKMAP", "sO");
    set(kOpSwitch, "SWITCH", "O");
    set(kOpCjmp, "CJMP", "vO");
    // No keyword writes these two; the interpreter still runs them.
    set(kOpLayerMode, "LAYERMODE", "b");
    set(kOpLayerRecord, "LAYERRECORD", "bcc");
    // Opcodes already named are skipped. That covers the records set just above and every keyword
    // after the first one for an opcode. So GRA leaves BG's name, CLRB leaves CLRS's, and RETURN
    // leaves END's. The CJMP and "EOC" entries keep "CJMP" and "UNKNOWN" from the fixed records.
    for (size_t k = 0; k < gCommandKeywordCount; ++k) {
      const CommandKeyword& kw = gCommandKeywords[k];
      if (!t[kw.opcode].name.empty()) continue;
      // Trailing blanks belong to the keyword for matching but not to the name: "BG " becomes
      // "BG".
      std::string name = kw.keyword;
      while (!name.empty() && name.back() == ' ') name.pop_back();
      t[kw.opcode].name = name;
      // The layout is taken from the first keyword of the opcode, the same one that gives the
      // name.
      t[kw.opcode].operands = kw.operands;
    }
    return t;
  }();
  // The vector is static, so the pointer stays valid for the rest of the run.
  return table.data();
}

}  // namespace

// Returns nullptr for a number with no layout. A reader then passes over such a record by its
// length byte.
const char* OpcodeOperandLayout(uint8_t opcode) { return OpcodeTable()[opcode].operands; }

const char* OpcodeName(uint8_t opcode) {
  const OpcodeInfo& info = OpcodeTable()[opcode];
  // For example, opcode 11 is never set, so its name stays empty and this returns "?".
  return info.name.empty() ? "?" : info.name.c_str();
}

// Widths come from the first byte of each token. A variable (first byte 0x00..0xEA) takes two
// bytes, and so does a byte literal. An int16 literal takes three bytes, an int32 literal five,
// and every operator one. Walking 00 05 F5 EB 03 FF from 0 visits positions 0, 2, 3 and 5, then
// returns 6, just past the 0xFF.
int64_t SkipExpressionTokens(const uint8_t* code, size_t size, size_t pos) {
  while (pos < size) {
    uint8_t t = code[pos];
    size_t width;
    if (t <= kTokenLastVariableByte) {
      width = 2;
    } else if (t == kTokenByte) {
      width = 2;
    } else if (t == kTokenInt16) {
      width = 3;
    } else if (t == kTokenInt32) {
      width = 5;
    } else if (t == kTokenEnd) {
      return static_cast<int64_t>(pos + 1);
    } else {
      width = 1;
    }
    // The loop keeps pos below size, so size - pos cannot wrap. A token cut short by the end of
    // the code gives -1 here.
    if (width > size - pos) return -1;
    pos += width;
  }
  // Running out of bytes before a 0xFF end token also gives -1.
  return -1;
}

int64_t SkipOperands(const uint8_t* code, size_t size, size_t pos, std::string_view layout) {
  // Checks pos <= size before subtracting, so a starting pos past the end fails instead of
  // wrapping. Every later step keeps pos within size.
  auto need = [&](size_t n) { return pos <= size && n <= size - pos; };
  for (char kind : layout) {
    switch (kind) {
      case kOperandByte:
        if (!need(1)) return -1;
        pos += 1;
        break;
      // All of these operand kinds are sixteen bits wide, whatever they mean.
      case kOperandInt16:
      case kOperandUint16:
      case kOperandString:
      case kOperandVariable:
      case kOperandValue:
      case kOperandOffset:
        if (!need(2)) return -1;
        pos += 2;
        break;
      case kOperandInt32:
        if (!need(4)) return -1;
        pos += 4;
        break;
      case kOperandExpression: {
        int64_t end = SkipExpressionTokens(code, size, pos);
        if (end < 0) return -1;
        pos = static_cast<size_t>(end);
        break;
      }
      // A count byte n comes first, then n items: one byte each for 'B', two for 'S' and 'C'. For
      // example, 'S' with n = 3 spans 1 + 3 × 2 = 7 bytes.
      case kOperandStringList:
      case kOperandByteList:
      case kOperandValueList: {
        if (!need(1)) return -1;
        size_t n = code[pos];
        size_t each = kind == kOperandByteList ? 1 : 2;
        // The count byte is counted in the same check as the items, so a list cut short anywhere
        // fails.
        if (!need(1 + n * each)) return -1;
        pos += 1 + n * each;
        break;
      }
      // A count below 254 is followed by a uint16 variable, 3 bytes in all. The compiler writes
      // 254 and 255 for OFF and ON, and these stand alone as 1 byte.
      case kOperandWatch: {
        if (!need(1)) return -1;
        size_t n = code[pos];
        size_t total = n < 254 ? 3 : 1;
        if (!need(total)) return -1;
        pos += total;
        break;
      }
      // The layout is n, then n option offsets, then the closing "}" offset. For n = 2 that is 1 +
      // 4 + 2 = 7 bytes.
      case kOperandOptionTable: {
        if (!need(1)) return -1;
        size_t n = code[pos];
        if (!need(1 + 2 * n + 2)) return -1;
        pos += 1 + 2 * n + 2;
        break;
      }
      // Any letter outside OperandKind makes the whole layout unreadable.
      default:
        return -1;
    }
  }
  // Callers compare this end with the record's length byte to see that the length covers the
  // operands.
  return static_cast<int64_t>(pos);
}

// [SECTION] Image header and parts

bool ReadScriptImageHeader(const uint8_t* data, size_t size, ScriptImageHeader* out) {
  // When the size is too short, *out is left as it was. Otherwise the six fields are read at fixed
  // offsets in little-endian order.
  if (size < kImageHeaderSize) return false;
  out->payloadSize = LoadU32(data);
  out->codeSize = LoadU32(data + 4);
  out->stringCount = LoadU16(data + 8);
  out->labelCount = LoadU16(data + 10);
  out->sourceLines = LoadU16(data + 12);
  out->reserved = LoadU16(data + 14);
  return true;
}

// This writes the same offsets as ReadScriptImageHeader reads, so a written header reads back
// field for field. The out buffer must hold 16 bytes.
void WriteScriptImageHeader(const ScriptImageHeader& header, uint8_t out[kImageHeaderSize]) {
  StoreU32(out, header.payloadSize);
  StoreU32(out + 4, header.codeSize);
  StoreU16(out + 8, header.stringCount);
  StoreU16(out + 10, header.labelCount);
  StoreU16(out + 12, header.sourceLines);
  StoreU16(out + 14, header.reserved);
}

namespace {

// Reads one NUL-terminated string at pos; false when no NUL comes before size.
bool ReadCString(const uint8_t* data, size_t size, size_t* pos, std::string* out) {
  // A *pos equal to size searches zero bytes, finds no NUL and returns false.
  if (*pos > size) return false;
  const void* nul = std::memchr(data + *pos, 0, size - *pos);
  if (!nul) return false;
  size_t end = static_cast<size_t>(static_cast<const uint8_t*>(nul) - data);
  out->assign(reinterpret_cast<const char*>(data + *pos), end - *pos);
  *pos = end + 1;
  return true;
}

}  // namespace

// The parts are assembled in a local image and moved into *out only at the end. On any false
// return *out keeps its old contents.
bool ParseScriptImage(const uint8_t* data, size_t size, ScriptImage* out) {
  ScriptImage image;
  if (!ReadScriptImageHeader(data, size, &image.header)) return false;
  const ScriptImageHeader& h = image.header;
  // ReadScriptImageHeader has already refused a size under 16, so this subtraction cannot wrap.
  size_t body = size - kImageHeaderSize;
  if (h.codeSize > body) return false;
  if (h.labelCount > kMaxLabels) return false;
  size_t pos = kImageHeaderSize;
  image.code.assign(data + pos, data + pos + h.codeSize);
  pos += h.codeSize;
  // Widening to size_t before multiplying keeps the product exact. It is compared against the
  // bytes left after the code.
  if (size_t(h.labelCount) * 2 > size - pos) return false;
  image.labelOffsets.resize(h.labelCount);
  for (size_t k = 0; k < h.labelCount; ++k) image.labelOffsets[k] = LoadU16(data + pos + 2 * k);
  pos += size_t(h.labelCount) * 2;
  image.strings.resize(h.stringCount);
  // Strings are read first, then label names, in the order BuildScriptImage writes them. A string
  // with no NUL before the end fails the whole parse.
  for (auto& s : image.strings)
    if (!ReadCString(data, size, &pos, &s)) return false;
  image.labelNames.resize(h.labelCount);
  for (auto& s : image.labelNames)
    if (!ReadCString(data, size, &pos, &s)) return false;
  *out = std::move(image);
  return true;
}

// The payload is the code, plus two bytes per label, plus each string and label name with its NUL.
// For 10 code bytes, labels "A" and "BC", and one string "X", the payload is 10 + 4 + 2 + 2 + 3 =
// 21, and the image is 37 bytes.
std::vector<uint8_t> BuildScriptImage(const std::vector<uint8_t>& code,
                                      const std::vector<int32_t>& labelOffsets,
                                      const std::vector<std::string>& strings,
                                      const std::vector<std::string>& labelNames,
                                      uint16_t sourceLines) {
  // The label count comes from labelNames. An offset missing from labelOffsets is written as 0,
  // and extra offsets are not written.
  size_t labels = labelNames.size();
  size_t payload = code.size() + 2 * labels;
  for (const std::string& s : strings) payload += s.size() + 1;
  for (const std::string& s : labelNames) payload += s.size() + 1;
  // The buffer starts zero-filled, so each string's terminating NUL is already in place. Only the
  // text bytes are copied. The reserved field also stays 0.
  std::vector<uint8_t> image(kImageHeaderSize + payload, 0);
  ScriptImageHeader h;
  h.payloadSize = static_cast<uint32_t>(payload);
  h.codeSize = static_cast<uint32_t>(code.size());
  h.stringCount = static_cast<uint16_t>(strings.size());
  h.labelCount = static_cast<uint16_t>(labels);
  h.sourceLines = sourceLines;
  WriteScriptImageHeader(h, image.data());
  size_t pos = kImageHeaderSize;
  // The copy is skipped for empty code because the data pointer of an empty vector may be null.
  if (!code.empty()) std::memcpy(image.data() + pos, code.data(), code.size());
  pos += code.size();
  for (size_t k = 0; k < labels; ++k) {
    int32_t offset = k < labelOffsets.size() ? labelOffsets[k] : 0;
    // Only the low sixteen bits of each offset are stored, the width the header's layout gives a
    // label offset.
    StoreU16(image.data() + pos, static_cast<uint16_t>(offset));
    pos += 2;
  }
  for (const std::string& s : strings) {
    if (!s.empty()) std::memcpy(image.data() + pos, s.data(), s.size());
    pos += s.size() + 1;
  }
  for (const std::string& s : labelNames) {
    if (!s.empty()) std::memcpy(image.data() + pos, s.data(), s.size());
    pos += s.size() + 1;
  }
  return image;
}
