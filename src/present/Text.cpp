// Text.cpp -- message text and glyphs: the glyph atlas every drawn character comes from and its
// cache file, strings drawn into soft images, the typing of the page, its clear into the backlog,
// and the player names in the text.
//
// Sections, in order:
//   Glyph atlas                     the canvas font, grey and edge maps, a cell's slot by code
//   Atlas cells                     the cells' memory (GlyphCells), one glyph, the whole atlas
//   Cache file                      `_FONTSET.TVX` read and written; rendering ahead of need
//   Strings drawn into soft images  glyphs written into pictures (choices, screens, panels)
//   Message text                    the page typed a few characters a frame, tags, glyph sprites
//   Page clear and the backlog      ClearMessage and what the backlog keeps of the page
//   Names                           the player names put into the text; the name plate
#include "present/Text.h"
#include "present/Text_state.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/Global.h"
#include "core/Sjis.h"
#include "core/Sub.h"
#include "kit/Draw.h"
#include "kit/FileWrite.h"
#include "kit/Font.h"
#include "kit/Kit.h"
#include "present/Characters.h"
#include "present/Graph.h"
#include "present/Sound.h"
#include "present/Win.h"

// [SECTION] Glyph atlas

GlyphAtlas gGlyphAtlas;
std::vector<uint8_t> gSmallGlyph(kGlyphBufferBytes, 0);

namespace {

constexpr int kMaxGlyphSize = 235;  // keeps size + 20 within the cache header's byte

struct CanvasFont {
  std::string name;   // Shift-JIS face
  int height = 0;     // kit sign rule
  int bold = 0;
  KitHandle font = -1;
};
CanvasFont sCanvas;

std::vector<uint8_t> sEdgeWork(kGlyphBufferBytes, 0);  // scratch of the edge filter

void OpenCanvasFont() {
  KitDeleteFont(sCanvas.font);
  sCanvas.font = KitCreateFont(sCanvas.name, sCanvas.height, sCanvas.bold);
}

// Grey map (already stored) -> edge map: a blur that doubles, then three that grow by half.
void BuildEdgeMap(uint8_t* grey, uint8_t* edge, int width, int height) {
  std::fill(sEdgeWork.begin(), sEdgeWork.begin() + width * height, 0);
  EdgeFilter3x3(grey, sEdgeWork.data(), width, 512, height);
  EdgeFilter3x3(sEdgeWork.data(), edge, width, 384, height);
  EdgeFilter3x3(edge, sEdgeWork.data(), width, 384, height);
  EdgeFilter3x3(sEdgeWork.data(), edge, width, 384, height);
}

// A source level as the atlas keeps it: 0 stays 0, else 4 x v, at most 255.
uint8_t AtlasLevel(int v) { return v == 0 ? 0 : static_cast<uint8_t>(std::min(255, 4 * v)); }

// Fills the grey map of a width x height cell from the glyph source. False when the character
// has nothing to render (the cell is then left as it was).
bool RenderGreyMap(KitHandle font, uint32_t code, uint8_t* grey, int width, int height, int extraX, bool clear) {
  if (gGlyphAtlas.textOutMode == 0) {
    KitFontMetrics metrics{};
    KitGlyphBitmap glyph;
    if (KitGetFontMetrics(font, &metrics) != 0) return false;
    int bytes = KitGetGlyphBitmap(font, code, &glyph);
    if (bytes <= 0 || bytes > kGlyphBufferBytes) return false;
    if (clear) std::fill(grey, grey + 2 * width * height, 0);
    int left = glyph.originX + extraX;
    int top = metrics.ascent - glyph.originY + 2;
    for (int r = 0; r < glyph.blackBoxY; ++r) {
      int y = top + r;
      if (y < 0 || y >= height) continue;
      for (int c = 0; c < glyph.blackBoxX; ++c) {
        int x = left + c;
        if (x < 0 || x >= width) continue;
        grey[y * width + x] = AtlasLevel(glyph.levels[static_cast<size_t>(r) * glyph.pitch + c]);
      }
    }
    return true;
  }
  // Text output: the character in white on black at the work bitmap's top-left, its cell read back.
  std::string text;
  if (code >= 0x100) text += static_cast<char>(code >> 8);
  text += static_cast<char>(code & 0xFF);
  if (clear) std::fill(grey, grey + 2 * width * height, 0);
  std::vector<uint8_t> canvas(static_cast<size_t>(width) * height, 0);
  KitRenderText(font, text, canvas.data(), width, height);
  for (size_t i = 0; i < canvas.size(); ++i) grey[i] = AtlasLevel(canvas[i]);
  return true;
}

// One atlas cell: grey map, then its edge map.
void RenderCell(KitHandle font, uint8_t* cells, int slot, uint32_t code) {
  const GlyphAtlas& a = gGlyphAtlas;
  uint8_t* grey = cells + static_cast<size_t>(slot) * a.slotBytes;
  if (!RenderGreyMap(font, code, grey, a.cellWidth, a.cellHeight, 0, true)) return;
  BuildEdgeMap(grey, grey + a.cellWidth * a.cellHeight, a.cellWidth, a.cellHeight);
}

// The character a full build renders into the slot; 0 for the slots it leaves empty (single
// bytes 0x7F-0xA0, trail 0x7F, the row after lead 0xEF).
uint32_t SlotCode(int slot) {
  if (slot < 192) {
    uint32_t code = static_cast<uint32_t>(slot) + 0x20;
    return code <= 0x7E || code >= 0xA1 ? code : 0;
  }
  int row = (slot - 192) / 189;
  uint32_t trail = static_cast<uint32_t>((slot - 192) % 189) + 0x40;
  uint32_t lead = row <= 0x9F - 0x81 ? 0x81 + row : 0xC1 + row;
  return lead > 0xEF || trail == 0x7F ? 0 : lead << 8 | trail;
}

// Cells filled on first use: a fresh atlas's rendered (the rest a little at a time, then the cache
// file written), or a loaded cache's read from the file one cell at a time when first shown, so
// that only the characters shown take memory. A cache file that is cut, grown or written to while
// the game runs is read no more: its cells not yet read are rendered instead, as a fresh atlas
// does, and the file is left for the next start to judge. Holds for the cells of one generation.
struct FreshCells {
  std::vector<uint8_t> pending;  // a flag a slot, 1: not filled yet
  int left = 0;                  // slots pending
  int next = 0;                  // where rendering ahead goes on
  uint64_t cells = 0;            // generation of the cells
  KitHandle font = -1;           // the cells' font, made when first needed
  int file = -1;                 // the cache file the cells are read from, else -1
  KitFileStamp seen;             // that file as it was opened
  bool fromCache = false;        // a loaded cache's cells: never rendered ahead nor written back
};
FreshCells sFresh;

void EndFreshAtlas() {
  KitDeleteFont(sFresh.font);
  if (sFresh.file >= 0) close(sFresh.file);
  sFresh = FreshCells{};
}

bool FreshAtlas() {
  if (sFresh.pending.empty()) return false;
  if (gGlyphAtlas.cells.generation() == sFresh.cells && gGlyphAtlas.cells.FillInPlace()) return true;
  EndFreshAtlas();  // the cells were replaced since
  return false;
}

void MarkFilled(int slot) {
  if (sFresh.pending[static_cast<size_t>(slot)]) {
    sFresh.pending[static_cast<size_t>(slot)] = 0;
    --sFresh.left;
  }
}

void RenderFreshCell(int slot, uint32_t code) {
  GlyphAtlas& a = gGlyphAtlas;
  if (sFresh.font < 0) sFresh.font = KitCreateFont(a.fontName, -KitPointsToPixels(a.size), gSettings[kG_Bold] != 0);
  RenderCell(sFresh.font, a.cells.FillInPlace(), slot, code);
  MarkFilled(slot);
}

// A pending cell: from the cache file while it is as it was opened, else rendered.
void FillFreshCell(int slot) {
  GlyphAtlas& a = gGlyphAtlas;
  uint8_t* cell = a.cells.FillInPlace() + static_cast<size_t>(slot) * a.slotBytes;
  if (sFresh.file >= 0) {
    const uint64_t at = kGlyphCacheHeaderBytes + static_cast<uint64_t>(slot) * a.slotBytes;
    if (KitReadFileAt(sFresh.file, sFresh.seen, at, cell, a.slotBytes)) {
      MarkFilled(slot);
      return;
    }
    close(sFresh.file);
    sFresh.file = -1;
    std::fill(cell, cell + a.slotBytes, 0);  // what the failed read left
  }
  const uint32_t code = SlotCode(slot);
  if (code != 0) {
    RenderFreshCell(slot, code);
  } else {
    MarkFilled(slot);
  }
}

// The cells of the slot, filled first when the atlas is fresh and they are not yet.
const uint8_t* AtlasCell(int slot) {
  if (FreshAtlas() && sFresh.pending[static_cast<size_t>(slot)]) FillFreshCell(slot);
  const GlyphCells& cells = gGlyphAtlas.cells;
  return cells.data() + static_cast<size_t>(slot) * gGlyphAtlas.slotBytes;
}

}  // namespace

