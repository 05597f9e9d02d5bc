// Title_uniq_state.h -- the reset of the dictionary and the picture select, for Title_uniq.cpp, the
// engine's reset (game/Reset.cpp) and the tests only: no other file of src/ includes it
// (tests/layering_check.sh).
#pragma once

#include "screens/Title_uniq.h"

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetTitleUniqState();
