// FileWrite.cpp -- replacing files through a temporary file and a rename.
#include "kit/FileWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Failures the test hook asked for: operations still to go (0 unused) and the errno of each.
struct InjectedFault {
  int countdown = 0, error = 0;
};
InjectedFault sFaults[4];
int sOperationCount = 0;
int sFailError = 0;         // errno of the failure just injected
unsigned sRefusedKinds = 0;  // kinds that always fail, with sRefusedError
int sRefusedError = 0;
int sKillCountdown = 0;      // operations until the process is killed (0 never)

// Counts one operation of the kind; true when the test hooks say this one fails (errno is set).
bool InjectedFailure(unsigned kind) {
  ++sOperationCount;
  if (sKillCountdown > 0 && --sKillCountdown == 0) raise(SIGKILL);
  bool fail = false;
  for (InjectedFault& f : sFaults) {
    if (f.countdown == 0 || --f.countdown != 0) continue;
    fail = true;
    sFailError = f.error;
  }
  if (!fail && (sRefusedKinds & kind) != 0) {
    fail = true;
    sFailError = sRefusedError;
  }
  if (fail) errno = sFailError;
  return fail;
}

// Splits a disk path into its folder ("." for none) and its last component.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  const size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the temporary files "NAME.tmpPID" of `path` that a killed writer left: the process PID
// no longer runs, and nobody holds the file's lock (a writer in another process namespace may
// show a PID that is not ours to see). Other files, and those of a live writer, stay.
void RemoveDeadWritersFiles(const std::string& path) {
  std::string folder, name;
  SplitPath(path, &folder, &name);
  const std::string prefix = name + ".tmp";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const long self = static_cast<long>(getpid());
  while (const dirent* e = readdir(dir)) {
    const std::string_view entry = e->d_name;
    if (entry.size() <= prefix.size() || entry.size() > prefix.size() + 10 || entry.substr(0, prefix.size()) != prefix)
      continue;
    long pid = 0;
    bool digits = true;
    for (char c : entry.substr(prefix.size())) {
      digits = digits && c >= '0' && c <= '9';
      pid = pid * 10 + (c - '0');
    }
    if (!digits || pid <= 0 || pid == self || pid > INT32_MAX) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to know
    const std::string stale = folder + "/" + std::string(entry);
    const int fd = open(stale.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(stale.c_str());
    close(fd);
  }
  closedir(dir);
}

bool FlushFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Some file systems cannot flush a folder at all: there is nothing more to do there.
  const bool ok = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

}  // namespace

void KitFailFileOperation(int k, int error) {
  if (k <= 0) {
    for (InjectedFault& f : sFaults) f = InjectedFault{};
    return;
  }
  for (InjectedFault& f : sFaults) {
    if (f.countdown != 0) continue;
    f = {k, error};
    return;
  }
}

void KitRefuseFileOperations(unsigned kinds, int error) {
  sRefusedKinds = kinds;
  sRefusedError = error;
}

void KitKillAtFileOperation(int k) { sKillCountdown = k > 0 ? k : 0; }

int KitFileOperationCount() { return sOperationCount; }

bool KitFlushFolderOf(const std::string& path) {
  std::string folder, name;
  SplitPath(path, &folder, &name);
  return FlushFolder(folder);
}

bool KitReplaceFile(const std::string& diskPath, std::initializer_list<KitBytes> parts, unsigned mode) {
  RemoveDeadWritersFiles(diskPath);
  // One writer per process at a time (the engine and the tools write from one thread), so the
  // process id keeps writers of different processes apart. The writer holds a lock on its file
  // until it is renamed, which tells a live writer's file from a dead one's.
  std::string temp = diskPath + ".tmp" + std::to_string(getpid());
  if (InjectedFailure(kKitFileCreate)) return false;
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return false;
  flock(fd, LOCK_EX | LOCK_NB);  // a file system without locks still writes
  bool ok = true;
  for (const KitBytes& part : parts) {
    const char* p = static_cast<const char*>(part.data);
    size_t left = part.size;
    ok = ok && !InjectedFailure(kKitFileWrite);
    while (ok && left > 0) {
      ssize_t n = write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = EIO;
        ok = false;
        break;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  ok = ok && !InjectedFailure(kKitFileFlush) && fsync(fd) == 0;
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok) {
    if (!InjectedFailure(kKitFileRename) && rename(temp.c_str(), diskPath.c_str()) == 0)
      return KitFlushFolderOf(diskPath);
    saved = errno;
  }
  unlink(temp.c_str());
  errno = saved;
  return false;
}

bool KitSameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// Reads fd to its end or `limit` bytes onto *bytes, retrying interrupted reads. false on a failed
// read, errno telling why.
bool ReadToEnd(int fd, std::vector<uint8_t>* bytes, size_t limit) {
  uint8_t chunk[65536];
  while (bytes->size() < limit) {
    const ssize_t n = read(fd, chunk, std::min(sizeof chunk, limit - bytes->size()));
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes->insert(bytes->end(), chunk, chunk + n);
  }
  return true;
}

}  // namespace

