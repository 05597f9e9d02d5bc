// Characters.cpp -- standing characters, free sprites, layer objects, the face and the SCROLL pan.
#include "present/Characters.h"
#include "present/Characters_state.h"

#include <algorithm>
#include <vector>

#include "core/ConfigFile.h"
#include "core/Global.h"
#include "core/Report.h"
#include "core/Sjis.h"
#include "core/Sub.h"
#include "core/SetScript.h"
#include "kit/Draw.h"
#include "present/Graph.h"
#include "present/Makescr.h"
#include "present/Mmx.h"
#include "present/Sound.h"
#include "present/Transition.h"
#include "present/Win.h"

std::array<CharacterSlot, kCharacterSlots> gCharacterSlots;
std::array<CharacterBody, kBodyCacheSlots> gCharacterBodies;
std::array<CharacterPart, kPartCacheSlots> gCharacterParts;
int32_t gStandingCount = 0;
std::array<LayerObjectPicture, kLayerObjects> gLayerObjects;
FaceState gFace;

namespace {

const char kMsgMissing[] = "\x82\xaa\x82\xc8\x82\xa2";                       // がない
const char kMsgDesignFault[] = "\x83\x47\x83\x93\x83\x57\x83\x93\x82\xcc\x90\xdd\x8c\x76\x83\x7e\x83\x58";  // エンジンの設計ミス

// First position variable of a row of n characters: S(70 + kRowStart[n] + i).
constexpr int kRowStart[6] = {0, 0, 1, 3, 6, 10};

void DeleteGraph(KitHandle& graph) {
  if (graph != -1) KitDeleteGraph(graph);
  graph = -1;
}

void ReportMissing(std::string_view name) {
  ReportScriptMessage(kReportRuntime, "GRA:" + std::string(name) + kMsgMissing);
}

// The top of a body h pixels high, by the configured vertical anchor.
int64_t AnchoredTop(int64_t h) {
  switch (gGameConfig[kC_AnchorMode]) {
    case 1: return 0;
    case 2: return int64_t{gGameConfig[kC_AnchorBase]} - h * gGameConfig[kC_AnchorPercent] / 100;
    default: return int64_t{gGameHeight} - h;
  }
}

// The lines after the sprite set `upper` (at most `count`, ending at a "#" line); false when the
// set lists do not hold it.
bool FindSpriteSet(const std::string& upper, size_t count, std::vector<std::string>* lines) {
  const std::vector<std::string>& all = gSpriteSetLines;
  for (size_t i = 0; i < all.size(); i++) {
    if (!SjisEqualNoCase(all[i], upper)) continue;
    lines->clear();
    for (size_t j = i + 1; j < all.size() && lines->size() < count; j++) {
      if (!all[j].empty() && all[j][0] == '#') break;
      lines->push_back(all[j]);
    }
    return true;
  }
  return false;
}

// [SECTION] Body and part caches

// Body cache slots a shown character uses; `placing` (the slot being placed) does not count.
std::array<bool, kBodyCacheSlots> BodiesInUse(int placing) {
  std::array<bool, kBodyCacheSlots> used{};
  const int shown = gStandingCount < 0 ? kCharacterSlots : std::min<int>(gStandingCount, kStandingSlots);
  for (int i = 0; i < shown; i++) {
    const CharacterSlot& s = gCharacterSlots[i];
    if (i == placing || (gStandingCount >= 0 && s.partCount <= 0)) continue;
    if (s.parts[0] >= 0 && s.parts[0] < kBodyCacheSlots) used[s.parts[0]] = true;
  }
  return used;
}

void FreeBody(CharacterBody& b) {
  b.name.clear();
  DeleteGraph(b.graph);
}

int AcquireBodyFor(std::string_view name, int placing) {
  if (name.empty()) {
    for (CharacterBody& b : gCharacterBodies) {
      if (b.keepAlive != 0) DeleteGraph(b.graph);
      b.graph = -1;
      b.keepAlive = 0;
      b.name.clear();
    }
    return -1;
  }
  // A body on screen neither runs out nor goes to another picture, however many others are
  // asked for in one frame.
  const std::array<bool, kBodyCacheSlots> used = BodiesInUse(placing);
  for (int i = 0; i < kBodyCacheSlots; i++) {
    CharacterBody& b = gCharacterBodies[i];
    if (b.keepAlive > 0 && !used[i] && --b.keepAlive == 0) FreeBody(b);
  }
  int reuse = -1;
  for (int i = 0; i < kBodyCacheSlots; i++) {
    CharacterBody& b = gCharacterBodies[i];
    if (!b.name.empty() && b.name == name) {
      b.keepAlive = kBodyKeepAlive;
      return i;
    }
    if (!used[i] && (reuse < 0 || b.keepAlive < gCharacterBodies[reuse].keepAlive)) reuse = i;
  }
  if (reuse < 0) return -1;  // cannot happen: at most 39 other slots are shown
  return LoadIntoCacheEntry(gCharacterBodies[reuse], name, kBodyKeepAlive) ? reuse : -1;
}

void FreePart(CharacterPart& p) {
  DeleteGraph(p.graph);
  p.name.clear();
  p.picture = -1;
}

// [SECTION] Placement

void PlaceStandingSlot(int i, int n) {
  CharacterSlot& s = gCharacterSlots[i];
  const std::string upper = UpperCaseImageName(gSpriteNames[i]);
  if (upper.empty()) {
    s.partCount = 0;
    return;
  }
  const int32_t p = S(70 + kRowStart[n] + i);
  s.x = p;
  s.y = 0;
  s.alpha = 255;
  s.zoom = 0;
  s.parts.fill(-1);
  S(95 + i) = 0xFF00;
  S(100 + i) = S(105 + i) = 0;

  if (upper[0] == '#') {
    std::vector<std::string> lines;
    s.partCount = 0;
    if (!FindSpriteSet(upper, kCharacterParts - 1, &lines)) {
      ReportMissing(upper);
      return;
    }
    for (size_t j = 1; j <= lines.size(); j++) {
      const std::string& line = lines[j - 1];
      if (j == 1) {
        const std::string name = GetArg(line, 0);
        const int b = name.empty() ? -1 : AcquireBodyFor(name, i);
        if (b < 0) continue;  // not drawn; the parts below are skipped by the draw
        const CharacterBody& body = gCharacterBodies[b];
        s.x = Wrap32(int64_t{p} - body.width / 2 + GetArgInt(line, 1));
        s.y = Wrap32(AnchoredTop(body.height) + GetArgInt(line, 2));
        s.partCount = 1;
        s.parts[0] = b;
      } else {
        // Part positions are read like the body's: a malformed number reads as far as it goes.
        const SetLine part = ReadSetPart(line);
        const int k = part.name.empty() ? -1 : AcquireCharacterPart(part.name);
        s.parts[j - 1] = k;
        s.partCount = static_cast<int32_t>(j);
        if (k >= 0) {
          gCharacterParts[k].x = part.x;
          gCharacterParts[k].y = part.y;
        }
      }
    }
    return;
  }
  const int b = AcquireBodyFor(upper, i);
  if (b < 0) {
    s.partCount = 0;
    return;
  }
  const CharacterBody& body = gCharacterBodies[b];
  s.width = body.width;
  s.height = body.height;
  s.halfWidth = body.width / 2;
  s.centreX = p;
  s.x = Wrap32(int64_t{p} - s.halfWidth);
  s.baseY = Wrap32(AnchoredTop(body.height));
  s.centreY = Wrap32(int64_t{s.baseY} + body.height / 2);
  s.y = s.baseY;
  s.dx = s.dy = 0;
  s.partCount = 1;
  s.parts[0] = b;
}

// Places free sprite i; false when its picture cannot be had. writeVars: CHAR's own record of
// the position in the S bank (a rebuild places from the slot's record and leaves them).
bool PlaceFreeSprite(int i, std::string_view name, int32_t x, int32_t y, bool writeVars) {
  if (name.empty()) return false;
  const int b = AcquireBodyFor(name, i);
  if (b < 0) return false;
  const CharacterBody& body = gCharacterBodies[b];
  CharacterSlot& s = gCharacterSlots[i];
  s.width = body.width;
  s.height = body.height;
  gSpriteNames[i] = std::string(name);
  s.placedX = x;
  s.placedY = y;
  s.halfWidth = body.width / 2;
  s.x = Wrap32(int64_t{x} - s.halfWidth);
  s.centreX = x;
  s.baseY = Wrap32(AnchoredTop(body.height));
  s.y = Wrap32(int64_t{y} + s.baseY);
  s.centreY = Wrap32(int64_t{y} + s.baseY + body.height / 2);
  if (writeVars) {
    S(kS_FreeSpriteX + i) = x;
    S(kS_FreeSpriteY + i) = y;
    // Only the standing slots own motion values; above them these are other sprites' places.
    if (i < kStandingSlots) S(100 + i) = S(105 + i) = 0;
  }
  s.parts.fill(-1);
  s.partCount = 1;
  s.parts[0] = b;
  s.alpha = 255;
  s.zoom = 0;
  s.dx = s.dy = 0;
  gStandingCount = -1;
  return true;
}

// Every free sprite placed again, from the S bank (a load) or from the slots' records. The S
// values are only read: CHAR's zeroing of S100..S109 would wipe the places of sprites 30..39
// before they are read.
void ReplaceFreeSprites(bool fromVars) {
  for (CharacterSlot& s : gCharacterSlots) s.parts.fill(-1);
  for (int i = 0; i < kCharacterSlots; i++) {
    if (gSpriteNames[i].empty()) continue;
    const CharacterSlot& s = gCharacterSlots[i];
    const std::string name = gSpriteNames[i];
    if (fromVars)
      PlaceFreeSprite(i, name, S(kS_FreeSpriteX + i), S(kS_FreeSpriteY + i), false);
    else
      PlaceFreeSprite(i, name, s.placedX, s.placedY, false);
  }
  gStandingCount = -1;
}

void LoadLayerObjectPicture(LayerObjectPicture& o) {
  DeleteGraph(o.graph);
  o.picture = o.name.empty() ? -1 : LoadImageCached(o.name, nullptr, nullptr);
  if (o.picture != -1) o.graph = KitGraphFromSoftImage(o.picture);
}

}  // namespace

