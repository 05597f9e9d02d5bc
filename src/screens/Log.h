// Log.h -- the backlog screens.
#pragma once

// Per-frame upkeep of the text backlog (overlay 2).
void TextBacklogTick();
