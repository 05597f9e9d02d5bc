// Save.h -- save files: the common data and the numbered slots.
#pragma once

// Writes save file n (0 the common save data).
void SaveGame(int n);
// Reads save file n (0 the common save data).
void LoadGame(int n);

#include <cstdint>
// 1 after a slot was loaded; cleared by every script command that completes without yielding.
extern int32_t gSlotLoaded;

// Opens the save screen (overlay 5) in save (1) or load (0) mode; fromWindowMenu non-zero opens
// it without a transition.
void OpenSaveScreen(int mode, int fromWindowMenu);
void ClickSaveScreen(int buttons);
void HitTestSaveScreen();
void CloseSaveScreen();
// Saves into and loads from the quick-save slot.
void QuickSave();
void QuickLoad();
// The action a slot's confirm panel asked for (overwrite, delete, load, copy), once the player said yes.
void PerformConfirmedSlotAction();