// [SECTION] Rebuild steps

void ForgetSceneGraphs() {
  for (CharacterBody& b : gCharacterBodies) {
    b.name.clear();
    b.graph = -1;
    b.keepAlive = 0;
  }
  for (CharacterPart& p : gCharacterParts) {
    p.name.clear();
    p.graph = -1;
    p.picture = -1;
    p.keepAlive = 0;
  }
  for (LayerObjectPicture& o : gLayerObjects) o.graph = -1;
}

void RebuildLayerObjects() {
  for (LayerObjectPicture& o : gLayerObjects)
    if (!o.name.empty()) LoadLayerObjectPicture(o);
}

void RebuildCharacters() {
  if (gStandingCount == -1) ReplaceFreeSprites(false);
  else SetupStandingCharacters(-1);
}

void RebuildFace() { SetFaceGraphic(gFaceName, -1); }

void EmptyCharacterCaches() {
  AcquireCharacterPart("");
  AcquireCharacterBody("");
}

// [SECTION] Standing characters

void SetupStandingCharacters(int effect) {
  if (gStandingCount == -1) {
    ClearCharacters(0);
    gStandingCount = 0;
  }
  const int n = std::clamp<int32_t>(gStandingCount, 0, kStandingSlots);
  for (int i = 0; i < n; i++) PlaceStandingSlot(i, n);
  if (effect >= 0) {
    StartTransitionIfAny(effect);
    // The script's guard mode decides whether it waits for the characters' transition. Only a
    // transition's wait becomes theirs: a shake or a movie under way keeps its own.
    if (gBlockingState != kBlockNone && gTransition.type != 0) gBlockingState = kBlockStandingTransition;
  }
}

