// Sdl_state.h -- the SDL backend's switch for the tests, for Sdl.cpp and the tests only.
#pragma once
#include <cstdint>

// The counter the frame pacing and the rest read, in ticks of SDL's performance frequency; null
// (as the program loads) reads SDL's own. A test that gives its own clock makes what a present
// decides independent of how fast the machine runs.
extern uint64_t (*gSdlPaceCounter)();
