// Save.h -- save files: the common data and the numbered slots.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr size_t kCommonDataSize = 78629;  // save00.sav
inline constexpr int kSpareCommonBytes = 512;
// Reserved flag bytes kept in the common data beside the read-text and seen bits.
extern std::array<uint8_t, kSpareCommonBytes> gSpareCommonBits;

// Writes the common save data from memory, flags copied rather than merged; false when the file
// could not be written (the old one is then kept).
bool SaveCommonData();

// Writes save file n (0 the common save data).
void SaveGame(int n);
// Reads save file n (0 the common save data).
void LoadGame(int n);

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
