// Draw.cpp -- the software renderer behind Draw.h: soft images and graphs (which share their
// pixels until one of them is written), the draws onto the draw target, kept as a list per frame
// so that a frame is drawn again only where its draws differ from the last one's, and the span
// blends every draw ends in.
//
// Sections, in order (what the Kit* functions share first):
//   Pictures               pixel stores, soft images and graphs, their handle tables
//   Blend and rule state   the blend mode and opacity, the rule picture and its opacity table
//   Pixel arithmetic       the blend of one pixel and of four (SSE2)
//   The draw area          the target the frame's draws write, its clip, the band being drawn
//   One draw               a rectangle of a graph, a fill, a stretch
//   The frame's draw list  kept draws, compared with the last frame's, drawn by bands; the
//                          draw target's Kit* functions
//   Span blending          KitBlendSpan, KitBlendColourSpan: reference and AVX2 forms
//   Rule spans             the blend through a rule picture's levels (KitRuleSpan)
//   Soft images            KitCreateSoftImage ... KitBlitSoftImage
//   Graphs                 KitGraphFromSoftImage ... KitPictureBytes
//   Drawing                the blend mode and the draws, KitDrawGraph ... KitCaptureScreenToGraph
//   Rule blend             KitSetRuleBlend and the draw through a rule
#include "kit/Draw.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kit/Backend.h"
#include "kit/Handle.h"
#include "kit/MovieGraph.h"
#include "kit/Rect.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define TOLV_AVX2_PATH 1
#endif

static_assert(std::endian::native == std::endian::little, "pixels are read as 0xAARRGGBB words");

namespace {

// [SECTION] Pictures
//
// A soft image is a picture in memory that the engine writes into; a graph is a drawable copy of
// one. Both live in handle tables (Handle.h), and both hold their pixels in a PixelStore.

constexpr int kMaxSide = 16384;                  // largest width or height of a picture
constexpr int64_t kMaxPixels = int64_t(1) << 26;  // largest picture: 64 M pixels (256 MiB)
constexpr uint32_t kAlpha = 0xFF000000u;

// Words of full-screen pictures, kept for the next ones. A screen makes several at its opening
// (the save screen its base picture, the snapshot of the scene and the two composed) and frees
// them at its close; every one freed comes back here, up to a few: the memory the screens use
// anyway. Nothing is made ahead: a new one's pages are huge (PixelWords.h) and few to fault.
constexpr size_t kKeptScreens = 5;
class ScreenWords {
 public:
  using Words = KitPixelWords;

  // The words of a picture of n words filled with value; a kept one when n is a screen's.
  std::shared_ptr<Words> Make(size_t n, uint32_t value) {
    std::unique_ptr<Words> w = Take(n);
    if (!w) return std::make_shared<Words>(n, value);
    std::fill(w->begin(), w->end(), value);
    return Shared(std::move(w));
  }

  // A copy of words; into a kept one when they are a screen's.
  std::shared_ptr<Words> Copy(const Words& from) {
    std::unique_ptr<Words> w = Take(from.size());
    if (!w) return std::make_shared<Words>(from);
    std::copy(from.begin(), from.end(), w->begin());
    return Shared(std::move(w));
  }

  // Screens of n words from now on: the kept ones of another size go.
  void Start(size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (n != screen_) kept_.clear();
    screen_ = n;
  }

  void End() {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.clear();
    screen_ = 0;
  }

 private:
  // Words of n for a screen's picture (their values left as they were), or none when n is not a
  // screen's.
  std::unique_ptr<Words> Take(size_t n) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (n != screen_ || n == 0) return nullptr;
      if (!kept_.empty()) {
        std::unique_ptr<Words> w = std::move(kept_.back());
        kept_.pop_back();
        return w;
      }
    }
    return std::make_unique<Words>(n);
  }

  // Held by pictures, back here when the last lets go.
  std::shared_ptr<Words> Shared(std::unique_ptr<Words> w) {
    return std::shared_ptr<Words>(w.release(), [this](Words* gone) { Keep(std::unique_ptr<Words>(gone)); });
  }

  void Keep(std::unique_ptr<Words> w) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (w->size() == screen_ && kept_.size() < kKeptScreens) kept_.push_back(std::move(w));
  }

  std::mutex mutex_;
  size_t screen_ = 0;
  std::vector<std::unique_ptr<Words>> kept_;
};
ScreenWords sScreenWords;

// The pixels of a picture. Soft images and the graphs and duplicates made of them hold the same
// words while none of them changes: the first write to words held more than once copies them.
class PixelStore {
 public:
  void assign(size_t words, uint32_t value) { words_ = sScreenWords.Make(words, value); }
  const uint32_t* data() const { return words_ ? words_->data() : nullptr; }
  size_t size() const { return words_ ? words_->size() : 0; }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(data()); }
  // The words to write: this holder's own from now on.
  uint32_t* Writable() {
    if (!words_) return nullptr;
    if (words_.use_count() > 1) words_ = sScreenWords.Copy(*words_);
    return words_->data();
  }
  uint8_t* WritableBytes() { return reinterpret_cast<uint8_t*>(Writable()); }
  // Holds the words of other (no copy).
  void Share(const PixelStore& other) { words_ = other.words_; }
  // Swaps the words with a vector of the same size: the vector gets words no one else holds.
  void Swap(KitPixelWords* other) {
    if (!words_ || words_.use_count() > 1) {
      KitPixelWords old = words_ ? *words_ : KitPixelWords();
      words_ = std::make_shared<KitPixelWords>(std::move(*other));
      *other = std::move(old);
    } else {
      words_->swap(*other);
    }
  }
  const void* Identity() const { return words_.get(); }

 private:
  std::shared_ptr<KitPixelWords> words_;
};

struct SoftImage {
  int format = kKitSoftImageArgb;
  int width = 0, height = 0, pitch = 0;  // pitch: a multiple of 4 bytes
  PixelStore pixels;
  std::array<uint32_t, 256> palette{};  // B,G,R,A words of an 8-bit picture
};

struct Graph {
  int width = 0, height = 0;
  PixelStore pixels;             // B,G,R,A words, rows of width
  bool opaque = false;           // every alpha is 255: drawing with or without alpha is the same
  bool uniform = false;          // every word the same (a colour fill): a draw blends its colour
  uint64_t version = 0;          // renewed whenever the pixels change (WritableGraph); never reused
  bool movie = false;            // a movie's: its frame is brought up to date before each draw
  bool kitOwn = false;           // the kit's own (a text picture), none of the engine's graphs
  // The blue bytes alone, made when the graph first serves as a rule picture (a quarter of the
  // memory to read per drawn pixel), and made again at the first use after the pixels changed
  // (RuleLevels).
  mutable std::vector<uint8_t> levels;
  mutable uint64_t levelsVersion = 0;  // the version the levels were made from
  mutable const void* levelsWords = nullptr;  // and the words: shared words can be swapped in
};
uint64_t sNextVersion = 1;
uint64_t sGraphsRemoved = 0;  // with sNextVersion: KitGraphGeneration
uint64_t sKitOwnEvents = 0;   // the versions and removals among them of the kit's own graphs

KitHandleTable<SoftImage> sSoftImages(kKitHandleSoftImage);
KitHandleTable<Graph> sGraphs(kKitHandleGraph);

bool GoodSize(int width, int height) {
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
         int64_t(width) * height <= kMaxPixels;
}

KitHandle CreateSoftImage(int format, int width, int height) {
  if (!GoodSize(width, height)) return -1;
  SoftImage img;
  img.format = format;
  img.width = width;
  img.height = height;
  img.pitch = format == kKitSoftImagePal8 ? (width + 3) & ~3 : width * 4;
  img.pixels.assign(size_t(img.pitch) / 4 * height, 0);
  return sSoftImages.Add(std::move(img));
}

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// One pixel of a soft image as a B,G,R,A word.
uint32_t SoftPixel(const SoftImage& img, int x, int y) {
  const uint8_t* row = img.pixels.bytes() + size_t(y) * img.pitch;
  switch (img.format) {
    case kKitSoftImagePal8: return img.palette[row[x]];
    case kKitSoftImageXrgb: return Load32(row + 4 * x) | kAlpha;
    default: return Load32(row + 4 * x);
  }
}

// Before a graph's pixels change or it goes: the draws still owed that read it are made first.
void GraphChanging(KitHandle h);

// The graph, for changing its pixels: the draws owed that read it are made first, and it takes a
// new version (a draw of it is a new draw) and is no longer taken for a colour fill.
Graph* WritableGraph(KitHandle h) {
  Graph* g = sGraphs.Get(h);
  if (g) {
    GraphChanging(h);
    g->version = sNextVersion++;
    g->uniform = false;
  }
  return g;
}

// [SECTION] Blend and rule state

int sBlendMode = 0;      // 0 none, 1 alpha
int sOpacity = 255;      // 0..255, used in mode 1

int Opacity() { return sBlendMode == 1 ? sOpacity : 255; }

// The rule blend: while sRuleGraph names a live graph, plain and region draws (KitDrawGraph,
// KitDrawGraphRegion) take each pixel's opacity from the rule table, at the level v (blue byte) of
// the rule picture at the same place of the drawn graph. A draw holds its own rule graph, P and R
// (DrawOp), and its table is built from them when the draw is made (Execute).
KitHandle sRuleGraph = -1;  // -1 off
int sRuleP = 0, sRuleR = 0;  // border parameter and range, 0..255
// Opacity by level as KitGetRuleOpacity reads it, rebuilt when P or R are set.
std::array<uint8_t, 256> sRuleTable{};

// Q = 65536 / (R + 1), T = P (Q + 256) / 256, alpha(v) = v 256 / (R + 1) + 256 - T in 0..255.
void BuildRuleTable(int p, int r, std::array<uint8_t, 256>& table) {
  int q = 65536 / (r + 1), t = p * (q + 256) / 256;
  for (int v = 0; v < 256; ++v) table[v] = uint8_t(std::clamp(v * 256 / (r + 1) + 256 - t, 0, 255));
}
void BuildRuleTable() { BuildRuleTable(sRuleP, sRuleR, sRuleTable); }

