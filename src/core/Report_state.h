// Report_state.h -- the reset of the report sink and count, for Report.cpp, the engine's reset
// (game/Reset.cpp) and the tests only: no other file of src/ includes it (tests/layering_check.sh).
#pragma once

#include "core/Report.h"

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetReportState();
