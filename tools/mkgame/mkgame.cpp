// mkgame -- builds a playable game folder from a game's source tree.
//   mkgame SOURCE_DIR OUT_DIR
// SOURCE_DIR holds:
//   config.txt     the game configuration description (the fields of `mkconfig --fields`)
//   scripts/*.txt  script sources, UTF-8 or Shift-JIS; the script's name is the file name
//                  without its extension ("_start.txt" is `_start`)
//   defs/*.txt     definition texts (`_sprset`, `_bgset`, `_system`...), compiled the same way
//   pictures/*.png pictures, encoded into the picture volume under their file names
//   pictures/generate  a program run as `generate TEMP_DIR` that makes more pictures (*.png),
//                  and pictures the kit loads from files (*.BMP, such as PANIC.BMP), which are
//                  copied into OUT_DIR as they are
//   sounds/voice/*.ogg, sounds/se/*.ogg  voices and effects, packed into the sound archives
//                  tv_cv.tvx and tv_se.tvx; sounds/music/M*.wav (16-bit PCM) become streamed
//                  music entries of tv_bgm.tvx
//   sounds/generate  a program run as `generate TEMP_DIR` that makes more sounds, laid out in
//                  TEMP_DIR as under sounds/
//   movies/*.mpg   MPEG movies, packed into the movie archive tv_anim.tvx under their file names
//   movies/generate  a program run as `generate TEMP_DIR` that makes more movies (*.mpg)
// OUT_DIR receives _CONFIG.TVX, tv_scr.tvx, tv_gra.tvx and the sound archives. Compile errors are
// printed as FILE:LINE: message and make the exit status 1; nothing is packed then.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/ArchiveWriter.h"
#include "archive/DxaWriter.h"
#include "archive/Keys.h"
#include "archive/Picture.h"
#include "archive/PictureWriter.h"
#include "core/ConfigFile.h"
#include "core/Global.h"
#include "core/Sjis.h"
#include "kit/FileWrite.h"
#include "present/Wady.h"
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

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes);

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Runs one of the game's asset generators into a fresh temporary folder; empty on failure.
fs::path RunGenerator(const fs::path& generator) {
  char tmpl[] = "/tmp/mkgame-assets-XXXXXX";
  if (!mkdtemp(tmpl)) return {};
  std::string program = generator.string(), folder = tmpl;
  char* argv[] = {program.data(), folder.data(), nullptr};
  pid_t pid;
  int status = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) < 0 ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    return {};
  }
  return folder;
}

// Runs `dir`/generate when the folder has one: *made is the folder it filled, empty when there is
// no generator. false (and a message) when the generator failed.
bool RunFolderGenerator(const fs::path& dir, fs::path* made) {
  made->clear();
  if (!fs::exists(dir / "generate")) return true;
  *made = RunGenerator(dir / "generate");
  if (!made->empty()) return true;
  std::fprintf(stderr, "mkgame: %s failed\n", (dir / "generate").c_str());
  return false;
}

// Packs every .ogg of the folders into a sound archive at `out` (nothing when there are none).
bool PackSoundArchive(const std::vector<fs::path>& dirs, const fs::path& out, std::string* error) {
  std::vector<DxaWriterFile> files;
  for (const fs::path& dir : dirs)
    for (const fs::path& p : FilesWithExtension(dir, ".ogg"))
      files.push_back({Utf8ToSjis(p.filename().string()), ReadBytes(p)});
  if (files.empty()) return true;
  std::vector<uint8_t> image;
  if (!BuildDxaArchive(files, DxaWriteOptions{}, &image, error)) return false;
  return WriteFile(out, image) || (*error = "cannot write " + out.string(), false);
}

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  return KitReplaceFile(path.string(), {{bytes.data(), bytes.size()}});
}

