// A private game folder with picture volumes written for the test, a small draw target, and the
// picture state of the engine put back to its start between tests.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/ArchiveWriter.h"
#include "archive/File.h"
#include "archive/Keys.h"
#include "archive/PictureWriter.h"
#include "core/Global.h"
#include "core/SetScript.h"
#include "game/Init.h"
#include "kit/Draw.h"
#include "kit/Kit.h"
#include "present/Graph.h"
#include "present/Makescr.h"

using Bytes = std::vector<uint8_t>;

// A picture of w x h pixels, all (b, g, r, a).
inline Bytes SolidPixels(int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
  Bytes px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = b, px[i + 1] = g, px[i + 2] = r, px[i + 3] = a;
  return px;
}

inline Bytes PictureEntry(const Bytes& px, int w, int h) { return EncodeArchiveImage(px.data(), w, h, 0x40); }

inline constexpr int kW = 80, kH = 60;  // the game screen of these tests

class PictureGame : public testing::Test {
 protected:

  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    std::string t = (std::filesystem::path(testing::TempDir()) / "pictures_XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    root_ = t;
    std::filesystem::create_directories(root_ / "config");
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ASSERT_EQ(chdir(root_.c_str()), 0);
    std::string error;
    Bytes start = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    ASSERT_TRUE(WriteScriptVolume("tv_scr.tvx", {{"_start", start}}, kDefaultScriptKey, &error)) << error;
    ASSERT_EQ(KitSetGraphicsMode(kW, kH, 32, 60), 0);
    ResetPictureState();
  }

  void TearDown() override {
    ResetPictureState();
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    std::filesystem::remove_all(root_);
  }

  static void ResetPictureState() {
    gSystemVars.fill(0);
    gSettings.fill(0);
    gGameWidth = kW;
    gGameHeight = kH;
    gGraphWidth = kW;
    gGraphHeight = kH;
    gScreenOffsetX = gScreenOffsetY = 0;
    gLetterboxFlags = 0;
    gGameMode = kModeMessage;
    gOverlayScreen = kOverlayNone;
    gConfirmPanelType = kConfirmNone;
    gSystemMenuType = kSystemMenuNone;
    gSkipMode = 0;
    gBlockingState = 0;
    gBgName.clear();
    gOverlayName.clear();
    gBgSetLines.clear();
    ClearGraphRebuildHooks();
    gPictureHooks = PictureHooks{};
    gComposeHooks = ComposeHooks{};
    gQuake = QuakeState{};
    // A loaded scene's MASK leaves a rule picture whose graph every rebuild would make again.
    gTransition = TransitionState{};
    ClearRuleImage();
    gImageCache.lastTint = 0;
    FlushGraphics(0);
    ClearBgZoomCache();
    AcquireBgPart("");
    KitDeleteAllGraphs();
    if (gBgFillImage != -1) KitDeleteSoftImage(gBgFillImage);
    gBgFillImage = gBgSoftImage = gBgGraph = gOverlayGraph = -1;
    gBgPartCount = 0;
    KitSetBlendMode(1, 255);
  }

  // Writes picture volume 0 with these entries and reads the directories.
  void Pictures(const std::vector<ArchiveInput>& entries) {
    std::string error;
    ASSERT_TRUE(WriteArchive("tv_gra.tvx", ArchiveFamily::Picture, entries, kDefaultScriptKey, &error))
        << error;
    ASSERT_EQ(LoadArchiveDirectories(), 0);
  }

  // Pixel (x, y) of the draw target as 0xRRGGBB.
  static uint32_t At(int x, int y) {
    const KitFrame f = KitFramebuffer();
    const uint8_t* p = f.pixels + (size_t(y) * f.width + x) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  // Pixel (x, y) of a soft image as 0xAARRGGBB.
  static uint32_t SoftAt(KitHandle image, int x, int y) {
    const uint8_t* p = KitGetSoftImagePixels(image) + size_t(y) * KitGetSoftImagePitch(image) + x * 4;
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }

  std::string oldCwd_;
  std::filesystem::path root_;
};
