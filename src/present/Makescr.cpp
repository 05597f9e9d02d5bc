// Makescr.cpp -- per-frame composition of the whole screen, shake and background zoom.
#include "present/Makescr.h"
#include "present/Makescr_state.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/File.h"
#include "core/ConfigFile.h"
#include "core/Global.h"
#include "core/Report.h"
#include "core/Sub.h"
#include "kit/Draw.h"
#include "kit/Kit.h"
#include "kit/KitMovie.h"
#include "present/Characters.h"
#include "archive/Picture.h"
#include "present/Graph.h"
#include "present/Mmx.h"
#include "present/Rest.h"
#include "present/Select.h"
#include "present/Text.h"
#include "present/Win.h"

QuakeState gQuake;
ComposeHooks gComposeHooks;

namespace {

const char kMsgDrawError[] = "\x95\x60\x89\xe6\x83\x47\x83\x89\x81\x5b:";          // 描画エラー:
const char kMsgDrawRetry[] = "\x95\x60\x89\xe6\x83\x8a\x83\x67\x83\x89\x83\x43:";  // 描画リトライ:

const char kMsgMissing[] = " \x82\xaa\x82\xc8\x82\xa2";  // " がない"

constexpr int kPartRetryKeepAlive = 9;

bool DrawMovie();
void ComposeFrameNow();

// The shake offset of this frame.
int sQuakeX = 0, sQuakeY = 0;

// [SECTION] Shake

int32_t ShakeOffset(int32_t amount) {
  const QuakeState& q = gQuake;
  if (q.totalSteps == 0) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(amount) * q.stepsLeft / q.totalSteps);
}

int32_t RandomShake() {
  const int32_t a = gQuake.amplitude;
  if (a <= 0) return 0;
  return ShakeOffset(static_cast<int32_t>(NextRandom() % (2 * int64_t(a)) - a));
}

void AdvanceShake() {
  QuakeState& q = gQuake;
  q.qx = q.qy = 0;
  const int32_t sway = ShakeOffset(q.amplitude) * ((q.stepsLeft & 1) ? -1 : 1);
  if (q.type == 1) q.qx = sway;
  else if (q.type == 2) q.qy = sway;
  else if (q.type == 3) {
    q.qx = RandomShake();
    q.qy = RandomShake();
  }
  if (q.stepsLeft != 0) {
    // Each step of the shake lasts three frames.
    if (q.divider++ >= 2) {
      q.divider = 0;
      if (--q.stepsLeft == 0) {
        q.type = 0;
        gBlockingState = kBlockNone;
      }
    }
  }
  sQuakeX = q.qx;
  sQuakeY = q.qy;
}

// [SECTION] Background

// Draws a background or character part; a lost graph is made again from the picture cache
// (which may have to decode the picture anew) and drawn once more.
template <typename Part>
void DrawPartWithRetry(Part& p, int64_t x, int64_t y) {
  const int px = ClampToInt(x + p.x), py = ClampToInt(y + p.y);
  if (KitDrawGraph(px, py, p.graph, 1) != -1 || p.name.empty()) return;
  ReportScriptMessage(kReportRuntime, kMsgDrawRetry + p.name);
  int w = 0, h = 0;
  p.picture = LoadImageCached(p.name, &w, &h);
  if (p.picture != -1) {
    p.width = w;
    p.height = h;
  }
  p.keepAlive = kPartRetryKeepAlive;
  if (p.graph != -1) KitDeleteGraph(p.graph);
  p.graph = KitGraphFromSoftImage(p.picture);
  KitDrawGraph(px, py, p.graph, 1);
}

