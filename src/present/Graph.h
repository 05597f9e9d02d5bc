// Graph.h -- picture names, the image cache, the rebuild of every graph, and the scene's rearmost
// layer: the background (plain, a set with parts, or one colour), its zoomed view and the overlay.
//
// Picture names (ImageName): background names are upper-cased; "#NAME" names a set of the
// expanded background sets; "S" and 3 or 4 characters is a colour background (the first three
// give red, green, blue), "S" and exactly 4 characters an overlay colour with opacity; "" leaves
// the background as it is and removes the overlay, as does "OFF".
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Draw.h"
#include "kit/Kit.h"
#include "present/Transition.h"

// [SECTION] Image cache

inline constexpr int kImageCacheSlots = 50;
inline constexpr int kImageCacheBudgetKb = 40000;       // with the setting G64 at 0
inline constexpr int kImageCacheSmallBudgetKb = 20000;  // with G64 set
inline constexpr char kTintedImageName[] = "$$$$$";     // the name of every tinted picture

// The picture `name` (compared byte for byte) from the cache, else decoded from the archives and
// kept. The soft image belongs to the cache: callers hold it as a reference that a later load may
// make stale. On success the size is written out (either pointer may be null); -1 otherwise.
// An empty name empties the cache and returns -1. A change of S15 (the tint) empties the cache
// and the scene's graph caches first; while S15 is set every load decodes and tints anew.
KitHandle LoadImageCached(std::string_view name, int* width, int* height);
// Fills a picture-cache entry (fields name, graph, picture, width, height, keepAlive) with the
// picture `name` from the image cache and a new graph of it. false, the entry unchanged, when the
// picture is missing.
template <typename Entry>
bool LoadIntoCacheEntry(Entry& e, std::string_view name, int32_t keepAlive) {
  int w = 0, h = 0;
  const KitHandle picture = LoadImageCached(name, &w, &h);
  if (picture == -1) return false;
  if (e.graph != -1) KitDeleteGraph(e.graph);
  e.graph = KitGraphFromSoftImage(picture);
  e.picture = picture;
  e.name = std::string(name);
  e.width = w;
  e.height = h;
  e.keepAlive = keepAlive;
  return true;
}
// Applies the tint value (S15's layout) to a 32-bit soft image in place; alpha is kept.
void ApplyImageTint(KitHandle image, int32_t tint);

// [SECTION] Rebuild of the graphs

// Steps of RecreateAllGraphs that units outside this one fill in. Hooks of a step run in the
// order they were registered.
enum GraphRebuildStep : int {
  kRebuildInterfaceGraphs,  // text layer, window, name plate, glyphs, quick buttons, click icon
  kRebuildForgetGraphs,     // graph handles set to -1 for their owners to remake (choices, ...)
  kRebuildSceneCaches,      // character body and part caches emptied, layer-object graphs -1
  kRebuildConfirmPanel,     // only while a confirm panel is open
  kRebuildLayerObjects,     // layer objects reloaded by name
  kRebuildTitleUniq,        // the per-game hook
  kRebuildBacklog,          // rebuild scene, overlay screen 2
  kRebuildConfigScreen,     // rebuild scene, overlay screen 4
  kRebuildSaveScreen,       // rebuild scene, overlay screen 5
  kRebuildDictionary,       // rebuild scene, overlay screen 6
  kRebuildCharacters,       // rebuild scene, game modes 0 to 2: standing or free sprites again
  kRebuildFace,             // rebuild scene, game modes 0 and 1
  kRebuildChoices,          // rebuild scene, game mode 2
  kRebuildClickMap,         // rebuild scene, game mode 3
  kRebuildPictureSelect,    // rebuild scene, game mode 4
  kRebuildViewer,           // rebuild scene, game mode 5
  kRebuildStaffRoll,        // rebuild scene, game mode 7
  kEmptyCharacterCaches,    // a tint change: the character part and body caches emptied
  kGraphRebuildStepCount
};
using GraphRebuildHook = void (*)();
// Adds a hook to a step (at most 8 a step; a hook already there is not added twice).
void RegisterGraphRebuildHook(GraphRebuildStep step, GraphRebuildHook hook);
// Removes every hook (tests).
void ClearGraphRebuildHooks();

// Deletes every graph and makes them again from the kept soft images; non-zero rebuildScene also
// re-applies the scene of the game mode and the open screen.
void RecreateAllGraphs(int rebuildScene);
// Registered with the kit: after a lost device or a screen-mode change, RecreateAllGraphs(1).
void OnRestoreGraphics();
// Empties the image cache (every caller passes 0); the caller rebuilds the graphs afterwards.
void FlushGraphics(int full);

// The graph or soft image deleted when the handle holds one; the handle becomes -1.
inline void FreeGraph(KitHandle& graph) {
  if (graph != -1) KitDeleteGraph(graph);
  graph = -1;
}
inline void FreeSoftImage(KitHandle& image) {
  if (image != -1) KitDeleteSoftImage(image);
  image = -1;
}
// The graph made again from its soft image (none when the image is -1).
inline void RemakeGraph(KitHandle image, KitHandle& graph) {
  FreeGraph(graph);
  if (image >= 0) graph = KitGraphFromSoftImage(image);
}