int GlyphSlot(uint32_t code) {
  if (code >= 0x20 && code <= 0xDF) return static_cast<int>(code - 0x20);
  unsigned lead = code >> 8, trail = code & 0xFF;
  if (code > 0xFFFF || trail < 0x40 || trail > 0xFC) return -1;
  if (lead >= 0x81 && lead <= 0x9F) return static_cast<int>((lead - 0x81) * 189 + (trail - 0x40) + 192);
  if (lead >= 0xE0 && lead <= 0xEF) return static_cast<int>((lead - 0xC1) * 189 + (trail - 0x40) + 192);
  return -1;
}

void EdgeFilter3x3(const uint8_t* source, uint8_t* destination, int width, int weight, int height) {
  for (int y = 1; y < height - 1; ++y) {
    const uint8_t* up = source + (y - 1) * width;
    const uint8_t* mid = source + y * width;
    const uint8_t* down = source + (y + 1) * width;
    for (int x = 1; x < width - 1; ++x) {
      // s = (UL >> 1) + U + (UR >> 1) + L + 2C + R + (DL >> 1) + D + (DR >> 1)
      int s = (up[x - 1] >> 1) + up[x] + (up[x + 1] >> 1) + mid[x - 1] + 2 * mid[x] + mid[x + 1] +
              (down[x - 1] >> 1) + down[x] + (down[x + 1] >> 1);
      destination[y * width + x] = static_cast<uint8_t>(std::min(255, (s * weight) >> 11));
    }
  }
}

void SetGlyphCanvasFont(std::string_view sjisName, int height, int bold) {
  sCanvas.name = std::string(sjisName);
  sCanvas.height = height;
  sCanvas.bold = bold;
  OpenCanvasFont();
}

void SetGlyphCanvasFontHeight(int height) {
  if (height == sCanvas.height && sCanvas.font >= 0) return;
  sCanvas.height = height;
  OpenCanvasFont();
}

int32_t GlyphCanvasFont() { return sCanvas.font; }

GlyphCanvasFace GetGlyphCanvasFace() { return {sCanvas.name, sCanvas.height, sCanvas.bold}; }

// [SECTION] Atlas cells

void GlyphCells::Touched() {
  static uint64_t lastGeneration = 0;
  generation_ = ++lastGeneration;
}

GlyphCells::GlyphCells(const GlyphCells& other) : owned_(other.begin(), other.end()) {
  data_ = owned_.data();
  size_ = owned_.size();
  Touched();
}

GlyphCells& GlyphCells::operator=(const GlyphCells& other) {
  if (this != &other) {
    std::vector<uint8_t> copy(other.begin(), other.end());
    clear();
    owned_ = std::move(copy);
    data_ = owned_.data();
    size_ = owned_.size();
  }
  return *this;
}

GlyphCells::~GlyphCells() { clear(); }

void GlyphCells::assign(size_t n, uint8_t v) {
  clear();
  owned_.assign(n, v);
  data_ = owned_.data();
  size_ = n;
}

void GlyphCells::clear() {
  Touched();
  if (map_) munmap(map_, mapLength_);
  map_ = nullptr;
  zeroed_ = false;
  mapLength_ = 0;
  std::vector<uint8_t>().swap(owned_);
  data_ = nullptr;
  size_ = 0;
}

void GlyphCells::Adopt(std::vector<uint8_t> bytes) {
  clear();
  owned_ = std::move(bytes);
  data_ = owned_.data();
  size_ = owned_.size();
}

bool GlyphCells::MapZeroed(size_t size) {
  if (size == 0) return false;
  void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return false;
  // Small pages: a cell filled takes its own pages, never a huge page of its neighbours.
  madvise(m, size, MADV_NOHUGEPAGE);
  clear();
  map_ = m;
  mapLength_ = size;
  data_ = static_cast<const uint8_t*>(m);
  size_ = size;
  zeroed_ = true;
  return true;
}

uint8_t* GlyphCells::data() {
  Touched();
  if (zeroed_) return const_cast<uint8_t*>(data_);
  return owned_.data();
}

bool GlyphCells::operator==(const std::vector<uint8_t>& bytes) const {
  return bytes.size() == size_ && std::equal(begin(), end(), bytes.begin());
}

void SetGlyphAtlasFont(std::string_view sjisName, int size, int textOutMode) {
  gGlyphAtlas.fontName = std::string(sjisName);
  gGlyphAtlas.size = std::clamp(size, 1, kMaxGlyphSize);
  gGlyphAtlas.cellWidth = gGlyphAtlas.size + 12;
  gGlyphAtlas.cellHeight = gGlyphAtlas.size + 20;
  gGlyphAtlas.slotBytes = 2 * gGlyphAtlas.cellWidth * gGlyphAtlas.cellHeight;
  gGlyphAtlas.textOutMode = textOutMode;
}

