// DxaFile.cpp -- the kit's file functions over sound archives and disk files: the function
// table, the handle table and the lock that guards both.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "archive/Dxa.h"
#include "archive/Keys.h"
#include "core/Sjis.h"
#include "kit/FileWrite.h"
#include "kit/Kit.h"
#include "kit/KitFile.h"
#include "kit/Registry.h"

// [SECTION] Settings

bool ParseArchiveKeyHex(std::string_view text, ArchiveKey* key) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // After spaces and tabs are trimmed, exactly 24 hex digits fill bytes 0 to 11 of the key, two
  // digits per byte. Any other length or any non-hex character returns false and leaves *key as it
  // was.
  if (text.size() != 24) return false;
  ArchiveKey k{};
  for (size_t i = 0; i < 24; ++i) {
    char c = text[i];
    int v = std::isdigit(static_cast<unsigned char>(c))     ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (v < 0) return false;
    // The high nibble comes first: for "A3...", digit 'A' makes byte 0 equal 0x0A, then '3' shifts
    // it to 0xA3.
    k[i / 2] = static_cast<uint8_t>(k[i / 2] << 4 | v);
  }
  *key = k;
  return true;
}

// The built-in keys are put back before each setting is read, so a missing or malformed DXA_KEY or
// DXA_KEY2 leaves the built-in key in place.
void LoadArchiveKeys() {
  // Each start reads the settings afresh: a key taken out of them is not kept from an earlier start.
  gDxaKey = kDefaultDxaKey;
  gDxaKey2 = kDefaultDxaKey2;
  std::string text;
  if (RegistryReadString(kEngineRegistryKey, kEngineRegistrySection, "DXA_KEY", &text))
    ParseArchiveKeyHex(text, &gDxaKey);
  if (RegistryReadString(kEngineRegistryKey, kEngineRegistrySection, "DXA_KEY2", &text))
    ParseArchiveKeyHex(text, &gDxaKey2);
}

// [SECTION] Handle tables

