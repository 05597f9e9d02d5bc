// Message typing: row breaking with the no-line-start rule and its look-ahead, the indent, tags,
// typing speed, the sprite cap, instant rendering, name substitution, the page clear and the
// backlog, the name plate.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/Global.h"
#include "game/Init.h"
#include "core/Sjis.h"
#include "kit/Draw.h"
#include "present/Text.h"
#include "present/Text_state.h"
#include "present/Win.h"

namespace {

// Shift-JIS from UTF-8, to write the cases readably.
std::string J(const char* utf8) { return Utf8ToSjis(utf8); }
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

constexpr int kCols = 20, kPitchW = 24, kPitchH = 30;

// A hand-made atlas of size 4 whose every slot has grey = slot | 1 (low byte) at its top-left
// pixel, so that a sprite tells which character it is; and the message state reset.
class Message : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGlyphAtlasFont("marker", 4, 0);
    GlyphAtlas& a = gGlyphAtlas;
    a.cells.assign(static_cast<size_t>(kGlyphSlotCount) * a.slotBytes, 0);
    for (int slot = 0; slot < kGlyphSlotCount; ++slot) {
      a.cells[static_cast<size_t>(slot) * a.slotBytes] = static_cast<uint8_t>(slot | 1);
      a.cells[static_cast<size_t>(slot) * a.slotBytes + a.cellWidth * a.cellHeight] = 0xFF;
    }
    gSystemVars.fill(0);
    gGameConfig.fill(0);
    gSettings.fill(0);
    gSystemVars[kS_WindowShown] = 1;
    gSystemVars[kS_Columns] = kCols;
    gSystemVars[kS_PitchW] = kPitchW;
    gSystemVars[kS_PitchH] = kPitchH;
    gSystemVars[kS_PlayState] = 1;
    gTextSpeedIndex = 0;
    gSkipMode = gAutoMode = gAutoCountdown = 0;
    gOverlayScreen = 0;
    gWaitReason = kWaitNone;
    gWaitTimer = 0;
    gCurrentTextColour = 0xFFFFFFFFu;
    gNamePlateState = 0;
    gNamePlateText.clear();
    gPageSpeaker.clear();
    gPageVoice.clear();
    gCurrentText.clear();
    gTypingState = 0;
    gPendingAutoWait = 0;
    for (auto* list : {&gBacklogText, &gBacklogBgLines, &gBacklogSpriteLines, &gBacklogVoiceLines}) list->clear();
    gSystemVars[kS_PlayState] = 0;
    ClearMessage();
    gSystemVars[kS_PlayState] = 1;
  }
  void TearDown() override {
    gSystemVars[kS_PlayState] = 0;
    ClearMessage();
    gGlyphAtlas.cells.clear();
  }

  // Hands a line over as the text record does and types until the line is done.
  static int Type(const std::string& line) {
    gCurrentText = line;
    int frames = 0;
    do {
      TypeMessageText();
      ++frames;
    } while (gTypingState != 0 && frames < 100000);
    return frames;
  }

  struct Placed {
    int marker, column, row;
    bool operator==(const Placed&) const = default;
  };
  // Every sprite as (marker, column, row), from its pixels and place.
  static std::vector<Placed> Sprites() {
    std::vector<Placed> out;
    for (const GlyphSprite& s : gGlyphSprites)
      out.push_back({KitGetSoftImagePixels(s.image)[0], s.x * 2 / kPitchW, (s.y - 12) / kPitchH});
    return out;
  }
  static int Marker(const std::string& sjisChar) {
    uint32_t code = static_cast<unsigned char>(sjisChar[0]) << 8 | static_cast<unsigned char>(sjisChar[1]);
    return (GlyphSlot(code) | 1) & 0xFF;
  }
};

