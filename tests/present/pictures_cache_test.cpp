// The image cache: lookup, ring order, budget eviction, tint and its flush; the graph rebuild.
#include <string>

#include "../fixtures/pictures_fixture.h"
#include "present/Graph_state.h"

namespace {

class PictureCache : public PictureGame {
 protected:
  // Tiny pictures P0..P59 (1 x 1, their index in blue) and one 800 x 600 picture per name BIG0..BIG24.
  void SmallAndBig(int big) {
    std::vector<ArchiveInput> entries;
    for (int i = 0; i < 60; i++)
      entries.push_back({"P" + std::to_string(i), PictureEntry(SolidPixels(1, 1, uint8_t(i), 0, 0), 1, 1)});
    const Bytes large = PictureEntry(SolidPixels(800, 600, 1, 2, 3), 800, 600);
    for (int i = 0; i < big; i++) entries.push_back({"BIG" + std::to_string(i), large});
    Pictures(entries);
  }
  static bool Live(KitHandle image) { return KitGetSoftImageSize(image, nullptr, nullptr) == 0; }
};

TEST_F(PictureCache, LookupAndRingOrder) {
  SmallAndBig(0);
  int w = -7, h = -7;
  KitHandle first = LoadImageCached("P0", &w, &h);
  ASSERT_NE(first, -1);
  EXPECT_EQ(w * 10 + h, 11);
  EXPECT_EQ(LoadImageCached("P0", nullptr, nullptr), first);  // decoded once
  EXPECT_NE(LoadImageCached("p0", nullptr, nullptr), first);  // names compare byte for byte
  for (int i = 1; i < 49; i++) ASSERT_NE(LoadImageCached("P" + std::to_string(i), nullptr, nullptr), -1);
  EXPECT_EQ(gImageCache.count, 50);
  EXPECT_EQ(gImageCache.next, 0);
  // The 51st picture replaces the oldest (P0); every other one is still found.
  std::vector<KitHandle> kept;
  for (int i = 1; i < 49; i++) kept.push_back(LoadImageCached("P" + std::to_string(i), nullptr, nullptr));
  KitHandle lower = LoadImageCached("p0", nullptr, nullptr);
  ASSERT_NE(LoadImageCached("P50", nullptr, nullptr), -1);
  EXPECT_FALSE(Live(first));
  EXPECT_EQ(gImageCache.next, 1);
  EXPECT_EQ(gImageCache.count, 50);
  for (int i = 1; i < 49; i++) EXPECT_EQ(LoadImageCached("P" + std::to_string(i), nullptr, nullptr), kept[i - 1]);
  EXPECT_EQ(LoadImageCached("p0", nullptr, nullptr), lower);

  // A missing picture: -1, out values untouched, nothing stored.
  w = h = -7;
  EXPECT_EQ(LoadImageCached("NOPE", &w, &h), -1);
  EXPECT_EQ(w + h, -14);
  EXPECT_EQ(gImageCache.next, 1);
  // The empty name flushes everything and leaves the out values alone.
  EXPECT_EQ(LoadImageCached("", &w, &h), -1);
  EXPECT_EQ(w + h, -14);
  EXPECT_EQ(gImageCache.count + gImageCache.next + gImageCache.totalKb, 0);
  EXPECT_FALSE(Live(lower));
}

TEST_F(PictureCache, BudgetEvictsTheOldest) {
  SmallAndBig(23);
  struct Case {
    int g64;
    int fitting;  // 800 x 600 pictures held before the next load evicts
  };
  for (const Case c : {Case{0, 22}, Case{1, 11}}) {
    SCOPED_TRACE(c.g64);
    FlushGraphics(0);
    gSettings[kG_SmallImageCache] = c.g64;
    std::vector<KitHandle> loaded;
    for (int i = 0; i < c.fitting; i++) loaded.push_back(LoadImageCached("BIG" + std::to_string(i), nullptr, nullptr));
    EXPECT_EQ(gImageCache.totalKb, 1875 * c.fitting);
    EXPECT_TRUE(Live(loaded[0]));
    // Over the budget now: the next load first drops BIG0, then stores its picture.
    ASSERT_NE(LoadImageCached("BIG" + std::to_string(c.fitting), nullptr, nullptr), -1);
    EXPECT_FALSE(Live(loaded[0]));
    EXPECT_TRUE(Live(loaded[1]));
    EXPECT_EQ(gImageCache.count, c.fitting);
    EXPECT_EQ(gImageCache.totalKb, 1875 * c.fitting);
    EXPECT_EQ(gImageCache.name[0], "BIG1");
  }
}

TEST_F(PictureCache, TintAndItsFlush) {
  Bytes px = SolidPixels(2, 1, 30, 60, 90, 77);
  Pictures({{"T", PictureEntry(px, 2, 1)}, {"PART", PictureEntry(px, 2, 1)}});
  static int characterFlushes;
  characterFlushes = 0;
  RegisterGraphRebuildHook(kEmptyCharacterCaches, [] { characterFlushes++; });

  KitHandle plain = LoadImageCached("T", nullptr, nullptr);
  ASSERT_EQ(AcquireBgPart("PART"), 0);
  struct Case {
    int32_t tint;
    uint32_t pixel;  // 0xAARRGGBB
  };
  const Case cases[] = {
      {0x00FFFFFF, 0x4D3B3B3B},  // grey: (30 + 60 + 90) / 3 = 60, 60 x 255 >> 8 = 59
      {0x01FF8080, 0x4D591E0F},  // multiply: B 30 x 128 >> 8, G 60 x 128 >> 8, R 90 x 255 >> 8
      {0x02123456, 0x4D5A3C1E},  // other modes change nothing
  };
  int flushes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tint);
    gSystemVars[kS_LoadTint] = c.tint;
    KitHandle a = LoadImageCached("T", nullptr, nullptr);
    EXPECT_EQ(characterFlushes, ++flushes);  // the change emptied the scene's caches
    EXPECT_FALSE(Live(plain));
    EXPECT_EQ(gBgParts[0].name, "");
    KitHandle b = LoadImageCached("T", nullptr, nullptr);  // decoded anew, never found by name
    EXPECT_EQ(characterFlushes, flushes);
    ASSERT_NE(a, -1);
    EXPECT_NE(a, b);
    EXPECT_EQ(gImageCache.name[0], kTintedImageName);
    EXPECT_EQ(gImageCache.name[1], kTintedImageName);
    EXPECT_EQ(SoftAt(a, 1, 0), c.pixel);
    plain = b;
  }
  gSystemVars[kS_LoadTint] = 0;  // back to no tint: flushed again, then cached by name
  KitHandle again = LoadImageCached("T", nullptr, nullptr);
  EXPECT_EQ(characterFlushes, flushes + 1);
  EXPECT_EQ(SoftAt(again, 0, 0), 0x4D5A3C1Eu);
  EXPECT_EQ(LoadImageCached("T", nullptr, nullptr), again);
}