int AcquireCharacterBody(std::string_view name) { return AcquireBodyFor(name, -1); }

int AcquireCharacterPart(std::string_view name) {
  if (name.empty()) {
    for (CharacterPart& p : gCharacterParts) {
      if (p.keepAlive != 0) {
        p.keepAlive = 0;
        FreePart(p);
      }
      p.graph = -1;
      p.picture = -1;
    }
    return -1;
  }
  int free = -1;
  for (int i = 0; i < kPartCacheSlots; i++) {
    CharacterPart& p = gCharacterParts[i];
    if (p.keepAlive != 0 && --p.keepAlive == 0) FreePart(p);
    if (p.keepAlive == 0 && free < 0) free = i;
  }
  if (free < 0) {
    ReportScriptMessage(kReportRuntime, kMsgDesignFault);
    return -1;
  }
  for (int i = 0; i < kPartCacheSlots; i++) {
    if (!gCharacterParts[i].name.empty() && gCharacterParts[i].name == name) {
      gCharacterParts[i].keepAlive = kPartKeepAlive;
      return i;
    }
  }
  return LoadIntoCacheEntry(gCharacterParts[free], name, kPartKeepAlive) ? free : -1;
}

void ReplaceAllFreeSprites() { ReplaceFreeSprites(true); }

