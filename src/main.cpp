// The `tolv` player: plays the game in the working folder.
#include <cstdio>
#include <cstring>
#include <string>

#include "game/Init.h"
#include "game/Main.h"

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(
        "usage: tolv\n"
        "Plays the game in the current folder, or in the folder of the GAME_SET_DIR setting (section\n"
        "TOLV of the engine's INI file, ~/.config/tolv/Quindarrow.ini). The folder needs _CONFIG.TVX,\n"
        "tv_scr.tvx (holding the script _start) and tv_gra.tvx; build one with mkgame.\n"
        "TOLV_BACKEND=headless plays without a window. Only one copy plays at a time.\n"
        "Exit status: 0 the game ended, 1 it could not start (the reason on standard error).\n",
        stdout);
    return 0;
  }
  // The command line is handed over as it stands; the engine does not interpret it.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  const int result = ProgramMain(commandLine);
  if (!gStartFailureReason.empty()) std::fprintf(stderr, "tolv: %s\n", gStartFailureReason.c_str());
  // A start-up failure (no display, no game files) is not a normal end for whoever started us.
  return gStartFailed ? 1 : result;
}