int KitOpenFileForReading(const std::string& diskPath, uint64_t* size, std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  // Non-blocking, so that a FIFO without a writer cannot hold the caller up; a terminal never
  // becomes the controlling one.
  const int fd = open(diskPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *why = errno == ENOENT ? "no such file" : std::strerror(errno);
    return -1;
  }
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0) error = errno, *why = std::strerror(errno);
  else if (S_ISDIR(st.st_mode)) error = EISDIR, *why = "is a folder";
  else if (!S_ISREG(st.st_mode)) error = ENXIO, *why = "is not a regular file";
  // A regular file's reads never wait long; the flag is dropped so that they are never short.
  else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) error = errno, *why = std::strerror(errno);
  if (error != 0) {
    close(fd);
    errno = error;
    return -1;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

std::FILE* KitOpenStreamForReading(const std::string& diskPath, uint64_t* size, std::string* why) {
  uint64_t ignored = 0;
  const int fd = KitOpenFileForReading(diskPath, size ? size : &ignored, why);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "rb");
  if (!f) {
    const int saved = errno;
    if (why) *why = std::strerror(saved);
    close(fd);
    errno = saved;
  }
  return f;
}

bool KitReadFile(const std::string& diskPath, std::vector<uint8_t>* bytes, size_t limit, bool* opened,
                 std::string* why) {
  bytes->clear();
  uint64_t size = 0;
  const int fd = KitOpenFileForReading(diskPath, &size, why);
  if (fd < 0) return false;
  if (opened) *opened = true;
  const bool ok = ReadToEnd(fd, bytes, limit);
  const int saved = errno;
  if (!ok && why) *why = std::strerror(saved);
  close(fd);
  errno = saved;
  return ok;
}

bool KitReadInputFile(const std::string& diskPath, std::vector<uint8_t>* bytes, std::string* why, bool allowEmpty,
                      uint64_t maxSize) {
  bytes->clear();
  uint64_t size = 0;
  const int fd = KitOpenFileForReading(diskPath, &size, why);
  if (fd < 0) return false;
  const size_t limit = static_cast<size_t>(std::min<uint64_t>(maxSize, SIZE_MAX - 1)) + 1;
  bool ok = true;
  if (size > maxSize) *why = "is larger than " + std::to_string(maxSize) + " bytes", ok = false;
  // One byte more than allowed tells a file that grew while it was read.
  else if (!ReadToEnd(fd, bytes, limit)) *why = std::strerror(errno), ok = false;
  else if (bytes->size() > maxSize) *why = "is larger than " + std::to_string(maxSize) + " bytes", ok = false;
  close(fd);
  if (ok && !allowEmpty && bytes->empty()) *why = "is empty", ok = false;
  if (!ok) bytes->clear();
  return ok;
}

bool KitRenameFile(const std::string& from, const std::string& to) {
  return !InjectedFailure(kKitFileRename) && rename(from.c_str(), to.c_str()) == 0;
}

bool KitExchangeFiles(const std::string& a, const std::string& b) {
  return !InjectedFailure(kKitFileExchange) && renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

bool KitLinkFile(const std::string& from, const std::string& to) {
  return !InjectedFailure(kKitFileLink) && link(from.c_str(), to.c_str()) == 0;
}

bool KitRemoveFile(const std::string& path) { return !InjectedFailure(kKitFileRemove) && unlink(path.c_str()) == 0; }

bool KitCopyFile(const std::string& from, const std::string& to) {
  std::vector<uint8_t> bytes;
  return KitReadFile(from, &bytes) && KitReplaceFile(to, {{bytes.data(), bytes.size()}});
}
