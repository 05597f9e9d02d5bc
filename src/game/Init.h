// Init.h -- configuration loading and the start-up sequence.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Selects the working folder and reads the game's configuration: `_CONFIG.TVX` (ConfigFile.h)
// and the player's values under the game's registry key.
void LoadConfiguration();
// Prepares the game after the kit's set-up; any start-up failure sets gQuitRequested. Installs the
// engine's hooks first.
void InitGame();
// Gives the composer, the background and the graphics rebuild every hook of the units above them:
// the screens and layers they draw, the seen-picture mark, the rebuild steps. A second call
// changes nothing.
void InstallEngineHooks();
// Puts every unit of the engine back as the program loads it (variables, screens, caches, the
// pictures and sounds they hold) and installs the hooks again: a test starts from it as the
// player starts from its load. The kit below is left as it is.
void ResetEngineState();
// 1 when start-up failed (no kit, no archives, no `_start`): the player then exits with status 1.
extern int32_t gStartFailed;
// Why the player did not play, in words for standard error (UTF-8): a failed start-up names the
// folder and the file it missed, and a second copy says that one already runs; empty otherwise.
// The player's own message box keeps its text; this is only for whoever started the program.
extern std::string gStartFailureReason;
// 1 once start-up has found the game (its archives and `_start`). Nothing is written into the
// working folder before: a start in a folder that is no game leaves it as it was.
extern int32_t gGameFound;

// Why dir cannot be the game folder ("no such folder", "not a folder", "cannot read the folder:
// ..."), or empty when it can; the player and the runner check a folder they are given with it.
std::string GameFolderProblem(const std::string& dir);
// Plays the game in dir (a relative one taken from the current folder) instead of the folder of
// the GAME_SET_DIR setting.
void SetGameFolder(const std::string& dir);

// Longest registry FONT_NAME taken, in bytes; a longer one reads as unset.
inline constexpr size_t kFontNameMax = 31;
