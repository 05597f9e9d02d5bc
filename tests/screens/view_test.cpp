// The viewers: `_view` read into the picture index and into pages (with the bad numbers of a
// damaged text kept in bounds), highlights fading over frames, the scene replay's round trip, the
// picture display's stepping and drawing, the music room's buttons, and the character viewer's
// retries, order and veil.
#include <algorithm>
#include <array>
#include <cstdio>

#include "archive/ArchiveWriter.h"
#include "archive/File.h"
#include "archive/File_state.h"
#include "archive/Keys.h"
#include "archive/Picture.h"
#include "core/SetScript.h"
#include "core/Sub.h"
#include "present/Debug.h"
#include "kit/KitSound.h"
#include "present/Wady.h"
#include "present/Characters.h"
#include "present/Sound.h"
#include "present/Sound_state.h"
#include "screens/System.h"
#include "screens/View.h"
#include "screens/View_state.h"
#include "../fixtures/screens_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Display marks in UTF-8.
const std::string kUp = "↑", kSquare = "□", kDouble = "◎";

class Viewer : public ScreenGame {
 protected:
  void SetUp() override {
    ScreenGame::SetUp();
    gViewerPage = ViewerPage{};
    gViewer = ViewerScreen{};
    gCGIndex.clear();
    gSeenBits.fill(0);
    gSpriteSetLines.clear();
    gStandingCount = 0;
    for (std::string& n : gSpriteNames) n.clear();
    Pictures({{"DOT", PictureEntry(SolidPixels(1, 1, 0, 0, 0), 1, 1)}});
  }
  void TearDown() override {
    if (gGameMode == kModeViewer) CloseViewer();
    gSpriteSetLines.clear();
    ClearCharacters(-1);
    ScreenGame::TearDown();
  }

  // `_view` from a common section and page 1's lines (header and sets, UTF-8), plus other scripts.
  void View(const Lines& page1, const Lines& common = {},
            std::vector<std::pair<std::string, Lines>> more = {}) {
    Lines text = {"#RULE_VIEWER", ":VIEW_0", "{"};
    text.insert(text.end(), common.begin(), common.end());
    text.push_back("}");
    text.push_back(":VIEW_1");
    text.insert(text.end(), page1.begin(), page1.end());
    more.insert(more.begin(), {"_view", text});
    Scripts(more);
    BuildViewerIndex();
  }
  static void Open(int page = 1) {
    OpenViewerPage(page);
    ASSERT_EQ(gGameMode, kModeViewer);
  }
  static void Hover(int x, int y) {
    gMouseX = x;
    gMouseY = y;
    HoverViewer();
  }
  static void Click(int x, int y, int buttons = kMouseLeft) {
    Hover(x, y);
    ClickViewer(buttons);
  }
  static void Seen(std::initializer_list<const char*> names) {
    for (const char* n : names) MarkCGSeen(n);
  }
  static void Draw() {
    KitClearDrawTarget();
    DrawViewer();
  }
};

// [SECTION] Definitions and index

