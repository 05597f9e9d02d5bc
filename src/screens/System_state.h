// System_state.h -- the system definitions' panel values, the system menu's and the confirm panels'
// state, for System.cpp, the engine's reset (game/Reset.cpp) and the tests only: no other file of
// src/ includes it (tests/layering_check.sh).
#pragma once
#include <array>
#include <cstdint>

#include "kit/Kit.h"
#include "screens/System.h"

extern std::array<int32_t, 2> gConfirmImagePos;  // where a panel's message picture lies in the panel
// Per voice filter: 0 follows nothing, else the `_system` value naming the character whose
// volume and mute it follows (see VoiceFilterGroup).
extern std::array<int32_t, 32> gVoiceFilterFollow;

extern std::array<bool, 6> gSystemMenuEnabled;  // entries 1-6 at [0..5]
extern int32_t gSystemMenuHovered;               // 1-based entry under the pointer, 0 none
extern int32_t gSystemMenuX, gSystemMenuY;       // the popup's place in game coordinates

extern int32_t gConfirmHovered;        // 0 none, 1 the first (yes) button, 2 the second
extern KitHandle gNameInput;           // the name entry's text input, -1 none

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetSystemState();
