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
// Lines starting with "#" are comments, and so is a "#" after a value (inside an unquoted text
// only after a blank). Fields left out are 0, but for the few a game cannot play without
// (ConfigLeftOutValue). The file is replaced atomically.
#include <cstdio>
#include <string>
#include <vector>

#include "core/ConfigFile.h"
#include "fields.h"
#include "kit/FileWrite.h"

namespace {

// Writes the usage text to the stream it is given. --help sends it to standard output and exits 0;
// every usage error sends it to standard error and exits 2.
void Usage(FILE* to) {
  std::fputs(
      "usage: mkconfig DESCRIPTION.txt OUT/_CONFIG.TVX\n"
      "       mkconfig --fields\n"
      "Writes the game configuration from a description of \"name = value\" lines (UTF-8; \"#\"\n"
      "starts a comment, also after a value; numbers decimal or after \"$\" or \"0x\" hexadecimal;\n"
      "texts in double quotes keep a \"#\"; lists as \"name = a, b, c\" or one element as\n"
      "\"name[k] = a\"). Fields left out are 0, but for default_volume, window_layout and\n"
      "font_size, which take a value that plays (--fields). A value the field cannot hold, a number outside\n"
      "the choices --fields gives, or a field of several values given only some of them is an\n"
      "error naming its line; OUT is then left as it was.\n"
      "  --fields   every field with its kind, elements, default, unit and meaning\n",
      to);
}

// Prints everything to standard output: a header explaining sizes and defaults, then one row per
// entry of ConfigFields() in table order, then the legend of the settings-screen items.
void ListFields() {
  // Indexed by int(f.kind), so the order here must follow the numbering of ConfigKind: kText is 0
  // and is named "text".
  static const char* const kKindNames[] = {"text", "u8", "s8", "u16", "s16", "s32", "rect"};
  std::printf(
      "# The game size: size_preset 0 (the default) 640x480, 1 800x600, 2 1024x768, 3 1280x720;\n"
      "# width and height count only with a size_preset of 4 (a size that is not positive is then\n"
      "# 640x480). Every field left out is 0 (read as the value after \"0 is\"), but for the three\n"
      "# below whose default is a value that plays. A field of several\n"
      "# values (a layout, a position) takes all of them, or one as name[k]; a list (elements\n"
      "# \"up to N\") may stop early. A unit with a range (choice 0-2) takes only those values.\n"
      "# Left out, default_volume is 255 each, window_layout three rows along the bottom of the\n"
      "# screen (24 x 30 pitch at 640 x 480), font_size the pitch x 3 / 4: the game plays and its\n"
      "# text shows. A font wider or higher than the pitch, or a window or text outside the screen,\n"
      "# is refused.\n"
      "# name                     kind       elements  default      unit               meaning\n");
  for (const ConfigField& f : ConfigFields()) {
    // A text field also shows its byte size, e.g. "text(32)" for a field of size 32.
    std::string kind = kKindNames[int(f.kind)];
    if (f.kind == ConfigKind::kText) kind += "(" + std::to_string(f.size) + ")";
    // The default column is decided by the last rule that applies. It starts as "empty" or "0",
    // becomes "0 is N" when zeroAs is nonzero, and becomes ConfigLeftOutValue's text when that is
    // not null. A field with zeroAs 3 and no left-out value prints "0 is 3".
    std::string fallback = f.kind == ConfigKind::kText ? "empty" : "0";
    if (f.zeroAs != 0) fallback = "0 is " + std::to_string(f.zeroAs);
    if (const char* leftOut = ConfigLeftOutValue(f)) fallback = leftOut;
    const FieldHelp* help = FindFieldHelp(f.name);
    // A field without help still gets a row, with unit "-" and an empty meaning.
    std::string unit = help ? help->unit : "-";
    int low, high;
    // A field with a range adds it to the unit: a unit "choice" with low 0 and high 2 prints
    // "choice 0-2".
    if (ConfigFieldRange(f, &low, &high)) unit += " " + std::to_string(low) + "-" + std::to_string(high);
    std::string elements = std::to_string(f.count);
    // A list field of count 4 prints "up to 4", since a list may stop early; a single value or a
    // fixed group prints its bare count.
    if (f.count > 1 && ConfigFieldIsList(f)) elements = "up to " + elements;
    // The fixed widths line the cells up under the header. When no cell overflows, the meaning
    // starts at column 80, so a row with a real meaning runs past 82 characters.
    std::printf("%-26s %-10s %-9s %-12s %-18s %s\n", f.name, kind.c_str(), elements.c_str(), fallback.c_str(),
                unit.c_str(), help ? help->meaning : "");
  }
  std::fputs(
      "#\n"
      "# Settings screen items: items_0[k] is item k, items_32[k] item 32 + k, items_48[k] item 48 + k,\n"
      "# items_64[k] item 64 + k, items_73[k] item 73 + k, items_82[k] item 82 + k, items_228[k] item\n"
      "# 228 + k. Each is the rectangle x0, y0, x1, y1 of one control on sys_cfg1; a rectangle of 0 is\n"
      "# no control.\n"
      "#   0-2     screen mode: window, full screen, maximised\n"
      "#   3-4     text shown normally, at once (G61)       5-6    transitions on, off (G62)\n"
      "#   7-8     a click stops the voice, keeps it (G63)  9-10   image cache normal, small (G64)\n"
      "#   11-13   skip mode 0-2 (G65)                      14-18  right button's action 0-4 (G66)\n"
      "#   19-22   music, voice, effects, loop sounds on or off (G95-G98)\n"
      "#   23-27   sliders: master, music, voice, effects, loop sounds (G90-G94)\n"
      "#   28      voice test     29  window opacity slider (G67)     30  font chooser\n"
      "#   31      a switch only the scripts read (G68)\n"
      "#   32-47   mute the voices of voice_key 0-15 (G70-G85)\n"
      "#   48-63   four choices each of the variables of mirror_var (G86-G89)\n"
      "#   64 OK   65 cancel   66 defaults   67 back to the title   68 end the game   69-70 close\n"
      "#   71      automatic-speed slider (G69)   72  second voice folder on or off (G59)\n"
      "#   73-74   read text in colour 1, not (G54)      75-76  keep skipping at choices (G55)\n"
      "#   77-78   the wheel opens the page replay, the backlog (G56)\n"
      "#   79-80   sound muted, kept in the background (G57)   81  text-speed slider (G58)\n"
      "#   82      the text-window sample   83  window recolouring on or off (G49)\n"
      "#   84-86   window colour sliders red, green, blue (G48-G46)\n"
      "#   87      effect test   88  loop-sound test\n"
      "#   228-229 the pointer jumps onto choices and the yes button, or not (G60)\n"
      "# The speed buttons (90-99) and the voice filters' controls (100 and up) are placed by\n"
      "# TEXT_SPD, AUTO_SPD and FILTER_... lines of the _system definition text.\n",
      stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // --help anywhere on the line wins before every other check, even next to an unknown option or a
  // wrong count of arguments.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    }
  }
  // --fields counts only as the sole argument; with anything beside it, it falls to the
  // unknown-option check below and exits 2.
  if (argc == 2 && std::string(argv[1]) == "--fields") {
    ListFields();
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    // An argument of "-" plus at least one more character is an option, and none but the two above
    // exist, so each one is refused. A lone "-" is passed through as a path.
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
  // Checked before the description is read, so "mkconfig c.txt ./c.txt" exits 2 and leaves c.txt
  // as it was.
  if (KitSameFile(source, out)) {
    std::fprintf(stderr, "mkconfig: %s would replace its description\n", out.c_str());
    return 2;
  }
  std::vector<uint8_t> text;
  std::string why;
  // The reason comes from KitReadInputFile and follows the path, e.g. "cannot read empty.txt: is
  // empty", so each message names its input.
  if (!KitReadInputFile(source, &text, &why)) {
    std::fprintf(stderr, "mkconfig: cannot read %s: %s\n", source.c_str(), why.c_str());
    return 1;
  }
  std::vector<uint8_t> image;
  std::string error;
  // A description error is prefixed with the description's path rather than "mkconfig:". OUT has
  // not been touched at this point, so a bad line leaves it as it was.
  if (!BuildConfigImage(std::string(text.begin(), text.end()), &image, &error)) {
    std::fprintf(stderr, "%s: %s\n", source.c_str(), error.c_str());
    return 1;
  }
  // OUT is written only after the image has been built whole, in one span, replacing any earlier
  // file; failing to write exits 1.
  if (!KitReplaceFile(out, {{image.data(), image.size()}})) {
    std::fprintf(stderr, "mkconfig: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
