// Transition.cpp -- scene transitions: old-screen capture, rule pictures and the per-frame step.
#include "present/Transition.h"
#include "present/Transition_state.h"

#include <algorithm>
#include <string>

#include "archive/Picture.h"
#include "core/Global.h"
#include "core/Sub.h"
#include "kit/Draw.h"
#include "kit/Kit.h"
#include "present/Makescr.h"
#include "present/Mmx.h"
#include "present/Sound.h"

TransitionState gTransition;

namespace {

// [SECTION] Effect table

constexpr int kNoPattern = -1;
struct Effect {
  int32_t counter;  // at the start
  int pattern;      // rule pattern built for it, or kNoPattern
};
// Effects 1 to 24; 4 never gets here.
constexpr Effect kEffects[25] = {
    {0, kNoPattern},                                                   // 0 (capture only)
    {255, kNoPattern}, {255, kNoPattern}, {255, kNoPattern},           // 1-3 crossfades
    {0, kNoPattern},                                                   // 4 (cut)
    {255, kNoPattern}, {255, kNoPattern}, {255, kNoPattern},           // 5-7 soft rule wipes
    {255, kNoPattern}, {255, kNoPattern}, {255, kNoPattern},           // 8-10 hard rule wipes
    {0, kNoPattern},   {0, kNoPattern},   {0, kNoPattern},             // 11-13 columns and bands
    {255, 1},          {255, 0},          {255, 1},                    // 14-16
    {0, kNoPattern},   {0, kNoPattern},                                // 17, 18 iris
    {255, 2},          {255, 3},          {255, 5},                    // 19-21
    {255, 8},          {255, 9},          {255, 7},                    // 22-24
};

void DeleteGraph(KitHandle& graph) {
  if (graph != -1) KitDeleteGraph(graph);
  graph = -1;
}
void DeleteRulePicture() {
  if (gRulePatternImage != -1) KitDeleteSoftImage(gRulePatternImage);
  gRulePatternImage = -1;
}

// 2 normally, 1 while S3 forbids a click to end it.
int32_t TransitionBlockingState() { return Wrap32(2 - int64_t(gSystemVars[kS_NoClickSkip])); }

// The picture now shown, (ox, oy)-(ox + W, oy + H) of the draw target, into the snapshot graph.
void CaptureShownScreen() {
  TransitionState& t = gTransition;
  const int ox = gScreenOffsetX, oy = gScreenOffsetY;
  const int64_t x2 = int64_t(ox) + gGameWidth, y2 = int64_t(oy) + gGameHeight;
  if (x2 > INT32_MAX || y2 > INT32_MAX) return;
  if (t.snapshotGraph == -1) t.snapshotGraph = KitNewBlankGraph(gGameWidth, gGameHeight);
  if (KitCaptureScreenToGraph(ox, oy, int(x2), int(y2), t.snapshotGraph, 1) == 0) return;
  // A graph lost to a rebuild or of another size: once more into a fresh one.
  DeleteGraph(t.snapshotGraph);
  t.snapshotGraph = KitNewBlankGraph(gGameWidth, gGameHeight);
  KitCaptureScreenToGraph(ox, oy, int(x2), int(y2), t.snapshotGraph, 1);
}

void EndTransition() {
  TransitionState& t = gTransition;
  t.type = 0;
  gBlockingState = kBlockNone;
  DeleteGraph(t.snapshotGraph);
  gSystemVars[kS_TransitionSpeed] = 0;
}

// [SECTION] Drawing

// S11 outside 0..4 counts as 0.
int Speed() {
  const int32_t s = gSystemVars[kS_TransitionSpeed];
  return s >= 0 && s <= 4 ? s : 0;
}

void DrawOldScreen(int x, int y, int w, int h) {
  KitDrawGraphRegion(gScreenOffsetX + x, gScreenOffsetY + y, x, y, w, h, gTransition.snapshotGraph,
                     0, 0);
}

void DrawRuleWipe(int64_t p, int r) {
  KitSetBlendMode(1, 255);
  KitDrawGraphWithRule(gScreenOffsetX, gScreenOffsetY, gTransition.snapshotGraph, 0,
                       gTransition.ruleGraph, int(std::clamp<int64_t>(p, 0, 255)), r);
}

void DrawFaded(int64_t opacity) {
  KitSetBlendMode(1, int(std::clamp<int64_t>(opacity, 0, 255)));
  KitDrawGraph(gScreenOffsetX, gScreenOffsetY, gTransition.snapshotGraph, 0);
  KitSetBlendMode(1, 255);
}

// Columns (types 11, 13) or row bands (12): each strip of the old screen shrinks to nothing, the
// first one first. Returns true when the wipe is done.
bool StepStripWipe(int type) {
  TransitionState& t = gTransition;
  const int W = gGameWidth, H = gGameHeight;
  const int64_t c = t.counter;
  static constexpr int kSpeedMul[5] = {1, 3, 1, 1, 1}, kSpeedDiv[5] = {1, 1, 2, 3, 4};
  int64_t v = c * kSpeedMul[Speed()] / kSpeedDiv[Speed()];
  const bool rows = type == 12;
  const int64_t strips = rows ? H / 24 : W / 32, size = rows ? 24 : 32;
  const bool done = v > strips + size;
  if (done) v = strips + size - 1;
  for (int64_t i = 0; i < strips; i++) {
    const int len = int(std::min<int64_t>(size, size - v + i));
    if (len < 1) continue;
    if (rows) DrawOldScreen(0, int(24 * i), W, len);
    else if (type == 11) DrawOldScreen(int(32 * i), 0, len, H);
    else DrawOldScreen(int(W - len - 32 * i), 0, len, H);
  }
  return done;
}

// The iris: the old screen outside a growing circle (17) or inside a shrinking one (18), walked
// by the midpoint method in 1-pixel-high spans. Returns true when it is done.
bool StepIris(int type) {
  static constexpr int kRadiusStep[5] = {20, 40, 10, 5, 3};
  const int W = gGameWidth, H = gGameHeight, cx = W / 2, cy = H / 2;
  const int64_t limit = int64_t(W) * 3 / 5;
  const int64_t v = int64_t(gTransition.counter) * kRadiusStep[Speed()];
  if (v > limit) return true;
  const int64_t r = type == 17 ? v : limit - v;
  if (type == 17 && cy - r > 0) {
    DrawOldScreen(0, 0, W, int(cy - r));
    DrawOldScreen(0, int(H + r - cy), W, int(cy - r));
  }
  if (r < 0) return false;
  auto spans = [&](int64_t row, int64_t m) {
    if (type == 17) {
      DrawOldScreen(0, int(row), int(cx - m), 1);
      DrawOldScreen(int(W - (cx - m)), int(row), int(cx - m), 1);
    } else {
      DrawOldScreen(int(cx - m), int(row), int(2 * m), 1);
    }
  };
  int64_t x = r, y = 0, d = r;
  do {
    if (y <= cy) {
      const int64_t m = std::min<int64_t>(x, cx);
      spans(cy - y, m);
      spans(cy + y, m);
    }
    if (x <= cy) {
      const int64_t m = std::min<int64_t>(y, cx);
      spans(cy - x, m);
      spans(cy + x, m);
    }
    d -= 2 * y - 1;
    y += 1;
    if (d < 0) {
      d += 2 * (x - 1);
      x -= 1;
    }
  } while (y <= x);
  return false;
}

}  // namespace

