// Registry.cpp -- registry values kept in INI files, one file per key.
// The file's other lines (comments, other sections) are kept as they stand when a value is written.
#include "kit/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "core/Sjis.h"
#include "kit/FileWrite.h"

namespace {

bool HasControl(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// A section or value name (UTF-8): non-empty, no control bytes, nothing that would end or
// confuse its INI line.
bool GoodSection(std::string_view s) {
  return !s.empty() && !HasControl(s) && s.find("..") == std::string_view::npos &&
         s.find('/') == std::string_view::npos && s.find(']') == std::string_view::npos;
}
bool GoodName(std::string_view s) {
  return !s.empty() && !HasControl(s) && s.find('=') == std::string_view::npos && s[0] != '[' &&
         s[0] != ' ' && s.back() != ' ';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string ConfigHome() {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  if (x && *x == '/') return x;
  const char* h = std::getenv("HOME");
  if (h && *h == '/') return std::string(h) + "/.config";
  return "";
}

// A key's file as last read or written: its lines, and what stat said of it then. It is read
// again only when the file on disk changed (another program, or the player's editor, wrote it).
struct KeyFile {
  bool exists = false;
  bool readable = true;  // false: something is there that was not read whole; it is never written over
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};
  std::vector<std::string> lines;
};
std::map<std::string, KeyFile> sKeyFiles;  // by disk path

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The status-change time counts too: an edit that puts the modification time back, or lands within
// one tick of a coarse clock with the same size, still changes it (when the clock has moved on).
bool SameFile(const KeyFile& k, bool exists, const struct stat& st) {
  if (!exists || !k.exists) return exists == k.exists;
  return k.device == st.st_dev && k.inode == st.st_ino && k.size == st.st_size && SameTime(k.modified, st.st_mtim) &&
         SameTime(k.changed, st.st_ctim);
}

void Remember(KeyFile& k, bool exists, const struct stat& st) {
  k.exists = exists;
  if (!k.exists) return;
  k.device = st.st_dev;
  k.inode = st.st_ino;
  k.size = st.st_size;
  k.modified = st.st_mtim;
  k.changed = st.st_ctim;
}

// The lines of the key's file, read from disk when it is new to us, changed since, or `again`.
const KeyFile& ReadLines(const std::string& path, bool again = false) {
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  auto [it, added] = sKeyFiles.try_emplace(path);
  KeyFile& k = it->second;
  if (!added && !again && SameFile(k, exists, st)) return k;
  k.lines.clear();
  std::vector<uint8_t> bytes;
  bool opened = false;
  // What stat said before the read is remembered: a change made while reading shows next time.
  k.readable = KitReadFile(path, &bytes, kRegistryFileMax + 1, &opened) && bytes.size() <= kRegistryFileMax;
  if (!k.readable) {
    k.readable = !opened && errno == ENOENT;
    bytes.clear();
  }
  // Lines end at "\n" (a "\r" before it dropped); a last line without one still counts.
  for (size_t start = 0; start < bytes.size();) {
    size_t end = start;
    while (end < bytes.size() && bytes[end] != '\n') ++end;
    std::string line(reinterpret_cast<const char*>(bytes.data()) + start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    k.lines.push_back(std::move(line));
    start = end + 1;
  }
  Remember(k, exists, st);
  return k;
}

// The section header's name, when line is one.
bool SectionOf(std::string_view line, std::string_view* name) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  *name = Trim(line.substr(1, line.size() - 2));
  return true;
}

// Index of the line holding name in section, or -1; *sectionEnd is where a new entry would go
// (after the section's last entry), -1 when the section is absent.
int FindValue(const std::vector<std::string>& lines, std::string_view section,
              std::string_view name, int* sectionEnd) {
  bool in = false;
  *sectionEnd = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view s;
    if (SectionOf(lines[i], &s)) {
      in = AsciiEqualNoCase(s, section);
      if (in) *sectionEnd = static_cast<int>(i) + 1;
      continue;
    }
    if (!in) continue;
    std::string_view line = lines[i];
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    *sectionEnd = static_cast<int>(i) + 1;
    if (AsciiEqualNoCase(Trim(line.substr(0, eq)), name)) return static_cast<int>(i);
  }
  return -1;
}

bool MakeFolders(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string dir = path.substr(0, i);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

std::string RegistryKeyPath(std::string_view key) {
  std::string k = SjisToUtf8(key);
  const std::string_view prefix = "Software\\";
  if (k.size() >= prefix.size() && AsciiEqualNoCase(std::string_view(k).substr(0, prefix.size()), prefix))
    k.erase(0, prefix.size());
  if (k.empty() || HasControl(k) || k.find("..") != std::string::npos ||
      k.find('/') != std::string::npos)
    return "";
  std::string rel;
  size_t i = 0;
  while (i <= k.size()) {
    size_t j = k.find('\\', i);
    if (j == std::string::npos) j = k.size();
    std::string comp = k.substr(i, j - i);
    if (comp.empty() || comp == ".") return "";
    rel += (rel.empty() ? "" : "/") + comp;
    i = j + 1;
  }
  std::string home = ConfigHome();
  if (home.empty()) return "";
  return home + "/tolv/" + rel + ".ini";
}

bool RegistryReadString(std::string_view key, std::string_view section, std::string_view name,
                        std::string* out) {
  std::string path = RegistryKeyPath(key);
  std::string sec = SjisToUtf8(section), nm = SjisToUtf8(name);
  if (path.empty() || !GoodSection(sec) || !GoodName(nm)) return false;
  const std::vector<std::string>& lines = ReadLines(path).lines;
  int end;
  int i = FindValue(lines, sec, nm, &end);
  if (i < 0) return false;
  const std::string& line = lines[static_cast<size_t>(i)];
  const size_t at = line.find('=') + 1;
  if (line.size() - at > kRegistryValueMax) return false;
  if (out) *out = Utf8ToSjis(std::string_view(line).substr(at));
  return true;
}

std::string RegistryReadString(std::string_view key, std::string_view section,
                               std::string_view name, std::string_view fallback) {
  std::string v;
  return RegistryReadString(key, section, name, &v) ? v : std::string(fallback);
}

int32_t RegistryReadInt(std::string_view key, std::string_view section, std::string_view name,
                        int32_t fallback) {
  std::string v;
  if (!RegistryReadString(key, section, name, &v)) return fallback;
  std::string_view s = Trim(v);
  bool neg = !s.empty() && s[0] == '-';
  if (neg) s.remove_prefix(1);
  if (s.empty() || s.size() > 10) return fallback;
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return fallback;
    n = n * 10 + (c - '0');
  }
  if (neg) n = -n;
  if (n < INT32_MIN || n > INT32_MAX) return fallback;
  return static_cast<int32_t>(n);
}

bool RegistryWriteString(std::string_view key, std::string_view section, std::string_view name,
                         std::string_view value) {
  std::string path = RegistryKeyPath(key);
  std::string sec = SjisToUtf8(section), nm = SjisToUtf8(name), val = SjisToUtf8(value);
  if (path.empty() || !GoodSection(sec) || !GoodName(nm) || HasControl(val) || val.size() > kRegistryValueMax)
    return false;
  if (!MakeFolders(path)) return false;
  // Read again whatever the kept lines say: they may have missed an edit within a clock tick.
  const KeyFile& file = ReadLines(path, true);
  if (!file.readable) return false;
  std::vector<std::string> lines = file.lines;
  int end;
  int i = FindValue(lines, sec, nm, &end);
  std::string entry = nm + "=" + val;
  if (i >= 0) {
    lines[static_cast<size_t>(i)] = entry;
  } else if (end >= 0) {
    lines.insert(lines.begin() + end, entry);
  } else {
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
    lines.push_back("[" + sec + "]");
    lines.push_back(entry);
  }
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  // A file larger than a read takes would read as holding nothing, every value lost: not written.
  if (text.size() > kRegistryFileMax) return false;
  // A file in place whose folder flush then failed holds the value all the same: it counts as
  // written, since every later read finds it there.
  bool placed = false;
  struct stat written;
  KitReplaceFile(path, {{text.data(), text.size()}}, 0600, &placed, &written);
  if (!placed) return false;
  // What was written is what the file now holds: no need to read it back. Its identity is the
  // one taken before its rename, so that an edit made since is seen by the next read.
  KeyFile& k = sKeyFiles[path];
  k.lines = std::move(lines);
  Remember(k, true, written);
  return true;
}

bool RegistryWriteInt(std::string_view key, std::string_view section, std::string_view name,
                      int32_t value) {
  return RegistryWriteString(key, section, name, std::to_string(value));
}
