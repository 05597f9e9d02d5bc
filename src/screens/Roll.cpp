// Roll.cpp -- the staff roll: rising lines, cross-fading pictures and the closing fade.
#include "screens/Roll.h"
#include "screens/Roll_state.h"

#include <algorithm>

#include "core/Global.h"
#include "kit/Draw.h"
#include "present/Graph.h"
#include "present/Sound.h"
#include "present/Text.h"

StaffRollState gStaffRoll;

namespace {

constexpr int kDefaultLineHeight = 40;  // what the compiler writes for a line height of 0
constexpr int kFadeOutFrames = 256;
constexpr int kGameCompletedFlag = 999;

void ClearLine(StaffRollLine& line) {
  FreeSoftImage(line.image);
  FreeGraph(line.graph);
}

// Tenths of a millisecond a frame lasts; a refresh rate outside 1..1000 counts as 60 Hz.
int32_t StepPerPass() {
  int32_t hz = gSystemVars[kS_RefreshRate];
  if (hz < 1 || hz > 1000) hz = 60;
  return 10000 / hz;
}

void Pass() {
  StaffRollState& r = gStaffRoll;
  r.elapsed += StepPerPass();
  for (StaffRollLine& line : r.lines) {
    if (line.image == -1) continue;
    if (!r.frozen) line.y--;
    if (line.alpha < 255) line.alpha += 2;
    if (line.y < 128) line.alpha = 2 * line.y;  // the last 128 pixels fade out
    if (line.y < 1) ClearLine(line);
  }
  StaffRollPicture& current = r.pictures[r.currentPicture];
  StaffRollPicture& other = r.pictures[1 - r.currentPicture];
  if (current.alpha < 255) {
    current.alpha++;
    if (other.alpha != 0) other.alpha--;
  }
  if (r.elapsed > r.interval) {
    gStaffRollWantsLine = 1;
    r.elapsed = 0;
  }
}

int32_t FadedOpacity(int32_t alpha, int32_t f) { return alpha * f / 256; }

// Frees the lines and the pictures' graphs and returns to message mode.
void FreeStaffRoll() {
  StaffRollState& r = gStaffRoll;
  for (StaffRollPicture& p : r.pictures) FreeGraph(p.graph);
  for (StaffRollLine& line : r.lines) ClearLine(line);
  gGameMode = kModeMessage;
  gSystemVars[kS_MusicOnce] = 0;
  r.ended = 0;
}

}  // namespace

void RebuildStaffRollGraphics() {
  StaffRollState& r = gStaffRoll;
  for (StaffRollLine& line : r.lines) {
    line.graph = -1;
    if (line.image != -1) line.graph = KitGraphFromSoftImage(line.image);
  }
  for (StaffRollPicture& p : r.pictures) {
    p.graph = -1;
    if (p.name.empty()) continue;
    const KitHandle image = LoadImageCached(p.name, nullptr, nullptr);
    if (p.image != -1) p.image = image;  // after the end the pictures keep no soft image
    p.graph = KitGraphFromSoftImage(image);
  }
}

// [SECTION] Script side

void StartStaffRoll(int32_t centreX, int32_t intervalMs, int32_t lineHeight) {
  StaffRollState& r = gStaffRoll;
  // A roll started again over an earlier one must not leak what that one still holds.
  for (StaffRollLine& line : r.lines) ClearLine(line);
  for (StaffRollPicture& p : r.pictures) {
    FreeGraph(p.graph);
    p.image = -1;
    p.name.clear();
    p.alpha = 0;
  }
  r.lineHeight = lineHeight > 0 ? lineHeight : kDefaultLineHeight;
  r.centreX = centreX;
  r.interval = static_cast<int32_t>(int64_t(intervalMs) * 10);
  gStaffRollWantsLine = 1;
  r.ringIndex = 0;
  r.currentPicture = 0;
  r.elapsed = 0;
  r.slotCount = std::min(std::max(gGameHeight, 0) / r.lineHeight + 10, kStaffRollSlots);
  gGameMode = kModeStaffRoll;
  gSystemVars[kS_MusicOnce] = 1;
  r.fast = r.ended = r.frozen = 0;
}

