// Log_state.h -- how far back the backlog screens stand, for Log.cpp, the engine's reset
// (game/Reset.cpp) and the tests only: no other file of src/ includes it (tests/layering_check.sh).
#pragma once

#include "screens/Log.h"

extern int gBacklogStep;  // pages (page replay) or lines (text backlog) back from the newest, from 1

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetLogState();
