// Roll_state.h -- the staff roll's lines and pictures, for Roll.cpp, the engine's reset
// (game/Reset.cpp) and the tests only: no other file of src/ includes it (tests/layering_check.sh).
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "kit/Kit.h"
#include "screens/Roll.h"

// One line of the roll.
struct StaffRollLine {
  KitHandle image = -1;  // owned soft image, -1 empty (a gap, gone, or dropped at the end)
  KitHandle graph = -1;  // owned; stays after the end while the image is gone
  int32_t x = 0, y = 0;  // top-left on the game screen
  int32_t alpha = 0;     // 0..255
};

// One of the two cross-fading pictures.
struct StaffRollPicture {
  std::string name;      // as the script gave it; a graphics rebuild takes the picture again by it
  KitHandle image = -1;  // reference into the image cache (not owned), -1 none
  KitHandle graph = -1;  // owned, -1 none
  int32_t alpha = 0;     // 0..255
};

struct StaffRollState {
  int32_t lineHeight = 40;   // pixels, 1..255
  int32_t centreX = 0;       // horizontal centre of the lines
  int32_t interval = 0;      // tenths of ms between two line requests
  int32_t slotCount = 0;     // game height / line height + 10, at most 100
  int32_t ringIndex = 0;     // slot of the last line, 0..slotCount - 1
  int32_t elapsed = 0;       // tenths of ms since the last line request
  std::array<StaffRollLine, kStaffRollSlots> lines;
  std::array<StaffRollPicture, 2> pictures;
  int32_t currentPicture = 0;  // 0 or 1: the picture fading in
  int32_t fast = 0;            // 1 after a click fast-forwarded the roll
  int32_t ended = 0;           // 0 running; from 1 on, fade-out frames drawn + 1
  int32_t frozen = 0;          // 1 after a pause: the lines no longer rise
};
extern StaffRollState gStaffRoll;

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetRollState();
