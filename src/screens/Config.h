// Config.h -- the settings screen.
#pragma once

// Per-frame upkeep of the settings screen (overlay 4).
void ConfigTick();
