// Save.h -- save files: the common data and the numbered slots.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/Kit.h"

inline constexpr size_t kCommonDataSize = 78629;  // save00.sav

inline constexpr int kSaveSlotCount = 200;       // slots 1..200
inline constexpr size_t kSlotHeaderSize = 32768;  // string header of a slot file
inline constexpr size_t kSlotBanksSize = 67250;   // the variable banks after the thumbnail
inline constexpr int kMaxSlotBacklog = 300;       // backlog entries a slot keeps at most

// The 32768-byte header of a slot file from the engine's state: caption, script position, scene
// names, page and as much backlog, newest first, as ends inside it (*entries, when given).
std::string BuildSlotHeader(const std::string& caption, int* entries);
// "YYYY/MM/DD hh:mm:ss\n" in local time and the chapter title.
std::string SlotCaption();

// How a save ended: written; refused before anything was asked of the disk (a slot outside the
// story, no page for it, ...), which the player is not told of; or failed, every file kept as it
// was, which the caller tells the player with the notice "セーブできませんでした。". The files of
// the save folder never open a notice themselves: the screens say what they report.
enum class SaveEnd { kWritten, kRefused, kFailed };

// Writes the common save data from memory, flags copied rather than merged; false when the file
// could not be written (the old one is then kept), which is said on stderr.
bool SaveCommonData();

// Writes save file n (0 the common save data, merged; 1..200 also that slot, only in the story,
// S1 = 1). true when every file was written; a failed write keeps the old files (for the common
// data it is said on stderr), a refused slot writes nothing. A slot saved outside the automatic
// and quick pages is remembered as LATEST_SAVE.
bool SaveGame(int n);
// How a load ended: the slot restored; no file there, the game going on as it was; or a slot
// refused, changing nothing, which the caller tells the player with "ロードできませんでした。".
enum class LoadEnd { kDone, kNoFile, kRefused };
// Reads save file n (0 the common save data; 1..200 restores that slot: the game as saved, back in
// script mode, every pending move, shake, fade and wait of the old scene ended). A missing slot
// changes nothing; a damaged one, one whose script is gone, or one whose script place or return
// positions do not start a record of the code they land in, is refused and changes nothing.
LoadEnd LoadGame(int n);

// What the save screen reads of the slot files (n 1..200; others have no file).
bool SlotFileExists(int n);
// True when slot n's file is one a load takes: its size and header check out.
bool SlotFileIsWhole(int n);
// The caption of slot n from the first 256 bytes of its file (the text from offset 2 to its NUL
// or to byte 256); false, caption empty, when the file is missing.
bool ReadSlotCaption(int n, std::string* caption);

// 1 after a slot was loaded; cleared by every script command that completes without yielding.
extern int32_t gSlotLoaded;

// [SECTION] For the save screen: the slot files as it shows and changes them

// What the save screen shows of the slots (index n - 1), filled by the scan; a save, copy, move or
// delete updates the slots it changes.
extern std::array<uint8_t, kSaveSlotCount> gSlotExists;        // its file exists
extern std::array<std::string, kSaveSlotCount> gSlotCaptions;  // "date time\ntitle"

// Slots a page ([176] x [177], at most 200): the screen's pages, and the automatic and quick
// pages that rotate.
int SlotsPerPage();
// Every slot from its file.
void ScanAllSlots();
// True when a save into slot n is remembered as LATEST_SAVE: a slot outside the automatic and
// quick pages.
bool SlotMarksTheLatestSave(int n);

// The slot actions of the screen. Every change of the save folder is made holding the lock file
// save00.lock there, so that two players on one folder (two users, or two runtime folders) never
// change it at once: neither sees the other's rotation half done, writes over a save the other
// just made, or takes the other's scratch files. A player that cannot have it within the kit's
// short wait does nothing. A slot that another player changed since the page was scanned is not
// as shown, and nothing is done to it unseen: the action fails.
// Saves slot n; the slot is scanned again whatever the end.
SaveEnd SaveShownSlot(int n);
// Slot `from`'s file copied over slot `to`'s (only a whole slot is copied). False: failed.
bool CopyShownSlot(int from, int to);
// Slot `from`'s file moved to slot `to`: the two change places when `to` is taken. *latest, the
// slot LATEST_SAVE marks, goes with the file it marked; a move that changes it and cannot write
// LATEST_SAVE puts the files back. False: failed, *latest unchanged.
bool MoveShownSlot(int from, int to, int32_t* latest);
// Slot n's file removed; the slot is scanned again. False: failed.
bool DeleteShownSlot(int n);

// The automatic and quick saves: the newest always in the first slot of their page, the older ones
// moved one slot on, the oldest of ten (or of the page's slots up to slot 200) dropped. A failed
// one leaves every slot file as it was. No step needs a hard link, and a kill at any moment loses
// no save (FinishSlotRotations). Like every change of the save folder, made holding its lock.
SaveEnd AutoSave();
SaveEnd QuickSave();
// Loads the first slot of the quick page (nothing without one).
LoadEnd QuickLoad();
// Finishes the automatic and quick saves that a kill cut short, putting their new save in place
// when it is a whole slot (else setting it aside), undoes a move's exchange cut short, and removes
// the temporary files of killed writers, all holding the save folder's lock (start-up calls it
// once the save folder is there; every rotation does it for its page first). False when a file
// operation failed and something is left to finish, or another player kept the lock.
bool FinishSlotRotations();

// The thumbnail's size from the configuration: none (0 x 0, no bytes in the slot file) unless
// both sides are ones a picture can have.
bool ThumbnailSize(int* tw, int* th);
// Slot n's stored thumbnail copied to the top left of `image` (32-bit, at least thumbnail-sized);
// false, the image untouched, without one. Nothing past the file's end is read.
bool ReadThumbnailInto(int n, KitHandle image);
