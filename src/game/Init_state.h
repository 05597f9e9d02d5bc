// Init_state.h -- the game folder the headless runner names, for Init.cpp, the engine's reset
// (game/Reset.cpp), the headless runner (tools/tolv-run.cpp) and the tests only: no other file of
// src/ includes it (tests/layering_check.sh).
#pragma once
#include <string>

#include "game/Init.h"

// A disk folder that replaces the registry's GAME_SET_DIR as the working folder (set by the
// headless runner for the game folder it was given); empty: the registry decides.
extern std::string gGameDirOverride;

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetInitState();
