// Log.h -- the backlog screens.
#pragma once

// Per-frame upkeep of the text backlog (overlay 2).
void TextBacklogTick();
// Empties the current message text and the four backlog lists (new game).
void ClearBacklog();

// [SECTION] Text backlog (overlay 2) and page-replay backlog (overlay 3)
void OpenTextBacklog();
void ClickTextBacklog(int buttons);
void HoverTextBacklog();
void ReleaseTextBacklogDrag();
void TextBacklogWheel();
void CloseTextBacklog();
void OpenPageReplayBacklog();
void PageReplayClick(int buttons);
void PageReplayWheel();
void ClosePageReplayBacklog();
