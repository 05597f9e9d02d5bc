#include "core/Debug.h"

// The debug panes are not built yet; they are never drawn either.
void LoadScriptIntoDebugPane() {}
// The bitmap font is not built yet: nothing draws with it.
void BuildDebugFont() {}
