// Gamemain_state.h -- the key bytes of this and the last frame, for Gamemain.cpp, the engine's
// reset (game/Reset.cpp) and the tests only: no other file of src/ includes it
// (tests/layering_check.sh).
#pragma once
#include <array>
#include <cstdint>

#include "game/Gamemain.h"

extern std::array<std::array<uint8_t, 256>, 2> gKeyStates;  // key bytes (0/1) of this and the last frame
extern int32_t gKeyStateIndex;   // 0 or 1: the buffer of this frame
// What took the pointer's moves at the last poll: the confirm panel's type << 8 | the overlay.
extern int32_t gPointerTaker;

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetGamemainState();
