// Config_state.h -- the settings screen's pointer, page and font chooser state, for Config.cpp, the
// engine's reset (game/Reset.cpp) and the tests only: no other file of src/ includes it
// (tests/layering_check.sh).
#pragma once
#include <array>
#include <cstdint>

#include "screens/Config.h"

extern int32_t gConfigHotItem;    // the item under the mouse + 1, 0 none
extern int32_t gConfigArrowPart;  // of the hot item: 0 its body, 1 the minus arrow, 2 the plus arrow
extern int32_t gConfigPage2;      // 1 while the second page (voice filters) shows
extern std::array<int32_t, 100> gConfigSnapshot;  // G0..G99 at opening

extern int32_t gFontChooserOpen;    // 1 while the chooser shows
extern int32_t gFontChooserChosen;  // index into gInstalledJapaneseFonts, -1 none
extern int32_t gFontChooserPage;    // from 0

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetConfigState();
