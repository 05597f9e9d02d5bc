// LoadConfiguration: the working folder from the engine's registry key, the configuration file
// from that folder, and the player's values from the game's own key. Every test has a private
// XDG_CONFIG_HOME (the registry) and game folder, and returns to its starting folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/Sandbox.h"
#include "core/ConfigFile.h"
#include "core/Global.h"
#include "game/Init.h"
#include "game/Init_state.h"
#include "core/Sjis.h"
#include "kit/Registry.h"

namespace fs = std::filesystem;

namespace {

class LoadConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ok());
    root_ = sandbox_.root().string();
    fs::create_directory(root_ + "/game");

    // Every global the tests check is cleared first, so a value left by an earlier test cannot
    // pass for one just loaded.
    gGameDirOverride.clear();
    gGameConfig.fill(0);
    gSettings.fill(0);
    gSystemVars.fill(0);
    gGameWidth = gGameHeight = gGraphWidth = gGraphHeight = 0;
    gScreenMode = gNamesCustomised = gFullScreenWidth = gFullScreenHeight = 0;
    gFontPrimitive = gGlyphFontSize = 0;
    gConfigTitle.clear();
    gWindowCaption.clear();
    gRegistryKey.clear();
    gRegistrySection.clear();
    gDiscDir.clear();
    gGlyphFontName.clear();
    for (auto& n : gPlayerNames) n.clear();
  }

  // BuildConfigImage turns the text description into a binary image, which is then written into
  // the game folder. A build error fails the test with its message.
  void WriteConfig(const std::string& description, const std::string& name = "_CONFIG.TVX") {
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(BuildConfigImage(description, &image, &error)) << error;
    WriteBytes(root_ + "/game/" + name, image);
  }
  // GAME_SET_DIR is a Shift-JIS string under the engine's own key, and LoadConfiguration reads it
  // to choose the working folder.
  void SetGameDir(const std::string& sjisDir) {
    ASSERT_TRUE(RegistryWriteString("Software\\Quindarrow", "TOLV", "GAME_SET_DIR", sjisDir));
  }

  Sandbox sandbox_{"config-test"};
  std::string root_;
};

}  // namespace

// Without a configuration file the current folder still moves to the game folder, and the game and
// graph sizes fall back to 640 by 480. A zero text speed stays zero here, while a file that is
// read turns it into 100.
TEST_F(LoadConfig, MissingFileLeavesValuesZeroButGivesAUsableGameSize) {
  SetGameDir(root_ + "/game");
  LoadConfiguration();
  EXPECT_EQ(fs::current_path(), fs::path(root_ + "/game"));
  EXPECT_EQ(gGameWidth, 640);
  EXPECT_EQ(gGameHeight, 480);
  EXPECT_EQ(gGraphWidth, 640);
  EXPECT_EQ(gGraphHeight, 480);
  EXPECT_EQ(gGameConfig[kC_DefaultTextSpeed], 0) << "no zero replacement without the file";
  EXPECT_EQ(gSettings[kG_TextSpeed], 0);
  EXPECT_EQ(gScreenMode, 0);
}

TEST_F(LoadConfig, ShortFileAndLowerCaseNameAreRead) {
  // Only the first 0x20a bytes exist: the preset is read, the rest counts as zero.
  std::vector<uint8_t> bytes(0x20a, 0);
  // Byte 0 starts the title and 0x206 holds the font size. 0x208 is set to 1, and the result is an
  // 800 by 600 game. The file is named in lower case and is still found.
  bytes[0] = 'G';
  bytes[0x206] = 24;
  bytes[0x208] = 1;
  WriteBytes(root_ + "/game/_config.tvx", bytes);
  SetGameDir(root_ + "/game");
  LoadConfiguration();
  EXPECT_EQ(gConfigTitle, "G");
  EXPECT_EQ(gGameWidth, 800);
  EXPECT_EQ(gGameHeight, 600);
  EXPECT_EQ(gGameConfig[kC_FontSize], 24);
  EXPECT_EQ(gGlyphFontSize, 24);
  // Zero values read from the file take defaults: text speed 100, auto speed 127 and two save
  // columns.
  EXPECT_EQ(gGameConfig[kC_DefaultTextSpeed], 100);
  EXPECT_EQ(gSettings[kG_TextSpeed], 100);
  EXPECT_EQ(gSettings[kG_AutoSpeed], 127);
  EXPECT_EQ(gGameConfig[kC_SaveColumns], 2);
}

TEST_F(LoadConfig, ZeroGameSizeFromTheFileFallsBack) {
  // Preset 4 yields a zero size, which falls back to 640 by 480. The base line of 50 gives 240,
  // half of that fallback height rather than of zero.
  WriteConfig("size_preset = 4\nsprite_base_line = 50\n");
  gGameDirOverride = root_ + "/game";
  LoadConfiguration();
  EXPECT_EQ(gGameWidth, 640);
  EXPECT_EQ(gGameHeight, 480);
  EXPECT_EQ(gGameConfig[kC_AnchorBase], 240) << "the base line uses the size the game will have";
}

