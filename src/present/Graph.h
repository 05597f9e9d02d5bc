// Graph.h -- pictures, the image cache and the rebuild of every graph.
#pragma once

// Called by the kit after the drawing device was re-created: rebuilds every drawable.
void OnRestoreGraphics();

// Releases the cached pictures (every caller passes 0).
void FlushGraphics(int full);
// Rebuilds every graph from its kept soft image.
void RecreateAllGraphs(int mode);

#include <cstdint>
#include <string_view>
// The image cache's picture of that name (its size into *width, *height); an empty name flushes
// the cache and returns -1.
int32_t LoadImageCached(std::string_view name, int32_t* width, int32_t* height);
// Empties the background zoom cache.
void ClearBgZoomCache();
// Deletes the zoom source soft image and graph (their handles become -1).
void DeleteZoomSource();
// Deletes free sprite n; -1 all.
void DeleteFreeSprite(int n);
// Deletes layer object n; -1 all.
void DeleteLayerObject(int n);
// Shows the face picture of that name; "" none.
void SetFaceGraphic(std::string_view name, int mode);
// Frames the running transition has shown.
extern int32_t gTransitionCounter;
// Deletes the graph of the screen captured for the transition (its handle becomes -1).
void DeleteCapturedScreen();