TEST_F(Message, RowBreakingAndIndent) {
  const std::string a = J("あ"), maru = J("。"), close = J("」"), open = J("「");
  struct Case {
    const char* what;
    int indent;
    std::vector<std::string> lines;
    std::vector<std::tuple<int, int, std::string>> expect;  // (index into the sprites, column, row; char)
    size_t count;
  } cases[] = {
      {"21 characters: the 21st wraps to column 0", 0, {Repeat(a, 21)}, {{19, 38, ""}, {20, 0, ""}}, 21},
      {"20 then 。: the 20th moves down with it", 0, {Repeat(a, 20) + maru},
       {{18, 36, ""}, {19, 0, ""}, {20, 2, "。"}}, 21},
      {"19 then 」。: both stay, 。 in the margin", 0, {Repeat(a, 19) + close + maru},
       {{19, 38, "」"}, {20, 40, "。"}}, 21},
      {"the look-ahead also works mid-line", 0, {Repeat(a, 20) + maru + a},
       {{19, 0, ""}, {20, 2, "。"}, {21, 4, ""}}, 22},
      {"」。 not last: 。 gets no margin and wraps", 0, {Repeat(a, 19) + close + maru + a},
       {{19, 38, "」"}, {20, 0, "。"}, {21, 2, ""}}, 22},
      {"indent: the page's first row and a wrapped row start at column 2", 1, {Repeat(a, 20)},
       {{0, 2, ""}, {18, 38, ""}, {19, 2, ""}}, 20},
      {"indent: a page opening with 「 starts at column 0", 1, {open + a}, {{0, 0, "「"}, {1, 2, ""}}, 2},
      {"indent: a later line starts at column 2, 「 or not", 1, {a, open + a},
       {{0, 2, ""}, {1, 2, "「"}, {2, 4, ""}}, 3},
      {"a line ending in a single byte leaves the next on its row", 0, {a + "x", a},
       {{0, 0, ""}, {1, 2, ""}}, 2},
      {"a line ending in a tag likewise", 0, {a + "[C FFF]", a}, {{1, 2, ""}}, 2},
      {"trail bytes [ and ] are characters, not tags", 0, {J("表ソ") + "[SPR]" + J("ソ")},
       {{0, 0, "表"}, {1, 2, "ソ"}, {2, 4, "ソ"}}, 3},
      {"single bytes and tags draw nothing and take no column", 0, {a + "abc[SPR]" + a}, {{1, 2, ""}}, 2},
  };
  for (const Case& c : cases) {
    SetUp();
    gGameConfig[kC_WrapIndent] = c.indent;
    for (const std::string& line : c.lines) Type(line);
    auto sprites = Sprites();
    ASSERT_EQ(sprites.size(), c.count) << c.what;
    for (auto& [index, column, ch] : c.expect) {
      EXPECT_EQ(sprites[index].column, column) << c.what << " sprite " << index;
      if (!ch.empty()) {
        EXPECT_EQ(sprites[index].marker, Marker(J(ch.c_str()))) << c.what << " sprite " << index;
      }
    }
    // Rows: every sprite on the row its column order says (each wrap or break moves one down).
    for (size_t i = 1; i < sprites.size(); ++i)
      EXPECT_TRUE(sprites[i].row == sprites[i - 1].row || sprites[i].row == sprites[i - 1].row + 1) << c.what;
  }
  // The rows of the look-ahead case in full: 19 on row 0, then the 20th and 。 on row 1.
  SetUp();
  Type(Repeat(a, 20) + maru);
  auto sprites = Sprites();
  EXPECT_EQ(sprites[18].row, 0);
  EXPECT_EQ(sprites[19].row, 1);
  EXPECT_EQ(sprites[20].row, 1);
}

TEST_F(Message, NoLineStartTable) {
  const char* table = "、。・？！々ー―～…－」』】ァィゥェォッャュョヮヵヶぁぃぅぇぉっゃゅょゎ";
  std::string sjis = J(table);
  ASSERT_EQ(sjis.size(), 72u);
  for (size_t i = 0; i < sjis.size(); i += 2) {
    uint32_t code = static_cast<unsigned char>(sjis[i]) << 8 | static_cast<unsigned char>(sjis[i + 1]);
    EXPECT_TRUE(IsNoLineStart(code)) << std::hex << code;
  }
  for (const char* other : {"あ", "ア", "「", "（", "ン", "ん", "ヴ", "ゐ"}) {
    std::string s = J(other);
    uint32_t code = static_cast<unsigned char>(s[0]) << 8 | static_cast<unsigned char>(s[1]);
    EXPECT_FALSE(IsNoLineStart(code)) << other;
  }
}

