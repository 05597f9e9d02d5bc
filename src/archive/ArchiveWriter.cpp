// ArchiveWriter.cpp -- building and writing engine archive volumes.
#include "archive/ArchiveWriter.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <set>

#include "core/Sjis.h"
#include "kit/ByteOrder.h"
#include "kit/FileWrite.h"
#include "script/Bytecode.h"

namespace {

// Variant letter and family digit of the header. The families the reader does not examine get
// digits of their own so that no such volume passes for a checked one.
bool HeaderLetters(ArchiveFamily family, char* variant, char* digit) {
  *variant = 'N';
  // Only script volumes change the variant to 'E'; the rest stay 'N'. Ogg is refused, so
  // BuildArchive writes nothing for it, and the final return false is reached only for a value
  // outside the enumerators.
  switch (family) {
    case ArchiveFamily::Script: *variant = 'E'; *digit = '0'; return true;
    case ArchiveFamily::Picture: *digit = '1'; return true;
    case ArchiveFamily::Append: *digit = '2'; return true;
    case ArchiveFamily::Jpeg: *digit = '8'; return true;
    case ArchiveFamily::Bgm: *digit = '4'; return true;
    case ArchiveFamily::Movie: *digit = '7'; return true;
    case ArchiveFamily::Ogg: return false;  // a sound archive in another format, not written here
  }
  return false;
}

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

}  // namespace

std::vector<uint8_t> BuildArchive(ArchiveFamily family, const std::vector<ArchiveInput>& entries,
                                  const ScriptKey& key, std::string* error) {
  char variant, digit;
  if (!HeaderLetters(family, &variant, &digit)) {
    Fail(error, "this family is not written as an engine archive");
    return {};
  }
  // The count is stored as a uint16 at header offset 6.
  if (entries.size() > 0xFFFF) {
    Fail(error, "more than 65535 entries");
    return {};
  }
  size_t longest = 0;
  std::set<std::string> seen;
  std::vector<std::string> names;
  for (const ArchiveInput& e : entries) {
    std::string name = SjisUpper(e.name);
    // Names are upper-cased before the checks; a NUL is refused because the reader ends a name at
    // its first NUL and would read a shorter name.
    if (name.empty() || name.find('\0') != std::string::npos) {
      Fail(error, "entry name \"" + e.name + "\" is empty or holds a NUL");
      return {};
    }
    // The set holds upper-cased names, so "bg01" and "BG01" collide here.
    if (!seen.insert(name).second) {
      Fail(error, "entry name \"" + name + "\" appears twice");
      return {};
    }
    longest = std::max(longest, name.size());
    names.push_back(std::move(name));
  }
  // The longest name fills its field without a NUL; shorter names end at the zero padding. E.g.
  // names "A" and "BG01" give r = 4 + 13 = 17.
  size_t r = longest + kArchiveRecordTail;
  if (r > 0xFFFF) {
    Fail(error, "an entry name is too long for the record size");
    return {};
  }
  // Summed in 64 bits because record offsets and sizes are stored as uint32; a volume whose total
  // exceeds 0xFFFFFFFF could not address its last bytes.
  uint64_t total = kArchiveHeaderSize + r * entries.size();
  for (const ArchiveInput& e : entries) total += e.data.size();
  if (total > 0xFFFFFFFFull) {
    Fail(error, "the volume would exceed 4 GiB");
    return {};
  }

  // Zero-filled, so header bytes 8-15 and unused name bytes are zero; reserving the total lets the
  // entries be appended without regrowing.
  std::vector<uint8_t> out(kArchiveHeaderSize + r * entries.size(), 0);
  out.reserve(total);
  out[0] = 'T';
  out[1] = 'V';
  out[2] = static_cast<uint8_t>(variant);
  out[3] = static_cast<uint8_t>(digit);
  StoreU16(&out[4], static_cast<uint16_t>(r));
  StoreU16(&out[6], static_cast<uint16_t>(entries.size()));

  uint32_t lineBase = 0;  // script volumes: running sum of source line counts
  for (size_t i = 0; i < entries.size(); i++) {
    const ArchiveInput& e = entries[i];
    // The entry's offset is the volume's size so far: the first entry starts at 16 + r * n and
    // each next one right after the previous.
    uint32_t offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), e.data.begin(), e.data.end());
    uint32_t base = e.lineBase;
    int8_t kind = e.kind;
    if (family == ArchiveFamily::Script) {
      // Scrambles the copy inside out; e.data stays plain, so its line count is read next from the
      // unscrambled header.
      ScrambleScriptEntry(out.data() + offset, e.data.size(), key);
      // The base is the sum before this image: images of 10 and 25 source lines get bases 0 and
      // 10. The count is the little-endian uint16 at image offset 12, and a shorter image adds
      // nothing.
      base = lineBase;
      kind = 0;
      if (e.data.size() >= kImageHeaderSize) lineBase += static_cast<uint32_t>(e.data[12] | (e.data[13] << 8));
    } else if (family != ArchiveFamily::Append) {
      base = 0;
      kind = 0;
    }
    // The record is written after the data so that its offset field holds where the data really
    // went.
    uint8_t* rec = &out[kArchiveHeaderSize + i * r];
    std::memcpy(rec, names[i].data(), names[i].size());
    // Tail fields go at the same distances from the record's end that ParseArchiveDirectory reads
    // them from.
    rec[r - 13] = static_cast<uint8_t>(kind);
    StoreU32(rec + r - 12, base);
    StoreU32(rec + r - 8, static_cast<uint32_t>(e.data.size()));
    StoreU32(rec + r - 4, offset);
  }
  return out;
}

