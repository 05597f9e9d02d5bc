// fit.cpp -- text that runs past the message window, and choices taller than the screen, found
// when the game is built: the player would type them below the window and off the screen.
#include "fit.h"

#include <algorithm>

#include "core/Sjis.h"
#include "kit/ByteOrder.h"
#include "script/Bytecode.h"

namespace {

// Where typing stands on the current page, in half-columns and rows.
struct Page {
  int32_t column = 0, row = 0;
  bool warned = false;  // one warning a page
  void Clear() { *this = Page{}; }
};

// Lays a text record out as the message layer does (tags and single-byte characters take no
// room; a line ending in a double-byte character starts a new row); true when a character falls
// below the last row.
bool TypeText(const std::string& text, int32_t columns, int32_t rows, Page* page) {
  bool below = false, endedOnCharacter = false;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!SjisIsLead(c) || i + 1 >= text.size()) {
      endedOnCharacter = false;
      if (c == '[') {
        const size_t close = SjisFindChar(text, ']', i + 1);
        if (close != std::string::npos) {
          i = close + 1;
          continue;
        }
      }
      ++i;
      continue;
    }
    if (page->column >= 2 * columns) {
      page->column = 0;
      ++page->row;
    }
    below = below || page->row >= rows;
    page->column += 2;
    endedOnCharacter = true;
    i += 2;
  }
  if (endedOnCharacter) {
    page->column = 0;
    ++page->row;
  }
  return below;
}

}  // namespace

std::vector<FitProblem> CheckTextFits(const std::vector<std::vector<uint8_t>>& images, const TextRoom& room) {
  std::vector<FitProblem> problems;
  for (size_t k = 0; k < images.size(); ++k) {
    ScriptImage image;
    if (!ParseScriptImage(images[k].data(), images[k].size(), &image)) continue;
    const std::vector<uint8_t>& code = image.code;
    Page page;
    int32_t layout = 0;
    bool rolling = false;  // staff-roll lines rise up the screen, not into the window
    for (size_t pos = 0; pos + 3 < code.size() && code[pos + 2] != 0; pos += 3 + code[pos + 2]) {
      const size_t end = pos + 3 + code[pos + 2];
      if (end > code.size()) break;
      const uint8_t op = code[pos + 3];
      const int32_t line = LoadU16(code.data() + pos);
      switch (op) {
        case kOpPageWait:
        case kOpCls:
        case kOpLabel:
        case kOpBlockOpen:
        case kOpBlockClose:
        case kOpOption:
        case kOpJump:
        case kOpCall:
        case kOpGo:
          page.Clear();
          break;
        case kOpTwMode:
          if (pos + 5 <= end) layout = code[pos + 4];
          page.Clear();
          break;
        case kOpRollMode:
          if (pos + 5 <= end) rolling = code[pos + 4] != 0;
          break;
        case kOpText: {
          if (rolling || layout == 2 || pos + 6 > end) break;
          const int16_t index = static_cast<int16_t>(LoadU16(code.data() + pos + 4));
          if (index < 0 || static_cast<size_t>(index) >= image.strings.size()) break;
          const int32_t columns = layout == 1 ? room.columns1 : room.columns;
          const int32_t rows = layout == 1 ? room.rows1 : room.rows;
          if (columns <= 0 || rows <= 0) break;
          if (TypeText(image.strings[static_cast<size_t>(index)], columns, rows, &page) && !page.warned) {
            page.warned = true;
            problems.push_back({k, line, "the text runs past the message window: the page needs " +
                                             std::to_string(page.row) + " rows of " + std::to_string(columns) +
                                             " characters, the window has " + std::to_string(rows) +
                                             " (window_layout); the rest is typed below the window. Split the "
                                             "text over pages (a line of its own, or end it without \\)"});
          }
          break;
        }
        case kOpSelect: {
          // The option table follows the variable: its count first.
          if (pos + 7 > end) break;
          const int32_t count = code[pos + 6];
          const int64_t height = int64_t{count} * room.choiceFrameHeight + int64_t{count - 1} * room.choiceSpacing;
          if (count > 0 && height > room.screenHeight)
            problems.push_back({k, line, "SELECT: " + std::to_string(count) + " options take " + std::to_string(height) +
                                             " pixels (sys_sel " + std::to_string(room.choiceFrameHeight) +
                                             " high, choice_spacing " + std::to_string(room.choiceSpacing) +
                                             "), more than the screen's " + std::to_string(room.screenHeight) +
                                             ": the options past the screen cannot be chosen. Offer fewer at a time"});
          page.Clear();
          break;
        }
        default: break;
      }
    }
  }
  return problems;
}
