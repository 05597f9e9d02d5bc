// Mmx.cpp -- soft-image copies, blends, fills and outlines, and the rule-picture operations.
#include "present/Mmx.h"
#include "present/Mmx_state.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "kit/Draw.h"
#include "kit/Rect.h"

// The transitions' rule picture, owned here only as far as ResetMmxState deleting it goes; -1
// means none, and every rule operation then returns without writing.
KitHandle gRulePatternImage = -1;

// [SECTION] Picture access

namespace {

// A 32-bit picture's pixels and shape; ok false for an invalid or 8-bit picture.
template <typename Byte>
struct PicOf {
  // False until Open32 has checked the format, the size and the pitch; callers must test it before
  // touching px.
  bool ok = false;
  Byte* px = nullptr;
  int w = 0, h = 0, pitch = 0;
  // True for an X-RGB picture, whose alpha byte the blend ignores and reads as 255.
  bool xrgb = false;
};
using Pic = PicOf<uint8_t>;

// The picture to write (writable: its pixels become its own) or only to read.
template <bool writable = true>
PicOf<std::conditional_t<writable, uint8_t, const uint8_t>> Open32(KitHandle image) {
  // Left with ok false on each early return, so a bad handle, an 8-bit picture or a failed size
  // query all read as no picture.
  PicOf<std::conditional_t<writable, uint8_t, const uint8_t>> p;
  if (image == -1) return p;
  const int format = KitGetSoftImageFormat(image);
  if (format != kKitSoftImageArgb && format != kKitSoftImageXrgb) return p;
  if (KitGetSoftImageSize(image, &p.w, &p.h) != 0) return p;
  if constexpr (writable) p.px = KitGetSoftImagePixels(image);
  else p.px = KitReadSoftImagePixels(image);
  p.pitch = KitGetSoftImagePitch(image);
  p.xrgb = format == kKitSoftImageXrgb;
  // A pitch of at least four bytes per pixel keeps each row's writes inside its own row.
  p.ok = p.px != nullptr && p.pitch >= p.w * 4;
  return p;
}

// The blend of every blend operation. Returns false when either picture is invalid.
bool BlendRect(KitHandle dst, int dx, int dy, KitHandle src, int sx, int sy, int w, int h) {
  const auto d = Open32(dst);
  const auto s = Open32<false>(src);
  // Either picture unusable is the only failure; a placement clipped to nothing still returns
  // true, as nothing needed writing.
  if (!d.ok || !s.ok) return false;
  // The loops use the placement as ClipPlacement leaves it, so every row and pixel below lies
  // inside both pictures.
  if (!ClipPlacement(d.w, d.h, s.w, s.h, dx, dy, sx, sy, w, h)) return true;
  for (int row = 0; row < h; row++) {
    uint8_t* dp = d.px + static_cast<size_t>(dy + row) * d.pitch + static_cast<size_t>(dx) * 4;
    const uint8_t* sp = s.px + static_cast<size_t>(sy + row) * s.pitch + static_cast<size_t>(sx) * 4;
    for (int i = 0; i < w; i++, dp += 4, sp += 4) {
      // Worked example: a = 128, d = 0, s = 255 gives (127 x 0 + 128 x 255) >> 8 = 127.
      const unsigned a = s.xrgb ? 255u : sp[3];
      const unsigned na = 255u - a;
      // d = ((255 - a) x d + a x s) >> 8 on blue, green, red; alpha kept.
      dp[0] = static_cast<uint8_t>((na * dp[0] + a * sp[0]) >> 8);
      dp[1] = static_cast<uint8_t>((na * dp[1] + a * sp[1]) >> 8);
      dp[2] = static_cast<uint8_t>((na * dp[2] + a * sp[2]) >> 8);
    }
  }
  return true;
}

// 0 when the kit cannot size the picture; WholeHeight likewise.
int WholeWidth(KitHandle image) {
  int w = 0, h = 0;
  return KitGetSoftImageSize(image, &w, &h) == 0 ? w : 0;
}
int WholeHeight(KitHandle image) {
  int w = 0, h = 0;
  return KitGetSoftImageSize(image, &w, &h) == 0 ? h : 0;
}

}  // namespace

// [SECTION] Copies

