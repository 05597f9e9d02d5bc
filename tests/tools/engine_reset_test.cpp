// The reset proves itself complete: the sample game played from one scripted input twice in this
// process with ResetEngineState between, and once in a new process (this test binary started
// again), shows the same trace and the same pictures each frame and leaves the same save and
// settings files. A global that its unit's Reset…State leaves out carries what the first play left
// into the second, which then parts from the new process's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/SampleGame.h"
#include "../fixtures/Sandbox.h"
#include "../fixtures/Trace.h"
#include "core/Global.h"
#include "core/Sjis.h"
#include "game/Init.h"
#include "game/Init_state.h"
#include "game/Main.h"
#include "game/Main_state.h"
#include "kit/Draw.h"
#include "kit/Headless.h"
#include "kit/Kit.h"
#include "present/Makescr_state.h"
#include "script/Script.h"

namespace fs = std::filesystem;

namespace {

// 1,500 frames through most of the sample game's screens and states: the title question, the
// title, the page replay, the text backlog by Backspace and by the popup, the settings from the
// window menu and the quick button, the save screen, a quick save; then scripts dropped on the
// window lead on: the choices (a save while they wait), the movie, the dictionary, the click map
// and the staff roll, the name entry and the end's question, the extras (gallery, music room,
// character viewer), the title again and a load from the window menu, full screen and back, the
// panic picture, automatic mode and the hidden window.
constexpr int kFrames = 1500;
const char kWalk[] = R"(
30 menu タイトルへ戻る
40 move 540 424
42 click 540 424 left
110 move 640 260
112 click 640 260 left
160 click 640 300 left
170 click 640 300 left
180 wheel 1
200 wheel -1
210 key backspace
230 click 640 300 right
240 move 300 200
242 click 300 200 right
250 move 320 270
260 click 320 270 left
270 click 640 300 right
280 menu 設定
300 move 1070 678
302 click 1070 678 left
310 menu セーブ
320 move 50 70
322 click 50 70 left
340 click 640 300 right
350 move 810 685
352 click 810 685 left
370 move 940 678
372 click 940 678 left
380 key s
400 drop choices.txt
430 menu セーブ
440 move 430 70
442 click 430 70 left
460 click 640 300 right
480 move 640 292
490 click 640 292 left
520 drop film.txt
600 click 640 300 left
620 drop dict.txt
650 move 1160 360
652 click 1160 360 left
670 wheel 2
690 move 1200 670
692 click 1200 670 left
710 drop cape.txt
780 click 640 300 left
800 move 300 280
810 click 300 280 left
850 drop keeper.txt
880 text ナギサ
885 key enter
910 click 640 300 left
930 move 740 424
932 click 740 424 left
960 move 870 200
962 click 870 200 left
980 click 870 200 right
1070 move 630 40
1072 click 630 40 left
1090 move 640 228
1092 click 640 228 left
1110 move 870 40
1112 click 870 40 left
1130 move 1220 410
1132 click 1220 410 left
1140 move 915 348
1142 click 915 348 left
1160 click 640 300 right
1190 menu ロード
1200 move 430 70
1202 click 430 70 left
1210 move 540 424
1212 click 540 424 left
1260 key w
1290 key w
1310 move 1160 685
1312 click 1160 685 left
1350 click 640 300 left
1370 key a
1430 key a
1450 key space
)";

// Set in the process the test starts: the file its play is written to, and the game folder.
constexpr char kPlayFileVariable[] = "TOLV_RESET_PLAY_FILE";
constexpr char kGameVariable[] = "TOLV_RESET_GAME";

// What a play showed and left: a trace row a frame (the headless runner's), a hash of each
// frame's pixels, and the files of the save folder and the settings folder by their paths there.
struct Play {
  std::vector<TraceLine> trace;
  std::vector<size_t> pictures;
  std::map<std::string, std::string> files;
};

// The walk played in this process on the game folder `game`, as the headless runner plays it
// (tools/tolv-run.cpp).
Play PlayWalk(const fs::path& game) {
  Play p;
  std::string error;
  EXPECT_TRUE(KitHeadlessSetInput(kWalk, &error)) << error;
  KitHeadlessSetPresentHook([&](int frame) {
    if (frame >= kFrames) return;  // nested frames running on after the quit request
    const std::string& script = gScriptSlots[0].name;
    p.trace.push_back({frame, gGameMode, gOverlayScreen, gWaitReason, gBlockingState, gConfirmPanelType,
                       script.empty() ? "-" : SjisToUtf8(script), gScriptSlots[0].position});
    const KitFrame f = KitPresentedFrame();
    const size_t bytes = f.pixels ? size_t(f.width) * f.height * 4 : 0;
    p.pictures.push_back(std::hash<std::string_view>{}({reinterpret_cast<const char*>(f.pixels), bytes}));
    if (frame + 1 >= kFrames) gQuitRequested = 1;
  });
  const fs::path start = fs::current_path();
  SetGameFolder(game.string());
  gTakeInstanceLock = false;
  KitSetFrameReuse(1);
  gKeepStillFrames = true;
  KitHeadlessKeepAudio(false);
  ProgramMain("");
  KitHeadlessSetPresentHook(nullptr);
  fs::current_path(start);
  return p;
}