namespace {

// File handles carry the slot in their low 15 bits, so 32768 slots use that whole field.
constexpr int kFileSlots = 32768;
// Every file handle has its top four bits set. FileAt refuses any value without them, so zero is
// never taken for a file.
constexpr uint32_t kFileHandleTag = 0xF0000000;
constexpr int kSlotBits = 15;
constexpr uint32_t kCheckMask = 0x1FFF;  // 13 bits between the slot and the tag
// Find handles keep the slot in their low 16 bits and the check in the bits above.
constexpr int kFindSlots = 4096;

// One open file: either a position inside an archive (inArchive true, file used) or a disk stream
// (disk used).
struct FileRecord {
  bool inArchive = false;
  FILE* disk = nullptr;
  ArchiveFile file;  // slot holds the archive's cache slot
};

// One running search. Archive searches use archive, and disk searches use dir, diskDir and
// pattern.
struct FindRecord {
  bool inArchive = false;
  ArchiveFindRecord archive;
  DIR* dir = nullptr;
  std::string diskDir;         // disk path of the folder searched, ending in "/"
  std::string pattern;         // name pattern
};

template <typename T, int N>
struct Slots {
  std::unique_ptr<T> records[N];
  uint32_t checks[N] = {};  // renewed at every close, so an old handle is refused
  // Number of non-null records. Open and find-first refuse a new record once this reaches N, so
  // their linear slot scans always reach a free slot.
  int count = 0;
};

std::recursive_mutex sLock;  // guards the tables, the archive cache and the installed functions
// EndArchiveFileLayer clears this, so the next open, search or InitArchiveFileLayer reloads the
// keys.
bool sStarted = false;
Slots<FileRecord, kFileSlots> sFiles;
Slots<FindRecord, kFindSlots> sFinds;
FileFunctionTable sTable{};
// Once this is set, StartLocked and Installed leave sTable alone, so a table given to
// SetFileFunctionTable before the first start is kept.
bool sTableSet = false;

// Decodes the tag, the 13-bit check at bits 15 to 27, and the slot at bits 0 to 14. The handle is
// refused unless the slot is in use and its check still equals the one it was issued with.
FileRecord* FileAt(KitFileHandle h) {
  if ((h & kFileHandleTag) != kFileHandleTag) return nullptr;
  uint32_t slot = h & ((1u << kSlotBits) - 1);
  uint32_t check = (h >> kSlotBits) & kCheckMask;
  if (slot >= kFileSlots || !sFiles.records[slot] || sFiles.checks[slot] != check) return nullptr;
  return sFiles.records[slot].get();
}

// Negative values are refused. The slot is the low 16 bits and the check is the bits above, packed
// the same way ArchiveFindFirst packs them.
FindRecord* FindAt(KitFindHandle h) {
  if (h < 0) return nullptr;
  uint32_t slot = static_cast<uint32_t>(h) & 0xFFFF;
  uint32_t check = static_cast<uint32_t>(h) >> 16;
  if (slot >= kFindSlots || !sFinds.records[slot] || sFinds.checks[slot] != check) return nullptr;
  return sFinds.records[slot].get();
}

// Runs once per start: it loads the keys and installs the archive-aware table only when no table
// was chosen yet. The caller must hold sLock.
void StartLocked() {
  if (sStarted) return;
  sStarted = true;
  LoadArchiveKeys();
  if (!sTableSet) {
    sTable = ArchiveAwareFileFunctions();
    sTableSet = true;
  }
}

// Example: tv_sec 0 and tv_nsec 0 give 11644473600 × 10000000 = 116444736000000000.
uint64_t FileTimeOf(const struct timespec& t) {
  // FILETIME: 100 ns ticks since 1601-01-01.
  return (static_cast<uint64_t>(t.tv_sec) + 11644473600ull) * 10000000ull +
         static_cast<uint64_t>(t.tv_nsec) / 100;
}

// [SECTION] Open and close

KitFileHandle ArchiveOpen(const char* path, int, int, int) {
  // The three int arguments are ignored. Starting here means the first open loads the keys even
  // without InitArchiveFileLayer.
  std::lock_guard<std::recursive_mutex> lock(sLock);
  StartLocked();
  if (!path) return 0;
  if (sFiles.count >= kFileSlots) return 0;  // too many files open at once
  // Below the limit at least one record is null, so the scan from slot 0 stops at the lowest free
  // slot.
  int slot = 0;
  while (sFiles.records[slot]) ++slot;
  auto rec = std::make_unique<FileRecord>();
  ArchivePath where;
  // For a path inside an archive, the archive slot is handed back with ReleaseArchive when the
  // inner file cannot be opened. A successful open keeps it until FileClose.
  if (ResolveArchivePath(path, &where)) {
    if (!OpenFileInArchive(where.slot, where.innerPath, &rec->file)) {
      ReleaseArchive(where.slot);
      return 0;  // the archive stands for the folder: no disk fallback
    }
    rec->inArchive = true;
  } else {
    rec->disk = KitOpenStreamForReading(KitResolvePath(path));  // no folders, no pipes
    if (!rec->disk) return 0;
  }
  sFiles.records[slot] = std::move(rec);
  ++sFiles.count;
  // Example: slot 5 with check 3 gives 0xF0000000 | 3 << 15 | 5 = 0xF0018005.
  return kFileHandleTag | ((sFiles.checks[slot] & kCheckMask) << kSlotBits) | static_cast<uint32_t>(slot);
}


int FileClose(KitFileHandle h) {
  std::lock_guard<std::recursive_mutex> lock(sLock);
  FileRecord* rec = FileAt(h);
  if (!rec) return -1;
  // Releases the archive slot that a successful ArchiveOpen kept, then closes the file inside the
  // archive.
  if (rec->inArchive) {
    ReleaseArchive(rec->file.slot);
    CloseFileInArchive(&rec->file);
  } else {
    std::fclose(rec->disk);
  }
  uint32_t slot = h & ((1u << kSlotBits) - 1);
  sFiles.records[slot].reset();
  // Advancing the check makes handles issued before this close fail FileAt after the slot is
  // reused. The check wraps modulo 8192 closes of the same slot.
  sFiles.checks[slot] = (sFiles.checks[slot] + 1) & kCheckMask;
  --sFiles.count;
  return 0;
}

// [SECTION] Reading

int64_t FileTell(KitFileHandle h) {
  std::lock_guard<std::recursive_mutex> lock(sLock);
  FileRecord* rec = FileAt(h);
  if (!rec) return -1;
  if (rec->inArchive) return TellFileInArchive(&rec->file);
  return ftello(rec->disk);
}

int FileSeek(KitFileHandle h, int64_t offset, int origin) {
  std::lock_guard<std::recursive_mutex> lock(sLock);
  FileRecord* rec = FileAt(h);
  // Origins 0, 1 and 2 map through kWhence to SEEK_SET, SEEK_CUR and SEEK_END, and other values
  // fail before any seek. For an archive file the call returns 0 without consulting
  // SeekFileInArchive.
  if (!rec || origin < 0 || origin > 2) return -1;
  if (rec->inArchive) {
    SeekFileInArchive(&rec->file, offset, origin);
    return 0;
  }
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  return fseeko(rec->disk, static_cast<off_t>(offset), kWhence[origin]) == 0 ? 0 : -1;
}

int64_t FileRead(void* buffer, size_t elementSize, size_t count, KitFileHandle h) {
  std::lock_guard<std::recursive_mutex> lock(sLock);
  FileRecord* rec = FileAt(h);
  if (!rec) return -1;
  if (elementSize == 0 || count == 0 || !buffer) return 0;
  // Caps count so that elementSize * count cannot wrap a size_t. With elementSize 8, at most
  // SIZE_MAX / 8 elements are asked for.
  if (count > SIZE_MAX / elementSize) count = SIZE_MAX / elementSize;
  if (!rec->inArchive) return static_cast<int64_t>(std::fread(buffer, elementSize, count, rec->disk));
  size_t got = ReadFileInArchive(&rec->file, buffer, elementSize * count);
  // Only whole elements are reported: 10 bytes read with elementSize 4 give 2.
  return static_cast<int64_t>(got / elementSize);
}

int FileEof(KitFileHandle h) {
  std::lock_guard<std::recursive_mutex> lock(sLock);
  FileRecord* rec = FileAt(h);
  if (!rec) return -1;
  if (rec->inArchive) return EofFileInArchive(&rec->file);
  // Disk files answer -1 at end of file and 0 otherwise.
  return std::feof(rec->disk) ? -1 : 0;
}

int FileIdleCheck(KitFileHandle h) {
  std::lock_guard<std::recursive_mutex> lock(sLock);
  FileRecord* rec = FileAt(h);
  if (!rec) return -1;
  // Disk files always answer 1.
  return rec->inArchive ? PollFileInArchive(&rec->file) : 1;
}

// [SECTION] Current directory

int SetCurrentDir(const char* path) {
  // This function and GetCurrentDir take no lock and do not touch the tables.
  if (!path) return -1;
  return chdir(KitResolvePath(path).c_str()) == 0 ? 0 : -1;
}

int GetCurrentDir(std::string* out) {
  std::string buf(256, '\0');
  // The buffer starts at 256 bytes and doubles on ERANGE (256, 512, 1024, ...). Any other error
  // fails.
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return -1;
    buf.resize(buf.size() * 2);
  }
  // The result is trimmed at the terminating NUL, then converted to Shift-JIS for the caller.
  buf.resize(std::strlen(buf.c_str()));
  *out = Utf8ToSjis(buf);
  return 0;
}

