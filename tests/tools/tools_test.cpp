// The tools as an author runs them: no tool replaces one of its inputs, failures say so in the
// exit status, script names in Japanese reach the engine, and the runner tells what happened.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/Player.h"
#include "core/ConfigFile.h"
#include "present/Wady.h"

namespace fs = std::filesystem;

namespace {

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  WriteFile(path, text);
}

bool HaveSox() { return std::system("command -v sox > /dev/null 2>&1") == 0; }

// Every file below the folder with its bytes (folders as "NAME/"), but the runner's own logs.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string name = fs::relative(it->path(), root).string();
    if (name == "out.log" || name == "err.log") continue;
    if (it->is_directory()) files[name + "/"] = "";
    else if (it->is_regular_file() && access(it->path().c_str(), R_OK) == 0) files[name] = ReadFile(it->path());
    else files[name] = "?";
  }
  return files;
}

// A file that no one can open, root included: a socket (open(2) fails with ENXIO).
bool MakeSocketFile(const fs::path& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

class Tools : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(box_.ok()); }
  ToolRun Tool(const std::string& command) { return RunTool(box_, command); }
  // A game folder built by mkgame from the scripts given (name, UTF-8 source).
  void MakeGame(const std::vector<std::pair<std::string, std::string>>& scripts) {
    WriteText(box_.root() / "src" / "config.txt", "size_preset = 0\ndefault_volume = 255, 255, 255, 255, 255\n");
    for (const auto& [name, text] : scripts) WriteText(box_.root() / "src" / "scripts" / (name + ".txt"), text);
    ToolRun r = Tool("mkgame src game");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  ToolSandbox box_{"tools"};
};

// Every tool that writes refuses to write over one of its inputs, whatever path names it; the
// input stays byte for byte as it was and no temporary file is left.
TEST_F(Tools, NoToolWritesOverItsInput) {
  const fs::path& root = box_.root();
  WriteText(root / "B.png", "\x89PNG, refused before it is read");
  WriteText(root / "X.ogg", "OggS");
  WriteText(root / "a.wav", "RIFF....WAVE");
  WriteText(root / "c.txt", "size_preset = 1\n");
  WriteText(root / "s.txt", "@END\n");
  WriteText(root / "input", "0 key a\n");
  fs::create_directories(root / "sub");
  const struct {
    const char* command;
    const char* input;
  } kCases[] = {
      {"tvxpack picture B.png B.png", "B.png"},
      {"tvxpack picture sub/../B.png ./B.png", "B.png"},
      {"tvxpack append B.png B.png", "B.png"},
      {"tvxpack sound X.ogg X.ogg", "X.ogg"},
      {"tvxpack sound ./X.ogg sub/../X.ogg", "X.ogg"},
      {"wadyenc a.wav a.wav", "a.wav"},
      {"wadyenc a.wav sub/../a.wav", "a.wav"},
      {"mkconfig c.txt c.txt", "c.txt"},
      {"mkconfig c.txt ./c.txt", "c.txt"},
      {"tolvc --archive s.txt s.txt", "s.txt"},
      {"tolvc --config c.txt --archive ./c.txt s.txt", "c.txt"},
      {"tolv-run . --frames 1 --input input --trace ./input", "input"},
  };
  for (const auto& c : kCases) {
    const std::string before = ReadFile(root / c.input);
    ToolRun r = Tool(c.command);
    EXPECT_EQ(r.status, 2) << c.command << "\n" << r.err;
    EXPECT_NE(r.err.find("replace"), std::string::npos) << c.command << "\n" << r.err;
    EXPECT_EQ(ReadFile(root / c.input), before) << c.command;
  }
  for (const auto& e : fs::directory_iterator(root))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  EXPECT_FALSE(fs::exists(root / "s.CMP")) << "nothing is compiled for a refused command";
}

