// Makescr.h -- per-frame screen composition: the whole frame drawn in one fixed order into the
// kit's draw target, and the per-frame animations that have no other owner (shake, background
// zoom; the window fade, click icon and transition through their units' hooks).
#pragma once
#include <cstdint>
#include <string_view>

#include "present/Transition.h"

// The screen shake (SHAKE sets it; the composer advances it and applies its offsets).
struct QuakeState {
  int32_t type = 0;        // 0 none, 1 horizontal, 2 vertical, 3 random
  int32_t amplitude = 0;   // pixels
  int32_t stepsLeft = 0;   // steps still to run; each lasts three frames
  int32_t divider = 0;     // frames into the current step, 0..2
  int32_t totalSteps = 0;  // steps at the start (> 0 while a shake runs)
  int32_t qx = 0, qy = 0;  // this frame's offsets
};
extern QuakeState gQuake;

// Layers and screens of units that draw themselves, each called at its place in ComposeFrame.
// A null hook draws nothing. x, y is where the game picture's origin lies this frame (the screen
// offset, plus the shake where the layer shakes).
struct ComposeHooks {
  bool (*drawMovie)() = nullptr;  // true when a movie graph was there: drawn (or ended), frame ends
  void (*drawPanicPicture)(int x, int y) = nullptr;
  void (*drawClickMap)() = nullptr;              // game mode 3
  void (*drawPictureSelect)() = nullptr;         // game mode 4
  void (*snapshotPictureSelect)(KitHandle snapshot) = nullptr;  // game mode 4 in ComposeSnapshot
  void (*drawViewer)() = nullptr;                // game mode 5
  void (*drawStaffRoll)() = nullptr;             // game mode 7
  void (*drawLayerObjects)(int depth, int x, int y) = nullptr;  // stand-in for the layer objects (tests)
  void (*drawCharacters)(int x, int y) = nullptr;  // stand-in for the characters (tests)
  void (*drawWindow)() = nullptr;       // stand-in for the message window layer (tests)
  void (*drawClickIcon)() = nullptr;    // after the window stand-in (tests); the window layer draws the icon
  void (*drawTextChoices)() = nullptr;  // game mode 2
  void (*drawTextBacklog)() = nullptr;   // overlay screen 2
  void (*drawConfigScreen)() = nullptr;  // overlay screen 4
  void (*drawSaveScreen)() = nullptr;    // overlay screen 5
  void (*drawDictionary)() = nullptr;    // overlay screen 6
  void (*drawConfirmPanel)() = nullptr;
  void (*drawSystemMenu)() = nullptr;
  void (*advanceTransition)() = AdvanceTransition;  // the old screen over the new; ends it when done
};
extern ComposeHooks gComposeHooks;

// Draws the whole frame into the kit's draw target and sets gFramesBehind back to 0.
void ComposeFrame();
// The frame loop's composition: ComposeFrame, unless the story scene stands still since the last
// composed frame (the same inputs, nothing in motion, the draw target untouched since), when the
// frame is left as it is and only the click-wait icon's count runs on. The presented frames are
// the same either way.
void ComposeOrKeepFrame();

// No movie, transition, shake, zoom steps, window fade or quick-button hover zoom under way: the
// scene's own motion, which both keeping a still frame and resting wait out.
bool NoSceneMotion();
// Draws the layer objects of depth 1, 2 or 3 at the screen offset with the shake.
void DrawLayerObjects(int depth);
// Draws the standing row (in the S50 order) or the free sprites with the game picture's origin
// at (x, y). Leaves the blend opacity of the last character drawn.
void DrawCharacters(int x, int y);
// Draws standing slot j (0..4), its body and then its parts, at its opacity (S95 + j) with the game
// picture's origin at (x, y): the one drawer of the row and of the character viewer.
void DrawStandingSlot(int j, int x, int y);

// The scene of the moment composed in software into gSnapshotImage (game-screen size, replaced on
// every call): the save screen's backdrop and the thumbnail of a save without a prepared picture.
void ComposeSnapshot();
extern KitHandle gSnapshotImage;

// [SECTION] The movie (ANIM): it owns the frame while its graph exists.

// ANIM's playing step: the movie entry `name` ("#" before it is dropped) extracted, loaded and
// started at the movie volume; gBlockingState = 1 when it plays. A name the movie archive lacks,
// or a file that does not load, is reported and the script goes on.
void StartMovie(std::string_view name);
// Whether a movie graph exists (playing, or ended and not yet cleaned up).
bool IsMoviePlaying();
// Stops the movie, deletes its graph (100 ms pauses around that), clears gBlockingState and
// deletes the extracted file: the end of a movie, by its last frame or by a click.
void EndMovie();
