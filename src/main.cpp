// The `tolv` player: plays the game in the working folder, or in the folder it is given.
#include <cstdio>
#include <string>

#include "game/Init.h"
#include "game/Main.h"

namespace {

void Usage(FILE* to) {
  std::fputs(
      "usage: tolv [GAME_DIR]\n"
      "Plays the game in GAME_DIR; without it, in the current folder, or in the folder of the\n"
      "GAME_SET_DIR setting (section TOLV of the engine's INI file, ~/.config/tolv/Quindarrow.ini).\n"
      "The folder needs _CONFIG.TVX, tv_scr.tvx (holding the script _start) and tv_gra.tvx; build\n"
      "one with mkgame. TOLV_BACKEND=headless plays without a window. Only one copy plays at a time.\n"
      "Exit status: 0 the game ended, 1 it could not start or another copy plays (the reason on\n"
      "standard error), 2 bad usage.\n",
      to);
}

int BadUsage(const std::string& why) {
  std::fprintf(stderr, "tolv: %s\n", why.c_str());
  Usage(stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string gameDir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    }
    if (a.size() > 1 && a[0] == '-') return BadUsage("unknown option " + a);
    if (!gameDir.empty() || a.empty()) return BadUsage("one game folder only");
    gameDir = a;
  }
  if (!gameDir.empty()) {
    if (std::string why = GameFolderProblem(gameDir); !why.empty()) {
      std::fprintf(stderr, "tolv: %s: %s\n", gameDir.c_str(), why.c_str());
      return 1;
    }
    SetGameFolder(gameDir);
  }
  // The command line is handed over as it stands; the engine does not interpret it.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  const int result = ProgramMain(commandLine);
  // A start-up failure (no display, no game files) or a second copy that ends at once is not a
  // normal end for whoever started us.
  if (!gStartFailureReason.empty()) {
    std::fprintf(stderr, "tolv: %s\n", gStartFailureReason.c_str());
    return 1;
  }
  return gStartFailed ? 1 : result;
}