// [SECTION] Free sprites

void SetFreeSprite(int i, std::string_view name, int x, int y) {
  if (i < 0 || i >= kCharacterSlots) return;
  PlaceFreeSprite(i, name, x, y, true);
}

void SetFreeSpritePosition(int i, int x, int y) {
  if (i < 0 || i >= kCharacterSlots) return;
  CharacterSlot& s = gCharacterSlots[i];
  s.x = Wrap32(int64_t{x} - s.halfWidth);
  s.y = Wrap32(int64_t{y} + s.baseY);
  s.centreX = x;
  s.centreY = Wrap32(int64_t{y} + s.baseY + s.height / 2);
  s.placedX = x;
  s.placedY = y;
  S(kS_FreeSpriteX + i) = x;
  S(kS_FreeSpriteY + i) = y;
}

void DeleteFreeSprite(int n) {
  if (n == 255 || n == -1) {
    ClearCharacters(0);
    gStandingCount = 0;
    for (int i = 0; i < kCharacterSlots; i++) {
      gCharacterSlots[i].parts[0] = -1;
      gSpriteNames[i].clear();
    }
    return;
  }
  if (n < 0 || n >= kCharacterSlots) return;
  gCharacterSlots[n].parts[0] = -1;
  gSpriteNames[n].clear();
}

void ClearCharacters(int effect) {
  for (CharacterBody& b : gCharacterBodies) {
    DeleteGraph(b.graph);
    b.name.clear();
    b.keepAlive = 0;
  }
  for (CharacterPart& p : gCharacterParts) {
    DeleteGraph(p.graph);
    p.name.clear();
    p.keepAlive = 0;
    p.picture = -1;
  }
  // The slots forget their cache places too: a later CHAR would otherwise show every old slot
  // with whatever picture came to its place in the emptied cache.
  for (CharacterSlot& s : gCharacterSlots) {
    s.parts.fill(-1);
    s.partCount = 0;
  }
  gStandingCount = 0;
  StartTransitionIfAny(effect);
}

MotionLoop gMotionLoop;
int (*gRunBlockingFrame)() = nullptr;
void (*gSetWindowMenuState)(int state) = nullptr;

namespace {

// Marks a move's own frames for their length, however the move ends.
struct MotionLoopScope {
  explicit MotionLoopScope(uint32_t changes) { gMotionLoop = MotionLoop{true, changes, 0}; }
  ~MotionLoopScope() { gMotionLoop.running = false; }
  MotionLoopScope(const MotionLoopScope&) = delete;
  MotionLoopScope& operator=(const MotionLoopScope&) = delete;
};

}  // namespace

