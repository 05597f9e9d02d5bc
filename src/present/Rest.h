// Rest.h -- when the window may sleep through frames: after a frame whose picture is the one on
// screen, the frames up to the next one that may change something seen or heard without input.
// The frames slept through run by count when the window wakes, so nothing the script counts
// changes; only the wait between presents grows.
#pragma once
#include <cstdint>

// The screens above this layer each say in their own unit whether they stand still (nothing on
// them moves by itself); InstallEngineHooks sets these. A hook not set counts as moving: no rest.
struct RestHooks {
  bool (*pictureSelectStandsStill)() = nullptr;  // game mode 4
  bool (*viewerStandsStill)() = nullptr;         // game mode 5
  bool (*configStandsStill)() = nullptr;         // overlay screen 4
  bool (*saveScreenStandsStill)() = nullptr;     // overlay screen 5
  bool (*dictionaryStandsStill)() = nullptr;     // overlay screen 6
  // The name entry's panel: frames, at most limit, through which its look stays the same.
  int32_t (*nameEntryStillSteps)(int32_t limit) = nullptr;
};
extern RestHooks gRestHooks;

// Frames from a kept story frame at a page or click wait to the next that may change something
// (1: no rest): up to the click-wait icon's next turn, none while anything counts down.
int32_t StoryRestFrames();
// Frames a composed frame of a screen waiting for input may rest (1: no rest). Only screens known
// to move nothing by themselves rest: the story under the popup, the top bar or the panic
// picture, text choices, a settled click map, viewer page or picture select, the backlog, the
// page replay, the dictionary, the save and load screen and the settings, and any panel over
// them but the saved note (it fades); and only while nothing counts down and no button is held.
// The caller adds the check that the scene under the screen stood still. The story's icon turns
// under the popup, the top bar and a panel: they rest up to its turn; the name entry up to the
// next change of its own look.
int32_t ScreenRestFrames();
// Whether the screen waits for input with nothing moving by itself but the click-wait icon and
// the name entry's own look (ScreenRestFrames then rests up to their next change).
bool ScreenStandsStill();