// A rule table made ready for the span blends (built under Rule spans): the opacities by level;
// whether nearly all are 0 or 255 (a hard edge, where runs of pixels drawn whole or not at all are
// worth testing for; elsewhere the test would mostly fail, unpredictably); and its 16-level chunks:
// from chunk fullFrom on every opacity is 255, and below it the mixedCount chunks listed in mixed
// hold something other than 0.
struct RuleTable {
  explicit RuleTable(const uint8_t* table);
  const uint8_t* opacity;
  bool hard;
  int fullFrom, mixedCount;
  uint8_t mixed[16];
};

// n pixels of src over dst, each with the opacity of its level through t, times op and (with
// useAlpha) the source alpha: KitRuleSpan. Defined under Rule spans.
void RuleSpan(uint8_t* dst, const uint8_t* src, const uint8_t* levels, int n, uint32_t op,
              bool useAlpha, const RuleTable& t);

const Graph* ActiveRule() { return sRuleGraph < 0 ? nullptr : sGraphs.Get(sRuleGraph); }

// The rule picture's levels, one byte a pixel, made again after its pixels changed.
const uint8_t* RuleLevels(const Graph& rule) {
  if (rule.levelsVersion != rule.version || rule.levelsWords != rule.pixels.Identity() ||
      rule.levels.size() != rule.pixels.size()) {
    const uint32_t* words = rule.pixels.data();
    rule.levels.resize(rule.pixels.size());
    for (size_t i = 0; i < rule.pixels.size(); ++i) rule.levels[i] = uint8_t(words[i]);
    rule.levelsVersion = rule.version;
    rule.levelsWords = rule.pixels.Identity();
  }
  return rule.levels.data();
}

// [SECTION] Pixel arithmetic
//
// The blend of Draw.h, exact to its rounding. The span blends below build on these, and their
// AVX2 forms do BlendFour's work eight pixels at a time.

// (x + 127) / 255 for 0 <= x <= 65152, without a division.
inline uint32_t Div255(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// s over d at opacity a (0..255; the callers take a = (srcA x opacity + 127) / 255):
// out = (s x a + d x (255 - a) + 127) / 255 on B, G, R, and alpha 255.
inline uint32_t BlendPixel(uint32_t s, uint32_t d, uint32_t a) {
  uint32_t ia = 255 - a, out = kAlpha;
  for (int shift = 0; shift < 24; shift += 8)
    out |= Div255(((s >> shift) & 255) * a + ((d >> shift) & 255) * ia) << shift;
  return out;
}

#if defined(__SSE2__)
// Four pixels of s over d, pixel k with the opacity in 32-bit lane k of a, in 16-bit lanes (every
// intermediate stays below 65536):
//   out = (s x a + d x (255 - a) + 127) / 255, as ((x + 128) + ((x + 128) >> 8)) >> 8
// Alpha 255 where anything was drawn; a pixel with a = 0 keeps its own.
inline __m128i BlendFour(__m128i s, __m128i d, __m128i a) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaMask = _mm_set1_epi32(int(kAlpha));
  const __m128i c255 = _mm_set1_epi16(255);
  const __m128i c128 = _mm_set1_epi16(128);
  __m128i a2 = _mm_or_si128(a, _mm_slli_epi32(a, 16));
  __m128i aLo = _mm_unpacklo_epi32(a2, a2), aHi = _mm_unpackhi_epi32(a2, a2);
  __m128i xLo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), aLo),
                              _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(c255, aLo)));
  __m128i xHi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), aHi),
                              _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(c255, aHi)));
  xLo = _mm_add_epi16(xLo, c128);
  xHi = _mm_add_epi16(xHi, c128);
  xLo = _mm_srli_epi16(_mm_add_epi16(xLo, _mm_srli_epi16(xLo, 8)), 8);
  xHi = _mm_srli_epi16(_mm_add_epi16(xHi, _mm_srli_epi16(xHi, 8)), 8);
  __m128i none = _mm_cmpeq_epi32(a, zero);
  __m128i alpha = _mm_or_si128(_mm_andnot_si128(none, alphaMask),
                               _mm_and_si128(none, _mm_and_si128(d, alphaMask)));
  __m128i colour = _mm_andnot_si128(alphaMask, _mm_packus_epi16(xLo, xHi));
  return _mm_or_si128(colour, alpha);
}
#endif

// [SECTION] The draw area

// The draw target for the draws of the frame's list (DrawOp), which keeps track of its picture.
// Code that touches the pixels otherwise takes KitFramebuffer(), which settles the list first.
KitFrame ListTarget() { return KitDrawTargetPixels(); }

// The rectangle given by two corners in any order, x2 and y2 exclusive, clipped to the target.
struct Box {
  int x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};
Box ClipBox(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const KitFrame& t) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  return {int(std::clamp<int64_t>(x1, 0, t.width)), int(std::clamp<int64_t>(y1, 0, t.height)),
          int(std::clamp<int64_t>(x2, 0, t.width)), int(std::clamp<int64_t>(y2, 0, t.height))};
}

// The band of rows that DrawBands is making (of the box where a frame differs, or of the draws kept
// so far): the list's draws write only inside it. nullptr outside DrawBands.
const Box* sDamage = nullptr;

// Where the list's draws may write: the whole target, or the band being drawn.
// Every pixel of a draw depends only on its own place, never on where the draw was cut.
Box DrawArea(const KitFrame& t) {
  Box b{0, 0, t.width, t.height};
  if (sDamage)
    b = {std::max(b.x0, sDamage->x0), std::max(b.y0, sDamage->y0), std::min(b.x1, sDamage->x1),
         std::min(b.y1, sDamage->y1)};
  return b;
}

// [SECTION] One draw
//
// What one draw does, kept or made at once: a rectangle of a graph, a fill, a stretch.

// Draws the rectangle (sx, sy, w, h) of g, already inside g, with its top-left corner at (dx, dy)
// (mirrored: its columns right to left), clipped to the draw area, at opacity op (0..255), with the
// graph's alpha when transparent, and through the rule (ruleTable by level) when rule is set; the
// caller checked that the rule covers the graph.
void DrawGraphRect(const Graph& g, int64_t sx, int64_t sy, int64_t w, int64_t h, int64_t dx,
                   int64_t dy, bool mirrored, bool transparent, int op, const Graph* rule,
                   const uint8_t* ruleTable) {
  KitFrame t = ListTarget();
  if (!t.pixels || w < 1 || h < 1) return;
  const Box area = DrawArea(t);
  int64_t x0 = std::max<int64_t>(dx, area.x0), x1 = std::min<int64_t>(dx + w, area.x1);
  int64_t y0 = std::max<int64_t>(dy, area.y0), y1 = std::min<int64_t>(dy + h, area.y1);
  if (x0 >= x1 || y0 >= y1) return;
  if (op == 0) return;
  bool useAlpha = transparent && !g.opaque;
  int n = int(x1 - x0);
  const uint8_t* ruleLevels = rule ? RuleLevels(*rule) : nullptr;
  // The table's digest, kept while the same table comes back (band after band of one draw).
  static std::array<uint8_t, 256> tableOf{};
  static std::optional<RuleTable> table;
  if (rule && (!table || std::memcmp(tableOf.data(), ruleTable, 256) != 0)) {
    std::memcpy(tableOf.data(), ruleTable, 256);
    table.emplace(tableOf.data());
  }
  std::vector<uint32_t> flipped(mirrored ? n : 0);
  std::vector<uint8_t> flippedRule(mirrored && rule ? n : 0);
  for (int64_t y = y0; y < y1; ++y) {
    const uint32_t* srow = g.pixels.data() + size_t(sy + (y - dy)) * g.width;
    uint8_t* drow = t.pixels + (size_t(y) * t.width + x0) * 4;
    const uint32_t* span;
    if (g.uniform && !rule) {
      // A colour fill: its colour, never a frame of the same word read from memory.
      KitBlendColourSpan(drow, g.pixels.data()[0], n, op, useAlpha);
      continue;
    }
    if (mirrored) {
      // Target column x shows source column sx + w - 1 - (x - dx).
      int64_t first = sx + w - 1 - (x0 - dx);
      for (int i = 0; i < n; ++i) flipped[i] = srow[first - i];
      span = flipped.data();
    } else {
      span = srow + (sx + (x0 - dx));
    }
    if (rule) {
      // The rule picture lies over the graph: the level of a target pixel is the one at its
      // source column.
      const uint8_t* rrow = ruleLevels + size_t(sy + (y - dy)) * rule->width;
      const uint8_t* levels;
      if (mirrored) {
        int64_t first = sx + w - 1 - (x0 - dx);
        for (int i = 0; i < n; ++i) flippedRule[i] = rrow[first - i];
        levels = flippedRule.data();
      } else {
        levels = rrow + (sx + (x0 - dx));
      }
      RuleSpan(drow, reinterpret_cast<const uint8_t*>(span), levels, n, uint32_t(op), useAlpha,
               *table);
    } else if (op == 255 && !useAlpha && g.opaque)
      std::memcpy(drow, span, size_t(n) * 4);
    else
      KitBlendSpan(drow, reinterpret_cast<const uint8_t*>(span), n, op, useAlpha);
  }
}

// Fills b with colour (its alpha unused) at opacity op, clipped to the draw area.
void FillBox(Box b, uint32_t colour, int op) {
  KitFrame t = ListTarget();
  const Box area = DrawArea(t);
  b = {std::max(b.x0, area.x0), std::max(b.y0, area.y0), std::min(b.x1, area.x1), std::min(b.y1, area.y1)};
  if (!t.pixels || b.empty()) return;
  for (int y = b.y0; y < b.y1; ++y)
    KitBlendColourSpan(t.pixels + (size_t(y) * t.width + b.x0) * 4, colour, b.x1 - b.x0, op, 0);
}

