#include "present/Makescr.h"

#include "core/Global.h"
#include "kit/Kit.h"

// Until the scene layers exist the frame is plain black.
void ComposeFrame() {
  KitClearDrawTarget();
  gFramesBehind = 0;
}
