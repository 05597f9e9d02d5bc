// The mistakes a game author makes with each tool, one table per tool: the line or file the author
// wrote, the exit status the tool gives and the place and advice its message names. Where the
// game would still play as written, the tool builds it and at most warns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/Player.h"
#include "archive/PictureWriter.h"
#include "present/Wady.h"

namespace fs = std::filesystem;

namespace {

class AuthorMistakes : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(box_.ok()); }
  const fs::path& root() const { return box_.root(); }
  // Runs a command line in the sandbox's folder, with its settings and runtime folders.
  ToolRun Sh(const std::string& command) { return RunIn(box_, command); }
  ToolRun Tool(const std::string& command) { return RunTool(box_, command); }
  void Write(const fs::path& relative, std::string_view text) {
    fs::create_directories((root() / relative).parent_path());
    ASSERT_TRUE(WriteFile(root() / relative, text));
  }
  // Everything below the folder with its bytes ("NAME/" for folders).
  std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      files[fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : "")] =
          e.is_regular_file() ? ReadFile(e.path()) : "";
    return files;
  }
  // A game source with a config.txt and these scripts (name, text).
  void Source(const std::vector<std::pair<std::string, std::string>>& scripts) {
    Write("src/config.txt", "size_preset = 0\n");
    for (const auto& [name, text] : scripts) Write("src/scripts/" + name + ".txt", text);
  }
  ToolSandbox box_{"mistakes"};
};

// Standard error holds `says`, or is empty when `says` is "".
void ExpectSays(const ToolRun& r, const char* says, const std::string& label) {
  if (*says) {
    EXPECT_NE(r.err.find(says), std::string::npos) << label << "\n" << r.err;
  } else {
    EXPECT_EQ(r.err, "") << label;
  }
}

// A RIFF WAVE file of 16-bit PCM: frames of silence at the rate given.
std::string Wav(uint32_t rate, uint16_t channels, uint32_t frames) {
  auto le = [](uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
    return s;
  };
  const uint32_t data = frames * channels * 2;
  return "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(channels, 2) + le(rate, 4) +
         le(rate * channels * 2, 4) + le(channels * 2u, 2) + le(16, 2) + "data" + le(data, 4) +
         std::string(data, '\0');
}


// mkconfig: each field takes the number of values and the range that `mkconfig --fields` gives it
// (a list such as the quick buttons or the colours may stop early: the rest stay 0);
// a refusal names the file, the line and the field and says what to write; OUT is not written.
TEST_F(AuthorMistakes, Mkconfig) {
  const struct {
    const char* line;
    int status;
    const char* says;  // part of standard error; "" none at all
  } kCases[] = {
      {"window_layout = 1, 2", 1, "c.txt: line 2: window_layout takes 12 values"},
      {"window_layout = 1, 2, 3, 4, 5, 6", 1, "window_layout[k] = v"},
      {"window_layout = 30, 40, 36, 3, 1200, 200, 40, 505, 1100, 130, 40, 14", 0, ""},
      {"window_layout[3] = 3", 0, ""},
      {"title = \"abc", 1, "c.txt: line 2: title: the text opens with \" but never closes; write title = \"abc\""},
      {"title = \"abc\" # the title", 0, ""},
      {"title = \"a \"quoted\" word\"", 0, ""},
      {"title = \"abc\" def", 1, "line 2: title: after the closing \" comes \"def\""},
      {"compiler_option = 7", 1, "line 2: compiler_option is 0, 1 or 2"},
      {"compiler_option = 2", 0, ""},
      {"page_wait_mode = 9", 1, "line 2: page_wait_mode is 0, 1 or 2"},
      {"size_preset = 9", 1, "line 2: size_preset is 0 to 4"},
      {"size_preset = 4", 0, ""},
      {"resize_mode = 3", 1, "resize_mode is 0, 1 or 2"},
      {"save_option = 2", 1, "save_option is 0 or 1"},
      {"interface_font = 2", 0, ""},  // the player gives it a meaning: no interface font
      {"sprite_placement = 3", 1, "sprite_placement is 0, 1 or 2"},
      {"font_size = 24 # comment", 0, ""},
      {"font_size = 24# comment", 0, ""},
      {"quick_x = 1, 2 # a list may stop early", 0, ""},
      {"name_plate_pos = 24 # x only", 1, "name_plate_pos takes 2 values"},
      {"text_colour[1] = $FFC0C0C0 # read text", 0, ""},
      {"font_size = 24 comment", 1, "line 2: \"24 comment\" is not a number"},
  };
  for (const auto& c : kCases) {
    Write("c.txt", std::string("# a game\n") + c.line + "\n");
    fs::remove(root() / "out.tvx");
    ToolRun r = Tool("mkconfig c.txt out.tvx");
    EXPECT_EQ(r.status, c.status) << c.line << "\n" << r.err;
    ExpectSays(r, c.says, c.line);
    EXPECT_EQ(fs::exists(root() / "out.tvx"), c.status == 0) << c.line;
  }
  // The ranges are those --fields lists.
  ToolRun fields = Tool("mkconfig --fields");
  ASSERT_EQ(fields.status, 0);
  EXPECT_NE(fields.out.find("\npage_wait_mode "), std::string::npos);
  for (const char* range : {"choice 0-2", "preset 0-4", "choice 0-1"})
    EXPECT_NE(fields.out.find(range), std::string::npos) << range;
}