TEST_F(Message, TagsAsATable) {
  struct Case {
    const char* tag;
    int skip;
    int result;
    int waitReason, waitTimer, atOnce, interval;
    uint32_t colour;
  } cases[] = {
      {"", 0, 0, 0, 0, 0, 0, 0xFFFFFFFF},
      {"=", 0, 1, kWaitClick, 0, 0, 0, 0xFFFFFFFF},
      {"W 250", 0, 1, 0, 250, 0, 0, 0xFFFFFFFF},
      {"w 250", 0, 1, 0, 250, 0, 0, 0xFFFFFFFF},  // keywords are upper-cased
      {"W 250", 1, 0, 0, 0, 0, 0, 0xFFFFFFFF},    // skipping: no wait
      {"S 3", 0, 1, 0, 0, 0, 3, 0xFFFFFFFF},
      {"ATONCE", 0, 1, 0, 0, 1, 0, 0xFFFFFFFF},
      {"C F80", 0, 0, 0, 0, 0, 0, 0x00F08000},
      {"c f80", 0, 0, 0, 0, 0, 0, 0x00F08000},    // the argument is upper-cased too
      {"C 12x", 0, 0, 0, 0, 0, 0, 0x001020FF},    // a digit that is none gives 255
      {"U", 0, 0, 0, 0, 0, 0, 0xFFFFFFFF},        // nothing plays: no wait
      {"U CV", 1, 1, 0, 0, 0, 0, 0xFFFFFFFF},
      {"U XX", 0, 1, 0, 0, 0, 0, 0xFFFFFFFF},
      {"CV ka01", 0, 0, 0, 0, 0, 0, 0xFFFFFFFF},
      {"SE se01", 1, 0, 0, 0, 0, 0, 0xFFFFFFFF},
      {"SEOFF", 0, 0, 0, 0, 0, 0, 0xFFFFFFFF},
      {"BG BG01", 0, 0, 0, 0, 0, 0, 0xFFFFFFFF},
      {"FACE F01", 0, 0, 0, 0, 0, 0, 0xFFFFFFFF},
      {"SPR", 0, 0, 0, 0, 0, 0, 0xFFFFFFFF},
      {"FONT X", 0, 0, 0, 0, 0, 0, 0xFFFFFFFF},
      {"WAIT 5", 0, 0, 0, 0, 0, 0, 0xFFFFFFFF},   // unknown keyword
  };
  for (const Case& c : cases) {
    SetUp();
    gSkipMode = c.skip;
    EXPECT_EQ(ExecuteTextTag(c.tag), c.result) << c.tag;
    EXPECT_EQ(gWaitReason, c.waitReason) << c.tag;
    EXPECT_EQ(gWaitTimer, c.waitTimer) << c.tag;
    EXPECT_EQ(gTextAtOnce, c.atOnce) << c.tag;
    EXPECT_EQ(gTypingInterval, c.interval) << c.tag;
    EXPECT_EQ(gTypingDelay, c.interval) << c.tag;
    EXPECT_EQ(gCurrentTextColour, c.colour) << c.tag;
  }
  // Ruby: small glyphs above the text at (column x pitch) / 2 + 5 per byte, row x pitch + 5; the
  // cursor does not move. Column 0 counts as 2.
  SetUp();
  SetGlyphCanvasFont(J("ＭＳ ゴシック"), -16, 0);
  EXPECT_EQ(ExecuteTextTag("~" + J("かな")), 0);
  ASSERT_EQ(gGlyphSprites.size(), 2u);
  EXPECT_EQ(gGlyphSprites[0].x, 24);
  EXPECT_EQ(gGlyphSprites[1].x, 24 + 10);
  EXPECT_EQ(gGlyphSprites[0].y, 5);
  int w = 0, h = 0;
  KitGetSoftImageSize(gGlyphSprites[0].image, &w, &h);
  EXPECT_EQ(w, 9 + 12);
  EXPECT_EQ(h, 9 + 20);
  EXPECT_EQ(gTextColumn, 0);
}