bool WriteArchive(const std::string& path, ArchiveFamily family, const std::vector<ArchiveInput>& entries,
                  const ScriptKey& key, std::string* error) {
  std::vector<uint8_t> bytes = BuildArchive(family, entries, key, error);
  // A successful build always holds at least the 16-byte header, even with no entries, so an empty
  // result can only mean failure.
  if (bytes.empty()) return false;
  // A failed write leaves the old volume as it was.
  if (!KitReplaceFile(path, {{bytes.data(), bytes.size()}})) return Fail(error, "cannot write " + path);
  return true;
}

bool WriteScriptVolume(const std::string& path, const std::vector<ScriptVolumeEntry>& entries,
                       const ScriptKey& key, std::string* error) {
  std::vector<ArchiveInput> inputs;
  inputs.reserve(entries.size());
  for (const ScriptVolumeEntry& e : entries) {
    std::string why;
    // Every image is checked before anything is written; the first one refused stops the whole
    // volume, its script name leading the message.
    if (!CheckCompiledImage(e.image.data(), e.image.size(), &why))
      return Fail(error, "script \"" + e.name + "\": " + why);
    // kind and line base are left 0 because BuildArchive sets both itself for script volumes.
    inputs.push_back({e.name, e.image, 0, 0});
  }
  return WriteArchive(path, ArchiveFamily::Script, inputs, key, error);
}

namespace {

// The file name of a disk path without its last extension, as bytes.
std::string EntryBase(const std::string& diskPath) {
  size_t slash = diskPath.find_last_of('/');
  std::string base = slash == std::string::npos ? diskPath : diskPath.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  // Only the text after the last '/' counts; a dot at index 0 keeps the name whole, so ".profile"
  // stays ".profile" while "a.b.c" becomes "a.b".
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return base;
}

// Shift-JIS that converts to UTF-8 and back unchanged.
bool IsSjis(std::string_view s) { return Utf8ToSjis(SjisToUtf8(s)) == s; }

}  // namespace

std::string ArchiveEntryName(const std::string& diskPath) {
  const std::string base = EntryBase(diskPath);
  // A name that is not UTF-8 may be Shift-JIS already (files copied from a Windows disk).
  if (!IsUtf8Text(base) && IsSjis(base)) return SjisUpper(base);
  return SjisUpper(Utf8ToSjis(base));
}

std::string MusicEntryNameFor(const std::string& name) {
  // The name must be 'M' followed by digits only, at least one; "M1A" or "m1" give empty.
  if (name.size() < 2 || name[0] != 'M' || name.find_first_not_of("0123456789", 1) != std::string::npos) return {};
  // Leading zeros are skipped; all zeros ("M0", "M000") gives npos and so empty.
  const size_t digits = name.find_first_not_of('0', 1);
  // More than five significant digits are refused before stol, so the conversion never overflows;
  // "M123456" gives empty.
  if (digits == std::string::npos || name.size() - digits > 5) return {};
  const long n = std::stol(name.substr(digits));
  if (n > 32767) return {};
  // "M1" and "M001" give n = 1 and so "M01"; "M123" gives "M123".
  return (n < 10 ? "M0" : "M") + std::to_string(n);
}

bool ArchiveEntryNameDecodes(const std::string& diskPath) {
  const std::string base = EntryBase(diskPath);
  // A UTF-8 name must survive the trip through Shift-JIS unchanged; a character Shift-JIS cannot
  // spell comes back different and fails.
  if (IsUtf8Text(base)) return SjisToUtf8(Utf8ToSjis(base)) == base;
  return IsSjis(base);
}
