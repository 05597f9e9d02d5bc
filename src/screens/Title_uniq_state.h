// Title_uniq_state.h -- the reset of the dictionary and the picture select, for Title_uniq.cpp and
// the tests only: no other unit of the engine includes it (tests/layering_check.sh).
#pragma once

#include "screens/Title_uniq.h"

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetTitleUniqState();