// Where destination column j (0 .. dw - 1) of a stretch over dw columns samples a source of sw
// columns: its centre (j + 0.5) x sw / dw - 0.5, in 16.16 fixed point (floor).
int64_t StretchCoord(int64_t j, int64_t sw, int64_t dw) {
  __int128 num = (__int128(2 * j + 1) * sw) << 16;
  __int128 q = num / (2 * dw);
  return int64_t(q) - 32768;
}

// Nearest source column of destination column j: floor((j + 0.5) x sw / dw), at most sw - 1.
int64_t StretchNearest(int64_t j, int64_t sw, int64_t dw) {
  __int128 q = (__int128(2 * j + 1) * sw) / (2 * dw);
  return std::min<int64_t>(int64_t(q), sw - 1);
}

// Draws the whole of g scaled into (x1, y1)-(x2, y2) (see Draw.h), clipped to the draw area, at
// opacity op (0 draws nothing), bilinear or nearest.
void DrawStretched(const Graph& g, int x1, int y1, int x2, int y2, bool transparent, int op,
                   bool bilinear) {
  KitFrame t = ListTarget();
  if (!t.pixels || x1 == x2 || y1 == y2 || op == 0) return;
  bool flipX = x2 < x1, flipY = y2 < y1;
  int64_t left = std::min(x1, x2), top = std::min(y1, y2);
  int64_t dw = std::abs(int64_t(x2) - x1), dh = std::abs(int64_t(y2) - y1);
  // At 1:1 every sample lands on a source pixel (weight 0): the plain draw gives the same pixels
  // with its opaque-span copies (a background shown through the zoom at 1:1 draws every frame).
  if (!flipX && !flipY && dw == g.width && dh == g.height) {
    DrawGraphRect(g, 0, 0, g.width, g.height, left, top, false, transparent, op, nullptr, nullptr);
    return;
  }
  const Box area = DrawArea(t);
  int64_t cx0 = std::max<int64_t>(left, area.x0), cx1 = std::min<int64_t>(left + dw, area.x1);
  int64_t cy0 = std::max<int64_t>(top, area.y0), cy1 = std::min<int64_t>(top + dh, area.y1);
  if (cx0 >= cx1 || cy0 >= cy1) return;
  int n = int(cx1 - cx0);
  // Per drawn column: the source column (nearest), or the two source columns and the weight of the
  // right one (bilinear, the same clamping as KitSampleBilinear). Kept for the next bands of the
  // same draw, which have the same columns.
  struct Columns {
    int64_t sourceW = -1, left = 0, dw = 0, cx0 = 0, cx1 = 0;
    bool flipX = false, bilinear = false;
    std::vector<int32_t> c0, c1;
    std::vector<uint32_t> fx;
    bool operator==(const Columns& o) const {
      return sourceW == o.sourceW && left == o.left && dw == o.dw && cx0 == o.cx0 && cx1 == o.cx1 &&
             flipX == o.flipX && bilinear == o.bilinear;
    }
  };
  static Columns cols;
  Columns key;
  key.sourceW = g.width, key.left = left, key.dw = dw, key.cx0 = cx0, key.cx1 = cx1;
  key.flipX = flipX, key.bilinear = bilinear;
  std::vector<int32_t>& c0 = cols.c0;
  std::vector<int32_t>& c1 = cols.c1;
  std::vector<uint32_t>& fx = cols.fx;
  const bool known = key == cols;
  if (!known) {
    std::swap(key, cols);
    c0.assign(n, 0), c1.assign(n, 0), fx.assign(n, 0);
  }
  for (int i = 0; i < n && !known; ++i) {
    int64_t j = cx0 + i - left;
    if (flipX) j = dw - 1 - j;
    if (!bilinear) {
      c0[i] = int32_t(StretchNearest(j, g.width, dw));
      continue;
    }
    int64_t u = std::clamp<int64_t>(StretchCoord(j, g.width, dw), 0, int64_t(g.width - 1) << 16);
    c0[i] = int32_t(u >> 16);
    c1[i] = std::min(c0[i] + 1, g.width - 1);
    fx[i] = uint32_t(u >> 8) & 255;
  }
  int lo = n ? *std::min_element(c0.begin(), c0.end()) : 0;
  int hi = bilinear && n ? *std::max_element(c1.begin(), c1.end()) : lo;
  bool useAlpha = transparent && !g.opaque;
  std::vector<uint32_t> row(n);
  std::vector<uint16_t> column(size_t(hi - lo + 1) * 4);  // vertically mixed source bytes
  for (int64_t y = cy0; y < cy1; ++y) {
    int64_t j = y - top;
    if (flipY) j = dh - 1 - j;
    if (bilinear) {
      // Separable form of the filter, exact to the same sum:
      //   V = p0 (256 - fy) + p1 fy per byte of the two rows (at most 65280),
      //   out = (V0 (256 - fx) + V1 fx + 32768) >> 16
      int64_t v = std::clamp<int64_t>(StretchCoord(j, g.height, dh), 0, int64_t(g.height - 1) << 16);
      int r0 = int(v >> 16), r1 = std::min(r0 + 1, g.height - 1);
      uint32_t fy = uint32_t(v >> 8) & 255, gy = 256 - fy;
      const uint8_t* p0 = reinterpret_cast<const uint8_t*>(g.pixels.data() + size_t(r0) * g.width + lo);
      const uint8_t* p1 = reinterpret_cast<const uint8_t*>(g.pixels.data() + size_t(r1) * g.width + lo);
      for (size_t k = 0; k < column.size(); ++k) column[k] = uint16_t(p0[k] * gy + p1[k] * fy);
      int i = 0;
#if defined(__SSE2__)
      // In single floats: every product and sum is an integer below 2^24, so exact.
      const __m128i zero = _mm_setzero_si128();
      const __m128 bias = _mm_set1_ps(32768.0f), scale = _mm_set1_ps(1.0f / 65536.0f);
      for (; i + 2 <= n; i += 2) {
        __m128 out[2];
        for (int k = 0; k < 2; ++k) {
          __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&column[size_t(c0[i + k] - lo) * 4]));
          __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&column[size_t(c1[i + k] - lo) * 4]));
          __m128 fa = _mm_cvtepi32_ps(_mm_unpacklo_epi16(a, zero));
          __m128 fb = _mm_cvtepi32_ps(_mm_unpacklo_epi16(b, zero));
          __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(fa, _mm_set1_ps(float(256 - fx[i + k]))),
                                             _mm_mul_ps(fb, _mm_set1_ps(float(fx[i + k])))),
                                  bias);
          out[k] = _mm_mul_ps(sum, scale);
        }
        __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(out[0]), _mm_cvttps_epi32(out[1]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&row[i]), _mm_packus_epi16(words, words));
      }
#endif
      for (; i < n; ++i) {
        const uint16_t* a = &column[size_t(c0[i] - lo) * 4];
        const uint16_t* b = &column[size_t(c1[i] - lo) * 4];
        uint32_t wa = 256 - fx[i], wb = fx[i], out = 0;
        for (int ch = 0; ch < 4; ++ch) out |= ((a[ch] * wa + b[ch] * wb + 32768) >> 16) << (8 * ch);
        row[i] = out;
      }
    } else {
      const uint32_t* srow = g.pixels.data() + size_t(StretchNearest(j, g.height, dh)) * g.width;
      for (int i = 0; i < n; ++i) row[i] = srow[c0[i]];
    }
    KitBlendSpan(t.pixels + (size_t(y) * t.width + cx0) * 4,
                 reinterpret_cast<const uint8_t*>(row.data()), n, op, useAlpha);
  }
}

}  // namespace

// [SECTION] The frame's draw list
//
// Every draw onto the target is made through a DrawOp that holds all it depends on: the graph and
// its version, the geometry, the opacity, the rule and the filter. From a clear on, the draws are
// kept in order. While the framebuffer still shows the last presented frame, a new frame's draws
// are only kept; when the frame is presented (or someone needs its pixels) the two lists are
// compared place by place. A pixel outside every draw that differs (in either list) meets the
// same draws in the same order in both, so it keeps its value: only the box around the draws that
// differ is drawn again, from the clear, by every draw of the new list that reaches into it. The
// same list draws nothing at all.
//
// A present of a frame drawn from its list swaps the framebuffer with the presented frame: the
// framebuffer then holds the picture presented before, of sPrevList, and the next frame is
// compared with that list instead.
//
// Modes:
//   plain      the draws are made at once and kept nowhere (no clear since the last present)
//   recording  the draws are kept in sList and made when the picture is needed
//   repeating  the framebuffer shows the picture of the held list; sList is kept, not yet drawn
//
// Kept draws are made a band of rows at a time, every draw of the band in order, so that the
// band's pixels stay in the processor's cache from the first draw to the last instead of the
// whole frame going through memory once per layer. A band starts at its last draw that covers
// it opaquely: what lies under it (the clear included) is never seen.

