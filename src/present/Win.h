// Win.h -- message window, quick buttons and layouts.
#pragma once

// Refreshes the quick buttons' states (after an overlay screen closed).
void HitTestQuickButtons();

// True while the message window fades in or out (the script waits for it).
bool WindowFadeActive();
// Loads the message window's pictures and quick buttons.
void LoadWindowParts();
