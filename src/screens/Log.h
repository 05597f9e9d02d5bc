// Log.h -- the backlog screens: the text backlog (overlay 2), a scrolling list of the filed pages
// with voice icons, and the page replay (overlay 3), which steps the scene itself back a page at a
// time. Both read the four backlog lists the message text fills at each page clear.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Per-frame upkeep of the text backlog (overlay 2): the held scroll buttons repeat.
void TextBacklogTick();
// Empties the current message text and the four backlog lists (new game).
void ClearBacklog();

// [SECTION] Text backlog (overlay 2)
// Opens over the story only: with any screen open it does nothing.
void OpenTextBacklog();
void CloseTextBacklog();
// Renders the visible rows into the text layer.
void RenderTextBacklog();
// Draws the screen (the composer calls it while overlay 2 is open).
void DrawTextBacklog();
// Makes the screen's graphs again from its soft images (graphics rebuild).
void RebuildTextBacklogGraphics();
void ClickTextBacklog(int buttons);  // bit 1 left, bit 2 right
void HoverTextBacklog();
void ReleaseTextBacklogDrag();
void TextBacklogWheel();
// Cuts one page's text into rows of at most `width` bytes (see the wrapping rules in Log.cpp) and
// appends them. Every row takes at least one whole character, so any width ends.
void WrapBacklogPage(std::string_view text, int width, std::vector<std::string>* rows);
// The text backlog's row list and the voice each visible row plays ("" none); for tests.
const std::vector<std::string>& TextBacklogLines();
const std::vector<std::string>& TextBacklogRowVoices();

// [SECTION] Page replay (overlay 3)
// Opens in game modes 1 to 3 over the story only: with any screen open it does nothing.
void OpenPageReplayBacklog();
// Shows the page gBacklogStep back, or with restoreCurrent the page that was current at opening.
void ShowBacklogPage(bool restoreCurrent);
void ClosePageReplayBacklog();
void PageReplayClick(int buttons);
void PageReplayWheel();