namespace {

enum class OpKind : uint8_t { Rect, Stretch, Fill };

struct DrawOp {
  OpKind kind = OpKind::Rect;
  bool mirrored = false, transparent = false, bilinear = false;
  int op = 255;                  // opacity 0..255
  KitHandle graph = -1;          // Rect, Stretch
  uint64_t version = 0;
  KitHandle rule = -1;           // Rect: the rule graph, -1 none
  uint64_t ruleVersion = 0;
  int ruleP = 0, ruleR = 0;
  uint32_t colour = 0;           // Fill
  int64_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;  // Rect: sx sy w h dx dy; Stretch: x1 y1 x2 y2;
                                                     // Fill: x0 y0 x1 y1
  bool operator==(const DrawOp&) const = default;
};

enum class Mode { Plain, Recording, Repeating };
Mode sMode = Mode::Plain;
std::vector<DrawOp> sList;      // this frame's draws since its clear
size_t sDrawn = 0;              // Recording: the draws of sList made so far; the rest wait
std::vector<DrawOp> sLastList;  // the draws of the last presented frame
std::vector<DrawOp> sPrevList;  // the draws of the frame presented before it
bool sLastValid = false;        // the last presented frame is the picture of sLastList
bool sPrevValid = false;        // the one before is the picture of sPrevList
enum class Held { None, Last, Prev };
Held sHeld = Held::None;        // the list whose picture the framebuffer holds
bool sStale = false;            // the framebuffer holds an older picture than the presented one
bool sClearOwed = false;        // the frame's clear is not made yet
bool sReuse = true;             // KitSetFrameReuse
uint64_t sTargetStamp = 0;      // KitDrawTargetStamp

// Clears the draw area to opaque black, a word at a time.
void ClearNow() {
  KitFrame t = ListTarget();
  if (!t.pixels) return;
  const Box b = DrawArea(t);
  uint32_t* p = reinterpret_cast<uint32_t*>(t.pixels);
  for (int y = b.y0; y < b.y1; ++y)
    std::fill(p + size_t(y) * t.width + b.x0, p + size_t(y) * t.width + b.x1, kAlpha);
}

// The box of the target a draw may write.
Box Bounds(const DrawOp& o, const KitFrame& t) {
  switch (o.kind) {
    case OpKind::Rect: return ClipBox(o.e, o.f, o.e + o.c, o.f + o.d, t);
    case OpKind::Stretch: return ClipBox(o.a, o.b, o.c, o.d, t);
    default: return ClipBox(o.a, o.b, o.c, o.d, t);
  }
}

Box Union(const Box& a, const Box& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool Overlaps(const Box& a, const Box& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

bool Contains(const Box& outer, const Box& inner) {
  return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1;
}

// The draw writes every pixel of its box without reading any.
bool DrawsOpaque(const DrawOp& o) {
  if (o.op != 255 || (o.kind == OpKind::Rect && o.rule != -1)) return false;
  if (o.kind != OpKind::Fill) {
    const Graph* g = sGraphs.Get(o.graph);
    if (!g || (o.transparent && !g->opaque)) return false;
  }
  return true;
}

// The draw writes every pixel of the draw area without reading any: the clear before it is moot.
bool CoversArea(const DrawOp& o) {
  KitFrame t = ListTarget();
  return DrawsOpaque(o) && Contains(Bounds(o, t), DrawArea(t));
}

void Execute(const DrawOp& o) {
  if (sClearOwed) {
    if (!CoversArea(o)) ClearNow();
    sClearOwed = false;
  }
  if (o.kind == OpKind::Fill) {
    FillBox(Box{int(o.a), int(o.b), int(o.c), int(o.d)}, o.colour, o.op);
    return;
  }
  const Graph* g = sGraphs.Get(o.graph);
  if (!g) return;  // kept draws name live graphs: the list is drawn before one goes
  if (o.kind == OpKind::Stretch) {
    DrawStretched(*g, int(o.a), int(o.b), int(o.c), int(o.d), o.transparent, o.op, o.bilinear);
    return;
  }
  const Graph* rule = o.rule == -1 ? nullptr : sGraphs.Get(o.rule);
  static std::array<uint8_t, 256> table;
  static int tableP = -1, tableR = -1;
  if (rule && (tableP != o.ruleP || tableR != o.ruleR)) {
    BuildRuleTable(o.ruleP, o.ruleR, table);
    tableP = o.ruleP;
    tableR = o.ruleR;
  }
  DrawGraphRect(*g, o.a, o.b, o.c, o.d, o.e, o.f, o.mirrored, o.transparent, o.op, rule,
                table.data());
}

// Bytes of the framebuffer a band of rows holds: well inside the cache of one core.
constexpr int kBandBytes = 96 * 1024;

// Makes the draws of sList from index `from` on inside area, a band of rows at a time (see the
// top of this section), the frame's clear first when clear is set.
void DrawBands(size_t from, const Box& area, bool clear) {
  const KitFrame t = ListTarget();
  if (!t.pixels || area.empty()) return;
  struct Placed {
    const DrawOp* op;
    Box box;      // the part of area the draw may write
    bool opaque;  // DrawsOpaque
  };
  static std::vector<Placed> placed;
  placed.clear();
  for (size_t k = from; k < sList.size(); ++k) {
    const Box b = Bounds(sList[k], t);
    const Box in{std::max(b.x0, area.x0), std::max(b.y0, area.y0), std::min(b.x1, area.x1),
                 std::min(b.y1, area.y1)};
    if (!in.empty()) placed.push_back({&sList[k], in, DrawsOpaque(sList[k])});
  }
  const int rows = std::max(8, kBandBytes / (t.width * 4));
  for (int y = area.y0; y < area.y1; y += rows) {
    const Box band{area.x0, y, area.x1, std::min(y + rows, area.y1)};
    size_t first = 0;
    sClearOwed = clear;
    for (size_t k = placed.size(); k-- > 0;)
      if (placed[k].opaque && Contains(placed[k].box, band)) {
        first = k;
        sClearOwed = false;
        break;
      }
    sDamage = &band;
    if (sClearOwed) {
      // A pixel that an opaque draw writes, early or late, never shows the clear.
      static std::vector<Box> covers;
      static std::vector<std::pair<int, int>> covered;
      covers.clear();
      for (const Placed& q : placed)
        if (q.opaque && Overlaps(q.box, band)) covers.push_back(q.box);
      uint32_t* p = reinterpret_cast<uint32_t*>(t.pixels);
      for (int row = band.y0; row < band.y1; ++row) {
        covered.clear();
        for (const Box& c : covers)
          if (c.y0 <= row && row < c.y1) covered.emplace_back(c.x0, c.x1);
        std::sort(covered.begin(), covered.end());
        int x = band.x0;
        uint32_t* line = p + size_t(row) * t.width;
        for (const auto& [x0, x1] : covered) {
          if (x0 > x) std::fill(line + x, line + x0, kAlpha);
          x = std::max(x, x1);
        }
        if (x < band.x1) std::fill(line + x, line + band.x1, kAlpha);
      }
      sClearOwed = false;
    }
    for (size_t k = first; k < placed.size(); ++k)
      if (Overlaps(placed[k].box, band)) Execute(*placed[k].op);
  }
  sClearOwed = false;
  sDamage = nullptr;
}

// Makes the draws kept since the last ones made.
void DrawPending() {
  if (sMode != Mode::Recording || sDrawn >= sList.size()) return;
  const KitFrame t = ListTarget();
  DrawBands(sDrawn, Box{0, 0, t.pixels ? t.width : 0, t.pixels ? t.height : 0}, sClearOwed);
  sClearOwed = false;
  sDrawn = sList.size();
}

// The box around the draws in which two lists differ.
Box Difference(const std::vector<DrawOp>& a, const std::vector<DrawOp>& b, const KitFrame& t) {
  Box damage{0, 0, 0, 0};
  for (size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
    const bool inA = k < a.size(), inB = k < b.size();
    if (inA && inB && a[k] == b[k]) continue;
    if (inA) damage = Union(damage, Bounds(a[k], t));
    if (inB) damage = Union(damage, Bounds(b[k], t));
  }
  return damage;
}

void DrawOwed() {
  if (sMode != Mode::Repeating) return;
  sMode = Mode::Recording;
  const KitFrame t = ListTarget();
  const Box damage = Difference(sList, sHeld == Held::Prev ? sPrevList : sLastList, t);
  sHeld = Held::None;
  sStale = false;
  sDrawn = sList.size();
  // The framebuffer still shows the last frame: its pixels outside the draws that differ are
  // this frame's already.
  DrawBands(0, damage, true);
}

// Draws made without a clear go over the presented picture: a framebuffer that holds an older
// one is brought up to date first.
void HoldPresented() {
  if (sMode != Mode::Plain || !sStale) return;
  KitDrawTargetRestorePresented();
  sStale = false;
  sHeld = sLastValid ? Held::Last : Held::None;
}

// Makes the frame's picture so far real in the framebuffer.
void Settle() {
  DrawOwed();
  DrawPending();
  if (sClearOwed) {
    ClearNow();
    sClearOwed = false;
  }
  HoldPresented();
}

void Emit(const DrawOp& o) {
  ++sTargetStamp;
  if (sMode != Mode::Plain) {
    sList.push_back(o);
    return;
  }
  HoldPresented();
  Execute(o);
  sHeld = Held::None;
}

// A draw of sList from index from on reads graph h.
bool ListUses(KitHandle h, size_t from) {
  for (size_t k = from; k < sList.size(); ++k)
    if (sList[k].graph == h || sList[k].rule == h) return true;
  return false;
}

void GraphChanging(KitHandle h) {
  if (sMode == Mode::Repeating && ListUses(h, 0)) DrawOwed();
  if (sMode == Mode::Recording && ListUses(h, sDrawn)) DrawPending();
}

}  // namespace

int KitClearDrawTarget() {
  ++sTargetStamp;
  sList.clear();
  sDrawn = 0;
  if (sMode == Mode::Repeating) return 0;
  if (sMode == Mode::Plain && sHeld != Held::None && sReuse) {
    sMode = Mode::Repeating;
    return 0;
  }
  sMode = Mode::Recording;
  sHeld = Held::None;
  sStale = false;
  sClearOwed = true;  // made by the first draw, unless that draw covers the frame
  return 0;
}

void KitSetFrameReuse(int on) {
  sReuse = on != 0;
  if (!sReuse) KitDrawTargetTouched();
}

void KitDrawTargetTouched() {
  ++sTargetStamp;
  Settle();
  sMode = Mode::Plain;
  sList.clear();
  sDrawn = 0;
  sHeld = Held::None;
}

void KitKeepScreenWords(int width, int height) {
  sScreenWords.Start(size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
}

void KitEndScreenWords() { sScreenWords.End(); }

void KitDrawTargetReplaced() {
  ++sTargetStamp;
  sMode = Mode::Plain;
  sList.clear();
  sDrawn = 0;
  sLastList.clear();
  sPrevList.clear();
  sLastValid = sPrevValid = false;
  sHeld = Held::None;
  sStale = false;
  sClearOwed = false;
}

KitFrameChange KitDrawTargetFinishFrame() {
  KitFrameChange change;
  const KitFrame t = ListTarget();
  const int w = t.pixels ? t.width : 0, h = t.pixels ? t.height : 0;
  if (sMode == Mode::Repeating && sList == sLastList) {
    // The same draws as the frame presented last: nothing to show anew.
  } else if (sMode != Mode::Plain) {
    Settle();
    const Box b = sLastValid ? Difference(sList, sLastList, t) : Box{0, 0, w, h};
    change = {true, sReuse, b.x0, b.y0, b.x1, b.y1};
    std::swap(sPrevList, sLastList);
    std::swap(sLastList, sList);
    sPrevValid = sLastValid;
    sLastValid = true;
    sHeld = Held::Last;
  } else if (sHeld == Held::None && !sStale) {
    // Drawn plainly, or reached by whoever held the pixels. (A stale framebuffer was not drawn
    // since the present: the first draw brings it up to date.)
    change = {true, false, 0, 0, w, h};
    sLastValid = false;
    sHeld = Held::None;
  }
  sMode = Mode::Plain;
  sList.clear();
  sDrawn = 0;
  return change;
}

uint64_t KitDrawTargetStamp() { return sTargetStamp; }

KitFrame KitDrawTargetPicture() {
  Settle();
  return KitDrawTargetPixels();
}

uint64_t KitGraphGeneration() { return sNextVersion + sGraphsRemoved - sKitOwnEvents; }

void KitDrawTargetSwapped() {
  sHeld = sPrevValid ? Held::Prev : Held::None;
  sStale = true;
}

// [SECTION] Span blending

void KitBlendSpanReference(uint8_t* dst, const uint8_t* src, int n, int opacity, int useAlpha) {
  int op = std::clamp(opacity, 0, 255);
  for (int i = 0; i < n; ++i, dst += 4, src += 4) {
    int srcA = useAlpha ? src[3] : 255;
    int a = (srcA * op + 127) / 255;
    if (a == 0) continue;  // nothing of the source: the pixel is not written
    for (int c = 0; c < 3; ++c) dst[c] = uint8_t((src[c] * a + dst[c] * (255 - a) + 127) / 255);
    dst[3] = 255;
  }
}

#if defined(TOLV_AVX2_PATH)
namespace {

bool sWideBlend = true;  // KitSetWideBlend

// The processor is asked once.
bool HaveAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has && sWideBlend;
}

// BlendFour, eight pixels at a time, on the even bytes (blue, red) and the odd ones (green,
// alpha) of each pixel in 16-bit lanes: out = (d 255 + (s - d) a + 128 ...) / 255. The true sum
// d 255 + (s - d) a lies in 0..65025, so the one wrapping 16-bit multiply gives it exactly.
// a2 holds each pixel's a in both 16-bit halves of its lane; heardAlpha is the alpha byte of the
// pixels with a > 0, whose alpha becomes opaque (a pixel with a = 0 keeps its own, as the
// formula gives it).
__attribute__((target("avx2"))) inline __m256i BlendEightSpread(__m256i s, __m256i d, __m256i a2,
                                                                __m256i heardAlpha) {
  const __m256i even = _mm256_set1_epi16(0x00FF);
  const __m256i c128 = _mm256_set1_epi16(128);
  const __m256i c257 = _mm256_set1_epi16(257);
  const __m256i dE = _mm256_and_si256(d, even), dO = _mm256_srli_epi16(d, 8);
  const __m256i sE = _mm256_and_si256(s, even), sO = _mm256_srli_epi16(s, 8);
  __m256i xE = _mm256_mullo_epi16(_mm256_sub_epi16(sE, dE), a2);
  __m256i xO = _mm256_mullo_epi16(_mm256_sub_epi16(sO, dO), a2);
  xE = _mm256_add_epi16(_mm256_add_epi16(xE, _mm256_sub_epi16(_mm256_slli_epi16(dE, 8), dE)), c128);
  xO = _mm256_add_epi16(_mm256_add_epi16(xO, _mm256_sub_epi16(_mm256_slli_epi16(dO, 8), dO)), c128);
  // (y + (y >> 8)) >> 8 is (y 257) >> 16: the fraction y / 256 cannot carry y past a multiple
  // of 256.
  xE = _mm256_mulhi_epu16(xE, c257);
  xO = _mm256_mulhi_epu16(xO, c257);
  const __m256i out = _mm256_or_si256(xE, _mm256_slli_epi16(xO, 8));
  return _mm256_or_si256(out, heardAlpha);
}

// The same with a per pixel in the low byte of its lane.
__attribute__((target("avx2"))) inline __m256i BlendEight(__m256i s, __m256i d, __m256i a) {
  const __m256i heardAlpha = _mm256_andnot_si256(_mm256_cmpeq_epi32(a, _mm256_setzero_si256()),
                                                 _mm256_set1_epi32(int(kAlpha)));
  return BlendEightSpread(s, d, _mm256_or_si256(a, _mm256_slli_epi32(a, 16)), heardAlpha);
}

// (x y + 127) / 255 in each 32-bit lane, x and y at most 255.
__attribute__((target("avx2"))) inline __m256i MulDiv255Eight(__m256i x, __m256i y) {
  __m256i p = _mm256_add_epi16(_mm256_mullo_epi16(x, y), _mm256_set1_epi32(128));
  return _mm256_srli_epi16(_mm256_add_epi16(p, _mm256_srli_epi16(p, 8)), 8);
}

// Eight pixels, or with Masked those of the lanes set in mask (the others neither read nor
// written).
template <bool Masked>
__attribute__((target("avx2"))) inline __m256i LoadEight(const uint8_t* p, __m256i mask) {
  if (Masked) return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), mask);
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
template <bool Masked>
__attribute__((target("avx2"))) inline void StoreEight(uint8_t* p, __m256i mask, __m256i v) {
  if (Masked) _mm256_maskstore_epi32(reinterpret_cast<int*>(p), mask, v);
  else _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Eight pixels of KitBlendSpan at a time (or the first `left` of them, with Masked).
template <bool Masked>
__attribute__((target("avx2"))) inline void BlendEightAt(uint8_t* dst, const uint8_t* src, int left,
                                                         uint32_t op, int useAlpha) {
  __m256i mask = _mm256_set1_epi32(-1);
  if (Masked) mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i alphaMask = _mm256_set1_epi32(int(kAlpha));
  const __m256i s = LoadEight<Masked>(src, mask);
  if (!useAlpha) {
    // One opacity for every pixel: already spread, every pixel heard.
    const __m256i d = LoadEight<Masked>(dst, mask);
    StoreEight<Masked>(dst, mask, BlendEightSpread(s, d, _mm256_set1_epi16(int16_t(op)), alphaMask));
    return;
  }
  __m256i a2;  // each pixel's a in both 16-bit halves of its lane
  if (op == 255) {
    // At full opacity a is the source alpha itself, put in place by one byte shuffle.
    const __m256i spread = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1,
                                            3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    a2 = _mm256_shuffle_epi8(s, spread);
  } else {
    const __m256i a = MulDiv255Eight(_mm256_srli_epi32(s, 24), _mm256_set1_epi32(int(op)));
    a2 = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
  }
  const __m256i none = _mm256_cmpeq_epi32(a2, _mm256_setzero_si256());
  if (_mm256_movemask_epi8(none) == -1) return;  // all transparent (masked-off lanes read as clear)
  if (!Masked && _mm256_movemask_epi8(_mm256_cmpeq_epi32(a2, _mm256_set1_epi32(0x00FF00FF))) == -1) {
    StoreEight<Masked>(dst, mask, _mm256_or_si256(s, alphaMask));  // all opaque
    return;
  }
  const __m256i d = LoadEight<Masked>(dst, mask);
  StoreEight<Masked>(dst, mask, BlendEightSpread(s, d, a2, _mm256_andnot_si256(none, alphaMask)));
}

// KitBlendSpan on AVX2, eight pixels at a time and the last few under a mask. Every pixel.
__attribute__((target("avx2"))) int BlendSpanAvx2(uint8_t* dst, const uint8_t* src, int n, uint32_t op,
                                                  int useAlpha) {
  int i = 0;
  for (; i + 8 <= n; i += 8) BlendEightAt<false>(dst + 4 * i, src + 4 * i, 8, op, useAlpha);
  if (i < n) BlendEightAt<true>(dst + 4 * i, src + 4 * i, n - i, op, useAlpha);
  return n;
}

// KitBlendColourSpan's bulk at an opacity a in 1..254, eight pixels at a time: with the colour's
// part s a + 128 a constant of each lane, out = ((d (255 - a) + s a + 128) 257) >> 16, the sum below
// 65536 (see BlendEightSpread). The number of pixels blended.
__attribute__((target("avx2"))) int BlendColourAvx2(uint8_t* dst, int n, uint32_t s, uint32_t a) {
  const auto part = [&](int shift) { return int16_t(((s >> shift) & 255) * a + 128); };
  const __m256i kE = _mm256_set1_epi32(int(uint16_t(part(0)) | uint32_t(uint16_t(part(16))) << 16));
  const __m256i kO = _mm256_set1_epi32(int(uint16_t(part(8))));
  const __m256i ia = _mm256_set1_epi16(int16_t(255 - a));
  const __m256i even = _mm256_set1_epi16(0x00FF);
  const __m256i c257 = _mm256_set1_epi16(257);
  const __m256i alphaMask = _mm256_set1_epi32(int(kAlpha));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i* at = reinterpret_cast<__m256i*>(dst + 4 * i);
    const __m256i d = _mm256_loadu_si256(at);
    const __m256i xE = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(d, even), ia), kE), c257);
    const __m256i xO = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(d, 8), ia), kO), c257);
    _mm256_storeu_si256(at, _mm256_or_si256(_mm256_or_si256(xE, _mm256_slli_epi16(xO, 8)), alphaMask));
  }
  return i;
}