// Every tool against each wrong input an author can hand it: a folder where a file is wanted (a
// file where a folder is), a missing file, an empty one, its own output as its input, and a file
// that cannot be opened. Each fails with its exit status and a message naming what is wrong, and
// writes or changes nothing.
TEST_F(Tools, EveryToolRefusesWrongInputsAndWritesNothing) {
  const fs::path& root = box_.root();
  MakeGame({{"_start", "@END\n"}});
  fs::create_directories(root / "folder");
  fs::create_directories(root / "emptydir");
  WriteText(root / "empty.txt", "");
  WriteText(root / "keep.txt", "@END\n");
  WriteText(root / "KEEP.CMP", "not compiled");
  WriteText(root / "plain.txt", "a file");
  // Root opens any file whatever its mode bits: under root the unreadable file is a socket, which
  // no one can open; a folder root cannot read does not exist, so that case is left out.
  const bool root_user = geteuid() == 0;
  const std::string locked = "locked.txt";
  if (root_user) {
    ASSERT_TRUE(MakeSocketFile(root / locked));
  } else {
    WriteText(root / locked, "@END\n");
    fs::permissions(root / locked, fs::perms::none);
    fs::create_directories(root / "lockeddir");
    fs::permissions(root / "lockeddir", fs::perms::none);
  }
  enum Column { kWrongKind, kMissing, kEmpty, kSame, kUnreadable, kTooLarge };
  const char* const kColumnNames[] = {"wrong kind", "missing", "empty", "output = input", "unreadable", "2 GiB"};
  struct Row {
    const char* command;  // "%" stands for the input
    bool folderInput;     // the input is a folder (a file is then the wrong kind)
    const char* same;     // a command whose output is its input; nullptr when it writes nothing
    const char* emptyWhy; // the message for the empty input, when not "is empty"; nullptr: accepted
    const char* largeWhy = nullptr;  // the refusal of a sparse file of 2 GiB, before it is read
  };
  const Row kRows[] = {
      {"tvxpack script out.tvx %", false, "tvxpack script keep.txt keep.txt", "is empty", "is larger than 16777216"},
      {"tvxpack picture out.tvx %", false, "tvxpack picture ./keep.txt keep.txt", "is empty"},
      {"tvxpack append out.tvx %", false, "tvxpack append keep.txt keep.txt", "is empty"},
      {"tvxpack jpeg out.tvx %", false, "tvxpack jpeg keep.txt keep.txt", "is empty"},
      {"tvxpack bgm out.tvx %", false, "tvxpack bgm keep.txt keep.txt", "is empty"},
      {"tvxpack movie out.tvx %", false, "tvxpack movie keep.txt keep.txt", "is empty"},
      {"tvxpack sound out.tvx %", false, "tvxpack sound keep.txt keep.txt", "is empty"},
      {"tvxpack list %", false, nullptr, "is empty"},
      {"wadyenc % out.wdy", false, "wadyenc keep.txt ./keep.txt", "is empty"},
      {"tolvc %", false, "tolvc KEEP.CMP", "is empty", "is larger than 16777216"},
      {"tolvc --def % keep.txt", false, "tolvc --def keep.txt --archive keep.txt plain.txt", "is empty",
       "is larger than 16777216"},
      {"tolvc --config % keep.txt", false, "tolvc --config plain.txt --archive plain.txt keep.txt", "is empty",
       "is larger than 4096"},
      {"mkconfig % out.tvx", false, "mkconfig keep.txt keep.txt", "is empty"},
      {"mkgame % out", true, "mkgame src src", "config.txt"},
      {"tolv-run % --frames 1", true, nullptr, "no tv_scr.tvx"},
      {"tolv-run game --frames 1 --input %", false, "tolv-run game --frames 1 --input keep.txt --trace keep.txt",
       nullptr, "is larger than 16777216"},
  };
  for (const Row& row : kRows) {
    for (int column = kWrongKind; column <= kTooLarge; ++column) {
      std::string input, why;
      int status = 1;
      switch (column) {
        case kWrongKind:
          input = row.folderInput ? "plain.txt" : "folder";
          why = row.folderInput ? "not a folder" : "is a folder";
          break;
        case kMissing:
          input = "missing.txt";
          why = row.folderInput ? "no such folder" : "no such file";
          break;
        case kEmpty:
          input = row.folderInput ? "emptydir" : "empty.txt";
          if (!row.emptyWhy) continue;
          why = row.emptyWhy;
          break;
        case kSame:
          status = 2;
          why = "replace";
          break;
        case kUnreadable:
          if (row.folderInput && root_user) continue;
          input = row.folderInput ? "lockeddir" : locked;
          why = "cannot read";
          break;
        case kTooLarge:
          if (!row.largeWhy) continue;
          input = "large.txt";
          why = row.largeWhy;
          break;
      }
      std::string command;
      if (column == kSame) {
        if (!row.same) continue;
        command = row.same;
      } else {
        command = row.command;
        command.replace(command.find('%'), 1, input);
      }
      const std::string label = command + " (" + kColumnNames[column] + ")";
      const auto before = Snapshot(root);
      // Made only for its run, so that no snapshot reads it.
      if (column == kTooLarge) {
        WriteText(root / input, "@END\n");
        fs::resize_file(root / input, uintmax_t(2) << 30);
      }
      ToolRun r = Tool(command);
      if (column == kTooLarge) fs::remove(root / input);
      EXPECT_EQ(r.status, status) << label << "\n" << r.err;
      EXPECT_NE(r.err.find(why), std::string::npos) << label << ": wants \"" << why << "\"\n" << r.err;
      if (column != kSame && !input.empty()) {
        EXPECT_NE(r.err.find(input), std::string::npos) << label << ": names its input\n" << r.err;
      }
      EXPECT_EQ(r.out, "") << label;
      EXPECT_TRUE(Snapshot(root) == before) << label << ": wrote or changed a file";
    }
  }
}

