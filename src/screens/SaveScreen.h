// SaveScreen.h -- the save and load screen (overlay 5), and the notices that tell the player how
// a save or load ended.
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

// Pages ([178], 0 read as 10, at most 20) of SlotsPerPage slots.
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

// The notices of a save and of a load that failed: "セーブできませんでした。", "ロードできませんでした。".
void NoticeSaveFailed();
void NoticeLoadFailed();
// The common data that could not be written (SaveGame(0), SaveCommonData false), told while the
// game runs (the shutdown has no screen left to show it in) unless a notice already says so.
void TellCommonDataNotWritten();

// The automatic and quick saves and the quick load the player's moves start (Save.h), each
// telling how it ended: the notice of a save that failed or of a slot a load refused, and for
// the quick save that was written the note that says so.
void AutoSaveAndTell();
void QuickSaveAndTell();
void QuickLoadAndTell();
