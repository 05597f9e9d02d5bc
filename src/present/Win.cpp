// Win.cpp -- the message window: its picture, layout, fade, quick buttons and click icon.
#include "present/Win.h"
#include "present/Win_state.h"

#include "core/Sub.h"
#include "kit/Rect.h"
#include "present/Graph.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "archive/Picture.h"
#include "core/ConfigFile.h"
#include "core/Global.h"
#include "kit/Draw.h"
#include "kit/KitMovie.h"
#include "present/Characters.h"
#include "present/Makescr.h"
#include "present/Sound.h"
#include "present/Text.h"
#include "screens/Config.h"
#include "screens/Log.h"
#include "screens/SaveScreen.h"
#include "screens/System.h"

// Soft images (CPU pictures loaded from the archive) and the graphs built from them via
// RemakeGraph. -1 means no handle is held: the delete helpers below check for a handle of 0 or
// more and reset to -1.
int32_t gWindowImage = -1, gWindowGraph = -1;
int32_t gWindowTopGraph = -1;
static int32_t sWindowTopImage = -1;
int32_t gFaceFrameGraph = -1;
static int32_t sFaceFrameImage = -1;
int32_t gNineSliceImage = -1;
int32_t gClickIconGraph = -1;
static int32_t sClickIconImage = -1;
// Size of one click-icon animation cell. The width is the sys_clickw width divided by
// Cfg(kC_IconFrames). A width of 0 makes DrawClickWaitIcon draw nothing.
int32_t gClickIconCellWidth = 0, gClickIconCellHeight = 0;
int32_t gNamePlateImage = -1, gNamePlateGraph = -1;
std::array<int32_t, 8> gBacklogImages{-1, -1, -1, -1, -1, -1, -1, -1};
int32_t gChoiceFrameImage = -1;
int32_t gChoiceHoverImage = -1;
int32_t gWindowImageWidth = 0, gWindowImageHeight = 0;
// Copied from S(kS_PitchW) on every layout change.
int32_t gWindowPitchWidth = 0;
WindowFadeState gWindowFade;
std::array<QuickButton, kQuickButtonCount> gQuickButtons;
// A 1-based button number (index + 1); 0 means no button is hovered.
int32_t gHoveredQuickButton = 0;
// Loaded only when Cfg(kC_QuickType) is 1. DrawQuickButtons draws the second one when the hovered
// button is kQuickHide.
static std::array<int32_t, 2> sQuickButtonOnImages{-1, -1};  // "SYS_QB_ON", "SYS_QB_ON2" (type 1)
std::array<int32_t, 2> gQuickButtonOnGraphs{-1, -1};

namespace {

// Releases a held handle and always leaves -1, so calling it on an empty or already-deleted slot
// does nothing harmful.
void DeleteImage(int32_t& image) {
  if (image >= 0) KitDeleteSoftImage(image);
  image = -1;
}
void DeleteGraph(int32_t& graph) {
  if (graph >= 0) KitDeleteGraph(graph);
  graph = -1;
}

// Click-icon animation counters, kept across frames.
int32_t sIconFrame = 0;
// Counts drawn frames up to Cfg(kC_IconDelay) before sIconFrame moves to the next cell.
int32_t sIconDivider = 0;

}  // namespace

// [SECTION] Fades

bool WindowFadeActive() { return gWindowFade.framesLeft != 0; }

// Turns milliseconds into frames by dividing by the refresh-rate variable; 1000 ms with a value of
// 16 gives 62 frames. A value of 0 or less yields 0 frames, which makes callers skip the fade.
static int FadeFrames(int ms) {
  const int32_t rate = S(kS_RefreshRate);
  return rate > 0 ? ms / rate : 0;
}

// Returns at once when the window is already shown. Below 2 frames, or while skipping, the window
// opens instantly. Otherwise the step is taken from the current level, so opening during a close
// starts where the close left off. kS_WindowShown is set only when AdvanceWindowFade reaches the
// target.
void OpenMessageWindow(int ms) {
  if (S(kS_WindowShown) != 0) return;
  const int frames = FadeFrames(ms);
  if (frames < 2 || gSkipMode != 0) {
    S(kS_WindowShown) = 1;
    gWindowFade = {65535, 0, 0, 65535};
    return;
  }
  // From level 0 over 62 frames the step is 65535/62 = 1057. That sums to 65534, so the last frame
  // snaps to the target.
  gWindowFade.step = (65535 - gWindowFade.level) / frames;
  gWindowFade.framesLeft = frames;
  gWindowFade.target = 65535;
}

void CloseMessageWindow(int ms) {
  // A close during an opening fade still proceeds, because the active fade counts as shown.
  // kS_WindowShown is cleared at once, before the fade runs.
  if (S(kS_WindowShown) == 0 && !WindowFadeActive()) return;
  const int frames = FadeFrames(ms);
  S(kS_WindowShown) = 0;
  if (frames < 2 || gSkipMode != 0) {
    gWindowFade = {0, 0, 0, 0};
    return;
  }
  // Negative step, e.g. from 65535 over 62 frames: -1057 per frame.
  gWindowFade.step = -gWindowFade.level / frames;
  gWindowFade.framesLeft = frames;
  gWindowFade.target = 0;
}

