// MovieGraph.h -- kit-internal seam between the renderer's graphs (Draw.cpp) and the movies
// (Movie.cpp): a movie graph is an ordinary graph whose pixels the movie swaps in.
#pragma once
#include <cstdint>
#include <vector>

#include "kit/Kit.h"
#include "kit/PixelWords.h"

// Draw.cpp: marks graph as a movie's (its draws call KitMovieBeforeDraw); false for a bad handle.
bool KitMarkMovieGraph(KitHandle graph);
// Draw.cpp: exchanges the graph's pixels with *pixels, which must hold width x height words of
// B,G,R,A with alpha 255. false (nothing exchanged) for a bad handle or another size.
bool KitSwapGraphPixels(KitHandle graph, KitPixelWords* pixels);

// Movie.cpp: the graph is about to be drawn: the frame whose time has come is swapped in.
void KitMovieBeforeDraw(KitHandle graph);
// Movie.cpp: the graph is being deleted: its decoder is stopped and freed.
void KitMovieGraphDeleted(KitHandle graph);
// Movie.cpp: every graph is being deleted (also at the kit's end).
void KitMovieDeleteAll();