void RenderGlyph(uint32_t code, int size) {
  if (size > 0) {
    // A small glyph: the canvas font's cell height becomes the size, and stays so.
    SetGlyphCanvasFontHeight(size);
    int width = size + 12, height = size + 20;
    uint8_t* grey = gSmallGlyph.data();
    if (2 * width * height > kGlyphBufferBytes) {
      std::fill(gSmallGlyph.begin(), gSmallGlyph.end(), 0);
      return;
    }
    if (!RenderGreyMap(sCanvas.font, code, grey, width, height, 2, true)) {
      // Nothing to draw: an empty glyph rather than the previous character again.
      std::fill(gSmallGlyph.begin(), gSmallGlyph.end(), 0);
      return;
    }
    std::fill(gSmallGlyph.begin() + 2 * width * height, gSmallGlyph.end(), 0);
    BuildEdgeMap(grey, grey + width * height, width, height);
    return;
  }
  int slot = GlyphSlot(code);
  GlyphAtlas& a = gGlyphAtlas;
  if (slot < 0 || a.cells.size() != static_cast<size_t>(kGlyphSlotCount) * a.slotBytes) return;
  if (FreshAtlas()) {
    RenderFreshCell(slot, code);
    return;
  }
  RenderCell(sCanvas.font, a.cells.data(), slot, code);
}

void BuildGlyphAtlas() {
  GlyphAtlas& a = gGlyphAtlas;
  if (a.slotBytes == 0) SetGlyphAtlasFont(a.fontName, a.size, a.textOutMode);
  a.cells.assign(static_cast<size_t>(kGlyphSlotCount) * a.slotBytes, 0);
  // Sizes are points; every display counts as 96 dots per inch, where a point is 4/3 pixel.
  SetGlyphCanvasFont(a.fontName, -KitPointsToPixels(a.size), gSettings[kG_Bold] != 0);
  EndFreshAtlas();
  for (uint32_t c = 0x20; c <= 0x7E; ++c) RenderGlyph(c, 0);
  for (uint32_t c = 0xA1; c <= 0xDF; ++c) RenderGlyph(c, 0);
  for (uint32_t lead = 0x81; lead <= 0xEF; ++lead) {
    if (lead == 0xA0) lead = 0xE0;
    for (uint32_t trail = 0x40; trail <= 0xFC; ++trail)
      if (trail != 0x7F) RenderGlyph(lead << 8 | trail, 0);
  }
  // The cells stay in memory, as a loaded cache's do; a file that cannot be written costs nothing
  // but the next start's build.
  WriteGlyphAtlasCache();
}

// [SECTION] Cache file

namespace {

// The header the atlas's font settings give: w, h, the name NUL-padded (cut at 120 bytes), zeros.
void MakeCacheHeader(uint8_t header[kGlyphCacheHeaderBytes]) {
  std::memset(header, 0, kGlyphCacheHeaderBytes);
  header[0] = static_cast<uint8_t>(gGlyphAtlas.cellWidth);
  header[1] = static_cast<uint8_t>(gGlyphAtlas.cellHeight);
  size_t n = std::min<size_t>(gGlyphAtlas.fontName.size(), kGlyphCacheNameBytes);
  std::memcpy(header + 2, gGlyphAtlas.fontName.data(), n);
}

// Cells of zeros that take memory only where a cell is filled, every slot pending.
bool StartFreshCells() {
  GlyphAtlas& a = gGlyphAtlas;
  if (!a.cells.MapZeroed(static_cast<size_t>(kGlyphSlotCount) * a.slotBytes)) return false;
  sFresh.pending.assign(kGlyphSlotCount, 1);
  sFresh.left = kGlyphSlotCount;
  sFresh.cells = a.cells.generation();
  return true;
}

}  // namespace

std::string GlyphCachePath() {
  if (gCurrentDir.empty()) return kGlyphCacheFileName;
  return KitResolvePath(gCurrentDir + "\\" + kGlyphCacheFileName);
}

bool LoadGlyphAtlasCache() {
  GlyphAtlas& a = gGlyphAtlas;
  if (a.slotBytes == 0) return false;
  uint64_t fileSize = 0;
  const int fd = KitOpenFileForReading(GlyphCachePath(), &fileSize);
  if (fd < 0) return false;
  uint8_t header[kGlyphCacheHeaderBytes];
  uint8_t expected[kGlyphCacheHeaderBytes];
  MakeCacheHeader(expected);
  const size_t slotsBytes = static_cast<size_t>(kGlyphSlotCount) * a.slotBytes;
  KitFileStamp seen;
  // The name compares as a C string of at most 120 bytes; the reserved bytes are not looked at.
  const bool fits = fileSize == kGlyphCacheHeaderBytes + slotsBytes && KitStampFile(fd, &seen) &&
                    KitReadFileAt(fd, seen, 0, header, sizeof header) && header[0] == expected[0] &&
                    header[1] == expected[1] &&
                    strncmp(reinterpret_cast<const char*>(header + 2), reinterpret_cast<const char*>(expected + 2),
                            kGlyphCacheNameBytes) == 0;
  if (!fits) {
    close(fd);
    return false;
  }
  // The cells are read from the file as they are first shown (FillFreshCell).
  EndFreshAtlas();
  if (!StartFreshCells()) {
    close(fd);
    return false;
  }
  sFresh.file = fd;
  sFresh.seen = seen;
  sFresh.fromCache = true;
  return true;
}

bool WriteGlyphAtlasCache() {
  const GlyphAtlas& a = gGlyphAtlas;
  if (a.slotBytes == 0 || FreshAtlas() || a.cells.size() != static_cast<size_t>(kGlyphSlotCount) * a.slotBytes) return false;
  uint8_t header[kGlyphCacheHeaderBytes];
  MakeCacheHeader(header);
  return KitReplaceFile(GlyphCachePath(), {{header, sizeof header}, {a.cells.data(), a.cells.size()}});
}

const uint8_t* GlyphAtlasCell(int slot) { return AtlasCell(slot); }

void PrepareGlyphAtlas() {
  EndFreshAtlas();
  if (LoadGlyphAtlasCache()) return;
  GlyphAtlas& a = gGlyphAtlas;
  if (a.slotBytes == 0) SetGlyphAtlasFont(a.fontName, a.size, a.textOutMode);
  // The canvas font as a full build leaves it; the cells get a font of their own.
  SetGlyphCanvasFont(a.fontName, -KitPointsToPixels(a.size), gSettings[kG_Bold] != 0);
  if (!StartFreshCells()) {
    BuildGlyphAtlas();
    return;
  }
  sFresh.font = KitCreateFont(a.fontName, -KitPointsToPixels(a.size), gSettings[kG_Bold] != 0);
}

