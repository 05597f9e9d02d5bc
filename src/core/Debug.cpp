#include "core/Debug.h"

// The debug panes are not built yet; they are never drawn either.
void LoadScriptIntoDebugPane() {}
