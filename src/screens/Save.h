// Save.h -- save files: the common data and the numbered slots.
#pragma once

// Writes save file n (0 the common save data).
void SaveGame(int n);
// Reads save file n (0 the common save data).
void LoadGame(int n);

#include <cstdint>
// 1 after a slot was loaded; cleared by every script command that completes without yielding.
extern int32_t gSlotLoaded;
