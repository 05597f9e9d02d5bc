// Roll.h -- the staff roll.
#pragma once

// Per-frame upkeep of the staff roll (game mode 7); sets gStaffRollWantsLine when it needs the
// script's next line.
void StaffRollTick();

#include <string>
// Adds a line of script text to the staff roll.
void AddStaffRollLine(const std::string& text);
// Holds the staff roll still while the script sleeps.
void FreezeStaffRoll();

// A click during the staff roll.
void ClickStaffRoll(int buttons);
