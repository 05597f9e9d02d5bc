// Save.h -- save files: the common data and the numbered slots.
#pragma once

// Writes save file n (0 the common save data).
void SaveGame(int n);
// Reads save file n (0 the common save data).
void LoadGame(int n);
