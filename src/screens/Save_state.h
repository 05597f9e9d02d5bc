// Save_state.h -- the save files' and the save screen's inner state, for Save.cpp and the tests
// only: no other unit of the engine includes it (tests/layering_check.sh).
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "kit/Kit.h"
#include "screens/Save.h"

inline constexpr int kSpareCommonBytes = 512;
// Reserved flag bytes kept in the common data beside the read-text and seen bits.
extern std::array<uint8_t, kSpareCommonBytes> gSpareCommonBits;

extern std::array<uint8_t, kSaveSlotCount> gSlotExists;        // per slot (index n - 1): its file exists
extern std::array<std::string, kSaveSlotCount> gSlotCaptions;  // per slot: "date time\ntitle"
extern int32_t gSaveScreenPage;  // the save screen's current page, from 0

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

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetSaveState();
