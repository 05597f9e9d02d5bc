#include "present/Graph.h"

// No drawables exist yet, so there is nothing to rebuild.
void OnRestoreGraphics() {}

void RecreateAllGraphs(int) {}

int32_t LoadImageCached(std::string_view, int32_t*, int32_t*) { return -1; }
void ClearBgZoomCache() {}
void DeleteZoomSource() {}
void DeleteFreeSprite(int) {}
void DeleteLayerObject(int) {}
void SetFaceGraphic(std::string_view, int) {}
int32_t gTransitionCounter = 0;
void DeleteCapturedScreen() {}