TEST_F(Message, TagsInTypedTextAndTypingSpeed) {
  const std::string a = J("あ");
  // Two characters a frame (typed counts two per double-byte character): one a frame.
  gTextSpeedIndex = 2;
  EXPECT_EQ(Type(Repeat(a, 5)), 5);
  // Speed 4: two a frame.
  SetUp();
  gTextSpeedIndex = 4;
  EXPECT_EQ(Type(Repeat(a, 6)), 3);
  // Speed 0 types the line at once and shows the window.
  SetUp();
  gSystemVars[kS_WindowShown] = 0;
  EXPECT_EQ(Type(Repeat(a, 6)), 1);
  EXPECT_EQ(gSystemVars[kS_WindowShown], 1);
  // A W tag ends the frame's typing even at speed 0; the rest comes next frame.
  SetUp();
  gCurrentText = a + "[W 100]" + a;
  TypeMessageText();
  EXPECT_EQ(gGlyphSprites.size(), 1u);
  EXPECT_EQ(gWaitTimer, 100);
  EXPECT_EQ(gTypingState, 2);
  TypeMessageText();
  EXPECT_EQ(gGlyphSprites.size(), 2u);
  EXPECT_EQ(gTypingState, 0);
  // S 2 at speed 1: two frames skipped between steps (automatic mode counts them).
  SetUp();
  gTextSpeedIndex = 1;
  ShowRestAtOnce();  // not typing: only the at-once flag
  EXPECT_EQ(gTextAtOnce, 1);
  EXPECT_EQ(gTypingState, 0);
  ClearMessage();
  gCurrentText = Repeat(a, 4);
  TypeMessageText();
  EXPECT_EQ(gGlyphSprites.size(), 1u);
  ShowRestAtOnce();
  EXPECT_EQ(gGlyphSprites.size(), 4u);
  EXPECT_EQ(gTypingState, 0);
  // An unclosed "[" at the end of a line ends the line instead of holding the script.
  SetUp();
  gTextSpeedIndex = 1;
  EXPECT_LT(Type(a + "["), 5);
  EXPECT_EQ(gTypingState, 0);
  // A line full of unclosed "[" is passed over in one walk; "[]" does not close at its own "]".
  SetUp();
  Type(Repeat("[", 60000) + a);
  EXPECT_EQ(gGlyphSprites.size(), 1u);
  Type("[]" + a + "]" + a);
  EXPECT_EQ(gGlyphSprites.size(), 2u);
  // The end of a double-byte line sets the automatic wait from the cursor (1 + bytes).
  SetUp();
  gAutoMode = 3;
  gTextSpeedIndex = 0;
  Type(Repeat(a, 22));
  gAutoCountdown = 0;
  SetAutoWait(45);
  EXPECT_EQ(gAutoCountdown, (3 + 5) * 4);
  gGameConfig[kC_PageWaitMode] = 1;
  gPendingAutoWait = 0;
  gAutoMode = 0;
  Type(Repeat(a, 3));
  EXPECT_EQ(gPendingAutoWait, 7);
}

// Gaps and automatic factors come from scripts ([S n], S20) and settings (G69): whatever they
// hold, a line is typed to its end and the automatic wait stays in range.
TEST_F(Message, TypingEndsWhateverTheScriptSets) {
  const std::string a = J("あ");
  struct Case {
    const char* what;
    std::string tag;  // before three characters
    int32_t forcedAuto;  // S20
  } cases[] = {
      {"S -1", "[S -1]", 0},
      {"S -2147483648", "[S -2147483648]", 0},
      {"S 0", "[S 0]", 0},
      {"S20 -1", "", -1},
      {"S20 -2147483648", "", INT32_MIN},
      {"S20 -5 and S -3", "[S -3]", -5},
  };
  for (const Case& c : cases) {
    SetUp();
    gTextSpeedIndex = 1;
    gSystemVars[kS_ForcedAuto] = c.forcedAuto;
    EXPECT_LT(Type(c.tag + Repeat(a, 3)), 100) << c.what;
    EXPECT_EQ(gGlyphSprites.size(), 3u) << c.what;
    EXPECT_GE(gTypingDelay, 0) << c.what;
    gSystemVars[kS_ForcedAuto] = 0;
  }
  struct Wait {
    int32_t factor, frames, countdown;
  } waits[] = {
      {INT32_MIN, 45, INT32_MIN},  // (3 + 5) x (INT32_MIN + 1), clamped
      {-1, 45, 0},
      {0, 45, 77},  // automatic mode off: left as it was
      {INT32_MAX, 45, INT32_MAX},
      {3, INT32_MIN, (INT32_MIN / 15 + 5) * 4},
      {3, INT32_MAX, (INT32_MAX / 15 + 5) * 4},
      {INT32_MAX, INT32_MIN, INT32_MIN},
  };
  for (const Wait& w : waits) {
    gAutoMode = w.factor;
    gAutoCountdown = 77;
    SetAutoWait(w.frames);
    EXPECT_EQ(gAutoCountdown, w.countdown) << w.factor << " " << w.frames;
  }
  gAutoMode = gAutoCountdown = 0;
}

