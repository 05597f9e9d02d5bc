// Main_state.h -- the single-instance switch and the frame's replaceable calls, for Main.cpp, the
// engine's reset (game/Reset.cpp), the headless runner (tools/tolv-run.cpp) and the tests only: no
// other file of src/ includes it (tests/layering_check.sh).
#pragma once
#include <cstdint>

#include "game/Main.h"

// Whether ProgramMain takes the single-instance lock (true). The headless runner clears it, so
// that a test run is neither refused by an open player nor keeps one from starting.
extern bool gTakeInstanceLock;

// [SECTION] Replaceable calls
// The operations the frame makes, as pointers so that tests can stand in for the units behind
// them. Defaults are the real operations.
struct FrameCalls {
  bool (*pollInput)();
  void (*soundTick)();
  bool (*isVoicePlaying)();
  bool (*isSEPlaying)();
  int (*stepScript)(int slot);
  void (*typeMessageText)();
  void (*clearMessage)();
  void (*hitTestQuickButtons)();
  void (*textBacklogTick)();
  void (*configTick)();
  void (*monsterDictionaryTick)();
  void (*pictureSelectTick)();
  void (*staffRollTick)();
  void (*composeFrame)();
  int32_t (*nowMs)();
  int (*processMessages)();
  int (*present)();
};
FrameCalls DefaultFrameCalls();
extern FrameCalls gFrameCalls;

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetMainState();