// RuleSpan's bulk: the opacities of 32 levels at a time looked up 16 table entries at a time (a
// byte shuffle per 16-level chunk of the table that is neither all 0 nor all 255 from some chunk
// on), then blended eight pixels at a time. The number of pixels blended.
__attribute__((target("avx2"))) int RuleSpanAvx2(uint8_t* dst, const uint8_t* src,
                                                 const uint8_t* levels, int n, uint32_t op,
                                                 bool useAlpha, const RuleTable& t) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alphaMask = _mm256_set1_epi32(int(kAlpha));
  const __m256i all255 = _mm256_set1_epi32(255);
  const __m256i opv = _mm256_set1_epi32(int(op));
  const __m256i nibble = _mm256_set1_epi8(15);
  const __m256i fullAbove = _mm256_set1_epi8(char(t.fullFrom - 1));
  const bool scaled = useAlpha || op != 255;
  __m256i chunk[16], key[16];
  for (int c = 0; c < t.mixedCount; ++c) {
    chunk[c] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.opacity + 16 * t.mixed[c])));
    key[c] = _mm256_set1_epi8(char(t.mixed[c]));
  }
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels + i));
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
    const __m256i lo = _mm256_and_si256(v, nibble);
    __m256i cov = _mm256_cmpgt_epi8(hi, fullAbove);
    for (int c = 0; c < t.mixedCount; ++c)
      cov = _mm256_or_si256(cov, _mm256_and_si256(_mm256_cmpeq_epi8(hi, key[c]),
                                                  _mm256_shuffle_epi8(chunk[c], lo)));
    const __m128i covLo = _mm256_castsi256_si128(cov), covHi = _mm256_extracti128_si256(cov, 1);
    const __m256i quarter[4] = {_mm256_cvtepu8_epi32(covLo), _mm256_cvtepu8_epi32(_mm_srli_si128(covLo, 8)),
                                _mm256_cvtepu8_epi32(covHi), _mm256_cvtepu8_epi32(_mm_srli_si128(covHi, 8))};
    for (int q = 0; q < 4; ++q) {
      uint8_t* d8 = dst + 4 * (i + 8 * q);
      const uint8_t* s8 = src + 4 * (i + 8 * q);
      __m256i a = quarter[q];
      __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s8));
      if (scaled) a = MulDiv255Eight(useAlpha ? MulDiv255Eight(_mm256_srli_epi32(s, 24), opv) : opv, a);
      const int none = _mm256_movemask_epi8(_mm256_cmpeq_epi32(a, zero));
      if (none == -1) continue;
      const int full = _mm256_movemask_epi8(_mm256_cmpeq_epi32(a, all255));
      if (full == -1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d8), _mm256_or_si256(s, alphaMask));
        continue;
      }
      __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d8));
      __m256i out;
      if (t.hard && (none | full) == -1)  // every opacity 0 or 255: the source's pixel or the old one
        out = _mm256_blendv_epi8(d, _mm256_or_si256(s, alphaMask), _mm256_cmpeq_epi32(a, all255));
      else
        out = BlendEight(s, d, a);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d8), out);
    }
  }
  return i;
}

}  // namespace
#endif