bool RenderGlyphAtlasAhead(int budgetMs) {
  if (!FreshAtlas() || sFresh.fromCache) return false;
  const auto start = std::chrono::steady_clock::now();
  const auto budget = std::chrono::milliseconds(std::max(0, budgetMs));
  while (sFresh.left > 0 && sFresh.next < kGlyphSlotCount) {
    const int slot = sFresh.next++;
    if (sFresh.pending[static_cast<size_t>(slot)]) FillFreshCell(slot);
    if (slot % 16 == 15 && std::chrono::steady_clock::now() - start >= budget) break;
  }
  if (sFresh.left > 0 && sFresh.next < kGlyphSlotCount) return true;
  // All rendered: the cache file for the next start; the cells stay as they are.
  EndFreshAtlas();
  WriteGlyphAtlasCache();
  return false;
}

// [SECTION] Strings drawn into soft images

namespace {

constexpr uint32_t kFullWidthSpace = 0x8140;  // the first double-byte code; advances two units

// The 32-bit pixels and size of a soft image; false (nothing to draw into) for anything else.
struct Target {
  uint8_t* pixels = nullptr;
  int width = 0, height = 0, pitch = 0;
};
bool OpenTarget(int32_t image, Target* t) {
  if (KitGetSoftImageFormat(image) == kKitSoftImagePal8) return false;
  if (KitGetSoftImageSize(image, &t->width, &t->height) != 0) return false;
  t->pixels = KitGetSoftImagePixels(image);
  t->pitch = KitGetSoftImagePitch(image);
  return t->pixels != nullptr && t->width > 0 && t->height > 0;
}

// ORs a width x height cell (grey map, then edge map) into the image at (x, y), clipped.
//   pixel |= (C.b & g, C.g & g, C.r & g, e)
void OrCell(const uint8_t* grey, int width, int height, uint32_t colour, int x, int y, int32_t image) {
  Target t;
  if (!OpenTarget(image, &t)) return;
  const uint8_t* edge = grey + width * height;
  int c0 = std::max(0, -x), c1 = std::min(width, t.width - x);
  int r0 = std::max(0, -y), r1 = std::min(height, t.height - y);
  for (int r = r0; r < r1; ++r) {
    uint8_t* out = t.pixels + static_cast<size_t>(y + r) * t.pitch + static_cast<size_t>(x + c0) * 4;
    for (int c = c0; c < c1; ++c, out += 4) {
      uint8_t g = grey[r * width + c], e = edge[r * width + c];
      out[0] |= static_cast<uint8_t>(colour & g);
      out[1] |= static_cast<uint8_t>((colour >> 8) & g);
      out[2] |= static_cast<uint8_t>((colour >> 16) & g);
      out[3] |= e;
    }
  }
}

// Finds the "]" that closes a tag, walking by characters from a character boundary, so that a
// trail byte 0x5D is never taken for one. A failed search is remembered: no later search from that
// point on can succeed, which keeps a text full of unclosed "[" linear.
class CloseBracketFinder {
 public:
  explicit CloseBracketFinder(std::string_view text) : text_(text) {}
  size_t Find(size_t from) {
    if (from >= noneFrom_) return std::string_view::npos;
    for (size_t i = from; i < text_.size(); i += SjisCharLen(text_, i))
      if (text_[i] == ']') return i;
    noneFrom_ = from;
    return std::string_view::npos;
  }

 private:
  std::string_view text_;
  size_t noneFrom_ = std::string_view::npos;
};

// x + (u x p) / 2, truncating toward zero, without overflowing for any pitch a caller passes; kept
// within int range (a column that far out is off every image anyway).
int Column(int x, int u, int pitch) {
  int64_t c = x + (static_cast<int64_t>(u) * pitch) / 2;
  return ClampToInt(c);
}

int ImageWidth(int32_t image) {
  int width = 0;
  if (KitGetSoftImageSize(image, &width, nullptr) != 0) return 0;
  return width;
}

}  // namespace

void DrawAtlasGlyphToSoftImage(uint32_t code, uint32_t colour, int x, int32_t destination, int y) {
  const GlyphAtlas& a = gGlyphAtlas;
  int slot = code < 0x20 ? -1 : GlyphSlot(code);
  if (slot < 0 || a.slotBytes == 0 || a.cells.size() != static_cast<size_t>(kGlyphSlotCount) * a.slotBytes) return;
  OrCell(AtlasCell(slot), a.cellWidth, a.cellHeight, colour, x, y, destination);
}

void DrawSmallGlyphToSoftImage(uint32_t code, uint32_t colour, int x, int size, int32_t destination, int y) {
  if (code < 0x20 || size < 1) return;
  int width = size + 12, height = size + 20;
  if (2 * width * height > kGlyphBufferBytes) return;  // no cell of that size fits the buffer
  RenderGlyph(code, size);
  OrCell(gSmallGlyph.data(), width, height, colour, x, y, destination);
}

int VisibleTextLength(std::string_view text) {
  int count = 0;
  bool inTag = false;
  for (size_t i = 0; i < text.size();) {
    size_t n = SjisCharLen(text, i);
    if (n == 2) count += 2;
    else if (text[i] == '[') inTag = true;
    else if (text[i] == ']') inTag = false;
    else if (!inTag) ++count;
    i += n;
  }
  return count;
}

void DrawTextToSoftImageColoured(std::string_view text, int x, int y, uint32_t colour, int32_t destination,
                                 int pitch) {
  int width = ImageWidth(destination);
  int u = 0;
  for (size_t i = 0, n = 0; i < text.size(); i += n) {
    if (Column(x, u + 1, pitch) >= width) break;
    uint32_t code = SjisCodeAt(text, i, &n);
    DrawAtlasGlyphToSoftImage(code, colour, Column(x, u, pitch), destination, y);
    u += SjisCodeColumns(code);
  }
}

void DrawTextToSoftImage(std::string_view text, int x, int y, int32_t destination, int pitch) {
  DrawTextToSoftImageColoured(text, x, y, static_cast<uint32_t>(gSystemVars[kS_ColourNewText]), destination, pitch);
}

void DrawCentredChoiceText(std::string_view text, int y, int pitch, int32_t destination, uint32_t colour) {
  int width = ImageWidth(destination);
  int64_t visible = (static_cast<int64_t>(VisibleTextLength(text)) * pitch) / 2;
  if (visible > width) return;
  int x0 = static_cast<int>((width - visible) / 2);
  int u = 0;
  CloseBracketFinder closing(text);
  for (size_t i = 0, n = 0; i < text.size(); i += n) {
    uint32_t code = SjisCodeAt(text, i, &n);
    if (code == '[') {
      // A tag runs to its "]" (or the end); only "[C rgb]" means anything here.
      size_t close = closing.Find(i + 1);
      std::string_view tag = text.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
      if (tag.size() >= 5 && tag[0] == 'C' && tag[1] == ' ') colour = ParseHexColour(tag.substr(2, 3));
      if (close == std::string_view::npos) break;
      n = close + 1 - i;
      continue;
    }
    if (Column(x0, u + 2, pitch) >= width) break;
    DrawAtlasGlyphToSoftImage(code, colour, Column(x0, u, pitch), destination, y);
    u += SjisCodeColumns(code);
  }
}