// [SECTION] Searches

// Splits a pattern into its folder (with the trailing separator) and its name part.
void SplitPattern(std::string_view pattern, std::string* folder, std::string* name) {
  // The loop steps one character at a time, so a Shift-JIS trail byte equal to '\\' is not taken
  // for a separator. The last separator wins: "se\\*.wav" gives folder "se\\" and name "*.wav",
  // while "*.wav" gives an empty folder.
  size_t cut = std::string_view::npos;
  for (size_t i = 0; i < pattern.size(); i += SjisCharLen(pattern, i))
    if (pattern[i] == '\\' || pattern[i] == '/') cut = i;
  *folder = cut == std::string_view::npos ? "" : std::string(pattern.substr(0, cut + 1));
  *name = std::string(cut == std::string_view::npos ? pattern : pattern.substr(cut + 1));
}

bool DiskNext(FindRecord* f, KitFindData* out) {
  // Skips entries whose converted name fails the pattern (matched in code page 932) and entries
  // whose stat fails. The stat path uses the raw disk name. Returns false once the folder is
  // exhausted.
  while (dirent* e = readdir(f->dir)) {
    std::string name = Utf8ToSjis(e->d_name);
    if (!ArchiveNameMatches(name, f->pattern, 932)) continue;
    struct stat st;
    if (stat((f->diskDir + e->d_name).c_str(), &st) != 0) continue;
    *out = KitFindData{};
    out->name = name;
    // Folders get kArchiveDirAttribute and size 0. Everything else gets 0x20, the same value the
    // archive writer gives files.
    out->attributes = S_ISDIR(st.st_mode) ? kArchiveDirAttribute : 0x20;
    out->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    out->creationTime = FileTimeOf(st.st_ctim);
    out->lastWriteTime = FileTimeOf(st.st_mtim);
    return true;
  }
  return false;
}

