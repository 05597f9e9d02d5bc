// tvxpack -- writes the engine's archive volumes from files on disk.
//   tvxpack SUBCOMMAND OUT [--key HEX] [--kind K] [--line-base N] INPUT...
// See Usage() for the subcommands and how entry names, kinds and line bases are chosen.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/ArchiveWriter.h"
#include "archive/Picture.h"
#include "archive/PictureWriter.h"
#include "core/Sjis.h"
#include "kit/FileWrite.h"
#include "kit/Mixer.h"
#include "present/Wady.h"
#include "script/Bytecode.h"
#include "../ToolArgs.h"

// sound.cpp: the "sound" subcommand; list.cpp: "list".
int TvxpackSound(int argc, char** argv);
// Both subcommands get main's whole argc and argv, so their own arguments start at argv[2] (OUT or
// ARCHIVE). "sound" parses its options itself, and its --key takes 24 hex digits where the script
// key here takes 26.
int TvxpackList(int argc, char** argv);

namespace {

// Goes to stdout for --help, which exits 0, and to stderr on every usage error, which exits 2.
void Usage(FILE* to) {
  std::fputs(
      "usage: tvxpack SUBCOMMAND OUT [OPTIONS] INPUT...\n"
      "       tvxpack list ARCHIVE\n"
      "Writes an engine archive volume OUT holding the INPUT files, in the order given; OUT is\n"
      "replaced only when the whole volume is written, and never when it is one of the INPUTs.\n"
      "\"list\" prints the entries of an engine or sound archive: name, size in bytes, kind.\n"
      "\n"
      "Subcommands (the usual volume names in brackets):\n"
      "  script   compiled script images, scrambled with the script key\n"
      "           [tv_scr.tvx, tv_scr2.tvx, tv_scr3.tvx]; each record's line base is the sum of\n"
      "           the source line counts of the images before it\n"
      "  picture  picture entries, stored as given [tv_gra.tvx, tv_gra2.tvx .. tv_gra10.tvx];\n"
      "           .png inputs are encoded into picture entries (here and for append kind 1)\n"
      "  append   patch entries, stored plain [tv_apnd1.tvx .. tv_apnd9.tvx]; the kind comes from\n"
      "           the extension: .cmp script (0), .ogg voice (2), .mpg movie (7), else picture (1)\n"
      "  jpeg     JPEG pictures [tv_jpg.tvx]\n"
      "  bgm      music streams named M01, M02 ... [tv_bgm.tvx]\n"
      "  movie    MPEG movies [tv_anim.tvx]\n"
      "  sound    sound archives [tv_cv.tvx, tv_cv2.tvx .., tv_se.tvx .., tv_ogm.tvx]: an INPUT file\n"
      "           goes to the root under its own name, an INPUT folder's files under their\n"
      "           paths inside it; options --version N (0 to 5, default 5), --key HEX (24 hex\n"
      "           digits; default the DXA_KEY setting, else the built-in key), --store and\n"
      "           --compress (default) for the inputs that follow\n"
      "\n"
      "Entry names: the input's file name without its last extension, upper-cased, stored in\n"
      "Shift-JIS (bg01.pic -> BG01, _start.cmp -> _START, 駅.cmp -> 駅).\n"
      "\n"
      "Options (they apply to the inputs that follow them):\n"
      "  --key HEX        script key as 26 hex digits (default: the SCRIPT_KEY setting of the\n"
      "                   engine's INI file, else the built-in default key)\n"
      "  --kind K         append: the kind of the following inputs (0 script, 1 picture, 2 voice,\n"
      "                   7 movie) instead of the one from the extension\n"
      "  --line-base N    append: the following script inputs start at read-text line N, each\n"
      "                   next one after the source lines of the one before\n"
      "  --stages N       .png inputs: the stages after LZ, 0 none, 64 run-length, 128 delta,\n"
      "                   192 both (default 192)\n"
      "  --empty          write OUT even with no INPUT (a game needs tv_gra.tvx though it has no\n"
      "                   pictures); without it no INPUT is an error\n"
      "  --help           this text\n"
      "Music is packed as M and its number in two digits or more, the name @MUSIC n looks for\n"
      "(M1.wdy and M001.wdy -> M01); any other name is written with a warning: no @MUSIC plays it.\n"
      "Every input is checked before anything is written: a picture entry (or .png) decodes, a\n"
      "JPEG decodes, music is a WADY stream the player takes (wadyenc makes them), a movie is\n"
      "MPEG, a voice (and every file of a sound archive) is Ogg Vorbis that decodes to sound as\n"
      "the player decodes it (an MP3, a WAV or an Ogg Opus file is refused), a script is a\n"
      "compiled image.\n"
      "Exit status: 0 written, 1 an input could not be read or OUT not written, 2 bad usage.\n",
      to);
}

// The last extension of a path, lower-case ("dir/op.MPG" -> ".mpg"); empty when there is none.
std::string Extension(const std::string& path) {
  // Only '/' counts as a separator, and the directory part is cut off first so that a dot in it is
  // not taken as the extension: "a.b/c" gives base "c" and no extension. Because dot must be above
  // 0, a name that starts with its only dot (".ogg") has no extension either.
  size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  std::string ext;
  if (dot != std::string::npos && dot > 0)
    for (char c : base.substr(dot)) ext.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  return ext;
}

// The extension arrives already lower-cased, so ".CMP" matches too. Any other extension, including
// none and ".png", falls back to picture. This is used only while no --kind has been given.
int8_t KindFromExtension(const std::string& ext) {
  if (ext == ".cmp") return kAppendScript;
  if (ext == ".ogg") return kAppendOgg;
  if (ext == ".mpg" || ext == ".mpeg") return kAppendMovie;
  return kAppendPicture;
}

// Whether the bytes begin an MPEG program or video stream (the movies the engine plays).
bool LooksLikeMpeg(const std::vector<uint8_t>& d) {
  // Checks for the start code 00 00 01 followed by a pack header (BA) or a sequence header (B3).
  // Only the first four bytes are checked, so it is a cheap signature test, not a full decode.
  return d.size() >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 1 && (d[3] == 0xBA || d[3] == 0xB3);
}

// Why the input cannot be the entry it is packed as (what the player would fail to read), or
// empty when it can.
std::string EntryProblem(ArchiveFamily family, int8_t kind, const std::vector<uint8_t>& data) {
  // A scratch target: the decoded pixels are thrown away, and only whether decoding succeeds
  // matters.
  DecodedPicture picture;
  std::string why;
  switch (family) {
    case ArchiveFamily::Script:
      return CheckCompiledImage(data.data(), data.size(), &why) ? ""
             : "is not a compiled script the engine can load: " + why;
    case ArchiveFamily::Picture:
      return DecodeArchiveImageBytes(data.data(), data.size(), &picture)
                 ? ""
                 : "is not a picture entry the player can decode (give a .png, or an entry tvxpack wrote)";
    case ArchiveFamily::Jpeg:
      return DecodeJpegImageBytes(data.data(), data.size(), &picture) ? "" : "is not a JPEG picture the player can decode";
    case ArchiveFamily::Bgm: {
      WadyHeader h;
      if (!ReadWadyHeader(data.data(), data.size(), &h)) return "is not a music stream (wadyenc makes one from a .wav)";
      const char* bad = CheckWadyHeader(h, data.size());
      return bad ? std::string(": ") + bad : "";
    }
    case ArchiveFamily::Movie: return LooksLikeMpeg(data) ? "" : "is not an MPEG movie";
    case ArchiveFamily::Append:
      // Each append kind is checked as the family it stands for, through recursion with a kind of
      // 0, which those families ignore. A kind given with --kind that none of these four branches
      // matches, such as 5, is not checked.
      if (kind == kAppendPicture) return EntryProblem(ArchiveFamily::Picture, 0, data);
      if (kind == kAppendScript) return EntryProblem(ArchiveFamily::Script, 0, data);
      if (kind == kAppendMovie) return EntryProblem(ArchiveFamily::Movie, 0, data);
      if (kind == kAppendOgg) return KitOggVorbisPlays(data.data(), data.size(), &why) ? "" : why;
      return "";
    default: return "";
  }
}

// Maps the subcommand names to families. "list" and "sound" are sent off before this table is
// searched.
struct Family {
  const char* name;
  ArchiveFamily family;
};
const Family kFamilies[] = {
    {"script", ArchiveFamily::Script}, {"picture", ArchiveFamily::Picture}, {"append", ArchiveFamily::Append},
    {"jpeg", ArchiveFamily::Jpeg},     {"bgm", ArchiveFamily::Bgm},         {"movie", ArchiveFamily::Movie},
};

}  // namespace

