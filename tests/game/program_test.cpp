// The whole program as separate processes: the single-instance rule, and the headless runner
// playing a folder, closing the window and shutting down.
#include <gtest/gtest.h>

#include "../fixtures/Files.h"
#include "../fixtures/Sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/Kit.h"
#include "../fixtures/GameFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;  // exit status, -1 killed or not started
  std::string err;
};

// Starts argv in cwd with the private settings and lock folders; standard output and error into
// a file. -1 when it could not start.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd, const std::string& errFile) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawn_file_actions_addopen(&fa, 1, errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Waits for the process pid started from program. One that takes longer than 300 s (a hang; a
// loaded machine may take minutes) is killed and fails.
Result Await(pid_t pid, const std::string& program, const std::string& errFile) {
  Result r;
  if (pid < 0) return r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << program << " did not end";
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.err = ReadFile(errFile);
  return r;
}

Result RunProcess(const std::vector<std::string>& argv, const std::string& cwd, const std::string& errFile) {
  return Await(Spawn(argv, cwd, errFile), argv[0], errFile);
}

// Waits until process pid catches every one of the signals (its kit is up), for up to a minute.
bool CatchesSignals(pid_t pid, std::initializer_list<int> signals) {
  unsigned long want = 0;
  for (int sig : signals) want |= 1ul << (sig - 1);
  for (int i = 0; i < 6000; ++i) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("SigCgt:", 0) == 0 && (std::stoul(line.substr(7), nullptr, 16) & want) == want) return true;
    if (waitpid(pid, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox.ok());
    root = sandbox.root().string();
    fs::create_directories(root + "/game");
    std::string error;
    // A game that only waits, so every frame looks the same.
    ASSERT_TRUE(WriteGameFolder(root + "/game", {{"_start", "@SLEEP 30000"}}, &error)) << error;
  }
  EngineSandbox sandbox{"core"};
  std::string root;
};

// A second copy shows nothing (no message box) and fails; only whoever started it reads, on
// standard error, why it ended.
TEST_F(Program, SecondCopyEndsWithOneShowingNothing) {
  int mutex = KitAcquireMutex("TOLV_EXEC");
  ASSERT_GE(mutex, 0);
  Result r = RunProcess({TOLV_BIN_DIR "/tolv"}, root + "/game", root + "/err");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tolv: another copy of the game is running; this one ends\n") << "no message box";
  EXPECT_FALSE(fs::exists(root + "/game/save")) << "start-up must not have run";

  // The runner takes no lock: a test run plays beside an open player.
  Result run = RunProcess({TOLV_BIN_DIR "/tolv-run", root + "/game", "--frames", "3", "--trace",
                    root + "/trace"},
                   root, root + "/err2");
  EXPECT_EQ(run.status, 0) << run.err;
  std::string trace = ReadFile(root + "/trace");
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 3) << trace;
  KitReleaseMutex(mutex);
}

// A player that cannot start says why and exits with 1: without a display it never runs unseen.
TEST_F(Program, PlayerThatCannotStartExitsWithOne) {
  fs::create_directories(root + "/empty");
  fs::create_directories(root + "/nostart");
  std::string error;
  ASSERT_TRUE(WriteGameFolder(root + "/nostart", {{"other", "@STOP"}}, &error)) << error;
  struct Case {
    const char* what;
    const char* backend;  // TOLV_BACKEND, nullptr unset
    const char* display;  // DISPLAY, nullptr unset
    std::string folder;
    std::string said;
  } cases[] = {
      {"no display", nullptr, nullptr, root + "/game", "cannot open the display"},
      {"a display that cannot be opened", nullptr, ":97", root + "/game", "cannot open the display"},
      {"sdl asked for, no display", "sdl", nullptr, root + "/game", "cannot open the display"},
      {"no game files", "headless", nullptr, root + "/empty", "ゲームのファイルがみつかりません。"},
      {"no _start", "headless", nullptr, root + "/nostart", "起動に必要なファイルがみつかりません。"},
  };
  sandbox.UnsetEnv("WAYLAND_DISPLAY");
  sandbox.UnsetEnv("SDL_VIDEODRIVER");
  for (const Case& c : cases) {
    if (c.backend) sandbox.SetEnv("TOLV_BACKEND", c.backend);
    else sandbox.UnsetEnv("TOLV_BACKEND");
    if (c.display) sandbox.SetEnv("DISPLAY", c.display);
    else sandbox.UnsetEnv("DISPLAY");
    Result r = RunProcess({TOLV_BIN_DIR "/tolv"}, c.folder, root + "/err");
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(c.folder + "/save")) << c.what << ": nothing is written before the game is found";
    int mutex = KitAcquireMutex("TOLV_EXEC");
    EXPECT_GE(mutex, 0) << c.what << ": the lock was released";
    KitReleaseMutex(mutex);
  }
}

