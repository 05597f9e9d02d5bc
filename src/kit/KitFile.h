// KitFile.h -- the kit's file functions. Every file the kit opens for the engine (sounds, movies,
// the panic picture) goes through them: a path whose folder is a sound archive is read from the
// archive, any other path from disk. Paths are engine paths (Shift-JIS, "\" or "/" separators).
// Results are stdio-like; an unknown or closed handle gets -1 from every function.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// An open file: slot (bits 0-14) | check number (bits 15-27) | 0xF0000000; 0 is no file.
typedef uint32_t KitFileHandle;
// A search in progress; -1 none.
typedef int32_t KitFindHandle;

// One directory entry found by a search.
struct KitFindData {
  std::string name;          // Shift-JIS, letter case as stored
  uint32_t attributes = 0;   // 0x10 directory
  uint64_t size = 0;
  uint64_t creationTime = 0, lastWriteTime = 0;  // FILETIME (100 ns since 1601)
};

// The twelve file functions, in their table order.
struct FileFunctionTable {
  KitFileHandle (*open)(const char* path, int cache, int block, int async);
  int (*close)(KitFileHandle file);
  int64_t (*tell)(KitFileHandle file);
  int (*seek)(KitFileHandle file, int64_t offset, int origin);
  int64_t (*read)(void* buffer, size_t elementSize, size_t count, KitFileHandle file);
  int (*eof)(KitFileHandle file);
  int (*idleCheck)(KitFileHandle file);
  int (*setCurrentDir)(const char* path);
  int (*getCurrentDir)(std::string* out);
  KitFindHandle (*findFirst)(const char* pattern, KitFindData* out);
  int (*findNext)(KitFindHandle find, KitFindData* out);
  int (*findClose)(KitFindHandle find);
};

// Installs a copy of table; nullptr installs the archive-aware functions (the kit does so at start).
void SetFileFunctionTable(const FileFunctionTable* table);
// The archive-aware functions (the only set this program uses).
const FileFunctionTable& ArchiveAwareFileFunctions();
// Starts the file layer (settings read, table installed); further calls do nothing.
void InitArchiveFileLayer();
// Closes cached archives nobody uses; the layer starts again on the next open.
void EndArchiveFileLayer();
// Number of files open through the file functions.
int KitOpenFileCount();

// The forwarders the kit's loaders call. Open: the file's handle, 0 when it cannot be opened
// (a path inside an archive that lacks the file fails: no disk fallback).
KitFileHandle KitFileOpen(const char* path, int cache = 0, int block = 1, int async = 0);
// 0, or -1 for an unknown handle (a second close of the same handle too).
int KitFileClose(KitFileHandle file);
// Position, or -1.
int64_t KitFileTell(KitFileHandle file);
// origin 0 start, 1 current, 2 end; 0, or -1 (unknown handle, or a disk seek that failed).
int KitFileSeek(KitFileHandle file, int64_t offset, int origin);
// Whole elements read (an element size of 0 reads nothing), or -1.
int64_t KitFileRead(void* buffer, size_t elementSize, size_t count, KitFileHandle file);
// -1 at the end of the file (after a read reached it) and for an unknown handle, else 0.
int KitFileEof(KitFileHandle file);
// 1 when no read is pending (reads are synchronous), -1 for an unknown handle.
int KitFileIdleCheck(KitFileHandle file);
// Sets the process's current directory; 0, or -1 when it does not exist.
int KitSetCurrentDir(const char* path);
// The current directory (Shift-JIS) into *out; 0.
int KitGetCurrentDir(std::string* out);
// First entry matching pattern ("?" one character, "*" any run); -1 when nothing matches.
KitFindHandle KitFindFirst(const char* pattern, KitFindData* out);
// Next entry; 0, or -1 at the end or for an unknown search.
int KitFindNext(KitFindHandle find, KitFindData* out);
// 0, or -1 for an unknown search.
int KitFindClose(KitFindHandle find);
