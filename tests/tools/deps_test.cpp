// scripts/deps with stand-ins for the package tools: what it would install, and through what, as
// root (a minimal Debian has no sudo) and as a user; --play leaves out what only the tests need.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../fixtures/Files.h"

namespace fs = std::filesystem;

TEST(Deps, InstallsThroughSudoOnlyWhenNotRootAndOnlyWhatIsAsked) {
  TempFolder folder("deps", "/tmp");
  ASSERT_TRUE(folder.ok());
  const fs::path bin = folder.path() / "bin", log = folder.path() / "log";
  fs::create_directories(bin);
  // Nothing is installed; every command that would change the system only writes its line.
  const struct {
    const char* name;
    const char* body;
  } kStandIns[] = {
      {"dpkg-query", "exit 1"},
      {"apt-get", "echo \"apt-get $*\" >> \"$LOG\""},
      {"sudo", "echo \"sudo $1\" >> \"$LOG\"; \"$@\""},
      {"id", "echo \"$UID_IS\""},
  };
  for (const auto& s : kStandIns) {
    ASSERT_TRUE(WriteFile(bin / s.name, std::string("#!/bin/sh\n") + s.body + "\n"));
    fs::permissions(bin / s.name, fs::perms::owner_all);
  }
  const struct {
    const char* uid;
    const char* args;
    bool sudo;      // went through sudo
    bool testOnly;  // installs a package only the tests need
  } kCases[] = {
      {"0", "", false, true},
      {"1000", "", true, true},
      {"0", "--play", false, false},
      {"1000", "--play", true, false},
  };
  for (const auto& c : kCases) {
    fs::remove(log);
    const std::string command = "PATH='" + bin.string() + ":/usr/bin:/bin' LOG='" + log.string() + "' UID_IS=" +
                                c.uid + " bash " TOLV_SOURCE_DIR "/scripts/deps " + c.args + " >/dev/null";
    const int status = std::system(command.c_str());
    const std::string label = std::string("uid ") + c.uid + " " + c.args;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << label;
    const std::string calls = ReadFile(log);
    EXPECT_NE(calls.find("apt-get install"), std::string::npos) << label << "\n" << calls;
    EXPECT_EQ(calls.find("sudo") != std::string::npos, c.sudo) << label << "\n" << calls;
    EXPECT_NE(calls.find(" libsdl2-dev"), std::string::npos) << label << ": the player needs it\n" << calls;
    EXPECT_NE(calls.find(" sox"), std::string::npos) << label << ": the sample game's sounds need it\n" << calls;
    for (const char* testOnly : {" libgtest-dev", " libclang-rt-14-dev", " libbenchmark-dev", " xvfb"})
      EXPECT_EQ(calls.find(testOnly) != std::string::npos, c.testOnly) << label << testOnly << "\n" << calls;
  }
}
