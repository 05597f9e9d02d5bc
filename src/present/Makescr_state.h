// Makescr_state.h -- the still-frame switch and the movie's graph, for Makescr.cpp, the engine's
// reset (game/Reset.cpp), the headless runner (tools/tolv-run.cpp) and the tests only: no other
// file of src/ includes it (tests/layering_check.sh).
#pragma once
#include <cstdint>

#include "present/Makescr.h"

// true (the default) lets ComposeOrKeepFrame keep still frames; false composes every frame (for
// comparison).
extern bool gKeepStillFrames;

extern int32_t gMovieGraph;  // the movie the script started (a kit graph); -1 none

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetMakescrState();
