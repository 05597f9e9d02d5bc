#include "screens/Log.h"

#include "core/Global.h"
#include "present/Text.h"

void TextBacklogTick() {}

// A new game starts with an empty page and no backlog.
void ClearBacklog() {
  gCurrentText.clear();
  gMessageLines.clear();
  gBacklogText.clear();
  gBacklogBgLines.clear();
  gBacklogSpriteLines.clear();
  gBacklogVoiceLines.clear();
}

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
