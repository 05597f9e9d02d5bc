// The monster dictionary: DICT marks entries and opens the screen, the opening picks the first met
// entry of its page order, previous and next cycle through the met entries, the text scrolls by
// bar, wheel and held buttons within its height, and the screen draws and survives a rebuild.
#include <set>

#include "screens/System.h"
#include "screens/Title_uniq.h"
#include "../fixtures/screens_fixture.h"

namespace {

// Button centres.
constexpr int kBarX = 1090, kPrevX = 120, kPrevY = 360, kNextX = 1160, kExitX = 1200, kExitY = 670;
constexpr int kUpX = 1090, kUpY = 620, kDownY = 650;

std::vector<std::string> Rows(int n) {
  std::vector<std::string> rows;
  for (int i = 0; i < n; i++) rows.push_back("row " + std::to_string(i));
  return rows;
}

class Dictionary : public ScreenGame {
 protected:
  void SetUp() override {
    ScreenGame::SetUp();
    gDictionaryState = DictionaryState{};
    Pictures({
        {"SYS_MP_BASE", PictureEntry(SolidPixels(200, 400, 16, 16, 16), 200, 400)},
        {"SYS_MP_BACK1", PictureEntry(SolidPixels(39, 64, 0, 0, 255), 39, 64)},
        {"SYS_MP_BACK2", PictureEntry(SolidPixels(39, 64, 0, 255, 0), 39, 64)},
        {"SYS_MP_CUR", PictureEntry(SolidPixels(26, 16, 255, 0, 0), 26, 16)},
        {"MONDIC010", PictureEntry(SolidPixels(50, 50, 0, 255, 255), 50, 50)},
    });
    SetGlyphCanvasFont(Utf8ToSjis("ＭＳ ゴシック"), -18, 0);
  }
  void TearDown() override {
    if (gOverlayScreen == kOverlayDictionary) CloseMonsterDictionary();
    ScreenGame::TearDown();
  }