TEST_F(Message, InstantRenderPlacesWhatTypingPlaces) {
  const std::vector<std::string> pages[] = {
      {J("あいうえお"), Repeat(J("か"), 20) + J("。"), J("「さ」[SPR]し")},
      {Repeat(J("た"), 19) + J("」。"), J("な[FONT X]に")},
  };
  for (int indent : {0, 1}) {
    for (const auto& page : pages) {
      SetUp();
      gGameConfig[kC_WrapIndent] = indent;
      gTextSpeedIndex = 1;
      for (const std::string& line : page) Type(line);
      auto typed = Sprites();
      RenderMessageInstantly(0xFFFFFFFFu, gMessageLines);
      EXPECT_EQ(Sprites(), typed) << "indent " << indent;
    }
  }
  // A tag that ends typing ends the instant line there; the next line starts on a new row.
  SetUp();
  RenderMessageInstantly(0xFFFFFFFFu, {J("あ") + "[=]" + J("い"), J("う")});
  auto sprites = Sprites();
  ASSERT_EQ(sprites.size(), 2u);
  EXPECT_EQ(sprites[1].column, 2);
  EXPECT_EQ(sprites[1].row, 0);
  EXPECT_EQ(sprites[1].marker, Marker(J("う")));
  // Colour: the instant colour, not the typing colour.
  SetUp();
  RenderMessageInstantly(0xFF00FF00u, {J("あ")});
  ASSERT_EQ(gGlyphSprites.size(), 1u);
  const uint8_t* p = KitGetSoftImagePixels(gGlyphSprites[0].image);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], Marker(J("あ")));
}

// A screen-mode change deletes every graph: the page's glyphs are made again from their soft
// images with the window's, so a page typed before the change still shows after it.
TEST_F(Message, GlyphsComeBackAfterTheGraphicsRebuild) {
  Type(J("あいう"));
  ASSERT_EQ(gGlyphSprites.size(), 3u);
  KitDeleteAllGraphs();
  RecreateWindowGraphs();
  for (const GlyphSprite& s : gGlyphSprites) {
    int w = 0, h = 0;
    EXPECT_EQ(KitGetGraphSize(s.graph, &w, &h), 0);
    EXPECT_GT(w, 0);
  }
}

// The 2000 sprites of one character in one colour draw one shared graph; a ruby glyph past the
// cap makes none; the shared graph outlives the page for the next one.
TEST_F(Message, AtMost2000SpritesAPage) {
  const int before = KitGraphCount();
  gSystemVars[kS_Columns] = 1000;
  Type(Repeat(J("あ"), 2100));
  EXPECT_EQ(gGlyphSprites.size(), 2000u);
  EXPECT_EQ(KitGraphCount(), before + 1);
  SetGlyphCanvasFont(J("ＭＳ ゴシック"), -16, 0);
  ExecuteTextTag("~" + J("る"));
  EXPECT_EQ(gGlyphSprites.size(), 2000u);
  EXPECT_EQ(KitGraphCount(), before + 1);
  ClearMessage();
  EXPECT_EQ(gGlyphSprites.size(), 0u);
  EXPECT_EQ(KitGraphCount(), before + 1);
  Type(Repeat(J("あ"), 10));
  EXPECT_EQ(KitGraphCount(), before + 1);
}

