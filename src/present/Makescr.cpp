#include "present/Makescr.h"

#include "core/Global.h"
#include "kit/Kit.h"

// Until the scene layers exist the frame is plain black.
void ComposeFrame() {
  KitClearDrawTarget();
  gFramesBehind = 0;
}

// No movie plays until the composer shows them.
bool IsMoviePlaying() { return false; }
void StopMovie() {}
void DeleteMovieGraph() {}
