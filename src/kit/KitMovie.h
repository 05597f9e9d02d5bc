// KitMovie.h -- picture files and movies loaded into graphs. KitLoadGraphFile reads a file through
// the kit's file functions (a sound archive standing for its folder first): a still picture (BMP,
// PNG, JPEG) becomes a plain graph, a movie a movie graph that draws like any other graph and
// shows the frame whose time has come on the kit clock. Movie sound goes to the mixer at the
// movie's volume and falls silent while the window is inactive.
//
// A movie graph plays from its start once KitPlayGraphMovie is called; it ends at its last frame's
// end or at the end of its sound, whichever is later, and then reports state 0. KitDeleteGraph
// frees its decoder. Every operation refuses -1, a stale handle or a handle that is not a movie
// graph with -1 and no effect.
#pragma once
#include <string>

#include "kit/Kit.h"

// The graph of the picture or movie file at path (an engine path), or -1 when the file is missing
// or is neither a picture nor a movie with a video stream that decodes. unused is 0.
KitHandle KitLoadGraphFile(const char* path, int unused = 0);
// Why the last KitLoadGraphFile returned -1 (empty after a success).
const std::string& KitLastGraphFileError();

// Starts the movie, or resumes it where KitStopGraphMovie left it; a movie that reached its end
// stays ended. playType 1 plays normally; sysPlay is 0. 0 ok.
int KitPlayGraphMovie(KitHandle graph, int playType = 1, int sysPlay = 0);
// Stops the movie where it is. 0 ok.
int KitStopGraphMovie(KitHandle graph);
// 1 while the movie plays, 0 when it is stopped, not yet started or ended.
int KitGetGraphMovieState(KitHandle graph);
// Sound volume 0 (silent) to 10000 (as recorded), clamped: an attenuation of
// 1000 x log10(volume / 10000) hundredths of a decibel, as the sounds' 0-255 scale. 0 ok.
int KitSetGraphMovieVolume(int volume, KitHandle graph);
// Non-zero when graph is a live movie graph.
int KitIsMovieGraph(KitHandle graph);
// Number of movies whose decoders are alive (for tests and leak checks).
int KitMovieCount();
