// FileWrite.cpp -- replacing files through a temporary file and a rename.
#include "kit/FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Failures the test hook asked for: operations still to go (0 unused) and the errno of each.
struct InjectedFault {
  int countdown = 0, error = 0;
};
InjectedFault sFaults[4];
int sOperationCount = 0;
int sFailError = 0;  // errno of the failure just injected

// Counts one operation; true when the test hook says this one fails (errno is set).
bool InjectedFailure() {
  ++sOperationCount;
  bool fail = false;
  for (InjectedFault& f : sFaults) {
    if (f.countdown == 0 || --f.countdown != 0) continue;
    fail = true;
    sFailError = f.error;
  }
  if (fail) errno = sFailError;
  return fail;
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

int KitFileOperationCount() { return sOperationCount; }

bool KitReplaceFile(const std::string& diskPath, std::initializer_list<KitBytes> parts, unsigned mode) {
  // One writer per process at a time (the engine and the tools write from one thread), so the
  // process id keeps writers of different processes apart.
  std::string temp = diskPath + ".tmp" + std::to_string(getpid());
  if (InjectedFailure()) return false;
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return false;
  bool ok = true;
  for (const KitBytes& part : parts) {
    const char* p = static_cast<const char*>(part.data);
    size_t left = part.size;
    ok = ok && !InjectedFailure();
    while (ok && left > 0) {
      ssize_t n = write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  ok = ok && !InjectedFailure() && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && !InjectedFailure() && rename(temp.c_str(), diskPath.c_str()) == 0) return true;
  int saved = errno;
  unlink(temp.c_str());
  errno = saved;
  return false;
}

bool KitSameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool KitReadInputFile(const std::string& diskPath, std::vector<uint8_t>* bytes, std::string* why, bool allowEmpty) {
  bytes->clear();
  // Non-blocking, so that a pipe or a device with no writer cannot hold the tool up.
  const int fd = open(diskPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *why = errno == ENOENT ? "no such file" : std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (!ok) *why = std::strerror(errno);
  else if (S_ISDIR(st.st_mode)) *why = "is a folder", ok = false;
  else if (!S_ISREG(st.st_mode)) *why = "is not a regular file", ok = false;
  char chunk[65536];
  while (ok) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *why = std::strerror(errno), ok = false;
    else bytes->insert(bytes->end(), chunk, chunk + n);
  }
  close(fd);
  if (ok && !allowEmpty && bytes->empty()) *why = "is empty", ok = false;
  if (!ok) bytes->clear();
  return ok;
}

bool KitRenameFile(const std::string& from, const std::string& to) {
  return !InjectedFailure() && rename(from.c_str(), to.c_str()) == 0;
}

bool KitExchangeFiles(const std::string& a, const std::string& b) {
  return !InjectedFailure() && renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

bool KitLinkFile(const std::string& from, const std::string& to) {
  return !InjectedFailure() && link(from.c_str(), to.c_str()) == 0;
}

bool KitRemoveFile(const std::string& path) { return !InjectedFailure() && unlink(path.c_str()) == 0; }

bool KitCopyFile(const std::string& from, const std::string& to) {
  const int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> bytes;
  char chunk[65536];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int saved = errno;
      close(fd);
      errno = saved;
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  close(fd);
  return KitReplaceFile(to, {{bytes.data(), bytes.size()}});
}
