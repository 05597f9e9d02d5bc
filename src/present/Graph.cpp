#include "present/Graph.h"

// No drawables exist yet, so there is nothing to rebuild.
void OnRestoreGraphics() {}

void FlushGraphics(int) {}
void RecreateAllGraphs(int) {}