// Sprites of one cell and colour share their image; another colour or other cells make their
// own. Cells written after an image was made (a rebuilt atlas) give new images, while the
// sprites already placed keep the pixels they showed; the page clear then frees the stale ones.
TEST_F(Message, AtlasSpritesShareAnImageByCellAndColour) {
  const int before = KitGraphCount();
  const uint32_t a0 = 0x82A0, i0 = 0x82A2;  // あ い
  for (uint32_t code : {a0, a0, i0}) AddAtlasGlyph(code, 0xFFFFFFFFu, 0, 0);
  AddAtlasGlyph(a0, 0xFF00FF00u, 0, 0);
  ASSERT_EQ(gGlyphSprites.size(), 4u);
  const auto& s = gGlyphSprites;
  EXPECT_EQ(s[0].image, s[1].image);
  EXPECT_EQ(s[0].graph, s[1].graph);
  EXPECT_NE(s[0].image, s[2].image);
  EXPECT_NE(s[0].image, s[3].image);
  EXPECT_EQ(KitGetSoftImagePixels(s[3].image)[0], 0);  // blue masked off
  EXPECT_EQ(KitGetSoftImagePixels(s[3].image)[1], Marker(J("あ")));
  EXPECT_EQ(KitGraphCount(), before + 3);

  GlyphAtlas& a = gGlyphAtlas;
  a.cells[static_cast<size_t>(GlyphSlot(a0)) * a.slotBytes] = 0x7F;
  AddAtlasGlyph(a0, 0xFFFFFFFFu, 0, 0);
  ASSERT_EQ(gGlyphSprites.size(), 5u);
  EXPECT_EQ(KitGetSoftImagePixels(gGlyphSprites[4].image)[0], 0x7F);
  EXPECT_EQ(KitGetSoftImagePixels(gGlyphSprites[0].image)[0], Marker(J("あ")));
  ClearMessage();
  EXPECT_EQ(KitGraphCount(), before);
}

TEST(MessageNames, SubstitutedForEachNumberInTurn) {
  gPlayerNames.fill("");
  gPlayerNames[0] = "$1";        // put in for 0, then substituted when 1 is processed
  gPlayerNames[1] = J("カナ");
  gPlayerNames[2] = "$0";        // put in for 2, after 0 was processed: it stays
  gPlayerNames[3] = J("＄１");
  struct Case {
    std::string in, out;
  } cases[] = {
      {"$1" + J("さん"), J("カナさん")},
      {"$0", J("カナ")},
      {J("＄０"), J("カナ")},
      {J("＄１と$0"), J("カナとカナ")},
      {"$2", "$0"},
      {"$3", J("＄１")},
      {"$4 $ $x", "$4 $ $x"},
      {J("＄４＄"), J("＄４＄")},
      {"$", "$"},
      {"$$1", "$" + J("カナ")},
      {J("ソ") + "$0", J("ソカナ")},
  };
  for (const Case& c : cases) EXPECT_EQ(SubstituteNames(c.in), c.out) << SjisToUtf8(c.in);
  gPlayerNames.fill("");
}

TEST_F(Message, ClearMessageFilesThePage) {
  // あ, a voice tag, い: files あい with the voice; the W and C tags vanish from the text too.
  gPageSpeaker = "Mio";
  Type(J("あ") + "[cv ka01]" + J("い"));
  gMessageLines.push_back("");
  gMessageLines.push_back(J("う") + "[W 100][C F00]" + J("え"));
  gMessageLines.push_back("[cv kb02");
  gBgName = "BG01";
  ClearMessage();
  ASSERT_EQ(gBacklogText.size(), 1u);
  EXPECT_EQ(gBacklogText[0], J("あい") + "\n" + J("うえ") + "\n");
  EXPECT_EQ(gBacklogVoiceLines[0], "Mio,ka01,kb02");
  EXPECT_EQ(gBacklogBgLines[0], "BG01");
  EXPECT_EQ(gBacklogSpriteLines[0], "");
  EXPECT_TRUE(gMessageLines.empty());
  EXPECT_TRUE(gPageSpeaker.empty());
  EXPECT_TRUE(gPageVoice.empty());
  EXPECT_EQ(gTextRow, 0);

  struct Case {
    std::vector<std::string> lines;
    std::string filed;  // "-" nothing filed
  } cases[] = {
      {{J("あ"), "", J("い")}, J("あ") + "\n" + J("い")},
      {{J("あ") + "\n\n\n" + J("い")}, J("あ") + "\n" + J("い")},
      {{"[open" + J("あ")}, "[open" + J("あ")},                 // a "[" without "]" stays
      {{Repeat("[", 30000) + Repeat("[cv ", 1000)}, Repeat("[", 30000)},  // and costs one walk
      {{J("ソ") + "]" + J("表") + "[x]"}, J("ソ") + "]" + J("表")},  // trail bytes are no brackets
      {{"[W 10]"}, "-"},                                         // nothing left: not filed
      {{}, "-"},
  };
  for (const Case& c : cases) {
    gBacklogText.clear();
    gMessageLines = c.lines;
    ClearMessage();
    if (c.filed == "-") {
      EXPECT_TRUE(gBacklogText.empty());
    } else {
      EXPECT_EQ(gBacklogText, std::vector<std::string>{c.filed});
    }
  }
  // Outside the story nothing is filed.
  for (auto* list : {&gBacklogText, &gBacklogBgLines, &gBacklogSpriteLines, &gBacklogVoiceLines}) list->clear();
  gSystemVars[kS_PlayState] = 0;
  gMessageLines = {J("あ")};
  ClearMessage();
  EXPECT_TRUE(gBacklogText.empty());
  gSystemVars[kS_PlayState] = 1;
  // A background zoom files its state with the name.
  gSystemVars[kS_BgZoom] = 2;
  gSystemVars[kS_BgZoom + 1] = 1000 << 8;
  gSystemVars[kS_BgZoom + 7] = 320 << 8;
  gSystemVars[kS_BgZoom + 8] = 240 << 8;
  gMessageLines = {J("あ")};
  ClearMessage();
  EXPECT_EQ(gBacklogBgLines.back(), "BG01,256000,81920,61440");
  gSystemVars[kS_BgZoom] = 0;
}

