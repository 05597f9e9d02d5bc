// SaveScreen_state.h -- the save screen's inner state, for SaveScreen.cpp, the engine's reset
// (game/Reset.cpp) and the tests only: no other file of src/ includes it (tests/layering_check.sh).
#pragma once
#include <cstdint>

#include "kit/Kit.h"

// The save screen's preview: one thumbnail-sized soft image (made on first use) and its graph.
// The screen deletes both when it closes (handles back to -1).
extern KitHandle gSavePreviewImage;
extern KitHandle gSavePreviewGraph;

extern int32_t gSaveScreenMode;       // 1 save, 0 load
extern int32_t gSaveScreenHover;      // 0 none, 1-20 page tab (page + 1), 21-28 buttons, 100 + i panel i
extern int32_t gSaveScreenPickedSlot; // source slot of a copy or move, 0 none
extern int32_t gSavePageMemory;       // page the screen opens on in save mode, from 0
extern int32_t gLoadPageMemory;       // the same in load mode
extern int32_t gLatestSaveSlot;       // slot marked as the last save (LATEST_SAVE), 0 none
extern int32_t gSaveScreenPage;       // the page shown, from 0; LATEST_SAVE_PAGE after a save by hand

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetSaveScreenState();