// The files under `folder`, by their paths relative to it after `prefix`.
void ReadFolder(const fs::path& folder, const std::string& prefix, std::map<std::string, std::string>* files) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file()) (*files)[prefix + fs::relative(e.path(), folder).string()] = ReadFile(e.path());
}

// The first place two plays part, "" when they agree throughout.
std::string Parting(const Play& a, const Play& b) {
  for (size_t f = 0; f < std::max(a.trace.size(), b.trace.size()); ++f) {
    const TraceLine none;
    const TraceLine& x = f < a.trace.size() ? a.trace[f] : none;
    const TraceLine& y = f < b.trace.size() ? b.trace[f] : none;
    if (!(x == y)) {
      std::ostringstream out;
      out << "the trace parts at frame " << f << ":\n  " << x << "\n  " << y;
      return out.str();
    }
  }
  for (size_t f = 0; f < std::max(a.pictures.size(), b.pictures.size()); ++f)
    if (f >= a.pictures.size() || f >= b.pictures.size() || a.pictures[f] != b.pictures[f])
      return "the picture parts at frame " + std::to_string(f);
  std::string files;
  for (const auto& [name, bytes] : a.files) {
    const auto it = b.files.find(name);
    if (it == b.files.end()) files += "  " + name + " only in the first\n";
    else if (it->second != bytes) files += "  " + name + " differs\n";
  }
  for (const auto& [name, bytes] : b.files)
    if (!a.files.count(name)) files += "  " + name + " only in the second\n";
  return files.empty() ? "" : "the files left part:\n" + files;
}

class EngineReset : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(box_.ok()); }
  void TearDown() override {
    if (HasFailure()) box_.Keep();  // for a look
  }

  // A new copy of the sample game and an empty settings folder, at the same paths for every play.
  void FreshGame() {
    std::error_code ec;
    fs::remove_all(game(), ec);
    fs::remove_all(box_.config(), ec);
    fs::create_directory(box_.config());
    std::string error;
    ASSERT_TRUE(CopySampleGame(game(), &error)) << error;
  }

  // The files the play left in the game's save folder and the settings folder.
  Play Left(Play p) const {
    ReadFolder(game() / "save", "save/", &p.files);
    ReadFolder(box_.config(), "config/", &p.files);
    return p;
  }

  Play PlayHere() {
    FreshGame();
    return Left(PlayWalk(game()));
  }

  // This test binary started again, in the sandbox's folder with its settings and runtime folders,
  // for EngineResetNewProcess.PlaysTheWalk alone.
  Play PlayInANewProcess() {
    FreshGame();
    const fs::path file = box_.root() / "new-process.play", log = box_.root() / "new-process.log";
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::string command = std::string(kPlayFileVariable) + "='" + file.string() + "' " + kGameVariable +
                                "='" + game().string() +
                                "' '" + self.string() + "' --gtest_filter=EngineResetNewProcess.PlaysTheWalk >'" +
                                log.string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(log);
    Play p;
    const std::string text = ReadFile(file);
    p.trace = ParseTrace(text);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      p.pictures.push_back(std::stoull(line.substr(line.rfind('\t') + 1)));
    return Left(p);
  }

  fs::path game() const { return box_.root() / "game"; }

  EngineSandbox box_{"engine-reset"};
};

TEST_F(EngineReset, TwoPlaysWithAResetBetweenPlayAsANewProcessDoes) {
  const Play first = PlayHere();
  ResetEngineState();
  const Play second = PlayHere();
  const Play fresh = PlayInANewProcess();
  ASSERT_EQ(fresh.trace.size(), size_t(kFrames));
  ASSERT_EQ(fresh.pictures.size(), size_t(kFrames));
  for (const char* file : {"save/save01.sav", "save/save02.sav", "save/save91.sav"})
    EXPECT_TRUE(fresh.files.count(file)) << "the walk did not leave " << file;
  EXPECT_EQ(Parting(first, fresh), "") << "the first play in this process and the new process";
  EXPECT_EQ(Parting(second, fresh), "") << "the play after ResetEngineState and the new process";
}

// The new process's part: the walk played once on the game folder it is given, its trace rows
// written with the hash of each frame's pixels after them. Skipped when a test did not start it.
TEST(EngineResetNewProcess, PlaysTheWalk) {
  const char* file = std::getenv(kPlayFileVariable);
  const char* game = std::getenv(kGameVariable);
  if (file == nullptr || game == nullptr) GTEST_SKIP() << "started by EngineReset.TwoPlaysWithAResetBetween...";
  const Play p = PlayWalk(game);
  std::ofstream out(file);
  for (size_t f = 0; f < p.trace.size() && f < p.pictures.size(); ++f) {
    const TraceLine& t = p.trace[f];
    out << t.frame << '\t' << t.mode << '\t' << t.overlay << '\t' << t.wait << '\t' << t.blocking << '\t'
        << t.confirm << '\t' << t.script << '\t' << t.position << '\t' << p.pictures[f] << '\n';
  }
  EXPECT_TRUE(out.good());
}

}  // namespace
