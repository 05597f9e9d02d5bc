// Characters.h -- the picture objects in front of the background: the standing row of up to five
// characters (a body and up to six parts when the name is a sprite set), the 40 free sprites, the
// blocking animations of the standing slots and layer objects, the 32 layer objects, the face
// beside the message text, and the panning SCROLL.
//
// Standing slot j (0..4) moves and fades through the S bank: S(95+j) opacity, S(100+j) x offset,
// S(105+j) y offset, all with 8 fraction bits (0xFF00 opaque). Layer object k lives in
// S(200 + 8k) .. S(207 + 8k): depth key (0 none, 1 after the background, 2 after the characters,
// 3 after the message window), x, y, opacity 0..255, three values set to 0, one spare.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/Kit.h"

// [SECTION] Character slots and their caches

inline constexpr int kCharacterSlots = 40;   // 0..4 also serve the standing row
inline constexpr int kStandingSlots = 5;
inline constexpr int kCharacterParts = 8;    // entry 0 the body, 1..7 parts
inline constexpr int kBodyCacheSlots = 40;
inline constexpr int kPartCacheSlots = 40;
inline constexpr int kBodyKeepAlive = 10;      // acquisitions of other bodies a body survives
inline constexpr int kPartKeepAlive = 39;      // acquisitions of other parts a part survives
inline constexpr int kDrawnBodyKeepAlive = 4;  // set on every drawn body, each frame
inline constexpr int kDrawnPartKeepAlive = 8;  // set on every drawn part, each frame

// One standing character or free sprite (its name is gSpriteNames[i]).
struct CharacterSlot {
  std::array<int32_t, kCharacterParts> parts{-1, -1, -1, -1, -1, -1, -1, -1};  // cache slots, -1 none
  int32_t partCount = 0;            // 0 not drawn; k: the body and parts 1..k-1
  int32_t x = 0, y = 0;             // top-left corner of the body on the game screen
  int32_t halfWidth = 0, baseY = 0; // kept for re-placing plain characters and free sprites
  int32_t centreX = 0, centreY = 0; // centre of a free sprite (its zoom scales about it)
  int32_t alpha = 255;              // free sprite opacity 0..255 (TRANS_SPR)
  int32_t zoom = 0;                 // free sprite zoom percent, 0 unscaled (ZOOM_SPR, BRING)
  int32_t dx = 0, dy = 0;           // free sprite draw offset
  int32_t width = 0, height = 0;    // body size
  int32_t placedX = 0, placedY = 0; // the position CHAR or POS_SPR gave
};
extern std::array<CharacterSlot, kCharacterSlots> gCharacterSlots;

struct CharacterBody {
  std::string name;        // "" free
  KitHandle graph = -1;    // owned
  KitHandle picture = -1;  // reference into the image cache
  int32_t width = 0, height = 0;
  int32_t keepAlive = 0;   // 0 free
};
struct CharacterPart {
  std::string name;
  KitHandle graph = -1;
  KitHandle picture = -1;
  int32_t width = 0, height = 0;
  int32_t x = 0, y = 0;    // offset from the body's corner
  int32_t keepAlive = 0;
};
extern std::array<CharacterBody, kBodyCacheSlots> gCharacterBodies;
extern std::array<CharacterPart, kPartCacheSlots> gCharacterParts;

// Standing characters shown: 0..5, or -1 while free sprites are shown. SPR writes it (with the
// names) before placing; saved in S807.
extern int32_t gStandingCount;

// [SECTION] Standing characters

// SPR: places slots 0 .. gStandingCount - 1 from gSpriteNames, then transition `effect` when it
// is 0 or more (a blocking state it sets becomes the standing characters' own, 3).
void SetupStandingCharacters(int effect);
// The body cache slot holding picture `name` (loaded when absent), -1 when it cannot be loaded.
// "" empties the cache. A body shown on screen is never expired or given another picture.
int AcquireCharacterBody(std::string_view name);
// The part cache slot holding picture `name`, -1 when missing or no slot is free. "" empties it.
int AcquireCharacterPart(std::string_view name);
// After a load: every free sprite placed again at S(70+i), S(55+i); unnamed slots get no body.
void ReplaceAllFreeSprites();

// [SECTION] Free sprites and the standing slots' animations

