// Title_uniq.h -- the game's own screens: the picture select (game mode 4) and the monster
// dictionary (overlay 6), and the hooks the engine calls at fixed points for this game.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/Kit.h"

// Per-frame hook of the picture-select screen (game mode 4); it does nothing.
void PictureSelectTick();

// [SECTION] Picture select (game mode 4)
void ClickPictureSelect(int buttons);
void HitTestPictureSelect();
void PictureSelectButtonUp();  // does nothing
void PictureSelectWheel();     // does nothing
void ClosePictureSelect();

// [SECTION] Monster dictionary (overlay 6)
//
// Its pages come from the definition text "mon_dic": a "MAX,n" line among the first ten (the
// page count) and, per entry n, a header ":%03d" followed by the page's rows up to the next line
// that begins ":". Entry n has been met when E(500 + n) is set; its picture is "mondic%03d".

inline constexpr int kDictionaryButtons = 6;     // 1 bar, 2 previous, 3 next, 4 exit, 5 up, 6 down
inline constexpr int kDictionaryEntryLimit = 499;  // E(500 + n) exists for n up to 499

struct DictionaryState {
  KitHandle baseImage = -1, baseGraph = -1;        // the base with the normal buttons blended in
  KitHandle pictureImage = -1, pictureGraph = -1;  // the page's picture
  KitHandle textImage = -1, textGraph = -1;        // the page's rows, 380 wide, 30 a row
  std::array<KitHandle, kDictionaryButtons> highlightImages{-1, -1, -1, -1, -1, -1};
  std::array<KitHandle, kDictionaryButtons> highlightGraphs{-1, -1, -1, -1, -1, -1};
  int32_t hovered = 0;     // 0 none, 1..6 the button last under the pointer (kept off the buttons)
  int32_t page = 0;        // entry shown, 0 none; kept between openings
  int32_t pageCount = 0;   // from the "MAX" line; kept when a text has none
  int32_t heldButton = 0;  // 0 none, 1 up held, 2 down held, 3 bar dragged
  int32_t textHeight = 0;  // 30 x the page's rows
  int32_t scroll = 0;      // first text pixel row shown, 0..textHeight - 570
  std::vector<std::string> textLines;  // the lines of "mon_dic" while the screen is open
};
extern DictionaryState gDictionaryState;

// DICT n: n 1..499 makes n the page, sets V100 (1 met before, 2 new) and marks E(500 + n);
// n 0 opens the screen. Other numbers are reported and change nothing.
void RegisterDictionaryEntry(int32_t n);
void OpenMonsterDictionary();
// Builds the page's text image and takes its picture; remakeGraphs also remakes their graphs.
// A page whose header is not in the text changes nothing.
void LoadDictionaryPage(int remakeGraphs);
void CloseMonsterDictionary();
void ClickMonsterDictionary(int buttons);
void ReleaseDictionaryButton();
void HitTestMonsterDictionary();
void ScrollDictionaryByWheel();
// Per-frame upkeep (overlay 6): scrolls while up or down is held.
void MonsterDictionaryTick();
void DrawMonsterDictionary();
void RebuildDictionaryGraphics();

// [SECTION] Hooks
// The game's own start-up hook; it does nothing.
void TitleUniqInitHook();
