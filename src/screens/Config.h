// Config.h -- the settings screen.
#pragma once

// Per-frame upkeep of the settings screen (overlay 4).
void ConfigTick();

// Opens the settings screen (overlay 4).
void OpenConfigScreen(int mode);
void ClickConfigScreen(int buttons);
void HitTestConfigScreen();
void CloseConfigScreen(int mode);