void KitSetWideBlend(int on) {
#if defined(TOLV_AVX2_PATH)
  sWideBlend = on != 0;
#else
  (void)on;
#endif
}

void KitBlendSpan(uint8_t* dst, const uint8_t* src, int n, int opacity, int useAlpha) {
  uint32_t op = uint32_t(std::clamp(opacity, 0, 255));
  if (op == 0 || n <= 0) return;
  if (!useAlpha && op == 255) {
    // Opaque copy: the loop the compiler turns into wide OR-and-store.
    for (int i = 0; i < n; ++i) {
      uint32_t s = Load32(src + 4 * i) | kAlpha;
      std::memcpy(dst + 4 * i, &s, 4);
    }
    return;
  }
  int i = 0;
#if defined(TOLV_AVX2_PATH)
  // AVX2 takes the bulk, SSE2 and the scalar loop the rest.
  if (HaveAvx2()) i = BlendSpanAvx2(dst, src, n, op, useAlpha);
#endif
#if defined(__SSE2__)
  // Four pixels at a time in 16-bit lanes: every intermediate stays below 65536.
  //   a   = (srcA x op + 127) / 255, as ((x + 128) + ((x + 128) >> 8)) >> 8
  //   out = (s x a + d x (255 - a) + 127) / 255, the same way
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaMask = _mm_set1_epi32(int(kAlpha));
  const __m128i c128lo = _mm_set1_epi32(128);
  const __m128i all255 = _mm_set1_epi32(255);
  const __m128i opv = _mm_set1_epi32(int(op));
  for (; i + 4 <= n; i += 4) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
    __m128i a;
    if (useAlpha) {
      __m128i x = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi32(s, 24), opv), c128lo);
      a = _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xFFFF) continue;  // all transparent
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, all255)) == 0xFFFF) {        // all opaque
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_or_si128(s, alphaMask));
        continue;
      }
    } else {
      a = opv;
    }
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), BlendFour(s, d, a));
  }
#endif
  for (; i < n; ++i) {
    uint32_t s = Load32(src + 4 * i);
    uint32_t a = useAlpha ? Div255((s >> 24) * op) : op;
    if (a == 0) continue;
    uint32_t out = a == 255 ? s | kAlpha : BlendPixel(s, Load32(dst + 4 * i), a);
    std::memcpy(dst + 4 * i, &out, 4);
  }
}

void KitBlendColourSpan(uint8_t* dst, uint32_t colour, int n, int opacity, int useAlpha) {
  const uint32_t op = uint32_t(std::clamp(opacity, 0, 255));
  const uint32_t a = useAlpha ? Div255((colour >> 24) * op) : op;
  if (a == 0 || n <= 0) return;
  if (a == 255) {
    const uint32_t word = colour | kAlpha;
    for (int i = 0; i < n; ++i) std::memcpy(dst + 4 * i, &word, 4);
    return;
  }
  int i = 0;
#if defined(TOLV_AVX2_PATH)
  if (HaveAvx2()) i = BlendColourAvx2(dst, n, colour, a);
#endif
  for (; i < n; ++i) {
    const uint32_t out = BlendPixel(colour, Load32(dst + 4 * i), a);
    std::memcpy(dst + 4 * i, &out, 4);
  }
}

// [SECTION] Rule spans

void KitRuleSpanReference(uint8_t* dst, const uint8_t* src, const uint8_t* levels, int n,
                          int opacity, int useAlpha, const uint8_t* table) {
  int op = std::clamp(opacity, 0, 255);
  for (int i = 0; i < n; ++i, dst += 4, src += 4) {
    int srcA = useAlpha ? src[3] : 255;
    int a = (table[levels[i]] * ((srcA * op + 127) / 255) + 127) / 255;
    if (a == 0) continue;
    for (int c = 0; c < 3; ++c) dst[c] = uint8_t((src[c] * a + dst[c] * (255 - a) + 127) / 255);
    dst[3] = 255;
  }
}

namespace {

RuleTable::RuleTable(const uint8_t* table) : opacity(table) {
  int partial = 0;
  for (int v = 0; v < 256; ++v) partial += table[v] != 0 && table[v] != 255;
  hard = partial <= 4;
  const auto chunkAll = [&](int c, uint8_t value) {
    return std::all_of(table + 16 * c, table + 16 * c + 16, [=](uint8_t o) { return o == value; });
  };
  fullFrom = 16;
  while (fullFrom > 0 && chunkAll(fullFrom - 1, 255)) --fullFrom;
  mixedCount = 0;
  for (int c = 0; c < fullFrom; ++c)
    if (!chunkAll(c, 0)) mixed[mixedCount++] = uint8_t(c);
}

// Blends n pixels of src over dst, pixel i with its own opacity cov(i) (0 leaves the pixel alone),
// by the blend at the top, four at a time and then one at a time.
template <class Coverage>
inline void BlendSpanByCoverage(uint8_t* dst, const uint8_t* src, Coverage cov, int n, bool hard) {
  int i = 0;
#if defined(__SSE2__)
  // Runs of four fully covered or uncovered pixels (most of a wipe) are a store or nothing.
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaMask = _mm_set1_epi32(int(kAlpha));
  for (; i + 4 <= n; i += 4) {
    const uint32_t c4 = cov(i) | cov(i + 1) << 8 | cov(i + 2) << 16 | cov(i + 3) << 24;
    if (c4 == 0) continue;
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
    if (c4 == 0xFFFFFFFFu) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_or_si128(s, alphaMask));
      continue;
    }
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4 * i));
    if (hard && ((c4 ^ (c4 >> 1)) & 0x7F7F7F7Fu) == 0) {
      // Every opacity 0 or 255: each pixel is the source's or stays.
      __m128i c = _mm_cvtsi32_si128(int(c4));
      c = _mm_unpacklo_epi8(c, c);
      __m128i take = _mm_unpacklo_epi16(c, c);
      __m128i out = _mm_or_si128(_mm_and_si128(take, _mm_or_si128(s, alphaMask)), _mm_andnot_si128(take, d));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), out);
      continue;
    }
    __m128i a = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(c4)), zero), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), BlendFour(s, d, a));
  }
