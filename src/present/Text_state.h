// Text_state.h -- the typing pace and the small-glyph buffer, for Text.cpp, the engine's reset
// (game/Reset.cpp) and the tests only: no other file of src/ includes it (tests/layering_check.sh).
#pragma once
#include <cstdint>
#include <vector>

#include "present/Text.h"

extern int32_t gTextAtOnce;        // 1: type everything at once until the page is cleared
extern int32_t gTypingInterval;    // S tag: frames skipped between typing steps
extern int32_t gTypingDelay;       // countdown of the current gap, frames

// The small-glyph buffer: one glyph of size s, grey map then edge map of (s + 12) x (s + 20) bytes
// (kGlyphBufferBytes long).
extern std::vector<uint8_t> gSmallGlyph;

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetTextState();
