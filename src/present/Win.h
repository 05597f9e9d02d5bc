// Win.h -- message window, quick buttons and layouts.
//
// The window layout lives in system variables so that saving keeps it: S182, S183 click-icon
// position (relative to the window), S184, S185 window position, S186, S187 text origin (relative
// to the window), S188, S189 text area size, S190, S191 columns (full-width) and rows, S192, S193
// pitch, S194, S195 name-plate position (relative to the window), S803 layout mode (0 framed
// window, 1 full-screen text, 2 alternate window picture; -1 forces the next change).
#pragma once
#include <array>
#include <cstdint>

// [SECTION] Interface pictures (soft images and their graphs, -1 when missing)

extern int32_t gWindowImage, gWindowGraph;        // window frame ("sys_tw" or the alternate picture)
extern int32_t gWindowTopGraph;                   // "sys_tw2", drawn over the text
extern int32_t gFaceFrameGraph;                   // "sys_tw_face", drawn over a face
extern int32_t gClickIconGraph;                   // "sys_clickw": frames side by side
extern int32_t gClickIconCellWidth, gClickIconCellHeight;  // one frame of the click-wait icon
extern int32_t gNamePlateImage, gNamePlateGraph;  // "sys_np", the name plate's base
extern std::array<int32_t, 8> gBacklogImages;     // "sys_bl_bar" .. "sys_bl_vr2" for the text backlog
extern int32_t gChoiceFrameImage;                 // "sys_sel" or a built 500 x 40 frame
extern int32_t gChoiceHoverImage;                 // "sys_sel2"
extern int32_t gWindowImageHeight;                // window picture height (the face reads it)
extern int32_t gWindowPitchWidth;  // copy of the pitch width (the backlog reads it)

// [SECTION] Fades

// The window's fade: level 0..65535, added step per composed frame while framesLeft is not 0.
struct WindowFadeState {
  int32_t level = 0;
  int32_t step = 0;
  int32_t framesLeft = 0;
  int32_t target = 0;  // 0 or 65535
};
extern WindowFadeState gWindowFade;

// True while the message window fades in or out (the script waits for it).
bool WindowFadeActive();
// Shows the message window, fading in over ms (frames = ms / refresh rate S16).
void OpenMessageWindow(int ms);
// Hides the message window, fading out over ms.
void CloseMessageWindow(int ms);
// Ends a fade at once where the window stands by S(kS_WindowShown): fully shown or gone.
void EndWindowFade();
// One composed frame of the fade; gives the window's and the text's opacity (0..255).
void AdvanceWindowFade(int* windowOpacity, int* textOpacity);

// [SECTION] Layouts and pictures

// Loads every interface picture (start-up, after a graphics flush), forces layout 0 and clears the page.
void LoadWindowParts();
// Selects message-window layout 0, 1 or 2 (nothing when it is already S803).
void SetWindowLayout(int layout);
// Loads "sys_tw" recoloured by the settings G46..G49; makeGraph non-zero remakes the window graph.
void LoadWindowImage(int makeGraph);
// A new w x h soft image framed from the nine slices of gNineSliceImage (-1 for a bad size). A
// source below 3 x 3 pixels has no thirds: the result is left cleared.
int32_t BuildNineSliceImage(int w, int h);
// Makes every window graph again from its kept soft image (the graphics rebuild calls it).
void RecreateWindowGraphs();
// Called after a layout change: nothing to do.
void EmptyLayoutHook();

// [SECTION] Drawing (the composer calls these)

// The window layer of a frame: fade step, window, glyphs, alternate top, name plate, quick
// buttons, then the click-wait icon at full opacity.
void DrawMessageWindowLayer();
// The quick buttons, moved down by dy.
void DrawQuickButtons(int dy);
// The click-wait icon while a page or click wait runs (advances its animation).
void DrawClickWaitIcon();
// The icon's animation step of a frame, without drawing: true while the icon shows.
bool StepClickWaitIcon();
// Whether the next step shows another frame of the icon; the frame it shows now.
bool ClickWaitIconTurns();
int32_t ClickWaitIconFrame();
// How many of the next steps (up to limit) leave the icon showing the frame it shows now.
int32_t ClickWaitIconStillSteps(int32_t limit);
// Whether the hover zoom of every quick button stays as it is in the next frame.
bool QuickButtonZoomsSettled();

// [SECTION] Quick buttons

struct QuickButton {
  int32_t state = -1;  // -1 absent, 0 normal, 1 hover, 2 on
  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0;  // of its A picture
  std::array<int32_t, 3> image{-1, -1, -1};  // A normal, B hover, C on
  std::array<int32_t, 3> graph{-1, -1, -1};
  int32_t zoom = 0;  // hover zoom, 0 up to the zoom limit
};
// Quick-button numbers: the action each performs.
enum QuickButtonNumber : int {
  kQuickSkip = 1,
  kQuickHide = 2,        // hide the message window until a click or Space
  kQuickBacklog = 3,
  kQuickAuto = 4,
  kQuickSave = 5,        // quick save
  kQuickLoad = 6,        // quick load
  kQuickSaveScreen = 7,
  kQuickLoadScreen = 8,
  kQuickConfig = 9,
  kQuickVoice = 10,      // replay the last voice
  kQuickExit = 11,       // 11, 13, 14 and 15 ask to end the game (or the scene replay)
  kQuickExit13 = 13,
  kQuickExit14 = 14,
  kQuickExit15 = 15,
  kQuickPanic = 16,
  kQuickButtonCount = 16,
};
extern std::array<QuickButton, kQuickButtonCount> gQuickButtons;  // index i is button number i + 1
extern int32_t gHoveredQuickButton;                // button number under the mouse, 0 none
extern std::array<int32_t, 2> gQuickButtonOnGraphs;

// Refreshes the quick buttons' states and the hovered button from the mouse.
void HitTestQuickButtons();
// Performs quick-button action n (1 to 16): also the keyboard shortcuts and the system menu.
void ExecuteQuickButton(int n);
// A click on a quick button: true when a button took it.
bool HandleQuickButtonClick(int buttons);

// Loads the panic picture's graph from "PANIC.BMP"; false when it cannot.
bool LoadPanicGraph();
// Deletes the panic picture's graph.
void DeletePanicGraph();
// Draws the panic picture with its top-left corner at (x, y), without transparency.
void DrawPanicPicture(int x, int y);
