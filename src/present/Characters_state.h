// Characters_state.h -- the reset of the characters, the face and the layer objects, for
// Characters.cpp, the engine's reset (game/Reset.cpp) and the tests only: no other file of src/
// includes it (tests/layering_check.sh).
#pragma once

#include "present/Characters.h"

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetCharactersState();
