// system_fixture.h -- the engine on the headless kit in a private game folder whose picture volume
// the test writes (panel and button pictures), with scripts and definition texts given as text.
#pragma once
#include <unistd.h>

#include <string>
#include <vector>

#include "../fixtures/input_harness.h"
#include "archive/ArchiveWriter.h"
#include "archive/File.h"
#include "archive/Keys.h"
#include "archive/PictureWriter.h"
#include "core/ConfigFile.h"
#include "game/Init.h"
#include "kit/Draw.h"
#include "kit/Backend.h"
#include "kit/Font.h"
#include "kit/Headless.h"
#include "kit/KitKeyInput.h"
#include "kit/Registry.h"
#include "present/Graph.h"
#include "present/Makescr.h"
#include "present/Win.h"
#include "screens/System.h"
#include "screens/System_state.h"

// A picture entry of w x h pixels, all (r, g, b), opaque.
inline ArchiveInput SolidPicture(const std::string& name, int w, int h, uint32_t rgb) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = rgb & 0xFF;
    px[i + 1] = (rgb >> 8) & 0xFF;
    px[i + 2] = (rgb >> 16) & 0xFF;
    px[i + 3] = 0xFF;
  }
  return {name, EncodeArchiveImage(px.data(), w, h, 0x40)};
}

class SystemTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(chdir(root_.c_str()), 0);
    gRegistryKey = "TolvTest";
    gRegistrySection = "Game";
    gGameConfig[kC_Pitch] = 16;  // panel text pitch
    for (int i = 0; i < 4; ++i) gPlayerNames[i] = gDefaultPlayerNames[i] = Utf8ToSjis(kDefaults[i]);
    KitHeadlessSetDesktopSize(1920, 1080);
    KitHeadlessSetModeFailures(nullptr, nullptr);
    Pictures({});
  }

  void TearDown() override {
    if (gConfirmPanelType != kConfirmNone) CloseConfirmPanel();
    CloseSystemMenu();
    KitInitKeyInput();
    KitHeadlessSetDesktopSize(1920, 1080);
    KitHeadlessSetModeFailures(nullptr, nullptr);
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    InputTest::TearDown();
  }

  // The game screen and the framebuffer at w x h.
  void GameSize(int w, int h) {
    gGameWidth = gGraphWidth = gWindowWidth = w;
    gGameHeight = gGraphHeight = gWindowHeight = h;
    ASSERT_EQ(KitSetGraphicsMode(w, h, 32, 60), 0);
  }

  // Picture volume 0 with these entries (and an empty script volume), directories read.
  void Pictures(const std::vector<ArchiveInput>& entries) {
    std::string error;
    std::vector<uint8_t> start = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    ASSERT_TRUE(WriteScriptVolume("tv_scr.tvx", {{"_dummy", start}}, kDefaultScriptKey, &error)) << error;
    ASSERT_TRUE(WriteArchive("tv_gra.tvx", ArchiveFamily::Picture, entries, kDefaultScriptKey, &error)) << error;
    ASSERT_EQ(LoadArchiveDirectories(), 0);
  }

  // A definition text whose string table holds these lines (UTF-8), loadable by name.
  void Definition(const std::string& upperName, const std::vector<std::string>& lines) {
    std::vector<std::string> strings;
    for (const std::string& l : lines) strings.push_back(Utf8ToSjis(l));
    scripts[upperName] = BuildScriptImage({0}, {}, strings, {}, static_cast<uint16_t>(lines.size()));
  }

  // The panel of the sample game: 400 x 200, buttons of 120 x 40, on an 800 x 600 screen.
  void PanelPictures(bool withBackdrop = false) {
    std::vector<ArchiveInput> p = {
        SolidPicture("sys_panel", 400, 200, 0x204060), SolidPicture("sys_panel_o1", 120, 40, 0x00FF00),
        SolidPicture("sys_panel_o2", 120, 40, 0x00C000), SolidPicture("sys_panel_y1", 120, 40, 0x0000FF),
        SolidPicture("sys_panel_y2", 120, 40, 0x0000C0), SolidPicture("sys_panel_n1", 120, 40, 0xFF0000),
        SolidPicture("sys_panel_n2", 120, 40, 0xC00000), SolidPicture("mark", 30, 20, 0xFFFF00),
    };
    if (withBackdrop) p.push_back(SolidPicture("sys_panel_back", 800, 600, 0x101010));
    Pictures(p);
  }

  // Framebuffer pixel (x, y) as 0xRRGGBB, from the frame being drawn.
  static uint32_t At(int x, int y) {
    const KitFrame f = KitFramebuffer();
    const uint8_t* p = f.pixels + (size_t(y) * f.width + x) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }

  static std::string NameInIni(int n) {
    return SjisToUtf8(RegistryReadString("Software\\TolvTest", "Game", "NAME" + std::to_string(n), "-"));
  }

  static constexpr const char* kDefaults[4] = {"ゆうき", "はるか", "みなと", "あおい"};
  std::string oldCwd_;
};