void EndWindowFade() {
  // Snaps to the level kS_WindowShown records, which an opening fade sets only on its final frame.
  const int32_t level = S(kS_WindowShown) != 0 ? 65535 : 0;
  gWindowFade = {level, 0, 0, level};
}

// Moves the fade one frame; DrawMessageWindowLayer calls it once per draw. The window opacity is
// the level scaled onto the 0-255 opacity setting, and text opacity is level/256. Example: level
// 32768 with a setting of 200 gives a window opacity of 100 and a text opacity of 128.
void AdvanceWindowFade(int* windowOpacity, int* textOpacity) {
  const int32_t g67 = std::clamp<int32_t>(gSettings[kG_WindowOpacity], 0, 255);
  if (gWindowFade.framesLeft != 0) {
    // Clamping keeps rounding in the step from carrying the level outside 0..65535.
    gWindowFade.level = std::clamp(gWindowFade.level + gWindowFade.step, 0, 65535);
    if (--gWindowFade.framesLeft <= 0) {
      gWindowFade.framesLeft = 0;
      gWindowFade.level = gWindowFade.target;
      if (gWindowFade.target == 65535) S(kS_WindowShown) = 1;
    }
    *windowOpacity = static_cast<int>((int64_t{gWindowFade.level} * g67) >> 16);
    *textOpacity = gWindowFade.level >> 8;
  } else {
    *windowOpacity = g67;
    *textOpacity = 255;
  }
}

// [SECTION] Pictures and layouts

int32_t BuildNineSliceImage(int w, int h) {
  // Builds a w x h frame from gNineSliceImage cut into a 3 x 3 grid of tiles, each W/3 x H/3. The
  // centre is filled first, then the tiled edges, then the four corners last, so later blits cover
  // any spill from earlier ones at the borders. With a 48 x 48 parts picture and w = 500, the top
  // edge ends at x = 480 with a 4-pixel piece.
  const int32_t out = KitCreateSoftImage(w, h);
  if (out < 0) return -1;
  int W = 0, H = 0;
  // When the parts picture has no readable size, the blank canvas is returned as it stands.
  if (KitGetSoftImageSize(gNineSliceImage, &W, &H) != 0) return out;
  const int tw = W / 3, th = H / 3;
  // Without whole thirds the steps below would never advance.
  if (tw < 1 || th < 1) return out;
  const int32_t src = gNineSliceImage;
  for (int y = th; y < h - th; y += th)
    for (int x = tw; x < w - tw; x += tw) KitBlitSoftImage(8, 8, 16, 16, src, x, y, out);
  for (int x = tw; x < w - tw; x += tw) {
    const int piece = std::min(tw, w - tw - x);  // cut where the right corner begins
    KitBlitSoftImage(tw, 0, piece, th, src, x, 0, out);
    KitBlitSoftImage(tw, H - th, piece, th, src, x, h - th, out);
  }
  // Side edges repeat the middle-left and middle-right tiles down the height; the last one may run
  // into the bottom corner, which is drawn over it.
  for (int y = th; y < h - th; y += th) {
    KitBlitSoftImage(0, th, tw, th, src, 0, y, out);
    KitBlitSoftImage(W - tw, th, tw, th, src, w - tw, y, out);
  }
  KitBlitSoftImage(0, 0, tw, th, src, 0, 0, out);
  KitBlitSoftImage(W - tw, 0, tw, th, src, w - tw, 0, out);
  KitBlitSoftImage(0, H - th, tw, th, src, 0, h - th, out);
  KitBlitSoftImage(W - tw, H - th, tw, th, src, w - tw, h - th, out);
  return out;
}

// Reloads sys_tw. With recolouring on, the first three bytes of each 4-byte pixel are overwritten
// with the blue, green and red settings, keeping the fourth byte. Palette images are left
// unchanged. Pass makeGraph 0 when the caller builds the graph itself, as SetWindowLayout does.
void LoadWindowImage(int makeGraph) {
  DeleteImage(gWindowImage);
  gWindowImage = LoadArchiveImageMarked("sys_tw");
  if (gWindowImage >= 0 && gSettings[kG_WindowRecolour] != 0) {
    int w = 0, h = 0;
    KitGetSoftImageSize(gWindowImage, &w, &h);
    uint8_t* pixels = KitGetSoftImagePixels(gWindowImage);
    const int pitch = KitGetSoftImagePitch(gWindowImage);
    if (pixels != nullptr && KitGetSoftImageFormat(gWindowImage) != kKitSoftImagePal8) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint8_t* p = pixels + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 4;
          p[0] = static_cast<uint8_t>(gSettings[kG_WindowBlue]);
          p[1] = static_cast<uint8_t>(gSettings[kG_WindowGreen]);
          p[2] = static_cast<uint8_t>(gSettings[kG_WindowRed]);
        }
    }
  }
  if (makeGraph != 0) RemakeGraph(gWindowImage, gWindowGraph);
}

