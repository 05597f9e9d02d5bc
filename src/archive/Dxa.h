// Dxa.h -- sound archives (the "DX" format): a folder's files packed into one archive file named
// like the folder with the archive extension. Path resolution, the cache of open archives, the
// unscrambling, name records, directories, the archive's own LZ, reading, seeking and searching.
// Every offset, record and range read from an archive is checked against the archive before use;
// a damaged archive fails quietly (no archive, no file), never reads outside its tables or data.
// The cache functions expect the file layer's lock to be held (DxaFile.cpp takes it).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using ArchiveKey = std::array<uint8_t, 12>;

// [SECTION] Format

inline constexpr uint32_t kArchiveDirAttribute = 0x10;     // attribute bit of a directory entry
inline constexpr uint32_t kArchiveStored = 0xFFFFFFFF;     // compressed size of a stored file
inline constexpr uint32_t kArchiveNoParent = 0xFFFFFFFF;   // parent of the root directory record
inline constexpr int kArchiveMaxVersion = 5;
inline constexpr size_t kArchiveDirRecordSize = 16;
inline constexpr size_t kArchiveLzHeaderSize = 9;

struct ArchiveHeader {
  uint16_t version = 0;
  uint32_t tableSize = 0;        // size of the table block
  uint32_t dataOffset = 0;       // file offset of the data area
  uint32_t tableOffset = 0;      // file offset of the table block
  uint32_t fileTableOffset = 0;  // file table, inside the table block
  uint32_t dirTableOffset = 0;   // directory table, inside the table block
  uint32_t codePage = 932;       // version 4 on; earlier versions are taken as 932
};

// Header bytes: 24 before version 4, 28 from it.
size_t ArchiveHeaderSize(int version);
// File table entry bytes: 40 in versions 0 and 1, 44 from version 2.
size_t ArchiveEntrySize(int version);

// XORs data with key[(keyPos + i) mod 12]; keyPos is where the key position of data[0] stands.
void ScrambleArchiveBytes(uint8_t* data, size_t length, const ArchiveKey& key, uint64_t keyPos);

// Upper-cases ASCII a-z of a name, copying both bytes of a double-byte character of the code page.
std::string ArchiveUpperName(std::string_view name, uint32_t codePage);
// The name record of a name: word count W, byte sum of the upper-case name, W words of the
// upper-case name zero-padded, then the name as given with its NUL.
std::vector<uint8_t> MakeArchiveNameRecord(std::string_view name, uint32_t codePage);

// Decodes the archive's LZ stream src[0..srcLen) (9-byte header included) into exactly dstLen
// bytes. False when the header disagrees with dstLen or srcLen, a code would read past src or
// write past dst, a distance reaches before the output's start, or a code uses the undefined
// distance form (3): the caller gets no file rather than a wrong one.
bool DecodeArchiveLz(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstLen);
// Encodes data in the format DecodeArchiveLz reads (9-byte header included).
std::vector<uint8_t> EncodeArchiveLz(const uint8_t* data, size_t length);

// [SECTION] Open archives

// One open archive. The table block is held unscrambled in memory; data is read on demand from
// the archive file (streamed) or from the image (memory).
struct ArchiveRecord {
  ArchiveHeader header;
  ArchiveKey key{};                 // the key whose unscrambling gave "DX"
  int fd = -1;                      // archive file, streamed mode; -1 in memory mode
  std::vector<uint8_t> image;       // whole archive, memory mode
  bool inMemory = false;
  uint64_t fileSize = 0;            // bytes of the archive file or image
  std::vector<uint8_t> table;       // the table block, unscrambled
  uint32_t currentDir = 0;          // offset of the current directory record in the directory table
  std::string path;                 // disk path of the archive file
  int refCount = 0;                 // files and searches open in it
};

// Parses an archive image (scrambled as stored) into rec; false when it is not a usable archive.
// The keys are tried in order: key, then key2.
bool OpenArchiveImage(std::vector<uint8_t> image, const ArchiveKey& key, const ArchiveKey& key2,
                      ArchiveRecord* rec);
// Same for an archive file kept open (streamed); rec->fd owns the descriptor on success.
bool OpenArchiveFileStreamed(const std::string& diskPath, const ArchiveKey& key,
                             const ArchiveKey& key2, ArchiveRecord* rec);
// Reads length bytes at file offset pos from the archive (no unscrambling); bytes read, short at
// the end of the file or on a failed read.
size_t ReadArchiveRaw(const ArchiveRecord& rec, uint64_t pos, uint8_t* out, size_t length);
// Closes the archive file and drops its tables.
void CloseArchiveRecord(ArchiveRecord* rec);

// Unscrambling keys, the settings DXA_KEY and DXA_KEY2 (defaults from archive/Keys.h).
extern ArchiveKey gDxaKey;   // tried first
extern ArchiveKey gDxaKey2;  // tried when the header does not unscramble with gDxaKey
// Sets the keys from DXA_KEY / DXA_KEY2 (24 hex digits each) of the engine's settings; a missing
// or malformed value gives the built-in key. The file layer calls it at each start.
void LoadArchiveKeys();
// A key written as 24 hex digits (blanks around them allowed); false and key untouched otherwise.
bool ParseArchiveKeyHex(std::string_view text, ArchiveKey* key);

// [SECTION] Entries and directories