// tvxpack: each kind of volume takes only what it claims to hold and the player can read.
TEST_F(AuthorMistakes, Tvxpack) {
  Write("t.txt", "just some text\n");
  Write("empty.png", "");
  const std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
  ASSERT_TRUE(WriteBytes(root() / "good.pic", EncodeArchiveImage(pixels.data(), 4, 4, kPictureRunLength)));
  std::vector<int16_t> pcm(22050 * 2 * 5, 0);  // five seconds of stereo
  ASSERT_TRUE(WriteBytes(root() / "M01.wdy", EncodeWady(pcm.data(), pcm.size() / 2, 2, 22050, 0)));
  std::vector<uint8_t> loud = EncodeWady(pcm.data(), pcm.size() / 2, 2, 22050, 0);
  loud[8] = 0x80, loud[9] = 0xBB;  // 48000 Hz: more than the player's ring holds
  ASSERT_TRUE(WriteBytes(root() / "M02.wdy", loud));
  Write("op.mpg", std::string("\0\0\1\xBA", 4) + std::string(60, '\0'));
  Write("v1.ogg", "OggS" + std::string(40, '\0'));
  const bool haveConvert = std::system("command -v convert >/dev/null 2>&1") == 0;
  if (haveConvert) {
    ASSERT_EQ(Sh("convert -size 4x4 xc:red bg.jpg").status, 0);
  }
  const struct {
    const char* command;
    int status;
    const char* says;
  } kCases[] = {
      {"tvxpack picture out.tvx t.txt", 1, "t.txt is not a picture entry"},
      {"tvxpack picture out.tvx good.pic", 0, ""},
      {"tvxpack append out.tvx t.txt", 1, "t.txt is not a picture entry"},
      {"tvxpack append out.tvx --kind 2 t.txt", 1, "t.txt is not an Ogg Vorbis voice"},
      {"tvxpack append out.tvx v1.ogg op.mpg good.pic", 0, ""},
      {"tvxpack jpeg out.tvx t.txt", 1, "t.txt is not a JPEG picture"},
      {"tvxpack jpeg out.tvx good.pic", 1, "good.pic is not a JPEG picture"},
      {"tvxpack bgm out.tvx t.txt", 1, "t.txt is not a music stream"},
      {"tvxpack bgm out.tvx M02.wdy", 1, "M02.wdy: sample rate out of range"},
      {"tvxpack bgm out.tvx M01.wdy", 0, ""},
      {"tvxpack movie out.tvx t.txt", 1, "t.txt is not an MPEG movie"},
      {"tvxpack movie out.tvx op.mpg", 0, ""},
  };
  for (const auto& c : kCases) {
    fs::remove(root() / "out.tvx");
    ToolRun r = Tool(c.command);
    EXPECT_EQ(r.status, c.status) << c.command << "\n" << r.err;
    ExpectSays(r, c.says, c.command);
    EXPECT_EQ(fs::exists(root() / "out.tvx"), c.status == 0) << c.command;
  }
  if (haveConvert) {
    EXPECT_EQ(Tool("tvxpack jpeg out.tvx bg.jpg").status, 0);
    EXPECT_EQ(Tool("tvxpack append out.tvx bg.jpg").status, 1) << "an append picture is the engine's own format";
  }
}

