// The author's guide lists every command keyword in the compiler's matching order, with the
// blank that some keywords need after them: the guide and the compiler cannot drift apart. Its
// complete game, built from the guide's own text, plays through every screen it promises.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/Player.h"
#include "script/Bytecode.h"

namespace {

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

struct GuideRow {
  std::string keyword;  // without its backticks
  bool blank;           // the "blank" column is filled
};

// The rows of the table whose header begins "| keyword | blank |".
std::vector<GuideRow> GuideCommandTable(const std::string& guide) {
  std::vector<GuideRow> rows;
  std::istringstream in(guide);
  std::string line;
  bool inTable = false;
  while (std::getline(in, line)) {
    if (!inTable) {
      inTable = line.rfind("| keyword | blank |", 0) == 0;
      continue;
    }
    if (line.empty() || line[0] != '|') break;
    std::vector<std::string> cells;
    std::stringstream cellStream(line.substr(1));
    std::string cell;
    while (std::getline(cellStream, cell, '|')) cells.push_back(Trim(cell));
    if (cells.size() < 2 || cells[0].rfind("---", 0) == 0) continue;
    std::string keyword = cells[0];
    if (keyword.size() >= 2 && keyword.front() == '`' && keyword.back() == '`')
      keyword = keyword.substr(1, keyword.size() - 2);
    rows.push_back({keyword, cells[1] == "blank"});
  }
  return rows;
}

TEST(AuthorsGuide, CommandTableMatchesTheCompilersKeywords) {
  const std::string guide = ReadFile(TOLV_SOURCE_DIR "/docs/authoring.md");
  ASSERT_FALSE(guide.empty());
  std::vector<GuideRow> rows = GuideCommandTable(guide);
  // Every keyword but the end mark, in table order.
  ASSERT_EQ(rows.size(), gCommandKeywordCount - 1);
  for (size_t i = 0; i + 1 < gCommandKeywordCount; ++i) {
    std::string keyword = gCommandKeywords[i].keyword;
    bool blank = !keyword.empty() && keyword.back() == ' ';
    if (blank) keyword.pop_back();
    EXPECT_EQ(rows[i].keyword, keyword) << "row " << i;
    EXPECT_EQ(rows[i].blank, blank) << keyword;
  }
}

// The files the guide gives whole: a line "**`PATH`**" and the fenced block after it.
std::map<std::string, std::string> GuideFiles(const std::string& guide) {
  std::map<std::string, std::string> files;
  std::istringstream in(guide);
  std::string line, path, text;
  enum { kNone, kHeading, kBody } state = kNone;
  while (std::getline(in, line)) {
    if (state == kBody) {
      if (line == "```") {
        files[path] = text;
        state = kNone;
      } else {
        text += line + "\n";
      }
    } else if (line.size() > 6 && line.rfind("**`", 0) == 0 && line.compare(line.size() - 3, 3, "`**") == 0) {
      path = line.substr(3, line.size() - 6);
      state = kHeading;
    } else if (state == kHeading && line == "```") {
      text.clear();
      state = kBody;
    } else if (state == kHeading && !line.empty()) {
      state = kNone;
    }
  }
  return files;
}

TEST(AuthorsGuide, CompleteGameBuildsAndPlaysThroughEveryScreen) {
  if (std::system("test -x /usr/bin/convert && command -v sox > /dev/null") != 0)
    GTEST_SKIP() << "the guide's game makes its pictures with ImageMagick and its music with sox";
  const std::map<std::string, std::string> files = GuideFiles(ReadFile(TOLV_SOURCE_DIR "/docs/authoring.md"));
  for (const char* needed : {"complete/config.txt", "complete/scripts/_start.txt", "complete/scripts/stitle.txt",
                             "complete/defs/_view.txt", "complete/pictures/generate", "complete/sounds/generate",
                             "play.txt"})
    ASSERT_TRUE(files.count(needed)) << needed;
  const ToolSandbox box("guide");
  ASSERT_TRUE(box.ok());
  const std::filesystem::path& root = box.root();
  for (const auto& [path, text] : files) {
    std::filesystem::create_directories((root / path).parent_path());
    std::ofstream(root / path, std::ios::binary) << text;
    if (path.size() > 9 && path.compare(path.size() - 9, 9, "/generate") == 0)
      chmod((root / path).c_str(), 0755);
  }
  const ToolRun built = RunTool(box, "mkgame complete game");
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(built.err, "") << "nothing skipped, no warning";

  const Played played =
      PlayGame(box, PlayArgs().Frames(640).Input(files.at("play.txt")).Crcs().Options("--reports"));
  ASSERT_EQ(played.status, 0) << played.err;
  const std::string& err = played.err;
  for (const char* missing : {"GRA:", "BGM:", "_CONFIG.TVX", "_SYS_MES", "_SYSTEM", "_VIEW", "描画エラー"})
    EXPECT_EQ(err.find(missing), std::string::npos) << missing << "\n" << err;
  EXPECT_NE(err.find("the game ended after"), std::string::npos) << "the quit question answered yes\n" << err;
  EXPECT_TRUE(std::filesystem::exists(root / "game" / "save" / "save01.sav")) << "saved into slot 1";

  // Every screen opens, and shows: the frame changes as it opens.
  const std::vector<TraceLine>& trace = played.trace;
  const std::vector<std::string> crcs = CrcsOf(played.crcs);
  ASSERT_EQ(crcs.size(), trace.size());
  // In the order play.txt opens them, each after the one before; -1 is any.
  const struct {
    const char* what;
    int mode, overlay, panel;
    const char* script;
  } kScreens[] = {
      {"the title's choice", 2, -1, -1, "STITLE"}, {"the story's choice", 2, -1, -1, "STORY"},
      {"the save screen", -1, 5, 0, "STORY"},       {"the text backlog", -1, 2, 0, "STORY"},
      {"the load question", -1, 5, 7, "STORY"},     {"the title question", -1, 0, 3, "STORY"},
      {"the title again", 2, -1, -1, "STITLE"},     {"the gallery", 5, 0, 0, "STITLE"},
      {"the quit question", -1, 0, 2, "STITLE"},
  };
  size_t from = 0;
  for (const auto& screen : kScreens) {
    size_t at = from;
    for (; at < trace.size(); ++at) {
      const TraceLine& f = trace[at];
      if ((screen.mode < 0 || f.mode == screen.mode) && (screen.overlay < 0 || f.overlay == screen.overlay) &&
          (screen.panel < 0 || f.confirm == screen.panel) && f.script == screen.script)
        break;
    }
    ASSERT_LT(at, trace.size()) << screen.what << " never opened";
    from = at + 1;
    ASSERT_GT(at, 0u);
    // A few frames in, past any fade: the picture differs from the one before it opened.
    const size_t shown = std::min(at + 10, trace.size() - 1);
    EXPECT_NE(crcs[shown], crcs[at - 1]) << screen.what << " is invisible";
  }
}

}  // namespace
