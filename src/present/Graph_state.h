// Graph_state.h -- the image cache, the colour background's own picture and the zoom's picture
// cache, for Graph.cpp, the engine's reset (game/Reset.cpp) and the tests only: no other file of
// src/ includes it (tests/layering_check.sh).
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "kit/Kit.h"
#include "present/Graph.h"

// The ring of decoded pictures behind LoadImageCached. Slots 0 .. count - 1 are in use.
struct ImageCache {
  std::array<std::string, kImageCacheSlots> name;   // name loaded under, "$$$$$" tinted, "" free
  std::array<KitHandle, kImageCacheSlots> picture;  // owned soft image, -1 free
  std::array<int32_t, kImageCacheSlots> sizeKb;     // width x height x 4 >> 10
  std::array<int32_t, kImageCacheSlots> width;
  std::array<int32_t, kImageCacheSlots> height;
  int32_t totalKb = 0;   // sum of sizeKb over the used slots
  int32_t count = 0;     // used slots, 0..50
  int32_t next = 0;      // slot the next picture goes to, 0..49, never above count
  int32_t lastTint = 0;  // S15 as the previous load saw it
};
extern ImageCache gImageCache;  // the engine's one image cache

extern KitHandle gBgFillImage;  // owned solid-colour picture of a colour background, -1 none

// Pictures the background zoom decoded, kept for the next zoom of the same name.
inline constexpr int kBgZoomCacheSlots = 10;
struct BgZoomEntry {
  KitHandle picture = -1;  // owned, decoded without the image cache
  std::string name;        // "" free
  int32_t width = 0, height = 0;
};
extern std::array<BgZoomEntry, kBgZoomCacheSlots> gBgZoomCache;  // most recently used first

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetGraphState();