// The one upper-casing of the background, character and face picture names.
std::string UpperCaseImageName(std::string_view name);
// A line of a set after its name (background, character part or face part): a picture name, with
// x and y as fields 1 and 2 when it holds a comma (else 0, 0).
struct SetLine {
  std::string name;
  int32_t x = 0, y = 0;
};
SetLine ReadSetPart(const std::string& line);
// The picture lines of background set `upperName` (the first is the base): at most ten lines
// after its name, up to the next "#" line, empty ones skipped. False when the set is not there.
bool FindBgSet(const std::string& upperName, std::vector<std::string>* lines);

// [SECTION] Operations of other units the background calls (null: nothing happens)

struct PictureHooks {
  void (*startTransition)(int effect) = StartTransition;  // a transition from the shown screen
  void (*markCGSeen)(std::string_view name) = nullptr;  // records a picture as seen
};
extern PictureHooks gPictureHooks;
// The transition `effect` through the hook when effect is 0 or more; nothing for -1.
void StartTransitionIfAny(int effect);

// [SECTION] Background

inline constexpr int kBgPartSlots = 10;     // parts kept decoded with their graphs
inline constexpr int kBgPartListMax = 9;    // parts of one set
inline constexpr int kBgPartKeepAlive = 10; // acquisitions a part survives unused

// One background part with its graph.
struct BgPart {
  std::string name;        // "" free
  KitHandle graph = -1;    // owned
  KitHandle picture = -1;  // reference into the image cache
  int32_t width = 0, height = 0;
  int32_t x = 0, y = 0;    // place on the game screen
  int32_t keepAlive = 0;   // 0 free; counts down on every acquisition of another name
};
extern std::array<BgPart, kBgPartSlots> gBgParts;       // the part cache
extern std::array<int32_t, kBgPartListMax> gBgPartList;  // slots of the current set's parts, -1 missing
extern int32_t gBgPartCount;                             // entries of gBgPartList in use, 0..9

extern KitHandle gBgSoftImage;  // the background picture (cache reference or the fill), -1 none
extern KitHandle gBgGraph;      // graph of gBgSoftImage, -1 none
extern KitHandle gOverlayGraph; // the overlay, -1 none; drawn at the depth S18

// Makes `view` (owned from now on) the background picture and its graph, until the next
// background change; a rebuild makes the graph again from it.
void KeepBackgroundView(KitHandle view);

// Shows the background `name` (see the top), then transition `effect` when it is 0 or more.
// An empty name changes nothing at all.
void ChangeBackground(std::string_view name, int effect);
// The part slot holding the picture `name` (loaded when absent), or -1 when it cannot be loaded.
// An empty name empties the part cache and returns -1.
int AcquireBgPart(std::string_view name);
// The overlay: "" or "OFF" removes it, "S" + 4 characters is a colour with opacity, any other
// name a picture (a missing one keeps the previous overlay and starts no transition).
void SetOverlayGraphic(std::string_view name, int effect);
// Three characters to 0xRRGGBB: 0-9, A-F give digit x 16, any other (or a missing) one 255.
uint32_t ParseHexColour(std::string_view chars);
// A solid colour that a picture name stands for, each level 0..255 read as ParseHexColour reads.
struct ColourFill {
  int32_t r = 0, g = 0, b = 0, a = 255;
};
// The one rule of the screen and the snapshot for colour names. A background (upper-cased): "S"
// and 3 or 4 more characters, the colour of characters 2 to 4, opaque. An overlay (as given):
// "S" and exactly 4 more, the colour and opacity of characters 2 to 5. false for any other name;
// `fill` may be null.
bool BackgroundColourName(std::string_view upperName, ColourFill* fill);
bool OverlayColourName(std::string_view name, ColourFill* fill);

// [SECTION] Background zoom
//
// Its state lives in S150..S161 so that slots save it: S150 0 off, 1 requested, 2 active, 3 ending;
// S151 zoom per mille << 8; S152 steps left; S153, S154 centre << 8; S155, S156 source size;
// S157, S158 target centre << 8; S159..S161 per-step change of centre x, y and zoom.

enum BgZoomVar : int {
  kZoomState = 150, kZoomScale = 151, kZoomStepsLeft = 152, kZoomCentreX = 153,
  kZoomCentreY = 154, kZoomSourceW = 155, kZoomSourceH = 156, kZoomTargetX = 157,
  kZoomTargetY = 158, kZoomStepX = 159, kZoomStepY = 160, kZoomStepScale = 161,
};

extern KitHandle gBgZoomSource;  // owned: the zoomed background with its parts, -1 none
extern KitHandle gBgZoomGraph;   // graph of gBgZoomSource, -1 none

// BGZOOM: zoom per mille (0 ends the zoom at the next background), over ms, centred on (x, y).
void SetBgZoom(int zoom, int ms, int x, int y);
// Ends the zoom and frees its pictures.
void ClearBgZoomCache();
// The zoom ended with its script: the background last set is shown unzoomed when the zoom showed it.
void EndBgZoomWithTheScript();
