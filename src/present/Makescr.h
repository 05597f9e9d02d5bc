// Makescr.h -- per-frame screen composition.
#pragma once

// Draws the whole frame into the kit's draw target and sets gFramesBehind back to 0.
void ComposeFrame();