void FromArchive(const ArchiveFindResult& r, KitFindData* out) {
  out->name = r.name;
  out->attributes = r.attributes;
  out->size = r.size;
  out->creationTime = r.creationTime;
  out->lastWriteTime = r.lastWriteTime;
}

KitFindHandle ArchiveFindFirst(const char* pattern, KitFindData* out) {
  std::lock_guard<std::recursive_mutex> lock(sLock);
  StartLocked();
  // Starting here too means the first search loads the keys.
  if (!pattern || !out || sFinds.count >= kFindSlots) return -1;
  auto rec = std::make_unique<FindRecord>();
  ArchivePath where;
  if (ResolveArchivePath(pattern, &where)) {
    ArchiveFindResult r;
    if (!FindFirstInArchive(where.slot, where.innerPath, &rec->archive, &r)) {
      ReleaseArchive(where.slot);
      return -1;
    }
    rec->inArchive = true;
    FromArchive(r, out);
  } else {
    std::string folder;
    SplitPattern(pattern, &folder, &rec->pattern);
    // A pattern without a folder searches the current folder. A trailing '/' is ensured so that
    // DiskNext can append entry names directly.
    rec->diskDir = folder.empty() ? "./" : KitResolvePath(folder);
    if (rec->diskDir.empty() || rec->diskDir.back() != '/') rec->diskDir += '/';
    rec->dir = opendir(rec->diskDir.c_str());
    if (!rec->dir) return -1;
    // A search with no first match fails and keeps no slot, so every issued find handle has
    // already produced one result.
    if (!DiskNext(rec.get(), out)) {
      closedir(rec->dir);
      return -1;
    }
  }
  // Below kFindSlots records, at least one slot is null.
  int slot = 0;
  while (sFinds.records[slot]) ++slot;
  sFinds.records[slot] = std::move(rec);
  ++sFinds.count;
  // FindClose keeps the check below 0x8000, so check << 16 never sets the sign bit and every
  // issued handle is non-negative, as FindAt requires. Example: slot 2 with check 1 gives 0x10002.
  return static_cast<KitFindHandle>((sFinds.checks[slot] << 16) | static_cast<uint32_t>(slot));
}


