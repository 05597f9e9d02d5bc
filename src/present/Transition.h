// Transition.h -- scene transitions (part of the Graph unit): the effect table, the capture of the
// old screen, the rule pictures, and the per-frame step that draws the old screen over the new
// scene until the transition runs out.
//
// Effects: -1 none; 0 capture the shown screen only; 4 cut; 1-3 crossfades; 5-10 wipes through
// the current rule picture (soft edge 5-7, hard 8-10); 11, 13 columns from the left or right; 12
// row bands; 14-16 and 19-24 wipes through a built pattern, speed by S11; 17, 18 iris opening and
// closing; 128 and above a crossfade of (effect - 127) x 100 ms.
#pragma once
#include <cstdint>
#include <string_view>

#include "kit/Kit.h"

inline constexpr int kTransitionRuleFade = 126;   // the type of MFADE
inline constexpr int kTransitionTimedFade = 127;  // the type of effects 128 and above

// The running transition. The rule picture itself is gRulePatternImage (Mmx.h).
struct TransitionState {
  int32_t type = 0;           // 0 none; 1..24 an effect; 126 rule fade; 127 timed crossfade
  int32_t counter = 0;        // down from 255, up from 0, or down from the duration, by type
  int32_t duration = 0;       // ms of types 126 and 127
  KitHandle snapshotGraph = -1;  // the captured old screen (W x H), kept for the next capture
  KitHandle ruleGraph = -1;      // graph of the rule picture, -1 none
};
extern TransitionState gTransition;

// Starts the effect from the screen now shown (see the top). gRerunScript doubles as the mark that
// the shown screen is already captured.
void StartTransition(int32_t effect);
// MFADE: the picture `name` becomes the rule picture and a rule fade of ms runs from the last
// capture.
void LoadRuleImage(int32_t ms, std::string_view name);
// Builds rule pattern 0..9 into the rule picture (8-bit, grey palette, game-screen size); the rule
// graph is the caller's to make. Other numbers leave an empty picture.
void MakeRulePattern(int32_t type);
// The graph of the rule picture made again (-1 without a picture), the old one deleted.
void RemakeRuleGraph();
// MASK: the picture `name` becomes the rule picture and its graph the rule graph (both -1 when it
// cannot be loaded).
void SetRuleImage(std::string_view name);
// MASK without a picture: the name and the rule picture are dropped; the rule graph stays.
void ClearRuleImage();

// Called by the frame composer last, over the overlay screens, panels and menus (its
// advanceTransition hook): advances the counter, draws the old screen over the new scene, and
// ends the transition when it has run out.
void AdvanceTransition();
// A click in blocking state 2: the transition ends at once (S19 = 1, S11 = 0).
void SkipTransition();
// Frames (sound, composition, present) until the blocking state clears or the window closes; a
// transition the composer does not advance in the current mode ends at once.
void WaitTransition();
// The rebuild of the graphs: the snapshot is gone (a running transition runs out unseen) and the
// rule graph is made again from the rule picture.
void ForgetTransitionGraphs();
