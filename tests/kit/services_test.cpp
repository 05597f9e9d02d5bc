#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../fixtures/KitTestEnv.h"
#include "core/Sjis.h"
#include "kit/Kit.h"

namespace fs = std::filesystem;

namespace {
// Result of KitAcquireMutex(name) in a child process: 1 taken, 0 refused.
int TakenInChild(const char* name) {
  pid_t pid = fork();
  if (pid == 0) _exit(KitAcquireMutex(name) >= 0 ? 1 : 0);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

using KitServices = KitTestEnv;

// A quit signal ends the program whatever it waits on: a program that waits on something that
// never returns (here a read of a pipe nobody writes; the handler restarts it) is ended by the
// signal once the grace is over, as if the signal were not caught.
TEST_F(KitServices, AQuitSignalEndsAProgramThatWaitsOnAnything) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    int never[2];
    ASSERT_EQ(pipe(never), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      KitSetQuitGrace(1);
      if (KitInit() != 0) _exit(3);
      char byte;
      while (read(never[0], &byte, 1) != 0) {}  // only a writer's end would end it: none comes
      _exit(4);
    }
    // Up once the child catches the signal (its kit has started).
    bool up = false;
    for (int i = 0; i < 600 && !up; i++) {
      std::ifstream status("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1) != 0) up = true;
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(up);
    kill(pid, sig);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 600 && !ended; i++) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    close(never[0]);
    close(never[1]);
    EXPECT_TRUE(ended) << "the signal did not end it";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
  }
}

TEST_F(KitServices, MutexIsExclusiveAcrossProcessesUntilReleased) {
  int m = KitAcquireMutex("TOLV_EXEC");
  ASSERT_GE(m, 0);
  EXPECT_TRUE(fs::exists(root_ + "/run/tolv-TOLV_EXEC.lock"));
  EXPECT_EQ(TakenInChild("TOLV_EXEC"), 0) << "a second copy must not get the lock";
  EXPECT_EQ(KitAcquireMutex("TOLV_EXEC"), -1) << "nor a second open in this process";
  EXPECT_EQ(TakenInChild("OTHER"), 1) << "other names are independent";
  KitReleaseMutex(m);
  EXPECT_EQ(TakenInChild("TOLV_EXEC"), 1) << "a released lock can be taken again";
  int again = KitAcquireMutex("TOLV_EXEC");
  EXPECT_GE(again, 0);
  KitReleaseMutex(again);
  for (const char* bad : {"", "../x", "a/b", "a b", "x\n"}) EXPECT_EQ(KitAcquireMutex(bad), -1) << bad;
}

TEST_F(KitServices, MutexFallsBackToTheTemporaryFolder) {
  unsetenv("XDG_RUNTIME_DIR");
  int m = KitAcquireMutex("TOLV_EXEC");
  ASSERT_GE(m, 0);
  EXPECT_TRUE(fs::exists(root_ + "/tmp/tolv-TOLV_EXEC-" + std::to_string(getuid()) + ".lock"));
  EXPECT_EQ(TakenInChild("TOLV_EXEC"), 0);
  KitReleaseMutex(m);
}

TEST_F(KitServices, TemporaryFolderIsPrivateAndRemovedWithItsFiles) {
  std::string dir = KitTempDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(dir.rfind(root_ + "/tmp/tolv-", 0), 0u) << dir;
  EXPECT_EQ(KitTempDir(), dir) << "one folder for the whole run";
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  std::ofstream(dir + "voice.ogg") << "x";
  KitRemoveTempDir();
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(KitServices, ResolvePathMatchesEachComponentIgnoringCase) {
  std::string base = root_ + "/game";
  fs::create_directories(base + "/Save");
  fs::create_directories(base + "/Data/Sub");
  std::ofstream(base + "/Data/Sub/TV_SCR.tvx") << "x";
  std::ofstream(base + "/Save/" + "ソフト.dat") << "x";  // trail byte 0x5C in Shift-JIS
  std::ofstream(base + "/README") << "x";

  struct Case {
    std::string in;  // UTF-8 here, handed to the kit in Shift-JIS
    std::string want;
  } cases[] = {
      {base + "\\data\\SUB\\tv_scr.TVX", base + "/Data/Sub/TV_SCR.tvx"},
      {base + "/DATA/sub/Tv_Scr.tvx", base + "/Data/Sub/TV_SCR.tvx"},
      {base + "\\save/ソフト.DAT", base + "/Save/ソフト.dat"},
      {base + "\\save\\new.dat", base + "/Save/new.dat"},           // a file yet to be made
      {base + "\\nothere\\README", base + "/nothere/README"},       // nothing below a miss
      {base + "\\save\\", base + "/Save/"},
      {base + "//data\\\\sub", base + "/Data/Sub"},
  };
  for (const Case& c : cases) EXPECT_EQ(KitResolvePath(Utf8ToSjis(c.in)), c.want) << c.in;

  // Relative paths stay relative to the current folder.
  fs::path old = fs::current_path();
  fs::current_path(base);
  EXPECT_EQ(KitResolvePath("data\\sub\\TV_SCR.TVX"), "Data/Sub/TV_SCR.tvx");
  EXPECT_EQ(KitResolvePath("readme"), "README");
  fs::current_path(old);
}

TEST_F(KitServices, ResolvePathPrefersExactNameAmongCaseVariants) {
  std::string base = root_ + "/v";
  fs::create_directories(base);
  for (const char* n : {"abc", "ABC", "Abc"}) std::ofstream(base + "/" + n) << n;
  EXPECT_EQ(KitResolvePath(base + "/Abc"), base + "/Abc");
  EXPECT_EQ(KitResolvePath(base + "/aBc"), base + "/ABC") << "smallest variant, not readdir order";
}