// --help prints the usage on standard output and succeeds; a wrong option fails with 2 and the
// usage on standard error.
TEST_F(Tools, HelpAndWrongOptions) {
  for (const char* tool : {"tolv-run", "tolvc", "tvxpack", "wadyenc", "mkconfig", "mkgame"}) {
    ToolRun help = Tool(std::string(tool) + " --help");
    EXPECT_EQ(help.status, 0) << tool;
    EXPECT_EQ(help.out.rfind("usage: ", 0), 0u) << tool << ": " << help.out;
    EXPECT_EQ(help.err, "") << tool;
    for (const char* args : {" --no-such-option x y", " --no-such-option"}) {
      ToolRun wrong = Tool(std::string(tool) + args);
      EXPECT_EQ(wrong.status, 2) << tool << args;
      EXPECT_EQ(wrong.out, "") << tool << args;
      EXPECT_NE(wrong.err.find("unknown option --no-such-option"), std::string::npos) << tool << args << ": " << wrong.err;
      EXPECT_NE(wrong.err.find("usage: "), std::string::npos) << tool << args << ": " << wrong.err;
    }
  }
}

// The player: --help tells what it plays; a folder without a game, and a second copy, say on
// standard error what happened, while the message box keeps its own text.
TEST_F(Tools, PlayerSaysWhyItDidNotPlay) {
  MakeGame({{"_start", ":wait\n@SLEEP 100\n@GO wait\n"}});
  fs::create_directories(box_.root() / "emptydir");
  ToolRun help = Tool("tolv --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: tolv", 0), 0u) << help.out;
  EXPECT_TRUE(fs::is_empty(box_.root() / "run")) << "--help starts no game";

  const std::string player = "TOLV_BACKEND=headless sh -c 'cd \"$0\" && exec " + kToolDir + "tolv' ";
  ToolRun wrong = RunIn(box_, player + "emptydir");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("ゲームのファイルがみつかりません。"), std::string::npos) << wrong.err;
  EXPECT_NE(wrong.err.find("tolv: " + (box_.root() / "emptydir").string() + ": no game here: the folder has no "
                           "tv_scr.tvx and tv_gra.tvx"), std::string::npos) << wrong.err;

  ToolRun second = RunIn(box_, "flock run/tolv-TOLV_EXEC.lock env " + player + "game");
  EXPECT_EQ(second.status, 1) << "a copy that does not play fails";
  EXPECT_NE(second.err.find("tolv: another copy of the game is running"), std::string::npos) << second.err;
}

