// FileWrite.h -- the one way the engine and its tools replace a file on disk: the bytes go to a
// temporary file beside the target, are flushed to disk, and the temporary file is renamed over
// the target. A failed write leaves the old file exactly as it was. Reading a whole file is here too.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

// One run of bytes of a file being written.
struct KitBytes {
  const void* data;
  size_t size;
};

// Replaces the file at the UTF-8 disk path with the parts, one after another, through the
// temporary file "PATH.tmpPID", then flushes the folder so that after a power cut the path holds
// the old file or the new one. mode: permission bits of a new file (before the umask). false on
// any failure, errno telling why: the target is untouched, unless only that last flush failed
// (the new file is then in place, *placed says so, but may not outlast a power cut).
// What PATH is decides how it is written: a symbolic link is written through to the file it
// names (made when missing) and stays a link; a pipe or a device is written straight into,
// without blocking (a pipe nobody reads refuses at once, a full one is waited for two seconds at
// most); a folder or anything else is refused. Nothing but a regular file is ever replaced.
// The temporary file is made exclusively, never through a link planted at its name (another
// name is taken then). Temporary files "PATH.tmpPID" that a writer killed before its rename left
// behind (PID no longer running, the file no longer locked) are removed first; nothing else in
// the folder is touched.
// *written (when given) is what fstat said of the new file before its rename (zero when none was
// placed), for a caller that keeps track of whether the file changed since.
bool KitReplaceFile(const std::string& diskPath, std::initializer_list<KitBytes> parts, unsigned mode = 0644,
                    bool* placed = nullptr, struct stat* written = nullptr);

// Removes from the folder every temporary file of KitReplaceFile ("NAME.tmpPID", "NAME.tmpPID-N")
// that a killed writer left, for the NAMEs `ours` accepts, as KitReplaceFile does for its target.
void KitRemoveDeadWritersFiles(const std::string& folder, bool (*ours)(std::string_view name));

// [SECTION] A lock shared by every process that changes a folder

// Takes an exclusive lock (flock) on the lock file at the disk path, made when missing, waiting
// for another holder two seconds at most (KitSetLockWait). The descriptor to give back to
// KitUnlockFile, or -1 with errno: EWOULDBLOCK when another holder kept it, else why the file
// could not be made or opened. A file system without locks gives the descriptor unlocked.
int KitLockFile(const std::string& diskPath);
void KitUnlockFile(int fd);
// Test hook: the longest KitLockFile waits, in milliseconds (2000 unless set).
void KitSetLockWait(int ms);

// True when both disk paths name one existing file, through whatever links or spellings.
bool KitSameFile(const std::string& a, const std::string& b);

// [SECTION] Reading files
//
// One reader for the engine and its tools. It opens without waiting and takes only a regular file:
// a FIFO (which would wait for a writer forever), a folder, a device or a socket is refused at
// once. Each caller bounds the read by what its file can be, so that a sparse file of gigabytes
// costs no more than the bound. No read waits: a file that stat calls regular but that waits for
// data (/proc/kmsg) fails its read at once (EAGAIN).

// Opens the regular file at the disk path for reading, non-blocking; *size is its size now. -1
// when it cannot be opened or is not a regular file, errno telling why (EISDIR for a folder,
// ENXIO for anything else that is not a regular file) and *why (when given) in words:
// "no such file", "is a folder", "is not a regular file", or the system's reason.
int KitOpenFileForReading(const std::string& diskPath, uint64_t* size, std::string* why = nullptr);

// What an open file is: its length and the times of its last write and change. Two stamps alike
// mean nothing was written to the file in between.
struct KitFileStamp {
  uint64_t size = 0;
  int64_t writtenNs = 0, changedNs = 0;
  bool operator==(const KitFileStamp&) const = default;
};
// The stamp of an open file; false (errno) when it cannot be looked at.
bool KitStampFile(int fd, KitFileStamp* stamp);

// Exactly `size` bytes at `offset` of a file KitOpenFileForReading opened, for a reader that keeps
// the file open and reads a part of it when needed. false when the part lies beyond the length
// `seen`, when the file is not as `seen` before or after the read (cut, grown or written to: the
// bytes could mix two files), on a short read or on an error; `data` then holds no part of it.
bool KitReadFileAt(int fd, const KitFileStamp& seen, uint64_t offset, void* data, size_t size);

// The same as a C stream ("rb"), for readers that seek and read as they go; null as -1 above.
std::FILE* KitOpenStreamForReading(const std::string& diskPath, uint64_t* size = nullptr, std::string* why = nullptr);

