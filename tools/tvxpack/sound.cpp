// sound.cpp -- tvxpack's "sound" subcommand: writes a sound archive from files and folders.
//   tvxpack sound OUT [--version N] [--key HEX] [--store|--compress] INPUT...
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/Dxa.h"
#include "archive/DxaWriter.h"
#include "core/Sjis.h"
#include "kit/FileWrite.h"
#include "kit/Mixer.h"

namespace {

uint64_t FileTime(const struct timespec& t) {
  return (static_cast<uint64_t>(t.tv_sec) + 11644473600ull) * 10000000ull +
         static_cast<uint64_t>(t.tv_nsec) / 100;
}

// The archive being written; no input may be it.
std::string sOut;
bool sRefused = false;  // an input was the archive itself
std::string sWhy;       // why the last input could not be read
bool sNotSound = false;  // an input was no sound the player decodes (said already)

bool AddFile(const std::filesystem::path& disk, const std::string& inner, bool compress,
             std::vector<DxaWriterFile>* files) {
  if (KitSameFile(disk.string(), sOut)) {
    std::fprintf(stderr, "tvxpack: %s would replace its input %s\n", sOut.c_str(), disk.c_str());
    sRefused = true;
    return false;
  }
  DxaWriterFile f;
  std::vector<uint8_t> bytes;
  if (!KitReadInputFile(disk.string(), &bytes, &sWhy)) return false;
  // The player decodes every sound of an archive as Ogg Vorbis: anything else would be missing.
  if (std::string why; !KitOggVorbisPlays(bytes.data(), bytes.size(), &why)) {
    std::fprintf(stderr, "tvxpack: %s %s\n", disk.c_str(), why.c_str());
    sNotSound = true;
    return false;
  }
  f.path = Utf8ToSjis(inner);
  f.data = std::move(bytes);
  f.compress = compress;
  struct stat st;
  if (stat(disk.c_str(), &st) == 0) {
    f.creationTime = FileTime(st.st_ctim);
    f.lastWriteTime = FileTime(st.st_mtim);
  }
  files->push_back(std::move(f));
  return true;
}

// Every file below folder, in name order, under its path relative to the folder ("\" separated).
bool AddFolder(const std::filesystem::path& folder, bool compress, std::vector<DxaWriterFile>* files) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) found.push_back(it->path());
  if (ec) {
    sWhy = "cannot list the folder: " + ec.message();
    return false;
  }
  if (found.empty()) {
    sWhy = "is a folder with no files in it";
    return false;
  }
  std::sort(found.begin(), found.end());
  for (const auto& p : found) {
    std::string inner = std::filesystem::relative(p, folder).generic_string();
    std::replace(inner.begin(), inner.end(), '/', '\\');
    if (!AddFile(p, inner, compress, files)) {
      if (!sRefused && !sNotSound) sWhy = p.string() + ": " + sWhy;
      return false;
    }
  }
  return true;
}

}  // namespace

namespace {
void SoundUsage() {
  std::fputs("usage: tvxpack sound OUT [--version N] [--key HEX] [--store|--compress] INPUT...\n", stderr);
}
}  // namespace

int TvxpackSound(int argc, char** argv) {
  if (argc < 4) {
    SoundUsage();
    return 2;
  }
  const std::string out = argv[2];
  sOut = out;
  LoadArchiveKeys();  // the DXA_KEY setting, else the built-in key
  DxaWriteOptions options;
  options.key = gDxaKey;
  bool compress = true;
  std::vector<DxaWriterFile> files;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--store" || arg == "--compress") {
      compress = arg == "--compress";
      continue;
    }
    if (arg == "--version" || arg == "--key") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tvxpack: %s needs a value\n", arg.c_str());
        SoundUsage();
        return 2;
      }
      std::string value = argv[++i];
      if (arg == "--key") {
        if (!ParseArchiveKeyHex(value, &options.key)) {
          std::fputs("tvxpack: --key needs 24 hex digits for a sound archive\n", stderr);
          return 2;
        }
      } else if (value.size() != 1 || value[0] < '0' || value[0] > '5') {
        std::fputs("tvxpack: --version needs a number from 0 to 5\n", stderr);
        return 2;
      } else {
        options.version = value[0] - '0';
      }
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      std::fprintf(stderr, "tvxpack: unknown option %s\n", arg.c_str());
      SoundUsage();
      return 2;
    }
    std::error_code ec;
    bool ok = std::filesystem::is_directory(arg, ec)
                  ? AddFolder(arg, compress, &files)
                  : AddFile(arg, std::filesystem::path(arg).filename().string(), compress, &files);
    if (!ok) {
      if (sRefused) return 2;
      if (sNotSound) return 1;
      std::fprintf(stderr, "tvxpack: cannot read %s: %s\n", arg.c_str(), sWhy.c_str());
      return 1;
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "tvxpack: no inputs; %s not written\n", out.c_str());
    return 1;
  }
  std::vector<uint8_t> image;
  std::string error;
  if (!BuildDxaArchive(files, options, &image, &error)) {
    std::fprintf(stderr, "tvxpack: %s\n", error.c_str());
    return 1;
  }
  // A failed write leaves the old archive as it was.
  if (!KitReplaceFile(out, {{image.data(), image.size()}})) {
    std::fprintf(stderr, "tvxpack: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