// A script whose file name is Japanese is reached by name through a volume that tolvc packed;
// tvxpack lists the volume with the name as written.
TEST_F(Tools, JapaneseScriptNameThroughTheCompilersVolume) {
  const fs::path& root = box_.root();
  WriteText(root / "c.txt", "size_preset = 0\n");
  WriteText(root / "_start.txt", "@CALL 駅\n@JMP _start\n");
  WriteText(root / "駅.txt", ":wait\n@SLEEP 1000\n@GO wait\n");
  ASSERT_EQ(Tool("mkconfig c.txt game/_CONFIG.TVX").status, 1) << "no such folder yet";
  fs::create_directories(root / "game");
  ASSERT_EQ(Tool("mkconfig c.txt game/_CONFIG.TVX").status, 0);
  ToolRun r = Tool("tolvc --archive game/tv_scr.tvx _start.txt 駅.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Tool("tvxpack picture game/tv_gra.tvx --empty").status, 0);

  ToolRun list = Tool("tvxpack list game/tv_scr.tvx");
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("\n_START\t"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\n駅\t"), std::string::npos) << list.out;

  // The same name spelt in Shift-JIS on disk (a file copied from a Windows disk) is taken as it
  // is; a name that is neither Shift-JIS nor UTF-8 is refused.
  WriteText(root / "\x89\x77.txt", ":wait\n@SLEEP 1000\n@GO wait\n");
  ToolRun sjis = Tool("tolvc --archive sjis.tvx \"$(printf '\\211w.txt')\"");
  ASSERT_EQ(sjis.status, 0) << sjis.err;
  EXPECT_NE(Tool("tvxpack list sjis.tvx").out.find("\n駅\t"), std::string::npos);
  WriteText(root / "\xff\xfe.txt", "@END\n");
  ToolRun neither = Tool("tolvc --archive bad.tvx \"$(printf '\\377\\376.txt')\"");
  EXPECT_EQ(neither.status, 1);
  EXPECT_NE(neither.err.find("file name"), std::string::npos) << neither.err;
  EXPECT_FALSE(fs::exists(root / "bad.tvx"));

  ToolRun run = Tool("tolv-run game --frames 3 --trace trace");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(ReadFile(root / "trace").find("2\t1\t0\t0\t0\t0\t駅\t"), std::string::npos) << ReadFile(root / "trace");
}

// The runner fails, and says why, when the game never starts; it is not refused by a held lock.
TEST_F(Tools, RunnerExitStatusWhenTheGameNeverStarts) {
  const fs::path& root = box_.root();
  fs::create_directories(root / "empty");
  // A game without _start, which mkgame refuses to make: packed by hand.
  WriteText(root / "c.txt", "size_preset = 0\n");
  WriteText(root / "other.txt", "@END\n");
  fs::create_directories(root / "game");
  ASSERT_EQ(Tool("mkconfig c.txt game/_CONFIG.TVX").status, 0);
  ASSERT_EQ(Tool("tolvc --archive game/tv_scr.tvx other.txt").status, 0);
  ASSERT_EQ(Tool("tvxpack picture game/tv_gra.tvx --empty").status, 0);
  const struct {
    const char* command;
    const char* why;
  } kCases[] = {
      {"tolv-run empty --frames 5", "no tv_scr.tvx"},
      {"tolv-run game --frames 5", "_start"},
      {"tolv-run game --frames 0", "_start"},
      {"tolv-run missing --frames 5", "no such folder"},
  };
  for (const auto& c : kCases) {
    ToolRun r = Tool(c.command);
    EXPECT_EQ(r.status, 1) << c.command;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << c.command << "\n" << r.err;
  }
  // Refused before the run: a shot past the last frame, a shot that is not a PNG.
  for (const char* command : {"tolv-run game --frames 5 --shot 5:a.png", "tolv-run game --shot 1:a.bmp"}) {
    ToolRun r = Tool(command);
    EXPECT_EQ(r.status, 2) << command;
    EXPECT_EQ(r.err.find("did not start"), std::string::npos) << command << ": refused before the run";
  }
}

// --reports prints each distinct report of the engine once, with the script and source line that
// were running and how often it was made; without it the run is silent. A script that stops on
// an error fails the run.
TEST_F(Tools, RunnerReportsEachCauseOnceWithItsPlace) {
  // Jumps that go nowhere, which the compiler refuses: their images, packed by hand.
  MakeGame({{"_start", "@END\n"}});
  const fs::path& root = box_.root();
  WriteText(root / "_start.txt", "@GO nowhere\n:wait\n@MUSIC 5\n@BG nothing\n@SLEEP 100\n@GO wait\n");
  WriteText(root / "stops.txt", "\n@JMP nowhere\n");
  auto pack = [&]() {
    Tool("tolvc -o cmp _start.txt stops.txt");  // the images are written though refused
    return Tool("tvxpack script game/tv_scr.tvx cmp/_start.CMP cmp/stops.CMP").status;
  };
  ASSERT_EQ(pack(), 0);
  ToolRun quiet = Tool("tolv-run game --frames 40");
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("report"), std::string::npos) << quiet.err;
  ToolRun loud = Tool("tolv-run game --frames 40 --reports");
  ASSERT_EQ(loud.status, 0) << loud.err;
  EXPECT_NE(loud.err.find("report run-time: ラベル:NOWHERE (_START line 1)\n"), std::string::npos) << loud.err;
  EXPECT_NE(loud.err.find("BGM05.OGG がない (_START line 3)\n"), std::string::npos) << loud.err;
  // The drawing error of the missing background stands every frame: one line, where it began.
  size_t bg = loud.err.find("描画エラー:NOTHING (_START line 4) x");
  ASSERT_NE(bg, std::string::npos) << loud.err;
  EXPECT_EQ(loud.err.find("描画エラー:NOTHING", bg + 1), std::string::npos) << "one line for one cause\n" << loud.err;

  // No configuration: the silent 640 x 480 start is reported.
  fs::remove(box_.root() / "game" / "_CONFIG.TVX");
  ToolRun bare = Tool("tolv-run game --frames 2 --reports");
  EXPECT_NE(bare.err.find("report run-time: _CONFIG.TVX がない (before any script)\n"), std::string::npos) << bare.err;
  fs::create_directories(box_.root() / "game" / "_CONFIG.TVX");
  bare = Tool("tolv-run game --frames 2 --reports");
  EXPECT_NE(bare.err.find("report run-time: _CONFIG.TVX が読めない"), std::string::npos) << bare.err;

  fs::remove(box_.root() / "game" / "_CONFIG.TVX");
  WriteText(root / "_start.txt", "@JMP stops\n");
  ASSERT_EQ(pack(), 0);
  ASSERT_EQ(Tool("mkconfig src/config.txt game/_CONFIG.TVX").status, 0);
  ToolRun stopped = Tool("tolv-run game --frames 10");
  EXPECT_EQ(stopped.status, 1);
  EXPECT_NE(stopped.err.find("the script stopped at STOPS line"), std::string::npos) << stopped.err;
}

// --audio writes the mix of the run: a WAV header for 44100 Hz stereo 16-bit, 16 ms of sound a
// frame, silent without sound and loud where an effect plays. The effect is a static file of
// the game's sources, packed by mkgame.
TEST_F(Tools, RunnerWritesTheMixOfARunWithOneEffect) {
  if (!HaveSox()) GTEST_SKIP() << "sox makes the effect";
  const fs::path& root = box_.root();
  fs::create_directories(root / "src" / "sounds" / "se");
  ASSERT_EQ(std::system(("sox -n -r 44100 '" + (root / "src/sounds/se/BEEP.ogg").string() +
                         "' synth 0.5 sine 440 vol 0.5 2>/dev/null").c_str()), 0);
  MakeGame({{"_start", ":wait\n@SLEEP 100\n@GO wait\n"}, {"beep", "@SE BEEP\n:wait\n@SLEEP 100\n@GO wait\n"}});
  ToolRun list = Tool("tvxpack list game/tv_se.tvx");
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("\nBEEP.ogg\t"), std::string::npos) << list.out;

  auto readWav = [&](const char* name, std::vector<int16_t>* samples) {
    std::string wav = ReadFile(root / name);
    if (wav.size() < 44) return std::string();
    samples->resize((wav.size() - 44) / 2);
    std::memcpy(samples->data(), wav.data() + 44, samples->size() * 2);
    return wav.substr(0, 44);
  };
  const int frames = 30;
  const size_t expected = static_cast<size_t>(frames * 16 * 44100 / 1000) * 2;  // both channels
  std::vector<int16_t> silent, loud;
  ASSERT_EQ(Tool("tolv-run game --frames 30 --audio silent.wav").status, 0);
  std::string header = readWav("silent.wav", &silent);
  ASSERT_EQ(header.size(), 44u);
  EXPECT_EQ(header.substr(0, 4), "RIFF");
  EXPECT_EQ(header.substr(8, 16), std::string("WAVEfmt \x10\0\0\0\x01\0\x02\0", 16));
  EXPECT_EQ(header.substr(24, 12), std::string("\x44\xac\0\0\x10\xb1\x02\0\x04\0\x10\0", 12));
  EXPECT_EQ(silent.size(), expected);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int16_t s) { return s == 0; }));

  WriteText(root / "src" / "scripts" / "_start.txt", "@JMP beep\n");
  ASSERT_EQ(Tool("mkgame src game").status, 0);
  ASSERT_EQ(Tool("tolv-run game --frames 30 --audio loud.wav").status, 0);
  readWav("loud.wav", &loud);
  ASSERT_EQ(loud.size(), expected);
  int peak = 0;
  for (int16_t s : loud) peak = std::max(peak, std::abs(int(s)));
  EXPECT_GT(peak, 4000) << "the effect is heard";
}

