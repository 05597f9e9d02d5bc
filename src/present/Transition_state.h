// Transition_state.h -- the reset of the running transition, for Transition.cpp and the tests only:
// no other unit of the engine includes it (tests/layering_check.sh).
#pragma once

#include "present/Transition.h"

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetTransitionState();
