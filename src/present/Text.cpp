#include "present/Text.h"

// The message layer is not built yet: nothing to type, nothing to clear.
void TypeMessageText() {}
void ClearMessage() {}

int32_t gPendingAutoWait = 0;
uint32_t gCurrentTextColour = 0;
int32_t gCtrlSkip = 0;
int32_t gSkipRequested = 0;
int32_t gNamePlateState = 0;
std::string SubstituteNames(std::string_view text) { return std::string(text); }
void SetAutoWait(int32_t) {}
void SetNamePlate(const std::string&, uint32_t) {}
