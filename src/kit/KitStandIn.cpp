// Temporary stand-ins until the platform layer lands (removed at the merge).
#include <dirent.h>

#include "core/Sjis.h"
#include "kit/Kit.h"
#include "kit/Registry.h"

// Converts the Shift JIS path to UTF-8 and rebuilds it one component at a time, spelling each as
// the directory entry it matches case-insensitively (the last match wins); an unmatched component
// or an unreadable folder keeps its own spelling.
std::string KitResolvePath(std::string_view sjisPath) {
  std::string path = SjisToUtf8(sjisPath);
  std::string out;
  size_t i = 0;
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) {
    out = "/";
    i = 1;
  }
  while (i <= path.size()) {
    size_t j = path.find_first_of("/\\", i);
    if (j == std::string::npos) j = path.size();
    std::string comp = path.substr(i, j - i);
    i = j + 1;
    // Doubled or trailing separators are dropped, so "a//b/" gives "a/b".
    if (comp.empty()) continue;
    std::string name = comp;
    if (DIR* d = opendir(out.empty() ? "." : out.c_str())) {
      while (dirent* e = readdir(d))
        if (SjisEqualNoCase(e->d_name, comp)) name = e->d_name;
      closedir(d);
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
  }
  return out;
}

// Always reports no value.
bool RegistryReadString(std::string_view, std::string_view, std::string_view, std::string*) {
  return false;
}