void AddStaffRollLine(const std::string& text) {
  StaffRollState& r = gStaffRoll;
  gStaffRollWantsLine = 0;
  if (r.ended) return;
  if (r.slotCount < 1) return;  // no roll was started
  r.ringIndex = r.ringIndex + 1 >= r.slotCount ? 0 : r.ringIndex + 1;
  StaffRollLine& line = r.lines[r.ringIndex];
  ClearLine(line);
  if (text.empty()) return;  // a gap
  const int32_t fontSize = gGameConfig[kC_Pitch];
  const int64_t width = int64_t(text.size()) * fontSize / 2 + 20;
  // A width the kit cannot make leaves the slot empty, as a failed picture would.
  if (width < 1 || width > INT32_MAX) return;
  line.image = KitCreateSoftImage(static_cast<int>(width), r.lineHeight);
  if (line.image == -1) return;
  KitFillSoftImage(line.image, 0, 0, 0, 0);
  DrawTextToSoftImage(text, 0, 0, line.image, fontSize - 2);
  line.graph = KitGraphFromSoftImage(line.image);
  line.y = kStaffRollStartY;
  line.x = static_cast<int32_t>(int64_t(r.centreX) - width / 2);
  line.alpha = 1;
}

void SetStaffRollPicture(std::string_view name) {
  StaffRollState& r = gStaffRoll;
  r.currentPicture = 1 - r.currentPicture;
  StaffRollPicture& p = r.pictures[r.currentPicture];
  p.name = std::string(name);
  p.image = LoadImageCached(name, nullptr, nullptr);
  FreeGraph(p.graph);
  p.graph = KitGraphFromSoftImage(p.image);
  p.alpha = 0;
}

void FreezeStaffRoll() { gStaffRoll.frozen = 1; }

void EndStaffRoll() {
  StaffRollState& r = gStaffRoll;
  for (StaffRollPicture& p : r.pictures) p.image = -1;  // the image cache keeps them
  // Without their soft images the lines are no longer moved or faded: they stand still.
  for (StaffRollLine& line : r.lines) FreeSoftImage(line.image);
  r.ended = 1;
  FadeOutBGM(4);
}

// [SECTION] Frame side

void StaffRollTick() {
  StaffRollState& r = gStaffRoll;
  int passes = kStaffRollFastPasses;
  if (!r.fast || r.ended) {
    passes = 1 + std::max(gFramesBehind, 0);
    gFramesBehind = 0;
  }
  for (int i = 0; i < passes; i++) Pass();
  if (r.ended) gStaffRollWantsLine = 0;
}

void DrawStaffRoll() {
  StaffRollState& r = gStaffRoll;
  int32_t f = kFadeOutFrames;
  if (r.ended) {
    f = std::max(kFadeOutFrames - r.ended, 0);
    r.ended++;
  }
  const int ox = gScreenOffsetX, oy = gScreenOffsetY;
  KitSetBlendMode(1, FadedOpacity(r.pictures[0].alpha, f));
  if (r.pictures[0].graph != -1) KitDrawGraph(ox, oy, r.pictures[0].graph, 0);
  KitSetBlendMode(1, FadedOpacity(r.pictures[1].alpha, f));
  if (r.pictures[1].graph != -1) KitDrawGraph(ox, oy, r.pictures[1].graph, 1);
  for (const StaffRollLine& line : r.lines) {
    if (line.graph == -1) continue;
    KitSetBlendMode(1, FadedOpacity(line.alpha, f));
    KitDrawGraph(line.x + ox, line.y + oy, line.graph, 1);
  }
  KitSetBlendMode(1, 255);
  if (f != 0) return;
  // Faded out: back to the story, which goes on after ROLLMODE 0.
  FreeStaffRoll();
  FlushGraphics(0);
  RecreateAllGraphs(0);
  gWaitReason = kWaitNone;
}

void CloseStaffRoll() {
  if (gGameMode != kModeStaffRoll) return;
  FreeStaffRoll();
  for (StaffRollPicture& p : gStaffRoll.pictures) p.image = -1;  // the image cache keeps them
  gStaffRollWantsLine = 0;
}

void ClickStaffRoll(int) {
  if (TestEFlag(kGameCompletedFlag)) gStaffRoll.fast = 1;
}

// [SECTION] Reset for the tests

void ResetRollState() {
  gStaffRoll = StaffRollState{};
}
