// The glyph atlas: slot numbering, the edge filter, glyph placement and the cache file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/Sandbox.h"
#include "core/Global.h"
#include "core/Sjis.h"
#include "kit/Draw.h"
#include "kit/Font.h"
#include "present/Text.h"
#include "present/Text_state.h"

namespace {

namespace fs = std::filesystem;

TEST(GlyphAtlas, SlotOfEachCode) {
  struct Case {
    uint32_t code;
    int slot;
  } cases[] = {
      {0x20, 0},      {0x41, 33},     {0x7F, 95},      {0xA1, 129},     {0xDF, 191},
      {0x8140, 192},  {0x817F, 255},  {0x81FC, 380},   {0x8240, 381},   {0x82A0, 477},  // あ
      {0x889F, 1610},                                                                  // 亜
      {0x9FFC, 30 * 189 + 188 + 192}, {0xE040, 6051},  // 漾 follows the last of 0x9F
      {0xEFFC, 9074},
      // No slot: controls, lead bytes alone, trails out of range, leads 0xA0-0xDF and 0xF0 on.
      {0x1F, -1},     {0x00, -1},     {0xE0, -1},      {0xFC, -1},      {0x813F, -1},
      {0x81FD, -1},   {0xA040, -1},   {0xDF40, -1},    {0xF040, -1},    {0x10000 + 0x8140, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(GlyphSlot(c.code), c.slot) << std::hex << c.code;
  // Every double-byte slot agrees with the cell formula 192 + lead x 189 + trail - base.
  std::vector<int> seen(kGlyphSlotCount, 0);
  for (uint32_t lead = 0x81; lead <= 0xEF; ++lead) {
    if (lead == 0xA0) lead = 0xE0;
    for (uint32_t trail = 0x40; trail <= 0xFC; ++trail) {
      int slot = GlyphSlot(lead << 8 | trail);
      int base = lead <= 0x9F ? 24445 : 36541;
      ASSERT_EQ(slot, static_cast<int>(192 + lead * 189 + trail) - base);
      ASSERT_LT(slot, kGlyphSlotCount);
      ++seen[slot];
    }
  }
  for (uint32_t c = 0x20; c <= 0xDF; ++c) ++seen[GlyphSlot(c)];
  EXPECT_EQ(std::count(seen.begin(), seen.begin() + 9075, 1), 9075) << "slots 0-9074 each taken once";
  EXPECT_EQ(std::count(seen.begin() + 9075, seen.end(), 0), kGlyphSlotCount - 9075);
}

TEST(GlyphAtlas, EdgeFilterKnownAnswers) {
  // Weight 2048 leaves the neighbourhood sum itself: corners count half (rounded down), sides
  // once, the centre twice.
  struct Single {
    int x, y, value, expected;
  } singles[] = {
      {0, 0, 7, 3}, {2, 0, 7, 3}, {0, 2, 7, 3}, {2, 2, 7, 3},  // corners: 7 >> 1
      {1, 0, 7, 7}, {0, 1, 7, 7}, {2, 1, 7, 7}, {1, 2, 7, 7},  // sides
      {1, 1, 7, 14},                                           // centre
      {1, 1, 200, 255},                                        // saturates
  };
  for (const Single& s : singles) {
    uint8_t src[9] = {}, dst[9];
    std::fill(std::begin(dst), std::end(dst), 0xAA);
    src[s.y * 3 + s.x] = static_cast<uint8_t>(s.value);
    EdgeFilter3x3(src, dst, 3, 2048, 3);
    EXPECT_EQ(dst[4], s.expected) << s.x << "," << s.y;
    for (int i = 0; i < 9; ++i)
      if (i != 4) {
        EXPECT_EQ(dst[i], 0xAA) << "border pixel " << i << " is not written";
      }
  }
  // A flat area of 100: the sum is 8 x 100, so weight 512 doubles it and 384 grows it by half.
  struct Flat {
    int value, weight, expected;
  } flats[] = {{100, 512, 200}, {100, 384, 150}, {100, 2048, 800 > 255 ? 255 : 800}, {1, 384, 1}, {200, 512, 255}};
  for (const Flat& f : flats) {
    std::vector<uint8_t> src(5 * 4, static_cast<uint8_t>(f.value)), dst(5 * 4, 0);
    EdgeFilter3x3(src.data(), dst.data(), 5, f.weight, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) {
        bool border = x == 0 || y == 0 || x == 4 || y == 3;
        EXPECT_EQ(dst[y * 5 + x], border ? 0 : f.expected) << f.value << "/" << f.weight << " at " << x << "," << y;
      }
  }
  // A non-square map: rows are `width` apart. One dot at (2, 1) of a 5 x 4 map.
  std::vector<uint8_t> src(20, 0), dst(20, 0);
  src[1 * 5 + 2] = 64;
  EdgeFilter3x3(src.data(), dst.data(), 5, 2048, 4);
  const uint8_t expected[20] = {0, 0,  0,   0,  0,   //
                                0, 64, 128, 64, 0,   //
                                0, 32, 64,  32, 0,   //
                                0, 0,  0,   0,  0};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(dst[i], expected[i]) << i;
}

// A fresh atlas in memory (no file) with the given font, rendered slot by slot.
void FreshAtlas(const char* font, int size, int textOutMode) {
  SetGlyphAtlasFont(font, size, textOutMode);
  gGlyphAtlas.cells.assign(static_cast<size_t>(kGlyphSlotCount) * gGlyphAtlas.slotBytes, 0);
  SetGlyphCanvasFont(font, -KitPointsToPixels(size), 0);
}

struct Box {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // inclusive
  bool empty() const { return right < 0; }
};
Box InkBox(const uint8_t* map, int w, int h) {
  Box b;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (map[y * w + x]) b.left = std::min(b.left, x), b.right = std::max(b.right, x),
                          b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
  return b;
}

TEST(GlyphAtlas, GlyphsLandInTheirSlotAtTheOutlinePlace) {
  FreshAtlas("IPAGothic", 24, 0);
  const GlyphAtlas& a = gGlyphAtlas;
  EXPECT_EQ(a.cellWidth, 36);
  EXPECT_EQ(a.cellHeight, 44);
  EXPECT_EQ(a.slotBytes, 3168);
  KitFontMetrics m{};
  ASSERT_EQ(KitGetFontMetrics(GlyphCanvasFont(), &m), 0);
  for (uint32_t code : {uint32_t{'A'}, uint32_t{'g'}, uint32_t{0x82A0}, uint32_t{0xE040}, uint32_t{0xB1}}) {
    RenderGlyph(code, 0);
    const uint8_t* grey = a.cells.data() + static_cast<size_t>(GlyphSlot(code)) * a.slotBytes;
    const uint8_t* edge = grey + a.cellWidth * a.cellHeight;
    KitGlyphBitmap g;
    ASSERT_GT(KitGetGlyphBitmap(GlyphCanvasFont(), code, &g), 0);
    // Every outline level v lands as min(255, 4v) at (originX + column, ascent - originY + 2 + row).
    for (int y = 0; y < a.cellHeight; ++y)
      for (int x = 0; x < a.cellWidth; ++x) {
        int gx = x - g.originX, gy = y - (m.ascent - g.originY + 2);
        int v = gx >= 0 && gy >= 0 && gx < g.blackBoxX && gy < g.blackBoxY ? g.levels[gy * g.pitch + gx] : 0;
        ASSERT_EQ(grey[y * a.cellWidth + x], std::min(255, 4 * v)) << std::hex << code << std::dec << " " << x << "," << y;
      }
    // The edge map is a halo: it covers the ink and reaches beyond it on every side (on the left
    // only down to column 1: glyphs start at the cell's edge, and the border stays empty).
    Box gb = InkBox(grey, a.cellWidth, a.cellHeight), eb = InkBox(edge, a.cellWidth, a.cellHeight);
    ASSERT_FALSE(gb.empty());
    EXPECT_EQ(eb.left, std::max(1, gb.left - 4));
    EXPECT_LT(eb.top, gb.top);
    EXPECT_GT(eb.right, gb.right);
    EXPECT_GT(eb.bottom, gb.bottom);
  }
  // Only the rendered slots hold anything.
  for (int slot = 0; slot < kGlyphSlotCount; ++slot) {
    const uint8_t* p = a.cells.data() + static_cast<size_t>(slot) * a.slotBytes;
    bool inked = std::any_of(p, p + a.slotBytes, [](uint8_t v) { return v != 0; });
    bool rendered = slot == GlyphSlot('A') || slot == GlyphSlot('g') || slot == 477 || slot == 6051 ||
                    slot == GlyphSlot(0xB1);
    ASSERT_EQ(inked, rendered) << slot;
  }
  // A blank, a code the font lacks and a code without a slot change nothing.
  std::vector<uint8_t> before = a.cells;
  for (uint32_t code : {uint32_t{' '}, uint32_t{0x8140}, uint32_t{0x85A0}, uint32_t{0xF040}, uint32_t{0x1F}}) RenderGlyph(code, 0);
  EXPECT_TRUE(before == a.cells);
}

TEST(GlyphAtlas, TextOutModeAndSmallGlyphs) {
  FreshAtlas("IPAGothic", 24, 1);
  const GlyphAtlas& a = gGlyphAtlas;
  RenderGlyph(0x82A0, 0);
  const uint8_t* grey = a.cells.data() + 477u * a.slotBytes;
  // Text output: the character at the cell's top-left, baseline at the ascent, levels x 4 capped.
  std::vector<uint8_t> canvas(a.cellWidth * a.cellHeight, 0);
  KitRenderText(GlyphCanvasFont(), "\x82\xA0", canvas.data(), a.cellWidth, a.cellHeight);
  for (size_t i = 0; i < canvas.size(); ++i) ASSERT_EQ(grey[i], canvas[i] ? std::min(255, 4 * canvas[i]) : 0) << i;

  // A small glyph goes to its own buffer in a cell of (s + 12) x (s + 20), 2 pixels further right.
  gGlyphAtlas.textOutMode = 0;
  const int s = 18, w = s + 12, h = s + 20;
  std::fill(gSmallGlyph.begin(), gSmallGlyph.end(), 0x55);
  RenderGlyph('L', s);
  KitGlyphBitmap g;
  KitFontMetrics m{};
  ASSERT_GT(KitGetGlyphBitmap(GlyphCanvasFont(), 'L', &g), 0);
  KitGetFontMetrics(GlyphCanvasFont(), &m);
  EXPECT_NEAR(m.height, s, 1) << "the size is the canvas font's cell height";
  Box b = InkBox(gSmallGlyph.data(), w, h);
  EXPECT_EQ(b.left, g.originX + 2);
  EXPECT_EQ(b.top, m.ascent - g.originY + 2);
  EXPECT_FALSE(InkBox(gSmallGlyph.data() + w * h, w, h).empty()) << "edge map follows the grey map";
  EXPECT_TRUE(std::all_of(gSmallGlyph.begin() + 2 * w * h, gSmallGlyph.end(), [](uint8_t v) { return v == 0; }));
  // A blank leaves an empty small glyph, not the previous character.
  RenderGlyph(' ', s);
  EXPECT_TRUE(std::all_of(gSmallGlyph.begin(), gSmallGlyph.end(), [](uint8_t v) { return v == 0; }));
  // The height stays with the canvas afterwards.
  EXPECT_NEAR(m.height, s, 1);
  RenderGlyph('L', 0);
  KitGetFontMetrics(GlyphCanvasFont(), &m);
  EXPECT_NEAR(m.height, s, 1);
}

// Every cell as the engine shows it: a loaded cache's read (or rendered) as it is first used.
std::vector<uint8_t> ShownCells() {
  std::vector<uint8_t> all;
  for (int slot = 0; slot < kGlyphSlotCount; ++slot) {
    const uint8_t* cell = GlyphAtlasCell(slot);
    all.insert(all.end(), cell, cell + gGlyphAtlas.slotBytes);
  }
  return all;
}

// A private working folder for the cache file.
class AtlasCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    gCurrentDir = dir_;
    gSettings[kG_Bold] = 0;
  }
  void TearDown() override { gCurrentDir.clear(); }
  std::string path() const { return dir_ + "/_FONTSET.TVX"; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }
  TempFolder folder_{"atlas-test"};
  std::string dir_ = folder_.path().string();
};

TEST_F(AtlasCache, BuildWritesHeaderAndSlotsAndStartUpReusesThem) {
  SetGlyphAtlasFont("IPAGothic", 10, 0);
  BuildGlyphAtlas();
  const size_t slotBytes = 2 * 22 * 30;
  std::vector<uint8_t> file = ReadBytes(path());
  ASSERT_EQ(file.size(), 128 + kGlyphSlotCount * slotBytes);
  EXPECT_EQ(file[0], 22);
  EXPECT_EQ(file[1], 30);
  EXPECT_EQ(std::string(file.begin() + 2, file.begin() + 11), "IPAGothic");
  EXPECT_TRUE(std::all_of(file.begin() + 11, file.begin() + 128, [](uint8_t v) { return v == 0; }));
  EXPECT_TRUE(std::equal(gGlyphAtlas.cells.begin(), gGlyphAtlas.cells.end(), file.begin() + 128));
  EXPECT_EQ(Entries(), std::vector<std::string>{"_FONTSET.TVX"}) << "no temporary file left";
  // Slots: あ inked, the never-rendered tail and trail 0x7F empty.
  auto slotInked = [&](int slot) {
    auto p = file.begin() + 128 + slot * slotBytes;
    return std::any_of(p, p + slotBytes, [](uint8_t v) { return v != 0; });
  };
  EXPECT_TRUE(slotInked(477));
  EXPECT_TRUE(slotInked(GlyphSlot('~')));
  EXPECT_FALSE(slotInked(GlyphSlot(0x7F)));
  EXPECT_FALSE(slotInked(GlyphSlot(0x827F)));
  EXPECT_FALSE(slotInked(9075));

  std::vector<uint8_t> built = gGlyphAtlas.cells;
  struct Case {
    const char* what;
    const char* font;
    int size;
    int change;  // 0 none, 1 cut a byte, 2 add a byte, 3 reserved bytes, 4 cut to the header
    bool reused;
  } cases[] = {
      {"same font and size", "IPAGothic", 10, 0, true},
      {"reserved bytes are not examined", "IPAGothic", 10, 3, true},
      {"another font", "IPAPGothic", 10, 0, false},
      {"a name that only starts alike", "IPAGothic2", 10, 0, false},
      {"another size", "IPAGothic", 11, 0, false},
      {"one byte short", "IPAGothic", 10, 1, false},
      {"one byte long", "IPAGothic", 10, 2, false},
      {"header only", "IPAGothic", 10, 4, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = file;
    if (c.change == 1) f.pop_back();
    if (c.change == 2) f.push_back(0);
    if (c.change == 3) std::fill(f.begin() + 122, f.begin() + 128, 0x5A);
    if (c.change == 4) f.resize(128);
    WriteBytes(path(), f);
    SetGlyphAtlasFont(c.font, c.size, 0);
    gGlyphAtlas.cells.clear();
    EXPECT_EQ(LoadGlyphAtlasCache(), c.reused) << c.what;
    if (c.reused) {
      EXPECT_TRUE(ShownCells() == built) << c.what;
    } else {
      EXPECT_TRUE(gGlyphAtlas.cells.empty()) << c.what;
    }
  }
  fs::remove(path());
  SetGlyphAtlasFont("IPAGothic", 10, 0);
  EXPECT_FALSE(LoadGlyphAtlasCache()) << "missing file";
}

TEST_F(AtlasCache, LongNamesCompareInTheirFirst120Bytes) {
  std::string longName(130, 'F');
  SetGlyphAtlasFont(longName, 4, 0);
  gGlyphAtlas.cells.assign(static_cast<size_t>(kGlyphSlotCount) * gGlyphAtlas.slotBytes, 7);
  ASSERT_TRUE(WriteGlyphAtlasCache());
  std::vector<uint8_t> file = ReadBytes(path());
  EXPECT_EQ(std::string(file.begin() + 2, file.begin() + 122), std::string(120, 'F'));
  EXPECT_EQ(file[122], 0) << "the name stops at 120 bytes";
  SetGlyphAtlasFont(std::string(120, 'F') + "other", 4, 0);
  EXPECT_TRUE(LoadGlyphAtlasCache());
  SetGlyphAtlasFont(std::string(119, 'F'), 4, 0);
  EXPECT_FALSE(LoadGlyphAtlasCache());
}

TEST_F(AtlasCache, RebuildReplacesTheFileAtomically) {
  // An old cache for another font: start-up rebuilds and replaces it by rename, so a reader of the
  // old file keeps the old bytes and the folder holds only the new file.
  SetGlyphAtlasFont("IPAPGothic", 6, 0);
  gGlyphAtlas.cells.assign(static_cast<size_t>(kGlyphSlotCount) * gGlyphAtlas.slotBytes, 0x33);
  ASSERT_TRUE(WriteGlyphAtlasCache());
  std::ifstream old(path(), std::ios::binary);
  SetGlyphAtlasFont("IPAGothic", 6, 0);
  PrepareGlyphAtlas();
  while (RenderGlyphAtlasAhead(1000)) {
  }
  std::vector<uint8_t> now = ReadBytes(path());
  ASSERT_EQ(now.size(), 128 + kGlyphSlotCount * static_cast<size_t>(gGlyphAtlas.slotBytes));
  EXPECT_EQ(std::string(now.begin() + 2, now.begin() + 12), std::string("IPAGothic\0", 10));
  EXPECT_NE(now[128 + 3000], 0x33);
  old.seekg(128 + 3000);
  EXPECT_EQ(old.get(), 0x33) << "the old file was replaced, not rewritten in place";
  EXPECT_EQ(Entries(), std::vector<std::string>{"_FONTSET.TVX"});
  // A write that cannot be renamed into place leaves the old file and no temporary file.
  fs::remove(path());
  fs::create_directory(path());
  EXPECT_FALSE(WriteGlyphAtlasCache());
  EXPECT_TRUE(fs::is_directory(path()));
  EXPECT_EQ(Entries(), std::vector<std::string>{"_FONTSET.TVX"});
}

// A loaded cache is read a cell at a time as the glyphs are first shown. A backup tool that cuts
// the file, adds to it or copies other bytes over it in place while the game runs changes nothing
// shown: the cells read stay, the others are rendered as the file had them, and nothing crashes.
// What is not a regular file is no cache at all.
TEST_F(AtlasCache, WhatIsDoneToTheLoadedFileChangesNothingShown) {
  SetGlyphAtlasFont("IPAGothic", 6, 0);
  BuildGlyphAtlas();
  const std::vector<uint8_t> file = ReadBytes(path());
  const std::vector<uint8_t> built(file.begin() + 128, file.end());
  const size_t slotBytes = static_cast<size_t>(gGlyphAtlas.slotBytes);
  const int32_t image = KitCreateSoftImage(64, 64);
  auto shown = [&](uint32_t code) {
    const auto at = built.begin() + static_cast<ptrdiff_t>(GlyphSlot(code) * slotBytes);
    return std::equal(at, at + static_cast<ptrdiff_t>(slotBytes), GlyphAtlasCell(GlyphSlot(code)));
  };
  struct Change {
    const char* what;
    std::ios::openmode mode;
    std::string bytes;  // written in place
  } changes[] = {
      {"cut", std::ios::trunc, ""},
      {"cut to the header", std::ios::trunc, std::string(file.begin(), file.begin() + 128)},
      {"grown", std::ios::ate, "more"},
      {"other bytes of the same length", std::ios::trunc, std::string(file.size(), '\x11')},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    WriteBytes(path(), file);
    // Written a while ago: a write now leaves another time, even within the clock's tick.
    fs::last_write_time(path(), fs::last_write_time(path()) - std::chrono::hours(1));
    gGlyphAtlas.cells.clear();
    ASSERT_TRUE(LoadGlyphAtlasCache());
    DrawAtlasGlyphToSoftImage(0x82A0, 0xFFFFFF, 0, image, 0);  // あ, read from the file
    {
      // In place, as `cp` or a sync tool writes: the same file, cut, longer or with other bytes.
      std::ofstream out(path(), std::ios::binary | std::ios::in | std::ios::out | c.mode);
      out << c.bytes;
    }
    DrawAtlasGlyphToSoftImage(0x82A2, 0xFFFFFF, 0, image, 0);  // い, never read
    EXPECT_TRUE(shown(0x82A0));
    EXPECT_TRUE(shown(0x82A2));
    EXPECT_TRUE(ShownCells() == built);
  }
  KitDeleteSoftImage(image);
  for (const char* kind : {"fifo", "folder"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(path());
    if (kind[0] == 'f' && kind[1] == 'i') {
      ASSERT_EQ(mkfifo(path().c_str(), 0600), 0);
    } else {
      fs::create_directory(path());
    }
    gGlyphAtlas.cells.clear();
    EXPECT_FALSE(LoadGlyphAtlasCache()) << "refused at once, without waiting for a writer";
  }
}

}  // namespace

// Without a cache, start-up renders a cell when it is first drawn and the rest a little at a
// time; the cache file appears only once every cell is rendered, and holds what a full build
// writes. Any cell, drawn early or rendered ahead, equals the full build's.
TEST_F(AtlasCache, FreshAtlasRendersOnFirstUseAndWritesTheCacheWhenComplete) {
  SetGlyphAtlasFont("IPAGothic", 8, 0);
  BuildGlyphAtlas();
  const std::vector<uint8_t> built = ReadBytes(path());
  const size_t slotBytes = static_cast<size_t>(gGlyphAtlas.slotBytes);
  fs::remove(path());
  gGlyphAtlas.cells.clear();

  PrepareGlyphAtlas();
  ASSERT_EQ(gGlyphAtlas.cells.size(), kGlyphSlotCount * slotBytes);
  EXPECT_FALSE(fs::exists(path()));
  KitHandle image = KitCreateSoftImage(40, 40);
  KitFillSoftImage(image, 0, 0, 0, 0);
  const uint32_t a = 0x82A0;  // あ, drawn before anything was rendered ahead
  DrawAtlasGlyphToSoftImage(a, 0xFFFFFFFFu, 0, image, 0);
  KitDeleteSoftImage(image);
  const size_t at = static_cast<size_t>(GlyphSlot(a)) * slotBytes;
  EXPECT_TRUE(std::equal(gGlyphAtlas.cells.begin() + at, gGlyphAtlas.cells.begin() + at + slotBytes,
                         built.begin() + 128 + at));
  ASSERT_TRUE(RenderGlyphAtlasAhead(0)) << "a few cells a call";
  EXPECT_FALSE(fs::exists(path())) << "no cache file before the atlas is complete";
  int calls = 1;
  while (RenderGlyphAtlasAhead(0)) ++calls;
  EXPECT_GT(calls, 100);
  EXPECT_TRUE(ReadBytes(path()) == built);
  EXPECT_TRUE(gGlyphAtlas.cells == std::vector<uint8_t>(built.begin() + 128, built.end()));
  EXPECT_FALSE(RenderGlyphAtlasAhead(0));
}
