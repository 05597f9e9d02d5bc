// fit.h -- mkgame's check that a game's text fits its message window and its choices the screen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The room text has, from the configuration and the choice frame.
struct TextRoom {
  int32_t columns = 0, rows = 0;    // message window layout 0
  int32_t columns1 = 0, rows1 = 0;  // layout 1 (full-screen text, @TW_MODE 1)
  int32_t screenHeight = 0;
  int32_t choiceFrameHeight = 40;   // sys_sel, or the frame built without it
  int32_t choiceSpacing = 20;
};

// Text that does not fit: the script (index into the images), its source line (0-based) and
// what happens (UTF-8).
struct FitProblem {
  size_t script;
  int32_t line;
  std::string message;
};

// Follows each script's pages from record to record (a page ends at a page wait, CLS, a label or
// a block's brace) and reports the first text of a page that runs past the window's rows, and a
// SELECT whose options are taller than the screen. Only double-byte characters take room, two
// half-columns each, as the message layer lays them out.
std::vector<FitProblem> CheckTextFits(const std::vector<std::vector<uint8_t>>& images, const TextRoom& room);