// CHAR: free sprite i (0..39) shows `name` centred on x, anchored vertically, offset by y.
void SetFreeSprite(int i, std::string_view name, int x, int y);
// POS_SPR: moves free sprite i without reloading it.
void SetFreeSpritePosition(int i, int x, int y);
// DEL_CHAR: removes free sprite i; 255 or -1 removes all and leaves free-sprite mode.
void DeleteFreeSprite(int n);
// CLRB: removes every character and empties both caches; then transition `effect` (0 only
// captures the shown screen, -1 nothing).
void ClearCharacters(int effect);
// IN_SPR (type 0), OUT_SPR (1), MOV_SPR (2) of standing slot j (0..4) over ms, to or from offset
// (a, b). Runs nested frames until done.
void AnimateCharacterSlot(int type, int j, int ms, int a, int b);
// The move (of a standing slot or a layer object) that runs frames of its own; at most one runs,
// since those frames step no script.
struct MotionLoop {
  bool running = false;
  uint32_t changes = 0;  // gScriptChanges when it started: a change since ends it at its next frame
  int64_t steps = 0;     // steps it has written
};
extern MotionLoop gMotionLoop;
// The nested frame the animations run (input, sound, composition and present: the frame loop's
// RunBlockingFrame, filled in by InstallEngineHooks). Returns the whole frames the loop fell
// behind. While it is null a move runs no frames of its own.
extern int (*gRunBlockingFrame)();
// The window menu's state (the screens' SetWindowMenuState, filled in by InstallEngineHooks): the
// background pan greys every entry while it runs its own frames. Null leaves the menu as it is.
extern void (*gSetWindowMenuState)(int state);
// TRANS_SPR, ZOOM_SPR: alpha and zoom of slot i (0..39); other slots change nothing.
void SetCharacterAlpha(int i, int alpha);
void SetCharacterZoom(int i, int zoom);

// [SECTION] Layer objects

inline constexpr int kLayerObjects = 32;

struct LayerObjectPicture {
  std::string name;        // "" none
  KitHandle picture = -1;  // reference into the image cache
  KitHandle graph = -1;    // owned, -1 none
};
extern std::array<LayerObjectPicture, kLayerObjects> gLayerObjects;

// OBJ_SET: object k (0..31) shows `name` at (x, y), depth 2, opaque.
void SetLayerObject(int k, std::string_view name, int x, int y);
// OBJ_DEL: removes object k; 255 or -1 removes all.
void DeleteLayerObject(int k);
// OBJ_IN (type 0: from (x, y) to where it stands, fading in), OBJ_OUT (1: to (x, y), fading
// out), OBJ_MOV (2: to (x, y)) over ms. Runs nested frames until done.
void AnimateLayerObject(int type, int k, int ms, int x, int y);
// Every object's name and graph emptied and its eight values zeroed (command 58 with 4 and up).
void ResetLayerObjects();
// After a load: each object's graph made again from its name when its depth key is set.
void ReloadLayerObjects();
// The eight values of object k (0..31) in the S bank: depth key, x, y, opacity, ...
int32_t* LayerRecord(int k);

// [SECTION] Face

struct FaceState {
  int32_t shown = 0;          // 0 none, 1 face, 2 face and part
  std::string picture, part;  // the pictures' names in the image cache, "" none
  KitHandle graph = -1, partGraph = -1;      // owned
  int32_t x = 0, y = 0;       // on the game screen
  int32_t partX = 0, partY = 0;
  int32_t textIndent = 0;     // the face width while it indents the text
  int32_t alpha = 255;
};
extern FaceState gFace;

// FACE and the inline FACE tag: "" hides the face, "#NAME" a set's face (and part) lines, any
// other name a plain picture; anchored to the message window. Then transition `effect` (>= 0).
void SetFaceGraphic(std::string_view name, int effect);
// The text indent in pixels that the face takes (0 without one).
int FaceTextIndent();
// Draws the face and its part at game origin (x, y) with the shake, at the blend opacity set.
void DrawFace(int x, int y);

// [SECTION] Scroll and shake

// SCROLL: pans picture `name` across the screen (direction 0 upwards from its bottom, 1 from its
// right edge, 2 downwards from its top, 3 from its left edge; speed 0..5 = 1..32 pixels a frame)
// and leaves the final view as the background. A held mouse button ends the pan early.
void ScrollImage(std::string_view name, int direction, int speed);
// SHAKE: direction 0 horizontal, 1 vertical, 2 random; amplitude 0 means 10; speed 0 means 80.
void StartShake(int direction, int amplitude, int speed);
// Ends a running shake at once (the picture back in place, the script no longer held by it).
void EndShake();

// Standing characters shown: 1 to 5, 0 none, -1 free sprites.
int StandingCharacterCount();
// Rebuild steps: the body and part caches emptied and the layer-object graphs forgotten; the
// layer objects loaded again by name; the standing row or free sprites placed again; the face
// shown again; a tint change's emptying of the body and part caches.
void ForgetSceneGraphs();
void RebuildLayerObjects();
void RebuildCharacters();
void RebuildFace();
void EmptyCharacterCaches();
