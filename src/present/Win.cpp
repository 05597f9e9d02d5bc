#include "present/Win.h"

// No quick buttons exist yet.
void HitTestQuickButtons() {}

bool WindowFadeActive() { return false; }
