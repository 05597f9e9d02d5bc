// ArchiveFormat.cpp -- header and record parsing, script scrambling, compiled-image checks.
#include "archive/ArchiveFormat.h"

#include <cstring>

#include "archive/Keys.h"
#include "core/Sjis.h"
#include "kit/ByteOrder.h"
#include "kit/Registry.h"
#include "script/Bytecode.h"

namespace {

// The family digit a header must carry, or 0 for families whose header is not examined.
char FamilyDigit(ArchiveFamily family) {
  // Bgm, Ogg and Movie fall to the default, so ReadArchiveHeader checks neither the "TV" tag nor a
  // digit for them, only the length and the record size.
  switch (family) {
    case ArchiveFamily::Script: return '0';
    case ArchiveFamily::Picture: return '1';
    case ArchiveFamily::Append: return '2';
    case ArchiveFamily::Jpeg: return '8';
    default: return 0;
  }
}

}  // namespace

long ArchiveDirectory::Find(std::string_view upperName) const {
  // The lookup is exact on the stored upper-cased names, so a caller passing "bg01" instead of
  // "BG01" gets -1.
  auto it = byName.find(std::string(upperName));
  return it == byName.end() ? -1 : static_cast<long>(it->second);
}

void ArchiveDirectory::Clear() {
  entries.clear();
  byName.clear();
  path.clear();
  scrambled = false;
}

bool ReadArchiveHeader(const uint8_t* data, size_t length, ArchiveFamily family, uint16_t* recordSize,
                       uint16_t* recordCount) {
  if (length < kArchiveHeaderSize) return false;
  char digit = FamilyDigit(family);
  if (digit != 0) {
    // Byte 2, the variant letter, is checked only for script volumes, which must carry 'E'; the
    // other checked families accept any letter there.
    if (data[0] != 'T' || data[1] != 'V' || data[3] != static_cast<uint8_t>(digit)) return false;
    if (family == ArchiveFamily::Script && data[2] != 'E') return false;
  }
  uint16_t r = LoadU16(data + 4);
  // Each record needs its 13-byte tail, so a smaller r is refused; r = 13 is accepted and gives
  // every entry an empty name field.
  if (r < kArchiveRecordTail) return false;
  *recordSize = r;
  *recordCount = LoadU16(data + 6);
  return true;
}

bool ParseArchiveDirectory(const uint8_t* data, size_t length, uint64_t fileSize, ArchiveFamily family,
                           ArchiveDirectory& out) {
  out.Clear();
  uint16_t r = 0, n = 0;
  if (!ReadArchiveHeader(data, length, family, &r, &n)) return false;
  // Computed in 64 bits so that r * n (each up to 65535) cannot wrap; e.g. r = 45 and n = 3 need
  // 16 + 135 = 151 bytes, both in the file and among the bytes given.
  uint64_t end = kArchiveHeaderSize + static_cast<uint64_t>(r) * n;
  if (end > fileSize || end > length) return false;
  bool keepsLineBase = family == ArchiveFamily::Script || family == ArchiveFamily::Append;
  out.entries.reserve(n);
  for (size_t i = 0; i < n; i++) {
    const uint8_t* rec = data + kArchiveHeaderSize + i * r;
    size_t field = r - kArchiveRecordTail;
    // Without a NUL the name fills the whole field, which is how the longest name of a volume is
    // stored.
    const void* nul = std::memchr(rec, 0, field);
    size_t nameLen = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - rec) : field;
    ArchiveEntry e;
    e.name = SjisUpper(std::string_view(reinterpret_cast<const char*>(rec), nameLen));
    e.kind = family == ArchiveFamily::Append ? static_cast<int8_t>(rec[field]) : 0;
    // Every tail field is placed from the record's end, so the layout holds for any r; e.g. r = 20
    // puts kind at 7, line base at 8, size at 12 and offset at 16.
    e.lineBase = keepsLineBase ? LoadU32(rec + r - 12) : 0;
    e.size = LoadU32(rec + r - 8);
    e.offset = LoadU32(rec + r - 4);
    // A dropped record gets no byName entry either, so indices in entries then no longer equal
    // record numbers.
    if (static_cast<uint64_t>(e.offset) + e.size > fileSize) continue;  // would read past the file
    // emplace keeps an existing key, so a later duplicate is still appended to entries but Find
    // never returns it.
    out.byName.emplace(e.name, out.entries.size());  // the first record of a name wins
    out.entries.push_back(std::move(e));
  }
  out.scrambled = family == ArchiveFamily::Script;
  return true;
}

void UnscrambleScriptEntry(uint8_t* data, size_t size, const ScriptKey& key) {
  // Addition modulo 256 undoes the subtraction in ScrambleScriptEntry; the key index uses the
  // position from the entry's start, so byte 16 uses key[3]. Entries of 16 bytes or fewer are left
  // unchanged.
  for (size_t p = kImageHeaderSize; p < size; p++)
    data[p] = static_cast<uint8_t>(data[p] + key[p % kScriptKeySize]);
}

void ScrambleScriptEntry(uint8_t* data, size_t size, const ScriptKey& key) {
  for (size_t p = kImageHeaderSize; p < size; p++)
    data[p] = static_cast<uint8_t>(data[p] - key[p % kScriptKeySize]);
}

std::optional<ScriptKey> ParseScriptKeyHex(std::string_view text) {
  ScriptKey key{};
  size_t digits = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return std::nullopt;
    // Checked before the store, so a 27th digit is refused instead of writing past the 13-byte
    // array.
    if (digits >= 2 * kScriptKeySize) return std::nullopt;
    // Two digits per byte, high nibble first, into a zeroed key: "A5" becomes (0xA << 4) | 5 =
    // 0xA5.
    key[digits / 2] = static_cast<uint8_t>((key[digits / 2] << 4) | v);
    digits++;
  }
  // An odd count, fewer than 26 digits or empty text is refused.
  if (digits != 2 * kScriptKeySize) return std::nullopt;
  return key;
}

ScriptKey ReadScriptKeySetting(bool* malformed) {
  *malformed = false;
  std::string text;
  // An absent setting gives the default with *malformed left false.
  if (!RegistryReadString(kEngineRegistryKey, kEngineRegistrySection, "SCRIPT_KEY", &text))
    return kDefaultScriptKey;
  if (std::optional<ScriptKey> key = ParseScriptKeyHex(text)) return *key;
  *malformed = true;
  return kDefaultScriptKey;
}

bool CheckCompiledImage(const uint8_t* data, size_t length, std::string* why) {
  auto fail = [why](const char* text) {
    if (why) *why = text;
    return false;
  };
  ScriptImageHeader header;
  // The cheap header checks come first, so *why names the first rule the image breaks.
  if (!ReadScriptImageHeader(data, length, &header)) return fail("shorter than its header");
  if (header.codeSize > kMaxCodeSize) return fail("code larger than the code area");
  if (header.labelCount > kMaxLabels) return fail("more labels than the label table holds");
  ScriptImage image;
  if (!ParseScriptImage(data, length, &image)) return fail("tables or strings run off the end");
  return true;
}