void AnimateCharacterSlot(int type, int j, int ms, int a, int b) {
  // Only the standing slots have motion values; beyond them these are other system values.
  if (j < 0 || j >= kStandingSlots) return;
  int32_t& ox = S(100 + j);
  int32_t& oy = S(105 + j);
  int32_t& opacity = S(95 + j);
  int64_t tx = a, ty = b;
  if (type == 0) {
    ox = Wrap32(int64_t{a} * 256);
    oy = Wrap32(int64_t{b} * 256);
    tx = ty = 0;
  }
  const int64_t n = ms / (gSkipMode != 0 ? 64 : 16);
  if (n > 0) {
    const int64_t sx = ox >> 8, sy = oy >> 8;
    const int64_t dx = (tx - sx) / n, dy = (ty - sy) / n;
    const uint32_t changes = gScriptChanges;
    const MotionLoopScope scope(changes);
    gFramesBehind = 0;
    for (int64_t i = 0; i < n;) {
      ox = Wrap32((sx + i * dx) * 256);
      oy = Wrap32((sy + i * dy) * 256);
      if (type == 0) opacity = Wrap32((i + 1) * 255 / n * 256);
      else if (type == 1) opacity = Wrap32((n - i) * 255 / n * 256);
      else opacity = 0xFF00;
      ++gMotionLoop.steps;
      const int behind = gRunBlockingFrame ? gRunBlockingFrame() : 0;
      if (gScriptChanges != changes) return;  // the script changed in that frame: the move ended with it
      i += std::max(behind, 0) + 1;  // frames the loop fell behind are skipped
    }
  }
  ox = Wrap32(tx * 256);
  oy = Wrap32(ty * 256);
  opacity = type == 1 ? 0 : 0xFF00;
}

void SetCharacterAlpha(int i, int alpha) {
  if (i >= 0 && i < kCharacterSlots) gCharacterSlots[i].alpha = alpha;
}

void SetCharacterZoom(int i, int zoom) {
  if (i >= 0 && i < kCharacterSlots) gCharacterSlots[i].zoom = zoom;
}

int StandingCharacterCount() { return gStandingCount; }

// [SECTION] Layer objects

int32_t* LayerRecord(int k) { return &gSystemVars[kS_LayerObjects + kS_LayerObjectStride * k]; }

void SetLayerObject(int k, std::string_view name, int x, int y) {
  if (k < 0 || k >= kLayerObjects) return;
  int32_t* r = LayerRecord(k);
  r[0] = 2;
  r[1] = x;
  r[2] = y;
  r[3] = 255;
  r[4] = r[5] = r[6] = 0;
  gLayerObjects[k].name = std::string(name);
  LoadLayerObjectPicture(gLayerObjects[k]);
}

void DeleteLayerObject(int k) {
  const auto remove = [](int i) {
    int32_t* r = LayerRecord(i);
    if (r[0] != 0) DeleteGraph(gLayerObjects[i].graph);
    r[0] = 0;
    gLayerObjects[i].name.clear();
  };
  if (k == 255 || k == -1) {
    for (int i = 0; i < kLayerObjects; i++) remove(i);
  } else if (k >= 0 && k < kLayerObjects) {
    remove(k);
  }
}

void AnimateLayerObject(int type, int k, int ms, int x, int y) {
  if (k < 0 || k >= kLayerObjects) return;
  int32_t* r = LayerRecord(k);
  int64_t tx = x, ty = y;
  if (type == 0) {
    tx = r[1];
    ty = r[2];
    r[1] = x;
    r[2] = y;
  }
  const bool quick = gSkipMode != 0 || gSettings[kG_NoTransitions] != 0;
  const int64_t n = ms / (quick ? 64 : 16);
  if (n == 0) {
    r[1] = Wrap32(tx);
    r[2] = Wrap32(ty);
    return;
  }
  if (n > 0) {
    const int64_t sx = r[1], sy = r[2];
    const int64_t dx = (tx - sx) / n, dy = (ty - sy) / n;
    const uint32_t changes = gScriptChanges;
    const MotionLoopScope scope(changes);
    gFramesBehind = 0;
    for (int64_t i = 0; i < n;) {
      r = LayerRecord(k);
      r[1] = Wrap32(sx + i * dx);
      r[2] = Wrap32(sy + i * dy);
      r[3] = type == 0 ? Wrap32((i + 1) * 255 / n) : type == 1 ? Wrap32((n - i) * 255 / n) : 255;
      ++gMotionLoop.steps;
      const int behind = gRunBlockingFrame ? gRunBlockingFrame() : 0;
      if (gScriptChanges != changes) return;  // the script changed in that frame: the move ended with it
      i += std::max(behind, 0) + 1;
    }
  }
  r = LayerRecord(k);
  r[1] = Wrap32(tx);
  r[2] = Wrap32(ty);
  r[3] = type == 1 ? 0 : 255;
}

