// Compile_state.h -- the reset of the scripts a compile run knows by name, for Compile.cpp, the
// engine's reset (game/Reset.cpp) and the tests only: no other file of src/ includes it
// (tests/layering_check.sh).
#pragma once

#include "script/Compile.h"

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetCompileState();
