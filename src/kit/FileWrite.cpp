// FileWrite.cpp -- replacing files through a temporary file and a rename.
#include "kit/FileWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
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
int sActCountdown = 0;       // operations until sAct runs (0 never)
std::function<void()> sAct;
std::function<void()> sAfterPlacing;  // runs once after the next KitReplaceFile's rename

// Counts one operation of the kind; true when the test hooks say this one fails (errno is set).
bool InjectedFailure(unsigned kind) {
  ++sOperationCount;
  if (sKillCountdown > 0 && --sKillCountdown == 0) raise(SIGKILL);
  if (sActCountdown > 0 && --sActCountdown == 0) {
    std::function<void()> act = std::move(sAct);
    sAct = nullptr;
    act();
  }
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

// When `entry` is a writer's temporary file "NAME.tmpPID" or "NAME.tmpPID-N": the length of NAME
// and the PID.
bool ParseTempName(std::string_view entry, size_t* nameLength, long* pid) {
  const size_t at = entry.rfind(".tmp");
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view rest = entry.substr(at + 4);
  const size_t dash = rest.find('-');
  const std::string_view digits = rest.substr(0, dash);
  const std::string_view extra = dash == std::string_view::npos ? "" : rest.substr(dash + 1);
  auto allDigits = [](std::string_view d, size_t most) {
    return !d.empty() && d.size() <= most &&
           std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!allDigits(digits, 10) || (dash != std::string_view::npos && !allDigits(extra, 2))) return false;
  long n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  if (n <= 0 || n > INT32_MAX) return false;
  *nameLength = at;
  *pid = n;
  return true;
}

// Removes the file at `path` when it is a dead writer's: a regular file nobody holds the lock of,
// still under that name once the lock is ours. A live writer locks its file from its creation
// to its rename (and checks after locking that the name is still its file), so whatever it
// shows as its PID (another process namespace may give one that is not ours to see), its file stays.
void RemoveIfUnlocked(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  struct stat held, named;
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
    unlink(path.c_str());
  close(fd);
}

// Removes from the folder the temporary files that killed writers left, of every NAME `ours`
// accepts: the process PID no longer runs, and the file passes RemoveIfUnlocked. Our own PID's
// files are left to the caller. Other files, and those of a live writer, stay.
template <typename Ours>
void RemoveDeadWritersFilesIn(const std::string& folder, const Ours& ours) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const long self = static_cast<long>(getpid());
  while (const dirent* e = readdir(dir)) {
    const std::string_view entry = e->d_name;
    size_t nameLength = 0;
    long pid = 0;
    if (!ParseTempName(entry, &nameLength, &pid) || pid == self || !ours(entry.substr(0, nameLength))) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to know
    RemoveIfUnlocked(folder + "/" + std::string(entry));
  }
  closedir(dir);
}

// The temporary files a killed writer of `path` left.
void RemoveDeadWritersFiles(const std::string& path) {
  std::string folder, name;
  SplitPath(path, &folder, &name);
  RemoveDeadWritersFilesIn(folder, [&name](std::string_view n) { return n == name; });
}

