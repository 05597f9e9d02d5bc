// ScriptVars_state.h -- the reset of the random numbers, for ScriptVars.cpp and the tests only: no
// other unit of the engine includes it (tests/layering_check.sh).
#pragma once

#include "script/Script.h"

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetScriptVarsState();