// An entry of the file table, as read.
struct ArchiveFileEntry {
  uint32_t offset = 0;          // of the entry in the file table
  uint32_t nameOffset = 0;
  uint32_t attributes = 0;
  uint64_t creationTime = 0, lastAccessTime = 0, lastWriteTime = 0;
  uint32_t dataPosition = 0;    // file: data position in the data area; directory: its record
  uint32_t size = 0;            // decoded size
  uint32_t compressedSize = kArchiveStored;
  bool IsDirectory() const { return (attributes & kArchiveDirAttribute) != 0; }
};
struct ArchiveDirectoryRecord {
  uint32_t parent = kArchiveNoParent;
  uint32_t count = 0;
  uint32_t firstEntry = 0;
};

bool ReadArchiveFileEntry(const ArchiveRecord& rec, uint32_t offset, ArchiveFileEntry* out);
bool ReadArchiveDirectoryRecord(const ArchiveRecord& rec, uint32_t offset, ArchiveDirectoryRecord* out);
// The stored-case name of the entry's name record; false when the record leaves the table block.
bool ReadArchiveEntryName(const ArchiveRecord& rec, const ArchiveFileEntry& e, std::string* out);
// Looks a path up from the archive's current directory ("\" or "/" separate; a leading separator
// starts at the root, "." stays, ".." goes up). Files only; the current directory is unchanged.
bool FindFileEntryInArchive(const ArchiveRecord& rec, std::string_view innerPath, ArchiveFileEntry* out);

// [SECTION] Files inside an archive

struct ArchiveFile {
  int slot = -1;                // cache slot of the archive (one reference held)
  ArchiveFileEntry entry;
  std::vector<uint8_t> decoded; // compressed files: the whole decoded file
  bool compressed = false;
  uint64_t position = 0;
  bool atEnd = false;           // set by a read at the end, cleared by a read or seek
};

// Opens a file inside the cached archive `slot`; false (out untouched) when it is not there, its
// data lies outside the archive or does not decode. The caller keeps its archive reference.
bool OpenFileInArchive(int slot, std::string_view innerPath, ArchiveFile* out);
// Reads up to length bytes; the bytes read (0 at the end, which sets the end flag; short when the
// archive file is shorter than its table says).
size_t ReadFileInArchive(ArchiveFile* f, void* buffer, size_t length);
// origin 0 start, 1 current, 2 end; the position is clamped to 0..size; clears the end flag.
void SeekFileInArchive(ArchiveFile* f, int64_t offset, int origin);
int64_t TellFileInArchive(const ArchiveFile* f);
// -1 after a read at the end, else 0.
int EofFileInArchive(const ArchiveFile* f);
// Reads are synchronous: always 1.
int PollFileInArchive(const ArchiveFile* f);
void CloseFileInArchive(ArchiveFile* f);

// [SECTION] Searches

struct ArchiveFindResult {
  std::string name;             // stored letter case
  uint32_t attributes = 0;
  uint64_t size = 0;
  uint64_t creationTime = 0, lastWriteTime = 0;
};
struct ArchiveFindRecord {
  int slot = -1;
  uint32_t dir = 0;             // directory record searched
  std::string pattern;          // upper-cased name pattern
  int next = 0;                 // -2 ".", -1 "..", then entry index
};
// True when the upper-cased name matches the upper-cased pattern: "?" any one character, "*"
// skips to the first occurrence of the pattern's next character (a trailing "*" takes the rest).
bool ArchiveNameMatches(std::string_view name, std::string_view pattern, uint32_t codePage);
// Starts a search in archive slot for pattern (its directory part is entered); false and nothing
// kept when the directory is missing or nothing matches.
bool FindFirstInArchive(int slot, std::string_view pattern, ArchiveFindRecord* find,
                        ArchiveFindResult* result);
// Next match; false at the end.
bool FindNextInArchive(ArchiveFindRecord* find, ArchiveFindResult* result);
void FindCloseInArchive(ArchiveFindRecord* find);

// [SECTION] Path resolution and the cache

inline constexpr int kArchiveCacheSlots = 4096;

// The absolute form of an engine path as components: "/" and "\" both separate (a "\" inside a
// double-byte character does not), "." is dropped, ".." removes the last component and never
// climbs above the root, "X:" and a leading "\\" are taken as the root. A relative path starts
// from base (an absolute path, normally the current directory).
std::vector<std::string> MakeFullPathParts(std::string_view path, std::string_view base);

// The archive extension (kept by the kit, KitSetArchiveExtension): "DXA" until set; null, empty
// or 64 characters and more mean "DXA".
void SetArchiveExtension(const char* ext);
std::string ArchiveExtension();
// The folders in which archives are looked for: the game folder and the disc folder (empty: none).
// Until set, the current directory is the game folder.
void SetArchiveFolders(std::string_view gameFolder, std::string_view discFolder);

struct ArchivePath {
  int slot = -1;                // cache slot, one reference held
  std::string archivePath;      // disk path of the archive file
  std::string innerPath;        // path inside it, "\" separated
};
// Finds the archive a path lies in: only a folder directly below the game or the disc folder,
// bearing a name of the engine's archives, is tried. False when no archive is part of the path.
bool ResolveArchivePath(std::string_view path, ArchivePath* out);
// Opens (or finds) an archive in the cache by disk path; mode 0 streamed, 1 whole file in memory.
// The slot with one more reference, or -1.
int OpenArchiveCached(const std::string& diskPath, int slotHint, int mode);
// Opens an archive held in memory under a name; the slot with one reference, or -1.
int OpenArchiveFromMemory(std::vector<uint8_t> image, const std::string& name);
ArchiveRecord* ArchiveAt(int slot);
// Drops one reference; the archive stays cached.
void ReleaseArchive(int slot);
// Closes every cached archive nobody references.
void ReleaseIdleArchives();
// Number of cached archives.
int CachedArchiveCount();