TEST_F(Program, RunnerPlaysFramesAndStopsAtTheLimit) {
  Result r = RunProcess({TOLV_BIN_DIR "/tolv-run", root + "/game", "--frames", "4", "--trace",
                  root + "/trace", "--shot", "3:shot3.png", "--shot", "0:" + root + "/shot0.png"},
                 root, root + "/err");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(root + "/trace"),
            "0\t1\t0\t0\t0\t0\t_START\t6\n"
            "1\t1\t0\t0\t0\t0\t_START\t6\n"
            "2\t1\t0\t0\t0\t0\t_START\t6\n"
            "3\t1\t0\t0\t0\t0\t_START\t6\n");
  // A relative shot path is taken from where the runner started, not the game folder.
  for (const char* name : {"/shot3.png", "/shot0.png"}) {
    std::string png = ReadFile(root + name);
    ASSERT_GE(png.size(), 24u) << name;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // IHDR width and height: the game screen, 640 x 480.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x02\x80\0\0\x01\xe0", 8));
  }
  // The game was found: its save folder holds the common data written at the end.
  EXPECT_EQ(fs::file_size(root + "/game/save/save00.sav"), 78629u);
  // The program ended and let go of its single-instance lock.
  int mutex = KitAcquireMutex("TOLV_EXEC");
  EXPECT_GE(mutex, 0);
  KitReleaseMutex(mutex);
}

TEST_F(Program, ClosingTheWindowSkipsThatFramesPresentAndShutsDown) {
  std::ofstream(root + "/input") << "# the window is closed after two frames\n2 close\n";
  Result r = RunProcess({TOLV_BIN_DIR "/tolv-run", root + "/game", "--frames", "10", "--input",
                  root + "/input", "--trace", root + "/trace", "--shot", "2:" + root + "/s.png"},
                 root, root + "/err");
  EXPECT_EQ(r.status, 1) << "the shot of a frame never presented is an error";
  EXPECT_NE(r.err.find("ended after 2 of 10 frames"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(root + "/trace"),
            "0\t1\t0\t0\t0\t0\t_START\t6\n"
            "1\t1\t0\t0\t0\t0\t_START\t6\n");
  EXPECT_FALSE(fs::exists(root + "/s.png"));
  int mutex = KitAcquireMutex("TOLV_EXEC");
  EXPECT_GE(mutex, 0) << "the shutdown released the lock";
  KitReleaseMutex(mutex);
}

// A hang-up (the session ends), a termination request and an interrupt end the player as closing
// the window does: the shutdown saves the common data and lets go of the lock.
TEST_F(Program, QuitSignalsRunTheShutdown) {
  sandbox.SetEnv("TOLV_BACKEND", "headless");
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
    fs::remove_all(root + "/game/save");
    const pid_t pid = Spawn({TOLV_BIN_DIR "/tolv"}, root + "/game", root + "/err");
    const bool up = CatchesSignals(pid, {SIGHUP, SIGINT, SIGTERM});
    kill(pid, up ? sig : SIGKILL);  // one that never caught them must not play on
    if (!up) waitpid(pid, nullptr, 0);
    ASSERT_TRUE(up) << strsignal(sig) << ": " << ReadFile(root + "/err");
    Result r = Await(pid, "tolv", root + "/err");
    EXPECT_EQ(r.status, 0) << strsignal(sig) << ": " << r.err;
    EXPECT_TRUE(fs::exists(root + "/game/save/save00.sav")) << strsignal(sig);
    int mutex = KitAcquireMutex("TOLV_EXEC");
    EXPECT_GE(mutex, 0) << strsignal(sig) << ": the shutdown released the lock";
    KitReleaseMutex(mutex);
  }
}

