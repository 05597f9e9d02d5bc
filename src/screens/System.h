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

// [SECTION] System menu and confirm panels
// A click for the system menu (popup or top bar): true when it used the click.
bool SystemMenuClick(int buttons);
// Hover of the system menu (game modes 1 to 5).
void HoverSystemMenu();
// Opens the confirm panel of that type with the question (Shift-JIS).
void OpenConfirmPanel(std::string_view message, int type);
// A click while a confirm panel is open.
void ClickConfirmPanel(int buttons);
// Hover of the open confirm panel's buttons.
void HitTestConfirmPanel();
// Reads the confirm texts and the `_sys_mes` and `_system` definitions.
void LoadSystemDefinitions();
// Enables the window menu's items for a state: 0 story, 3 a screen over it.
void SetWindowMenuState(int state);
