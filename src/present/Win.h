// Win.h -- message window, quick buttons and layouts.
#pragma once

// Refreshes the quick buttons' states (after an overlay screen closed).
void HitTestQuickButtons();
