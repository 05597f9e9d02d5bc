// View_state.h -- the gallery's picture index, for View.cpp, the engine's reset (game/Reset.cpp)
// and the tests only: no other file of src/ includes it (tests/layering_check.sh).
#pragma once
#include <string>
#include <vector>

#include "screens/View.h"

// Every gallery picture of `_view` in reading order, marks removed: position n is seen bit n.
extern std::vector<std::string> gCGIndex;

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetViewState();
