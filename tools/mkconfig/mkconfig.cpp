// mkconfig -- writes a game configuration file `_CONFIG.TVX` from a readable description.
//
//   mkconfig DESCRIPTION.txt OUT/_CONFIG.TVX
//   mkconfig --fields          lists every field: name, offset, kind, elements
//
// The description holds one field a line, named as in the field table (src/core/ConfigFile.cpp):
//   title = 夜明けの庭          texts in UTF-8, written as Shift-JIS
//   size_preset = 1            numbers decimal, or hexadecimal after "0x" or "$"
//   quick_x[2] = 640           one element of a list
//   text_colour = $FFFFFFFF, $FFC0C0C0
//   items_0[5] = 100, 200, 180, 220    a settings item: x0, y0, x1, y1
// Lines starting with "#" are comments. Fields left out are 0. The file is replaced atomically.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ConfigFile.h"

namespace {

bool WriteAtomically(const std::string& path, const std::vector<uint8_t>& data, std::string* error) {
  std::string temp = path + ".tmp" + std::to_string(getpid());
  FILE* f = fopen(temp.c_str(), "wb");
  if (!f) {
    *error = "cannot create " + temp + ": " + strerror(errno);
    return false;
  }
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = fflush(f) == 0 && ok;
  ok = fsync(fileno(f)) == 0 && ok;
  ok = fclose(f) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + strerror(errno);
    remove(temp.c_str());
    return false;
  }
  return true;
}

void ListFields() {
  static const char* const kKindNames[] = {"text", "u8", "s8", "u16", "s16", "s32", "rect"};
  for (const ConfigField& f : ConfigFields()) {
    std::string kind = kKindNames[int(f.kind)];
    if (f.kind == ConfigKind::kText) kind += "(" + std::to_string(f.size) + ")";
    printf("%-24s 0x%03x  %-9s", f.name, f.offset, kind.c_str());
    if (f.count > 1) printf(" [%d]", f.count);
    if (f.zeroAs != 0) printf("  0 is read as %d", f.zeroAs);
    printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--fields") {
    ListFields();
    return 0;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: mkconfig DESCRIPTION.txt OUT/_CONFIG.TVX | mkconfig --fields\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    fprintf(stderr, "mkconfig: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<uint8_t> image;
  std::string error;
  if (!BuildConfigImage(text.str(), &image, &error)) {
    fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (!WriteAtomically(argv[2], image, &error)) {
    fprintf(stderr, "mkconfig: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