int main(int argc, char** argv) {
  // --help is looked for anywhere before any other parsing, so "tvxpack script out.tvx --help"
  // prints the usage and exits 0 without writing.
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      Usage(stdout);
      return 0;
    }
  }
  // The subcommand and OUT must not start with '-'. Without this check, "tvxpack script --key X
  // out" would take "--key" as OUT.
  for (int i = 1; i < argc && i < 3; i++) {
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "tvxpack: unknown option %s (the subcommand and OUT come first)\n", argv[i]);
      Usage(stderr);
      return 2;
    }
  }
  if (argc < 3) {
    Usage(stderr);
    return 2;
  }
  std::string sub = argv[1];
  if (sub == "list") return TvxpackList(argc, argv);
  if (sub == "sound") return TvxpackSound(argc, argv);
  const Family* family = nullptr;
  for (const Family& f : kFamilies)
    if (sub == f.name) family = &f;
  if (!family) {
    std::fprintf(stderr, "tvxpack: unknown subcommand \"%s\"\n", sub.c_str());
    Usage(stderr);
    return 2;
  }
  std::string out = argv[2];

  // The key is read for every family and passed to WriteArchive as well. A later --key replaces
  // it, for all inputs.
  bool malformed;
  ScriptKey key = ReadScriptKeySetting(&malformed);
  if (malformed) std::fputs("tvxpack: SCRIPT_KEY setting is not 26 hex digits; using the default key\n", stderr);

  std::vector<ArchiveInput> inputs;
  long kind = 0;
  bool kindGiven = false;  // else the kind comes from the extension
  uint32_t lineBase = 0;
  // The options are parsed in the same loop as the inputs, so each one holds for the inputs after
  // it, up to the next change.
  uint8_t stages = kPictureRunLength | kPictureDelta;  // for .png inputs
  bool emptyWanted = false;
  for (int i = 3; i < argc; i++) {
    std::string arg = argv[i];
    // Unlike the other options, its position does not matter.
    if (arg == "--empty") {
      emptyWanted = true;
      continue;
    }
    if (arg == "--key" || arg == "--kind" || arg == "--line-base" || arg == "--stages") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tvxpack: %s needs a value\n", arg.c_str());
        Usage(stderr);
        return 2;
      }
      const char* value = argv[++i];
      long n = 0;
      if (arg == "--key") {
        auto k = ParseScriptKeyHex(value);
        if (!k) {
          std::fputs("tvxpack: --key needs 26 hex digits\n", stderr);
          return 2;
        }
        key = *k;
      } else if (arg == "--stages") {
        // The mask refuses any bit other than the two stage bits: 192 passes, while 65 leaves bit
        // 0 set and is refused.
        if (!ParseNumber(value, 0, 255, &n) || (n & ~(kPictureRunLength | kPictureDelta))) {
          std::fputs("tvxpack: --stages needs 0, 64, 128 or 192\n", stderr);
          return 2;
        }
        stages = static_cast<uint8_t>(n);
      } else if (arg == "--kind") {
        if (!ParseNumber(value, -128, 127, &n)) {
          std::fputs("tvxpack: --kind needs a number from -128 to 127\n", stderr);
          return 2;
        }
        kind = n;
        kindGiven = true;
      } else {
        if (!ParseNumber(value, 0, 0x7FFFFFFF, &n)) {
          std::fputs("tvxpack: --line-base needs a number from 0\n", stderr);
          return 2;
        }
        lineBase = static_cast<uint32_t>(n);
      }
      continue;
    }
    // Only "--" options are refused. A single-dash word such as "-x" falls through and is read as
    // an input path.
    if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      std::fprintf(stderr, "tvxpack: unknown option %s\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
    // Checked for each input before it is read, so no input can be the volume this run replaces.
    if (KitSameFile(arg, out)) {
      std::fprintf(stderr, "tvxpack: %s would replace its input %s\n", out.c_str(), arg.c_str());
      return 2;
    }
    ArchiveInput input;
    std::string why;
    // A compiled image is bounded by what a script can be; other entries by what an entry can hold.
    const uint64_t most = sub == "script" ? kMaxScriptFileBytes : kKitInputFileMax;
    if (!KitReadInputFile(arg, &input.data, &why, false, most)) {
      std::fprintf(stderr, "tvxpack: cannot read %s: %s\n", arg.c_str(), why.c_str());
      return 1;
    }
    std::string ext = Extension(arg);
    input.name = ArchiveEntryName(arg);
    // A given --kind also applies to the non-append families, but there it changes nothing:
    // EntryProblem and pictureEntry look at the kind only for append.
    input.kind = kindGiven ? static_cast<int8_t>(kind) : KindFromExtension(ext);
    bool pictureEntry = family->family == ArchiveFamily::Picture ||
                        (family->family == ArchiveFamily::Append && input.kind == kAppendPicture);
    if (pictureEntry && ext == ".png") {
      DecodedPicture png;
      if (!ReadPngPicture(arg, &png, &why)) {
        std::fprintf(stderr, "tvxpack: %s is not a PNG picture: %s\n", arg.c_str(), why.c_str());
        return 1;
      }
      input.data = EncodeArchiveImage(png.bgra.data(), png.width, png.height, stages);
    }
    if (family->family == ArchiveFamily::Bgm) {
      // Packed under the name the player looks for: M1 and M001 are played as M01.
      if (std::string played = MusicEntryNameFor(input.name); !played.empty())
        input.name = played;
      else
        std::fprintf(stderr, "tvxpack: warning: music entry %s (from %s) is not named M and a number from 1; "
                     "@MUSIC cannot play it\n", SjisToUtf8(input.name).c_str(), arg.c_str());
    }
    // Any bad input ends the run before anything is written, so OUT keeps its old contents.
    if (std::string problem = EntryProblem(family->family, input.kind, input.data); !problem.empty()) {
      std::fprintf(stderr, "tvxpack: %s%s%s\n", arg.c_str(), problem[0] == ':' ? "" : " ", problem.c_str());
      return 1;
    }
    if (family->family == ArchiveFamily::Append && input.kind == kAppendScript) {
      input.lineBase = lineBase;
      // Bytes 12–13 are read as a little-endian 16-bit count. With --line-base 100 and a first
      // image that counts 0x0150 (336), the next script gets 436. An image shorter than the header
      // does not move the base.
      if (input.data.size() >= kImageHeaderSize) lineBase += input.data[12] | (input.data[13] << 8);
    }
    inputs.push_back(std::move(input));
  }

  // --empty allows a volume with no entries. Otherwise no inputs is an error, and OUT is left
  // untouched.
  if (inputs.empty() && !emptyWanted) {
    std::fprintf(stderr, "tvxpack: no inputs; %s not written (--empty writes a volume with no entries)\n",
                 out.c_str());
    return 1;
  }
  std::string error;
  bool ok;
  // Script volumes take only name and data, so the kind and lineBase set above are not passed to
  // WriteScriptVolume.
  if (family->family == ArchiveFamily::Script) {
    std::vector<ScriptVolumeEntry> scripts;
    // The data is moved out of inputs, which is not used after this point.
    for (ArchiveInput& in : inputs) scripts.push_back({in.name, std::move(in.data)});
    ok = WriteScriptVolume(out, scripts, key, &error);
  } else {
    ok = WriteArchive(out, family->family, inputs, key, &error);
  }
  // The writer fills in error, and the exit status 1 means OUT was not written.
  if (!ok) {
    std::fprintf(stderr, "tvxpack: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