bool FlushFolder(const std::string& folder) {
  if ((sRefusedKinds & kKitFileFolderFlush) != 0) {
    errno = sRefusedError;
    return false;
  }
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

void KitRunAtFileOperation(int k, std::function<void()> act) {
  sActCountdown = k > 0 && act ? k : 0;
  sAct = sActCountdown > 0 ? std::move(act) : nullptr;
}

int KitFileOperationCount() { return sOperationCount; }

void KitRunAfterPlacing(std::function<void()> act) { sAfterPlacing = std::move(act); }

bool KitFlushFolderOf(const std::string& path) {
  std::string folder, name;
  SplitPath(path, &folder, &name);
  return FlushFolder(folder);
}

namespace {

// Where a write to `path` lands: the file its symbolic links (at most 40 in a row) lead to, which
// need not exist yet; `path` itself when it is no link. Empty, errno telling why, for a loop or a
// link that cannot be read.
std::string FollowLinks(const std::string& path) {
  std::string p = path;
  for (int i = 0; i < 40; i++) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    char buf[PATH_MAX];
    const ssize_t n = readlink(p.c_str(), buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf) {
      if (n >= 0) errno = ENAMETOOLONG;
      return "";
    }
    std::string target(buf, size_t(n));
    if (target[0] != '/') {
      std::string folder, name;
      SplitPath(p, &folder, &name);
      target = folder + "/" + target;
    }
    p = std::move(target);
  }
  errno = ELOOP;
  return "";
}

// The longest a write into a pipe or device waits for room, in milliseconds, in all.
constexpr int kDeviceWaitMs = 2000;

// Writes the parts to fd, each part one file operation. A descriptor opened non-blocking (a pipe
// or a device) that has no room waits for it, kDeviceWaitMs in all, then fails with EAGAIN.
bool WriteParts(int fd, std::initializer_list<KitBytes> parts) {
  int waited = 0;
  for (const KitBytes& part : parts) {
    if (InjectedFailure(kKitFileWrite)) return false;
    const char* p = static_cast<const char*>(part.data);
    size_t left = part.size;
    while (left > 0) {
      const ssize_t n = write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waited < kDeviceWaitMs) {
        pollfd out = {fd, POLLOUT, 0};
        poll(&out, 1, 100);
        waited += 100;
        continue;
      }
      if (n <= 0) {
        if (n == 0) errno = EIO;
        return false;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  return true;
}

// Writes the parts straight into a pipe or a device, which are never replaced: opened without
// blocking (a pipe nobody reads fails with ENXIO at once) and without creating anything.
bool WriteIntoSpecialFile(const std::string& path, std::initializer_list<KitBytes> parts) {
  if (InjectedFailure(kKitFileCreate)) return false;
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (ok && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    errno = EINVAL;  // it changed under us into something that is not written into
    ok = false;
  }
  ok = ok && WriteParts(fd, parts);
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

// Creates the temporary file for `target`, "TARGET.tmpPID" (or "-N" after it when that name is
// taken by something that is not a dead writer's file), exclusively and without following a
// link planted at its name, and locks it. -1 on failure, errno telling why.
int CreateTempFile(const std::string& target, unsigned mode, std::string* temp) {
  const std::string base = target + ".tmp" + std::to_string(getpid());
  for (int n = 0; n < 10; n++) {
    *temp = n == 0 ? base : base + "-" + std::to_string(n);
    int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0 && errno == EEXIST) {
      // A file of an earlier process that had our PID goes; a link or a live writer's file stays.
      RemoveIfUnlocked(*temp);
      fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    }
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    // The lock tells our file from a dead writer's; a cleaner that took our file away between
    // its creation and the lock leaves the name empty or another file's: take another name.
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EAGAIN);
    struct stat held, named;
    if (locked && fstat(fd, &held) == 0 && lstat(temp->c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return fd;
    close(fd);
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool KitReplaceFile(const std::string& diskPath, std::initializer_list<KitBytes> parts, unsigned mode, bool* placed,
                    struct stat* written) {
  if (placed) *placed = false;
  if (written) *written = {};
  // A pipe or a device, named or reached through links (/dev/stdout too), is written into, never
  // replaced; a link to a file is written through, and stays.
  struct stat st;
  if (stat(diskPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode)) {
      const bool ok = WriteIntoSpecialFile(diskPath, parts);
      if (placed) *placed = ok;
      return ok;
    }
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  const std::string target = FollowLinks(diskPath);
  if (target.empty()) return false;
  RemoveDeadWritersFiles(target);
  // One writer per process at a time (the engine and the tools write from one thread), so the
  // process id keeps writers of different processes apart.
  std::string temp;
  if (InjectedFailure(kKitFileCreate)) return false;
  const int fd = CreateTempFile(target, mode, &temp);
  if (fd < 0) return false;
  bool ok = WriteParts(fd, parts);
  ok = ok && !InjectedFailure(kKitFileFlush) && fsync(fd) == 0;
  // The file's identity as written, before its name is given: an edit that lands between the
  // rename and any later look is then never taken for our own write.
  if (ok && written && fstat(fd, written) != 0) *written = {};
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok) {
    if (!InjectedFailure(kKitFileRename) && rename(temp.c_str(), target.c_str()) == 0) {
      if (placed) *placed = true;
      if (sAfterPlacing) {
        const std::function<void()> act = std::move(sAfterPlacing);
        sAfterPlacing = nullptr;
        act();
      }
      return KitFlushFolderOf(target);
    }
    saved = errno;
  }
  unlink(temp.c_str());
  errno = saved;
  return false;
}

void KitRemoveDeadWritersFiles(const std::string& folder, bool (*ours)(std::string_view name)) {
  RemoveDeadWritersFilesIn(folder, ours);
}

namespace {
int sLockWaitMs = 2000;
}  // namespace

void KitSetLockWait(int ms) { sLockWaitMs = ms > 0 ? ms : 0; }

int KitLockFile(const std::string& diskPath) {
  int fd = open(diskPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  // Another user's lock file may be ours to read only: a lock needs no more.
  if (fd < 0 && errno == EACCES) fd = open(diskPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  for (int waited = 0;; waited += 10) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fd;  // no locks on this file system
    if (waited >= sLockWaitMs) break;
    const timespec tenMs = {0, 10 * 1000 * 1000};
    nanosleep(&tenMs, nullptr);
  }
  close(fd);
  errno = EWOULDBLOCK;
  return -1;
}

void KitUnlockFile(int fd) {
  if (fd < 0) return;
  flock(fd, LOCK_UN);
  close(fd);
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

namespace {
bool sTakeAsRegular = false;  // the test hook's file, by identity
dev_t sTakenDevice = 0;
ino_t sTakenInode = 0;

bool TakenAsRegular(const struct stat& st) {
  return sTakeAsRegular && st.st_dev == sTakenDevice && st.st_ino == sTakenInode;
}
}  // namespace

void KitTakeAsRegularFile(const std::string& diskPath) {
  struct stat st;
  sTakeAsRegular = !diskPath.empty() && stat(diskPath.c_str(), &st) == 0;
  sTakenDevice = sTakeAsRegular ? st.st_dev : 0;
  sTakenInode = sTakeAsRegular ? st.st_ino : 0;
}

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
  else if (!S_ISREG(st.st_mode) && !TakenAsRegular(st)) error = ENXIO, *why = "is not a regular file";
  // The descriptor stays non-blocking: a file that stat calls regular may still wait for data that
  // never comes (/proc/kmsg), and its read then fails at once with EAGAIN instead.
  if (error != 0) {
    close(fd);
    errno = error;
    return -1;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

bool KitStampFile(int fd, KitFileStamp* stamp) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  stamp->size = static_cast<uint64_t>(st.st_size);
  stamp->writtenNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  stamp->changedNs = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

bool KitReadFileAt(int fd, const KitFileStamp& seen, uint64_t offset, void* data, size_t size) {
  if (offset > seen.size || size > seen.size - offset) return false;
  KitFileStamp now;
  if (!KitStampFile(fd, &now) || now != seen) return false;
  auto* p = static_cast<uint8_t*>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t n = pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return KitStampFile(fd, &now) && now == seen;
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