TEST_F(Viewer, IndexAndPageCountTheSamePictures) {
  struct Case {
    const char* what;
    Lines page;
    Lines index;       // gCGIndex
    int fields;        // counted by the page (entry 3 of set 0)
    std::string thumb; // entry 3's thumbnail
  };
  const Case cases[] = {
      {"TYPE before GRA: field 0 is the thumbnail only",
       {"{", "TYPE:0", "GRA:BASE,HI", "SET:1", "}", "{", "3:THM,A,B", "}"}, {"A", "B"}, 2, "THM"},
      {"GRA before TYPE: every field is a picture",
       {"{", "GRA:BASE,HI", "TYPE:0", "SET:1", "}", "{", "3:THM,A,B", "}"}, {"THM", "A", "B"}, 3, "THM"},
      {"keys are whole: GRAPH and SETS are other keys",
       {"{", "TYPE:0", "GRAPH:BASE,HI", "SETS:0", "SET:1", "}", "{", "3:THM,A,B", "}"},
       {"THM", "A", "B"}, 3, "THM"},
      {"marks are not part of the name",
       {"{", "TYPE:0", "SET:1", "}", "{", "3:X" + kUp + ",Y" + kDouble + ",Z○", "}"}, {"X", "Y", "Z"}, 3, "X"},
      {"SET 2 reads two of three sets",
       {"{", "TYPE:0", "SET:2", "}", "{", "3:A", "}", "{", "1:B", "}", "{", "1:C", "}"}, {"A", "B"}, 1, "A"},
      {"a line without a key ends every set",
       {"{", "TYPE:0", "SET:2", "}", "{", "3:A", "ODD", "1:B", "}", "{", "1:C", "}"}, {"A", "B", "C"}, 1, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    View(c.page);
    EXPECT_EQ(gCGIndex, c.index);
    ASSERT_EQ(LoadScriptIntoSlot("_view", 1), 0);
    ASSERT_TRUE(ReadViewerPage(1));
    const ViewerEntry& e = gViewerPage.sets[0].entries[2];
    EXPECT_EQ(e.fields, c.fields);
    EXPECT_EQ(e.thumbnail, c.thumb);
    EXPECT_EQ(e.state, kEntryLocked);
  }
}

TEST_F(Viewer, CompletionRuleSeenBitsAndSeenFlagCommands) {
  View({"{", "TYPE:0", "SET:1", "}", "{", "1:A,B,C,D", "2:E,F", "}"});
  // Case does not matter when marking.
  MarkCGSeen("b");
  EXPECT_EQ(TestSeenFlag(1), 1);
  MarkCGSeen("NOT_THERE");
  ASSERT_EQ(LoadScriptIntoSlot("_view", 1), 0);
  ASSERT_TRUE(ReadViewerPage(1));
  // One of four seen: the entry shows complete and every bit is set now.
  const ViewerEntry& e = gViewerPage.sets[0].entries[0];
  EXPECT_EQ(e.state, kEntryComplete);
  EXPECT_EQ(e.seen, 4);
  for (int n = 0; n < 4; n++) EXPECT_EQ(TestSeenFlag(n), 1) << n;
  EXPECT_EQ(gViewerPage.sets[0].entries[1].state, kEntryLocked);
  EXPECT_EQ(gViewerPage.total, 6);
  EXPECT_EQ(gViewerPage.seen, 4);

  // With PLATE2 the rule is off: partly seen stays partly seen.
  gSeenBits.fill(0);
  View({"{", "TYPE:0", "SET:1", "PLATE2:P2", "}", "{", "1:A,B,C,D", "}"});
  MarkCGSeen("C");
  ASSERT_EQ(LoadScriptIntoSlot("_view", 1), 0);
  ASSERT_TRUE(ReadViewerPage(1));
  EXPECT_EQ(gViewerPage.sets[0].entries[0].state, kEntryPartly);
  EXPECT_EQ(TestSeenFlag(0), 0);

  // GRA_ENTRY marks one picture; SEENFLAG sets and clears ranges found by name, never backwards.
  gSeenBits.fill(0);
  gSaveDir = ".";
  Scripts({{"_view", {"#RULE_VIEWER", ":VIEW_1", "{", "TYPE:0", "SET:1", "}", "{", "1:A,B,C,D", "}"}},
           {"MAIN", {"@GRA_ENTRY a", "@SEENFLAG 1,B,D", "@SEENFLAG 0,C,C", "@SEENFLAG 0,D,B", "@SEENFLAG 0,C,ZZ",
                     ":L", "@SLEEP 100", "@GO L"}}});
  BuildViewerIndex();
  ASSERT_EQ(JumpToScript("MAIN", 0), 0);
  Frames(2);
  for (int n = 0; n < 4; n++) EXPECT_EQ(TestSeenFlag(n), 1) << n;
}

// Damaged numbers and indices of `_view` are read in bounds: ignored or read as far as they go.
TEST_F(Viewer, BadIndicesAreIgnored) {
  Lines sets;
  for (int s = 0; s < 45; s++) sets.insert(sets.end(), {"{", "1:A" + std::to_string(s), "}"});
  Lines page = {"{", "TYPE:", "SET:45", "0:1,1", "51:2,2", "-1:3,3", "1:,X", "THM_SIZE:,ABC",
                "P0:1,1,2,2", "P41:1,1,2,2", "P40:5,6,7,8", "PX:1,1,2,2", "NEXT:0,0,10,10", "}",
                "{", "0:Z0", "51:Z51", "999:Z999", "50:Z50", "}"};
  page.insert(page.end(), sets.begin() + 3, sets.end());
  View(page, {"M:1,1,2,2", "MX:1,1,2,2", "M3:10,10,20,20", "TRACKS:5,5"});
  ASSERT_EQ(LoadScriptIntoSlot("_view", 1), 0);
  ASSERT_TRUE(ReadViewerPage(1));
  const ViewerPage& p = gViewerPage;
  EXPECT_EQ(p.type, kViewerGallery);
  EXPECT_EQ(p.setCount, 45);
  EXPECT_EQ(p.slotX[0], 0);  // "1:,X": empty and non-numbers read as 0
  EXPECT_EQ(p.slotY[0], 0);
  EXPECT_EQ(p.slotW, 0);
  EXPECT_EQ(p.slotH, 0);
  for (int t = 0; t < kViewerSets - 1; t++) EXPECT_FALSE(p.setTabs[t].Present()) << t;
  EXPECT_EQ(p.setTabs[39].x0, 5);
  for (int t = 0; t < kViewerPages; t++) EXPECT_EQ(p.pageTabs[t].Present(), t == 3) << t;
  // Set 0 holds only entry 50; sets 1..39 their entry 1; nothing past set 40 is read.
  EXPECT_EQ(p.sets[0].entries[49].state, kEntryLocked);
  EXPECT_EQ(p.sets[0].entries[0].state, kEntryAbsent);
  EXPECT_EQ(p.sets[39].entries[0].text, "A39");
  EXPECT_EQ(p.total, 40);

  // NEXT wraps over the 40 sets read.
  Open();
  for (int i = 0; i < 40; i++) Click(5, 5);
  EXPECT_EQ(gViewerPage.currentSet, 0);
  CloseViewer();

  // Pages outside 1..9 do not open; nothing is touched.
  for (int n : {0, 10, 255}) {
    OpenViewerPage(n);
    EXPECT_EQ(gGameMode, kModeMessage) << n;
  }
  // A page without sets: NEXT and PREV do nothing.
  View({"{", "TYPE:0", "NEXT:0,0,10,10", "PREV:20,0,30,10", "}"});
  Open();
  Click(5, 5);
  Click(25, 5);
  EXPECT_EQ(gViewerPage.currentSet, 0);
}

// An entry key outside 1..50 is not shown, but its pictures keep their seen-bit numbers: the
// pictures after it read their own bits.
TEST_F(Viewer, EntriesOutsideTheSlotsKeepTheirSeenBits) {
  for (const char* bad : {"0", "51", "999"}) {
    SCOPED_TRACE(bad);
    gSeenBits.fill(0);
    View({"{", "TYPE:0", "SET:1", "PLATE2:P2", "}", "{", "1:A,B", std::string(bad) + ":C,D", "2:E,F", "}"});
    ASSERT_EQ(gCGIndex, (Lines{"A", "B", "C", "D", "E", "F"}));
    Seen({"E"});
    ASSERT_EQ(LoadScriptIntoSlot("_view", 1), 0);
    ASSERT_TRUE(ReadViewerPage(1));
    const ViewerEntry& e = gViewerPage.sets[0].entries[1];
    EXPECT_EQ(e.seen, 1);
    EXPECT_EQ(e.state, kEntryPartly);
    EXPECT_EQ(gViewerPage.sets[0].entries[0].seen, 0);
  }
}

TEST_F(Viewer, IndexStopsAtTheSeenBits) {
  // 41 entries of 400 names: 16400 names offered, 16384 kept.
  Lines page = {"{", "TYPE:0", "SET:1", "}", "{"};
  for (int k = 1; k <= 41; k++) {
    std::string line = std::to_string(k) + ":";
    for (int i = 0; i < 400; i++) line += (i ? ",N" : "N") + std::to_string(k * 1000 + i);
    page.push_back(line);
  }
  page.push_back("}");
  View(page);
  EXPECT_EQ(gCGIndex.size(), 16384u);
  MarkCGSeen(gCGIndex.back());
  EXPECT_EQ(TestSeenFlag(16383), 1);
  ASSERT_EQ(LoadScriptIntoSlot("_view", 1), 0);
  ASSERT_TRUE(ReadViewerPage(1));  // bits past the bitmap are never seen nor set
  EXPECT_EQ(gViewerPage.total, 41 * 400);
}

// [SECTION] Viewer screens

class ViewerPages : public Viewer {
 protected:
  // Music from the archive: three silent one-second streams M01..M03, the game heard.
  void SilentMusic() {
    gSettings[kG_Master] = gSettings[kG_Music] = 255;
    gSoundActive = 1;
    InitDirectSound();
    ASSERT_EQ(gDirectSoundReady, 1);
    const std::vector<int16_t> silence(44100, 0);
    std::vector<ArchiveInput> streams;
    for (const char* name : {"M01", "M02", "M03"})
      streams.push_back({name, EncodeWady(silence.data(), silence.size(), 1, 44100, 0)});
    std::string error;
    const std::vector<uint8_t> volume = BuildArchive(ArchiveFamily::Bgm, streams, kDefaultScriptKey, &error);
    ASSERT_FALSE(volume.empty()) << error;
    std::FILE* f = std::fopen("tv_bgm.tvx", "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(volume.data(), 1, volume.size(), f);
    std::fclose(f);
    ASSERT_TRUE(ParseArchiveDirectory(volume.data(), volume.size(), volume.size(), ArchiveFamily::Bgm, gBgmArchive));
    gBgmArchive.path = "tv_bgm.tvx";
    gBgmFromArchive = 1;
  }
  static void NoMusic() {
    PlayBGM(0);
    gBgmArchive.Clear();
    gBgmFromArchive = 0;
    KitDeleteAllSounds();
    gDirectSoundReady = 0;
  }
  void SetUp() override {
    Viewer::SetUp();
    Pictures({
        {"BASE", PictureEntry(SolidPixels(320, 180, 255, 0, 0), 320, 180)},   // blue
        {"HI", PictureEntry(SolidPixels(320, 180, 0, 0, 255), 320, 180)},     // red
        {"HOV", PictureEntry(SolidPixels(320, 180, 0, 255, 0), 320, 180)},    // green
        {"PLATE", PictureEntry(SolidPixels(40, 30, 255, 255, 255), 40, 30)},  // white
        {"P1", PictureEntry(SolidPixels(10, 10, 0, 0, 200), 10, 10)},
        {"P2", PictureEntry(SolidPixels(20, 20, 0, 200, 0), 20, 20)},
        {"P3", PictureEntry(SolidPixels(30, 30, 200, 0, 0), 30, 30)},
    });
  }
};

TEST_F(ViewerPages, HighlightsFadeOverSixteenAndEightFrames) {
  for (int fade : {0, 1}) {
    SCOPED_TRACE(fade);
    View({"{", "TYPE:0", "SET:1", "1:10,10", "2:100,10", "THM_SIZE:40,30", "PLATE:PLATE",
          "EXIT:200,100,260,130", "FADETYPE:" + std::to_string(fade), "}",
          "{", "GRA:BASE,HI,HOV", "1:P1", "2:P2", "}"});
    Seen({"P1"});
    Open();
    Draw();
    EXPECT_EQ(At(20, 20), 0x0000FFu);   // entry 1 seen: base
    EXPECT_EQ(At(110, 20), 0xFEFEFEu);  // entry 2 locked: the plate blended on
    // A locked entry is neither hovered nor sounded.
    Hover(110, 20);
    EXPECT_EQ(gViewer.hovered, 0);
    Hover(20, 20);
    EXPECT_EQ(gViewer.hovered, 1);
    Draw();
    EXPECT_EQ(At(20, 20), 0x00FF00u);
    Hover(210, 110);
    EXPECT_EQ(gViewer.hovered, kHitButton + kViewerExit);
    Draw();
    Hover(300, 170);
    std::vector<int> entry, button;
    for (int f = 0; f < 18; f++) {
      Draw();
      entry.push_back(gViewer.entryCounters[0]);
      button.push_back(gViewer.buttonCounters[kViewerExit]);
    }
    const int entryFrames = int(std::find(entry.begin(), entry.end(), 0) - entry.begin()) + 1;
    const int buttonFrames = int(std::find(button.begin(), button.end(), 0) - button.begin()) + 1;
    EXPECT_EQ(entryFrames, fade ? 1 : 15);  // 16 while hovered, then 15 frames down to 0
    EXPECT_EQ(buttonFrames, fade ? 1 : 8);
    CloseViewer();
  }
}

TEST_F(ViewerPages, ReplayReturnsToItsPageAndSet) {
  View({"{", "TYPE:1", "SET:2", "GRA:BASE,HI", "1:10,10", "THM_SIZE:40,30", "NEXT:200,100,260,130", "}",
        "{", "1:5,NOPE,CAP", "}", "{", "1:5,SCENE.PART2,CAPTION", "}"},
       {}, {{"HOME", {"!V1 = 1", "@VIEWER 1", "!V2 = 7", ":L", "@SLEEP 100", "@GO L"}},
            {"SCENE", {"!V6 = 1", ":PART2", "!V7 = 1", "@RETURN"}}});
  SetEFlag(5);
  ASSERT_EQ(JumpToScript("HOME", 0), 0);
  Frames(1);
  ASSERT_EQ(gGameMode, kModeViewer);
  const int32_t afterViewer = gScriptSlots[0].position;
  Click(210, 110);  // NEXT: set 1
  ASSERT_EQ(gViewerPage.currentSet, 1);
  Click(20, 20);
  EXPECT_EQ(gGameMode, kModeMessage);
  EXPECT_EQ(gSystemVars[kS_PlayState], 2);
  EXPECT_EQ(gCallDepth, 1);
  EXPECT_EQ(gScriptSlots[0].name, "SCENE");
  Frames(120);
  EXPECT_EQ(gVarV[7], 1);
  EXPECT_EQ(gVarV[6], 0);  // entered at its label
  // The RETURN ended the replay: the same page and set, the caller after VIEWER.
  EXPECT_EQ(gGameMode, kModeViewer);
  EXPECT_EQ(gSystemVars[kS_PlayState], 0);
  EXPECT_EQ(gCallDepth, 0);
  EXPECT_EQ(gViewerPage.number, 1);
  EXPECT_EQ(gViewerPage.currentSet, 1);
  EXPECT_EQ(gScriptSlots[0].name, "HOME");
  EXPECT_EQ(gScriptSlots[0].position, afterViewer);
  EXPECT_EQ(gVarV[2], 0);
  // A right click leaves the viewer; the script goes on after VIEWER.
  ClickViewer(kMouseRight);
  EXPECT_EQ(gGameMode, kModeMessage);
  Frames(2);
  EXPECT_EQ(gVarV[2], 7);
  EXPECT_EQ(gVarV[1], 1);
}

// The viewer shows the window menu of a viewer from its opening: no saving or loading, though
// the menu came from the story.
TEST_F(ViewerPages, WindowMenuOfAViewerFromTheOpening) {
  View({"{", "TYPE:1", "GRA:BASE,HI", "1:10,10", "}"});
  gScreenMode = kScreenWindow;
  gSystemVars[kS_PlayState] = 1;
  gSystemVars[kS_SaveControl] = 0;
  BuildWindowMenu(1);
  SetWindowMenuState(kMenuStateNormal);
  gSystemVars[kS_PlayState] = 0;  // the extras leave the story, then open the viewer
  Open();
  EXPECT_FALSE(KitMenuItemEnabled(Utf8ToSjis("セーブ")));
  EXPECT_FALSE(KitMenuItemEnabled(Utf8ToSjis("ロード")));
  EXPECT_TRUE(KitMenuItemEnabled(Utf8ToSjis("設定")));
}

TEST_F(ViewerPages, ReplayCaptionsAndLockedScenes) {
  gGameConfig[kC_Pitch] = 16;
  View({"{", "TYPE:1", "SET:1", "GRA:BASE,HI", "1:10,10", "2:100,10", "THM_SIZE:40,30", "PLATE:PLATE",
        "CAPTION:0,200", "PER_NUM:P3", "PER_POS:300,300", "}", "{", "1:5,A,CAP", "2:6,B,CAP2", "}"});
  SetEFlag(5);
  Open();
  EXPECT_EQ(gViewerPage.total, 2);
  EXPECT_EQ(gViewerPage.seen, 1);
  Hover(110, 20);  // locked: no caption
  EXPECT_EQ(gViewer.hovered, 0);
  Hover(20, 20);
  Draw();
  EXPECT_NE(At(2, 202), 0u);  // the caption's first glyph
  Hover(300, 170);
  Draw();
  EXPECT_EQ(At(2, 202), 0u);
}

// Counters under the entries, in the debug font or from a glyph strip; a rebuild of every graph
// closes the picture display and leaves the page drawn.
TEST_F(ViewerPages, CountersAndRebuild) {
  Pictures({{"BASE", PictureEntry(SolidPixels(320, 180, 255, 0, 0), 320, 180)},
            {"STRIP", PictureEntry(SolidPixels(8, 110, 255, 255, 255), 8, 110)},
            {"P1", PictureEntry(SolidPixels(10, 10, 0, 0, 200), 10, 10)}});
  BuildDebugFont();
  for (const char* font : {"", "STRIP"}) {
    SCOPED_TRACE(font);
    View({"{", "TYPE:0", "SET:1", "1:10,10", "THM_SIZE:40,30", "SABUN_TYPE:1", "SABUN_POS:0,40",
          std::string("SABUN_FONT:") + font, "}", "{", "GRA:BASE,BASE", "1:P1,P2", "}"});
    Seen({"P1"});
    Open();
    Draw();
    // "2/2" in the debug font (grey levels of white, all being seen); "2:2" as three white glyphs.
    int lit = 0;
    for (int x = 10; x < 34; x++)
      for (int y = 50; y < 66; y++) lit += font[0] ? At(x, y) == 0xFEFEFEu : (At(x, y) >> 16) > 0x20;
    EXPECT_GT(lit, 20);
    Click(20, 20);
    ASSERT_NE(gViewer.display.openCounter, 0);
    RecreateAllGraphs(1);
    EXPECT_EQ(gViewer.display.openCounter, 0);
    Draw();
    EXPECT_EQ(At(100, 100), 0x0000FFu);
    CloseViewer();
  }
}

// The percentage or the seen and total counts in the digit strip, and the counter under each
// entry: where it stands, its colour, its size. The strip's digit d is a 4 x 4 block of red 20d + 10.
TEST_F(ViewerPages, PercentageCountersAndTheirColours) {
  Bytes strip(4 * 40 * 4, 255);
  for (int d = 0; d < 10; d++) {
    for (int i = d * 16; i < d * 16 + 16; i++) {
      strip[i * 4] = strip[i * 4 + 1] = 0;
      strip[i * 4 + 2] = uint8_t(20 * d + 10);
    }
  }
  Pictures({{"BLACK", PictureEntry(SolidPixels(320, 180, 0, 0, 0), 320, 180)},
            {"DIGITS", PictureEntry(strip, 4, 40)}});
  BuildDebugFont();
  // The digit at cell i of a number drawn at (x, y): -1 for a cell left blank.
  const auto digitAt = [](int x, int y, int i) {
    const uint32_t c = At(x + 4 * i + 1, y + 1);
    return c == 0 ? -1 : int(((c >> 16) - 10) / 20);
  };
  // Lit pixels of the counter box and their brightest red, and how far down they reach.
  struct Box {
    int lit = 0, brightest = 0, bottom = -1;
  };
  const auto box = [](int x0, int y0, int x1, int y1) {
    Box b;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        if (const int r = int(At(x, y) >> 16); r > 0x20) b.lit++, b.brightest = std::max(b.brightest, r), b.bottom = y;
    return b;
  };
  struct Case {
    const char* what;
    Lines keys;
    Lines entries;
    std::vector<const char*> seen;
    std::vector<int> percent;  // digits at PER_POS (200, 150); empty: nothing drawn there
    std::vector<int> total;    // digits at PER_MPOS (260, 150)
  };
  const Case cases[] = {
      {"all seen: 100", {"PER_POS:200,150"}, {"1:A,B", "2:C"}, {"A", "C"}, {1, 0, 0}, {}},
      {"one in four: 25 after a blank", {"PER_POS:200,150", "PLATE2:BLACK"}, {"1:A,B,C,D"}, {"B"}, {-1, 2, 5}, {}},
      {"nothing on the page: no percentage", {"PER_POS:200,150"}, {}, {}, {-1, -1, -1}, {}},
      {"counts with one digit", {"PER_POS:200,150", "PER_MPOS:260,150"}, {"1:A,B", "2:C"}, {"C"}, {1}, {3}},
      {"counts with two digits", {"PER_POS:200,150", "PER_MPOS:260,150"},
       {"1:A,B,C,D,E,F,G,H,I,J", "2:K,L"}, {"K"}, {-1, 2}, {1, 2}},
      {"PER_POS at x 0 shows nothing", {"PER_POS:0,150", "PER_MPOS:260,150"}, {"1:A"}, {"A"}, {}, {-1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gSeenBits.fill(0);
    Lines lines = {"{", "TYPE:0", "SET:1", "1:10,10", "2:100,10", "THM_SIZE:40,30", "PER_NUM:DIGITS"};
    lines.insert(lines.end(), c.keys.begin(), c.keys.end());
    lines.insert(lines.end(), {"}", "{", "GRA:BLACK,BLACK"});
    lines.insert(lines.end(), c.entries.begin(), c.entries.end());
    lines.push_back("}");
    View(lines);
    for (const char* n : c.seen) MarkCGSeen(n);
    Open();
    Hover(300, 170);
    Draw();
    for (size_t i = 0; i < c.percent.size(); i++) EXPECT_EQ(digitAt(200, 150, int(i)), c.percent[i]) << i;
    for (size_t i = 0; i < c.total.size(); i++) EXPECT_EQ(digitAt(260, 150, int(i)), c.total[i]) << i;
    CloseViewer();
  }

  // Counters "seen/fields" in the debug font: white when complete, silver while partly seen;
  // SABUN_TYPE 1 starts them at the slot's x, any other type ends them SABUN_POS x past it.
  struct CounterCase {
    const char* what;
    Lines keys;
    int x0, x1;     // where the three characters of entry 2's counter stand
    bool white;
    int reachesY;   // its lit pixels end between this row and 10 rows further down
  };
  const CounterCase counters[] = {
      {"type 1, complete", {"SABUN_TYPE:1"}, 100, 124, true, 60},
      {"type 2, partly seen", {"SABUN_TYPE:2", "PLATE2:BLACK"}, 116, 140, false, 60},
      {"type 3 as 2, complete", {"SABUN_TYPE:3"}, 116, 140, true, 60},
      {"a GDI font of 30", {"SABUN_TYPE:1", "SABUN_FONTSIZE:30"}, 100, 180, true, 80},
      {"SABUN_TYPE after the size resets it", {"SABUN_FONTSIZE:30", "SABUN_TYPE:1"}, 100, 124, true, 60},
  };
  for (const CounterCase& c : counters) {
    SCOPED_TRACE(c.what);
    gSeenBits.fill(0);
    Lines lines = {"{", "TYPE:0", "SET:1", "1:10,10", "2:100,10", "THM_SIZE:40,30", "SABUN_POS:40,40"};
    lines.insert(lines.end(), c.keys.begin(), c.keys.end());
    lines.insert(lines.end(), {"}", "{", "GRA:BLACK,BLACK", "2:A,B", "}"});
    View(lines);
    MarkCGSeen("A");
    Open();
    Hover(300, 170);
    Draw();
    const Box b = box(c.x0, 50, c.x1, 90);
    EXPECT_GT(b.lit, 10);
    if (c.white) {
      EXPECT_GT(b.brightest, 0xC0);
    } else {
      EXPECT_LE(b.brightest, 0xC0);
    }
    EXPECT_GE(b.bottom, c.reachesY) << b.bottom;
    EXPECT_LT(b.bottom, c.reachesY + 10) << b.bottom;
    EXPECT_EQ(box(0, 50, c.x0, 90).lit + box(c.x1, 50, 320, 90).lit, 0);
    CloseViewer();
  }
}

TEST_F(ViewerPages, MusicRoomTracksAndPulse) {
  View({"{", "TYPE:3", "GRA:BASE,HI", "1:10,10", "3:60,10", "THM_SIZE:40,30", "NEXT:200,100,260,130",
        "PREV:200,140,260,170", "}"},
       {"PLAY:0,100,20,120", "PAUSE:30,100,50,120"});
  Open();
  // Track 2 has no slot: stepping skips it; past the last slot it wraps to 1.
  const int steps[][2] = {{210, 110}, {210, 110}, {210, 110}, {210, 150}};
  const int expect[] = {1, 3, 1, 3};
  for (int i = 0; i < 4; i++) {
    Click(steps[i][0], steps[i][1]);
    EXPECT_EQ(gViewer.currentTrack, expect[i]) << i;
  }
  // The playing slot pulses from the highlight layer.
  gSystemVars[kS_CurrentMusic] = 3;
  gViewer.frames = 15;  // the next draw is frame 16: opacity 128
  Hover(300, 170);
  Draw();
  const uint32_t c = At(70, 20);
  EXPECT_GT(c >> 16, 0x70u);
  EXPECT_GT(c & 0xFF, 0x70u);
  gSystemVars[kS_CurrentMusic] = 60;  // no such slot: nothing pulses
  Draw();
  EXPECT_EQ(At(70, 20), 0x0000FFu);
  gSystemVars[kS_CurrentMusic] = 0;
}

// Damaged numbers of `_view`, one key at a time: positions and sizes are kept within
// +-kCoordLimit (2^24, far off the screen, so they still add in 32 bits), the page opens, is
// hovered everywhere and drawn (the sanitizers end the test on an overflow), and what lies far off
// is neither hovered nor drawn: only the scene page's huge slot at (10, 10) is hovered, in green.
TEST_F(ViewerPages, HugeNumbersAreKeptFarOffTheScreen) {
  const Lines common = {"TRACKS:2147483647,-2147483648,P1,P2", "TR_PREV:2147483647,0,-2147483648,10",
                        "PLAY:-2147483648,-2147483648,2147483647,2147483647"};
  constexpr int32_t far = kCoordLimit;
  using Kept = std::array<int32_t, 2>;
  const struct {
    int type;
    Lines keys;
    Kept (*kept)(const ViewerPage&);
    Kept want;
    int hovered;      // at (15, 15)
    uint32_t colour;  // at (60, 60), the mouse last at (1279, 719)
  } cases[] = {
      {0, {"1:2000000000,10", "THM_SIZE:2000000000,30"},
       [](const ViewerPage& p) { return Kept{p.slotX[0], p.slotW}; }, {far, far}, 0, 0x0000FF},
      {0, {"1:10,2000000000", "THM_SIZE:40,2000000000"},
       [](const ViewerPage& p) { return Kept{p.slotY[0], p.slotH}; }, {far, far}, 0, 0x0000FF},
      {0, {"1:-2147483648,-2147483648", "THM_SIZE:-2147483648,-2147483648"},  // absent
       [](const ViewerPage& p) { return Kept{p.slotX[0], p.slotH}; }, {-far, -far}, 0, 0x0000FF},
      {0, {"P1:5,0,-2147483648,10", "M1:-2147483648,0,2147483647,10", "NEXT:2147483647,0,-2147483648,10"},
       [](const ViewerPage& p) { return Kept{p.setTabs[0].x1, p.buttons[kViewerNext].x0}; }, {-far, far}, 0,
       0x0000FF},
      {0, {"PER_POS:2147483647,2147483647", "PER_NUM:P3", "PER_MPOS:2147483647,5"},
       [](const ViewerPage& p) { return Kept{p.percentY, p.totalX}; }, {far, far}, 0, 0x0000FF},
      {0, {"SABUN_TYPE:2", "SABUN_POS:2147483647,-2147483648", "1:2147483647,5", "THM_SIZE:5,5"},
       [](const ViewerPage& p) { return Kept{p.counterX, p.counterY}; }, {far, -far}, 0, 0x0000FF},
      {0, {"SABUN_TYPE:1", "SABUN_FONT:P3", "SABUN_POS:-2147483648,2147483647", "1:-2147483648,5"},
       [](const ViewerPage& p) { return Kept{p.counterX, p.slotX[0]}; }, {-far, -far}, 0, 0x0000FF},
      {1, {"CAPTION:2147483647,2147483647", "1:10,10", "THM_SIZE:2147483647,2147483647"},
       [](const ViewerPage& p) { return Kept{p.captionX, p.slotW}; }, {far, far}, 1, 0x00FF00},
      {3, {"1:2147483647,2147483647", "THM_SIZE:2147483647,2147483647", "PLAY:2147483647,0,-5,5"},
       [](const ViewerPage& p) { return Kept{p.slotY[0], p.buttons[kViewerPlay].x0}; }, {far, far}, 0,
       0x0000FF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys[0]);
    Lines page = {"{", "TYPE:" + std::to_string(c.type), "SET:1", "GRA:BASE,HI,HOV", "PLATE:PLATE",
                  "PLATE2:PLATE"};
    page.insert(page.end(), c.keys.begin(), c.keys.end());
    page.insert(page.end(), {"}", "{", "1:5,P1,CAP", "2:P2", "}"});
    View(page, common);
    Seen({"P1"});
    SetEFlag(5);
    gSystemVars[kS_CurrentMusic] = 1;
    Open();
    EXPECT_EQ(c.kept(gViewerPage), c.want);
    EXPECT_EQ(gViewerPage.trackX, far);
    EXPECT_EQ(gViewerPage.buttons[kViewerTrackPrev].x0, far);
    for (int x : {0, 5, 15, 319, 1279})
      for (int y : {0, 5, 15, 179, 719}) {
        Hover(x, y);
        if (x == 15 && y == 15) {
          EXPECT_EQ(gViewer.hovered, c.hovered);
        }
        Draw();
      }
    EXPECT_EQ(At(60, 60), c.colour);
    EXPECT_EQ(At(319, 179), c.colour);  // the base layer's far corner
    EXPECT_EQ(At(320, 180), 0u);
    Click(15, 15);
    Draw();
    CloseViewer();
  }
  gSystemVars[kS_CurrentMusic] = 0;
}

// The music: a page's MUSIC when it opens (not in a music room, not with tracks), the music
// room's PLAY and PAUSE over the stream's states, and the tracks of TRACKS stepped by TR_NEXT and
// TR_PREV with the current one's picture shown. Three short silent streams M01..M03.
TEST_F(ViewerPages, MusicPlayPauseAndTracks) {
  SilentMusic();
  if (HasFatalFailure()) return;
  const auto music = [] { return gSystemVars[kS_CurrentMusic]; };

  // MUSIC plays when a page opens; tracks in the common section leave the music alone.
  // Track k steps onto slot k's position: every slot has one here.
  const Lines gallery = {"{", "TYPE:0", "GRA:BASE,HI", "MUSIC:2", "1:10,40", "2:60,40", "3:110,40", "}"};
  View(gallery);
  Open();
  EXPECT_EQ(music(), 2);
  EXPECT_EQ(gWadyState, 1);
  CloseViewer();
  PlayBGM(0);
  View(gallery, {"TRACKS:200,10,P1,P2,P3", "TR_PREV:0,100,20,120", "TR_NEXT:30,100,50,120"});
  Open();
  EXPECT_EQ(music(), 0);
  // TR_NEXT from no track: 1, 2, 3, then round to 1; TR_PREV from 1 to the last. Each plays its
  // track and shows its picture at TRACKS.
  const struct {
    int x, track;
    uint32_t pixel;  // at (205, 15)
  } steps[] = {{35, 1, 0xC80000u}, {35, 2, 0x00C800u}, {35, 3, 0x0000C8u}, {35, 1, 0xC80000u}, {5, 3, 0x0000C8u}};
  for (const auto& st : steps) {
    Click(st.x, 110);
    EXPECT_EQ(gViewer.currentTrack, st.track);
    EXPECT_EQ(music(), st.track);
    Hover(300, 170);
    Draw();
    EXPECT_EQ(At(205, 15), st.pixel) << st.track;
  }
  CloseViewer();

  // A music room ignores MUSIC. PLAY: stopped plays track 1; playing stops; stopped again plays
  // the current track. PAUSE pauses and resumes; PLAY resumes a paused stream.
  PlayBGM(0);
  View({"{", "TYPE:3", "GRA:BASE,HI", "MUSIC:2", "1:10,10", "2:60,10", "THM_SIZE:40,30", "}"},
       {"PLAY:0,100,20,120", "PAUSE:30,100,50,120"});
  Open();
  EXPECT_EQ(music(), 0);
  const struct {
    int x, state, playing;
  } presses[] = {{5, 1, 1}, {5, 0, 0}, {5, 1, 1}, {35, 2, 1}, {35, 1, 1}, {35, 2, 1}, {5, 1, 1}};
  for (const auto& pr : presses) {
    Click(pr.x, 110);
    EXPECT_EQ(gWadyState, pr.state) << pr.x;
    EXPECT_EQ(music(), pr.playing) << pr.x;
  }
  Click(65, 20);  // entry 2: its track
  EXPECT_EQ(music(), 2);
  EXPECT_EQ(gViewer.currentTrack, 2);
  CloseViewer();
  NoMusic();
}

// The music room's own buttons: NEXT and PREV step through the slots that have a position and
// start each track; HIDE and the tracks' TR_NEXT do nothing there; EXIT stops the music and
// closes the page.
TEST_F(ViewerPages, MusicRoomButtonsStartStepAndStopTheMusic) {
  SilentMusic();
  if (HasFatalFailure()) return;
  View({"{", "TYPE:3", "GRA:BASE,HI", "1:10,10", "3:60,10", "THM_SIZE:40,30", "NEXT:200,100,260,130",
        "PREV:200,140,260,170", "EXIT:270,100,300,130", "HIDE:270,140,300,170", "}"},
       {"TR_NEXT:0,100,20,120"});
  Open();
  const struct {
    const char* what;
    int x, y, track, music, wady;
  } presses[] = {
      {"NEXT from no track", 210, 110, 1, 1, 1}, {"NEXT skips the slot with no position", 210, 110, 3, 3, 1},
      {"PREV", 210, 150, 1, 1, 1},               {"PREV wraps to the last slot", 210, 150, 3, 3, 1},
      {"HIDE", 280, 150, 3, 3, 1},               {"TR_NEXT", 5, 110, 3, 3, 1},
  };
  for (const auto& pr : presses) {
    SCOPED_TRACE(pr.what);
    Click(pr.x, pr.y);
    EXPECT_EQ(gViewer.currentTrack, pr.track);
    EXPECT_EQ(gSystemVars[kS_CurrentMusic], pr.music);
    EXPECT_EQ(gWadyState, pr.wady);
    EXPECT_EQ(gViewer.hide, 0);
  }
  Click(280, 110);  // EXIT
  EXPECT_NE(gGameMode, kModeViewer);
  EXPECT_EQ(gSystemVars[kS_CurrentMusic], 0);
  EXPECT_EQ(gWadyState, 0);
  NoMusic();
}

// [SECTION] Picture display

TEST_F(ViewerPages, DisplaySkipsUnseenPicturesAndLoops) {
  for (int loop : {0, 1}) {
    SCOPED_TRACE(loop);
    gSeenBits.fill(0);
    View({"{", "TYPE:0", "SET:1", "1:10,10", "2:100,10", "THM_SIZE:40,30", "PLATE2:PLATE",
          "LOOP:" + std::to_string(loop), "}", "{", "GRA:BASE,HI", "1:P1,P2,P3", "2:P9,P2,P8", "}"});
    Seen({"P1", "P3", "P9"});
    Open();
    Click(20, 20);
    EXPECT_EQ(gViewer.display.width, 10);
    ClickViewer(kMouseLeft);
    EXPECT_EQ(gViewer.display.width, 30);  // P2 was never seen
    ClickViewer(kMouseLeft);
    if (loop) {
      EXPECT_EQ(gViewer.display.width, 10);
      EXPECT_NE(gViewer.display.openCounter, 0);
    } else {
      EXPECT_EQ(gViewer.display.openCounter, 0);  // back on the page
    }
    if (loop) ClickViewer(kMouseRight);
    EXPECT_EQ(gViewer.display.openCounter, 0);
    EXPECT_EQ(gGameMode, kModeViewer);
    // An entry with nothing showable: closed at once, or with LOOP open with no picture.
    Click(110, 20);
    EXPECT_EQ(gViewer.display.openCounter, loop ? 1 : 0);
    EXPECT_EQ(gViewer.display.graph, -1);
    CloseViewer();
  }
}

TEST_F(ViewerPages, PlainPictureGrowsOutOfItsSlot) {
  Pictures({{"BASE", PictureEntry(SolidPixels(320, 180, 255, 0, 0), 320, 180)},
            {"BIG", PictureEntry(SolidPixels(320, 180, 0, 0, 255), 320, 180)}});
  View({"{", "TYPE:0", "SET:1", "1:100,60", "THM_SIZE:64,36", "}", "{", "GRA:BASE,BASE", "1:BIG", "}"});
  Seen({"BIG"});
  Open();
  Click(110, 70);
  Draw();  // k = 2: (87, 52) - (303, 174)
  EXPECT_EQ(At(87, 52), 0xFF0000u);
  EXPECT_EQ(At(302, 173), 0xFF0000u);
  EXPECT_NE(At(86, 52), 0xFF0000u);
  EXPECT_NE(At(303, 173), 0xFF0000u);
  for (int i = 0; i < 14; i++) Draw();
  EXPECT_EQ(gViewer.display.openCounter, 16);
  EXPECT_EQ(At(0, 0), 0xFF0000u);
  EXPECT_EQ(At(1279, 719), 0xFF0000u);
}

TEST_F(ViewerPages, SlidingAndFramedPictures) {
  Bytes tall = SolidPixels(64, 1000, 255, 0, 0);                 // blue, the top 40 rows green
  std::fill_n(tall.begin(), 64 * 40 * 4, 0);
  for (size_t i = 0; i < 64 * 40; i++) tall[i * 4 + 1] = 255, tall[i * 4 + 3] = 255;
  Bytes wide = SolidPixels(2560, 1440, 0, 0, 255);               // red, the right half white
  for (int y = 0; y < 1440; y++) std::fill_n(wide.begin() + (size_t(y) * 2560 + 1280) * 4, 1280 * 4, 255);
  Pictures({{"BASE", PictureEntry(SolidPixels(320, 180, 0, 0, 0), 320, 180)},
            {"TALL", PictureEntry(tall, 64, 1000)},
            {"WIDE", PictureEntry(wide, 2560, 1440)},
            {"SMALL", PictureEntry(SolidPixels(100, 50, 0, 255, 0), 100, 50)}});
  View({"{", "TYPE:0", "SET:1", "1:10,10", "THM_SIZE:40,30", "}", "{", "GRA:BASE,BASE",
        "1:TALL" + kUp + ",WIDE" + kDouble + ",SMALL" + kSquare, "}"});
  Seen({"TALL", "WIDE", "SMALL"});
  Open();
  Click(20, 20);
  EXPECT_EQ(gViewer.display.mark, 1);
  Draw();  // the bottom edge at the bottom of the screen
  EXPECT_EQ(At(5, 0), 0x0000FFu);
  EXPECT_EQ(At(5, 719), 0x0000FFu);
  EXPECT_EQ(gViewer.display.scrollState, 1);
  for (int i = 0; i < 70; i++) Draw();  // 4 pixels a frame: 280 pixels
  EXPECT_EQ(At(5, 0), 0x00FF00u);
  EXPECT_EQ(gViewer.display.scrollState, 2);
  ClickViewer(kMouseLeft);  // the next picture: the wide one fitted to the width
  EXPECT_EQ(gViewer.display.mark, 6);
  EXPECT_EQ(gViewer.display.zoom, 500);
  Draw();
  EXPECT_EQ(At(639, 360), 0xFF0000u);
  EXPECT_EQ(At(641, 360), 0xFFFFFFu);
  EXPECT_EQ(At(0, 0), 0xFF0000u);
  EXPECT_EQ(At(1279, 719), 0xFFFFFFu);
  ClickViewer(kMouseLeft);  // a picture smaller than the screen stays centred at its own size
  EXPECT_EQ(gViewer.display.zoom, 1000);
  Draw();
  EXPECT_EQ(At(590, 335), 0x00FF00u);
  EXPECT_EQ(At(689, 384), 0x00FF00u);
  EXPECT_EQ(At(589, 335), 0u);
  EXPECT_EQ(At(690, 384), 0u);

  // A click during a slide jumps to its end; the next shows the next picture.
  ClickViewer(kMouseRight);
  Click(20, 20);
  Draw();
  ClickViewer(kMouseLeft);
  EXPECT_EQ(gViewer.display.scrollState, 2);
  Draw();
  EXPECT_EQ(At(5, 0), 0x00FF00u);
  ClickViewer(kMouseLeft);
  EXPECT_EQ(gViewer.display.mark, 6);
}

// A picture whose colour says where each pixel lies in it (x, y < 4096), as 0xRRGGBB: red the low
// byte of x, green the low byte of y, blue the high bits of x (low nibble) and of y (high nibble).
// Stored with the delta stage, which makes its rows runs of one difference.
uint32_t Coded(int64_t x, int64_t y) {
  return uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t(x >> 8 & 0xF) | uint32_t(y >> 8 & 0xF) << 4;
}
Bytes CodedPixels(int w, int h) {
  Bytes px(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint32_t c = Coded(x, y);
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16), p[3] = 255;
    }
  return px;
}

// Framed pictures (□ and ◎) on a 1280 x 720 screen, frame by frame: the centre after the frame and
// the rectangle the picture was stretched into. Where the picture can cover the screen, the centre
// moves one pixel a step, at most 500 steps a frame (left edge, top, right, bottom, in that order),
// with every division truncated toward zero, and is kept from frame to frame and from picture to
// picture of the entry. Where it cannot cover the screen on an axis, it stays centred on that axis.
TEST_F(ViewerPages, FramedPicturesCoverTheScreenStepByStep) {
  struct Box {
    int x0, y0, x1, y1;
  };
  struct Shot {
    bool click;  // a click first: the entry's next picture
    int zoom, cx, cy;
    Box drawn;
  };
  struct Case {
    const char* what;
    std::string fields;  // entry 1's pictures
    std::vector<Shot> shots;
  };
  const Case cases[] = {
      {"own size, larger than the screen: centred, no step",
       "OWN" + kSquare, {{false, 1000, 700, 400, {-60, -40, 1340, 760}}}},
      // Top: 1250 x -301 / 1000 = -376 (toward zero) + 360; bottom: 302 x 1250 / 1000 = 377 + 360.
      {"fitted to the width, enlarged, truncated toward zero",
       "FIT" + kDouble, {{false, 1250, 512, 301, {0, -16, 1280, 737}}}},
      // The second picture starts from the first one's centre (900, 650): 240 steps left, then
      // 260 of the 270 up in the first frame (the rectangle is the 500th step's), the rest in the
      // second; then it stays.
      {"a centre left by the previous picture",
       "BIGA" + kSquare + ",B" + kSquare,
       {{false, 1000, 900, 650, {-260, -290, 1540, 1010}},
        {true, 1000, 660, 390, {-20, -31, 1280, 709}},
        {false, 1000, 660, 380, {-20, -20, 1280, 720}},
        {false, 1000, 660, 380, {-20, -20, 1280, 720}}}},
      {"cannot cover: centred, whatever the previous centre",
       "PANO" + kDouble + ",SMALL" + kSquare,
       {{false, 500, 1280, 360, {0, 180, 1280, 540}},
        {false, 500, 1280, 360, {0, 180, 1280, 540}},
        {true, 1000, 50, 25, {590, 335, 690, 385}}}},
  };
  const std::pair<const char*, std::pair<int, int>> sizes[] = {
      {"OWN", {1400, 800}}, {"FIT", {1024, 603}}, {"BIGA", {1800, 1300}}, {"B", {1300, 740}},
      {"PANO", {2560, 720}}, {"SMALL", {100, 50}}};
  std::vector<ArchiveInput> pictures = {{"BASE", PictureEntry(SolidPixels(320, 180, 0, 0, 0), 320, 180)}};
  for (const auto& [name, size] : sizes)
    pictures.push_back({name, EncodeArchiveImage(CodedPixels(size.first, size.second).data(), size.first,
                                                 size.second, kPictureDelta | kPictureRunLength)});
  Pictures(pictures);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    View({"{", "TYPE:0", "SET:1", "1:10,10", "THM_SIZE:40,30", "}", "{", "GRA:BASE,BASE", "1:" + c.fields, "}"});
    for (const auto& [name, size] : sizes) MarkCGSeen(name);
    Open();
    Click(20, 20);
    for (size_t i = 0; i < c.shots.size(); i++) {
      SCOPED_TRACE(i);
      const Shot& s = c.shots[i];
      if (s.click) ClickViewer(kMouseLeft);
      Draw();
      const CGDisplay& d = gViewer.display;
      ASSERT_EQ(d.mark, 6);
      EXPECT_EQ(d.zoom, s.zoom);
      EXPECT_EQ(d.centreX, s.cx);
      EXPECT_EQ(d.centreY, s.cy);
      // The picture pixel a stretch into the box shows at (x, y) (the nearest one), black outside;
      // probed at the screen's corners and centre and on both sides of every edge on the screen.
      const Box& r = s.drawn;
      const auto shown = [&](int x, int y) -> uint32_t {
        if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) return 0;
        return Coded((2 * int64_t(x - r.x0) + 1) * d.width / (2 * int64_t(r.x1 - r.x0)),
                     (2 * int64_t(y - r.y0) + 1) * d.height / (2 * int64_t(r.y1 - r.y0)));
      };
      for (int x : {0, kGameW / 2, kGameW - 1, r.x0 - 1, r.x0, r.x1 - 1, r.x1})
        for (int y : {0, kGameH / 2, kGameH - 1, r.y0 - 1, r.y0, r.y1 - 1, r.y1})
          if (x >= 0 && x < kGameW && y >= 0 && y < kGameH) {
            EXPECT_EQ(At(x, y), shown(x, y)) << x << "," << y;
          }
    }
    CloseViewer();
  }
}

TEST_F(ViewerPages, CompositesFromBackgroundSets) {
  Pictures({{"BASE", PictureEntry(SolidPixels(320, 180, 0, 0, 0), 320, 180)},
            {"CBASE", PictureEntry(SolidPixels(1280, 720, 255, 0, 0), 1280, 720)},
            {"CPART1", PictureEntry(SolidPixels(8, 8, 0, 0, 255), 8, 8)},
            {"CPART2", PictureEntry(SolidPixels(8, 8, 0, 255, 0), 8, 8)}});
  gBgSetLines = {"#COMP", "CBASE", "CPART1,10,10", "CPART2,30,5", "#BAD", "MISSING", "CPART1,0,0"};
  View({"{", "TYPE:0", "SET:1", "1:10,10", "THM_SIZE:40,30", "}", "{", "GRA:BASE,BASE", "1:#BAD,#COMP", "}"});
  Seen({"#COMP", "#BAD"});
  EXPECT_EQ(LoadViewerCG("#BAD"), 1);  // no base: not shown
  Open();
  Click(20, 20);
  for (int i = 0; i < 16; i++) Draw();
  EXPECT_EQ(At(12, 12), 0xFE0000u);  // blended: an opaque 255 gives 254
  EXPECT_EQ(At(32, 7), 0x00FE00u);
  EXPECT_EQ(At(100, 100), 0x0000FFu);
}

// [SECTION] Character viewer

class CharacterViewerTest : public Viewer {
 protected:
  void SetUp() override {
    Viewer::SetUp();
    Pictures({
        {"CVA", PictureEntry(SolidPixels(100, 300, 0, 0, 255), 100, 300)},  // red
        {"CVB", PictureEntry(SolidPixels(100, 300, 0, 255, 0), 100, 300)},  // green
        {"CVC", PictureEntry(SolidPixels(100, 300, 255, 0, 0), 100, 300)},  // blue
        {"charview_left", PictureEntry(SolidPixels(20, 20, 9, 9, 9), 20, 20)},
        {"charview_item", PictureEntry(SolidPixels(200, 20, 50, 50, 50), 200, 20)},
    });
    gGameConfig[kC_Pitch] = 16;
    gSystemVars[kS_StandingX3] = 320;  // a row of three
    gSystemVars[kS_StandingX3 + 1] = 640;
    gSystemVars[kS_StandingX3 + 2] = 960;
  }
};

TEST_F(CharacterViewerTest, StepsRetryMissingSprites) {
  gSpriteSetLines = {"#H_AS", "CVA", "#H_AC", "CVA", "#H_CS", "CVC", "#M_XS", "CVB"};
  View({"{", "TYPE:4", "SET:2", "CHARA:Hana,#H_,Mio,#M_", "SEL_X:0,30,240,20", "SEL_Y:400,30", "}",
        "{", "BODY:a,A,b,B,c,C", "FACE:smile,S,cry,C", "}", "{", "BODY:x,X,y,Y", "FACE:s,S", "}"});
  struct Case {
    int body, face, character, click;
    int wantBody, wantFace, wantCharacter;
  };
  const Case cases[] = {
      {0, 0, 0, 113, 2, 0, 0},  // B has no smile: on to C
      {2, 0, 0, 113, 0, 0, 0},  // wraps
      {0, 0, 0, 112, 2, 0, 0},  // backwards straight onto C
      {0, 1, 0, 113, 0, 1, 0},  // no other body cries: round to A again
      {1, 0, 0, 115, 0, 0, 0},  // B has no face at all: both reset
      {0, 0, 0, 115, 0, 1, 0},
      {2, 0, 0, 111, 0, 0, 1},  // Mio has no third body: reset to her first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.click);
    Open();
    CharacterViewer& cv = gViewer.chars;
    cv.body[0] = c.body;
    cv.face[0] = c.face;
    cv.character[0] = c.character;
    Click(c.click % 2 ? 250 : 5, 400 + 30 * ((c.click - 110) / 2) + 5);
    EXPECT_EQ(cv.body[0], c.wantBody);
    EXPECT_EQ(cv.face[0], c.wantFace);
    EXPECT_EQ(cv.character[0], c.wantCharacter);
    CloseViewer();
  }
  // A character unknown until its flag: "？？？", no bodies, steps over a count of 0 do nothing.
  View({"{", "TYPE:4", "SET:1", "CHARA:Hana,#H_", "SEL_X:0,30,240,20", "SEL_Y:400,30", "}",
        "{", "CONDITION:7", "}"});
  Open();
  EXPECT_EQ(gViewerPage.characters[0].name.first, Utf8ToSjis("？？？"));
  Click(250, 435);
  EXPECT_EQ(gViewer.chars.body[0], 0);
}

// The backgrounds' GRA is read for a character page wherever TYPE stands in the header.
TEST_F(CharacterViewerTest, BackgroundsWhereverTypeStands) {
  Pictures({{"BGA", PictureEntry(SolidPixels(1280, 720, 0, 0, 200), 1280, 720)}});
  gSpriteSetLines = {"#H_AS", "CVA"};
  for (bool graFirst : {false, true}) {
    SCOPED_TRACE(graFirst);
    Lines header = {"{", "SET:1", "CHARA:Hana,#H_", "SEL_X:0,30,240,20", "SEL_Y:400,30"};
    header.insert(header.begin() + 1, graFirst ? "GRA:Sea,BGA" : "TYPE:4");
    header.insert(header.begin() + 2, graFirst ? "TYPE:4" : "GRA:Sea,BGA");
    header.insert(header.end(), {"}", "{", "BODY:a,A", "FACE:s,S", "}"});
    View(header);
    Open();
    ASSERT_EQ(gViewerPage.backgrounds.size(), 1u);
    EXPECT_EQ(gBgName, "BGA");
    CloseViewer();
  }
}

// Damaged numbers of a character page, one key at a time: kept within +-kCoordLimit, hovered and
// drawn without a fault. What lies far off is neither hovered nor drawn; the rest of the page
// works: the character row's left arrow (9,9,9) at (0, 400) and the background row's at (0, 490),
// over black and the standing character (red) below y 420.
TEST_F(CharacterViewerTest, HugeNumbersAreKeptFarOffTheScreen) {
  gSpriteSetLines = {"#H_AS", "CVA"};
  constexpr int32_t far = kCoordLimit;
  using Kept = std::array<int32_t, 2>;
  const struct {
    const char* key;
    Kept (*kept)(const ViewerPage&);
    Kept want;
    int hovered;              // at (5, 405)
    uint32_t arrow0, arrow3;  // at (5, 405) and (5, 495), the mouse away
  } cases[] = {
      {"SEL_Y:400,1000000000", [](const ViewerPage& p) { return Kept{p.selY, p.selPitch}; }, {400, far},
       kHitCharArrow, 0x090909, 0xFF0000},
      {"SEL_Y:2147483647,2147483647", [](const ViewerPage& p) { return Kept{p.selY, p.selPitch}; }, {far, far},
       0, 0, 0xFF0000},
      {"SEL_X:2147483647,2147483647,-2147483648,2147483647",
       [](const ViewerPage& p) { return Kept{p.selLeftX, p.selRightX}; }, {far, -far}, 0, 0, 0xFF0000},
      {"CHR_PANEL:2147483647,5", [](const ViewerPage& p) { return Kept{p.panelX, p.panelY}; }, {far, 5},
       kHitCharArrow, 0x090909, 0x090909},
      {"CHR_TXT_OFS:2147483647", [](const ViewerPage& p) { return Kept{p.textOffset, 0}; }, {far, 0},
       kHitCharArrow, 0x090909, 0x090909},
      {"AXIS_BTN:2147483647,0,0,2147483647,2147483647,9",
       [](const ViewerPage& p) { return Kept{p.axisX[0], p.axisW}; }, {far, far}, kHitCharArrow, 0x090909,
       0x090909},
      {"HIDE:2147483647,0,5,5", [](const ViewerPage& p) { return Kept{p.buttons[kViewerHide].x0, 0}; },
       {far, 0}, kHitCharArrow, 0x090909, 0x090909},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    View({"{", "TYPE:4", "SET:1", "CHARA:Hana,#H_", "SEL_X:0,30,240,20", "SEL_Y:400,30", c.key, "}",
          "{", "BODY:a,A", "FACE:s,S", "}"});
    Open();
    EXPECT_EQ(c.kept(gViewerPage), c.want);
    for (int y : {0, 405, 719}) {
      Hover(5, y);
      if (y == 405) {
        EXPECT_EQ(gViewer.hovered, c.hovered);
      }
      Draw();
    }
    EXPECT_EQ(At(5, 405), c.arrow0);
    EXPECT_EQ(At(5, 495), c.arrow3);
    CloseViewer();
  }
}

// A character without its flag, alone on the page (no axes): the name row says "？？？", its other
// rows are empty and nobody stands.
TEST_F(CharacterViewerTest, UnknownCharacterNamedInItsRow) {
  gSpriteSetLines = {"#H_AS", "CVA", "#M_XS", "CVB"};
  View({"{", "TYPE:4", "SET:2", "CHARA:Hana,#H_,Mio,#M_", "SEL_X:0,30,240,20", "SEL_Y:400,30", "}",
        "{", "BODY:a,A", "FACE:s,S", "}", "{", "CONDITION:7", "BODY:x,X", "FACE:s,S", "}"});
  Open();
  ASSERT_EQ(gSpriteNames[0], "#H_AS");
  Click(250, 405);  // the next character: Mio, unknown
  EXPECT_EQ(gViewer.chars.character[0], 1);
  EXPECT_EQ(gSpriteNames[0], "");
  // The name row holds "？？？" (three glyphs centred in the 200-pixel panel); the body row is empty.
  const KitHandle name = gViewer.chars.panels[0], body = gViewer.chars.panels[1];
  ASSERT_NE(name, -1);
  EXPECT_NE(SoftAt(name, 100, 10) >> 24, 0u);
  EXPECT_EQ(SoftAt(body, 100, 10) >> 24, 0u);
  Draw();
  EXPECT_NE(At(350, 300), 0x0000FFu);  // Hana no longer stands
}

TEST_F(CharacterViewerTest, SelectedCharacterInFrontOfTheVeil) {
  gSpriteSetLines = {"#A_BF", "CVA", "#B_BF", "CVB", "#C_BF", "CVC"};
  View({"{", "TYPE:4", "SET:3", "AXIS_BTN:500,600,700,650,50,40", "CHARA:a,#A_,b,#B_,c,#C_",
        "CHR_DARK:0,0,0,128", "HIDE:1200,0,1280,40", "}", "{", "BODY:b,B", "FACE:f,F", "}",
        "{", "BODY:b,B", "FACE:f,F", "}", "{", "BODY:b,B", "FACE:f,F", "}"});
  Open();
  ASSERT_EQ(gViewerPage.characters.size(), 4u);  // "なし" after the three
  // Only the centre stands: the others start on "なし".
  EXPECT_EQ(gSpriteNames[0], "");
  EXPECT_EQ(gSpriteNames[1], "#A_BF");
  Draw();
  const int y = 600;
  // At hide progress 0 the row stands at half its spacing, a quarter screen to the left.
  EXPECT_EQ(At(345, y), 0xFF0000u);
  EXPECT_EQ(At(185, y), 0u);
  // Left and right get characters b and c; the left one is selected.
  gViewer.chars.character[1] = 1;
  gViewer.chars.character[3] = 2;
  gViewer.chars.axis = 1;
  ASSERT_EQ(UpdateCharacterViewer(0), 0);
  Draw();
  EXPECT_EQ(At(185, y), 0x00FF00u);  // selected: in front of the veil
  EXPECT_LT(At(345, y) >> 16, 0x90u);
  EXPECT_LT(At(505, y) & 0xFF, 0x90u);
  Click(625, 670);  // the centre axis button
  EXPECT_EQ(gViewer.chars.axis, 2);
  Draw();
  EXPECT_EQ(At(345, y), 0xFF0000u);
  EXPECT_LT(At(185, y) >> 8 & 0xFF, 0x90u);
  // A rebuild of every graph puts the background and the row back as they were.
  RecreateAllGraphs(1);
  Draw();
  EXPECT_EQ(At(345, y), 0xFF0000u);
  // HIDE: five frames spread the row to where the layer puts it; the next click brings it back.
  Click(1210, 10);
  for (int i = 0; i < 5; i++) Draw();
  EXPECT_EQ(gViewer.chars.hideProgress, 100);
  EXPECT_EQ(At(640, y), 0xFF0000u);
  EXPECT_EQ(At(960, y), 0x0000FFu);  // the veil has faded out with the panel
  ClickViewer(kMouseLeft);
  for (int i = 0; i < 5; i++) Draw();
  EXPECT_EQ(gViewer.chars.hideProgress, 0);
}

}  // namespace
