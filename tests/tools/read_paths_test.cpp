// Every file the player reads, replaced by what a folder can hold besides what the engine wrote: a
// FIFO with no writer, a folder, a sparse file of 2 GiB. The sample game starts, opens the save
// screen, quick-loads with L and plays on; each run ends (within the runner's time limit) and
// leaves every other file of the game as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "../fixtures/Files.h"
#include "../fixtures/Player.h"
#include "../fixtures/SampleGame.h"

namespace fs = std::filesystem;

namespace {

// Every regular file below the folder with its bytes, but `skip` (and what lies below it).
std::map<std::string, std::string> Snapshot(const fs::path& root, const fs::path& skip) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path() == skip) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(ec)) files[fs::relative(it->path(), root).string()] = ReadFile(it->path());
  }
  return files;
}

enum Kind { kFifo, kFolder, kSparse };
const char* const kKindNames[] = {"FIFO", "folder", "2 GiB sparse file"};

// Puts the kind of file at path (whatever was there goes).
bool Plant(const fs::path& path, Kind kind) {
  std::error_code ec;
  fs::remove_all(path, ec);
  fs::create_directories(path.parent_path(), ec);
  switch (kind) {
    case kFifo:
      return mkfifo(path.c_str(), 0600) == 0;
    case kFolder:
      return fs::create_directory(path, ec);
    case kSparse:
      std::ofstream(path, std::ios::binary) << "x";
      fs::resize_file(path, uintmax_t(2) << 30, ec);
      return !ec;
  }
  return false;
}

TEST(ReadPaths, EveryEngineReadPathEndsAndTouchesNothingElse) {
  ToolSandbox box("readpaths");
  ASSERT_TRUE(box.ok());
  const fs::path game = box.root() / "game";
  const fs::path config = box.root() / "config";
  // Start-up; the save screen from the window menu (its page shows slot 1), closed with a right
  // click; L quick-loads the newest quick save; a few pages on.
  const PlayArgs play = PlayArgs()
                            .Frames(80)
                            .Input("30 menu セーブ\n45 click 640 300 right\n60 key l\n70 click 640 300 left\n")
                            .NoTrace()
                            .Prefix("timeout 300");
  // A first run leaves a game with saves in every place the table plants into, and the settings file.
  std::string error;
  ASSERT_TRUE(CopySampleGame(game, &error)) << error;
  const Played first = PlayGame(box, PlayArgs()
                                         .Name("first")
                                         .Frames(100)
                                         .Input("30 menu セーブ\n40 move 50 70\n42 click 50 70 left\n"
                                                "50 click 640 300 right\n70 key s\n")
                                         .NoTrace());
  ASSERT_EQ(first.status, 0) << first.Log();
  fs::path ini;
  for (const auto& e : fs::recursive_directory_iterator(config))
    if (e.path().extension() == ".ini" && ReadFile(e.path()).find("LATEST") != std::string::npos) ini = e.path();
  ASSERT_FALSE(ini.empty()) << "the game's settings file";
  for (const char* name : {"save/save00.sav", "save/save01.sav", "save/save91.sav"})
    ASSERT_TRUE(fs::is_regular_file(game / name)) << name;
  const fs::path pristine = box.root() / "pristine";
  fs::copy(game, pristine, fs::copy_options::recursive);
  fs::copy_file(ini, box.root() / "pristine.ini");

  const fs::path kPaths[] = {game / "save/save00.sav", game / "save/save01.sav", game / "save/save91.sav",
                             game / "_CONFIG.TVX",      game / "_FONTSET.TVX",     ini,
                             game / "tv_scr.tvx"};
  for (const fs::path& path : kPaths) {
    for (Kind kind : {kFifo, kFolder, kSparse}) {
      const std::string label = fs::relative(path, box.root()).string() + " as a " + kKindNames[kind];
      // The game as the first run left it, then the file replaced.
      fs::remove_all(game);
      fs::copy(pristine, game, fs::copy_options::recursive);
      fs::remove_all(ini);
      fs::copy_file(box.root() / "pristine.ini", ini);
      ASSERT_TRUE(Plant(path, kind)) << label;
      auto before = Snapshot(game, path);
      const Played played = PlayGame(box, play);
      // Without its script volume or its configuration the game may refuse to start (1); it
      // never hangs (124 from the time limit) or crashes.
      EXPECT_TRUE(played.status == 0 || played.status == 1)
          << label << ": status " << played.status << "\n" << played.Log();
      auto after = Snapshot(game, path);
      // What a run writes by design: the common data at its end (a damaged one kept aside first),
      // the glyph cache when it had none.
      for (const char* written : {"save/save00.sav", "save/save00.bak", "_FONTSET.TVX"}) {
        before.erase(written);
        after.erase(written);
      }
      std::string changed;
      for (const auto& [name, bytes] : after)
        if (!before.count(name) || before.at(name) != bytes) changed += " " + name;
      for (const auto& [name, bytes] : before)
        if (!after.count(name)) changed += " " + name + " (gone)";
      EXPECT_EQ(changed, "") << label << ": other files changed";
    }
  }
}

}  // namespace