void DrawZoomedBackground(int x, int y) {
  int32_t* s = gSystemVars.data();
  if (s[kZoomStepsLeft] != 0) {
    s[kZoomCentreX] = Wrap32(int64_t(s[kZoomCentreX]) + s[kZoomStepX]);
    s[kZoomCentreY] = Wrap32(int64_t(s[kZoomCentreY]) + s[kZoomStepY]);
    s[kZoomScale] = Wrap32(int64_t(s[kZoomScale]) + s[kZoomStepScale]);
    s[kZoomStepsLeft] = Wrap32(int64_t(s[kZoomStepsLeft]) - 1);
    if (s[kZoomStepsLeft] == 0) {
      s[kZoomCentreX] = s[kZoomTargetX];
      s[kZoomCentreY] = s[kZoomTargetY];
    }
  }
  // The zoom centre lands on the screen centre, scaled by z per mille.
  const int64_t cx = s[kZoomCentreX] >> 8, cy = s[kZoomCentreY] >> 8, z = s[kZoomScale] >> 8;
  const int64_t sw = s[kZoomSourceW], sh = s[kZoomSourceH];
  const int64_t hw = gGameWidth / 2, hh = gGameHeight / 2;
  const auto at = [](int64_t v) { return ClampToInt(v); };
  KitDrawGraphStretched(at(x + (-cx * z) / 1000 + hw), at(y + (-cy * z) / 1000 + hh),
                        at(x + ((sw - cx) * z) / 1000 + hw), at(y + ((sh - cy) * z) / 1000 + hh),
                        gBgZoomGraph, 0);
}

void DrawBackground(int x, int y) {
  const int32_t state = gSystemVars[kZoomState];
  if (state == 0 || state == 1) {
    if (KitDrawGraph(x, y, gBgGraph, 0) == -1)
      ReportScriptMessage(kReportRuntime, kMsgDrawError + gBgName);
    for (int i = 0; i < gBgPartCount && i < kBgPartListMax; i++) {
      const int slot = gBgPartList[i];
      if (slot >= 0 && slot < kBgPartSlots) DrawPartWithRetry(gBgParts[slot], x, y);
    }
  } else if (state == 2 || state == 3) {
    DrawZoomedBackground(x, y);
  }
}

void DrawOverlayAtDepth(int depth, int x, int y) {
  if (gOverlayGraph != -1 && gSystemVars[kS_OverlayDepth] == depth)
    KitDrawGraph(x, y, gOverlayGraph, 1);
}

// [SECTION] Characters

// Standing draw order: kStandingOrder[count - 1][S50][i] is the slot drawn i-th (later ones cover
// earlier ones).
constexpr int8_t kStandingOrder[5][5][5] = {
    {{0}, {0}, {0}, {0}, {0}},
    {{0, 1}, {1, 0}, {0, 1}, {1, 0}, {0, 1}},
    {{0, 2, 1}, {2, 1, 0}, {0, 1, 2}, {2, 1, 0}, {0, 1, 2}},
    {{0, 3, 1, 2}, {0, 3, 2, 1}, {0, 3, 1, 2}, {3, 2, 1, 0}, {0, 1, 2, 3}},
    {{0, 4, 1, 3, 2}, {0, 4, 3, 2, 1}, {0, 4, 1, 2, 3}, {4, 3, 2, 1, 0}, {0, 1, 2, 3, 4}},
};

CharacterBody* BodyOf(const CharacterSlot& s) {
  return s.parts[0] >= 0 && s.parts[0] < kBodyCacheSlots ? &gCharacterBodies[s.parts[0]] : nullptr;
}

}  // namespace

void DrawStandingSlot(int j, int x, int y) {
  const CharacterSlot& s = gCharacterSlots[j];
  if (s.partCount <= 0) return;
  const int32_t* v = gSystemVars.data();
  KitSetBlendMode(1, v[kS_SlotOpacity + j] >> 8);
  CharacterBody* body = BodyOf(s);
  if (body && body->keepAlive != 0) body->keepAlive = kDrawnBodyKeepAlive;
  const int64_t bx = int64_t{x} + s.x + (v[kS_SlotMotionX + j] >> 8);
  const int64_t by = int64_t{y} + s.y + (v[kS_SlotMotionY + j] >> 8);
  if (!body || KitDrawGraph(ClampToInt(bx), ClampToInt(by), body->graph, 1) == -1) return;  // no parts
  for (int k = 1; k < s.partCount && k < kCharacterParts; k++) {
    const int p = s.parts[k];
    if (p < 0 || p >= kPartCacheSlots) continue;
    CharacterPart& part = gCharacterParts[p];
    if (part.keepAlive != 0) part.keepAlive = kDrawnPartKeepAlive;
    DrawPartWithRetry(part, bx, by);
  }
}

