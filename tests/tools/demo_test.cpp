// The sample game builds with mkgame and starts through the whole start-up sequence into `_start`.
#include <gtest/gtest.h>

#include "../fixtures/Files.h"
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(SampleGame, BuildsRunsIntoItsFirstPageAndAutoPlays) {
  const ToolSandbox box = MakeToolSandbox("demo");
  ASSERT_FALSE(box.root.empty());
  const fs::path& root = box.root;
  const std::string& env = box.env;
  const std::string game = (root / "game").string();

  std::string build = env + TOLV_BIN_DIR "/mkgame " TOLV_SOURCE_DIR "/demo " + game + " > " +
                      (root / "mkgame.log").string() + " 2>&1";
  ASSERT_EQ(system(build.c_str()), 0) << ReadFile(root / "mkgame.log");
  for (const char* file : {"_CONFIG.TVX", "tv_scr.tvx", "tv_gra.tvx"}) {
    EXPECT_TRUE(fs::exists(root / "game" / file)) << file;
  }

  // Leak detection on and no suppressions: the player frees what it asks the system libraries
  // for (a sanitizer build exits non-zero on a leak; other builds ignore these settings).
  std::string run = env + "ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=print_suppressions=0 " +
                    TOLV_BIN_DIR "/tolv-run " + game + " --frames 120 --trace " +
                    (root / "trace").string() + " > " + (root / "run.log").string() + " 2>&1";
  ASSERT_EQ(system(run.c_str()), 0) << ReadFile(root / "run.log");
  std::string trace = ReadFile(root / "trace");
  // 120 frames of `_start` in message mode; its first text line waits for a click on its page.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 120);
  std::string last = trace.substr(trace.rfind('\n', trace.size() - 2) + 1);
  EXPECT_EQ(last.substr(0, last.find("\t_START")), "119\t1\t0\t1\t0\t0") << last;
  const std::string firstPage = last.substr(last.rfind('\t') + 1);

  // With automatic mode on (the A key), the pages turn by themselves.
  std::ofstream(root / "input") << "5 key a\n";
  run = env + TOLV_BIN_DIR "/tolv-run " + game + " --frames 200 --input " + (root / "input").string() +
        " --trace " + (root / "auto").string() + " > " + (root / "run.log").string() + " 2>&1";
  ASSERT_EQ(system(run.c_str()), 0) << ReadFile(root / "run.log");
  trace = ReadFile(root / "auto");
  last = trace.substr(trace.rfind('\n', trace.size() - 2) + 1);
  EXPECT_GT(std::stoi(last.substr(last.rfind('\t') + 1)), std::stoi(firstPage)) << trace;
  fs::remove_all(root);
}

}  // namespace

namespace {

// Scripts call and jump across each other through the archives, and reach the values they test.
TEST(RunnerEndToEnd, ScriptsCallAndJumpAcrossTheVolume) {
  const ToolSandbox box = MakeToolSandbox("e2e");
  ASSERT_FALSE(box.root.empty());
  const fs::path& root = box.root;
  const std::string& env = box.env;
  fs::create_directories(root / "src" / "scripts");
  std::ofstream(root / "src" / "config.txt") << "size_preset = 0\n";
  std::ofstream(root / "src" / "scripts" / "_start.txt")
      << "!V1 = 2\n@CALL lib\n@IF V1 == 7 @JMP fin\n@JMP bad\n";
  std::ofstream(root / "src" / "scripts" / "lib.txt") << "!V1 = V1 * 3 + 1\n@RETURN\n";
  std::ofstream(root / "src" / "scripts" / "fin.txt") << ":wait\n@SLEEP 1000\n@GO wait\n";
  std::ofstream(root / "src" / "scripts" / "bad.txt") << ":wait\n@SLEEP 1000\n@GO wait\n";
  std::string cmd = env + TOLV_BIN_DIR "/mkgame " + (root / "src").string() + " " +
                    (root / "game").string() + " > " + (root / "log").string() + " 2>&1 && " + env +
                    TOLV_BIN_DIR "/tolv-run " + (root / "game").string() + " --frames 3 --trace " +
                    (root / "trace").string() + " >> " + (root / "log").string() + " 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << ReadFile(root / "log");
  std::string trace = ReadFile(root / "trace");
  EXPECT_NE(trace.find("2\t1\t0\t0\t0\t0\tFIN\t"), std::string::npos) << trace;
  fs::remove_all(root);
}

}  // namespace
