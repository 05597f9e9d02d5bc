// Kit_state.h -- the front's rest between frames, for Kit.cpp and the tests only: no other file of
// src/ includes it (tests/layering_check.sh).
#pragma once

// Frame slots the next present of an unchanged frame may sleep through (1: the usual one slot),
// as the composition asked (KitSetRestFrames); every present puts it back to 1.
extern int gKitRestFrames;
extern bool gKitRestEvenIfChanged;  // the next present may rest after showing a new picture
extern int gKitOwedFrames;          // frames of slots slept through, not yet run
