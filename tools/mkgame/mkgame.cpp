// mkgame -- builds a playable game folder from a game's source tree.
//   mkgame SOURCE_DIR OUT_DIR
// SOURCE_DIR holds:
//   config.txt     the game configuration description (the fields of `mkconfig --fields`)
//   scripts/*.txt  script sources, UTF-8 or Shift-JIS; the script's name is the file name
//                  without its extension ("_start.txt" is `_start`)
//   defs/*.txt     definition texts (`_sprset`, `_bgset`, `_system`...), compiled the same way
//   pictures/*.png pictures, encoded into the picture volume under their file names
// OUT_DIR receives _CONFIG.TVX, tv_scr.tvx and tv_gra.tvx. Compile errors are printed as
// FILE:LINE: message and make the exit status 1; nothing is packed then.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/ArchiveWriter.h"
#include "archive/Keys.h"
#include "archive/Picture.h"
#include "archive/PictureWriter.h"
#include "core/ConfigFile.h"
#include "core/Global.h"
#include "core/Sjis.h"
#include "script/Compile.h"
#include "script/Script.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> FilesWithExtension(const fs::path& dir, const std::string& ext) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file() && e.path().extension() == ext) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: mkgame SOURCE_DIR OUT_DIR\n", stderr);
    return 2;
  }
  const fs::path source = argv[1], out = argv[2];
  std::error_code ec;
  fs::create_directories(out, ec);
  int errors = 0;

  // Configuration: written first, since the compiler takes two of its values.
  CompilerSettings settings;
  settings.acceptUtf8 = true;
  {
    std::ifstream in(source / "config.txt", std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "mkgame: %s: cannot read\n", (source / "config.txt").c_str());
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> image;
    std::string error;
    if (!BuildConfigImage(text.str(), &image, &error)) {
      std::fprintf(stderr, "mkgame: %s: %s\n", (source / "config.txt").c_str(), error.c_str());
      return 1;
    }
    if (!WriteFile(out / "_CONFIG.TVX", image)) {
      std::fprintf(stderr, "mkgame: cannot write %s\n", (out / "_CONFIG.TVX").c_str());
      return 1;
    }
    ApplyConfigImage(image.data());
    settings.namePlateMode = gGameConfig[51];
    settings.implicitWaitMode = gGameConfig[92];
  }

  // Scripts and definition texts, into one script volume.
  std::vector<ScriptVolumeEntry> scripts;
  std::string current;
  CompilerState state;
  SetReportSink([&](int, std::string_view text) {
    std::fprintf(stderr, "%s:%d: %s\n", current.c_str(), state.sourceLine + 1, SjisToUtf8(text).c_str());
    ++errors;
  });
  std::vector<fs::path> sources = FilesWithExtension(source / "scripts", ".txt");
  for (const fs::path& p : FilesWithExtension(source / "defs", ".txt")) sources.push_back(p);
  for (const fs::path& p : sources) {
    current = p.string();
    std::vector<std::string> lines;
    if (!ReadSourceLines(p.string(), settings, &lines)) {
      std::fprintf(stderr, "mkgame: %s: cannot read\n", current.c_str());
      ++errors;
      continue;
    }
    state = CompilerState{};
    int32_t count = CompileSourceLines(state, lines, settings);
    scripts.push_back({Utf8ToSjis(p.stem().string()), BuildCompiledImage(state, static_cast<uint16_t>(count))});
  }
  SetReportSink(nullptr);

  // Pictures.
  std::vector<ArchiveInput> pictures;
  for (const fs::path& p : FilesWithExtension(source / "pictures", ".png")) {
    DecodedPicture picture;
    std::string error;
    if (!ReadPngPicture(p.string(), &picture, &error)) {
      std::fprintf(stderr, "mkgame: %s: %s\n", p.c_str(), error.c_str());
      ++errors;
      continue;
    }
    pictures.push_back({Utf8ToSjis(p.stem().string()),
                        EncodeArchiveImage(picture.bgra.data(), picture.width, picture.height,
                                           kPictureRunLength | kPictureDelta)});
  }
  if (errors > 0) return 1;

  std::string error;
  if (!WriteScriptVolume((out / "tv_scr.tvx").string(), scripts, kDefaultScriptKey, &error) ||
      !WriteArchive((out / "tv_gra.tvx").string(), ArchiveFamily::Picture, pictures, kDefaultScriptKey, &error)) {
    std::fprintf(stderr, "mkgame: %s\n", error.c_str());
    return 1;
  }
  std::printf("mkgame: %s: %zu scripts, %zu pictures\n", out.c_str(), scripts.size(), pictures.size());
  return 0;
}
