#include "screens/Log.h"

void TextBacklogTick() {}

#include "core/Global.h"

// Until the backlog lists exist, only the current message text is emptied.
void ClearBacklog() { gCurrentText.clear(); }

// The backlog screens are not built yet: they never open.
void OpenTextBacklog() {}
void ClickTextBacklog(int) {}
void HoverTextBacklog() {}
void ReleaseTextBacklogDrag() {}
void TextBacklogWheel() {}
void CloseTextBacklog() {}
void OpenPageReplayBacklog() {}
void PageReplayClick(int) {}
void PageReplayWheel() {}
void ClosePageReplayBacklog() {}
