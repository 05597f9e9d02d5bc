// FileWrite.cpp -- replacing files through a temporary file and a rename.
#include "kit/FileWrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

bool KitReplaceFile(const std::string& diskPath, std::initializer_list<KitBytes> parts, unsigned mode) {
  std::string temp = diskPath + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // mkstemp makes the file private; give it the permissions asked for, less the umask.
  mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, static_cast<mode_t>(mode) & ~mask) == 0;
  for (const KitBytes& part : parts) {
    const char* p = static_cast<const char*>(part.data);
    size_t left = part.size;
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
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), diskPath.c_str()) == 0) return true;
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