void DrawSmallTextToSoftImage(std::string_view text, int x, int y, int32_t destination, uint32_t colour, int size,
                              int pitch) {
  int width = ImageWidth(destination);
  colour |= 0xFF000000u;
  int u = 0;
  for (size_t i = 0, n = 0; i < text.size(); i += n) {
    uint32_t code = SjisCodeAt(text, i, &n);
    if (code == kFullWidthSpace) {
      u += 2;
      continue;
    }
    if (Column(x, u + 1, pitch) >= width) break;
    DrawSmallGlyphToSoftImage(code, colour, Column(x, u, pitch), size, destination, y);
    u += SjisCodeColumns(code);
  }
}


// [SECTION] Message text

std::vector<GlyphSprite> gGlyphSprites;
std::vector<std::string> gMessageLines;
static int32_t sTextCursor = 0;  // 1-based byte position in the line being typed
int32_t gTextColumn = 0;
int32_t gTextRow = 0;
int32_t gTextAtOnce = 0;
int32_t gTypingInterval = 0;
int32_t gTypingDelay = 0;
int32_t gTextLayerChanged = 0;
int32_t gLastSprSourceLine = 0;
int32_t gTextLayerImage = -1;
int32_t gNameTextImage = -1;
int32_t gNameTextGraph = -1;
std::vector<std::string> gBacklogText;
std::vector<std::string> gBacklogBgLines;
std::vector<std::string> gBacklogSpriteLines;
std::vector<std::string> gBacklogVoiceLines;

int32_t gPendingAutoWait = 0;
uint32_t gCurrentTextColour = 0;
int32_t gCtrlSkip = 0;
int32_t gSkipRequested = 0;
int32_t gNamePlateState = 0;

namespace {

constexpr int kAutoSpeedAtOnce = 255;     // automatic speed that types a line at once
constexpr int kRubySize = 9;

// Window geometry of the current layout.
int WindowX() { return gSystemVars[kS_WindowX]; }
int WindowY() { return gSystemVars[kS_WindowY]; }
int TextOriginX() { return gSystemVars[kS_TextX]; }
int TextOriginY() { return gSystemVars[kS_TextY]; }
int Columns() { return gSystemVars[kS_Columns]; }
int PitchWidth() { return gSystemVars[kS_PitchW]; }
int PitchHeight() { return gSystemVars[kS_PitchH]; }

bool Indenting() { return gGameConfig[kC_WrapIndent] != 0; }

// The characters that may not begin a row, sorted for the search.
constexpr uint16_t kNoLineStart[] = {
    0x8141, 0x8142, 0x8145, 0x8148, 0x8149, 0x8158, 0x815B, 0x815C, 0x8160, 0x8163, 0x8176, 0x8178,
    0x817A, 0x817C, 0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7, 0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x82EC,
    0x8340, 0x8342, 0x8344, 0x8346, 0x8348, 0x8362, 0x8383, 0x8385, 0x8387, 0x838E, 0x8395, 0x8396,
};
static_assert(sizeof kNoLineStart / sizeof kNoLineStart[0] == 36);

// Opening brackets a row start keeps in the first column while indenting: 「 『 （ 【.
bool IsOpeningBracket(uint32_t code) {
  return code == 0x8175 || code == 0x8177 || code == 0x8169 || code == 0x8179;
}

// A soft image from a grey map followed by an edge map:
//   B, G, R = colour & g, A = e
KitHandle ColouredCellImage(const uint8_t* grey, int width, int height, uint32_t colour) {
  KitHandle image = KitCreateSoftImage(width, height);
  if (image < 0) return -1;
  uint8_t* pixels = KitGetSoftImagePixels(image);
  int pitch = KitGetSoftImagePitch(image);
  const uint8_t* edge = grey + width * height;
  const uint32_t rgb = colour & 0xFFFFFFu;
  for (int r = 0; r < height; ++r) {
    auto* out = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(r) * pitch);
    const uint8_t* g = grey + r * width;
    const uint8_t* e = edge + r * width;
    for (int c = 0; c < width; ++c) out[c] = (rgb & (g[c] * 0x010101u)) | static_cast<uint32_t>(e[c]) << 24;
  }
  return image;
}

void PushSprite(KitHandle image, KitHandle graph, int x, int y, int32_t shared) {
  GlyphSprite sprite;
  sprite.image = image;
  sprite.graph = graph;
  sprite.x = x;
  sprite.y = y;
  sprite.shared = shared;
  gGlyphSprites.push_back(sprite);
}

// A new sprite with its own image (a small glyph, made for one place).
void AddSprite(const uint8_t* grey, int width, int height, uint32_t colour, int x, int y) {
  if (gGlyphSprites.size() >= static_cast<size_t>(kMaxGlyphSprites)) return;
  KitHandle image = ColouredCellImage(grey, width, height, colour);
  if (image < 0) return;
  PushSprite(image, KitGraphFromSoftImage(image), x, y, -1);
}

// The images atlas sprites share, and where each cell and colour of the current cells is.
struct SharedGlyph {
  KitHandle image = -1, graph = -1;
};
std::vector<SharedGlyph> sSharedGlyphs;
std::unordered_map<uint64_t, int32_t> sSharedGlyphIndex;  // slot << 32 | colour -> index
uint64_t sSharedGlyphCells = 0;                            // cells generation the index is for
// Shared images kept past a page clear: some 1000 characters, a few megabytes at common sizes.
constexpr size_t kMaxSharedGlyphs = 1024;

void FreeSharedGlyphs() {
  for (SharedGlyph& g : sSharedGlyphs) {
    KitDeleteGraph(g.graph);
    KitDeleteSoftImage(g.image);
  }
  sSharedGlyphs.clear();
  sSharedGlyphIndex.clear();
}

void DeleteGlyphSprites() {
  for (const GlyphSprite& s : gGlyphSprites) {
    if (s.shared >= 0) continue;
    KitDeleteGraph(s.graph);
    KitDeleteSoftImage(s.image);
  }
  gGlyphSprites.clear();
  // No sprite draws a shared image now: drop them when too many, or when some were made from
  // cells since changed.
  if (sSharedGlyphs.size() > kMaxSharedGlyphs || sSharedGlyphIndex.size() != sSharedGlyphs.size() ||
      sSharedGlyphCells != gGlyphAtlas.cells.generation())
    FreeSharedGlyphs();
  if (gTextLayerImage >= 0) KitFillSoftImage(gTextLayerImage, 0, 0, 0, 0);
}

