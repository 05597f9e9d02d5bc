// Graph.h -- pictures, the image cache and the rebuild of every graph.
#pragma once

// Called by the kit after the drawing device was re-created: rebuilds every drawable.
void OnRestoreGraphics();

// Releases the cached pictures (every caller passes 0).
void FlushGraphics(int full);
// Rebuilds every graph from its kept soft image.
void RecreateAllGraphs(int mode);
