// FileWrite.h -- the one way the engine and its tools replace a file on disk: the bytes go to a
// temporary file beside the target, are flushed to disk, and the temporary file is renamed over
// the target. A failed write leaves the old file exactly as it was.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <string>

// One run of bytes of a file being written.
struct KitBytes {
  const void* data;
  size_t size;
};

// Replaces the file at the UTF-8 disk path with the parts, one after another, through the
// temporary file "PATH.tmpPID". mode: permission bits of a new file (before the umask). false,
// with the target untouched, on any failure; errno tells why.
bool KitReplaceFile(const std::string& diskPath, std::initializer_list<KitBytes> parts, unsigned mode = 0644);

// True when both disk paths name one existing file, through whatever links or spellings.
bool KitSameFile(const std::string& a, const std::string& b);

// Test hook: counting from the next call, the k-th file operation fails with errno `error`. Each
// step of KitReplaceFile is one operation (creating the temporary file, writing each part, the
// flush, the rename); a failed step removes the temporary file and leaves the target as it was.
// Up to four failures can wait at once; k = 0 clears them all.
void KitFailFileOperation(int k, int error);
// The file operations counted since the program started (for tests that fail each one in turn).
int KitFileOperationCount();