static void TakeWindowImageSize() {
  int w = 0, h = 0;
  // On failure the previous size stands, e.g. the configured size that layout 0 stores just
  // before.
  if (KitGetSoftImageSize(gWindowImage, &w, &h) == 0) {
    gWindowImageWidth = w;
    gWindowImageHeight = h;
  }
}

// Columns and rows from the text area and pitch; a zero pitch keeps the configured counts.
static void DeriveCells() {
  auto& c = gGameConfig;
  // Example: a text area 600 wide with a pitch of 24 gives 600/24 - 1 = 24 columns; a height of
  // 100 with a pitch of 30 gives (100 - 10)/30 = 3 rows.
  if (c[kC_Pitch] != 0) c[kC_Cells] = c[kC_TextArea] / c[kC_Pitch] - 1;
  if (c[kC_Pitch + 1] != 0) c[kC_Cells + 1] = (c[kC_TextArea + 1] - 10) / c[kC_Pitch + 1];
  if (c[kC_Pitch1] != 0) c[kC_Cells1] = c[kC_TextArea1] / c[kC_Pitch1] - 1;
  if (c[kC_Pitch1 + 1] != 0) c[kC_Cells1 + 1] = (c[kC_TextArea1 + 1] - 10) / c[kC_Pitch1 + 1];
}

// Copies a config pair (x/y or width/height) into two consecutive system variables.
static void SetPair(int s, int cfg) {
  S(s) = Cfg(cfg);
  S(s + 1) = Cfg(cfg + 1);
}

// Does nothing when the layout number is unchanged; LoadWindowParts sets it to -1 to force a
// reload. Layout 0 sets every position and loads the framed pictures. Layout 1 puts the window at
// 0,0, switches to the second text settings and loads no picture. Layout 2 swaps in
// gAltWindowImageName and the first pitch. Other numbers only rebuild the text layer.
void SetWindowLayout(int mode) {
  if (mode == S(kS_LayoutNumber)) return;
  S(kS_LayoutNumber) = mode;
  if (Cfg(kC_DeriveCells) != 0) DeriveCells();
  switch (mode) {
    case 0:
      SetPair(kS_WindowX, kC_WindowPos);
      SetPair(kS_TextX, kC_TextOrigin);
      SetPair(kS_AreaW, kC_TextArea);
      SetPair(kS_Columns, kC_Cells);
      SetPair(kS_PitchW, kC_Pitch);
      SetPair(kS_NameX, kC_NamePlatePos);
      gWindowImageWidth = Cfg(kC_WindowSize);
      gWindowImageHeight = Cfg(kC_WindowSize + 1);
      LoadWindowImage(0);
      // The top and face-frame pictures are replaced only when the archive has them; otherwise the
      // earlier handles stay.
      if (ArchiveImageExists("sys_tw2")) {
        DeleteImage(sWindowTopImage);
        sWindowTopImage = LoadArchiveImageMarked("sys_tw2");
        RemakeGraph(sWindowTopImage, gWindowTopGraph);
      }
      if (ArchiveImageExists("sys_tw_face")) {
        DeleteImage(sFaceFrameImage);
        sFaceFrameImage = LoadArchiveImageMarked("sys_tw_face");
        RemakeGraph(sFaceFrameImage, gFaceFrameGraph);
      }
      TakeWindowImageSize();
      break;
    case 1:
      S(kS_WindowX) = 0;
      S(kS_WindowY) = 0;
      SetPair(kS_TextX, kC_TextOrigin1);
      SetPair(kS_AreaW, kC_TextArea1);
      SetPair(kS_Columns, kC_Cells1);
      SetPair(kS_PitchW, kC_Pitch1);
      break;
    case 2:
      SetPair(kS_PitchW, kC_Pitch);
      DeleteImage(gWindowImage);
      gWindowImage = LoadArchiveImageMarked(gAltWindowImageName);
      TakeWindowImageSize();
      break;
    default: break;
  }
  gWindowPitchWidth = S(kS_PitchW);
  // Layout 1 changes no picture and draws no frame, so its graph is not rebuilt.
  if (mode != 1) RemakeGraph(gWindowImage, gWindowGraph);
  // The text layer follows the text area in every layout (layout 1 changes the area too).
  DeleteImage(gTextLayerImage);
  gTextLayerImage = KitCreateSoftImage(S(kS_AreaW), S(kS_AreaH));
  EmptyLayoutHook();
}