#endif
  for (; i < n; ++i) {
    uint32_t a = cov(i);
    if (a == 0) continue;
    uint32_t s = Load32(src + 4 * i);
    uint32_t out = a == 255 ? s | kAlpha : BlendPixel(s, Load32(dst + 4 * i), a);
    std::memcpy(dst + 4 * i, &out, 4);
  }
}

void RuleSpan(uint8_t* dst, const uint8_t* src, const uint8_t* levels, int n, uint32_t op,
              bool useAlpha, const RuleTable& t) {
  if (op == 0 || n <= 0) return;
  int i = 0;
#if defined(TOLV_AVX2_PATH)
  if (HaveAvx2()) i = RuleSpanAvx2(dst, src, levels, n, op, useAlpha, t);
#endif
  dst += 4 * i, src += 4 * i, levels += i, n -= i;
  const uint8_t* table = t.opacity;
  if (!useAlpha && op == 255) {
    BlendSpanByCoverage(dst, src, [=](int k) { return uint32_t(table[levels[k]]); }, n, t.hard);
  } else {
    const auto cov = [=](int k) {
      const uint32_t a = useAlpha ? Div255(uint32_t(src[4 * k + 3]) * op) : op;
      return Div255(a * table[levels[k]]);
    };
    BlendSpanByCoverage(dst, src, cov, n, t.hard);
  }
}

}  // namespace

void KitRuleSpan(uint8_t* dst, const uint8_t* src, const uint8_t* levels, int n, int opacity,
                 int useAlpha, const uint8_t* table) {
  RuleSpan(dst, src, levels, n, uint32_t(std::clamp(opacity, 0, 255)), useAlpha != 0,
           RuleTable(table));
}

uint32_t KitSampleBilinear(const uint32_t* pixels, int w, int h, int64_t u, int64_t v) {
  u = std::clamp<int64_t>(u, 0, int64_t(w - 1) << 16);
  v = std::clamp<int64_t>(v, 0, int64_t(h - 1) << 16);
  int x0 = int(u >> 16), y0 = int(v >> 16);
  uint32_t fx = uint32_t(u >> 8) & 255, fy = uint32_t(v >> 8) & 255;
  int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  uint32_t p00 = pixels[size_t(y0) * w + x0], p10 = pixels[size_t(y0) * w + x1];
  uint32_t p01 = pixels[size_t(y1) * w + x0], p11 = pixels[size_t(y1) * w + x1];
  uint32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy,
           w11 = fx * fy;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t c = ((p00 >> shift) & 255) * w00 + ((p10 >> shift) & 255) * w10 +
                 ((p01 >> shift) & 255) * w01 + ((p11 >> shift) & 255) * w11;
    out |= ((c + 32768) >> 16) << shift;
  }
  return out;
}

// [SECTION] Soft images

KitHandle KitCreateSoftImage(int width, int height) {
  return CreateSoftImage(kKitSoftImageArgb, width, height);
}
KitHandle KitCreateSoftImageXrgb(int width, int height) {
  return CreateSoftImage(kKitSoftImageXrgb, width, height);
}
KitHandle KitCreateSoftImagePal8(int width, int height) {
  return CreateSoftImage(kKitSoftImagePal8, width, height);
}

int KitDeleteSoftImage(KitHandle image) { return sSoftImages.Remove(image) ? 0 : -1; }

int KitGetSoftImageSize(KitHandle image, int* width, int* height) {
  SoftImage* img = sSoftImages.Get(image);
  if (!img) return -1;
  if (width) *width = img->width;
  if (height) *height = img->height;
  return 0;
}

uint8_t* KitGetSoftImagePixels(KitHandle image) {
  SoftImage* img = sSoftImages.Get(image);
  return img ? img->pixels.WritableBytes() : nullptr;
}

const uint8_t* KitReadSoftImagePixels(KitHandle image) {
  SoftImage* img = sSoftImages.Get(image);
  return img ? img->pixels.bytes() : nullptr;
}

int KitGetSoftImagePitch(KitHandle image) {
  SoftImage* img = sSoftImages.Get(image);
  return img ? img->pitch : -1;
}

int KitGetSoftImageFormat(KitHandle image) {
  SoftImage* img = sSoftImages.Get(image);
  return img ? img->format : -1;
}

int KitSetSoftImagePalette(KitHandle image, int index, int r, int g, int b, int a) {
  SoftImage* img = sSoftImages.Get(image);
  if (!img || img->format != kKitSoftImagePal8 || index < 0 || index > 255) return -1;
  img->palette[index] = uint32_t(b & 255) | uint32_t(g & 255) << 8 | uint32_t(r & 255) << 16 |
                        uint32_t(a & 255) << 24;
  return 0;
}

int KitFillSoftImage(KitHandle image, int r, int g, int b, int a) {
  SoftImage* img = sSoftImages.Get(image);
  if (!img || img->format == kKitSoftImagePal8) return -1;
  uint32_t v = uint32_t(b & 255) | uint32_t(g & 255) << 8 | uint32_t(r & 255) << 16 |
               uint32_t(a & 255) << 24;
  uint32_t* p = img->pixels.Writable();
  std::fill(p, p + img->pixels.size(), v);
  return 0;
}

int KitBlitSoftImage(int sx, int sy, int width, int height, KitHandle src, int dx, int dy,
                     KitHandle dst) {
  SoftImage* s = sSoftImages.Get(src);
  SoftImage* d = sSoftImages.Get(dst);
  if (!s || !d) return -1;
  bool dPal = d->format == kKitSoftImagePal8, sPal = s->format == kKitSoftImagePal8;
  if (dPal && !sPal) return -1;
  int x = sx, y = sy, w = width, h = height, tx = dx, ty = dy;
  if (!ClipPlacement(d->width, d->height, s->width, s->height, tx, ty, x, y, w, h)) return 0;
  if (s == d && x == tx && y == ty) return 0;
  // A 32-bit picture copied whole over one of its size: the copy holds the same words.
  if (s->format == kKitSoftImageArgb && !dPal && w == s->width && h == s->height &&
      w == d->width && h == d->height) {
    d->pixels.Share(s->pixels);
    return 0;
  }
  // The source as it was before any of the rectangle is written (the same picture, or one that
  // shares its words, reads the words held before the write).
  PixelStore source;
  source.Share(s->pixels);
  uint8_t* dbytes = d->pixels.WritableBytes();
  SoftImage view;
  if (s == d) {
    view.format = s->format;
    view.width = s->width;
    view.height = s->height;
    view.pitch = s->pitch;
    view.palette = s->palette;
    view.pixels.Share(source);
    s = &view;
  }
  for (int64_t r = 0; r < h; ++r) {
    uint8_t* drow = dbytes + size_t(ty + r) * d->pitch;
    const uint8_t* srow = source.bytes() + size_t(y + r) * s->pitch;
    if (dPal) {
      std::memcpy(drow + tx, srow + x, size_t(w));
    } else if (s->format == kKitSoftImageArgb) {
      std::memcpy(drow + tx * 4, srow + x * 4, size_t(w) * 4);
    } else {
      for (int64_t c = 0; c < w; ++c) {
        uint32_t v = SoftPixel(*s, int(x + c), int(y + r));
        std::memcpy(drow + (tx + c) * 4, &v, 4);
      }
    }
  }
  return 0;
}

// [SECTION] Graphs

KitHandle KitGraphFromSoftImage(KitHandle image) {
  SoftImage* img = sSoftImages.Get(image);
  if (!img) return -1;
  Graph g;
  g.width = img->width;
  g.height = img->height;
  const size_t n = size_t(g.width) * g.height;
  uint32_t all = kAlpha;
  if (img->format != kKitSoftImagePal8) {
    const uint32_t* words = img->pixels.data();
    for (size_t i = 0; i < n; ++i) all &= words[i];
  }
  if (img->format == kKitSoftImageArgb || (img->format == kKitSoftImageXrgb && all == kAlpha)) {
    // The graph's words are the picture's: it holds them rather than a copy.
    g.pixels.Share(img->pixels);
  } else {
    g.pixels.assign(n, 0);
    uint32_t* out = g.pixels.Writable();
    all = kAlpha;
    for (int y = 0; y < g.height; ++y) {
      uint32_t* row = out + size_t(y) * g.width;
      for (int x = 0; x < g.width; ++x) row[x] = SoftPixel(*img, x, y);
      for (int x = 0; x < g.width; ++x) all &= row[x];
    }
  }
  g.opaque = (all & kAlpha) == kAlpha;
  const uint32_t* words = g.pixels.data();
  g.uniform = std::all_of(words, words + n, [first = words[0]](uint32_t w) { return w == first; });
  g.version = sNextVersion++;
  return sGraphs.Add(std::move(g));
}

KitHandle KitGraphFromSoftImageRGBA(KitHandle image) { return KitGraphFromSoftImage(image); }

KitHandle KitNewBlankGraph(int width, int height) {
  if (!GoodSize(width, height)) return -1;
  Graph g;
  g.width = width;
  g.height = height;
  g.pixels.assign(size_t(width) * height, kAlpha);
  g.opaque = true;
  g.uniform = true;
  g.version = sNextVersion++;
  return sGraphs.Add(std::move(g));
}

int KitDeleteGraph(KitHandle graph) {
  Graph* g = sGraphs.Get(graph);
  if (!g) return -1;
  GraphChanging(graph);
  if (g->movie) KitMovieGraphDeleted(graph);
  if (g->kitOwn) ++sKitOwnEvents;
  sGraphs.Remove(graph);
  ++sGraphsRemoved;
  return 0;
}

void KitDeleteAllGraphs() {
  if (sMode == Mode::Repeating && !sList.empty()) DrawOwed();
  DrawPending();
  KitMovieDeleteAll();
  sGraphs.Clear();
  ++sGraphsRemoved;
}

bool KitMarkMovieGraph(KitHandle graph) {
  Graph* g = sGraphs.Get(graph);
  if (!g) return false;
  g->movie = true;
  return true;
}