// Where the next double-byte character of a line goes: the no-line-start look-ahead, the wrap and
// the indent. next is the 0-based position after the character; column and row are updated.
void BreakBeforeCharacter(std::string_view line, size_t next, uint32_t code, int32_t* column, int32_t* row) {
  const int64_t cols = Columns();
  int allowance = next >= line.size() && IsNoLineStart(code) ? 2 : 0;
  if (line.size() - next >= 2 && *column == 2 * cols - 2) {
    size_t length = 0;
    uint32_t following = SjisCodeAt(line, next, &length);
    if (!IsNoLineStart(code) && IsNoLineStart(following)) {
      *column = 0;
      ++*row;
    }
  }
  if (*column >= 2 * cols + allowance) {
    *column = Indenting() ? 2 : 0;
    ++*row;
  }
  if (Indenting() && *column == 0) *column = IsOpeningBracket(code) ? 0 : 2;
}

int GlyphX(int32_t column) { return Column(FaceTextIndent(), column, PitchWidth()); }
int GlyphY(int32_t row) {
  return ClampToInt(static_cast<int64_t>(row) * PitchHeight() + 12);
}

// The "]" of a tag whose text starts at `open` (the byte after the "["): looked for after the
// tag's first character, so "[]" alone closes nothing. npos when there is none.
size_t TagEnd(std::string_view line, size_t open, CloseBracketFinder* closing) {
  if (open >= line.size()) return std::string_view::npos;
  return closing->Find(open + SjisCharLen(line, open));
}

bool AutoSpeedTypesAtOnce() { return AutomaticSpeed() == kAutoSpeedAtOnce; }

}  // namespace

int32_t AutomaticSpeed() {
  const int32_t v = gSettings[kG_AutoSpeed];
  if (gGameConfig[kC_AutoSpeedSteps] == 0) return v;
  // G69 is script-given: any 32-bit value, so the index is taken in 64 bits.
  const int64_t index = int64_t{kC_AutoSpeedValues} + v;
  return index >= 0 && index < kGameConfigSize ? gGameConfig[static_cast<size_t>(index)] : 0;
}

bool IsNoLineStart(uint32_t code) {
  return std::binary_search(std::begin(kNoLineStart), std::end(kNoLineStart), code);
}

void AddAtlasGlyph(uint32_t code, uint32_t colour, int x, int y) {
  const GlyphAtlas& a = gGlyphAtlas;
  int slot = code < 0x20 ? -1 : GlyphSlot(code);
  if (slot < 0 || a.slotBytes == 0 || a.cells.size() != static_cast<size_t>(kGlyphSlotCount) * a.slotBytes) return;
  if (gGlyphSprites.size() >= static_cast<size_t>(kMaxGlyphSprites)) return;
  if (sSharedGlyphCells != a.cells.generation()) {
    // The cells changed: images made before stay for the sprites that draw them, found no more.
    sSharedGlyphIndex.clear();
    sSharedGlyphCells = a.cells.generation();
  }
  auto [at, made] = sSharedGlyphIndex.try_emplace(static_cast<uint64_t>(slot) << 32 | colour, -1);
  if (made) {
    KitHandle image = ColouredCellImage(AtlasCell(slot), a.cellWidth, a.cellHeight, colour);
    if (image < 0) {
      sSharedGlyphIndex.erase(at);
      return;
    }
    at->second = static_cast<int32_t>(sSharedGlyphs.size());
    sSharedGlyphs.push_back({image, KitGraphFromSoftImage(image)});
  }
  SharedGlyph& g = sSharedGlyphs[static_cast<size_t>(at->second)];
  // Every graph may have been deleted since (a screen rebuild): then it is made again.
  if (KitGetGraphSize(g.graph, nullptr, nullptr) != 0) RemakeGraph(g.image, g.graph);
  PushSprite(g.image, g.graph, x, y, at->second);
}

void AddRubyGlyph(uint32_t code, uint32_t colour, int x, int size, int y) {
  if (code < 0x20 || size < 1) return;
  int width = size + 12, height = size + 20;
  if (2 * width * height > kGlyphBufferBytes) return;
  if (gGlyphSprites.size() >= static_cast<size_t>(kMaxGlyphSprites)) return;
  RenderGlyph(code, size);
  AddSprite(gSmallGlyph.data(), width, height, colour, x, y);
}

void DrawRubyText(std::string_view text) {
  int32_t column = gTextColumn == 0 ? 2 : gTextColumn;
  int base = GlyphX(column);
  int y = ClampToInt(static_cast<int64_t>(gTextRow) * PitchHeight() + 5);
  for (size_t i = 0, n = 0; i < text.size(); i += n) {
    uint32_t code = SjisCodeAt(text, i, &n);
    AddRubyGlyph(code, static_cast<uint32_t>(gSystemVars[kS_ColourNewText]),
                 ClampToInt(base + 5 * static_cast<int64_t>(i)),
                 kRubySize, y);
  }
}

void SetAutoWait(int32_t frames) {
  // The factor may come from a script (S20) or a setting (G69): any 32-bit value.
  if (gAutoMode == 0) return;
  const int64_t wait = (static_cast<int64_t>(frames) / 15 + 5) * (static_cast<int64_t>(gAutoMode) + 1);
  gAutoCountdown = static_cast<int32_t>(std::clamp<int64_t>(wait, INT32_MIN, INT32_MAX));
}

int ExecuteTextTag(std::string_view tag) {
  if (tag.empty()) return 0;
  if (tag[0] == '~') {
    DrawRubyText(tag.substr(1));
    return 0;
  }
  if (tag[0] == '=') {
    gWaitReason = kWaitClick;
    SetAutoWait(20);
    return 1;
  }
  std::string upper = SjisUpper(tag);
  size_t blank = SjisFindChar(upper, ' ');
  std::string_view keyword = std::string_view(upper).substr(0, blank);
  std::string_view argument = blank == std::string::npos ? std::string_view() : std::string_view(upper).substr(blank + 1);
  bool skipping = gSkipMode != 0;
  if (keyword == "U") {
    if (skipping) return 1;
    if (argument.empty()) {
      if (!IsVoicePlaying() && !IsSEPlaying()) return 0;
      gWaitReason = kWaitVoiceAndSE;
    } else if (argument == "CV") {
      if (!IsVoicePlaying()) return 0;
      gWaitReason = kWaitVoice;
    } else if (argument == "SE") {
      if (!IsSEPlaying()) return 0;
      gWaitReason = kWaitSE;
    }
    return 1;
  }
  if (keyword == "SEOFF") {
    StopSE();
  } else if (keyword == "CV") {
    if (!skipping) PlayVoice(argument);
  } else if (keyword == "SE") {
    if (!skipping) PlaySE(argument);
  } else if (keyword == "BG") {
    if (!skipping) ChangeBackground(argument, 4);
  } else if (keyword == "FACE") {
    SetFaceGraphic(argument, 4);
  } else if (keyword == "ATONCE") {
    gTextAtOnce = 1;
    return 1;
  } else if (keyword == "W") {
    if (skipping) return 0;
    gWaitTimer = ParseInt(argument);
    return 1;
  } else if (keyword == "S") {
    // A negative gap counts as 0: its countdown would never reach 0 and the line never end.
    gTypingInterval = gTypingDelay = std::max(ParseInt(argument), 0);
    return 1;
  } else if (keyword == "C") {
    gCurrentTextColour = ParseHexColour(argument);
  }
  return 0;  // SPR, FONT and anything else: nothing
}

