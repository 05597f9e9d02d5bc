#include "screens/Save.h"

// Save files are not built yet: nothing is written or read.
void SaveGame(int) {}
void LoadGame(int) {}

int32_t gSlotLoaded = 0;

// The save screen is not built yet: it never opens.
void OpenSaveScreen(int, int) {}
void ClickSaveScreen(int) {}
void HitTestSaveScreen() {}
void CloseSaveScreen() {}
void QuickSave() {}
void QuickLoad() {}
// The save screen's confirmed actions are not built yet: a yes changes no slot.
void PerformConfirmedSlotAction() {}