namespace {

void DrawFreeSprite(const CharacterSlot& s, int x, int y) {
  CharacterBody* body = BodyOf(s);
  if (!body) return;
  KitSetBlendMode(1, s.alpha);
  if (body->keepAlive != 0) body->keepAlive = kDrawnBodyKeepAlive;
  if (s.zoom == 0) {
    KitDrawGraph(ClampToInt(int64_t{x} + s.x + s.dx), ClampToInt(int64_t{y} + s.y + s.dy), body->graph, 1);
    return;
  }
  // Stretched about the sprite's centre.
  const int64_t w = int64_t{s.width} * s.zoom / 100, h = int64_t{s.height} * s.zoom / 100;
  const int64_t x0 = int64_t{x} + s.centreX - w / 2, y0 = int64_t{y} + s.centreY - h / 2;
  KitDrawGraphStretched(ClampToInt(x0), ClampToInt(y0), ClampToInt(x0 + w), ClampToInt(y0 + h), body->graph, 1);
}

// [SECTION] Letterbox

void DrawLetterbox() {
  int width = 0, height = 0;
  KitGetDrawTargetSize(&width, &height);
  const int ox = gScreenOffsetX, oy = gScreenOffsetY;
  if (gLetterboxFlags & 1) {
    KitDrawRectangle(0, 0, ox, height, 0, 1);
    KitDrawRectangle(width - ox, 0, width, height, 0, 1);
  }
  if (gLetterboxFlags & 2) {
    if (gSystemMenuType == kSystemMenuNone) KitDrawRectangle(0, 0, width, oy, 0, 1);
    KitDrawRectangle(0, height - oy, width, height, 0, 1);
  }
}

// The scene: background, overlay, layer objects, characters, window, choices. false when the
// frame goes straight to the letterbox (the page-replay backlog).
bool DrawScene() {
  AdvanceShake();
  const ComposeHooks& h = gComposeHooks;
  const int x = gScreenOffsetX + sQuakeX, y = gScreenOffsetY + sQuakeY;
  DrawBackground(x, y);
  DrawOverlayAtDepth(1, x, y);
  DrawLayerObjects(1);
  // The characters leave the opacity they set; the overlay of depth 0 is drawn under it.
  if (h.drawCharacters) h.drawCharacters(x, y);
  else DrawCharacters(x, y);
  DrawOverlayAtDepth(0, x, y);
  DrawLayerObjects(2);
  if (gOverlayScreen == kOverlayBacklog) return true;
  // The window, glyphs, name plate, quick buttons and click-wait icon (a test may stand in).
  if (h.drawWindow) {
    h.drawWindow();
  } else {
    DrawMessageWindowLayer();
  }
  KitSetBlendMode(1, 255);  // the window leaves the text opacity; the icon draws opaque
  if (h.drawClickIcon) h.drawClickIcon();
  DrawLayerObjects(3);
  DrawOverlayAtDepth(2, x, y);
  if (gOverlayScreen == kOverlayPageReplay) return false;
  if (gGameMode == kModeChoice && h.drawTextChoices) h.drawTextChoices();
  return true;
}

// Overlay screens, confirm panel, system menu and the transition over everything.
void DrawScreensAndTransition() {
  const ComposeHooks& h = gComposeHooks;
  void (*screen)() = nullptr;
  switch (gOverlayScreen) {
    case kOverlayBacklog: screen = h.drawTextBacklog; break;
    case kOverlayConfig: screen = h.drawConfigScreen; break;
    case kOverlaySaveLoad: screen = h.drawSaveScreen; break;
    case kOverlayDictionary: screen = h.drawDictionary; break;
    default: break;
  }
  if (screen) screen();
  if (gConfirmPanelType != kConfirmNone && h.drawConfirmPanel) h.drawConfirmPanel();
  if (gSystemMenuType != kSystemMenuNone && h.drawSystemMenu) h.drawSystemMenu();
  if (h.advanceTransition) h.advanceTransition();
  KitSetBlendMode(1, 255);
}

}  // namespace

void DrawLayerObjects(int depth) {
  const int x = gScreenOffsetX + sQuakeX, y = gScreenOffsetY + sQuakeY;
  if (gComposeHooks.drawLayerObjects) {
    gComposeHooks.drawLayerObjects(depth, x, y);
  } else {
    for (int k = 0; k < kLayerObjects; k++) {
      const int32_t* r = LayerRecord(k);
      if (r[0] != depth) continue;
      KitSetBlendMode(1, r[3]);
      KitDrawGraph(ClampToInt(int64_t{x} + r[1]), ClampToInt(int64_t{y} + r[2]), gLayerObjects[k].graph, 1);
    }
  }
  KitSetBlendMode(1, 255);
}

