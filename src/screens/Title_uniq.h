// Title_uniq.h -- the game's own screens: the picture select (game mode 4) and the monster
// dictionary (overlay 6), and the hooks the engine calls at fixed points for this game.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Kit.h"

// [SECTION] Picture select (game mode 4)
//
// MAP offers up to four pictures as tiles over a base picture; tile i is offered when V(100 + i)
// is not 0 and shows the picture "QZ7_CS" + the letter "A" + V(100 + i) - 1 (at most "K"): its
// "_OFF" look drawn into the base, its "_ON" look under the pointer, the picture itself zoomed to
// the whole screen after a click. The chosen tile's value goes to V100.

inline constexpr int kPictureSelectTiles = 4;
inline constexpr int kTileWidth = 576, kTileHeight = 324;

struct PictureSelectState {
  std::array<std::string, kPictureSelectTiles> tileNames;  // kept from the last opening
  KitHandle baseImage = -1, baseGraph = -1;  // the base with the "_OFF" tiles blended in
  std::array<KitHandle, kPictureSelectTiles> tileImages{-1, -1, -1, -1};  // "_ON", -1 not offered
  std::array<KitHandle, kPictureSelectTiles> tileGraphs{-1, -1, -1, -1};
  KitHandle zoomImage = -1, zoomGraph = -1;  // the chosen picture while the zoom runs
  int32_t hovered = 0;        // 0 none, 1..4 the offered tile under the pointer
  int32_t zoomTile = 0;       // 1..4 the tile the zoom grows from (the one clicked)
  int32_t zoomCounter = 0;    // 0 no zoom; +32 a frame, the picture held from 256, fading from 1256
  int32_t zoomReversing = 0;  // 1 while a cancelled zoom shrinks back (-16 a frame net)
};
extern PictureSelectState gPictureSelect;

// MAP: opens the screen (the name operand is not used); game mode 4.
void OpenPictureSelect(const std::string& name);
// Draws the screen and advances the zoom; the zoom's end closes the screen.
void DrawPictureSelect();
// Frees everything; game mode 1, the script goes on after MAP.
void ClosePictureSelect();
void HitTestPictureSelect();
// A left or right click: starts the zoom on the hovered tile, completes it (left) or shrinks it
// back (right).
void ClickPictureSelect(int buttons);
void RebuildPictureSelectGraphics();
// The base as the scene snapshot of a save in game mode 4: copied into `snapshot` at (0, 0).
void SavePictureSelectBase(KitHandle snapshot);
// Input and frame hooks of game mode 4; they do nothing.
void PictureSelectButtonUp();
void PictureSelectWheel();
void PictureSelectTick();
// Nothing moves by itself: no chosen picture zooming.
bool PictureSelectStandsStill();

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
// Nothing moves by itself: no scroll button held.
bool DictionaryStandsStill();
// Per-frame upkeep (overlay 6): scrolls while up or down is held.
void MonsterDictionaryTick();
void DrawMonsterDictionary();
void RebuildDictionaryGraphics();

// [SECTION] Hooks
// The game's own start-up hook; it does nothing.
void TitleUniqInitHook();
