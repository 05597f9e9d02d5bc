// View.h -- the viewers and the scene replay.
#pragma once

// Ends a scene replay and returns to the viewer page it started from.
void EndReplay();
// Reads the viewer index `_VIEW` at start-up.
void BuildViewerIndex();
