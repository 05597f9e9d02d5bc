// Save.h -- save files: the common data and the numbered slots.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/Kit.h"

inline constexpr size_t kCommonDataSize = 78629;  // save00.sav

inline constexpr int kSaveSlotCount = 200;       // slots 1..200
inline constexpr size_t kSlotHeaderSize = 32768;  // string header of a slot file
inline constexpr size_t kSlotBanksSize = 67250;   // the seven variable banks after the thumbnail
inline constexpr int kMaxSlotBacklog = 300;       // backlog entries a slot keeps at most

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
// script mode, every pending move, shake, fade and wait of the old scene ended). A missing slot
// changes nothing; a damaged one, one whose script is gone, or one whose script place or return
// positions do not start a record of the code they land in, is refused with a notice and changes
// nothing.
void LoadGame(int n);

// What the save screen reads of the slot files (n 1..200; others have no file).
bool SlotFileExists(int n);
// The disk path of slot file n ("save%02d.sav" in the save folder).
std::string SaveSlotFile(int n);
// The caption of slot n from the first 256 bytes of its file (the text from offset 2 to its NUL
// or to byte 256); false, caption empty, when the file is missing.
bool ReadSlotCaption(int n, std::string* caption);

// Shows slot n's thumbnail in the save screen's preview, opaque: 1. No file (n != 0): the
// preview cleared to transparent black, 0. n = 0: nothing changes, 0.
int LoadSlotThumbnail(int n);

// 1 after a slot was loaded; cleared by every script command that completes without yielding.
extern int32_t gSlotLoaded;

// [SECTION] Save and load screen (overlay 5)

extern int32_t gSaveScreenSubMode;    // 0 normal, 1 delete, 2/3 copy/move: pick the source, 4/5: the target

// Slots a page ([176] x [177], at most 200) and pages ([178], 0 read as 10, at most 20).
int SlotsPerPage();
int SavePageCount();
// The slot shown by panel i of the page, or 0 when that panel holds no slot (past slot 200).
int SlotOfPanel(int page, int i);

// Opens the save screen in save (1) or load (0) mode; fromWindowMenu non-zero opens it without a
// transition. Nothing happens while another overlay screen is open, or in save mode while S0 is set.
void OpenSaveScreen(int mode, int fromWindowMenu);
void CloseSaveScreen();
// Rescans the slot files, shows the page and renders its panels.
void ShowSavePage(int page);
void RenderSlotPanel(int i);
void LoadSaveScreenImages(int mode);
void FreeSaveScreenImages();
void RebuildSaveScreenGraphics();
// Draws the screen (the composer calls it while overlay 5 is open).
void DrawSaveScreen();
void HitTestSaveScreen();
void ClickSaveScreen(int buttons);  // bit 1 left, bit 2 right
// The action a slot's confirm panel asked for (overwrite, delete, load, copy), once the player said yes.
void PerformConfirmedSlotAction();

// The automatic and quick saves: the newest always in the first slot of their page, the older ones
// moved one slot on, the oldest of ten (or of the page's slots up to slot 200) dropped. True when
// the new save was written; otherwise the notice "セーブできませんでした。" is shown and every
// slot file is as it was. No step needs a hard link, and a kill at any moment loses no save
// (FinishSlotRotations). Like every change of the save folder, made holding its lock.
bool AutoSave();
bool QuickSave();
// Loads the first slot of the quick page (nothing without one).
void QuickLoad();
// Finishes the automatic and quick saves that a kill cut short, putting their new save in place
// when it is a whole slot (else setting it aside), undoes a move's exchange cut short, and removes
// the temporary files of killed writers, all holding the save folder's lock (start-up calls it
// once the save folder is there; every rotation does it for its page first). False when a file
// operation failed and something is left to finish, or another player kept the lock.
bool FinishSlotRotations();
// True when slot n's file is one a load takes: its size and header check out.
bool SlotFileIsWhole(int n);
