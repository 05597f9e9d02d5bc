#include "present/Makescr.h"

#include "core/Global.h"
#include "kit/Kit.h"
#include "present/Text.h"
#include "present/Win.h"

// Until the scene layers exist the frame is black with the message window over it.
void ComposeFrame() {
  KitClearDrawTarget();
  DrawMessageWindowLayer();  // window, glyphs, name plate, quick buttons, click-wait icon
  gFramesBehind = 0;
}

// No movie plays until the composer shows them.
bool IsMoviePlaying() { return false; }
void StopMovie() {}
void DeleteMovieGraph() {}