TEST_F(Message, BacklogTrimsFiftyAtOnceInAllFourLists) {
  for (int i = 0; i < 301; ++i) {
    gMessageLines = {J("あ") + std::to_string(i)};
    gBgName = "BG" + std::to_string(i);
    ClearMessage();
    if (i == 299) {
      EXPECT_EQ(gBacklogText.size(), 300u);
    }
  }
  for (auto* list : {&gBacklogText, &gBacklogBgLines, &gBacklogSpriteLines, &gBacklogVoiceLines})
    EXPECT_EQ(list->size(), 251u);
  EXPECT_EQ(gBacklogText.front(), J("あ") + "50");
  EXPECT_EQ(gBacklogBgLines.front(), "BG50");
  EXPECT_EQ(gBacklogBgLines.back(), "BG300");
  gBgName.clear();
}

TEST_F(Message, NamePlate) {
  gNameTextImage = KitCreateSoftImage(200, 40);
  gGameConfig[kC_Pitch] = 24;
  gGameConfig[kC_CentreName] = 1;
  gGameConfig[kC_NamePlateSize] = 200;
  SetNamePlate("ABCDEF", 0xFFFFFFFFu);  // 6 bytes: 100 - 36 - 12 = 52
  EXPECT_EQ(gNamePlateState, 1);
  EXPECT_EQ(gNamePlateText, "ABCDEF");
  EXPECT_NE(gNameTextGraph, -1);
  uint8_t* row = KitGetSoftImagePixels(gNameTextImage);
  EXPECT_EQ(row[52 * 4 + 3], 0xFF);
  EXPECT_EQ(row[51 * 4 + 3], 0);
  EXPECT_EQ(row[64 * 4 + 3], 0xFF) << "B one half pitch on";
  // The page clear keeps the plate until the next line starts; with a bare plate it goes at once.
  ClearMessage();
  EXPECT_EQ(gNamePlateState, 2);
  Type(J("あ"));
  EXPECT_EQ(gNamePlateState, 0);
  EXPECT_TRUE(gNamePlateText.empty());
  SetNamePlate("X", 0xFFFFFFFFu);
  gGameConfig[kC_NamePlateBare] = 1;
  ClearMessage();
  EXPECT_EQ(gNamePlateState, 0);
  // An empty name only hides it.
  SetNamePlate("Y", 0xFFFFFFFFu);
  SetNamePlate("", 0xFFFFFFFFu);
  EXPECT_EQ(gNamePlateState, 0);
  EXPECT_EQ(gNamePlateText, "Y");
  KitDeleteGraph(gNameTextGraph);
  KitDeleteSoftImage(gNameTextImage);
  gNameTextGraph = gNameTextImage = -1;
}

}  // namespace