// mkgame makes nothing for a source folder that is not there, nor for a game that cannot start.
TEST_F(Tools, MkgameWithoutASourceMakesNothing) {
  ToolRun r = Tool("mkgame nowhere out");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nowhere"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(box_.root() / "out"));
  WriteText(box_.root() / "src" / "config.txt", "size_preset = 0\n");
  WriteText(box_.root() / "src" / "scripts" / "other.txt", "@END\n");
  for (const char* command : {"mkgame src out", "mkgame src out"}) {
    r = Tool(command);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.err.find("_start"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(box_.root() / "out"));
    fs::remove(box_.root() / "src" / "scripts" / "other.txt");  // then with no script at all
  }
}

// mkgame takes extensions in any case and names every file it leaves out, with why; a music
// entry that @MUSIC cannot reach is warned of.
TEST_F(Tools, MkgameNamesWhatItSkips) {
  if (!HaveSox()) GTEST_SKIP() << "sox makes the sounds";
  const fs::path& root = box_.root();
  fs::create_directories(root / "src" / "sounds" / "se");
  fs::create_directories(root / "src" / "sounds" / "voice");
  fs::create_directories(root / "src" / "sounds" / "music");
  for (const char* file : {"se/BEEP.OGG", "voice/v1.wav", "music/theme.wav"})
    ASSERT_EQ(std::system(("sox -n -r 22050 -b 16 '" + (root / "src/sounds" / file).string() +
                           "' synth 0.2 sine 440 2>/dev/null").c_str()), 0) << file;
  WriteText(root / "src" / "pictures" / "bg.jpg", "jpeg");
  WriteText(root / "src" / "notes.md", "notes");
  MakeGame({{"_start", "@END\n"}});
  ToolRun r = Tool("mkgame src game");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* skipped : {"skipped src/sounds/voice/v1.wav: voices are Ogg", "skipped src/pictures/bg.jpg",
                              "skipped src/notes.md", "music src/sounds/music/theme.wav is not named M"})
    EXPECT_NE(r.err.find(skipped), std::string::npos) << skipped << "\n" << r.err;
  EXPECT_EQ(r.err.find("BEEP"), std::string::npos) << r.err;
  EXPECT_NE(Tool("tvxpack list game/tv_se.tvx").out.find("\nBEEP.OGG\t"), std::string::npos);
}

