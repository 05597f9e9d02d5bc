// Roll.h -- the staff roll.
#pragma once

// Per-frame upkeep of the staff roll (game mode 7); sets gStaffRollWantsLine when it needs the
// script's next line.
void StaffRollTick();