KitHandle DuplicateSoftImage(KitHandle src) {
  int w = 0, h = 0;
  if (src == -1 || KitGetSoftImageSize(src, &w, &h) != 0) return -1;
  // The copy is X-RGB whatever src's format; when the blit fails it is deleted again, so no handle
  // is left behind.
  const KitHandle copy = KitCreateSoftImageXrgb(w, h);
  if (copy == -1) return -1;
  if (KitBlitSoftImage(0, 0, w, h, src, 0, 0, copy) != 0) {
    KitDeleteSoftImage(copy);
    return -1;
  }
  return copy;
}

// Clipping is left to the kit's blit.
void CopySoftImageAt(KitHandle dst, int x, int y, KitHandle src) {
  if (dst == -1 || src == -1) return;
  int w = 0, h = 0;
  if (KitGetSoftImageSize(src, &w, &h) != 0) return;
  KitBlitSoftImage(0, 0, w, h, src, x, y, dst);
}

int BlitSoftImageRect(KitHandle dst, int dx, int dy, KitHandle src, int sx, int sy, int w, int h) {
  // Only reorders the arguments into the kit's order: source rectangle and source first, then the
  // destination point and destination.
  return KitBlitSoftImage(sx, sy, w, h, src, dx, dy, dst);
}

// [SECTION] Blends

void AlphaBlendSoftImageAt(KitHandle dst, int x, int y, KitHandle src) {
  BlendRect(dst, x, y, src, 0, 0, WholeWidth(src), WholeHeight(src));
}

void AlphaBlendSoftImageRect(KitHandle dst, int dx, int dy, KitHandle src, int sx, int sy, int w,
                             int h) {
  BlendRect(dst, dx, dy, src, sx, sy, w, h);
}

int AlphaBlendSoftImage(KitHandle dst, int x, int y, KitHandle src) {
  // Maps BlendRect's success to 0 and an invalid picture to 1.
  return BlendRect(dst, x, y, src, 0, 0, WholeWidth(src), WholeHeight(src)) ? 0 : 1;
}

int GreyCopySoftImage(KitHandle dst, int x, int y, KitHandle src, int mode, int) {
  const auto d = Open32(dst);
  const auto s = Open32<false>(src);
  // Validity is checked before the mode, so an invalid picture gives 1 whatever the mode.
  if (!d.ok || !s.ok) return 1;
  if (mode != 0) return 0;
  int sx = 0, sy = 0, w = s.w, h = s.h;
  if (!ClipPlacement(d.w, d.h, s.w, s.h, x, y, sx, sy, w, h)) return 0;
  for (int row = 0; row < h; row++) {
    uint8_t* dp = d.px + static_cast<size_t>(y + row) * d.pitch + static_cast<size_t>(x) * 4;
    const uint8_t* sp = s.px + static_cast<size_t>(sy + row) * s.pitch + static_cast<size_t>(sx) * 4;
    for (int i = 0; i < w; i++, dp += 4, sp += 4) {
      // Integer average, truncated: B 10, G 10, R 11 gives 31 / 3 = 10; the largest sum, 765, fits
      // easily.
      const uint8_t grey = static_cast<uint8_t>((sp[0] + sp[1] + sp[2]) / 3);
      dp[0] = dp[1] = dp[2] = grey;
    }
  }
  return 0;
}

// [SECTION] Rectangles

namespace {

// Lets callers pass the corners in any order: (10, 10)-(0, 0) covers the same rectangle as (0,
// 0)-(10, 10).
void OrderCorners(int& x1, int& y1, int& x2, int& y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
}

// No bounds check: every caller clips first. Bytes are written one by one, so the B, G, R, A order
// holds on any host byte order.
void PutPixel(const Pic& p, int x, int y, uint32_t colour) {
  uint8_t* q = p.px + static_cast<size_t>(y) * p.pitch + static_cast<size_t>(x) * 4;
  q[0] = static_cast<uint8_t>(colour);
  q[1] = static_cast<uint8_t>(colour >> 8);
  q[2] = static_cast<uint8_t>(colour >> 16);
  q[3] = static_cast<uint8_t>(colour >> 24);
}

}  // namespace

