// System.h -- what the game screens share: the system definitions (`_sys_mes`, `_system`), the
// blocking message, the right-click popup and the top bar, the window menu and the screen modes,
// the confirm panels and the player-name entry, and the resets that close screens.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// [SECTION] System definitions

// Puts the built-in confirm texts in place, then reads `_sys_mes` and `_system` through slot 1.
// Also installs the menu and panel drawing into the composer and the graphics rebuild.
void LoadSystemDefinitions();
// The character (1-31) whose changes filter n follows, 0 none: a follow value of 100-131 names the
// volume slider of character value - 100, a value of 1-31 the character itself.
int VoiceFilterGroup(int n);
// Draws the text (Shift-JIS, up to five lines at line feeds) in a grey box on the game screen,
// presents it and waits for a key or button.
void ShowBlockingMessage(std::string_view sjisText);

// [SECTION] System menu: the right-click popup (1) and the top bar (2)

void OpenSystemMenu(int type);
void DrawSystemMenu();
// Pointer movement in game modes 1 to 5: opens the top bar, tracks the hovered entry.
void HoverSystemMenu();
void CloseSystemMenu();
// A press in game modes 1 to 5: true when the menus used it.
bool SystemMenuClick(int buttons);

// [SECTION] Window menu and screen modes

extern int32_t gScaleItemAdded;  // 1 while the window menu holds the "normal size" item
// Builds the window menu for windowed mode (build 1) or only empties it (0).
void BuildWindowMenu(int build);
// The window-menu entries a state (WindowMenuState) offers; S0 and an open overlay screen withhold
// more. The pan of the background calls it through gSetWindowMenuState.
void SetWindowMenuState(int state);
// Greys the menu while a question is open, the staff roll runs, a film plays or the panic picture
// is up, and gives back the state last set when none is; called once a frame.
void HoldWindowMenuUnderTheTopLayer();
// Greys セーブ when the script has left the story since the menu's state was last set: a save is
// written only in the story (S1 1). Called at the end of every frame.
void WithholdSavingOutsideTheStory();
// S16 = the display refresh rate in Hz.
void ReadRefreshRate();
// Changes to screen mode 0 window, 1 full screen, 2 maximised and stores CFG_SCR. 0 on success or
// when the mode is already current, 1 when the mode could not be set.
int ChangeScreenMode(int mode);
// Steps of ChangeScreenMode.
void LeaveFullScreen();
void LeaveMaximized();
void UpdateScreenOffsetFlags();

// [SECTION] Confirm panels and name entry

extern int32_t gNameEntryIndex;        // player name the name entry edits, 0-3

// Opens the panel of that type with the message (Shift-JIS; lines at line feeds, a last line
// ">NAME" shows that picture instead of text). An open panel is replaced.
void OpenConfirmPanel(std::string_view message, int type);
void DrawConfirmPanel();
void HitTestConfirmPanel();
// A press while a panel is open: bits 1 left, 2 right.
void ClickConfirmPanel(int buttons);
void CloseConfirmPanel();
// Makes every panel graph again from its soft image.
void RebuildConfirmPanelGraphics();
// Updates the customised flag and S6, and writes NAME(gNameEntryIndex + 1) to NAME4.
void SavePlayerNames();
// Frames, at most limit, through which the open name entry looks the same without input: the
// window may rest through them. Keys and typed text wake it.
int32_t NameEntryStillSteps(int32_t limit);

// [SECTION] Resets

// Closes every screen, removes sprites, layer objects and the face, silences the sound, resets
// the window and returns the game mode to the message text with no wait and an empty page. Every
// way the script changes from outside it (a drop, the title, a load, the ending) runs it, and with
// it ends what the old script left running: a move running frames of its own (it returns at its
// next frame without writing its end, and the record that ran it leaves the slot's place alone),
// a shake, the window's fade, the music's fade and a timed wait.
void ReturnToScriptMode();
// Puts the per-game state back to a new game (start-up and GAMEINIT).
void ResetGameVariables();
