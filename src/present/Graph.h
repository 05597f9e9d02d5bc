// Graph.h -- pictures, the image cache and the rebuild of every graph.
#pragma once

// Called by the kit after the drawing device was re-created: rebuilds every drawable.
void OnRestoreGraphics();