// [SECTION] Starting

void StartTransition(int32_t effect) {
  TransitionState& t = gTransition;
  if (effect == 4) {
    gRerunScript = 0;
    return;
  }
  if (gSystemVars[kS_NoClickSkip] == 0 && (gSkipMode != 0 || gSettings[kG_NoTransitions] != 0))
    return;
  if (effect == -1) return;
  gSystemVars[kS_TransitionSkipped] = 0;
  if (gRerunScript == 0) CaptureShownScreen();
  if (effect == 0) {
    gRerunScript = 1;
    return;
  }
  gRerunScript = 0;
  t.type = effect;
  t.counter = 0;
  if (effect > 0 && effect <= 24) {
    const Effect& e = kEffects[effect];
    t.counter = e.counter;
    if (e.pattern != kNoPattern) {
      MakeRulePattern(e.pattern);
      RemakeRuleGraph();
    }
  } else if (effect >= 128) {
    t.type = kTransitionTimedFade;
    t.counter = t.duration = Wrap32((int64_t(effect) - 127) * 100);
  }
  gBlockingState = TransitionBlockingState();
}

void LoadRuleImage(int32_t ms, std::string_view name) {
  TransitionState& t = gTransition;
  gMaskName = std::string(name);
  DeleteRulePicture();
  gRulePatternImage = LoadArchiveImage(name);
  RemakeRuleGraph();
  t.type = kTransitionRuleFade;
  t.counter = t.duration = ms;
  gBlockingState = TransitionBlockingState();
}

void ClearRuleImage() {
  gMaskName.clear();
  DeleteRulePicture();
}

void SetRuleImage(std::string_view name) {
  gMaskName = std::string(name);
  DeleteRulePicture();
  gRulePatternImage = LoadArchiveImage(gMaskName);
  RemakeRuleGraph();
}

void RemakeRuleGraph() {
  DeleteGraph(gTransition.ruleGraph);
  if (gRulePatternImage != -1) gTransition.ruleGraph = KitGraphFromSoftImageRGBA(gRulePatternImage);
}

// [SECTION] Rule patterns