void ResetLayerObjects() {
  for (LayerObjectPicture& o : gLayerObjects) {
    o.name.clear();
    DeleteGraph(o.graph);
    o.picture = -1;
  }
  for (int i = 0; i < kS_LayerObjectStride * kS_LayerObjectCount; i++) gSystemVars[kS_LayerObjects + i] = 0;
}

void ReloadLayerObjects() {
  for (int k = 0; k < kLayerObjects; k++) {
    LayerObjectPicture& o = gLayerObjects[k];
    DeleteGraph(o.graph);
    if (LayerRecord(k)[0] != 0 && !o.name.empty()) LoadLayerObjectPicture(o);
  }
}

// [SECTION] Face

namespace {

// Full line length, and the length beside a face w pixels wide; -1 when the pitch is 0.
int32_t LineColumnsBeside(int64_t faceWidth) {
  const int64_t pitch = gGameConfig[kC_Pitch];
  if (pitch == 0) return -1;
  return Wrap32((gGameConfig[kC_TextArea] - faceWidth) / pitch - 1);
}

void SetLineColumns(int64_t faceWidth) {
  if (gFaceRestoresLine == 0) return;
  const int32_t cols = LineColumnsBeside(faceWidth);
  if (gGameConfig[kC_Pitch] != 0) S(kS_Columns) = cols;
}

void HideFace() {
  gFace.textIndent = 0;
  gFace.shown = 0;
  gFaceName.clear();
  SetLineColumns(0);
}

// Places the face picture (w x h) by the window and the anchors, offset by (fx, fy).
void PlaceFace(int64_t w, int64_t h, int64_t fx, int64_t fy) {
  const int64_t top = S(kS_WindowY), windowH = gWindowImageHeight;
  const int64_t ax = gFaceBaseX, ay = gFaceBaseY;
  switch (gFaceAnchorModeX) {
    case 1: gFace.x = Wrap32(ax - w / 2 + fx); break;
    case 2: gFace.x = Wrap32(ax - w + fx); break;
    default: gFace.x = Wrap32(ax + fx); break;
  }
  switch (gFaceAnchorModeY) {
    case 1: gFace.y = Wrap32(top + ay - h / 2 + fy); break;
    case 2: gFace.y = Wrap32(top + windowH - ay + fy); break;
    default: gFace.y = Wrap32(top + windowH - h + ay + fy); break;
  }
  if (gFaceRestoresLine != 0) {
    gFace.textIndent = Wrap32(w);
    SetLineColumns(w);
  }
  gFace.shown = 1;
}

}  // namespace

void SetFaceGraphic(std::string_view name, int effect) {
  const std::string upper = UpperCaseImageName(name);
  gFaceName = upper;
  DeleteGraph(gFace.graph);
  DeleteGraph(gFace.partGraph);
  // Whatever comes now replaces the face and its part (a plain face has none).
  gFace.picture.clear();
  gFace.part.clear();
  if (upper.empty()) {
    HideFace();
    return;
  }
  int w = 0, h = 0;
  if (upper[0] == '#') {
    std::vector<std::string> lines;
    if (!FindSpriteSet(upper, 2, &lines)) {
      ReportMissing(upper);
      return;
    }
    if (!lines.empty()) {
      const std::string face = GetArg(lines[0], 0);
      const KitHandle picture = face.empty() ? -1 : LoadImageCached(face, &w, &h);
      if (picture == -1) {
        HideFace();  // a set without its face shows no part either
        lines.clear();
      } else {
        gFace.picture = face;
        gFace.graph = KitGraphFromSoftImage(picture);
        PlaceFace(w, h, GetArgInt(lines[0], 1), GetArgInt(lines[0], 2));
      }
    }
    if (lines.size() >= 2) {
      const SetLine part = ReadSetPart(lines[1]);
      const KitHandle picture = part.name.empty() ? -1 : LoadImageCached(part.name, nullptr, nullptr);
      if (picture != -1) {
        gFace.part = part.name;
        gFace.partGraph = KitGraphFromSoftImage(picture);
      }
      gFace.shown = 2;
      gFace.partX = part.x;
      gFace.partY = part.y;
    }
  } else {
    const KitHandle picture = LoadImageCached(upper, &w, &h);
    if (picture == -1) return;
    gFace.picture = upper;
    gFace.graph = KitGraphFromSoftImage(picture);
    PlaceFace(w, h, 0, 0);
  }
  StartTransitionIfAny(effect);
  gFace.alpha = 255;
}

