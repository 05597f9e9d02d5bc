// The mistakes a game author makes with each tool, one table per tool: the line or file the author
// wrote, the exit status the tool gives and the place and advice its message names. Where the
// game would still play as written, the tool builds it and at most warns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <ogg/ogg.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../fixtures/Files.h"
#include "../fixtures/Images.h"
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

// The first page of an Ogg Opus stream: Ogg, but no Vorbis (what an encoder makes of "x.ogg"
// when asked for Opus).
std::string OggOpus() {
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);
  unsigned char head[19] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0, 0, 0};
  unsigned char tags[16] = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 0, 0, 0, 0, 0, 0, 0, 0};
  ogg_packet packet{};
  packet.packet = head;
  packet.bytes = sizeof head;
  packet.b_o_s = 1;
  ogg_stream_packetin(&stream, &packet);
  packet = ogg_packet{};
  packet.packet = tags;
  packet.bytes = sizeof tags;
  packet.packetno = 1;
  packet.e_o_s = 1;
  ogg_stream_packetin(&stream, &packet);
  std::string bytes;
  ogg_page page;
  while (ogg_stream_flush(&stream, &page)) {
    bytes.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
    bytes.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
  }
  ogg_stream_clear(&stream);
  return bytes;
}

// An MP3 frame behind an ID3 tag, as a file renamed .ogg holds it.
std::string Mp3() { return std::string("ID3\x03\0\0\0\0\0\0\xFF\xFB\x90\x64", 14) + std::string(400, '\0'); }

// A 4 x 4 PNG picture.
std::string Png(const fs::path& dir) {
  RgbImage image{4, 4, std::vector<uint8_t>(48, 0x80)};
  const fs::path file = dir / "made.png";
  return WritePng(file.string(), image) ? ReadFile(file) : std::string();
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
      {"window_layout = 30, 40, 36, 3, 1200, 200, 40, 505, 1100, 130, 40, 14", 1,
       "line 2: window_layout: the window 1200 x 200 at (40, 505) does not lie on the 640 x 480 screen"},
      {"window_layout = 24, 30, 22, 3, 600, 130, 20, 340, 540, 100, 30, 16", 0, ""},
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
      {"font_size = 18 # comment", 0, ""},
      {"font_size = 18# comment", 0, ""},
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
  const std::string vorbis = MakeVorbisFile(root() / "made-vorbis.ogg");
  ASSERT_FALSE(vorbis.empty()) << "sox makes the Ogg Vorbis sound";
  Write("v1.ogg", vorbis);
  Write("opus.ogg", OggOpus());
  Write("mp3.ogg", Mp3());
  Write("M1.wdy", ReadFile(root() / "M01.wdy"));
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
      {"tvxpack append out.tvx --kind 2 t.txt", 1, "t.txt is not an Ogg file"},
      {"tvxpack append out.tvx opus.ogg", 1, "opus.ogg is an Ogg file that holds no Vorbis sound (Opus"},
      {"tvxpack append out.tvx mp3.ogg", 1, "mp3.ogg is not an Ogg file (an MP3"},
      {"tvxpack sound out.tvx opus.ogg", 1, "opus.ogg is an Ogg file that holds no Vorbis sound"},
      {"tvxpack sound out.tvx mp3.ogg", 1, "mp3.ogg is not an Ogg file"},
      {"tvxpack sound out.tvx v1.ogg", 0, ""},
      {"tvxpack bgm out.tvx M1.wdy", 0, ""},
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
  // Music is packed under the name @MUSIC looks for.
  ASSERT_EQ(Tool("tvxpack bgm out.tvx M1.wdy").status, 0);
  EXPECT_NE(Tool("tvxpack list out.tvx").out.find("M01\t"), std::string::npos);
  if (haveConvert) {
    EXPECT_EQ(Tool("tvxpack jpeg out.tvx bg.jpg").status, 0);
    EXPECT_EQ(Tool("tvxpack append out.tvx bg.jpg").status, 1) << "an append picture is the engine's own format";
  }
}

