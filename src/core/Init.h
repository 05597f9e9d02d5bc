// Init.h -- configuration loading and the start-up sequence.
#pragma once
#include <string>

// Selects the working folder and reads the game's configuration.
void LoadConfiguration();
// Prepares the game after the kit's set-up; any start-up failure sets gQuitRequested.
void InitGame();

// A disk folder that replaces the registry's GAME_SET_DIR as the working folder (set by the
// headless runner for the game folder it was given); empty: the registry decides.
extern std::string gGameDirOverride;

// Resets the game variables to their configured start values (new game, GAMEINIT).
void ResetGameVariables();