int FindNext(KitFindHandle h, KitFindData* out) {
  std::lock_guard<std::recursive_mutex> lock(sLock);
  FindRecord* f = FindAt(h);
  if (!f || !out) return -1;
  if (f->inArchive) {
    ArchiveFindResult r;
    if (!FindNextInArchive(&f->archive, &r)) return -1;
    FromArchive(r, out);
    return 0;
  }
  return DiskNext(f, out) ? 0 : -1;
}

int FindClose(KitFindHandle h) {
  std::lock_guard<std::recursive_mutex> lock(sLock);
  FindRecord* f = FindAt(h);
  if (!f) return -1;
  if (f->inArchive) {
    ReleaseArchive(f->archive.slot);
    FindCloseInArchive(&f->archive);
  } else if (f->dir) {
    closedir(f->dir);
  }
  uint32_t slot = static_cast<uint32_t>(h) & 0xFFFF;
  sFinds.records[slot].reset();
  sFinds.checks[slot] = (sFinds.checks[slot] + 1) & 0x7FFF;
  --sFinds.count;
  return 0;
}

// The initializer is positional, so its order must follow the declaration order of
// FileFunctionTable's members.
const FileFunctionTable kArchiveAware = {ArchiveOpen, FileClose,     FileTell,      FileSeek,
                                         FileRead,    FileEof,       FileIdleCheck, SetCurrentDir,
                                         GetCurrentDir, ArchiveFindFirst, FindNext, FindClose};

// Installs the archive-aware table on first use if none was chosen, without starting the layer.
// The lock covers only this choice, not the call made through the returned table.
const FileFunctionTable& Installed() {
  std::lock_guard<std::recursive_mutex> lock(sLock);
  if (!sTableSet) {
    sTable = kArchiveAware;
    sTableSet = true;
  }
  return sTable;
}

}  // namespace

// [SECTION] Table and forwarders

const FileFunctionTable& ArchiveAwareFileFunctions() { return kArchiveAware; }

// A null table puts the archive-aware functions back.
void SetFileFunctionTable(const FileFunctionTable* table) {
  std::lock_guard<std::recursive_mutex> lock(sLock);
  sTable = table ? *table : kArchiveAware;
  sTableSet = true;
}

void InitArchiveFileLayer() {
  std::lock_guard<std::recursive_mutex> lock(sLock);
  StartLocked();
}

void EndArchiveFileLayer() {
  std::lock_guard<std::recursive_mutex> lock(sLock);
  // Clearing sStarted makes the next start reload the keys. The chosen table and the open handles
  // stay as they are.
  ReleaseIdleArchives();
  sStarted = false;
}

// Counts only the files opened through ArchiveOpen.
int KitOpenFileCount() {
  std::lock_guard<std::recursive_mutex> lock(sLock);
  return sFiles.count;
}

// Each forwarder looks up the installed table on every call, so a table set by
// SetFileFunctionTable applies from the next call.
KitFileHandle KitFileOpen(const char* path, int cache, int block, int async) {
  return Installed().open(path, cache, block, async);
}
int KitFileClose(KitFileHandle file) { return Installed().close(file); }
int64_t KitFileTell(KitFileHandle file) { return Installed().tell(file); }
int KitFileSeek(KitFileHandle file, int64_t offset, int origin) {
  return Installed().seek(file, offset, origin);
}
int64_t KitFileRead(void* buffer, size_t elementSize, size_t count, KitFileHandle file) {
  return Installed().read(buffer, elementSize, count, file);
}
int KitFileEof(KitFileHandle file) { return Installed().eof(file); }
int KitFileIdleCheck(KitFileHandle file) { return Installed().idleCheck(file); }
int KitSetCurrentDir(const char* path) { return Installed().setCurrentDir(path); }
int KitGetCurrentDir(std::string* out) { return Installed().getCurrentDir(out); }
KitFindHandle KitFindFirst(const char* pattern, KitFindData* out) {
  return Installed().findFirst(pattern, out);
}
int KitFindNext(KitFindHandle find, KitFindData* out) { return Installed().findNext(find, out); }
int KitFindClose(KitFindHandle find) { return Installed().findClose(find); }