// A save folder whose lock cannot be had (a folder in the place of its file): the shutdown cannot
// write the common data, and says so on stderr instead of ending without a word.
TEST_F(Program, AShutdownThatCannotSaveSaysSo) {
  sandbox.SetEnv("TOLV_BACKEND", "headless");
  fs::remove_all(root + "/game/save");
  fs::create_directories(root + "/game/save/save00.lock");
  const pid_t pid = Spawn({TOLV_BIN_DIR "/tolv"}, root + "/game", root + "/err");
  const bool up = CatchesSignals(pid, {SIGTERM});
  kill(pid, up ? SIGTERM : SIGKILL);
  if (!up) waitpid(pid, nullptr, 0);
  ASSERT_TRUE(up) << ReadFile(root + "/err");
  Result r = Await(pid, "tolv", root + "/err");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(root + "/game/save/save00.sav"));
  EXPECT_NE(r.err.find("common save data"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("save00.lock"), std::string::npos) << r.err;
  fs::remove_all(root + "/game/save");
}

// The X server going away (it ended, the session was logged out) ends the player in a window as
// closing the window does, with the shutdown's save, instead of Xlib ending the process on the spot
// while the audio thread still mixes.
TEST_F(Program, LosingTheDisplayRunsTheShutdown) {
  const std::string display = root + "/display";
  const pid_t xvfb = Spawn({"/bin/sh", "-c", "exec Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>'" +
                                                 display + "'"},
                           root, root + "/xvfb-err");
  ASSERT_GT(xvfb, 0);
  std::string number;
  for (int i = 0; i < 3000 && number.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    number = ReadFile(display);
  }
  while (!number.empty() && number.back() == '\n') number.pop_back();
  if (number.empty()) {
    kill(xvfb, SIGKILL);
    waitpid(xvfb, nullptr, 0);
    GTEST_SKIP() << "Xvfb did not start: " << ReadFile(root + "/xvfb-err");
  }
  sandbox.SetEnv("DISPLAY", ":" + number);
  sandbox.SetEnv("TOLV_BACKEND", "sdl");
  sandbox.SetEnv("SDL_AUDIODRIVER", "dummy");  // the audio thread mixes, into nothing
  sandbox.UnsetEnv("SDL_VIDEODRIVER");
  sandbox.UnsetEnv("WAYLAND_DISPLAY");
  const pid_t pid = Spawn({TOLV_BIN_DIR "/tolv"}, root + "/game", root + "/err");
  const bool up = CatchesSignals(pid, {SIGTERM});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // frames are shown
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  if (!up) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(up) << ReadFile(root + "/err");
  Result r = Await(pid, "tolv", root + "/err");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(root + "/game/save/save00.sav")) << r.err;
  int mutex = KitAcquireMutex("TOLV_EXEC");
  EXPECT_GE(mutex, 0) << "the shutdown released the lock";
  KitReleaseMutex(mutex);
}

TEST_F(Program, ShiftHeldAtStartShowsTheMessageAndEndsBeforeTheGame) {
  std::ofstream(root + "/input") << "0 keydown shift\n";
  Result r = RunProcess({TOLV_BIN_DIR "/tolv-run", root + "/game", "--frames", "5", "--input",
                         root + "/input", "--trace", root + "/trace"},
                        root, root + "/err");
  EXPECT_EQ(r.status, 1) << "the game never started";
  EXPECT_NE(r.err.find("全画面モードを解除しました。"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the game did not start"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(root + "/trace"), "");
  EXPECT_FALSE(fs::exists(root + "/game/save")) << "nothing is written before the game is found";
}

TEST_F(Program, RunnerRefusesBadArguments) {
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2},
      {{root + "/game", "--frames", "x"}, 2},
      {{root + "/game", "--shot", "nocolon.png"}, 2},
      {{root + "/missing"}, 1},
  };
  std::ofstream(root + "/badinput") << "0 fly 1 2\n";
  for (const Case& c : cases) {
    std::vector<std::string> argv{TOLV_BIN_DIR "/tolv-run"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Result r = RunProcess(argv, root, root + "/err");
    EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "" : c.args.back());
  }
  Result r = RunProcess({TOLV_BIN_DIR "/tolv-run", root + "/game", "--input", root + "/badinput"}, root,
                 root + "/err");
  EXPECT_EQ(r.status, 1);
}

}  // namespace

// [SECTION] In-process start-up

#include <stdexcept>