// Rebuilds every graph from its soft image, which survives a screen-mode change, including the
// glyph and quick-button graphs.
void RecreateWindowGraphs() {
  RemakeGraph(gWindowImage, gWindowGraph);
  RemakeGraph(sWindowTopImage, gWindowTopGraph);
  RemakeGraph(sFaceFrameImage, gFaceFrameGraph);
  RemakeGraph(sClickIconImage, gClickIconGraph);
  RemakeGraph(gNamePlateImage, gNamePlateGraph);
  RemakeGraph(gNameTextImage, gNameTextGraph);
  RemakeGlyphGraphs();
  for (QuickButton& b : gQuickButtons)
    for (int k = 0; k < 3; ++k) RemakeGraph(b.image[k], b.graph[k]);
  for (int k = 0; k < 2; ++k) RemakeGraph(sQuickButtonOnImages[k], gQuickButtonOnGraphs[k]);
  // The panic picture stays up over a screen-mode change; gone from the disk, it ends as a click would.
  if (gOverlayScreen == kOverlayPanic && !LoadPanicGraph()) {
    gOverlayScreen = kOverlayNone;
    // Restores the volumes that were silenced while the panic picture was up.
    ApplySoundVolumes();
  }
}

void EmptyLayoutHook() {}

// Loads A, B and C pictures for 16 buttons, e.g. index 2, k = 2 gives "SYS_QB03C". Type 1 loads no
// B. A button whose A picture has no readable size gets state -1, and every draw and hit test then
// skips it. Width and height come from A.
static void LoadQuickButtons() {
  const bool typeOne = Cfg(kC_QuickType) == 1;
  for (int i = 0; i < 16; ++i) {
    QuickButton& b = gQuickButtons[i];
    for (int k = 0; k < 3; ++k) {
      DeleteImage(b.image[k]);
      DeleteGraph(b.graph[k]);
      if (typeOne && k == 1) continue;
      char name[16];
      std::snprintf(name, sizeof name, "SYS_QB%02d%c", i + 1, "ABC"[k]);
      b.image[k] = LoadArchiveImageMarked(name);
      RemakeGraph(b.image[k], b.graph[k]);
    }
    b.x = Cfg(kC_QuickX + i);
    b.y = Cfg(kC_QuickY + i);
    b.zoom = 0;
    b.width = b.height = 0;
    b.state = KitGetSoftImageSize(b.image[0], &b.width, &b.height) == 0 ? 0 : -1;
  }
  for (int k = 0; k < 2; ++k) {
    DeleteImage(sQuickButtonOnImages[k]);
    DeleteGraph(gQuickButtonOnGraphs[k]);
    if (!typeOne) continue;
    sQuickButtonOnImages[k] = LoadArchiveImageMarked(k == 0 ? "SYS_QB_ON" : "SYS_QB_ON2");
    RemakeGraph(sQuickButtonOnImages[k], gQuickButtonOnGraphs[k]);
  }
  gHoveredQuickButton = 0;
}

// Reloads every window picture, then forces layout 0 and clears the message. Without win_parts a
// filled 48 x 48 picture stands in, so BuildNineSliceImage still finds tiles of 16.
void LoadWindowParts() {
  DeleteImage(gNineSliceImage);
  gNineSliceImage = LoadArchiveImageMarked("win_parts");
  if (gNineSliceImage < 0) {
    gNineSliceImage = KitCreateSoftImage(48, 48);
    KitFillSoftImage(gNineSliceImage, 64, 64, 64, 128);
  }
  DeleteImage(sClickIconImage);
  DeleteGraph(gClickIconGraph);
  gClickIconCellWidth = gClickIconCellHeight = 0;
  if (Cfg(kC_IconFrames) > 0) {
    sClickIconImage = LoadArchiveImageMarked("sys_clickw");
    int w = 0, h = 0;
    if (KitGetSoftImageSize(sClickIconImage, &w, &h) == 0) {
      // Example: a strip 192 wide with 4 frames gives cells 48 wide.
      gClickIconCellWidth = w / Cfg(kC_IconFrames);
      gClickIconCellHeight = h;
    }
    RemakeGraph(sClickIconImage, gClickIconGraph);
  }
  DeleteImage(gNamePlateImage);
  gNamePlateImage = LoadArchiveImageMarked("sys_np");
  RemakeGraph(gNamePlateImage, gNamePlateGraph);
  DeleteImage(gNameTextImage);
  DeleteGraph(gNameTextGraph);
  gNameTextImage = KitCreateSoftImage(Cfg(kC_NamePlateSize), Cfg(kC_NamePlateSize + 1));
  static const char* const kBacklogNames[8] = {"sys_bl_bar",   "sys_bl_cur",   "sys_bl_up1", "sys_bl_up2",
                                               "sys_bl_down1", "sys_bl_down2", "sys_bl_vr1", "sys_bl_vr2"};
  for (int i = 0; i < 8; ++i) {
    DeleteImage(gBacklogImages[i]);
    gBacklogImages[i] = LoadArchiveImageMarked(kBacklogNames[i]);
  }
  DeleteImage(gChoiceFrameImage);
  gChoiceFrameImage = LoadArchiveImageMarked("sys_sel");
  // Must come after gNineSliceImage is set, because the fallback frame is built from it.
  if (gChoiceFrameImage < 0) gChoiceFrameImage = BuildNineSliceImage(500, 40);
  DeleteImage(gChoiceHoverImage);
  gChoiceHoverImage = LoadArchiveImageMarked("sys_sel2");
  LoadQuickButtons();
  // Without this reset, SetWindowLayout(0) would return early whenever layout 0 was already
  // current.
  S(kS_LayoutNumber) = -1;
  SetWindowLayout(0);
  ClearMessage();
}