void TypeMessageText() {
  if (gOverlayScreen != 0) return;
  if (gSystemVars[kS_ForcedAuto] != 0 && gAutoMode == 0) gAutoMode = gAutoCountdown = gSystemVars[kS_ForcedAuto];
  if (!gCurrentText.empty()) {
    gMessageLines.push_back(std::move(gCurrentText));
    gCurrentText.clear();
    sTextCursor = 1;
    gTypingState = 1;
    if (gNamePlateState == 2) {
      gNamePlateState = 0;
      gNamePlateText.clear();
    }
    if (gTextSpeedIndex == 0) {
      gTypingState = 2;
      gSystemVars[kS_WindowShown] = 1;
    }
    if (gSystemVars[kS_WindowShown] == 0) OpenMessageWindow(0);
  }
  if (gTypingState == 0) return;
  if (gAutoMode != 0) {
    // A countdown below 0 (a negative factor from S20 or G69) counts as 0, else typing would
    // wait for ever.
    if (gAutoCountdown > 0) {
      --gAutoCountdown;
      return;
    }
    gAutoCountdown = gAutoMode / 4;
    if (gTypingInterval != 0) {
      if (gTypingDelay > 0) {
        --gTypingDelay;
        return;
      }
      gTypingDelay = gTypingInterval;
    }
  }
  if (gMessageLines.empty()) {
    gTypingState = 0;
    return;
  }
  const std::string line = gMessageLines.back();  // a tag may change the page; type from a copy
  const size_t n = line.size();
  CloseBracketFinder closing(line);
  size_t pos = sTextCursor > 0 ? static_cast<size_t>(sTextCursor) - 1 : 0;  // next byte, 0-based
  int typed = 0;
  while (pos < n) {
    unsigned char c = static_cast<unsigned char>(line[pos]);
    if (!SjisIsLead(c) || pos + 1 >= n) {
      ++pos;
      if (c == '[') {
        size_t close = TagEnd(line, pos, &closing);
        if (close == std::string::npos) {
          if (pos < n) pos += SjisCharLen(line, pos);  // past the "[" and one character more
          continue;
        }
        std::string_view tag = std::string_view(line).substr(pos, close - pos);
        pos = close + 1;
        sTextCursor = static_cast<int32_t>(pos + 1);
        if (ExecuteTextTag(tag) == 1) {
          if (pos >= n) gTypingState = 0;
          return;
        }
      }
      sTextCursor = static_cast<int32_t>(pos + 1);
      if (pos >= n) gTypingState = 0;
      continue;
    }
    uint32_t code = static_cast<uint32_t>(c) << 8 | static_cast<unsigned char>(line[pos + 1]);
    pos += 2;
    sTextCursor = static_cast<int32_t>(pos + 1);
    BreakBeforeCharacter(line, pos, code, &gTextColumn, &gTextRow);
    AddAtlasGlyph(code, gCurrentTextColour, GlyphX(gTextColumn), GlyphY(gTextRow));
    gTextColumn += 2;
    typed += 2;
    gTextLayerChanged = 1;
    if (pos >= n) {
      if (gGameConfig[kC_PageWaitMode] == 0) SetAutoWait(sTextCursor);
      else gPendingAutoWait += sTextCursor;
      gTextColumn = Indenting() ? 2 : 0;
      ++gTextRow;
      int32_t layout = gSystemVars[kS_LayoutNumber];
      if (layout == 1 || layout == 2) {
        gSystemVars[kS_WindowLayout] = 0;
        gSystemVars[kS_WindowLayout + 1] = GlyphY(gTextRow);
      }
      gTypingState = 0;
      return;
    }
    if (gAutoMode != 0 && gTextAtOnce == 0) {
      if (!AutoSpeedTypesAtOnce()) return;
    } else if (!(gSkipMode != 0 || gTypingState == 2 || typed < gTextSpeedIndex || gTextAtOnce != 0)) {
      return;
    }
  }
  // The cursor ran past the end inside an unclosed tag: the line is done all the same (else the
  // script would wait on it for ever).
  gTypingState = 0;
}

void ShowRestAtOnce() {
  gTextAtOnce = 1;
  if (gTypingState == 1) {
    gTypingState = 2;
    TypeMessageText();
  }
}

void RenderMessageInstantly(uint32_t colour, const std::vector<std::string>& lines) {
  DeleteGlyphSprites();
  gTextLayerChanged = 1;
  int32_t column = 0, row = 0;
  for (const std::string& line : lines) {
    const size_t n = line.size();
    size_t pos = 0;
    bool endedByTag = false;
    CloseBracketFinder closing(line);
    while (pos < n && !endedByTag) {
      unsigned char c = static_cast<unsigned char>(line[pos]);
      if (!SjisIsLead(c) || pos + 1 >= n) {
        ++pos;
        if (c != '[') continue;
        size_t close = TagEnd(line, pos, &closing);
        if (close == std::string::npos) {
          if (pos < n) pos += SjisCharLen(line, pos);
          continue;
        }
        std::string_view tag = std::string_view(line).substr(pos, close - pos);
        pos = close + 1;
        endedByTag = ExecuteTextTag(tag) == 1;
        continue;
      }
      uint32_t code = static_cast<uint32_t>(c) << 8 | static_cast<unsigned char>(line[pos + 1]);
      pos += 2;
      BreakBeforeCharacter(line, pos, code, &column, &row);
      AddAtlasGlyph(code, colour, GlyphX(column), GlyphY(row));
      column += 2;
    }
    if (endedByTag) continue;
    column = Indenting() ? 2 : 0;
    ++row;
  }
}

void RemakeGlyphGraphs() {
  for (SharedGlyph& g : sSharedGlyphs) RemakeGraph(g.image, g.graph);
  for (GlyphSprite& s : gGlyphSprites) {
    if (s.shared >= 0) s.graph = sSharedGlyphs[static_cast<size_t>(s.shared)].graph;
    else RemakeGraph(s.image, s.graph);
  }
}

void DrawMessageGlyphs() {
  int64_t ox = int64_t(gScreenOffsetX) + WindowX() + TextOriginX();
  int64_t oy = int64_t(gScreenOffsetY) + WindowY() + TextOriginY();
  for (const GlyphSprite& s : gGlyphSprites)
    KitDrawGraph(ClampToInt(ox + s.x), ClampToInt(oy + s.y), s.graph, 1);
}

// [SECTION] Page clear and the backlog

