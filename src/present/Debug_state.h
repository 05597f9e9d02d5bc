// Debug_state.h -- the debug bitmap font, for Debug.cpp, the engine's reset (game/Reset.cpp) and
// the tests only: no other file of src/ includes it (tests/layering_check.sh).
#pragma once
#include <cstdint>

#include "present/Debug.h"
#include "present/Text.h"

// 9264 cells of 16 x 16 grey levels (0 = nothing to draw), rows top first, numbered as the glyph
// atlas numbers its slots (GlyphSlot). Empty until BuildDebugFont or PrepareDebugFont; after
// PrepareDebugFont a cell holds its character once a draw of its code rendered it.
extern GlyphCells gDebugFontAtlas;

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetDebugState();