// [SECTION] Scene snapshot
//
// The scene composed once more in software, for save thumbnails and the save screen's backdrop:
// soft images only, blended with their own alpha and no opacity, shake, zoom or transition. The
// scene holds its pictures as references into the image cache, which a flush or the cache's
// turnover leaves stale while the screen still shows their graphs: every picture is fetched by
// name through the cache (which may take them in again). Beyond what any load does after a change
// of the tint (S15), it changes nothing of the scene: no slot, graph or S value.

KitHandle gSnapshotImage = -1;

namespace {

// The picture `name` fetched through the image cache and blended at (x, y); 0 when blended.
int BlendCachedPicture(const std::string& name, int64_t x, int64_t y) {
  if (name.empty()) return -1;
  return AlphaBlendSoftImage(gSnapshotImage, ClampToInt(x), ClampToInt(y), LoadImageCached(name, nullptr, nullptr));
}

void BlendLayerObjectsToSnapshot(int depth) {
  for (int k = 0; k < kLayerObjects; ++k) {
    const int32_t* record = LayerRecord(k);
    // An object whose picture is missing has no graph: the screen shows nothing of it.
    if (record[0] == depth && gLayerObjects[k].graph != -1) BlendCachedPicture(gLayerObjects[k].name, record[1], record[2]);
  }
}

// The background picture or colour; a set's base only, its parts come with the active part list
// (what the screen draws over the base).
void SnapshotBackground() {
  if (gBgName.empty()) return;
  const std::string upper = UpperCaseImageName(gBgName);
  ColourFill colour;
  if (upper[0] == '#') {
    std::vector<std::string> lines;
    if (FindBgSet(upper, &lines) && !lines.empty())
      CopySoftImageAt(gSnapshotImage, 0, 0, LoadImageCached(lines[0], nullptr, nullptr));
  } else if (BackgroundColourName(upper, &colour)) {
    KitFillSoftImage(gSnapshotImage, colour.r, colour.g, colour.b, colour.a);
  } else {
    CopySoftImageAt(gSnapshotImage, 0, 0, LoadImageCached(upper, nullptr, nullptr));
  }
}

void SnapshotOverlay() {
  const std::string& name = gOverlayName;
  if (name.empty() || name == "OFF") return;
  ColourFill colour;
  if (OverlayColourName(name, &colour)) {
    KitHandle fill = KitCreateSoftImage(gGameWidth, gGameHeight);
    if (fill >= 0) KitFillSoftImage(fill, colour.r, colour.g, colour.b, colour.a);
    AlphaBlendSoftImage(gSnapshotImage, 0, 0, fill);
    FreeSoftImage(fill);
  } else {
    BlendCachedPicture(name, 0, 0);
  }
}

// One character as its slot stands: the body, then its parts when the body was blended.
void SnapshotCharacter(const CharacterSlot& c, bool withParts) {
  if (c.partCount <= 0 || c.parts[0] < 0 || c.parts[0] >= kBodyCacheSlots) return;
  const int64_t x = int64_t{c.x} + c.dx, y = int64_t{c.y} + c.dy;
  if (BlendCachedPicture(gCharacterBodies[static_cast<size_t>(c.parts[0])].name, x, y) != 0) return;
  if (!withParts) return;
  for (int p = 1; p < c.partCount && p < kCharacterParts; ++p) {
    const int32_t index = c.parts[static_cast<size_t>(p)];
    if (index < 0 || index >= kPartCacheSlots) continue;
    const CharacterPart& part = gCharacterParts[static_cast<size_t>(index)];
    BlendCachedPicture(part.name, x + part.x, y + part.y);
  }
}

}  // namespace

