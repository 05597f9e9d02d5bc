// System.h -- system definitions, blocking message, window menu and screen modes.
#pragma once
#include <string_view>

// Builds the window menu; state 1 at start-up (before the kit starts).
void BuildWindowMenu(int state);
// Changes to screen mode 0 window, 1 full screen, 2 maximised (and stores CFG_SCR).
void ChangeScreenMode(int mode);
// S16 = the display refresh rate in Hz.
void ReadRefreshRate();
// Shows a message the player must acknowledge (Shift-JIS).
void ShowBlockingMessage(std::string_view sjisText);
// Reads the confirm texts and the `_sys_mes` and `_system` definitions.
void LoadSystemDefinitions();