void MakeRulePattern(int32_t type) {
  DeleteRulePicture();
  const int W = gGameWidth, H = gGameHeight;
  gRulePatternImage = KitCreateSoftImagePal8(W, H);
  if (gRulePatternImage == -1) return;
  for (int i = 0; i < 256; i++) KitSetSoftImagePalette(gRulePatternImage, i, i, i, i, 0);
  const auto randomLevel = [] { return NextRandom() & 255; };
  const auto blocks = [&](int size) {
    for (int y = 0; y < H; y += size)
      for (int x = 0; x < W; x += size) FillRulePatternRect(x, y, x + size, randomLevel(), y + size);
  };
  switch (type) {
    case 0:  // interleaved rows: the even ones rise from the top, the odd ones from the bottom
      for (int i = 0; i < H; i += 2) {
        const int level = int(int64_t(i) * 255 / H);
        DrawRulePatternLine(0, i, W, level, i);
        DrawRulePatternLine(0, H - 1 - i, W, level, H - 1 - i);
      }
      break;
    case 1:  // the same with columns
      for (int i = 0; i < W; i += 2) {
        const int level = int(int64_t(i) * 255 / W);
        DrawRulePatternLine(i, 0, i, level, H);
        DrawRulePatternLine(W - 1 - i, 0, W - 1 - i, level, H);
      }
      break;
    case 2: blocks(1); break;
    case 3: blocks(4); break;
    case 4: blocks(16); break;
    case 5: blocks(64); break;
    case 6:
    case 7:  // random lines
      for (int y = 0; y < H; y++) DrawRulePatternLine(0, y, W, randomLevel(), y);
      break;
    case 8: {  // 40 x 40 tiles, a diagonal from the top-left
      const int n = std::max((W + H) / 40, 1);
      for (int r = 0; r < H / 40; r++)
        for (int c = 0; c < W / 40; c++)
          FillRulePatternRect(40 * c, 40 * r, 40 * c + 40, (c + r) * 255 / n, 40 * r + 40);
      break;
    }
    case 9: {  // strips of W / 255 pixels, a gradient from left to right
      const int s = std::max(W / 255, 1);
      for (int x = 0; x < W; x += s) FillRulePatternRect(x, 0, x + s, int(int64_t(x) * 255 / W), H);
      break;
    }
    default: break;
  }
}

// [SECTION] Per frame

void AdvanceTransition() {
  TransitionState& t = gTransition;
  if (t.type == 0) return;
  KitSetBlendMode(1, 255);
  const int32_t n = gFramesBehind + 1;
  bool done = false;
  const auto countDown = [&](int32_t step) {
    t.counter = Wrap32(int64_t(t.counter) - int64_t(step) * n);
    done = t.counter < 0;
    return std::max<int64_t>(t.counter, 0);
  };
  static constexpr int kRuleSpeed[5] = {8, 16, 4, 2, 1};
  switch (t.type) {
    case 1: case 2: case 3: {
      static constexpr int kStep[4] = {0, 32, 16, 4};
      DrawFaded(countDown(kStep[t.type]));
      break;
    }
    case 5: case 6: case 7:
    case 8: case 9: case 10: {
      static constexpr int kStep[3] = {16, 8, 4};
      const int64_t c = countDown(kStep[(t.type - 5) % 3]);
      DrawRuleWipe(255 - c, t.type <= 7 ? 64 : 1);
      break;
    }
    case 14: case 15: case 16:
    case 19: case 20: case 21: case 22: case 23: case 24:
      DrawRuleWipe(255 - countDown(kRuleSpeed[Speed()]), 64);
      break;
    case 11: case 12: case 13:
      t.counter = Wrap32(int64_t(t.counter) + n);
      done = StepStripWipe(t.type);
      break;
    case 17: case 18:
      t.counter = Wrap32(int64_t(t.counter) + n);
      done = StepIris(t.type);
      break;
    case kTransitionRuleFade:
    case kTransitionTimedFade:
      // The timed fades take one step a frame, not caught up. A duration of 0 or less ends at once.
      if (t.counter != 0) t.counter = Wrap32(int64_t(t.counter) - 17);
      done = t.counter <= 0;
      if (t.duration > 0) {
        const int64_t level = int64_t(t.counter) * 255 / t.duration;
        if (t.type == kTransitionRuleFade) DrawRuleWipe(255 - level, 64);
        else DrawFaded(level);
      }
      break;
    default:
      // No step of its own: it ends, drawing nothing, rather than holding the script for good.
      done = true;
      break;
  }
  if (done) EndTransition();
}

void SkipTransition() {
  gSystemVars[kS_TransitionSkipped] = 1;
  gTransition.counter = 0;
  EndTransition();
}

void WaitTransition() {
  while (gBlockingState != 0 && !gQuitRequested && !KitIsCloseRequested()) {
    // Where the composer does not reach the transition step, nothing would end it.
    const bool composerSkips = gGameMode == kModeStaffRoll || gGameMode == 8 ||
                               gOverlayScreen == kOverlayPageReplay ||
                               gOverlayScreen == kOverlayPanic;
    if (composerSkips) {
      if (gTransition.type != 0) SkipTransition();
      else gBlockingState = kBlockNone;
    }
    SoundTick();
    ComposeFrame();
    KitPresent();
    gFrameCount++;
  }
}

void ForgetTransitionGraphs() {
  gTransition.snapshotGraph = -1;
  gTransition.ruleGraph = -1;
  RemakeRuleGraph();
}

// [SECTION] Reset for the tests

void ResetTransitionState() {
  gTransition = TransitionState{};
}