void ComposeSnapshot() {
  FreeSoftImage(gSnapshotImage);
  gSnapshotImage = KitCreateSoftImage(gGameWidth, gGameHeight);
  if (gSnapshotImage < 0) return;
  KitFillSoftImage(gSnapshotImage, 0, 0, 0, 0);
  if (gGameMode == kModeClickMap) {
    AlphaBlendSoftImage(gSnapshotImage, 0, 0, gClickMap.base);
    BlendLayerObjectsToSnapshot(1);
    BlendLayerObjectsToSnapshot(2);
    return;
  }
  if (gGameMode == kModePictureSelect) {
    if (gComposeHooks.snapshotPictureSelect) gComposeHooks.snapshotPictureSelect(gSnapshotImage);
    return;
  }
  SnapshotBackground();
  for (int i = 0; i < gBgPartCount && i < kBgPartListMax; ++i) {
    const int32_t slot = gBgPartList[static_cast<size_t>(i)];
    if (slot < 0 || slot >= kBgPartSlots) continue;
    const BgPart& part = gBgParts[static_cast<size_t>(slot)];
    BlendCachedPicture(part.name, part.x, part.y);
  }
  SnapshotOverlay();
  BlendLayerObjectsToSnapshot(1);
  // Characters where they stand, in slot order (the caches are not refilled: a snapshot must not
  // change the scene it shows).
  if (gStandingCount < 0) {
    for (const CharacterSlot& c : gCharacterSlots) SnapshotCharacter(c, false);
  } else {
    for (int i = 0; i < gStandingCount && i < kStandingSlots; ++i) SnapshotCharacter(gCharacterSlots[static_cast<size_t>(i)], true);
  }
  const int32_t* s = gSystemVars.data();
  const int64_t wx = s[kS_WindowLayout + 2], wy = s[kS_WindowLayout + 3];
  if (s[kS_WindowShown] != 0) {
    AlphaBlendSoftImage(gSnapshotImage, ClampToInt(wx), ClampToInt(wy), gWindowImage);
    AlphaBlendSoftImage(gSnapshotImage, ClampToInt(wx + s[kS_WindowLayout + 4]), ClampToInt(wy + s[kS_WindowLayout + 5]),
                        gTextLayerImage);
  }
  if (gNamePlateState != 0) {
    const bool base = gGameConfig[kC_NamePlateBare] == 0;
    const int64_t nx = base ? wx + s[kS_WindowLayout + 12] : wx, ny = base ? wy + s[kS_WindowLayout + 13] : wy;
    if (base) AlphaBlendSoftImage(gSnapshotImage, ClampToInt(nx), ClampToInt(ny), gNamePlateImage);
    AlphaBlendSoftImage(gSnapshotImage, ClampToInt(nx + gGameConfig[kC_NameTextOffset]), ClampToInt(ny + gGameConfig[kC_NameTextOffset + 1]), gNameTextImage);
  }
  if (gFace.shown != 0 && BlendCachedPicture(gFace.picture, gFace.x, gFace.y) == 0)
    BlendCachedPicture(gFace.part, int64_t{gFace.x} + gFace.partX, int64_t{gFace.y} + gFace.partY);
  if (gGameMode == kModeChoice) {
    for (int i = 0; i < gChoiceCount; ++i) {
      const ChoiceArea& a = gChoiceAreas[static_cast<size_t>(i)];
      AlphaBlendSoftImage(gSnapshotImage, a.left, a.top, gChoiceFrameImage);
      AlphaBlendSoftImage(gSnapshotImage, a.left, a.top, gTextChoices[static_cast<size_t>(i)].image);
    }
  }
  BlendLayerObjectsToSnapshot(2);
}

void DrawCharacters(int x, int y) {
  const int32_t count = gStandingCount;
  if (count >= 1 && count <= kStandingSlots) {
    const int32_t order = gSystemVars[kS_StandingOrder];
    for (int i = 0; i < count; i++)
      DrawStandingSlot(order >= 0 && order <= 4 ? kStandingOrder[count - 1][order][i] : i, x, y);
  } else if (count == -1) {
    for (const CharacterSlot& s : gCharacterSlots) DrawFreeSprite(s, x, y);
  }
}

