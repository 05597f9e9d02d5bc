// Gamemain.h -- input polling and dispatch: once a frame the player's input is read through the
// kit and handed to the active screen; the first handler that consumes an event ends the frame's
// input.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Reads the player's input once a frame and hands it to the active screen. True when a handler
// consumed the frame's input (the frame then only composes).
bool PollInput();

// Handlers; buttons are bits (1 left, 2 right, 4 middle) that went down or up. True: consumed.
bool OnKeyDown(int code);
bool OnKeyUp(int code);
bool OnMouseDown(int buttons);
bool OnMouseUp(int buttons);
void OnMouseMove();
bool OnMouseWheel();  // reads gWheelDelta

// The script a dropped file names: its file name without folders and extension. Empty when the
// name could reach anything but a script entry (a label, control bytes, nothing left).
std::string DroppedScriptName(std::string_view sjisPath);
