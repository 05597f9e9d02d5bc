// Select.h -- text choices (game mode 2) and click maps (game mode 3): one list of choice areas,
// one hover test and one confirmation that sets slot 0's position to the chosen option's body.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "kit/Kit.h"

inline constexpr int kMaxChoiceAreas = 20;
inline constexpr int kClickMapParts = 20;  // part pictures 1..19 (0 unused)

// One clickable rectangle, in game-screen coordinates (right and bottom exclusive).
struct ChoiceArea {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t hoverX = 0, hoverY = 0;      // click map: where the hover look comes from (type 0) or goes (type 1)
  int32_t part = 0, hoverPart = 0;     // click map type 1: part picture indices
  int32_t fade = 0;                    // type 0: 1 the hover look fades out slowly, 0 it vanishes
  int32_t level = 0;                   // type 0: hover level 0..16
};
extern std::array<ChoiceArea, kMaxChoiceAreas> gChoiceAreas;
extern int32_t gChoiceCount;     // areas in use (also the number of text choices), 0..20
extern int32_t gHoveredChoice;   // area under the mouse, 1-based, 0 none

// One text choice: its look as drawn and hovered (soft images of the frame's size) with graphs.
struct TextChoice {
  KitHandle image = -1, graph = -1;
  KitHandle hoverImage = -1, hoverGraph = -1;
};
extern std::array<TextChoice, kMaxChoiceAreas> gTextChoices;

// The open click map: its type (0 rectangles, 1 parts, else only the base), pictures and graphs.
struct ClickMap {
  int32_t type = 0;
  KitHandle base = -1, baseGraph = -1;
  KitHandle hover = -1, hoverGraph = -1;
  std::string baseName;
  std::array<KitHandle, kClickMapParts> parts{}, partGraphs{};
  std::array<int32_t, kClickMapParts> partWidth{}, partHeight{};
};
extern ClickMap gClickMap;

// The automatic save made as choices or a click map open, which tells the player when it failed:
// the save screens' AutoSaveAndTell, filled by InstallEngineHooks; null saves nothing.
extern void (*gAutoSaveBeforeChoice)();

// Shows the options the last SELECT offered (gSelectOptions) as text choices.
void StartTextChoices();
// Shows the click map of that name with the options the last CLICKMAP offered.
void StartClickMap(const std::string& name);

// Script position the open choices go to on a right click (the CANCEL option's body), 0 none.
extern int32_t gChoiceCancelTarget;
// A click on the choices or the click map: bit 0 the left button, bit 1 the right.
void ConfirmChoice(int buttons);
// Hover test of the choices or click-map areas.
void HitTestChoices();
void EndTextChoices();
void EndClickMap();
// The composer's drawing of game modes 2 and 3.
void DrawTextChoices();
void DrawClickMap();
// Rebuild steps: after every graph was deleted the handles are stale and are forgotten; then the
// graphs of whichever mode is open are made again from the kept soft images.
void ForgetChoiceGraphs();
void RemakeChoiceGraphs();