namespace {

// [SECTION] Still frames
//
// A frame of the story scene whose inputs all equal those of the last composed frame, where
// nothing the composer animates is under way, would draw that frame's draws again and change
// nothing: it is not composed. The inputs are everything the scene's drawing reads; the state the
// drawing writes is either left as it was (body and part lifetimes, the quick buttons' states) or
// checked to stand still (shake, zoom, window fade, hover zooms); the click-wait icon's count runs
// on, and a frame in which the icon turns is composed.

std::vector<int32_t> sStillInputs;   // the inputs of the last composed frame, while it was still
std::vector<int32_t> sFrameInputs;   // this frame's, compared with them
bool sStillKept = false;             // sStillInputs holds the inputs of the last composed frame
uint64_t sStillStamp = 0;            // the draw target's stamp after that frame

// Whether composing now takes the story scene's path with nothing in motion: no movie, screen,
// panel, menu or transition, no shake, zoom steps, window fade or hover zoom to advance.
bool SceneAtRest() {
  const ComposeHooks& h = gComposeHooks;
  return gGameMode == kModeMessage && (gOverlayScreen == kOverlayNone || gOverlayScreen == kOverlayWindowHidden) &&
         gConfirmPanelType == kConfirmNone && gSystemMenuType == kSystemMenuNone &&
         h.advanceTransition == AdvanceTransition && !h.drawMovie && !h.drawLayerObjects && !h.drawCharacters &&
         !h.drawWindow && !h.drawClickIcon && NoSceneMotion();
}

void Put(std::vector<int32_t>& out, int64_t v) {
  out.push_back(static_cast<int32_t>(v));
  out.push_back(static_cast<int32_t>(v >> 32));
}

// Everything the story scene's drawing reads, in one row of numbers; the click-wait icon's cell
// left out on request.
void SceneInputs(std::vector<int32_t>& out, bool withIconCell = true) {
  out.clear();
  int width = 0, height = 0;
  KitGetDrawTargetSize(&width, &height);
  Put(out, static_cast<int64_t>(KitGraphGeneration()));
  out.insert(out.end(), {width, height, gGameWidth, gGameHeight, gScreenOffsetX, gScreenOffsetY,
                         gLetterboxFlags, gSystemMenuType, gGameMode, gOverlayScreen, gWaitReason,
                         gSkipMode, gAutoMode, gConfirmPanelType, gTransition.type, gMovieGraph});
  out.insert(out.end(), gSystemVars.begin(), gSystemVars.end());
  out.insert(out.end(), gSettings.begin(), gSettings.end());
  out.insert(out.end(), gGameConfig.begin(), gGameConfig.end());
  const QuakeState& q = gQuake;
  out.insert(out.end(), {q.type, q.amplitude, q.stepsLeft, q.divider, q.totalSteps, q.qx, q.qy});
  out.insert(out.end(), {gBgGraph, gBgZoomGraph, gOverlayGraph, gBgPartCount});
  out.insert(out.end(), gBgPartList.begin(), gBgPartList.end());
  for (const BgPart& p : gBgParts) out.insert(out.end(), {p.graph, p.x, p.y, p.keepAlive, int32_t(p.name.empty())});
  out.push_back(gStandingCount);
  for (const CharacterSlot& c : gCharacterSlots) {
    out.insert(out.end(), c.parts.begin(), c.parts.end());
    out.insert(out.end(), {c.partCount, c.x, c.y, c.halfWidth, c.baseY, c.centreX, c.centreY, c.alpha, c.zoom,
                           c.dx, c.dy, c.width, c.height, c.placedX, c.placedY});
  }
  for (const CharacterBody& b : gCharacterBodies) out.insert(out.end(), {b.graph, b.keepAlive});
  for (const CharacterPart& p : gCharacterParts)
    out.insert(out.end(), {p.graph, p.x, p.y, p.keepAlive, int32_t(p.name.empty())});
  for (const LayerObjectPicture& o : gLayerObjects) out.push_back(o.graph);
  const FaceState& f = gFace;
  out.insert(out.end(), {f.shown, f.graph, f.partGraph, f.x, f.y, f.partX, f.partY});
  out.insert(out.end(), {gWindowGraph, gWindowTopGraph, gFaceFrameGraph, gClickIconGraph, gClickIconCellWidth,
                         gClickIconCellHeight, withIconCell ? ClickWaitIconFrame() : 0, gNamePlateState, gNamePlateGraph,
                         gNameTextGraph, gWindowFade.level, gWindowFade.step, gWindowFade.framesLeft,
                         gWindowFade.target, gHoveredQuickButton, gQuickButtonZoomLimit});
  out.insert(out.end(), gQuickButtonOnGraphs.begin(), gQuickButtonOnGraphs.end());
  for (const QuickButton& b : gQuickButtons) {
    out.insert(out.end(), {b.state, b.x, b.y, b.width, b.height, b.zoom});
    out.insert(out.end(), b.graph.begin(), b.graph.end());
  }
  Put(out, static_cast<int64_t>(gGlyphSprites.size()));
  for (const GlyphSprite& g : gGlyphSprites) out.insert(out.end(), {g.graph, g.x, g.y});
}

}  // namespace