namespace {

// The page as the backlog keeps it: lines joined by LF, voice tags collected into gPageVoice,
// doubled line feeds reduced, and every "[...]" removed.
std::string PageTextForBacklog() {
  std::string text = gMessageLines.empty() ? std::string() : gMessageLines[0];
  for (size_t i = 1; i < gMessageLines.size(); ++i)
    if (!gMessageLines[i].empty()) text += "\n" + gMessageLines[i];
  // Voice tags: "[cv name]" (or to the end without its "]") leaves the text, the name joins the voice.
  std::string voiceless;
  CloseBracketFinder voiceClosing(text);
  for (size_t i = 0; i < text.size();) {
    size_t n = SjisCharLen(text, i);
    if (text.compare(i, 4, "[cv ") == 0) {
      size_t close = voiceClosing.Find(i + 4);
      size_t end = close == std::string::npos ? text.size() : close;
      std::string name = text.substr(i + 4, end - i - 4);
      gPageVoice = gPageVoice.empty() ? name : gPageVoice + "," + name;
      i = close == std::string::npos ? text.size() : close + 1;
      continue;
    }
    voiceless.append(text, i, n);
    i += n;
  }
  // Runs of line feeds become one.
  text.clear();
  for (char c : voiceless)
    if (c != '\n' || text.empty() || text.back() != '\n') text += c;
  std::string out;
  CloseBracketFinder closing(text);
  for (size_t i = 0; i < text.size();) {
    size_t n = SjisCharLen(text, i);
    if (n == 1 && text[i] == '[') {
      size_t close = closing.Find(i + 1);
      if (close != std::string::npos) {
        i = close + 1;
        continue;
      }
    }
    out.append(text, i, n);
    i += n;
  }
  return out;
}

std::string BacklogBgLine() {
  if (gSystemVars[kS_BgZoom] == 0) return gBgName;
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, ",%d,%d,%d", gSystemVars[kS_BgZoom + 1], gSystemVars[kS_BgZoom + 7],
                gSystemVars[kS_BgZoom + 8]);
  return gBgName + numbers;
}

std::string BacklogSpriteLine() {
  int count = StandingCharacterCount();
  if (count == 0) return {};
  std::string line;
  int names = count < 0 ? 1 : std::min<int>(count, static_cast<int>(gSpriteNames.size()));
  for (int i = 0; i < names; ++i) line += (i ? "," : "") + gSpriteNames[i];
  return line + "," + std::to_string(gLastSprSourceLine);
}

void TrimBacklog() {
  if (gBacklogText.size() <= kBacklogMaxPages) return;
  for (std::vector<std::string>* list : {&gBacklogText, &gBacklogVoiceLines, &gBacklogBgLines, &gBacklogSpriteLines})
    list->erase(list->begin(), list->begin() + static_cast<ptrdiff_t>(std::min(kBacklogTrimPages, list->size())));
}

}  // namespace

void ClearMessage() {
  DeleteGlyphSprites();
  gTextRow = gTextColumn = 0;
  gTextLayerChanged = 1;
  gTypingDelay = gTypingInterval = 0;
  gTextAtOnce = 0;
  if (gSystemVars[kS_PlayState] != 0) {
    std::string text = PageTextForBacklog();
    if (!text.empty()) {
      gBacklogText.push_back(std::move(text));
      gBacklogBgLines.push_back(BacklogBgLine());
      gBacklogSpriteLines.push_back(BacklogSpriteLine());
      gBacklogVoiceLines.push_back(gPageSpeaker + "," + gPageVoice);
    }
  }
  gMessageLines.clear();
  gPageVoice.clear();
  gPageSpeaker.clear();
  TrimBacklog();
  if (gNamePlateState == 1) {
    if (gGameConfig[kC_NamePlateBare] == 0) {
      gNamePlateState = 2;
    } else {
      gNamePlateState = 0;
      gNamePlateText.clear();
    }
  }
}

// [SECTION] Names

// Every occurrence of `token` that starts a character is replaced by `name`.
static std::string ReplaceNameToken(const std::string& text, std::string_view token, const std::string& name) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (std::string_view(text).substr(i, token.size()) == token) {
      out += name;
      i += token.size();
      continue;
    }
    const size_t n = SjisCharLen(text, i);
    out.append(text, i, n);
    i += n;
  }
  return out;
}

std::string SubstituteNames(std::string_view text) {
  // For n = 0 to 3 in turn, "＄n" (0x8190, then 0x824F + n) and then "$n": a name put in for
  // a smaller n is itself substituted when a later n is processed.
  std::string out(text);
  for (int n = 0; n < 4; ++n) {
    const char full[] = {'\x81', '\x90', '\x82', static_cast<char>(0x4F + n)};
    const char half[] = {'$', static_cast<char>('0' + n)};
    out = ReplaceNameToken(out, std::string_view(full, 4), gPlayerNames[n]);
    out = ReplaceNameToken(out, std::string_view(half, 2), gPlayerNames[n]);
  }
  return out;
}

void SetNamePlate(const std::string& name, uint32_t colour) {
  if (name.empty()) {
    gNamePlateState = 0;
    return;
  }
  const int pitch = gGameConfig[kC_Pitch];
  int x = 0;
  if (gGameConfig[kC_CentreName] != 0) {
    int64_t length = static_cast<int64_t>(name.size());
    x = ClampToInt(gGameConfig[kC_NamePlateSize] / 2 - (length * pitch) / 4 - pitch / 2);
  }
  if (gNameTextImage >= 0) {
    KitFillSoftImage(gNameTextImage, 0, 0, 0, 0);
    DrawTextToSoftImageColoured(name, x, 0, colour, gNameTextImage, pitch);
  }
  gNamePlateState = 1;
  gNamePlateText = name;
  if (gNameTextImage >= 0) {
    KitDeleteGraph(gNameTextGraph);
    gNameTextGraph = KitGraphFromSoftImage(gNameTextImage);
  }
}

// [SECTION] Reset for the tests

void ResetTextState() {
  FreeSharedGlyphs();
  sSharedGlyphs.clear();
  sSharedGlyphIndex.clear();
  sSharedGlyphCells = 0;
  EndFreshAtlas();
  if (sCanvas.font != -1) KitDeleteFont(sCanvas.font);
  sCanvas = CanvasFont{};
  gGlyphAtlas = GlyphAtlas{};
  gSmallGlyph.assign(kGlyphBufferBytes, 0);
  sEdgeWork.assign(kGlyphBufferBytes, 0);
  gGlyphSprites.clear();
  gMessageLines.clear();
  sTextCursor = gTextColumn = gTextRow = gTextAtOnce = gTypingInterval = gTypingDelay = 0;
  gTextLayerChanged = gLastSprSourceLine = 0;
  gTextLayerImage = gNameTextImage = gNameTextGraph = -1;
  ClearBacklogPages();
  gPendingAutoWait = gCtrlSkip = gSkipRequested = gNamePlateState = 0;
  gCurrentTextColour = 0;
}