void FillSoftImageRect(KitHandle img, int x1, int y1, int x2, int y2, uint32_t colour) {
  const Pic p = Open32(img);
  if (!p.ok) return;
  // After clamping, a rectangle wholly outside leaves x1 >= x2 or y1 >= y2 and the loops write
  // nothing.
  OrderCorners(x1, y1, x2, y2);
  x2 = std::min(x2, p.w);
  y2 = std::min(y2, p.h);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  for (int y = y1; y < y2; y++)
    for (int x = x1; x < x2; x++) PutPixel(p, x, y, colour);
}

void FrameSoftImageRect(KitHandle img, int x1, int y1, int x2, int y2, uint32_t colour) {
  const Pic p = Open32(img);
  if (!p.ok) return;
  OrderCorners(x1, y1, x2, y2);
  x1 = std::clamp(x1, 0, p.w);
  x2 = std::clamp(x2, 0, p.w);
  y1 = std::clamp(y1, 0, p.h);
  y2 = std::clamp(y2, 0, p.h);
  // A rectangle clipped to nothing is left alone, so the x2 - 1 and y2 - 1 edges below always lie
  // inside the picture.
  if (x1 >= x2 || y1 >= y2) return;
  // The side columns skip the top and bottom rows, which the loop below draws whole. For (0,
  // 0)-(4, 3): rows 0 and 2 get columns 0 to 3, row 1 only columns 0 and 3.
  for (int y = y1 + 1; y <= y2 - 2; y++) {
    PutPixel(p, x1, y, colour);
    PutPixel(p, x2 - 1, y, colour);
  }
  for (int x = x1; x < x2; x++) {
    PutPixel(p, x, y1, colour);
    PutPixel(p, x, y2 - 1, colour);
  }
}

// [SECTION] Rule picture

namespace {

// The rule picture's bytes and shape; nullptr when there is none. Its own size bounds every
// write, whatever the game screen's size.
uint8_t* RulePixels(int& w, int& h, int& pitch) {
  // Only an 8-bit palette picture counts; a 32-bit picture loaded by name gets no rule writes.
  if (gRulePatternImage == -1 || KitGetSoftImageFormat(gRulePatternImage) != kKitSoftImagePal8)
    return nullptr;
  if (KitGetSoftImageSize(gRulePatternImage, &w, &h) != 0) return nullptr;
  pitch = KitGetSoftImagePitch(gRulePatternImage);
  // One byte per pixel, so a pitch of at least w bytes holds a whole row.
  if (pitch < w) return nullptr;
  return KitGetSoftImagePixels(gRulePatternImage);
}

}  // namespace

void FillRulePatternRect(int x1, int y1, int x2, int level, int y2) {
  int w = 0, h = 0, pitch = 0;
  uint8_t* px = RulePixels(w, h, pitch);
  if (!px) return;
  OrderCorners(x1, y1, x2, y2);
  x2 = std::min(x2, w);
  y2 = std::min(y2, h);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  // Rows are only clamped, not checked, so y1 >= y2 simply runs no rows.
  if (x1 >= x2) return;
  for (int y = y1; y < y2; y++)
    std::memset(px + static_cast<size_t>(y) * pitch + x1, static_cast<uint8_t>(level), x2 - x1);
}

void DrawRulePatternLine(int x1, int y1, int x2, int level, int y2) {
  int w = 0, h = 0, pitch = 0;
  uint8_t* px = RulePixels(w, h, pitch);
  if (!px) return;
  const uint8_t v = static_cast<uint8_t>(level);
  // Equal ends on both axes take this branch with from == to and write nothing.
  if (y1 == y2) {
    if (y1 < 0 || y1 >= h) return;
    const int from = std::max(std::min(x1, x2), 0), to = std::min(std::max(x1, x2), w);
    for (int x = from; x < to; x++) px[static_cast<size_t>(y1) * pitch + x] = v;
  } else if (x1 == x2) {
    if (x1 < 0 || x1 >= w) return;
    const int from = std::max(std::min(y1, y2), 0), to = std::min(std::max(y1, y2), h);
    for (int y = from; y < to; y++) px[static_cast<size_t>(y) * pitch + x1] = v;
  }
}

// [SECTION] Reset for the tests

void ResetMmxState() {
  // The picture is deleted here, so no other owner may keep using the handle after a reset.
  if (gRulePatternImage != -1) KitDeleteSoftImage(gRulePatternImage);
  gRulePatternImage = -1;
}
