// Save_state.h -- the save files' inner state, for Save.cpp, the engine's reset (game/Reset.cpp)
// and the tests only: no other file of src/ includes it (tests/layering_check.sh).
#pragma once
#include <array>
#include <cstdint>

inline constexpr int kSpareCommonBytes = 512;
// Reserved flag bytes kept in the common data beside the read-text and seen bits.
extern std::array<uint8_t, kSpareCommonBytes> gSpareCommonBits;

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetSaveState();
