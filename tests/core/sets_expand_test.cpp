// Set-script expansion: blocks of bodies, faces and parts multiplied out into named sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Report.h"
#include "core/SetScript.h"

namespace {

using Lines = std::vector<std::string>;

// The first prefix field goes before each set name and the second before each picture name. The
// block is left open so each test can add lines before closing it. Traced: body 1 with face X
// gives "#A_1X" with pictures "CH_B1" and "CH_F1,10,20", while face Y at 0,0 gives "CH_F2" with no
// offsets.
const Lines kFaceBlock = {"PREFIX:A_,CH_", "{", "BODY:1,B1,0,0", "FACE:X,F1,10,20", "FACE:Y,F2,0,0"};

Lines With(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(SetScripts, ExpandsBlocks) {
  // Set names join body, face, part and second-part names in that nesting order, so parts P and Q
  // with second parts 1 and 2 give S_BFP1, S_BFP2, S_BFQ1 and S_BFQ2. A piece with an empty
  // picture adds to the name but writes no picture line.
  struct Case {
    const char* what;
    Lines source;  // after the marker line
    Lines expected;
  } cases[] = {
      {"bodies and faces", With(kFaceBlock, {"}"}),
       {"#A_1X", "CH_B1", "CH_F1,10,20", "#A_1Y", "CH_B1", "CH_F2"}},
      {"a part without a picture names the set only",
       With(kFaceBlock, {"PARTS:P,,0,0", "}"}),
       {"#A_1XP", "CH_B1", "CH_F1,10,20", "#A_1YP", "CH_B1", "CH_F2"}},
      {"parts and second parts",
       {"PREFIX:S_,", "{", "BODY:B,b,0,0", "FACE:F,f,0,0", "PARTS:P,p,1,0", "PARTS:Q,,0,0",
        "PARTS2:1,r,0,-2", "PARTS2:2,,0,0", "}"},
       {"#S_BFP1", "B", "F", "P,1,0", "R,0,-2", "#S_BFP2", "B", "F", "P,1,0",
        "#S_BFQ1", "B", "F", "R,0,-2", "#S_BFQ2", "B", "F"}},
      {"without faces the parts combine with the body; second parts unused",
       {"PREFIX:N,P", "{", "BODY:1,A,0,0", "BODY:2,B,0,0", "PARTS:X,C,0,5", "PARTS2:Z,D,0,0", "}"},
       {"#N1X", "PA", "PC,0,5", "#N2X", "PB", "PC,0,5"}},
      {"only bodies write nothing", {"{", "BODY:1,B1,0,0", "BODY:2,B2,0,0", "}"}, {}},
      {"comments, blank lines and lines outside blocks",
       {"; note", "", "#START", "{", "BODY:1,B1,0,0 // old", "BODY:1,B2,0,0", "FACE:X,F,0,0",
        "STRAY LINE", "}", "#end"},
       {"#START", "#1X", "B2", "F", "#END"}},
      {"lower-case source comes out upper-cased",
       {"prefix:a_,ch_", "{", "body:1,b1,0,0", "face:x,f1,0,0", "}"},
       {"#A_1X", "CH_B1", "CH_F1"}},
      {"a \"}\" without \"{\" writes what the collections hold",
       {"BODY:1,B,0,0", "FACE:X,F,0,0", "}"}, {"#1X", "B", "F"}},
      {"\"{\" empties the collections; the prefix stays across blocks",
       {"PREFIX:K_,", "BODY:0,Z,0,0", "{", "BODY:1,B,0,0", "FACE:X,F,0,0", "}", "{",
        "BODY:2,C,0,0", "FACE:Y,G,0,0", "}"},
       {"#K_1X", "B", "F", "#K_2Y", "C", "G"}},
      {"each \"}\" writes again", {"{", "BODY:1,B,0,0", "FACE:X,F,0,0", "}", "}"},
       {"#1X", "B", "F", "#1X", "B", "F"}},
  };
  for (const Case& c : cases) {
    // The marker line itself never appears in the output, unlike "#START", which passes through.
    Lines lines = {"#RULE_SPR"};
    lines.insert(lines.end(), c.source.begin(), c.source.end());
    // Kind 0 fills gSpriteSetLines and kind 1 fills gBgSetLines. Each call replaces its list, so
    // the cases need no clearing in between.
    ExpandSetScript(lines, 0);
    EXPECT_EQ(gSpriteSetLines, c.expected) << c.what;
  }
}

TEST(SetScripts, KindSelectsTheListAndBlocksHaveNoSizeLimit) {
  gSpriteSetLines = {"kept"};
  Lines lines = {"#RULE_BG", "{", "BODY:B,BG,0,0"};
  // One body and 150 faces make 150 sets of three lines each (header, body picture, face picture).
  // That is 450 lines, with the last header at index 149 x 3 = 447.
  for (int i = 0; i < 150; ++i) lines.push_back("FACE:" + std::to_string(i) + ",F,0,0");
  lines.push_back("}");
  ExpandSetScript(lines, 1);
  EXPECT_EQ(gSpriteSetLines, Lines{"kept"});
  ASSERT_EQ(gBgSetLines.size(), 450u);
  EXPECT_EQ(gBgSetLines[447], "#B149");

  // A text holding only the marker still empties the background list.
  ExpandSetScript({"#RULE_BG"}, 1);
  EXPECT_TRUE(gBgSetLines.empty()) << "the list is replaced";
}

// A block of a few KB that multiplies out to millions of sets makes only the first
// kMaxSetsPerBlock of them, and says what it dropped; the next block still expands.
TEST(SetScripts, AnOversizedBlockIsCutAndReported) {
  std::vector<std::string> reports;
  SetReportSink([&](int, std::string_view text) { reports.emplace_back(text); });
  Lines lines = {"#RULE_SPR", "{"};
  // Sixty pieces of each of the four kinds make 60^4 = 12,960,000 sets in one block, and every
  // piece has picture P.
  for (const char* kind : {"BODY", "FACE", "PARTS", "PARTS2"})
    for (int i = 0; i < 60; ++i) lines.push_back(std::string(kind) + ":" + std::to_string(i) + ",P,0,0");
  lines.insert(lines.end(), {"}", "#AFTER"});
  // The big block has no prefix, since the PREFIX line of kFaceBlock comes after it and applies
  // only to the second block, which adds its usual six lines.
  lines.insert(lines.end(), kFaceBlock.begin(), kFaceBlock.end());
  lines.push_back("}");
  ExpandSetScript(lines, 0);
  // The sink holds the local vector by reference, so it is removed before the vector goes away.
  SetReportSink({});
  // Each set of the big block: a header and four picture lines.
  ASSERT_EQ(gSpriteSetLines.size(), kMaxSetsPerBlock * 5 + 1 + 6);
  EXPECT_EQ(gSpriteSetLines[0], "#0000");
  EXPECT_EQ(gSpriteSetLines[kMaxSetsPerBlock * 5], "#AFTER");
  EXPECT_EQ(gSpriteSetLines.back(), "CH_F2");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("12960000"), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find(std::to_string(12960000 - kMaxSetsPerBlock)), std::string::npos) << reports[0];
}

// Blocks within their own cap still stop where the whole text reaches its cap.
TEST(SetScripts, TheTextAsAWholeIsCapped) {
  int reports = 0;
  SetReportSink([&](int, std::string_view) { ++reports; });
  Lines lines = {"#RULE_BG"};
  // This is one more block than the text cap holds whole blocks of, so the total always passes the
  // cap.
  const size_t blocks = kMaxSetsPerText / kMaxSetsPerBlock + 1;
  for (size_t k = 0; k < blocks; ++k) {
    // 256 x 256 sets: as many as a block may make.
    lines.insert(lines.end(), {"{", "BODY:B" + std::to_string(k) + ",B,0,0"});
    for (size_t i = 0; i < 256; ++i) lines.push_back("FACE:" + std::to_string(i) + ",F,0,0");
    // Parts without pictures multiply the sets but add no line, so each set is three lines:
    // header, body picture and face picture.
    for (size_t i = 0; i < 256; ++i) lines.push_back("PARTS:" + std::to_string(i) + ",,0,0");
    lines.push_back("}");
  }
  // Each block exactly fills the block cap, so the single report expected below comes from the
  // text cap alone.
  ASSERT_EQ(kMaxSetsPerBlock, 256u * 256u);
  ExpandSetScript(lines, 1);
  SetReportSink({});
  EXPECT_EQ(gBgSetLines.size(), kMaxSetsPerText * 3);
  EXPECT_EQ(reports, 1);
}
