// The author's guide lists every command keyword in the compiler's matching order, with the
// blank that some keywords need after them: the guide and the compiler cannot drift apart.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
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

}  // namespace
