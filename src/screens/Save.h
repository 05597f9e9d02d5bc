// Save.h -- save files: the common data and the numbered slots.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/Kit.h"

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
// The notice panel that says a save could not be written.
void NoticeSaveFailed();

// Writes save file n (0 the common save data, merged; 1..200 also that slot, only in the story,
// S1 = 1). true when every file was written; a failed write keeps the old files and shows the
// notice "セーブできませんでした。" (for a slot), a refused slot writes nothing.
bool SaveGame(int n);
// Reads save file n (0 the common save data; 1..200 restores that slot: the game as saved, back in
// script mode). A missing slot changes nothing; a damaged one, or one whose script is gone, is
// refused with a notice and changes nothing.
void LoadGame(int n);

// What the save screen reads of the slot files (n 1..200; others have no file).
bool SlotFileExists(int n);
// The disk path of slot file n ("save%02d.sav" in the save folder).
std::string SaveSlotFile(int n);
// The caption of slot n from the first 256 bytes of its file (the text from offset 2 to its NUL
// or to byte 256); false, caption empty, when the file is missing.
bool ReadSlotCaption(int n, std::string* caption);

// The save screen's preview: one thumbnail-sized soft image (made on first use) and its graph.
// The screen deletes both when it closes (handles back to -1).
extern KitHandle gSavePreviewImage;
extern KitHandle gSavePreviewGraph;
// Shows slot n's thumbnail in the preview, opaque: 1. No file (n != 0): the preview cleared to
// transparent black, 0. n = 0: nothing changes, 0.
int LoadSlotThumbnail(int n);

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
