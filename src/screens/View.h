// View.h -- the viewers and the scene replay.
#pragma once

// Ends a scene replay and returns to the viewer page it started from.
void EndReplay();

void ClickViewer(int buttons);
void HoverViewer();
// Closes the viewer (and a scene replay's page).
void CloseViewer();
// Reads the viewer index `_VIEW` at start-up.
void BuildViewerIndex();