bool KitSwapGraphPixels(KitHandle graph, KitPixelWords* pixels) {
  Graph* g = sGraphs.Get(graph);
  if (!g || pixels->size() != g->pixels.size()) return false;
  g = WritableGraph(graph);  // a new movie frame: draws of the graph are new draws
  g->pixels.Swap(pixels);
  g->opaque = true;
  return true;
}

int KitGetGraphSize(KitHandle graph, int* width, int* height) {
  Graph* g = sGraphs.Get(graph);
  if (!g) return -1;
  if (width) *width = g->width;
  if (height) *height = g->height;
  return 0;
}

int KitGraphCount() { return sGraphs.Count(); }

int64_t KitPictureBytes() {
  std::vector<const void*> seen;
  int64_t bytes = 0;
  const auto count = [&](const PixelStore& p) {
    if (!p.Identity() || std::find(seen.begin(), seen.end(), p.Identity()) != seen.end()) return;
    seen.push_back(p.Identity());
    bytes += int64_t(p.size()) * 4;
  };
  sSoftImages.ForEach([&](KitHandle, SoftImage& img) { count(img.pixels); });
  sGraphs.ForEach([&](KitHandle, Graph& g) { count(g.pixels); });
  return bytes;
}

// [SECTION] Drawing


int KitSetBlendMode(int mode, int opacity) {
  if (mode != 0 && mode != 1) return -1;
  sBlendMode = mode;
  sOpacity = std::clamp(opacity, 0, 255);
  return 0;
}

void KitGetBlendMode(int* mode, int* opacity) {
  if (mode) *mode = sBlendMode;
  if (opacity) *opacity = sOpacity;
}

// The graph a draw uses; a movie's first takes the frame whose time has come.
static Graph* DrawnGraph(KitHandle graph) {
  Graph* g = sGraphs.Get(graph);
  if (g && g->movie) KitMovieBeforeDraw(graph);
  return g;
}

// A rule picture smaller than the drawn graph makes the draw fail.
static bool RuleCovers(const Graph& g) {
  const Graph* rule = ActiveRule();
  return !rule || (rule->width >= g.width && rule->height >= g.height);
}

// Keeps (or makes) a plain or region draw of the rectangle (sx, sy, w, h), already inside g.
static void EmitRect(KitHandle graph, const Graph& g, int64_t sx, int64_t sy, int64_t w, int64_t h,
                     int64_t dx, int64_t dy, bool mirrored, bool transparent) {
  DrawOp o;
  o.kind = OpKind::Rect;
  o.graph = graph;
  o.version = g.version;
  o.a = sx, o.b = sy, o.c = w, o.d = h, o.e = dx, o.f = dy;
  o.mirrored = mirrored;
  o.transparent = transparent;
  o.op = Opacity();
  if (const Graph* rule = ActiveRule()) {
    // At P = 255 the rule leaves nothing of the graph to see (at most 1 in 255 on the top level):
    // the draw is skipped, as on an accelerated device, so a wipe's last frame is the new scene.
    if (sRuleP == 255) return;
    o.rule = sRuleGraph;
    o.ruleVersion = rule->version;
    o.ruleP = sRuleP;
    o.ruleR = sRuleR;
  }
  Emit(o);
}

int KitDrawGraph(int x, int y, KitHandle graph, int transparent) {
  Graph* g = DrawnGraph(graph);
  if (!g || !RuleCovers(*g)) return -1;
  EmitRect(graph, *g, 0, 0, g->width, g->height, x, y, false, transparent != 0);
  return 0;
}

int KitDrawKitGraph(int x, int y, KitHandle graph) {
  const Graph* g = sGraphs.Get(graph);
  if (!g) return -1;
  DrawOp o;
  o.kind = OpKind::Rect;
  o.graph = graph;
  o.version = g->version;
  o.c = g->width, o.d = g->height, o.e = x, o.f = y;
  o.transparent = true;
  Emit(o);
  return 0;
}

KitHandle KitGraphOfKit(KitHandle image) {
  const KitHandle h = KitGraphFromSoftImage(image);
  if (Graph* g = sGraphs.Get(h)) {
    g->kitOwn = true;
    ++sKitOwnEvents;
  }
  return h;
}

uint64_t KitGraphVersion(KitHandle graph) {
  const Graph* g = sGraphs.Get(graph);
  return g ? g->version : 0;
}

int KitDrawGraphRegion(int dx, int dy, int sx, int sy, int width, int height, KitHandle graph,
                       int transparent, int mirrored) {
  Graph* g = DrawnGraph(graph);
  if (!g || !RuleCovers(*g)) return -1;
  if (width < 1 || height < 1) return 0;
  // Keep the part of the source rectangle inside the graph; it stays where it would have been.
  int64_t cs = std::max<int64_t>(sx, 0), ce = std::min<int64_t>(int64_t(sx) + width, g->width);
  int64_t rs = std::max<int64_t>(sy, 0), re = std::min<int64_t>(int64_t(sy) + height, g->height);
  if (cs >= ce || rs >= re) return 0;
  // Mirrored, source column c lands at dx + (sx + width - 1 - c): the kept columns start at
  // dx + (sx + width - ce).
  int64_t tx = mirrored ? int64_t(dx) + (int64_t(sx) + width - ce) : int64_t(dx) + (cs - sx);
  int64_t ty = int64_t(dy) + (rs - sy);
  EmitRect(graph, *g, cs, rs, ce - cs, re - rs, tx, ty, mirrored != 0, transparent != 0);
  return 0;
}

int KitDrawGraphStretched(int x1, int y1, int x2, int y2, KitHandle graph, int transparent) {
  Graph* g = DrawnGraph(graph);
  if (!g) return -1;
  DrawOp o;
  o.kind = OpKind::Stretch;
  o.graph = graph;
  o.version = g->version;
  o.a = x1, o.b = y1, o.c = x2, o.d = y2;
  o.transparent = transparent != 0;
  o.op = Opacity();
  o.bilinear = KitGetFilterMode() == 1;
  if (x1 == x2 || y1 == y2 || o.op == 0) return 0;
  Emit(o);
  return 0;
}


// Keeps (or makes) a fill of the box, already clipped to the target.
static void EmitFill(const Box& b, uint32_t colour) {
  if (b.empty()) return;
  DrawOp o;
  o.kind = OpKind::Fill;
  o.a = b.x0, o.b = b.y0, o.c = b.x1, o.d = b.y1;
  o.colour = colour;
  o.op = Opacity();
  Emit(o);
}

int KitDrawRectangle(int x1, int y1, int x2, int y2, uint32_t colour, int filled) {
  KitFrame t = KitDrawTargetPixels();
  if (!t.pixels) return -1;
  if (filled) {
    EmitFill(ClipBox(x1, y1, x2, y2, t), colour);
    return 0;
  }
  int64_t l = std::min(x1, x2), r = std::max(x1, x2), tp = std::min(y1, y2), b = std::max(y1, y2);
  if (l == r || tp == b) return 0;
  // Top and bottom rows, then the side columns between them, so no pixel is blended twice.
  EmitFill(ClipBox(l, tp, r, tp + 1, t), colour);
  if (b - tp > 1) EmitFill(ClipBox(l, b - 1, r, b, t), colour);
  if (b - tp > 2) {
    EmitFill(ClipBox(l, tp + 1, l + 1, b - 1, t), colour);
    if (r - l > 1) EmitFill(ClipBox(r - 1, tp + 1, r, b - 1, t), colour);
  }
  return 0;
}

int KitCaptureScreenToGraph(int x1, int y1, int x2, int y2, KitHandle graph, int withAlpha) {
  (void)withAlpha;
  Graph* g = sGraphs.Get(graph);
  KitFrame t = KitDrawTargetPixels();
  if (!g || !t.pixels) return -1;
  if (x1 < 0 || y1 < 0 || x2 > t.width || y2 > t.height) return -1;
  if (int64_t(x2) - x1 != g->width || int64_t(y2) - y1 != g->height) return -1;
  Settle();  // the picture so far is read; the frame's list goes on
  g = WritableGraph(graph);
  uint32_t* words = g->pixels.Writable();
  for (int y = 0; y < g->height; ++y) {
    const uint8_t* srow = t.pixels + (size_t(y1 + y) * t.width + x1) * 4;
    uint32_t* drow = words + size_t(y) * g->width;
    for (int x = 0; x < g->width; ++x) drow[x] = Load32(srow + 4 * x) | kAlpha;
  }
  g->opaque = true;
  return 0;
}

// [SECTION] Rule blend

int KitSetRuleBlend(KitHandle ruleGraph, int p, int r) {
  ++sTargetStamp;  // the draws that follow read the rule
  if (ruleGraph <= 0) {
    sRuleGraph = -1;
    return 0;
  }
  if (!sGraphs.Get(ruleGraph)) return -1;
  sRuleGraph = ruleGraph;
  sRuleP = std::clamp(p, 0, 255);
  sRuleR = std::clamp(r, 0, 255);
  BuildRuleTable();
  return 0;
}

int KitSetBlendImage(KitHandle handle, int blendType, int p, int r) {
  if (blendType != 1) return -1;
  return KitSetRuleBlend(handle, p, r);
}

int KitGetRuleOpacity(int level) {
  return ActiveRule() && level >= 0 && level <= 255 ? sRuleTable[level] : -1;
}

int KitDrawGraphWithRule(int x, int y, KitHandle graph, int transparent, KitHandle ruleGraph, int p,
                         int r) {
  KitHandle oldGraph = sRuleGraph;
  int oldP = sRuleP, oldR = sRuleR;
  KitSetRuleBlend(ruleGraph, p, r);  // refused: the previous state stays for this draw
  int result = KitDrawGraph(x, y, graph, transparent);
  sRuleGraph = oldGraph;
  sRuleP = oldP;
  sRuleR = oldR;
  BuildRuleTable();
  return result;
}
