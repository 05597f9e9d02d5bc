#include "core/Gamemain.h"

// The input handlers are not built yet: nothing is ever consumed.
bool PollInput() { return false; }
