// Dxa_state.h -- the sound archive reader's reset, for Dxa.cpp, the engine's reset (game/Reset.cpp)
// and the tests only: no other file of src/ includes it (tests/layering_check.sh).
#pragma once

// Puts the unit back as the program loads it, for the tests (ResetEngineState): the unscrambling
// keys are the built-in ones until the file layer's next start reads the settings again.
void ResetDxaState();