// The rebuild remakes the scene: the background, its parts and the overlay come back from their
// names after every graph was deleted; hooks run in their steps.
TEST_F(PictureCache, RebuildRemakesTheScene) {
  Pictures({{"BASE", PictureEntry(SolidPixels(kW, kH, 0, 0, 200), kW, kH)},
            {"DOT", PictureEntry(SolidPixels(4, 4, 0, 200, 0), 4, 4)},
            {"VEIL", PictureEntry(SolidPixels(kW, kH, 200, 0, 0, 255), kW, kH)}});
  gBgSetLines = {"#ROOM", "BASE", "DOT,10,20"};
  static std::string order;
  order.clear();
  RegisterGraphRebuildHook(kRebuildInterfaceGraphs, [] { order += "i"; });
  RegisterGraphRebuildHook(kRebuildSceneCaches, [] { order += "c"; });
  RegisterGraphRebuildHook(kRebuildCharacters, [] { order += "s"; });
  RegisterGraphRebuildHook(kRebuildFace, [] { order += "f"; });
  RegisterGraphRebuildHook(kRebuildChoices, [] { order += "x"; });
  RegisterGraphRebuildHook(kRebuildConfirmPanel, [] { order += "p"; });
  RegisterGraphRebuildHook(kRebuildSaveScreen, [] { order += "v"; });

  ChangeBackground("#room", -1);
  gSystemVars[kS_OverlayDepth] = 2;
  ComposeFrame();
  EXPECT_EQ(At(11, 21), 0x00C800u);
  EXPECT_EQ(At(50, 50), 0xC80000u);

  struct Case {
    int mode, overlay, panel, scene;
    const char* hooks;
    bool drawn;
  };
  const Case cases[] = {
      {kModeMessage, kOverlayNone, 0, 1, "icsf", true},
      {kModeChoice, kOverlaySaveLoad, kConfirmExit, 1, "icpvsx", true},
      {kModeMessage, kOverlayNone, 0, 0, "ic", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hooks);
    SetOverlayGraphic(c.scene ? "" : "VEIL", -1);
    SetOverlayGraphic("VEIL", -1);
    gGameMode = c.mode;
    gOverlayScreen = c.overlay;
    gConfirmPanelType = c.panel;
    order.clear();
    RecreateAllGraphs(c.scene);
    EXPECT_EQ(order, c.hooks);
    ComposeFrame();
    gGameMode = kModeMessage;
    gOverlayScreen = kOverlayNone;
    ComposeFrame();
    if (c.drawn) {
      EXPECT_EQ(At(50, 50), 0x0000C8u);  // the overlay (depth 2) is back too
    } else {
      EXPECT_EQ(At(50, 50), 0x000000u);  // graphs gone, nothing remade
      EXPECT_EQ(gBgGraph, -1);
    }
    EXPECT_EQ(At(11, 21), c.drawn ? 0x0000C8u : 0u);
  }
  gConfirmPanelType = 0;
  // The kit's restore callback rebuilds with the scene (shown again first, as after a load: a
  // rebuild makes again only the background the frame showed).
  FlushGraphics(0);
  ChangeBackground("#room", -1);
  OnRestoreGraphics();
  SetOverlayGraphic("", -1);
  ComposeFrame();
  EXPECT_EQ(At(11, 21), 0x00C800u);
  EXPECT_EQ(At(50, 50), 0xC80000u);
}

}  // namespace
