// SaveScreen.h -- the save and load screen (overlay 5) and the automatic and quick saves.
#pragma once
#include <cstdint>

// The screen's sub-mode: what a click on a slot does.
enum SaveScreenSubMode : int32_t {
  kSubNormal = 0,      // save or load
  kSubDelete = 1,
  kSubCopySource = 2,  // copy and move: pick the source,
  kSubMoveSource = 3,
  kSubCopyTarget = 4,  //   then the target
  kSubMoveTarget = 5,
};
extern int32_t gSaveScreenSubMode;  // SaveScreenSubMode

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
// Shows slot n's thumbnail in the screen's preview, opaque: 1. No file (n != 0): the preview
// cleared to transparent black, 0. n = 0: nothing changes, 0.
int LoadSlotThumbnail(int n);
void LoadSaveScreenImages(int mode);
void FreeSaveScreenImages();
void RebuildSaveScreenGraphics();
// Draws the screen (the composer calls it while overlay 5 is open).
void DrawSaveScreen();
// Nothing on the screen moves by itself: no sub-mode mark blinks.
bool SaveScreenStandsStill();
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
