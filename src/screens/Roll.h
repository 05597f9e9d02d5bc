// Roll.h -- the staff roll (game mode 7): lines fed one at a time by the running script rise from
// the bottom of the screen and fade in and out over one or two cross-fading pictures, until the
// script ends the roll; then everything fades out over 256 frames and message mode returns.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int kStaffRollSlots = 100;        // line slots at most
inline constexpr int kStaffRollStartY = 600;       // where every line starts, whatever the game height
inline constexpr int kStaffRollFastPasses = 30;    // passes a frame once a click fast-forwarded it

// ROLLMODE on: game mode 7, music once. A line height of 0 counts as 40. What an earlier roll
// still holds is freed first.
void StartStaffRoll(int32_t centreX, int32_t intervalMs, int32_t lineHeight);
// ROLLMODE off: the lines stand still while everything fades out over 256 frames; the music fades.
void EndStaffRoll();
// A text record (after name substitution) or a blank record ("", a gap) during the roll.
void AddStaffRollLine(const std::string& text);
// BG, GRA and BGKEEP during the roll: the other picture fades in over the current one.
void SetStaffRollPicture(std::string_view name);
// SLEEP during the roll: from now on the lines stay where they are.
void FreezeStaffRoll();

// Per-frame upkeep after the frame's script step: 1 + frames behind passes (30 when fast), each
// moving and fading the lines and pictures; sets gStaffRollWantsLine when the next line is due.
void StaffRollTick();
// Draws the roll; 256 frames after the end it returns the game to message mode.
void DrawStaffRoll();
// A graphics rebuild in game mode 7 deletes every graph: the lines come back from their soft
// images (after the end they have none and stay away), the pictures by name.
void RebuildStaffRollGraphics();
// Ends the roll at once, running or fading out, and frees its lines and pictures; message mode.
// Nothing outside game mode 7. The ways out of the roll's script (the title, a load, a dropped
// script, the end of a scene replay) take it; GAMECLR inside the roll does not.
void CloseStaffRoll();
// A click during the roll: fast-forwards it once the game has been completed (E999).
void ClickStaffRoll(int buttons);
