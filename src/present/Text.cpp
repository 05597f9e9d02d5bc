// Text.cpp -- message text and glyphs.
#include "present/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/Global.h"
#include "kit/Font.h"
#include "kit/Kit.h"

// [SECTION] Message text

// The message layer is not built yet: nothing to type, nothing to clear.
void TypeMessageText() {}
void ClearMessage() {}
// Until typing exists only its state is finished.
void ShowRestAtOnce() {
  if (gTypingState == 1) {
    gTypingState = 2;
    TypeMessageText();
  }
}

// [SECTION] Glyph atlas

GlyphAtlas gGlyphAtlas;
std::vector<uint8_t> gSmallGlyph(kGlyphBufferBytes, 0);

namespace {

constexpr int kSettingBold = 52;  // G52: non-zero renders the atlas in bold
constexpr int kMaxGlyphSize = 235;  // keeps size + 20 within the cache header's byte

struct CanvasFont {
  std::string name;   // Shift-JIS face
  int height = 0;     // kit sign rule
  int bold = 0;
  KitHandle font = -1;
};
CanvasFont gCanvas;

std::vector<uint8_t> gEdgeWork(kGlyphBufferBytes, 0);  // scratch of the edge filter

void OpenCanvasFont() {
  KitDeleteFont(gCanvas.font);
  gCanvas.font = KitCreateFont(gCanvas.name, gCanvas.height, gCanvas.bold);
}

// Grey map (already stored) -> edge map: a blur that doubles, then three that grow by half.
void BuildEdgeMap(uint8_t* grey, uint8_t* edge, int width, int height) {
  std::fill(gEdgeWork.begin(), gEdgeWork.begin() + width * height, 0);
  EdgeFilter3x3(grey, gEdgeWork.data(), width, 512, height);
  EdgeFilter3x3(gEdgeWork.data(), edge, width, 384, height);
  EdgeFilter3x3(edge, gEdgeWork.data(), width, 384, height);
  EdgeFilter3x3(gEdgeWork.data(), edge, width, 384, height);
}

// A source level as the atlas keeps it: 0 stays 0, else 4 x v, at most 255.
uint8_t AtlasLevel(int v) { return v == 0 ? 0 : static_cast<uint8_t>(std::min(255, 4 * v)); }

// Fills the grey map of a width x height cell from the glyph source. False when the character
// has nothing to render (the cell is then left as it was).
bool RenderGreyMap(uint32_t code, uint8_t* grey, int width, int height, int extraX, bool clear) {
  KitHandle font = gCanvas.font;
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
  gCanvas.name = std::string(sjisName);
  gCanvas.height = height;
  gCanvas.bold = bold;
  OpenCanvasFont();
}

void SetGlyphCanvasFontHeight(int height) {
  if (height == gCanvas.height && gCanvas.font >= 0) return;
  gCanvas.height = height;
  OpenCanvasFont();
}

int32_t GlyphCanvasFont() { return gCanvas.font; }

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
    if (!RenderGreyMap(code, grey, width, height, 2, true)) {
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
  uint8_t* grey = a.cells.data() + static_cast<size_t>(slot) * a.slotBytes;
  if (!RenderGreyMap(code, grey, a.cellWidth, a.cellHeight, 0, true)) return;
  BuildEdgeMap(grey, grey + a.cellWidth * a.cellHeight, a.cellWidth, a.cellHeight);
}

void BuildGlyphAtlas() {
  GlyphAtlas& a = gGlyphAtlas;
  if (a.slotBytes == 0) SetGlyphAtlasFont(a.fontName, a.size, a.textOutMode);
  a.cells.assign(static_cast<size_t>(kGlyphSlotCount) * a.slotBytes, 0);
  // Sizes are points; every display counts as 96 dots per inch, where a point is 4/3 pixel.
  SetGlyphCanvasFont(a.fontName, -KitPointsToPixels(a.size), gSettings[kSettingBold] != 0);
  for (uint32_t c = 0x20; c <= 0x7E; ++c) RenderGlyph(c, 0);
  for (uint32_t c = 0xA1; c <= 0xDF; ++c) RenderGlyph(c, 0);
  for (uint32_t lead = 0x81; lead <= 0xEF; ++lead) {
    if (lead == 0xA0) lead = 0xE0;
    for (uint32_t trail = 0x40; trail <= 0xFC; ++trail)
      if (trail != 0x7F) RenderGlyph(lead << 8 | trail, 0);
  }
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

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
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
  std::string path = GlyphCachePath();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t header[kGlyphCacheHeaderBytes];
  uint8_t expected[kGlyphCacheHeaderBytes];
  MakeCacheHeader(expected);
  size_t slotsBytes = static_cast<size_t>(kGlyphSlotCount) * a.slotBytes;
  struct stat st {};
  // The name compares as a C string of at most 120 bytes; the reserved bytes are not looked at.
  bool fits = ReadAll(fd, header, sizeof header) && header[0] == expected[0] && header[1] == expected[1] &&
              strncmp(reinterpret_cast<const char*>(header + 2), reinterpret_cast<const char*>(expected + 2),
                      kGlyphCacheNameBytes) == 0 &&
              fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) == kGlyphCacheHeaderBytes + slotsBytes;
  if (fits) {
    std::vector<uint8_t> cells(slotsBytes);
    fits = ReadAll(fd, cells.data(), cells.size());
    if (fits) a.cells = std::move(cells);
  }
  close(fd);
  return fits;
}

bool WriteGlyphAtlasCache() {
  const GlyphAtlas& a = gGlyphAtlas;
  if (a.slotBytes == 0 || a.cells.size() != static_cast<size_t>(kGlyphSlotCount) * a.slotBytes) return false;
  std::string path = GlyphCachePath();
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  uint8_t header[kGlyphCacheHeaderBytes];
  MakeCacheHeader(header);
  bool ok = fchmod(fd, 0644) == 0 && WriteAll(fd, header, sizeof header) &&
            WriteAll(fd, a.cells.data(), a.cells.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

void PrepareGlyphAtlas() {
  if (!LoadGlyphAtlasCache()) BuildGlyphAtlas();
}
int32_t gPendingAutoWait = 0;
uint32_t gCurrentTextColour = 0;
int32_t gCtrlSkip = 0;
int32_t gSkipRequested = 0;
int32_t gNamePlateState = 0;
std::string SubstituteNames(std::string_view text) { return std::string(text); }
void SetAutoWait(int32_t n) {
  if (gAutoMode != 0) gAutoCountdown = (n / 15 + 5) * (gAutoMode + 1);
}
void SetNamePlate(const std::string&, uint32_t) {}
