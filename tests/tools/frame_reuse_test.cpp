// The sample game played twice through the same pages, zoom, typing and long idle waits: once
// reusing the picture of a frame whose draws repeat the last one's, once drawing every frame in
// full. Every presented frame must be the same in both runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../fixtures/Files.h"

namespace fs = std::filesystem;

namespace {

// Lines "FRAME\tCRC" of tolv-run --crcs.
std::vector<std::string> Lines(const fs::path& path) {
  std::vector<std::string> out;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(FrameReuse, LongIdleRunPresentsTheSameFramesAsDrawingEveryFrame) {
  constexpr int kFrames = 480;
  const ToolSandbox box = MakeToolSandbox("reuse");
  ASSERT_FALSE(box.root.empty());
  const fs::path& root = box.root;
  const std::string game = (root / "game").string();
  const std::string log = (root / "log").string();
  std::string cmd = box.env + TOLV_BIN_DIR "/mkgame " TOLV_SOURCE_DIR "/demo " + game + " > " + log + " 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << ReadFile(log);
  // Each page is typed out, then waits for a click long after its voice and the zoom have ended;
  // the right click opens the system menu over a waiting page and closes it again.
  std::ofstream(root / "input") << "150 click 100 100 left\n"
                                   "260 click 100 100 left\n"
                                   "330 click 100 100 right\n"
                                   "370 click 100 100 right\n"
                                   "400 click 100 100 left\n";
  const auto run = [&](const char* name, const char* extra) {
    const fs::path crcs = root / name;
    fs::remove_all(fs::path(game) / "save");  // each run starts as a first start
    std::string c = box.env + TOLV_BIN_DIR "/tolv-run " + game + " --frames " + std::to_string(kFrames) +
                    " --input " + (root / "input").string() + " --crcs " + crcs.string() + " " + extra +
                    " > " + log + " 2>&1";
    EXPECT_EQ(system(c.c_str()), 0) << ReadFile(log);
    return Lines(crcs);
  };
  const std::vector<std::string> reused = run("reused", "");
  const std::vector<std::string> drawn = run("drawn", "--redraw");
  ASSERT_EQ(reused.size(), size_t(kFrames));
  ASSERT_EQ(drawn.size(), size_t(kFrames));
  for (int i = 0; i < kFrames; ++i) ASSERT_EQ(reused[i], drawn[i]) << "frame " << i;

  // The run shows many pictures, and long stretches of one picture: both paths were taken.
  std::set<std::string> pictures;
  int repeats = 0;
  for (int i = 0; i < kFrames; ++i) {
    std::string crc = reused[i].substr(reused[i].find('\t'));
    pictures.insert(crc);
    if (i > 0 && crc == reused[i - 1].substr(reused[i - 1].find('\t'))) ++repeats;
  }
  EXPECT_GT(pictures.size(), 50u);
  EXPECT_GT(repeats, kFrames / 3);
  fs::remove_all(root);
}

}  // namespace