  // mon_dic with "MAX,max" and the given pages (entry, rows).
  void Dictionary_(int max, const std::vector<std::pair<int, std::vector<std::string>>>& pages) {
    std::vector<std::string> text = {"#RULE_DIC", ";; the test's creatures", "max," + std::to_string(max)};
    for (const auto& [entry, rows] : pages) {
      char header[8];
      std::snprintf(header, sizeof header, ":%03d", entry);
      text.push_back(header);
      text.insert(text.end(), rows.begin(), rows.end());
    }
    Scripts({{"mon_dic", text}});
  }
  static void Met(std::initializer_list<int> entries) {
    for (int n : entries) SetEFlag(500 + n);
  }
  static void Press(int x, int y, int buttons = kMouseLeft) {
    gMouseX = x;
    gMouseY = y;
    HitTestMonsterDictionary();
    ClickMonsterDictionary(buttons);
    ReleaseDictionaryButton();
  }
  static int FlagsSet() {
    int n = 0;
    for (int i = 0; i < kFlagECount; i++) n += TestEFlag(i);
    return n;
  }
};

TEST_F(Dictionary, DictMarksEntriesAndRefusesNumbersOutsideTheFlags) {
  struct Case {
    int n;
    int v100, page, flags;  // after the command
    bool reported;
  };
  const Case cases[] = {
      {7, 2, 7, 1, false},     // new
      {7, 1, 7, 1, false},     // met before
      {499, 2, 499, 2, false}, // the last entry with a flag
      {500, 2, 499, 2, true},  // would be E1000
      {-3, 2, 499, 2, true},   // would be E497
      {-600, 2, 499, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    reports.clear();
    RegisterDictionaryEntry(c.n);
    EXPECT_EQ(gVarV[100], c.v100);
    EXPECT_EQ(gDictionaryState.page, c.page);
    EXPECT_EQ(FlagsSet(), c.flags);
    EXPECT_EQ(reports.empty(), !c.reported);
    EXPECT_EQ(gOverlayScreen, kOverlayNone);
  }
  EXPECT_TRUE(TestEFlag(507) && TestEFlag(999));
}

TEST_F(Dictionary, OpeningShowsTheFirstMetEntryInThePageOrder) {
  struct Case {
    std::set<int> met;
    int max;
    int page;      // before opening
    int expected;  // after
  };
  const Case cases[] = {
      {{1, 10}, 50, 0, 10},  // 10 stands before 1 in the order
      {{1}, 50, 0, 1},
      {{}, 50, 0, 0},
      {{1, 10}, 50, 3, 3},  // a current page stays
      {{10}, 2, 0, 10},     // second in the order
      {{10}, 1, 0, 0},      // past the page count
      {{50}, 60, 0, 50},    // only the order's own 50 entries are looked at
      {{51}, 60, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "max " << c.max << " page " << c.page);
    gFlagE.fill(0);
    for (int n : c.met) SetEFlag(500 + n);
    gDictionaryState.page = c.page;
    Dictionary_(c.max, {});
    RegisterDictionaryEntry(0);
    EXPECT_EQ(gOverlayScreen, kOverlayDictionary);
    EXPECT_EQ(gDictionaryState.pageCount, c.max);
    EXPECT_EQ(gDictionaryState.page, c.expected);
    CloseMonsterDictionary();
    EXPECT_EQ(gOverlayScreen, kOverlayNone);
    EXPECT_EQ(gDictionaryState.page, c.expected);  // kept for the next opening
  }
}

TEST_F(Dictionary, PreviousAndNextCycleThroughTheMetEntriesByNumber) {
  struct Case {
    int max;
    std::set<int> met;
    int page;
    std::vector<std::pair<int, int>> steps;  // (button x, page after)
  };
  const Case cases[] = {
      {10, {3, 9}, 3, {{kNextX, 9}, {kNextX, 3}, {kPrevX, 9}, {kPrevX, 3}}},
      {60, {3, 55}, 3, {{kNextX, 55}, {kNextX, 3}, {kPrevX, 55}}},  // past the 50-entry order
      {40000, {2, 499}, 499, {{kNextX, 2}, {kPrevX, 499}}},         // a page count past the flags
      {10, {}, 4, {{kNextX, 4}, {kPrevX, 4}}},                      // nothing met: the page stays
      {0, {3, 9}, 3, {{kNextX, 3}}},
      {-5, {3, 9}, 3, {{kPrevX, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    gFlagE.fill(0);
    for (int n : c.met) SetEFlag(500 + n);
    gDictionaryState.page = c.page;
    Dictionary_(c.max, {{3, {"three"}}, {9, Rows(40)}, {55, {"x"}}});
    RegisterDictionaryEntry(0);
    for (const auto& [x, page] : c.steps) {
      Press(x, kPrevY);
      EXPECT_EQ(gDictionaryState.page, page) << x;
    }
    CloseMonsterDictionary();
  }
  // The new page's text is built (and scrolled to its top) at each step.
  gFlagE.fill(0);
  Met({3, 9});
  gDictionaryState.page = 3;
  Dictionary_(10, {{3, {"three"}}, {9, Rows(40)}});
  RegisterDictionaryEntry(0);
  EXPECT_EQ(gDictionaryState.textHeight, 30);
  Press(kNextX, kPrevY);
  EXPECT_EQ(gDictionaryState.textHeight, 1200);
  ASSERT_NE(gDictionaryState.textGraph, -1);
}

TEST_F(Dictionary, TextScrollsWithinItsHeight) {
  enum Act { kWheelDown, kWheelUp, kBar, kDrag, kHoldUp, kHoldDown };
  struct Step {
    Act act;
    int arg;  // notches, pointer y or frames
    int scroll;
  };
  struct Case {
    int rows;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      // 40 rows: 1200 pixels, 570 shown, so 0..630.
      {40,
       {{kWheelDown, 1, 30}, {kWheelDown, 30, 630}, {kWheelUp, 2, 570}, {kWheelUp, 30, 0},
        {kBar, 323, 315}, {kDrag, 578, 630}, {kDrag, 700, 630}, {kDrag, 0, 0},
        {kBar, 600, 630},  // a click below the bar's travel stays within the text
        {kHoldUp, 2, 614}, {kHoldDown, 100, 630}, {kHoldUp, 100, 0}}},
      // 10 rows fit: nothing scrolls.
      {10, {{kWheelDown, 3, 0}, {kBar, 500, 0}, {kDrag, 500, 0}, {kHoldDown, 5, 0}}},
  };
  Met({9});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    gDictionaryState.page = 9;
    Dictionary_(10, {{9, Rows(c.rows)}});
    RegisterDictionaryEntry(0);
    for (const Step& s : c.steps) {
      switch (s.act) {
        case kWheelDown:
        case kWheelUp:
          gWheelDelta = s.act == kWheelDown ? -1 : 1;
          for (int i = 0; i < s.arg; i++) ScrollDictionaryByWheel();
          break;
        case kBar:
          gMouseX = kBarX;
          gMouseY = 100;
          HitTestMonsterDictionary();
          gMouseY = s.arg;
          ClickMonsterDictionary(kMouseLeft);
          ReleaseDictionaryButton();
          break;
        case kDrag:
          gMouseX = kBarX;
          gMouseY = 100;
          HitTestMonsterDictionary();
          ClickMonsterDictionary(kMouseLeft);
          gMouseX = 10;  // the drag follows the height only
          gMouseY = s.arg;
          HitTestMonsterDictionary();
          ReleaseDictionaryButton();
          break;
        case kHoldUp:
        case kHoldDown:
          gMouseX = kUpX;
          gMouseY = s.act == kHoldUp ? kUpY : kDownY;
          HitTestMonsterDictionary();
          ClickMonsterDictionary(kMouseLeft);
          for (int i = 0; i < s.arg; i++) MonsterDictionaryTick();
          ReleaseDictionaryButton();
          MonsterDictionaryTick();
          break;
      }
      EXPECT_EQ(gDictionaryState.scroll, s.scroll) << "step " << &s - c.steps.data();
    }
    CloseMonsterDictionary();
  }
}

TEST_F(Dictionary, HoverOutlivesThePointerAndRightClickCloses) {
  Dictionary_(10, {});
  struct Case {
    int x, y, buttons;
    bool closes;
  };
  const Case cases[] = {
      {kExitX, kExitY, kMouseLeft, true},
      {800, 300, kMouseRight, true},
      {800, 300, kMouseMiddle, false},
  };
  for (const Case& c : cases) {
    RegisterDictionaryEntry(0);
    gMouseX = kExitX;
    gMouseY = kExitY;
    HitTestMonsterDictionary();
    gMouseX = c.x;  // off every button: the exit stays hovered
    gMouseY = c.y;
    HitTestMonsterDictionary();
    EXPECT_EQ(gDictionaryState.hovered, 4);
    ClickMonsterDictionary(c.buttons);
    EXPECT_EQ(gOverlayScreen, c.closes ? kOverlayNone : kOverlayDictionary) << c.buttons;
    if (gOverlayScreen == kOverlayDictionary) CloseMonsterDictionary();
  }
}

// The window menu offers nothing while the dictionary is open (a save or the settings would open
// under it) and its items again once it closes, by the exit or a right click.
TEST_F(Dictionary, WindowMenuIsGreyWhileOpen) {
  Dictionary_(10, {});
  const char* const items[] = {"セーブ", "ロード", "設定", "終了", "タイトルへ戻る"};
  for (int buttons : {kMouseLeft, kMouseRight}) {
    gScreenMode = kScreenWindow;
    gSystemVars[kS_PlayState] = 1;
    gSystemVars[kS_SaveControl] = 0;
    BuildWindowMenu(1);
    SetWindowMenuState(kMenuStateNormal);
    RegisterDictionaryEntry(0);
    for (const char* item : items) EXPECT_FALSE(KitMenuItemEnabled(Utf8ToSjis(item))) << item << " open";
    Press(kExitX, buttons == kMouseLeft ? kExitY : 300, buttons);
    ASSERT_EQ(gOverlayScreen, kOverlayNone);
    for (const char* item : items) EXPECT_TRUE(KitMenuItemEnabled(Utf8ToSjis(item))) << item << " closed";
  }
}

TEST_F(Dictionary, PagesWithoutRowsOrHeaders) {
  Met({3, 5, 10});
  gDictionaryState.page = 10;
  Dictionary_(10, {{10, {"ten", "", "more"}}, {5, {}}, {3, {"three"}}});
  RegisterDictionaryEntry(0);
  EXPECT_EQ(gDictionaryState.textHeight, 90);  // the empty line is a row
  ASSERT_NE(gDictionaryState.pictureGraph, -1);
  // Entry 5 has a header and no rows: no text picture at all.
  Press(kPrevX, kPrevY);
  EXPECT_EQ(gDictionaryState.page, 5);
  EXPECT_EQ(gDictionaryState.textHeight, 0);
  EXPECT_EQ(gDictionaryState.textImage, -1);
  EXPECT_EQ(gDictionaryState.textGraph, -1);
  EXPECT_EQ(gDictionaryState.pictureGraph, -1);  // no "mondic005"
  ComposeFrame();
  CloseMonsterDictionary();
  // A current page missing from the text keeps what was built before.
  gDictionaryState.page = 10;
  RegisterDictionaryEntry(0);
  const KitHandle text = gDictionaryState.textImage;
  RegisterDictionaryEntry(7);
  LoadDictionaryPage(1);
  EXPECT_EQ(gDictionaryState.textImage, text);
  EXPECT_EQ(gDictionaryState.textHeight, 90);
  EXPECT_NE(gDictionaryState.pictureImage, -1);
}

TEST_F(Dictionary, DrawsItsPartsAndComesBackAfterARebuild) {
  Met({10});
  Dictionary_(10, {{10, Rows(40)}});
  RegisterDictionaryEntry(0);
  ASSERT_EQ(gDictionaryState.page, 10);
  gMouseX = kPrevX;
  gMouseY = kPrevY;
  HitTestMonsterDictionary();
  const auto check = [&] {
    ComposeFrame();
    EXPECT_EQ(At(5, 5), 0x101010u);       // base
    EXPECT_EQ(At(5, 500), 0x000000u);     // beyond the base
    EXPECT_EQ(At(200, 60), 0xFFFF00u);    // the page's picture at (176, 40)
    EXPECT_EQ(At(110, 330), 0x00FF00u);   // the hovered "previous" in its highlight
    EXPECT_EQ(At(1085, 62), 0x0000FFu);   // the thumb at the top of the bar, 8 pixels up
    int ink = 0;                          // rows in the text window, none outside it
    for (int x = 680; x < 1060; x++) ink += At(x, 90) != 0;
    EXPECT_GT(ink, 0);
    for (int x = 600; x < 680; x++) ASSERT_EQ(At(x, 90), 0u) << x;
  };
  check();
  // Under the hover the normal picture was blended into the base.
  gMouseX = 800;
  HitTestMonsterDictionary();
  gDictionaryState.hovered = 0;
  ComposeFrame();
  EXPECT_EQ(At(110, 330), 0xFE0000u);
  gMouseX = kPrevX;
  HitTestMonsterDictionary();
  RecreateAllGraphs(1);
  check();
  // Scrolled to the end the thumb sits at the bottom of the bar.
  gWheelDelta = -1;
  for (int i = 0; i < 30; i++) ScrollDictionaryByWheel();
  ComposeFrame();
  EXPECT_EQ(At(1085, 68 + 510 - 8), 0x0000FFu);
  EXPECT_EQ(At(1085, 62), 0x000000u);
}

// DICT 0 opens the screen and the script goes on to its next yield; then it waits for the close.
TEST_F(Dictionary, ScriptGoesOnAfterOpeningAndWaitsWhileOpen) {
  Scripts({{"mon_dic", {"#RULE_DIC", "MAX,10", ":004", "four"}},
           {"_start", {"@DICT 4", "@DICT 0", "!V1 = 5", "@GAME", "!V2 = 6", "@GAME"}}});
  ASSERT_EQ(LoadScriptIntoSlot("_start", 0), 0);
  Frames(1);
  EXPECT_EQ(gVarV[100], 2);
  EXPECT_EQ(gOverlayScreen, kOverlayDictionary);
  EXPECT_EQ(gDictionaryState.page, 4);
  EXPECT_EQ(gVarV[1], 5);
  Frames(3);
  EXPECT_EQ(gVarV[2], 0);
  Press(kExitX, kExitY);
  Frames(1);
  EXPECT_EQ(gVarV[2], 6);
}

// The game runs on under the panic picture, but a screen or question its script asks for would
// take the picture's place or its clicks: the command waits for the picture's close, then opens.
TEST_F(Dictionary, ScriptScreensWaitForThePanicPictureToClose) {
  const struct {
    const char* command;
    int overlay;
    int panel;
  } cases[] = {
      {"@DICT 0", kOverlayDictionary, kConfirmNone},  {"@CONFIG", kOverlayConfig, kConfirmNone},
      {"@LOAD 0", kOverlaySaveLoad, kConfirmNone},    {"@EXITGAME", kOverlayNone, kConfirmExit},
      {"@SETNAME ,0", kOverlayNone, kConfirmNameEntry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Scripts({{"mon_dic", {"#RULE_DIC", "MAX,10", ":004", "four"}}, {"_start", {c.command, "!V1 = 5", "@GAME"}}});
    gVarV[1] = 0;
    ASSERT_EQ(LoadScriptIntoSlot("_start", 0), 0);
    ASSERT_EQ(gBlockingState, 0);
    gOverlayScreen = kOverlayPanic;
    Frames(3);
    EXPECT_EQ(gOverlayScreen, kOverlayPanic);
    EXPECT_EQ(gConfirmPanelType, kConfirmNone);
    EXPECT_EQ(gVarV[1], 0);
    gOverlayScreen = kOverlayNone;  // the player's click
    Frames(1);
    EXPECT_EQ(gOverlayScreen, c.overlay);
    EXPECT_EQ(gConfirmPanelType, c.panel);
    if (gConfirmPanelType != kConfirmNone) CloseConfirmPanel();
    ReturnToScriptMode();
    for (int i = 0; i < 200 && gBlockingState != 0; i++) Frames(1);  // the screen's closing transition
  }
}

}  // namespace