// mkgame refuses what the player cannot play and warns of what a game will likely miss: each row
// adds one file to a game that builds cleanly.
TEST_F(AuthorMistakes, Mkgame) {
  const struct {
    const char* file;  // below src/
    std::string text;
    int status;
    const char* says;  // part of standard error; "" none at all
  } kCases[] = {
      {"scripts/keeper.txt", "@END\n", 0, ""},
      {"sounds/music/M01.wav", Wav(48000, 2, 4800), 1, "src/sounds/music/M01.wav: 48000 Hz x 2 channels is more"},
      {"sounds/music/M01.wav", Wav(48000, 1, 4800), 0, ""},
      {"sounds/music/M01.wav", Wav(22050, 2, 4800), 0, ""},
      {"scripts/quiet.txt", "", 0, "src/scripts/quiet.txt: warning: the script is empty"},
      {"scripts/quiet.txt", "\n  \n", 0, "src/scripts/quiet.txt: warning: the script is empty"},
      {"scripts/quiet.txt", "; notes\n:top\n", 0, "src/scripts/quiet.txt: warning: the script holds only notes"},
      {"scripts/latin.txt", "こんにちは\n; caf\xE9\n", 1, "src/scripts/latin.txt:2:6: the byte 0xE9 is not UTF-8"},
      {"scripts/wide.txt", std::string("@\0E\0N\0D\0\n\0", 10), 1, "src/scripts/wide.txt: the file is UTF-16"},
      {"scripts/bank.txt", "!B5 = 1\n", 1, "src/scripts/bank.txt:1: statement: scripts cannot write the B bank"},
      {"scripts/my story.txt", "@END\n", 0, "warning: src/scripts/my story.txt: packed as \"MY STORY\""},
      {"scripts/two\nlines.txt", "@END\n", 0, "warning: src/scripts/two"},
      {"sounds/se/a b.ogg", "OggS", 0, "warning: src/sounds/se/a b.ogg: packed as \"a b.ogg\""},
      {"sounds/se/\xff.ogg", "OggS", 0, "is not UTF-8"},
  };
  for (const auto& c : kCases) {
    fs::remove_all(root() / "src");
    fs::remove_all(root() / "game");
    Source({{"_start", "@END\n"}, {"stitle", "@END\n"}});
    Write(std::string("src/") + c.file, c.text);
    ToolRun r = Tool("mkgame src game");
    EXPECT_EQ(r.status, c.status) << c.file << "\n" << r.err;
    ExpectSays(r, c.says, c.file);
    EXPECT_EQ(fs::exists(root() / "game" / "tv_scr.tvx"), c.status == 0) << c.file;
  }
  // Without stitle the title return of the menus and the quit question jumps nowhere.
  fs::remove_all(root() / "src");
  Source({{"_start", "@END\n"}});
  ToolRun r = Tool("mkgame src game");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: the game has no script stitle"), std::string::npos) << r.err;
}