bool gKeepStillFrames = true;

namespace {

std::vector<int32_t> sScreenInputs;  // the scene's inputs under the last composed screen frame
bool sScreenInputsKept = false;      // sScreenInputs holds them: the last frame was such a frame
uint64_t sScreenStamp = 0;           // the draw target's stamp after that frame

// The rest of a composed screen frame: when its screen waits for input and the scene under it
// stood still since the last frame, but for the click-wait icon's turn. Over the story (the popup,
// the top bar, a panel) the icon is all that moves by itself, and the rest already ends at its
// next turn: the frame rests even when its picture changed, so a turn costs one wake-up, not two.
// Elsewhere a changed picture keeps the window awake one frame more.
void SetScreenFrameRest() {
  if (!ScreenStandsStill()) {
    sScreenInputsKept = false;
    KitSetRestFrames(1);
    return;
  }
  const int32_t rest = ScreenRestFrames();
  SceneInputs(sFrameInputs, false);
  const bool stood = sScreenInputsKept && sFrameInputs == sScreenInputs;
  sScreenInputs.swap(sFrameInputs);
  sScreenInputsKept = true;
  sScreenStamp = KitDrawTargetStamp();
  const bool overStory = gOverlayScreen == kOverlayNone && gGameMode == kModeMessage;
  KitSetRestFrames(stood ? rest : 1, stood && overStory);
}

// A frame owed to a rest over a screen that stands still: no input has been read since the last
// composed frame, and nothing of the screen or the scene under it moves by itself, so it would draw
// the picture on screen again. It is not composed; only the icon's count runs on, up to its turn.
bool KeepOwedScreenFrame() {
  if (!gKeepStillFrames || KitOwedFrames() <= 0 || !sScreenInputsKept || KitDrawTargetStamp() != sScreenStamp ||
      !ScreenStandsStill() || ClickWaitIconTurns())
    return false;
  SceneInputs(sFrameInputs, false);
  if (sFrameInputs != sScreenInputs) return false;
  StepClickWaitIcon();
  KitSetBlendMode(1, 255);
  gFramesBehind = 0;
  return true;
}

// The rest after a composed frame. The frames after a still story scene's are kept: it rests at
// once, even after a new picture (the icon turned).
void SetComposedRest() {
  if (sStillKept) {
    sScreenInputsKept = false;
    KitSetRestFrames(StoryRestFrames(), true);
  } else {
    SetScreenFrameRest();
  }
}

}  // namespace

void ComposeOrKeepFrame() {
  if (gKeepStillFrames && sStillKept && KitDrawTargetStamp() == sStillStamp && SceneAtRest() &&
      !ClickWaitIconTurns()) {
    SceneInputs(sFrameInputs);
    if (sFrameInputs == sStillInputs) {
      StepClickWaitIcon();
      KitSetBlendMode(1, 255);
      gFramesBehind = 0;
      KitSetRestFrames(StoryRestFrames());
      sScreenInputsKept = false;
      return;
    }
  }
  if (KeepOwedScreenFrame()) return;
  ComposeFrame();
  SetComposedRest();
}

void ComposeFrame() {
  // A frame that ended an animation drew its last step; one that reported a failed draw may try
  // again: neither is kept.
  const bool still = gKeepStillFrames && SceneAtRest();
  const uint64_t reports = ReportCount();
  ComposeFrameNow();
  sStillKept = still && ReportCount() == reports && SceneAtRest();
  if (sStillKept) {
    SceneInputs(sStillInputs);
    sStillStamp = KitDrawTargetStamp();
  }
}

