#include "screens/Log.h"

void TextBacklogTick() {}

#include "core/Global.h"

// Until the backlog lists exist, only the current message text is emptied.
void ClearBacklog() { gCurrentText.clear(); }