// mkgame builds beside OUT and puts the game in place only when all of it was built: a script
// error leaves the old game whole; a rebuild drops the archives whose sources are gone and keeps
// the player's files (saves, the glyph cache).
TEST_F(AuthorMistakes, MkgameReplacesTheGameWhole) {
  Source({{"_start", "@END\n"}, {"stitle", "@END\n"}});
  Write("src/sounds/se/BEEP.ogg", "OggS");
  Write("src/sounds/music/M01.wav", Wav(22050, 1, 100));
  ASSERT_EQ(Tool("mkgame src game").status, 0);
  Write("game/save/save00.sav", "the player's common data");
  Write("game/_FONTSET.TVX", "glyph cache");
  const auto before = Snapshot(root() / "game");
  ASSERT_TRUE(before.count("tv_se.tvx") && before.count("tv_bgm.tvx"));

  Write("src/config.txt", "size_preset = 1\n");
  Write("src/scripts/stitle.txt", "@IF\n");  // a compile error
  ToolRun bad = Tool("mkgame src game");
  EXPECT_EQ(bad.status, 1) << bad.err;
  EXPECT_TRUE(Snapshot(root() / "game") == before) << "the old game is left whole";
  for (const auto& e : fs::directory_iterator(root()))
    EXPECT_EQ(e.path().filename().string().find("game."), std::string::npos) << e.path() << " left behind";

  Write("src/scripts/stitle.txt", "@END\n");
  fs::remove_all(root() / "src" / "sounds");
  ToolRun good = Tool("mkgame src game");
  ASSERT_EQ(good.status, 0) << good.err;
  const auto after = Snapshot(root() / "game");
  EXPECT_EQ(after.count("tv_se.tvx"), 0u) << "no source left";
  EXPECT_EQ(after.count("tv_bgm.tvx"), 0u) << "no source left";
  EXPECT_EQ(after.at("save/save00.sav"), "the player's common data");
  EXPECT_EQ(after.at("_FONTSET.TVX"), "glyph cache");
  EXPECT_NE(after.at("_CONFIG.TVX"), before.at("_CONFIG.TVX"));
  for (const auto& e : fs::directory_iterator(root()))
    EXPECT_EQ(e.path().filename().string().find("game."), std::string::npos) << e.path() << " left behind";
}

// The player: an argument it does not take is bad usage; a game folder may be named as for the
// runner; a copy that cannot play says why and fails.
TEST_F(AuthorMistakes, PlayerArguments) {
  Source({{"_start", ":a\n@SLEEP 100\n@GO a\n"}, {"stitle", "@END\n"}});
  ASSERT_EQ(Tool("mkgame src game").status, 0);
  Write("plain.txt", "a file");
  const std::string player = "env TOLV_BACKEND=headless " + kToolDir + "tolv";
  const struct {
    const char* args;
    int status;
    const char* says;
  } kCases[] = {
      {" --bogus", 2, "tolv: unknown option --bogus\nusage: tolv [GAME_DIR]"},
      {" game other", 2, "usage: tolv [GAME_DIR]"},
      {" nowhere", 1, "tolv: nowhere: no such folder"},
      {" plain.txt", 1, "tolv: plain.txt: not a folder"},
  };
  for (const auto& c : kCases) {
    ToolRun r = Sh(player + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.args;
    ExpectSays(r, c.says, c.args);
  }
  // The game plays until the player ends it: still playing after a few seconds, in its folder.
  ToolRun played = Sh("timeout 5 " + player + " game");
  EXPECT_EQ(played.status, 124) << played.err;
  EXPECT_TRUE(fs::is_directory(root() / "game" / "save")) << "tolv game played the game folder";
  EXPECT_FALSE(fs::exists(root() / "save")) << "and not the current folder";

  ToolRun second = Sh("flock run/tolv-TOLV_EXEC.lock " + player + " game");
  EXPECT_EQ(second.status, 1) << second.err;
  EXPECT_NE(second.err.find("another copy of the game is running"), std::string::npos) << second.err;
}

// A configuration file that does not read as one is reported, as a missing one is.
TEST_F(AuthorMistakes, PlayerReportsAConfigurationThatIsNotOne) {
  Source({{"_start", ":a\n@SLEEP 100\n@GO a\n"}, {"stitle", "@END\n"}});
  ASSERT_EQ(Tool("mkgame src game").status, 0);
  ToolRun good = Tool("tolv-run game --frames 2 --reports");
  EXPECT_EQ(good.err.find("_CONFIG.TVX"), std::string::npos) << good.err;
  std::string random;
  uint32_t state = 7;
  for (int i = 0; i < 100; ++i) random.push_back(char((state = state * 22695477u + 1u) >> 24));
  const std::string image = ReadFile(root() / "game" / "_CONFIG.TVX");
  for (const std::string& bytes : {random, image + "x", image.substr(0, 4000)}) {
    Write("game/_CONFIG.TVX", bytes);
    ToolRun r = Tool("tolv-run game --frames 2 --reports");
    EXPECT_NE(r.err.find("report run-time: _CONFIG.TVX は設定ファイルではない"), std::string::npos)
        << bytes.size() << " bytes\n" << r.err;
  }
}

}  // namespace
