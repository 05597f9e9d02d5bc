// The reset proves itself complete: the sample game played from one scripted walk
// (tests/fixtures/walk.in) twice in this process with ResetEngineState between, and once by the
// headless runner in a new process, shows the same trace and the same frame CRCs each time and
// leaves the same save and settings files. A global that its unit's Reset…State leaves out carries
// what the first play left into the second, which then parts from the new process's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/Player.h"
#include "../fixtures/SampleGame.h"
#include "../fixtures/Sandbox.h"
#include "../fixtures/Trace.h"
#include "core/Global.h"
#include "core/Sjis.h"
#include "core/Sub.h"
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

// Frames of the walk played: all of it, past the last screen it visits.
constexpr int kFrames = 5000;
const fs::path kWalk = TOLV_SOURCE_DIR "/tests/fixtures/walk.in";

// What a play showed and left: a trace row and a CRC a frame, and the files of the save folder and
// the settings folder by their paths there.
struct Play {
  std::vector<TraceLine> trace;
  std::vector<std::string> crcs;
  std::map<std::string, std::string> files;
};

// The files under `folder`, by their paths relative to it.
void ReadFolder(const fs::path& folder, const std::string& prefix, std::map<std::string, std::string>* files) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file()) (*files)[prefix + fs::relative(e.path(), folder).string()] = ReadFile(e.path());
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
  Play& Left(Play& p) const {
    ReadFolder(game() / "save", "save/", &p.files);
    ReadFolder(box_.config(), "config/", &p.files);
    return p;
  }

  // The walk played in this process as the headless runner plays it (tools/tolv-run.cpp).
  Play PlayHere() {
    Play p;
    FreshGame();
    std::string error;
    EXPECT_TRUE(KitHeadlessLoadInput(kWalk.string(), &error)) << error;
    std::vector<uint8_t> last;  // the pixels of the last CRC: an equal frame has the same one
    uint32_t crc = 0;
    KitHeadlessSetPresentHook([&](int frame) {
      if (frame >= kFrames) return;  // nested frames running on after the quit request
      const std::string& script = gScriptSlots[0].name;
      p.trace.push_back({frame, gGameMode, gOverlayScreen, gWaitReason, gBlockingState, gConfirmPanelType,
                         script.empty() ? "-" : SjisToUtf8(script), gScriptSlots[0].position});
      const KitFrame f = KitPresentedFrame();
      const size_t bytes = f.pixels ? size_t(f.width) * f.height * 4 : 0;
      if (bytes != last.size() || (bytes && std::memcmp(f.pixels, last.data(), bytes) != 0)) {
        last.assign(f.pixels, f.pixels + bytes);
        crc = bytes ? Crc32Update(f.pixels, bytes, 0xFFFFFFFFu) : 0;
      }
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08x", crc);
      p.crcs.push_back(hex);
      if (frame + 1 >= kFrames) gQuitRequested = 1;
    });
    const fs::path start = fs::current_path();
    SetGameFolder(game().string());
    gTakeInstanceLock = false;
    KitSetFrameReuse(1);
    gKeepStillFrames = true;
    KitHeadlessKeepAudio(false);
    ProgramMain("");
    KitHeadlessSetPresentHook(nullptr);
    fs::current_path(start);
    return Left(p);
  }

  // The walk played by the headless runner in a process of its own.
  Play PlayInANewProcess() {
    Play p;
    FreshGame();
    const Played played = PlayGame(box_, PlayArgs().Name("fresh").Frames(kFrames).Input(ReadFile(kWalk)).Crcs());
    EXPECT_EQ(played.status, 0) << played.Log();
    p.trace = played.trace;
    p.crcs = CrcsOf(played.crcs);
    return Left(p);
  }

  fs::path game() const { return box_.root() / "game"; }

  EngineSandbox box_{"engine-reset"};
};

// The first frame at which two plays part, "" when they agree throughout.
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
  for (size_t f = 0; f < std::max(a.crcs.size(), b.crcs.size()); ++f) {
    const std::string x = f < a.crcs.size() ? a.crcs[f] : "none", y = f < b.crcs.size() ? b.crcs[f] : "none";
    if (x != y) return "the picture parts at frame " + std::to_string(f) + ": CRC " + x + " and " + y;
  }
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

TEST_F(EngineReset, TwoPlaysWithAResetBetweenPlayAsANewProcessDoes) {
  const Play first = PlayHere();
  ResetEngineState();
  const Play second = PlayHere();
  const Play fresh = PlayInANewProcess();
  ASSERT_EQ(fresh.trace.size(), size_t(kFrames));
  ASSERT_EQ(fresh.crcs.size(), size_t(kFrames));
  EXPECT_TRUE(fresh.files.count("save/save03.sav")) << "the walk did not save where it should";
  EXPECT_EQ(Parting(first, fresh), "") << "the first play in this process and the new process";
  EXPECT_EQ(Parting(second, fresh), "") << "the play after ResetEngineState and the new process";
}

}  // namespace