// tvxpack refuses to write a volume of nothing unless asked, and warns of music @MUSIC cannot play.
TEST_F(Tools, TvxpackWithNothingToPack) {
  const fs::path& root = box_.root();
  fs::create_directories(root / "emptydir");
  std::vector<int16_t> silence(2000, 0);
  const std::vector<uint8_t> stream = EncodeWady(silence.data(), silence.size(), 1, 22050, 0);
  WriteText(root / "theme.wdy", std::string(stream.begin(), stream.end()));
  WriteText(root / "M01.wdy", std::string(stream.begin(), stream.end()));
  const struct {
    const char* command;
    int status;
    const char* err;  // a part of standard error; "" none at all
    bool written;
  } kCases[] = {
      {"tvxpack picture a.tvx", 1, "no inputs", false},
      {"tvxpack sound a.tvx emptydir", 1, "emptydir: is a folder with no files", false},
      {"tvxpack sound a.tvx --store", 1, "no inputs", false},
      {"tvxpack picture a.tvx --empty", 0, "", true},
      {"tvxpack bgm a.tvx M01.wdy theme.wdy", 0, "music entry THEME (from theme.wdy) is not named M", true},
      {"tvxpack bgm a.tvx M01.wdy", 0, "", true},
      {"tvxpack --bogus a.tvx x", 2, "unknown option --bogus", false},
  };
  for (const auto& c : kCases) {
    fs::remove(root / "a.tvx");
    ToolRun r = Tool(c.command);
    EXPECT_EQ(r.status, c.status) << c.command << "\n" << r.err;
    if (*c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << c.command << "\n" << r.err;
    } else {
      EXPECT_EQ(r.err, "") << c.command;
    }
    EXPECT_EQ(fs::exists(root / "a.tvx"), c.written) << c.command;
  }
}