// [SECTION] Drawing

static void DrawAt(int64_t x, int64_t y, int32_t graph) {
  // Positions are summed in 64 bits and clamped to int, so large offsets cannot overflow.
  if (graph >= 0) KitDrawGraph(ClampToInt(x), ClampToInt(y), graph, 1);
}

// Draws the window, glyphs, face, face frame, top layer, name plate and quick buttons in that
// order, then the click icon at full opacity even when the window is hidden. The blend mode is
// saved and restored around everything. The fade advances here, so this must run once per frame.
void DrawMessageWindowLayer() {
  int saveMode = 0, saveOpacity = 255;
  KitGetBlendMode(&saveMode, &saveOpacity);
  int windowOpacity = 0, textOpacity = 0;
  AdvanceWindowFade(&windowOpacity, &textOpacity);
  const int64_t wx = int64_t{gScreenOffsetX} + S(kS_WindowX);
  const int64_t wy = int64_t{gScreenOffsetY} + S(kS_WindowY);
  const bool framed = S(kS_LayoutNumber) != 1;
  if (S(kS_WindowShown) != 0 || WindowFadeActive()) {
    KitSetBlendMode(1, windowOpacity);
    if (framed) DrawAt(wx, wy, gWindowGraph);
    KitSetBlendMode(1, textOpacity);
    DrawMessageGlyphs();
    if (gFace.shown != 0) {
      // The face shakes with the scene; the window and its face frame stay.
      DrawFace(gScreenOffsetX + gQuake.qx, gScreenOffsetY + gQuake.qy);
      if (framed) DrawAt(wx, wy, gFaceFrameGraph);
    }
    if (windowOpacity != 0 && framed) DrawAt(wx, wy, gWindowTopGraph);
    if (gNamePlateState != 0) {
      if (Cfg(kC_NamePlateBare) == 0) {
        // The plate uses the opacity setting directly, not the faded window opacity.
        KitSetBlendMode(1, gSettings[kG_WindowOpacity]);
        DrawAt(wx + S(kS_NameX), wy + S(kS_NameY), gNamePlateGraph);
        KitSetBlendMode(1, textOpacity);
        DrawAt(wx + S(kS_NameX) + Cfg(kC_NameTextOffset), wy + S(kS_NameY) + Cfg(kC_NameTextOffset + 1),
               gNameTextGraph);
      } else {
        // With kC_NamePlateBare set, the name text sits at its offset from the window origin,
        // ignoring the plate position.
        DrawAt(wx + Cfg(kC_NameTextOffset), wy + Cfg(kC_NameTextOffset + 1), gNameTextGraph);
      }
    }
    DrawQuickButtons(0);
  }
  KitSetBlendMode(1, 255);
  DrawClickWaitIcon();
  KitSetBlendMode(saveMode, saveOpacity);
}

static bool ClickWaitIconRuns() {
  // The icon animates only while a message waits with no overlay and no skipping.
  return gOverlayScreen == kOverlayNone && gGameMode == kModeMessage && gWaitReason != kWaitNone && gSkipMode == 0;
}

// One frame of the icon's animation: the divider counts to the delay, then the cell moves on.
static void NextIconStep(int32_t& divider, int32_t& frame) {
  // The comparison is done in 64 bits so divider + 1 cannot overflow. With a delay of 3 and 4
  // frames, the cell changes every third call and goes from 3 back to 0. A delay of 1 or less
  // advances every call.
  if (int64_t{divider} + 1 >= Cfg(kC_IconDelay)) {
    divider = 0;
    frame = int64_t{frame} + 1 >= Cfg(kC_IconFrames) ? 0 : frame + 1;
  } else {
    ++divider;
  }
}

// Advances the real counters; DrawClickWaitIcon calls it once per draw.
bool StepClickWaitIcon() {
  if (!ClickWaitIconRuns()) return false;
  NextIconStep(sIconDivider, sIconFrame);
  return true;
}

// Runs one step on copies to tell whether the next step changes the cell, leaving the counters
// untouched.
bool ClickWaitIconTurns() {
  if (!ClickWaitIconRuns()) return false;
  int32_t divider = sIconDivider, frame = sIconFrame;
  NextIconStep(divider, frame);
  return frame != sIconFrame;
}

int32_t ClickWaitIconFrame() { return sIconFrame; }

