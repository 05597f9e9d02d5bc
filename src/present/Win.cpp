#include "present/Win.h"

// No quick buttons exist yet.
void HitTestQuickButtons() {}

bool WindowFadeActive() { return false; }

// The message window is not built yet: it has no pictures to load.
void LoadWindowParts() {}
