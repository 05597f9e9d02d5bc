// ArchiveFormat.h -- the engine archive format itself: header, directory records, the script
// scrambling and the checks of a compiled script image. Pure functions over bytes, shared by the
// engine's reader (File) and by our writers (ArchiveWriter, tvxpack). Nothing here touches disk.
//
// Volume layout (little-endian):
//   0  "TV"  tag
//   2  variant letter: "E" script entries scrambled; our writers put "N" on the plain families
//   3  family digit: "0" script, "1" picture, "2" append, "8" JPEG (others are not checked)
//   4  uint16 record size r (>= 13)
//   6  uint16 record count n
//   8  8 bytes, zero
//  16  n records of r bytes; then the entry data, anywhere in the file
// Record of r bytes: name (Shift-JIS, up to r-13 bytes, ends at its first NUL or at the field's
// end), int8 kind at r-13, uint32 line base at r-12, uint32 size at r-8, uint32 offset at r-4.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

inline constexpr size_t kArchiveHeaderSize = 16;
// Bytes of a record after its name field: kind, line base, size, offset.
inline constexpr size_t kArchiveRecordTail = 13;
inline constexpr size_t kScriptKeySize = 13;
using ScriptKey = std::array<uint8_t, kScriptKeySize>;

// The families of volumes; each has its own header check and keeps its own per-entry fields.
enum class ArchiveFamily { Script, Picture, Append, Jpeg, Bgm, Ogg, Movie };

// Kinds of append-volume entries.
enum : int8_t { kAppendScript = 0, kAppendPicture = 1, kAppendOgg = 2, kAppendMovie = 7 };

struct ArchiveEntry {
  std::string name;       // upper-cased (ASCII letters only; double-byte characters untouched)
  uint32_t offset = 0;    // absolute position of the first byte in the volume file
  uint32_t size = 0;      // bytes; offset + size lies inside the file
  uint32_t lineBase = 0;  // read-text index of source line 0 (script and append volumes; else 0)
  int8_t kind = 0;        // append volumes only (kAppend*); 0 elsewhere
};

// The directory of one volume. Empty (no entries, empty path) when the volume is absent or refused.
struct ArchiveDirectory {
  std::vector<ArchiveEntry> entries;                // in record order
  std::unordered_map<std::string, size_t> byName;  // upper-cased name -> first record of that name
  std::string path;                                 // the engine path the volume was opened by
  bool scrambled = false;                           // script volumes: entries need unscrambling

  // Index of the first record named `upperName` (already upper-cased), or -1.
  long Find(std::string_view upperName) const;
  void Clear();
};

// Checks the 16-byte header for the family and reads r and n; false for a refused header
// (short, wrong tag or digit, record size below 13).
bool ReadArchiveHeader(const uint8_t* data, size_t length, ArchiveFamily family, uint16_t* recordSize,
                       uint16_t* recordCount);

// Builds the directory from the volume's first bytes (header and records; `length` bytes available)
// for a file of `fileSize` bytes. Refuses (false, `out` cleared) a bad header or records that run
// past the file or past `length`. An entry whose offset + size runs past the file is left out.
bool ParseArchiveDirectory(const uint8_t* data, size_t length, uint64_t fileSize, ArchiveFamily family,
                           ArchiveDirectory& out);

// Script entries are stored with every byte from position 16 on (counted from the entry's first
// byte) lowered by key[p % 13]; the reader adds it back. The 16-byte image header stays plain.
void UnscrambleScriptEntry(uint8_t* data, size_t size, const ScriptKey& key);
void ScrambleScriptEntry(uint8_t* data, size_t size, const ScriptKey& key);

// A key written as 26 hexadecimal digits (blanks ignored); nullopt when it is not exactly that.
std::optional<ScriptKey> ParseScriptKeyHex(std::string_view text);
// The key of the engine's setting SCRIPT_KEY (archive/Keys.h says where it stands), else
// kDefaultScriptKey. *malformed is set when the setting is there but is not such a key: the
// default is given then, and the caller says so in its own way.
ScriptKey ReadScriptKeySetting(bool* malformed);

// [SECTION] Compiled script images
// The image layout and its parser live with the bytecode (script/Bytecode.h); an archive only
// needs to know that an entry is an image the engine can load.

// True for a plain (unscrambled) image of `length` bytes that the script slots can hold. False
// for a short header, a code size above the code area, a label count above the label table, or
// tables or strings running off the end; `*why` (when given) says which.
bool CheckCompiledImage(const uint8_t* data, size_t length, std::string* why);