// Counts how many steps, up to limit, leave the cell unchanged. With a delay of 3 and the divider
// at 0, the third step changes the cell, so it returns 2. With one frame the cell never changes
// and limit comes back.
int32_t ClickWaitIconStillSteps(int32_t limit) {
  if (!ClickWaitIconRuns()) return limit;
  int32_t divider = sIconDivider, frame = sIconFrame, n = 0;
  for (; n < limit; ++n) {
    NextIconStep(divider, frame);
    if (frame != sIconFrame) break;
  }
  return n;
}

void DrawClickWaitIcon() {
  if (!StepClickWaitIcon()) return;
  if (gClickIconGraph < 0 || gClickIconCellWidth <= 0) return;
  int64_t x = int64_t{gScreenOffsetX} + S(kS_WindowX);
  int64_t y = int64_t{gScreenOffsetY} + S(kS_WindowY);
  // Layout 0 places the icon from config; the other layouts use the system variables.
  if (S(kS_LayoutNumber) == 0) {
    x += Cfg(kC_IconPos);
    y += Cfg(kC_IconPos + 1);
  } else {
    x += S(kS_IconX);
    y += S(kS_IconY);
  }
  KitDrawGraphRegion(ClampToInt(x), ClampToInt(y), sIconFrame * gClickIconCellWidth, 0, gClickIconCellWidth,
                     gClickIconCellHeight, gClickIconGraph, 1, 0);
}

// Scene replay hides the saving buttons (indices 4 to 7), the story hides button 11.
static bool ButtonHidden(int i) {
  return (S(kS_PlayState) == 2 && i >= 4 && i <= 7) || (S(kS_PlayState) == 1 && i == 10);
}

// Button i's hover zoom in the next frame: growing while hovered, shrinking back otherwise.
static int32_t NextQuickButtonZoom(int i) {
  // Zoom grows by 10 per frame up to gQuickButtonZoomLimit and shrinks by 5 back to 0. With a
  // limit of 30 it takes 3 frames up and 6 frames down.
  const int32_t zoom = gQuickButtons[i].zoom;
  return gHoveredQuickButton == i + 1 ? std::min(zoom + 10, gQuickButtonZoomLimit) : std::max(zoom - 5, 0);
}

bool QuickButtonZoomsSettled() {
  // A limit of 0 disables zooming, so nothing can be unsettled.
  if (gQuickButtonZoomLimit == 0) return true;
  for (int i = 0; i < 16; ++i) {
    const QuickButton& b = gQuickButtons[i];
    if (b.state < 0 || ButtonHidden(i)) continue;
    if (NextQuickButtonZoom(i) != b.zoom) return false;
  }
  return true;
}

// Button positions are window-relative unless kC_QuickOnScreen is set; dy shifts them all. follow
// shows skip and auto as pressed (state 2) while their modes run. When a mode ends, the button
// falls back to hovered or idle.
void DrawQuickButtons(int dy) {
  int64_t bx = gScreenOffsetX, by = int64_t{gScreenOffsetY} + dy;
  if (Cfg(kC_QuickOnScreen) == 0) {
    bx += S(kS_WindowX);
    by += S(kS_WindowY);
  }
  auto follow = [](QuickButton& b, int32_t on, int number) {
    if (b.state < 0) return;
    if (on != 0) b.state = 2;
    else if (b.state == 2) b.state = gHoveredQuickButton == number ? 1 : 0;
  };
  follow(gQuickButtons[kQuickSkip - 1], gSkipMode, kQuickSkip);
  follow(gQuickButtons[kQuickAuto - 1], gAutoMode, kQuickAuto);
  const bool typeOne = Cfg(kC_QuickType) == 1;
  for (int i = 0; i < 16; ++i) {
    QuickButton& b = gQuickButtons[i];
    if (b.state < 0 || ButtonHidden(i)) continue;
    // Zoom advances during drawing, one step per call.
    if (gQuickButtonZoomLimit != 0) b.zoom = NextQuickButtonZoom(i);
    const int state = std::clamp(b.state, 0, 2);
    // Unzoomed, type 1 shows A for states 0 and 1; zoomed, every type draws its state's picture
    // (type 1 loads no B, so a zoomed hovered button of type 1 draws nothing).
    const bool zoomed = b.zoom != 0;
    const int32_t graph = typeOne && !zoomed ? b.graph[state == 2 ? 2 : 0] : b.graph[state];
    if (graph < 0) continue;
    if (!zoomed) {
      DrawAt(bx + b.x, by + b.y, graph);
    } else {
      const int64_t cx = bx + b.x + b.width / 2, cy = by + b.y + b.height / 2;
      // Half-size is (zoom + 100)% of half the picture. Example: width 40, zoom 20 gives 120 * 40
      // / 200 = 24, so the button is drawn 48 wide around its centre.
      const int64_t hx = int64_t{b.zoom + 100} * b.width / 200, hy = int64_t{b.zoom + 100} * b.height / 200;
      KitDrawGraphStretched(ClampToInt(cx - hx), ClampToInt(cy - hy), ClampToInt(cx + hx), ClampToInt(cy + hy),
                            graph, 1);
    }
  }
  // Type 1 adds the "on" picture over the hovered button.
  if (typeOne && gHoveredQuickButton >= 1 && gHoveredQuickButton <= kQuickButtonCount) {
    const QuickButton& b = gQuickButtons[gHoveredQuickButton - 1];
    DrawAt(bx + b.x + Cfg(kC_QuickHoverOffset), by + b.y + Cfg(kC_QuickHoverOffset + 1),
           gQuickButtonOnGraphs[gHoveredQuickButton == kQuickHide ? 1 : 0]);
  }
}

