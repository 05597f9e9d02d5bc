#include "present/Makescr.h"

#include "core/Global.h"
#include "kit/Kit.h"
#include "present/Text.h"

// Until the scene layers exist the frame is black with the message glyphs over it.
void ComposeFrame() {
  KitClearDrawTarget();
  if (gSystemVars[kS_WindowShown] != 0) DrawMessageGlyphs();
  gFramesBehind = 0;
}

// No movie plays until the composer shows them.
bool IsMoviePlaying() { return false; }
void StopMovie() {}
void DeleteMovieGraph() {}
