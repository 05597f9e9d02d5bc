// Script_state.h -- the interpreter's read position and block skipping, for Script.cpp, the
// engine's reset (game/Reset.cpp) and the tests only: no other file of src/ includes it
// (tests/layering_check.sh).
#pragma once
#include <cstdint>

#include "script/Script.h"

// Where operands are read: one code offset shared by every slot, the evaluator and the option scan.
extern int32_t gReadPosition;

extern int32_t gBlockSkip;   // 0 run; 1 skip the next record or block; 2 the last "{" was skipped

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetScriptState();
