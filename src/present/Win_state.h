// Win_state.h -- the window's nine-slice picture and its picture's width, for Win.cpp, the engine's
// reset (game/Reset.cpp) and the tests only: no other file of src/ includes it
// (tests/layering_check.sh).
#pragma once
#include <cstdint>

#include "present/Win.h"

extern int32_t gNineSliceImage;    // "win_parts" or a 48 x 48 grey stand-in (a soft image, -1 none)
extern int32_t gWindowImageWidth;  // window picture width

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetWinState();
