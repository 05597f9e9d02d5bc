// Save.h -- save files: the common data and the numbered slots.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kCommonDataSize = 78629;  // save00.sav
inline constexpr int kSpareCommonBytes = 512;
// Reserved flag bytes kept in the common data beside the read-text and seen bits.
extern std::array<uint8_t, kSpareCommonBytes> gSpareCommonBits;

inline constexpr int kSaveSlotCount = 200;       // slots 1..200
inline constexpr size_t kSlotHeaderSize = 32768;  // string header of a slot file
inline constexpr size_t kSlotBanksSize = 67250;   // the seven variable banks after the thumbnail
inline constexpr int kMaxSlotBacklog = 300;       // backlog entries a slot keeps at most

extern std::array<uint8_t, kSaveSlotCount> gSlotExists;        // per slot (index n - 1): its file exists
extern std::array<std::string, kSaveSlotCount> gSlotCaptions;  // per slot: "date time\ntitle"
extern int32_t gSaveScreenPage;  // the save screen's current page, from 0

// The 32768-byte header of a slot file from the engine's state: caption, script position, scene
// names, page and as much backlog, newest first, as ends inside it (*entries, when given).
std::string BuildSlotHeader(const std::string& caption, int* entries);
// "YYYY/MM/DD hh:mm:ss\n" in local time and the chapter title.
std::string SlotCaption();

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
// The automatic save at a choice or a click map.
void AutoSave();
// The action a slot's confirm panel asked for (overwrite, delete, load, copy), once the player said yes.
void PerformConfirmedSlotAction();
