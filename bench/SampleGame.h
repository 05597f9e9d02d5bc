// The sample game built by mkgame into a private folder of its own, for the benchmarks that play it.
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Made once by mkgame; the folder is removed at exit.
struct SampleGameFolder {
  std::string folder;  // the private folder, empty when none could be made
  std::string game;    // the game in it, empty when it did not build

  explicit SampleGameFolder(const std::string& prefix) {
    std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
    if (!mkdtemp(tmpl.data())) return;
    folder = tmpl;
    const std::string cmd = std::string(TOLV_BIN_DIR "/mkgame demo '") + folder + "/game' >/dev/null 2>&1";
    if (std::system((std::string("cd '") + TOLV_SOURCE_DIR + "' && " + cmd).c_str()) == 0) game = folder + "/game";
  }
  ~SampleGameFolder() {
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  SampleGameFolder(const SampleGameFolder&) = delete;
  SampleGameFolder& operator=(const SampleGameFolder&) = delete;
};
