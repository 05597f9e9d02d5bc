// Makescr.h -- per-frame screen composition.
#pragma once

// Draws the whole frame into the kit's draw target and sets gFramesBehind back to 0.
void ComposeFrame();

// Whether a movie plays.
bool IsMoviePlaying();
// Stops the playing movie.
void StopMovie();
// Deletes the movie's graph (the movie handle becomes -1).
void DeleteMovieGraph();