void Usage(FILE* to) {
  std::fputs(
      "usage: mkgame SOURCE_DIR OUT_DIR\n"
      "Builds a game folder OUT_DIR from SOURCE_DIR: config.txt (the fields of mkconfig --fields),\n"
      "scripts/*.txt and defs/*.txt (script sources and definition texts; the file name is the\n"
      "script's name), pictures/*.png, sounds/voice/*.ogg, sounds/se/*.ogg, sounds/music/*.wav,\n"
      "movies/*.mpg, and the programs pictures/generate, sounds/generate and movies/generate that\n"
      "make more of them. Writes _CONFIG.TVX, tv_scr.tvx, tv_gra.tvx and, when there are sounds\n"
      "and movies, tv_cv.tvx, tv_se.tvx, tv_bgm.tvx and tv_anim.tvx. Errors are printed as\n"
      "FILE:LINE: message; nothing is packed then.\n",
      to);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    }
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "mkgame: unknown option %s\n", a.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (argc != 3) {
    Usage(stderr);
    return 2;
  }
  const fs::path source = argv[1], out = argv[2];
  std::error_code ec;
  // Nothing is made for a source that is not there.
  if (!fs::is_directory(source, ec)) {
    std::fprintf(stderr, "mkgame: %s: not a folder\n", source.c_str());
    return 1;
  }
  if (!fs::is_regular_file(source / "config.txt", ec)) {
    std::fprintf(stderr, "mkgame: %s: cannot read\n", (source / "config.txt").c_str());
    return 1;
  }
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
    scripts.push_back({ArchiveEntryName(p.string()), BuildCompiledImage(state, static_cast<uint16_t>(count))});
  }
  SetReportSink(nullptr);

  // Pictures.
  std::vector<ArchiveInput> pictures;
  std::vector<fs::path> pngs = FilesWithExtension(source / "pictures", ".png");
  fs::path madePictures;
  if (!RunFolderGenerator(source / "pictures", &madePictures)) return 1;
  for (const fs::path& p : FilesWithExtension(madePictures, ".png")) pngs.push_back(p);
  for (const fs::path& p : FilesWithExtension(madePictures, ".BMP")) {
    if (!fs::copy_file(p, out / p.filename(), fs::copy_options::overwrite_existing, ec)) {
      std::fprintf(stderr, "mkgame: cannot write %s\n", (out / p.filename()).c_str());
      ++errors;
    }
  }
  for (const fs::path& p : pngs) {
    DecodedPicture picture;
    std::string error;
    if (!ReadPngPicture(p.string(), &picture, &error)) {
      std::fprintf(stderr, "mkgame: %s: %s\n", p.c_str(), error.c_str());
      ++errors;
      continue;
    }
    pictures.push_back({ArchiveEntryName(p.string()),
                        EncodeArchiveImage(picture.bgra.data(), picture.width, picture.height,
                                           kPictureRunLength | kPictureDelta)});
  }
  if (!madePictures.empty()) fs::remove_all(madePictures, ec);
  if (errors > 0) return 1;

  std::string error;
  // Sounds: the game's own files, and those its generator makes at build time.
  std::vector<fs::path> soundDirs = {source / "sounds"};
  fs::path madeSounds;
  if (!RunFolderGenerator(source / "sounds", &madeSounds)) return 1;
  if (!madeSounds.empty()) soundDirs.push_back(madeSounds);
  std::vector<ArchiveInput> music;
  std::vector<fs::path> voices, effects;
  for (const fs::path& dir : soundDirs) {
    voices.push_back(dir / "voice");
    effects.push_back(dir / "se");
    for (const fs::path& p : FilesWithExtension(dir / "music", ".wav")) {
      std::vector<int16_t> pcm;
      int channels = 0;
      uint32_t rate = 0;
      if (!ReadWavPcm16(ReadBytes(p), &pcm, &channels, &rate, &error)) {
        std::fprintf(stderr, "mkgame: %s: %s\n", p.c_str(), error.c_str());
        ++errors;
        continue;
      }
      music.push_back({ArchiveEntryName(p.string()), EncodeWady(pcm.data(), pcm.size() / channels, channels, rate, 0)});
    }
  }
  bool ok = errors == 0 && PackSoundArchive(voices, out / "tv_cv.tvx", &error) &&
            PackSoundArchive(effects, out / "tv_se.tvx", &error) &&
            (music.empty() || WriteArchive((out / "tv_bgm.tvx").string(), ArchiveFamily::Bgm, music,
                                           kDefaultScriptKey, &error));
  if (!madeSounds.empty()) fs::remove_all(madeSounds, ec);
  if (!ok) {
    if (!error.empty()) std::fprintf(stderr, "mkgame: %s\n", error.c_str());
    return 1;
  }
  // Movies.
  std::vector<fs::path> mpgs = FilesWithExtension(source / "movies", ".mpg");
  fs::path madeMovies;
  if (!RunFolderGenerator(source / "movies", &madeMovies)) return 1;
  for (const fs::path& p : FilesWithExtension(madeMovies, ".mpg")) mpgs.push_back(p);
  std::vector<ArchiveInput> movies;
  for (const fs::path& p : mpgs) movies.push_back({ArchiveEntryName(p.string()), ReadBytes(p)});
  if (!madeMovies.empty()) fs::remove_all(madeMovies, ec);
  if (!movies.empty() &&
      !WriteArchive((out / "tv_anim.tvx").string(), ArchiveFamily::Movie, movies, kDefaultScriptKey, &error)) {
    std::fprintf(stderr, "mkgame: %s\n", error.c_str());
    return 1;
  }
  if (!WriteScriptVolume((out / "tv_scr.tvx").string(), scripts, kDefaultScriptKey, &error) ||
      !WriteArchive((out / "tv_gra.tvx").string(), ArchiveFamily::Picture, pictures, kDefaultScriptKey, &error)) {
    std::fprintf(stderr, "mkgame: %s\n", error.c_str());
    return 1;
  }
  std::printf("mkgame: %s: %zu scripts, %zu pictures\n", out.c_str(), scripts.size(), pictures.size());
  return 0;
}
