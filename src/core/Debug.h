// Debug.h -- the debug text panes (never shown).
#pragma once

// Copies slot 0's debug lines into the first debug pane.
void LoadScriptIntoDebugPane();
// Renders the 16 x 16 bitmap font once at start-up.
void BuildDebugFont();
