// Config.h -- the settings screen (overlay 4): a picture panel whose controls are rectangles of the
// game configuration's item table. Clicks set the player settings (G bank), move sliders, play test
// sounds, open the font chooser or close the screen, keeping or restoring what it changed.
#pragma once
#include <array>
#include <cstdint>

// The screen's state besides its pictures.
extern int32_t gConfigClickLock;  // frames left during which hover and clicks are ignored

// Per-frame upkeep: counts the click lock down.
void ConfigTick();

// Opens the screen; fromWindowMenu non-zero opens it without a transition.
void OpenConfigScreen(int fromWindowMenu);
// Closes it: cancel non-zero restores the settings and the screen mode of the opening.
void CloseConfigScreen(int cancel);
// A press while the screen is open: bit 1 left, bit 2 right.
void ClickConfigScreen(int buttons);
// Pointer movement while the screen is open (also drags the slider under a held left button).
void HitTestConfigScreen();

// The composer's drawing of overlay 4.
void DrawConfigScreen();
// Nothing on the screen moves by itself once the click lock after a click ran out.
bool ConfigStandsStill();
// Remakes every drawable of the screen from its pictures; closes the font chooser without
// restoring G52 and G53.
void RebuildConfigGraphics();
// The defaults item: the font back to the default, then each setting's reset default.
void ResetConfigDefaults();
// The value a click or drag at the mouse gives slider `item` that holds `value` (0-255).
int SliderValueAtMouse(int item, int value);

// [SECTION] Font chooser (a sub-state of the open screen)

struct FontChooserLayout {
  int columns = 0, rows = 0, pages = 0;
  int x = 0, y = 0, width = 0, height = 0;  // the panel on the game screen
};
// The layout for a list of `fonts` fonts on the current game screen.
FontChooserLayout FontChooserLayoutFor(int fonts);

void OpenFontChooser();
void HitTestFontChooser();
void ClickFontChooser(int buttons);