// [SECTION] Quick buttons: hover and clicks

// Whether the hover on button number n is refused in the current state.
static bool HoverRefused(int n) {
  // Forced auto refuses every hover. Skip needs a read line unless the skip setting allows unread
  // ones. Saving needs play state 1 and save control other than 2; loading needs play state 1 and
  // save control 0. Exit needs play state 2.
  const int32_t saveControl = S(kS_SaveControl), play = S(kS_PlayState);
  if (S(kS_ForcedAuto) != 0) return true;
  switch (n) {
    case kQuickSkip: return gSettings[kG_SkipMode] == 0 && S(kS_LineWasRead) == 0;
    case kQuickSave:
    case kQuickSaveScreen: return saveControl == 2 || play != 1;
    case kQuickLoad:
    case kQuickLoadScreen: return saveControl > 0 || play != 1;
    case kQuickExit: return play != 2;
    default: return false;
  }
}

void HitTestQuickButtons() {
  // Runs only for overlays from kOverlayNone through kOverlayBacklog.
  if (gOverlayScreen < kOverlayNone || gOverlayScreen > kOverlayBacklog) return;
  const int32_t previous = gHoveredQuickButton;
  for (QuickButton& b : gQuickButtons)
    if (b.state == 1 || b.state == 2) b.state = 0;
  if (QuickButton& skip = gQuickButtons[kQuickSkip - 1]; skip.state >= 0 && (gSkipMode != 0 || gSkipRequested != 0))
    skip.state = 2;
  if (QuickButton& autoMode = gQuickButtons[kQuickAuto - 1]; autoMode.state >= 0 && gAutoMode != 0) autoMode.state = 2;
  int hovered = 0;
  // Hovering is found only in message or choice mode with nothing blocking. The first button under
  // the mouse wins, and replay's hidden saving buttons are passed over.
  if ((gGameMode == kModeMessage || gGameMode == kModeChoice) && gBlockingState == 0) {
    int64_t mx = gMouseX, my = gMouseY;
    if (Cfg(kC_QuickOnScreen) == 0) {
      mx -= S(kS_WindowX);
      my -= S(kS_WindowY);
    }
    for (int i = 0; i < 16; ++i) {
      const QuickButton& b = gQuickButtons[i];
      if (b.state < 0 || (S(kS_PlayState) == 2 && i >= 4 && i <= 7)) continue;
      if (PointInRect(mx, my, b.x, b.y, b.width, b.height)) {
        hovered = i + 1;
        break;
      }
    }
    if (hovered != 0 && HoverRefused(hovered)) hovered = 0;
  }
  gHoveredQuickButton = hovered;
  if (hovered != 0) {
    gQuickButtons[hovered - 1].state = 1;
    // The hover sound plays only when the hovered button changes.
    if (hovered != previous) PlaySystemSE(kSystemSEHover);
  }
}

// Hit-tests again so the click acts on the button under the mouse now. The pressed look is set
// only when a C picture exists. Returns true when the click was used.
bool HandleQuickButtonClick(int) {
  if (gGameMode != kModeMessage && gGameMode != kModeChoice) return false;
  if (gBlockingState == 1 || S(kS_WindowShown) == 0) return false;
  HitTestQuickButtons();
  if (gHoveredQuickButton == 0) return false;
  QuickButton& b = gQuickButtons[gHoveredQuickButton - 1];
  if (b.image[2] >= 0) b.state = 2;
  ExecuteQuickButton(gHoveredQuickButton);
  return true;
}

// [SECTION] Quick-button actions

// G65: how skipping treats unread lines; G69: automatic speed 0-255.
static void ToggleSkip() {
  // Setting 0 toggles only on read lines and turns skipping off on unread ones. Setting 1 toggles
  // skipping on read lines and keeps the request in step; on unread lines it toggles only the
  // request. Other settings always toggle. The voice stops whenever skipping turns on.
  gAutoMode = 0;
  PlaySystemSE(kSystemSEAction);
  const bool lineRead = gSystemVars[kS_LineWasRead] != 0;
  switch (gSettings[kG_SkipMode]) {
    case 0:
      gSkipMode = lineRead ? !gSkipMode : 0;
      gSkipRequested = 0;
      break;
    case 1:
      if (lineRead) {
        gSkipMode = !gSkipMode;
        gSkipRequested = gSkipMode;
      } else {
        gSkipRequested = !gSkipRequested;
        gSkipMode = 0;
      }
      break;
    default:
      gSkipMode = !gSkipMode;
      gSkipRequested = 0;
      break;
  }
  if (gSkipMode) StopVoice();
}