#include "core/Global.h"
#include "game/Init.h"
#include "game/Init_state.h"
#include "game/Main.h"
#include "game/Main_state.h"
#include "core/Sjis.h"
#include "kit/Registry.h"

namespace {

TEST_F(Program, WorkingFolderFromTheRegistryUnlessTheRunnerNamesOne) {
  fs::create_directories(root + "/game/sub");
  fs::create_directories(root + "/瑠璃燕姫QZ7");
  struct Case {
    const char* gameSetDir;  // UTF-8; nullptr: no value
    std::string overrideDir;
    std::string expected;
  } cases[] = {
      {nullptr, "", root},
      {"", "", root},
      {"game", "", root + "/game"},             // relative to the current folder
      {"GAME/Sub", "", root + "/game/sub"},     // names match case-insensitively
      {"自動", "", root + "/瑠璃燕姫QZ7"},       // the automatic value names the game's folder
      {"no-such-folder", "", root},             // a failure is ignored
      {"game", root + "/game/sub", root + "/game/sub"},  // the runner's folder wins
  };
  for (const Case& c : cases) {
    fs::current_path(root);
    if (c.gameSetDir) {
      ASSERT_TRUE(RegistryWriteString("Software\\Quindarrow", "TOLV", "GAME_SET_DIR",
                                      Utf8ToSjis(c.gameSetDir)));
    } else {
      fs::remove_all(root + "/config");
    }
    gGameDirOverride = c.overrideDir;
    LoadConfiguration();
    EXPECT_EQ(fs::current_path(), fs::path(c.expected)) << (c.gameSetDir ? c.gameSetDir : "none");
    EXPECT_EQ(gGameWidth, 640);
    EXPECT_EQ(gGameHeight, 480);
  }
  gGameDirOverride.clear();
}

TEST_F(Program, ExceptionIsShownAndTheRestOfTheShutdownSkipped) {
  gGameDirOverride = root + "/game";
  gFrameCalls.composeFrame = [] { throw std::runtime_error("broken frame"); };
  testing::internal::CaptureStderr();
  int result = ProgramMain("");
  std::string shown = testing::internal::GetCapturedStderr();
  gFrameCalls = DefaultFrameCalls();
  gGameDirOverride.clear();

  EXPECT_EQ(result, 0);
  EXPECT_NE(shown.find("broken frame"), std::string::npos) << shown;
  // The kit was not ended and the lock not released: the shutdown did not run.
  EXPECT_EQ(KitIsRunning(), 1);
  EXPECT_EQ(KitAcquireMutex("TOLV_EXEC"), -1);
  KitEnd();
}

// A single-instance lock that cannot be made is no second copy: the player says what failed and
// ends with 1.
TEST_F(Program, ALockFileThatCannotBeMadeIsSaid) {
  fs::create_directories(root + "/run/tolv-TOLV_EXEC.lock");  // a folder where the lock file goes
  Result r = RunProcess({TOLV_BIN_DIR "/tolv"}, root + "/game", root + "/err");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("tolv-TOLV_EXEC.lock"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("another copy"), std::string::npos) << r.err;
}

// Start-up removes what killed writers left half written in the save folder, the game folder and
// the settings folder, and nothing else: not a live writer's file, nor a file of another name.
TEST_F(Program, StartUpRemovesDeadWritersFiles) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child), live = std::to_string(getpid());
  fs::create_directories(root + "/game/save");
  fs::create_directories(root + "/config/tolv");
  struct Case {
    std::string path;
    bool removed;
  } cases[] = {
      {root + "/game/save/save05.sav.tmp" + dead, true},
      {root + "/game/save/save%new91.sav.tmp" + dead, true},
      {root + "/game/save/save00.sav.tmp" + dead + "-1", true},
      {root + "/game/_FONTSET.TVX.tmp" + dead, true},
      {root + "/config/tolv/Quindarrow.ini.tmp" + dead, true},
      {root + "/game/save/save05.sav.tmp" + live, false},
      {root + "/game/notes.txt.tmp" + dead, false},
      {root + "/game/save/save05.sav.tmpx" + dead, false},
  };
  for (const Case& c : cases) std::ofstream(c.path) << "half written";
  Result r = RunProcess({TOLV_BIN_DIR "/tolv-run", root + "/game", "--frames", "2"}, root, root + "/err");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const Case& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
}

}  // namespace
