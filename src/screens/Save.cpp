#include "screens/Save.h"

// Save files are not built yet: nothing is written or read.
void SaveGame(int) {}
void LoadGame(int) {}

int32_t gSlotLoaded = 0;