static void ToggleAuto() {
  PlaySystemSE(kSystemSEAction);
  gSkipMode = 0;
  if (gAutoMode == 0) {
    // The speed is script- or file-given: any 32-bit value, so in 64 bits.
    gAutoMode = static_cast<int32_t>((255 - static_cast<int64_t>(AutomaticSpeed())) / 16 + 1);
    if (gWaitReason != kWaitNone) SetAutoWait(10);
  } else {
    // Turning auto off also clears its countdown and moves typing state 1 to 2.
    gAutoCountdown = gAutoMode = 0;
    if (gTypingState == 1) gTypingState = 2;
  }
}

void ExecuteQuickButton(int n) {
  // Acts only with no overlay and a game mode from kModeMessage through kModePictureSelect.
  // Afterwards the hover is cleared and hit-tested again, so button states follow the new modes or
  // overlay.
  if (gOverlayScreen != kOverlayNone || gGameMode < kModeMessage || gGameMode > kModePictureSelect)
    return;
  const int32_t saveControl = gSystemVars[kS_SaveControl];
  switch (n) {
    case kQuickSkip: ToggleSkip(); break;
    case kQuickHide:
      if (gSystemVars[kS_WindowShown] != 0) {
        CloseMessageWindow(1000);
        gOverlayScreen = kOverlayWindowHidden;
      }
      break;
    case kQuickBacklog:
      ShowRestAtOnce();
      OpenTextBacklog();
      break;
    case kQuickAuto: ToggleAuto(); break;
    case kQuickSave:
      if (saveControl == 0 && gSystemVars[kS_PlayState] == 1) {
        ShowRestAtOnce();
        QuickSaveAndTell();
      }
      break;
    case kQuickLoad:
      if (saveControl < 2) {
        ShowRestAtOnce();
        QuickLoadAndTell();
      }
      break;
    case kQuickSaveScreen:
      if (saveControl == 0) OpenSaveScreen(1, 0);
      break;
    case kQuickLoadScreen:
      // The rest of the text is shown even when save control then refuses the load screen.
      ShowRestAtOnce();
      if (saveControl < 2) OpenSaveScreen(0, 0);
      break;
    case kQuickConfig:
      if (saveControl < 3) OpenConfigScreen(0);
      break;
    case kQuickVoice: PlayVoice(gLastVoiceName); break;
    case kQuickExit:
    case kQuickExit13:
    case kQuickExit14:
    case kQuickExit15:
      // During replay (play state 2) the panel offers to end the replay; otherwise it offers to
      // exit.
      if (gSystemVars[kS_PlayState] == 2)
        OpenConfirmPanel(gConfirmTexts[2], kConfirmEndReplay);
      else
        OpenConfirmPanel(gConfirmTexts[1], kConfirmExit);
      break;
    case kQuickPanic:
      ShowRestAtOnce();
      // The overlay is set before ApplySoundVolumes so the volumes see the panic state.
      gOverlayScreen = kOverlayPanic;
      ApplySoundVolumes();  // silent under the panic picture
      if (!LoadPanicGraph()) gOverlayScreen = kOverlayNone;
      break;
    default: break;
  }
  gHoveredQuickButton = 0;
  HitTestQuickButtons();
}


// [SECTION] Panic picture

namespace {
KitHandle sPanicGraph = -1;  // "PANIC.BMP" while the panic picture is up; -1 otherwise
}

bool LoadPanicGraph() {
  // Deletes any earlier picture first, so reloading after a screen-mode change keeps only one
  // handle.
  DeletePanicGraph();
  sPanicGraph = KitLoadGraphFile("PANIC.BMP", 0);
  return sPanicGraph != -1;
}

void DeletePanicGraph() {
  if (sPanicGraph != -1) KitDeleteGraph(sPanicGraph);
  sPanicGraph = -1;
}

void DrawPanicPicture(int x, int y) { KitDrawGraph(x, y, sPanicGraph, 0); }

// [SECTION] Reset for the tests

void ResetWinState() {
  // Sets every handle back to -1 and the counters to 0 without calling Kit.
  gWindowImage = gWindowGraph = sWindowTopImage = gWindowTopGraph = sFaceFrameImage = gFaceFrameGraph = -1;
  gNineSliceImage = sClickIconImage = gClickIconGraph = gNamePlateImage = gNamePlateGraph = -1;
  gChoiceFrameImage = gChoiceHoverImage = -1;
  gClickIconCellWidth = gClickIconCellHeight = 0;
  gBacklogImages.fill(-1);
  gWindowImageWidth = gWindowImageHeight = gWindowPitchWidth = 0;
  gWindowFade = WindowFadeState{};
  gQuickButtons = {};
  gHoveredQuickButton = 0;
  sQuickButtonOnImages.fill(-1);
  gQuickButtonOnGraphs.fill(-1);
  sIconFrame = sIconDivider = 0;
  sPanicGraph = -1;
}