int FaceTextIndent() { return gFace.textIndent; }

void DrawFace(int x, int y) {
  if (gFace.shown == 0) return;
  const int64_t fx = int64_t{x} + gFace.x, fy = int64_t{y} + gFace.y;
  KitDrawGraph(ClampToInt(fx), ClampToInt(fy), gFace.graph, 1);
  if (gFace.partGraph != -1) KitDrawGraph(ClampToInt(fx + gFace.partX), ClampToInt(fy + gFace.partY), gFace.partGraph, 1);
}

// [SECTION] Scroll and shake

void ScrollImage(std::string_view name, int direction, int speed) {
  if (name.empty() || direction < 0 || direction > 3) return;  // no step is defined for others
  if (gPictureHooks.markCGSeen) gPictureHooks.markCGSeen(name);
  int w = 0, h = 0;
  const KitHandle picture = LoadImageCached(name, &w, &h);
  if (picture == -1) return;
  const int64_t W = gGameWidth, H = gGameHeight;
  int64_t x0 = 0, y0 = 0, distance = 0, viewX = 0, viewY = 0;
  int stepX = 0, stepY = 0;
  switch (direction) {
    case 0: y0 = H - h; distance = h - H; stepY = 1; break;
    case 1: x0 = W - w; distance = w - W; stepX = 1; break;
    case 2: distance = h - H; stepY = -1; viewY = h - H; break;
    default: distance = w - W; stepX = -1; viewX = w - W; break;
  }
  const int64_t perFrame = int64_t{1} << std::clamp(speed, 0, 5);
  const KitHandle graph = KitGraphFromSoftImage(picture);
  // The pan runs its own frames: the menu must not open a screen under it.
  if (gSetWindowMenuState) gSetWindowMenuState(kMenuStateScreenOpen);

  // The final view becomes the background at once, kept so that a rebuild makes it again.
  const KitHandle view = KitCreateSoftImage(gGameWidth, gGameHeight);
  BlitSoftImageRect(view, 0, 0, picture, static_cast<int>(viewX), static_cast<int>(viewY), gGameWidth,
                    gGameHeight);
  KeepBackgroundView(view);

  for (int64_t t = 0; t < distance; t += perFrame) {
    if (KitGetMouseButtons() != 0) break;
    KitClearDrawTarget();
    KitSetBlendMode(1, 255);
    KitDrawGraph(ClampToInt(gScreenOffsetX + x0 + t * stepX), ClampToInt(gScreenOffsetY + y0 + t * stepY), graph, 0);
    KitPresent();
    SoundTick();  // a long pan would otherwise starve the music stream
  }
  KitDeleteGraph(graph);
  if (gSetWindowMenuState) gSetWindowMenuState(kMenuStateNormal);
}

void StartShake(int direction, int amplitude, int speed) {
  QuakeState& q = gQuake;
  q.type = direction + 1;
  q.amplitude = amplitude == 0 ? 10 : amplitude;
  int32_t steps = (speed == 0 ? 80 : speed) / 10;
  if (gSkipMode != 0) steps /= 2;
  // A shake must end on its own: no click ends it, so a step count below 1 would never run out.
  if (steps < 1) steps = 2;
  q.totalSteps = q.stepsLeft = steps;
  q.divider = 0;
  gBlockingState = kBlockShakeOrMovie;
}

void EndShake() {
  if (gQuake.type == 0 && gQuake.stepsLeft == 0) return;
  gQuake = QuakeState{};
  if (gBlockingState == kBlockShakeOrMovie && !IsMoviePlaying()) gBlockingState = kBlockNone;
}

// [SECTION] Reset for the tests

void ResetCharactersState() {
  gCharacterBodies = {};
  gCharacterParts = {};
  gCharacterSlots = {};
  gFace = FaceState{};
  gLayerObjects = {};
  gMotionLoop = MotionLoop{};
  gRunBlockingFrame = nullptr;
  gSetWindowMenuState = nullptr;
  gStandingCount = 0;
}
