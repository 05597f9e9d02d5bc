// Draw.h -- the kit's software renderer: soft images (pictures in memory the engine writes into),
// graphs (drawable copies of soft images) and the drawing operations onto the draw target (the
// framebuffer of Kit.h).
//
// Pixels are 32-bit B,G,R,A, rows of width x 4 bytes, top row first. An 8-bit soft image holds
// palette indices, its rows padded to a multiple of 4 bytes. Every draw is clipped against the draw
// target; handles that are -1, stale or of another type are refused (-1) and draw nothing.
//
// Blending (blend mode 1, opacity o in 0..255), per channel, rounding as display hardware does:
//   a   = (srcA x o + 127) / 255            (srcA = 255 when drawn without transparency)
//   out = (s x a + d x (255 - a) + 127) / 255
// The draw target stays opaque: every pixel a draw writes gets alpha 255.
//
// Stretched draws sample the graph at pixel centres with 16.16 fixed-point bilinear filtering when
// the filter mode (KitSetFilterMode) is 1, else the nearest pixel. A rectangle given with x2 < x1
// (or y2 < y1) draws the graph mirrored along that axis; x1 == x2 or y1 == y2 draws nothing.
#pragma once
#include <cstdint>

#include "kit/Kit.h"

// [SECTION] Soft images

// Pixel formats of a soft image.
enum KitSoftImageFormat : int {
  kKitSoftImageArgb = 0,  // 32 bits: B,G,R,A
  kKitSoftImageXrgb = 1,  // 32 bits: B,G,R and an unused fourth byte (opaque when drawn)
  kKitSoftImagePal8 = 2,  // 8 bits: palette index; palette entries B,G,R,A
};

// New soft images of width x height (1..16384 each), every byte 0 (palette all 0). -1 on a bad size.
KitHandle KitCreateSoftImage(int width, int height);
KitHandle KitCreateSoftImageXrgb(int width, int height);
KitHandle KitCreateSoftImagePal8(int width, int height);
// Deletes a soft image; graphs made from it stay. 0 ok, -1 bad handle.
int KitDeleteSoftImage(KitHandle image);
// Size of a soft image. 0 ok, -1 bad handle (outputs untouched). Either pointer may be null.
int KitGetSoftImageSize(KitHandle image, int* width, int* height);
// Soft images, the graphs made of them and whole copies of them hold the same pixels until one
// of them changes; the change then takes a copy for the one changed.
//
// Address of row 0 for writing (the image's own pixels from now on), or nullptr for a bad handle.
// Valid until the image is deleted or holds pixels together anew: a graph made of it, or a whole
// copy made of it or onto it.
uint8_t* KitGetSoftImagePixels(KitHandle image);
// Address of row 0 for reading only, or nullptr for a bad handle. Valid until the image changes or
// is deleted.
const uint8_t* KitReadSoftImagePixels(KitHandle image);
// Bytes from one row to the next (width x 4, or width rounded up to 4 for 8-bit). -1 bad handle.
int KitGetSoftImagePitch(KitHandle image);
// The format (KitSoftImageFormat), or -1 for a bad handle.
int KitGetSoftImageFormat(KitHandle image);
// Sets palette entry index (0..255) of an 8-bit soft image. 0 ok, -1 bad handle, format or index.
int KitSetSoftImagePalette(KitHandle image, int index, int r, int g, int b, int a);
// Sets every pixel of a 32-bit soft image to (r, g, b, a), each taken modulo 256. 0 ok, -1 otherwise.
int KitFillSoftImage(KitHandle image, int r, int g, int b, int a);
// Copies the rectangle (sx, sy, width, height) of src to (dx, dy) of dst without blending, clipped
// against both pictures. 32-bit to 32-bit copies the bytes, except that an X-RGB source gives alpha
// 255; 8-bit to 32-bit looks the palette up; 8-bit to 8-bit copies indices; 32-bit to 8-bit is
// refused. src and dst may be the same picture (the rectangle is copied as it was). 0 ok, -1 bad
// handle or format.
int KitBlitSoftImage(int sx, int sy, int width, int height, KitHandle src, int dx, int dy,
                     KitHandle dst);

