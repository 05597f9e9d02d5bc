// The backlog screens in a played game: Backspace opens the text backlog and a right click closes
// it; PgUp opens the page replay, which PgDn steps forward and closes. A text area narrower than one
// character still opens the backlog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../fixtures/Files.h"
#include "../fixtures/Player.h"

namespace fs = std::filesystem;

namespace {

// Runs a three-page game with the backlog layout and the input.
Played PlayPages(const std::string& name, const std::string& layout, const std::string& input) {
  const ToolSandbox box(name);
  EXPECT_TRUE(box.ok());
  const fs::path& root = box.root();
  fs::create_directories(root / "src" / "scripts");
  std::ofstream(root / "src" / "config.txt") << "size_preset = 0\nfont_size = 16\n"
                                             << "window_layout = 20, 24, 20, 3, 600, 120, 20, 340, 560, 100, 20, 10\n"
                                             << "backlog_layout = " << layout << "\nbacklog_option = 1\n";
  std::ofstream(root / "src" / "scripts" / "_start.txt")
      << "!S1 = 1\n@WIN_OPEN 0\n@BG S100\none\n@BG S010\ntwo\n@BG S001\nthree\n:end\n@SLEEP 1000\n@GO end\n";
  const ToolRun built = RunTool(box, "mkgame src game");
  EXPECT_EQ(built.status, 0) << built.Log();
  if (built.status != 0) return {};
  Played played = PlayGame(box, PlayArgs().Frames(200).Input(input));
  EXPECT_EQ(played.status, 0) << played.Log();
  return played;
}

constexpr char kClicksThroughThreePages[] =
    "10 click 100 100 left\n20 click 100 100 left\n30 click 100 100 left\n"
    "40 click 100 100 left\n50 click 100 100 left\n60 click 100 100 left\n";

TEST(BacklogRun, BackspaceAndPageUpOpenTheScreensAndTheyClose) {
  const Played played = PlayPages("backlog",
                                  "560, 40, 20, 300, 0, 0, 380, 0, 500, 400, 40, 40, 24, 10",
                                  std::string(kClicksThroughThreePages) +
                                      "100 key backspace\n110 click 100 100 right\n"
                                      "130 key pageup\n140 key pageup\n150 key pagedown\n160 key pagedown\n");
  EXPECT_EQ(played.At(105).overlay, 2) << played.traceText;
  EXPECT_EQ(played.At(120).overlay, 0);
  EXPECT_EQ(played.At(135).overlay, 3);
  EXPECT_EQ(played.At(155).overlay, 3);  // back one page and forward again
  EXPECT_EQ(played.At(165).overlay, 0);  // forward from the newest closes it
}

TEST(BacklogRun, ATextAreaNarrowerThanOneCharacterOpensWithoutHanging) {
  const Played played = PlayPages("backlog-narrow", "560, 40, 20, 300, 0, 0, 380, 0, 5, 400, 40, 40, 24, 10",
                                  std::string(kClicksThroughThreePages) + "100 key backspace\n");
  EXPECT_EQ(played.At(150).overlay, 2) << played.traceText;
}

}  // namespace