namespace {

void ComposeFrameNow() {
  const ComposeHooks& h = gComposeHooks;
  sQuakeX = sQuakeY = 0;  // only the scene shakes
  // The text layer stays transparent and no frame draws a graph of it: the page replay only
  // takes the change note.
  if (gOverlayScreen == kOverlayPageReplay) gTextLayerChanged = 0;
  KitClearDrawTarget();
  KitSetBlendMode(1, 255);

  bool screens = false;
  if (h.drawMovie ? h.drawMovie() : DrawMovie()) {
    // The movie fills the frame.
  } else if (gOverlayScreen == kOverlayPanic) {
    if (h.drawPanicPicture) h.drawPanicPicture(gScreenOffsetX, gScreenOffsetY);
    else DrawPanicPicture(gScreenOffsetX, gScreenOffsetY);
  } else {
    switch (gGameMode) {
      case kModeClickMap:
        if (h.drawClickMap) h.drawClickMap();
        screens = true;
        break;
      case kModePictureSelect:
        if (h.drawPictureSelect) h.drawPictureSelect();
        screens = true;
        break;
      case kModeViewer:
        if (h.drawViewer) h.drawViewer();
        screens = true;
        break;
      case kModeStaffRoll:
        if (h.drawStaffRoll) h.drawStaffRoll();
        break;
      case kModeBlank:
        break;
      default:
        screens = DrawScene();
        break;
    }
  }
  if (screens) DrawScreensAndTransition();
  KitSetBlendMode(1, 255);
  DrawLetterbox();
  gFramesBehind = 0;
}

}  // namespace

// [SECTION] Movie

int32_t gMovieGraph = -1;

void StartMovie(std::string_view requested) {
  std::string_view name = requested;
  if (!name.empty() && name[0] == '#') name.remove_prefix(1);
  // A movie still held (a script that runs past its blocking state) is ended first, or its
  // decoder and sound would play on unreachable.
  if (gMovieGraph != -1) EndMovie();
  const std::string path = ExtractArchivedMovie(name, 0);
  if (path.empty()) {
    // Nothing to load: the kit is not handed an empty path, the script goes on.
    ReportScriptMessage(kReportRuntime, "ANIM: " + std::string(name) + kMsgMissing);
    return;
  }
  gMovieGraph = KitLoadGraphFile(path.c_str(), 0);
  if (gMovieGraph == -1)
    ReportScriptMessage(kReportRuntime, "ANIM: " + std::string(name) + ": " + KitLastGraphFileError());
  const int64_t volume = std::min<int64_t>(int64_t(gSettings[kG_Master]) * gSettings[kG_LoopSE] / 6, 10000);
  KitSleepMs(100);
  KitSetGraphMovieVolume(static_cast<int>(std::max<int64_t>(volume, 0)), gMovieGraph);
  KitSleepMs(100);
  KitPlayGraphMovie(gMovieGraph, 1, 0);
  if (gMovieGraph != -1) gBlockingState = kBlockShakeOrMovie;
}

bool IsMoviePlaying() { return gMovieGraph != -1; }

void EndMovie() {
  KitStopGraphMovie(gMovieGraph);
  KitSleepMs(100);
  KitDeleteGraph(gMovieGraph);
  gMovieGraph = -1;
  KitSleepMs(100);
  gBlockingState = kBlockNone;
  DeleteExtractedMedia();
}

namespace {

// The movie fills the game screen's size from the output's corner while it lasts; its end is
// cleaned up on the next composed frame. false when there is no movie.
bool DrawMovie() {
  if (gMovieGraph == -1) return false;
  if (KitGetGraphMovieState(gMovieGraph) != 1) EndMovie();
  KitDrawGraphStretched(0, 0, gGameWidth, gGameHeight, gMovieGraph, 0);
  return true;
}

}  // namespace

bool NoSceneMotion() {
  return gMovieGraph == -1 && KitMovieCount() == 0 && gTransition.type == 0 && gQuake.type == 0 &&
         gQuake.stepsLeft == 0 && gSystemVars[kZoomStepsLeft] == 0 && !WindowFadeActive() && QuickButtonZoomsSettled();
}

// [SECTION] Reset for the tests

void ResetMakescrState() {
  sStillKept = sScreenInputsKept = false;
  sStillStamp = sScreenStamp = 0;
  sFrameInputs.clear();
  sStillInputs.clear();
  sScreenInputs.clear();
  sQuakeX = sQuakeY = 0;
  gComposeHooks = ComposeHooks{};
  gKeepStillFrames = true;
  gMovieGraph = -1;
  gQuake = QuakeState{};
  if (gSnapshotImage != -1) KitDeleteSoftImage(gSnapshotImage);
  gSnapshotImage = -1;
}
