// Mmx.h -- soft-image primitives: copies, blends, grey copy, rectangle fill and outline on 32-bit
// soft images, and the fill and line operations on the 8-bit rule picture of the transitions.
//
// Rectangles are corners (x1, y1)-(x2, y2), x2 and y2 exclusive. A handle of -1 (or one the kit
// refuses) means no picture: the operation writes nothing. Every operation is clipped against both
// pictures, so a source placed partly or wholly outside its destination never writes outside it.
#pragma once
#include <cstdint>

#include "kit/Kit.h"

// The transitions' rule picture, -1 when none; owned by the transitions: a built pattern (8-bit,
// game screen size; the rule operations below write only into one) or a picture loaded by name.
extern KitHandle gRulePatternImage;

// A new X-RGB picture of src's size holding a copy of it; -1 when src is invalid.
KitHandle DuplicateSoftImage(KitHandle src);
// The whole of src copied (not blended) into dst at (x, y), clipped.
void CopySoftImageAt(KitHandle dst, int x, int y, KitHandle src);
// The rectangle (sx, sy, w, h) of src copied to (dx, dy) of dst, clipped. The kit's result (0, -1).
int BlitSoftImageRect(KitHandle dst, int dx, int dy, KitHandle src, int sx, int sy, int w, int h);

// Blend, per blue, green and red: d = ((255 - a) x d + a x s) >> 8, a the source pixel's alpha
// (255 for an X-RGB source); the destination's alpha byte is kept. An opaque 255 becomes 254.
void AlphaBlendSoftImageAt(KitHandle dst, int x, int y, KitHandle src);
void AlphaBlendSoftImageRect(KitHandle dst, int dx, int dy, KitHandle src, int sx, int sy, int w,
                             int h);
// The same as AlphaBlendSoftImageAt; 1 when either picture is invalid, else 0.
int AlphaBlendSoftImage(KitHandle dst, int x, int y, KitHandle src);
// mode 0: blue, green and red of dst become (B + G + R) / 3 of src (alpha of both ignored, dst's
// kept), clipped; other modes write nothing. 1 when either picture is invalid, else 0.
int GreyCopySoftImage(KitHandle dst, int x, int y, KitHandle src, int mode, int unused);

// Every pixel of the clipped rectangle set to colour (bytes B, G, R, A from its low byte up).
void FillSoftImageRect(KitHandle img, int x1, int y1, int x2, int y2, uint32_t colour);
// The one-pixel outline of the clipped rectangle set to colour.
void FrameSoftImageRect(KitHandle img, int x1, int y1, int x2, int y2, uint32_t colour);

// The clipped rectangle of the rule picture set to level (0..255). Note the argument order.
void FillRulePatternRect(int x1, int y1, int x2, int level, int y2);
// A horizontal (y1 == y2) or vertical (x1 == x2) line of the rule picture, the far end excluded,
// set to level; any other line draws nothing.
void DrawRulePatternLine(int x1, int y1, int x2, int level, int y2);