TEST_F(LoadConfig, WorkingFolderFromTheRegistry) {
  // The Shift-JIS text 自動 in GAME_SET_DIR leads to autoDir. Both folders get the same file, so a
  // read shows as the title "found".
  const std::string autoName = Utf8ToSjis("自動");
  const std::string autoDir = root_ + "/" + "瑠璃燕姫QZ7";
  fs::create_directory(autoDir);
  WriteConfig("title = found\n");
  fs::copy_file(root_ + "/game/_CONFIG.TVX", autoDir + "/_CONFIG.TVX");
  struct Case {
    std::string setting;   // GAME_SET_DIR, Shift-JIS; empty: not set
    std::string override;  // gGameDirOverride
    std::string folder;    // the current folder afterwards
    bool read;             // the configuration file was found
  } cases[] = {
      {"", "", root_, false},
      {autoName, "", autoDir, true},
      {"game", "", root_ + "/game", true},                  // relative to the current folder
      {"GAME", "", root_ + "/game", true},                  // names match without case
      {root_ + "/missing", "", root_, false},               // a missing folder is ignored
      {autoName + "x", "", root_, false},                   // only the exact text is the alias
      {root_ + "/missing", root_ + "/game", root_ + "/game", true},  // the runner's folder wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("GAME_SET_DIR \"" + SjisToUtf8(c.setting) + "\", override \"" + c.override + "\"");
    // LoadConfiguration changes the current folder, so every case starts again from the sandbox
    // root.
    fs::current_path(root_);
    // Deleting the registry file drops the GAME_SET_DIR of the previous case, so an empty setting
    // really reads as unset.
    fs::remove(root_ + "/config/tolv/Quindarrow.ini");
    if (!c.setting.empty()) SetGameDir(c.setting);
    gGameDirOverride = c.override;
    // This is cleared so that a case which finds no file shows an empty title, not the title from
    // the case before.
    gConfigTitle.clear();
    LoadConfiguration();
    EXPECT_EQ(fs::current_path(), fs::path(c.folder));
    EXPECT_EQ(gConfigTitle, c.read ? "found" : "");
  }
}