// mkgame refuses what the player cannot play and warns of what a game will likely miss: each row
// adds one file to a game that builds cleanly.
TEST_F(AuthorMistakes, Mkgame) {
  const std::string vorbis = MakeVorbisFile(root() / "made-vorbis.ogg");
  ASSERT_FALSE(vorbis.empty()) << "sox makes the Ogg Vorbis sound";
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
      {"sounds/se/a b.ogg", vorbis, 0, "warning: src/sounds/se/a b.ogg: packed as \"a b.ogg\""},
      {"sounds/se/\xff.ogg", vorbis, 0, "is not UTF-8"},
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
  Write("src/sounds/se/BEEP.ogg", MakeVorbisFile(root() / "made-vorbis.ogg"));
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

// The second round of mistakes with mkgame: music under a name the player does not look for,
// a voice or effect that is no Ogg Vorbis, a name no file of the game has, and text that does
// not fit. Each row adds its files to a game that builds cleanly.
TEST_F(AuthorMistakes, MkgameChecksWhatTheGamePlays) {
  const std::string vorbis = MakeVorbisFile(root() / "made-vorbis.ogg"), png = Png(root()), wav = Wav(22050, 1, 100);
  ASSERT_FALSE(vorbis.empty()) << "sox makes the Ogg Vorbis sound";
  ASSERT_FALSE(png.empty());
  std::string longLine, twenty = "@SELECT\n{\n";
  for (int i = 0; i < 200; ++i) longLine += "\xe3\x81\x82";  // あ
  for (int i = 1; i <= 20; ++i) twenty += "<" + std::to_string(i) + "\n\t@END\n";
  twenty += "}\n";
  using Files = std::vector<std::pair<std::string, std::string>>;
  const struct {
    Files files;  // below src/
    int status;
    const char* says;  // part of standard error; "" none at all
  } kCases[] = {
      // Music: packed as the name @MUSIC n looks for, or refused where two would share it.
      {{{"sounds/music/M1.wav", wav}, {"scripts/s.txt", "@MUSIC 1\n"}}, 0, ""},
      {{{"sounds/music/M001.wav", wav}, {"scripts/s.txt", "@MUSIC 1\n"}}, 0, ""},
      {{{"sounds/music/M1.wav", wav}, {"sounds/music/M01.wav", wav}}, 1,
       "mkgame: src/sounds/music/M1.wav: played as M01, as src/sounds/music/M01.wav is; keep one of them"},
      {{{"sounds/music/M0.wav", wav}}, 0, "warning: music src/sounds/music/M0.wav is not named M and a number from 1"},
      // Voices and effects open as the player opens them.
      {{{"sounds/voice/V1.ogg", vorbis}}, 0, ""},
      {{{"sounds/voice/V1.ogg", OggOpus()}}, 1,
       "mkgame: src/sounds/voice/V1.ogg is an Ogg file that holds no Vorbis sound (Opus, FLAC or Speex are not played"},
      {{{"sounds/se/BEEP.ogg", Mp3()}}, 1, "mkgame: src/sounds/se/BEEP.ogg is not an Ogg file (an MP3"},
      // Every name a script uses is one the game has.
      {{{"scripts/s.txt", "@BG NOPIC\n"}}, 1,
       "src/scripts/s.txt:1: BG NOPIC: the game has no picture NOPIC; add pictures/NAME.png"},
      {{{"pictures/bg1.png", png}, {"scripts/s.txt", "; the first\n@BG bg1.png\n"}}, 1,
       "src/scripts/s.txt:2: BG BG1.PNG: the game has no picture BG1.PNG; the nearest it has: BG1 (a name is "
       "written without its extension)"},
      {{{"pictures/bg1.png", png}, {"scripts/s.txt", "@BG bg1,2\n@BG S248\n@BG #LH_DUSK\n@OVR S0008\n@OVR OFF\n"
                                                     "@SPR bg1,-,\n@FACE\n"}}, 0, ""},
      {{{"sounds/voice/V1.ogg", vorbis}, {"scripts/s.txt", "[CV V9]\xe3\x81\x82\n"}}, 1,
       "src/scripts/s.txt:1: [CV] V9: the game has no voice V9; the nearest it has: V1"},
      {{{"sounds/voice/v1.ogg", vorbis}, {"scripts/s.txt", "@CV V1\n[CV v1]\xe3\x81\x82\n"}}, 0, ""},
      {{{"scripts/s.txt", "@SE BELL\n"}}, 1, "src/scripts/s.txt:1: SE BELL: the game has no sound effect BELL"},
      {{{"sounds/se/BELL.ogg", vorbis}, {"scripts/s.txt", "@SE bell\n@SELOOP bell,1\n@SELOOP 0,1\n"}}, 0, ""},
      {{{"sounds/music/M01.wav", wav}, {"scripts/s.txt", "@MUSIC 5\n"}}, 1,
       "src/scripts/s.txt:1: MUSIC 5: the game has no music M05; add sounds/music/M05.wav (the game has M01)"},
      {{{"scripts/s.txt", "@MUSIC 0\n@MUSIC -3\n"}}, 0, ""},
      {{{"scripts/s.txt", "@ANIM OP\n"}}, 1, "src/scripts/s.txt:1: ANIM OP: the game has no movie OP"},
      // Text past the window's rows, choices past the screen: warned, the game still builds.
      {{{"scripts/s.txt", longLine + "\n"}}, 0,
       "src/scripts/s.txt:1: warning: the text runs past the message window: the page needs 10 rows of 22 "
       "characters, the window has 3"},
      {{{"scripts/s.txt", "\xe3\x81\x82\\\n\xe3\x81\x82\\\n\xe3\x81\x82\\\n\xe3\x81\x82\n"}}, 0,
       "src/scripts/s.txt:4: warning: the text runs past the message window"},
      {{{"scripts/s.txt", "\xe3\x81\x82\n\xe3\x81\x82\n\xe3\x81\x82\n\xe3\x81\x82\n"}}, 0, ""},
      {{{"scripts/s.txt", twenty}}, 0,
       "src/scripts/s.txt:1: warning: SELECT: 20 options take 1180 pixels (sys_sel 40 high, choice_spacing 20), "
       "more than the screen's 480"},
  };
  for (const auto& c : kCases) {
    fs::remove_all(root() / "src");
    fs::remove_all(root() / "game");
    Source({{"_start", "@END\n"}, {"stitle", "@END\n"}});
    std::string label;
    for (const auto& [file, text] : c.files) {
      Write("src/" + file, text);
      label += file + (text.size() < 80 ? " " + text : "") + "; ";
    }
    ToolRun r = Tool("mkgame src game");
    EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
    ExpectSays(r, c.says, label);
    EXPECT_EQ(fs::exists(root() / "game" / "tv_scr.tvx"), c.status == 0) << label;
  }
  // M1.wav is the entry @MUSIC 1 plays.
  fs::remove_all(root() / "src");
  Source({{"_start", "@MUSIC 1\n@END\n"}, {"stitle", "@END\n"}});
  Write("src/sounds/music/M1.wav", wav);
  ASSERT_EQ(Tool("mkgame src game").status, 0);
  EXPECT_NE(Tool("tvxpack list game/tv_bgm.tvx").out.find("M01\t"), std::string::npos);
}

// mkconfig, second round: a description an editor saved with a byte-order mark or in Shift-JIS,
// a colour written as in a web page, and the fields a game cannot play without.
TEST_F(AuthorMistakes, MkconfigSaysWhatToWrite) {
  const std::string layout = "window_layout = 24, 30, 22, 3, 600, 130, 20, 340, 540, 100, 30, 16\n";
  const struct {
    std::string text;
    int status;
    const char* says;
  } kCases[] = {
      {"\xEF\xBB\xBFtitle = abc\n", 0, ""},
      {"title = \x89\xd4\n", 1, "c.txt: line 1: this line is not UTF-8: the description is read as UTF-8; save the "
                                "file as UTF-8 (not Shift-JIS)"},
      {"title = \xF0\x9F\x98\x80\n", 1, "line 1: title: the text has a character Shift-JIS cannot hold"},
      {"text_colour = #FFFFFF\n", 1, "line 1: text_colour: no value before the \"#\", which begins a comment; write a "
                                     "number in decimal, or in hexadecimal after \"$\" or \"0x\", a colour as "
                                     "$AARRGGBB ($FFFFFFFF is opaque white)"},
      {"text_colour = $FFFFFFFF, #FFFFFF\n", 1, "line 1: text_colour: a value is missing (a \"#\" begins a comment)"},
      {"font_size = #24\n", 1, "line 1: font_size: no value before the \"#\", which begins a comment; write a number "
                               "in decimal, or in hexadecimal after \"$\" or \"0x\"\n"},
      {"font_size = 30\n" + layout, 1, "c.txt: line 1: font_size 30 draws characters of 40 pixels, more than the pitch "
                                       "of window_layout (24 x 30): the letters overlap; write font_size = 24 or less"},
      {"font_size = 18\n" + layout, 0, ""},
      {"window_layout = 24, 30, 22, 3, 600, 130, 100, 400, 540, 100, 30, 16\n", 1,
       "line 1: window_layout: the window 600 x 130 at (100, 400) does not lie on the 640 x 480 screen"},
      {"window_layout = 24, 30, 30, 3, 600, 130, 20, 340, 540, 100, 30, 16\n", 1,
       "line 1: window_layout: 30 columns and 3 rows of 24 x 30 from (50, 356) reach (770, 446), past the 640 x 480 "
       "screen"},
      {"window_layout = 0, 0, 0, 0, 600, 130, 20, 340, 540, 100, 30, 16\n", 1,
       "line 1: window_layout: the pitch (0 x 0), columns (0) and rows (0) must be above 0"},
      {"size_preset = 3\nfont_size = 40\n", 1, "line 2: font_size 40 draws characters of 53 pixels, more than the "
                                               "pitch of window_layout (36 x 45)"},
  };
  for (const auto& c : kCases) {
    Write("c.txt", c.text);
    fs::remove(root() / "out.tvx");
    ToolRun r = Tool("mkconfig c.txt out.tvx");
    EXPECT_EQ(r.status, c.status) << c.text << "\n" << r.err;
    ExpectSays(r, c.says, c.text);
    EXPECT_EQ(fs::exists(root() / "out.tvx"), c.status == 0) << c.text;
  }
  // Left out, the volumes are full, the window takes three rows along the screen's bottom and
  // the text fits its pitch; --fields says so.
  Write("c.txt", "size_preset = 0\ndefault_volume[1] = 100\n");
  ASSERT_EQ(Tool("mkconfig c.txt out.tvx").status, 0);
  const std::string image = ReadFile(root() / "out.tvx");
  ASSERT_EQ(image.size(), 4096u);
  const auto byte = [&](size_t at) { return int(uint8_t(image[at])); };
  const auto word = [&](size_t at) { return int(int16_t(uint16_t(byte(at) | byte(at + 1) << 8))); };
  EXPECT_EQ((std::vector<int>{byte(0x609), byte(0x60a), byte(0x60b), byte(0x60c), byte(0x60d)}),
            (std::vector<int>{255, 100, 255, 255, 255}));
  std::vector<int> window;
  for (size_t e = 0; e < 12; ++e) window.push_back(word(0x210 + 2 * e));
  EXPECT_EQ(window, (std::vector<int>{24, 30, 22, 3, 600, 130, 20, 340, 540, 100, 30, 16}));
  EXPECT_EQ(byte(0x206), 18) << "font_size";
  const std::string fields = Tool("mkconfig --fields").out;
  for (const char* row : {"default_volume", "window_layout", "font_size"}) {
    const size_t at = fields.find(std::string("\n") + row + " ");
    ASSERT_NE(at, std::string::npos) << row;
    const std::string line = fields.substr(at + 1, fields.find('\n', at + 1) - at - 1);
    EXPECT_TRUE(line.find(" 255 ") != std::string::npos || line.find(" fits ") != std::string::npos) << line;
  }
}

// Ctrl-C while mkgame builds leaves the old game and nothing of the build; a later run removes
// what an interrupted run left, and only that: folders of its own names whose mkgame is gone.
TEST_F(AuthorMistakes, MkgameInterruptedLeavesNothing) {
  Source({{"_start", "@END\n"}, {"stitle", "@END\n"}});
  ASSERT_EQ(Tool("mkgame src game").status, 0);
  const auto before = Snapshot(root() / "game");
  fs::create_directories(root() / "tmp");
  // A generator that says it runs, then takes its time.
  Write("src/pictures/generate", "#!/bin/sh\ntouch \"$1/made.png\"\ntouch '" + (root() / "running").string() +
                                     "'\nexec sleep 30\n");
  fs::permissions(root() / "src/pictures/generate", fs::perms::owner_all);
  const std::string mkgame = kToolDir + "mkgame";
  for (int sig : {SIGINT, SIGTERM}) {
    fs::remove(root() / "running");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (chdir(root().c_str()) != 0) _exit(126);
      setenv("TMPDIR", (root() / "tmp").c_str(), 1);
      if (!freopen("/dev/null", "w", stderr)) _exit(125);
      execl(mkgame.c_str(), "mkgame", "src", "game", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 600 && !fs::exists(root() / "running"); ++i) usleep(50 * 1000);
    ASSERT_TRUE(fs::exists(root() / "running")) << "the generator ran";
    kill(child, sig);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
    EXPECT_TRUE(Snapshot(root() / "game") == before) << "the old game is left whole";
    for (const auto& e : fs::directory_iterator(root()))
      EXPECT_EQ(e.path().filename().string().find(".game.mkgame-"), std::string::npos) << e.path() << " left behind";
    EXPECT_TRUE(fs::is_empty(root() / "tmp")) << "the generator's folder is removed";
  }
  // What an older run left: a pid that is gone, and one that still runs (this test's).
  fs::remove(root() / "src/pictures/generate");
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), alive = std::to_string(getpid());
  for (const std::string& dir : {".game.mkgame-" + dead, ".game.mkgame-" + alive, "tmp/mkgame-assets-" + dead + "-AbC123",
                                 "tmp/mkgame-assets-" + alive + "-AbC123", std::string("tmp/mkgame-assets-notes")})
    fs::create_directories(root() / dir);
  ASSERT_EQ(Sh("TMPDIR=tmp " + mkgame + " src game").status, 0);
  EXPECT_FALSE(fs::exists(root() / (".game.mkgame-" + dead)));
  EXPECT_FALSE(fs::exists(root() / ("tmp/mkgame-assets-" + dead + "-AbC123")));
  EXPECT_TRUE(fs::exists(root() / (".game.mkgame-" + alive))) << "its mkgame still runs";
  EXPECT_TRUE(fs::exists(root() / ("tmp/mkgame-assets-" + alive + "-AbC123")));
  EXPECT_TRUE(fs::exists(root() / "tmp/mkgame-assets-notes")) << "not a name of mkgame's";
}

}  // namespace