// [SECTION] Graphs

// A graph holding a copy of the soft image's pixels (an X-RGB picture becomes opaque, an 8-bit one
// goes through its palette). The graph outlives the soft image. -1 for a bad handle.
KitHandle KitGraphFromSoftImage(KitHandle image);
// The same operation under the name the transitions use for their rule pictures.
KitHandle KitGraphFromSoftImageRGBA(KitHandle image);
// A width x height graph of opaque black (1..16384 each); -1 on a bad size.
KitHandle KitNewBlankGraph(int width, int height);
// 0 ok, -1 bad handle.
int KitDeleteGraph(KitHandle graph);
// Deletes every graph; all graph handles become stale.
void KitDeleteAllGraphs();
// Size of a graph. 0 ok, -1 bad handle.
int KitGetGraphSize(KitHandle graph, int* width, int* height);
// Number of live graphs (for tests and leak checks).
int KitGraphCount();
// Bytes of pixels the soft images and graphs hold, pixels they hold together counted once.
int64_t KitPictureBytes();

// [SECTION] Drawing onto the draw target

// Blend mode 0 (no blending: opacity taken as 255) or 1 (alpha blend); opacity clamped to 0..255.
// 0 ok, -1 for another mode (nothing changes).
int KitSetBlendMode(int mode, int opacity);
// The current blend mode and opacity (either pointer may be null).
void KitGetBlendMode(int* mode, int* opacity);
// Draws the graph with its top-left corner at (x, y); transparent non-zero uses its alpha.
int KitDrawGraph(int x, int y, KitHandle graph, int transparent);
// Draws the whole graph scaled into (x1, y1)-(x2, y2), x2 and y2 exclusive (see the top).
int KitDrawGraphStretched(int x1, int y1, int x2, int y2, KitHandle graph, int transparent);
// Draws the rectangle (sx, sy, width, height) of the graph at (dx, dy); the part of the rectangle
// outside the graph is left out (the rest keeps its place). mirrored non-zero flips it left to
// right. A width or height below 1 draws nothing (0).
int KitDrawGraphRegion(int dx, int dy, int sx, int sy, int width, int height, KitHandle graph,
                       int transparent, int mirrored);
// Fills (filled non-zero) or outlines the rectangle (x1, y1)-(x2, y2), corners in any order, x2 and
// y2 exclusive, with colour 0x??RRGGBB (the top byte is ignored) under the blend mode.
int KitDrawRectangle(int x1, int y1, int x2, int y2, uint32_t colour, int filled);
// Copies the rectangle (x1, y1)-(x2, y2) of the draw target into graph, which must be exactly that
// size; the copy is opaque. withAlpha is accepted and ignored. 0 ok, -1 size mismatch, bad handle or
// a rectangle not inside the draw target.
int KitCaptureScreenToGraph(int x1, int y1, int x2, int y2, KitHandle graph, int withAlpha);

// [SECTION] Rule blend
//
// While a rule is set, plain and region draws (not stretched ones) take each pixel's opacity from
// a table indexed by the rule picture's level v (its blue byte) at the same place of the drawn
// graph, laid 1:1 from the graph's top-left corner; the usual opacity multiplies it:
//   Q = 65536 / (R + 1), T = P (Q + 256) / 256, alpha(v) = v x 256 / (R + 1) + 256 - T, in 0..255
//   a = (alpha(v) x ((srcA x opacity + 127) / 255) + 127) / 255, then the blend at the top.
// A rule graph smaller than the drawn graph makes the draw fail (-1, nothing drawn). At P = 255
// (where the table gives at most 1) the draw is skipped: nothing of the graph appears.