TEST_F(LoadConfig, PlayerValuesFromTheGamesKey) {
  WriteConfig(
      "title = Demo Title\n"
      "caption = Demo Caption\n"
      "font_size = 24\n"
      "window_layout = 32, 40, 18, 3, 600, 140, 20, 330, 580, 130, 10, 10\n"  // a pitch 24 points fit
      "default_name[0] = Alice\n"
      "default_name[1] = \xe5\xa4\xaa\xe9\x83\x8e\n"  // 太郎
      "default_screen_mode = 2\n"
      "default_sound_global = 1\n"
      "default_g66 = 11\ndefault_g63 = 12\ndefault_g54 = 13\ndefault_g55 = 14\ndefault_g56 = 15\n"
      "default_window_opacity = 200\n"
      "default_g48 = 3\ndefault_g47 = 4\ndefault_g46 = 5\n"
      "default_auto_speed = 60\ndefault_text_speed = 0\ndefault_skip_mode = 1\n");
  // The override names the folder directly, so no GAME_SET_DIR is needed.
  gGameDirOverride = root_ + "/game";
  // Empty key and section fields: the player's values live under the title and the caption.
  const std::string key = "Software\\Demo Title", section = "Demo Caption";

  // Nothing in the registry: every value has its default.
  LoadConfiguration();
  EXPECT_EQ(gRegistryKey, "Demo Title");
  EXPECT_EQ(gRegistrySection, "Demo Caption");
  EXPECT_EQ(gDiscDir, "");
  EXPECT_EQ(gScreenMode, 2);
  EXPECT_EQ(gSettings[kG_SoundGlobal], 1);
  EXPECT_EQ(gFullScreenWidth, 0);
  EXPECT_EQ(gFontPrimitive, 0);
  EXPECT_EQ(gPlayerNames[0], "Alice");
  EXPECT_EQ(gPlayerNames[1], Utf8ToSjis("太郎"));
  EXPECT_EQ(gNamesCustomised, 0);
  EXPECT_EQ(gSystemVars[kS_NamesCustomised], 0);
  EXPECT_EQ(gGlyphFontName, "");
  EXPECT_EQ(gSettings[kG_GlyphSizeAdjust], 0);
  EXPECT_EQ(gGlyphFontSize, 24);
  // These pairs are G numbers and the values their default_ lines give. The 100 for G58 is the
  // replacement for the zero given as default_text_speed.
  const int copies[][2] = {{66, 11}, {63, 12}, {54, 13}, {55, 14}, {56, 15}, {67, 200},
                           {48, 3},  {47, 4},  {46, 5},  {69, 60}, {58, 100}, {65, 1}};
  for (auto [g, v] : copies) EXPECT_EQ(gSettings[g], v) << "G" << g;

  // The player's own values.
  ASSERT_TRUE(RegistryWriteString(key, section, "CDDir", Utf8ToSjis("ディスク")));
  ASSERT_TRUE(RegistryWriteInt(key, section, "CFG_SCR", 1));
  ASSERT_TRUE(RegistryWriteInt(key, section, "SOUND_GLOBAL", 0));
  ASSERT_TRUE(RegistryWriteInt(key, section, "FS_X", 1920));
  ASSERT_TRUE(RegistryWriteInt(key, section, "FS_Y", 1080));
  ASSERT_TRUE(RegistryWriteInt(key, section, "FONT_PRIMITIVE", 1));
  ASSERT_TRUE(RegistryWriteString(key, section, "NAME1", "Alice"));
  ASSERT_TRUE(RegistryWriteString(key, section, "NAME2", Utf8ToSjis("花子")));
  ASSERT_TRUE(RegistryWriteString(key, section, "FONT_NAME", "IPAGothic"));
  ASSERT_TRUE(RegistryWriteInt(key, section, "FONT_ADJ", 2));
  LoadConfiguration();
  EXPECT_EQ(gDiscDir, Utf8ToSjis("ディスク"));
  EXPECT_EQ(gScreenMode, 1);
  EXPECT_EQ(gSettings[kG_SoundGlobal], 0);
  EXPECT_EQ(gFullScreenWidth, 1920);
  EXPECT_EQ(gFullScreenHeight, 1080);
  EXPECT_EQ(gFontPrimitive, 1);
  EXPECT_EQ(gPlayerNames[0], "Alice");
  EXPECT_EQ(gPlayerNames[1], Utf8ToSjis("花子"));
  // The file's default names are kept apart from the player's names. NAME2 differs from its
  // default, and both customised flags read 1.
  EXPECT_EQ(gDefaultPlayerNames[1], Utf8ToSjis("太郎"));
  EXPECT_EQ(gNamesCustomised, 1);
  EXPECT_EQ(gSystemVars[kS_NamesCustomised], 1);
  EXPECT_EQ(gGlyphFontName, "IPAGothic");
  EXPECT_EQ(gSettings[kG_GlyphSizeAdjust], 2);
  // FONT_ADJ 2 takes two points off the font size 24, giving 22.
  EXPECT_EQ(gGlyphFontSize, 22);

  // A face name is short: one longer than 31 bytes counts as unset (a million characters kept the
  // font search busy for minutes).
  const struct {
    std::string name, taken;
  } names[] = {{std::string(31, 'F'), std::string(31, 'F')},
               {std::string(32, 'F'), ""},
               {std::string(1000, 'F'), ""},
               {Utf8ToSjis("ＭＳ ゴシック"), Utf8ToSjis("ＭＳ ゴシック")}};
  // 31 bytes is the longest name taken. The full-width name is 13 bytes of Shift-JIS and is kept
  // as written.
  for (const auto& n : names) {
    ASSERT_TRUE(RegistryWriteString(key, section, "FONT_NAME", n.name));
    LoadConfiguration();
    EXPECT_EQ(gGlyphFontName, n.taken) << n.name.size() << " bytes";
  }

  // Glyph size by FONT_ADJ; values other than 0 to 2 leave it as it was.
  const int adjust[][2] = {{0, 24}, {1, 26}, {2, 22}, {3, -1}, {-1, -1}};
  for (auto [adj, size] : adjust) {
    ASSERT_TRUE(RegistryWriteInt(key, section, "FONT_ADJ", adj));
    // The size is set to -1 first so that an ignored FONT_ADJ shows as the value left untouched.
    // With font size 24, the values 0, 1 and 2 give 24, 26 and 22.
    gGlyphFontSize = -1;
    LoadConfiguration();
    EXPECT_EQ(gGlyphFontSize, size) << "FONT_ADJ " << adj;
  }
}

TEST_F(LoadConfig, NamedKeyAndSectionWinOverTitleAndCaption) {
  // The doubled escape puts two backslashes between Maker and Game in the file text, and
  // gRegistryKey keeps both.
  WriteConfig("title = T\ncaption = C\nregistry_key = Maker\\\\Game\nregistry_section = Player\n");
  gGameDirOverride = root_ + "/game";
  ASSERT_TRUE(RegistryWriteInt("Software\\Maker\\Game", "Player", "CFG_SCR", 2));
  ASSERT_TRUE(RegistryWriteInt("Software\\T", "C", "CFG_SCR", 1));
  LoadConfiguration();
  EXPECT_EQ(gRegistryKey, "Maker\\\\Game");
  // The named key wins even when it finds nothing, so the 1 stored under the title and caption is
  // not used as a fallback.
  EXPECT_EQ(gScreenMode, 0) << "a doubled separator names no key: the default is used";

  // With one backslash the key matches where CFG_SCR was written, and its 2 is read instead of the
  // title key's 1.
  WriteConfig("title = T\ncaption = C\nregistry_key = Maker\\Game\nregistry_section = Player\n");
  LoadConfiguration();
  EXPECT_EQ(gRegistryKey, "Maker\\Game");
  EXPECT_EQ(gScreenMode, 2);
}
