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

// Writes the common save data from memory, flags copied rather than merged; false when the file
// could not be written (the old one is then kept), which is said on stderr and, while the game
// runs, with the notice.
bool SaveCommonData();
// The notice panel that says a save could not be written.
void NoticeSaveFailed();

// Writes save file n (0 the common save data, merged; 1..200 also that slot, only in the story,
// S1 = 1). true when every file was written; a failed write keeps the old files and shows the
// notice "セーブできませんでした。" (for the common data alone, as SaveCommonData says it), a
// refused slot writes nothing.
bool SaveGame(int n);
// Reads save file n (0 the common save data; 1..200 restores that slot: the game as saved, back in
// script mode, every pending move, shake, fade and wait of the old scene ended). A missing slot
// changes nothing; a damaged one, one whose script is gone, or one whose script place or return
// positions do not start a record of the code they land in, is refused with a notice and changes
// nothing.
void LoadGame(int n);

// What the save screen reads of the slot files (n 1..200; others have no file).
bool SlotFileExists(int n);
// True when slot n's file is one a load takes: its size and header check out.
bool SlotFileIsWhole(int n);
// The disk path of slot file n ("save%02d.sav" in the save folder).
std::string SaveSlotFile(int n);
// The caption of slot n from the first 256 bytes of its file (the text from offset 2 to its NUL
// or to byte 256); false, caption empty, when the file is missing.
bool ReadSlotCaption(int n, std::string* caption);

// 1 after a slot was loaded; cleared by every script command that completes without yielding.
extern int32_t gSlotLoaded;

// [SECTION] For the save screen: the slot files as it shows and changes them

// What the save screen shows of the slots (index n - 1), filled by its scan; SaveGame updates the
// slot it writes, and stores the screen's page as LATEST_SAVE_PAGE.
extern std::array<uint8_t, kSaveSlotCount> gSlotExists;        // its file exists
extern std::array<std::string, kSaveSlotCount> gSlotCaptions;  // "date time\ntitle"
extern int32_t gSaveScreenPage;  // the save screen's current page, from 0

// Every change of the save folder is made holding the lock file save00.lock there, so that two
// players on one folder (two users, or two runtime folders) never change it at once: neither
// sees the other's rotation half done, writes over a save the other just made, or takes the
// other's scratch files. A player that cannot have it within the kit's short wait does nothing.
class SaveFolderLock {
 public:
  SaveFolderLock();
  ~SaveFolderLock();
  SaveFolderLock(const SaveFolderLock&) = delete;
  SaveFolderLock& operator=(const SaveFolderLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A slot is written only in the story (S1 = 1).
bool SlotSaveAllowed();
// SaveGame, the save folder's lock held.
bool SaveGameLocked(int n);
// Writes a slot file at diskPath (a slot's own file, or the rotation's scratch file) after the
// common data merge; *caption is the caption it holds. false, with the notice shown, when a file
// could not be written: the old files are kept.
bool WriteSlotFile(const std::string& diskPath, std::string* caption);
// Reads the file at the disk path into *file when it is one a load takes: its size and header
// check out. Nothing past a slot's size and one byte is read.
bool ReadWholeSlotFile(const std::string& diskPath, std::vector<uint8_t>* file);
// The thumbnail's size from the configuration: none (0 x 0, no bytes in the slot file) unless
// both sides are ones a picture can have.
bool ThumbnailSize(int* tw, int* th);
// Slot n's stored thumbnail copied to the top left of `image` (32-bit, at least thumbnail-sized);
// false, the image untouched, without one. Nothing past the file's end is read.
bool ReadThumbnailInto(int n, KitHandle image);