// The bytes of the file at the disk path, at most `limit` of them: a longer file gives its first
// `limit` bytes, so a caller that must refuse an oversized file asks for one byte more than it
// accepts. false, errno and *why (when given) telling why, when the file cannot be opened (see
// KitOpenFileForReading) or a read fails; `opened` (when given) is set when it opened at all. On
// failure `bytes` holds what was read before it.
bool KitReadFile(const std::string& diskPath, std::vector<uint8_t>* bytes, size_t limit = SIZE_MAX,
                 bool* opened = nullptr, std::string* why = nullptr);

// The most a tool's input may hold unless its caller says less: what one archive entry can hold.
inline constexpr uint64_t kKitInputFileMax = UINT32_MAX;

// The bytes of the file a tool was given to read, whole. false, with *why in words (those of
// KitOpenFileForReading, "is empty", or "is larger than N bytes"), when it cannot be read, holds
// nothing (unless allowEmpty) or holds more than maxSize bytes: a tool never works on half a file
// or on nothing at all, and a file too large is refused before any of it is read.
bool KitReadInputFile(const std::string& diskPath, std::vector<uint8_t>* bytes, std::string* why,
                      bool allowEmpty = false, uint64_t maxSize = kKitInputFileMax);

// [SECTION] Renames, links, removal and copies of whole files (disk paths)
//
// Each is one step a caller can undo: the save slots' rotation, copy and exchange build on them and
// roll back what they did when a later step fails. Each counts as one file operation.

// rename(2): `to` is replaced in one step when it exists. false on failure (errno tells why).
bool KitRenameFile(const std::string& from, const std::string& to);
// Swaps the names of two existing files in one step (renameat2 with RENAME_EXCHANGE). false when
// it failed; errno EINVAL or ENOSYS says the file system cannot do it, and nothing changed.
bool KitExchangeFiles(const std::string& a, const std::string& b);
// A second name `to` for the file `from` (link(2)); fails when `to` exists.
bool KitLinkFile(const std::string& from, const std::string& to);
// Removes the file. false when it could not be removed (a missing file sets errno ENOENT).
bool KitRemoveFile(const std::string& path);
// Replaces `to` with a copy of `from`'s bytes through KitReplaceFile.
bool KitCopyFile(const std::string& from, const std::string& to);
// Flushes the folder holding `path` to disk, so that the renames done in it survive a power cut.
// false when the flush failed (a file system that cannot flush a folder counts as done).
bool KitFlushFolderOf(const std::string& path);

// [SECTION] Test hook

// Test hook: the reader takes the file now at the disk path (a FIFO that the test keeps open for
// writing) as a regular file, as stat calls /proc/kmsg one: a file that looks regular and waits
// on read. An empty path clears it.
void KitTakeAsRegularFile(const std::string& diskPath);

// Test hook: counting from the next call, the k-th file operation fails with errno `error`. Each
// step of KitReplaceFile is one operation (creating the temporary file, writing each part, the
// flush, the rename); a failed step removes the temporary file and leaves the target as it was.
// Up to four failures can wait at once; k = 0 clears them all.
void KitFailFileOperation(int k, int error);
// The file operations counted since the program started (for tests that fail each one in turn).
int KitFileOperationCount();
// Kinds of file operation, for KitRefuseFileOperations.
enum KitFileOperationKind : unsigned {
  kKitFileCreate = 1,     // creating KitReplaceFile's temporary file
  kKitFileWrite = 2,      // writing one part
  kKitFileFlush = 4,      // flushing the written file
  kKitFileRename = 8,     // a rename, KitReplaceFile's included
  kKitFileExchange = 16,  // KitExchangeFiles
  kKitFileLink = 32,      // KitLinkFile
  kKitFileRemove = 64,    // KitRemoveFile
  kKitFileFolderFlush = 128,  // flushing a folder after a rename (only refused by kind, never counted)
};
// Test hook: every operation of the kinds (an OR of KitFileOperationKind) fails with errno `error`
// until called again with 0, as on a file system that cannot do them (links refused with EPERM
// on vfat) or a read-only folder (creating, renaming, linking and removing refused with EROFS).
void KitRefuseFileOperations(unsigned kinds, int error);
// Test hook: the k-th file operation from the next call (k >= 1; 0 clears it) kills the process
// with SIGKILL instead of running, as a power cut or an `kill -9` would at that moment.
void KitKillAtFileOperation(int k);
// Test hook: just before the k-th file operation from the next call (k >= 1; 0 clears it), `act`
// runs once, as a second player acting on the same folder at that moment would.
void KitRunAtFileOperation(int k, std::function<void()> act);
// Test hook: `act` runs once just after the next KitReplaceFile put its file in place (after the
// rename, before the folder's flush), as another program changing that file then would.
void KitRunAfterPlacing(std::function<void()> act);
