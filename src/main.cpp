// The `tolv` player: plays the game in the working folder.
#include <string>

#include "game/Init.h"
#include "game/Main.h"

int main(int argc, char** argv) {
  // The command line is handed over as it stands; the engine does not interpret it.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  const int result = ProgramMain(commandLine);
  // A start-up failure (no display, no game files) is not a normal end for whoever started us.
  return gStartFailed ? 1 : result;
}
