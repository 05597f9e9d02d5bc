// Debug.h -- the debug text panes (never shown).
#pragma once

// Copies slot 0's debug lines into the first debug pane.
void LoadScriptIntoDebugPane();