// Selects the rule for the following draws: ruleGraph > 0 must be a live graph (else -1, nothing
// changes); 0 or less switches the rule off. P (border parameter) and R (border range) are clamped
// to 0..255.
int KitSetRuleBlend(KitHandle ruleGraph, int p, int r);
// The common setter: blend type 1 is the rule blend with P and R; other types are refused (-1).
int KitSetBlendImage(KitHandle handle, int blendType, int p = 0, int r = 0);
// The rule's opacity for level (0..255), or -1 while no rule is set.
int KitGetRuleOpacity(int level);
// KitDrawGraph with the rule (ruleGraph, P, R) for this one draw; the previous rule state is put
// back afterwards. An invalid rule handle draws with the previous state. The draw's result.
int KitDrawGraphWithRule(int x, int y, KitHandle graph, int transparent, KitHandle ruleGraph, int p,
                         int r);

// [SECTION] Frame reuse
//
// A frame whose draws since its clear repeat the last presented frame's draws exactly (the same
// graphs, unchanged, at the same places, opacities, rule and filter) is not drawn again: the
// framebuffer still holds that picture. Of a frame whose draws differ in places, only the box
// around the draws that differ is drawn again. A present of a frame drawn from its draws swaps
// the framebuffer with the shown frame; the next frame is drawn over that older picture, again
// only where the draws differ. The pixels are the same either way.

// Non-zero (the default) lets frames be reused; 0 draws every frame in full and presents a copy
// of it (for comparison).
void KitSetFrameReuse(int on);
// A count that moves with every draw into the draw target, its clear, any other touch of its
// pixels and every change of the rule blend: while it stands still, the frame on its way to the
// window is the picture of the same draws.
uint64_t KitDrawTargetStamp();
// A count that moves whenever a graph is made, has its pixels changed or is deleted.
uint64_t KitGraphGeneration();

// [SECTION] Span blending (shared by every draw; exposed for tests and benchmarks)

// Blends n pixels of src over dst by the formula at the top with opacity (0..255); useAlpha 0
// takes every source alpha as 255. A pixel whose a is 0 is not written; every other gets alpha 255.
void KitBlendSpan(uint8_t* dst, const uint8_t* src, int n, int opacity, int useAlpha);
// The same, one pixel at a time with plain division: the reference the fast path must equal.
void KitBlendSpanReference(uint8_t* dst, const uint8_t* src, int n, int opacity, int useAlpha);
// KitBlendSpan with every source pixel colour (B,G,R,A in a little-endian word).
void KitBlendColourSpan(uint8_t* dst, uint32_t colour, int n, int opacity, int useAlpha);
// Blends n pixels of src over dst, each pixel's opacity taken from the rule table by its level
// levels[i] (the blue byte of the rule picture's pixel), by the rule formula of the section
// above with the draw's opacity (0..255); useAlpha 0 takes every source alpha as 255.
void KitRuleSpan(uint8_t* dst, const uint8_t* src, const uint8_t* levels, int n, int opacity,
                 int useAlpha, const uint8_t* table);
// The same, one pixel at a time with plain division: the reference the fast path must equal.
void KitRuleSpanReference(uint8_t* dst, const uint8_t* src, const uint8_t* levels, int n,
                          int opacity, int useAlpha, const uint8_t* table);
// Non-zero (the default): the span blends take eight pixels at a time with AVX2 where the processor
// has it; 0 keeps them to four at a time (SSE2), so that both can be checked and measured.
void KitSetWideBlend(int on);
// Bilinear sample of a w x h B,G,R,A picture at (u, v) in 16.16 fixed point (pixel centres at
// whole numbers), edges clamped. Weights are the top 8 bits of the fractions:
//   out = (p00 (256-fx)(256-fy) + p10 fx (256-fy) + p01 (256-fx) fy + p11 fx fy + 32768) >> 16
uint32_t KitSampleBilinear(const uint32_t* pixels, int w, int h, int64_t u, int64_t v);
