// mkconfig -- writes a game configuration file `_CONFIG.TVX` from a readable description.
//
//   mkconfig DESCRIPTION.txt OUT/_CONFIG.TVX
//   mkconfig --fields          lists every field: name, kind, elements, default, unit, meaning
//
// The description holds one field a line, named as in the field table (src/core/ConfigFile.cpp):
//   title = 夜明けの庭          texts in UTF-8, written as Shift-JIS
//   size_preset = 1            numbers decimal, or hexadecimal after "0x" or "$"
//   quick_x[2] = 640           one element of a list
//   text_colour = $FFFFFFFF, $FFC0C0C0
//   items_0[5] = 100, 200, 180, 220    a settings item: x0, y0, x1, y1
// Lines starting with "#" are comments. Fields left out are 0. The file is replaced atomically.
#include <cstdio>
#include <string>
#include <vector>

#include "core/ConfigFile.h"
#include "fields.h"
#include "kit/FileWrite.h"

namespace {

void Usage(FILE* to) {
  std::fputs(
      "usage: mkconfig DESCRIPTION.txt OUT/_CONFIG.TVX\n"
      "       mkconfig --fields\n"
      "Writes the game configuration from a description of \"name = value\" lines (UTF-8; \"#\"\n"
      "starts a comment; numbers decimal or after \"$\" or \"0x\" hexadecimal; lists as\n"
      "\"name = a, b, c\" or one element as \"name[k] = a\"). Fields left out are 0. A value the\n"
      "field cannot hold is an error naming its line; OUT is then left as it was.\n"
      "  --fields   every field with its kind, elements, default, unit and meaning\n",
      to);
}

void ListFields() {
  static const char* const kKindNames[] = {"text", "u8", "s8", "u16", "s16", "s32", "rect"};
  std::printf(
      "# The game size: size_preset 0 (the default) 640x480, 1 800x600, 2 1024x768, 3 1280x720;\n"
      "# width and height count only with a size_preset of 4 or more (a size that is not\n"
      "# positive is then 640x480). Every field left out is 0, or the value after \"0 is\".\n"
      "# name                     kind       elements  default      unit               meaning\n");
  for (const ConfigField& f : ConfigFields()) {
    std::string kind = kKindNames[int(f.kind)];
    if (f.kind == ConfigKind::kText) kind += "(" + std::to_string(f.size) + ")";
    std::string fallback = f.kind == ConfigKind::kText ? "empty" : "0";
    if (f.zeroAs != 0) fallback = "0 is " + std::to_string(f.zeroAs);
    const FieldHelp* help = FindFieldHelp(f.name);
    std::printf("%-26s %-10s %-9d %-12s %-18s %s\n", f.name, kind.c_str(), f.count, fallback.c_str(),
                help ? help->unit : "-", help ? help->meaning : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    }
  }
  if (argc == 2 && std::string(argv[1]) == "--fields") {
    ListFields();
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "mkconfig: unknown option %s\n", argv[i]);
      Usage(stderr);
      return 2;
    }
  }
  if (argc != 3) {
    Usage(stderr);
    return 2;
  }
  const std::string source = argv[1], out = argv[2];
  if (KitSameFile(source, out)) {
    std::fprintf(stderr, "mkconfig: %s would replace its description\n", out.c_str());
    return 2;
  }
  std::vector<uint8_t> text;
  std::string why;
  if (!KitReadInputFile(source, &text, &why)) {
    std::fprintf(stderr, "mkconfig: cannot read %s: %s\n", source.c_str(), why.c_str());
    return 1;
  }
  std::vector<uint8_t> image;
  std::string error;
  if (!BuildConfigImage(std::string(text.begin(), text.end()), &image, &error)) {
    std::fprintf(stderr, "%s: %s\n", source.c_str(), error.c_str());
    return 1;
  }
  if (!KitReplaceFile(out, {{image.data(), image.size()}})) {
    std::fprintf(stderr, "mkconfig: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
