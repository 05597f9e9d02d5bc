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

// Test hook for the failures of a full or broken disk: the k-th file operation from now on (1 the
// first) fails with EIO; 0 fails none. Each step of a replacement is one operation: creating the
// temporary file, writing each part, the flush, the rename. Every function that changes the
// player's files asks KitFileOperationAllowed before each such step.
void KitFailFileOperation(int k);
// Operations counted since the hook was last set.
int KitFileOperationCount();
// Counts one operation; false (errno EIO) when it is the one set to fail.
bool KitFileOperationAllowed();

// True when both disk paths name one existing file, through whatever links or spellings.
bool KitSameFile(const std::string& a, const std::string& b);