// tvxpack list reads every kind of volume the tools write, and refuses what is neither kind.
TEST_F(Tools, ListShowsEntriesOfEachKindOfArchive) {
  const fs::path& root = box_.root();
  WriteText(root / "op.mpg", std::string("\0\0\1\xBA movie", 10));
  if (!HaveSox()) GTEST_SKIP() << "sox makes the voice";
  // Voices are packed only when they decode as Ogg Vorbis.
  ASSERT_EQ(std::system(("sox -n -r 22050 '" + (root / "v1.ogg").string() + "' synth 0.2 sine 440 2>/dev/null").c_str()), 0);
  const std::string voice = std::to_string(fs::file_size(root / "v1.ogg"));
  WriteText(root / "lines.txt", "just text");
  fs::create_directories(root / "folder" / "inner");
  fs::copy_file(root / "v1.ogg", root / "folder" / "inner" / "声.ogg");
  ASSERT_EQ(Tool("tvxpack movie anim.tvx op.mpg").status, 0);
  ASSERT_EQ(Tool("tvxpack append apnd.tvx --kind 2 v1.ogg").status, 0);
  ASSERT_EQ(Tool("tvxpack sound cv.tvx --store folder").status, 0);
  const struct {
    const char* archive;
    std::string line;
  } kCases[] = {
      {"anim.tvx", "OP\t10\tmovie\n"},
      {"apnd.tvx", "V1\t" + voice + "\tvoice\tline base 0\n"},
      {"cv.tvx", "inner\\声.ogg\t" + voice + "\tstored\n"},
  };
  for (const auto& c : kCases) {
    ToolRun r = Tool(std::string("tvxpack list ") + c.archive);
    EXPECT_EQ(r.status, 0) << c.archive << ": " << r.err;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << c.archive << ":\n" << r.out;
  }
  ToolRun bad = Tool("tvxpack list lines.txt");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("neither"), std::string::npos) << bad.err;
}

// mkconfig --fields gives every field of the configuration its meaning.
TEST_F(Tools, MkconfigExplainsEveryField) {
  ToolRun r = Tool("mkconfig --fields");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("size_preset"), std::string::npos);
  for (const ConfigField& f : ConfigFields()) {
    size_t at = r.out.find("\n" + std::string(f.name) + " ");
    ASSERT_NE(at, std::string::npos) << f.name;
    std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    // The meaning is the last column, after the name, kind, count, default and unit; it says more
    // than the field's name does.
    EXPECT_GT(line.size(), 82u) << line;
    EXPECT_EQ(line.find("default of setting"), std::string::npos) << line;
  }
  // The message window's twelve values, as the guide gives them.
  EXPECT_NE(r.out.find("character pitch width, height; columns, rows; window width, height; window x, y; "
                       "text area width, height; text x, y"), std::string::npos);
  // Which settings item is which control.
  for (const char* item : {"items_0[k] is item k", "14-18  right button", "64 OK", "228-229"})
    EXPECT_NE(r.out.find(item), std::string::npos) << item;
}

}  // namespace
