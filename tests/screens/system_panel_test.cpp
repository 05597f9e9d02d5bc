// Confirm panels: places, drawing, the saved note's frames, each button of each type, the name
// entry, the script commands that open panels, and what the return to script mode ends.
#include "system_fixture.h"
#include "present/Characters.h"
#include "present/Makescr.h"
#include "present/Sound.h"
#include "present/Win.h"
#include "screens/System_state.h"

namespace {

// An atlas of size 4 (cells 16 x 24) whose every glyph covers its whole cell, so a probe finds
// where each line of a panel's text begins.
struct FullAtlas {
  FullAtlas() {
    SetGlyphAtlasFont("marker", 4, 0);
    gGlyphAtlas.cells.assign(static_cast<size_t>(kGlyphSlotCount) * gGlyphAtlas.slotBytes, 0xFF);
  }
  ~FullAtlas() { gGlyphAtlas.cells.clear(); }
};

class ConfirmPanels : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    GameSize(800, 600);
    PanelPictures();
    LoadSystemDefinitions();
  }
  void Hover(int x, int y) {
    gMouseX = x;
    gMouseY = y;
    HitTestConfirmPanel();
  }
};

// The sample game's panel: 400 x 200 in the middle of 800 x 600, yes at (240, 344), no at (440, 344).
TEST_F(ConfirmPanels, PlacesAndDrawing) {
  struct Case {
    int offX, offY;  // the picture's place in a larger surface
    int cfg193, cfg194;
    int yesX, yesY, noX, noY;
  } cases[] = {{0, 0, 0, 0, 240, 344, 440, 344}, {133, 0, 5, -4, 245, 340, 440, 344}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offX);
    gScreenOffsetX = c.offX;
    gScreenOffsetY = c.offY;
    gGameConfig[kC_ConfirmButtons] = c.cfg193;
    gGameConfig[kC_ConfirmButtons + 1] = c.cfg194;
    if (c.offX) {
      ASSERT_EQ(KitSetGraphicsMode(800 + 2 * c.offX, 600, 32, 60), 0);
    }
    OpenConfirmPanel(Utf8ToSjis("終わりますか"), kConfirmExit);
    struct Hit {
      int x, y, hovered;
    } hits[] = {{c.yesX, c.yesY, 1},          {c.yesX + 119, c.yesY + 39, 1}, {c.yesX + 120, c.yesY, 0},
                {c.yesX - 1, c.yesY, 0},      {c.noX, c.noY, 2},              {c.noX + 119, c.noY + 39, 2},
                {c.noX, c.noY + 40, 0},       {400, 300, 0}};
    for (const Hit& h : hits) {
      Hover(h.x, h.y);
      EXPECT_EQ(gConfirmHovered, h.hovered) << h.x << "," << h.y;
    }
    Hover(c.noX + 5, c.noY + 5);
    ComposeFrame();
    const int ox = c.offX;
    EXPECT_EQ(At(ox + 200, 200), 0x204060u) << "the panel";
    EXPECT_EQ(At(ox + c.yesX + 2, c.yesY + 2), 0x0000FFu) << "yes";
    EXPECT_EQ(At(ox + c.noX + 2, c.noY + 2), 0xC00000u) << "no, hovered";
    EXPECT_EQ(At(ox + 199, 199), 0x000000u) << "nothing outside";
    CloseConfirmPanel();
  }
}

TEST_F(ConfirmPanels, TextLinesAreCentredByTheirBytes) {
  FullAtlas atlas;
  gSystemVars[kS_ColourNewText] = int32_t(0xFFFFFFFF);
  struct Case {
    const char* text;
    int top;             // configuration [199], 0: a quarter of the panel
    int x[2], y[2];      // where each line's first glyph lies in the panel
  } cases[] = {
      {"ABCD", 0, {184, -1}, {50, -1}},             // (400 - 4 x 16 / 2) / 2, at 200 / 4
      {"AB\nABCDEF", 0, {192, 176}, {34, 66}},      // two lines, 32 apart around the top
      {"あい", 70, {184, -1}, {70, -1}},             // bytes count: a full-width character is two
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    gGameConfig[kC_ConfirmTextTop] = c.top;
    OpenConfirmPanel(Utf8ToSjis(c.text), kConfirmExit);
    ComposeFrame();
    for (int i = 0; i < 2 && c.x[i] >= 0; ++i) {
      EXPECT_EQ(At(200 + c.x[i], 200 + c.y[i]), 0xFFFFFFu) << "line " << i;
      EXPECT_EQ(At(200 + c.x[i] - 1, 200 + c.y[i]), 0x204060u) << "line " << i;
      EXPECT_EQ(At(200 + c.x[i], 200 + c.y[i] - 1), 0x204060u) << "line " << i;
    }
    CloseConfirmPanel();
  }
  gGameConfig[kC_ConfirmTextTop] = 0;
}

TEST_F(ConfirmPanels, PictureMessageAndBackdrop) {
  PanelPictures(true);
  gConfirmImagePos = {10, 20};
  OpenConfirmPanel(Utf8ToSjis("この行は出ない\n>mark"), kConfirmNotice);
  ComposeFrame();
  EXPECT_EQ(At(5, 5), 0x101010u) << "the backdrop";
  EXPECT_EQ(At(210, 220), 0xFFFF00u) << "the picture at the image position";
  EXPECT_EQ(At(241, 345), 0x204060u) << "no yes button on a notice";
  EXPECT_EQ(At(441, 345), 0x00FF00u) << "its OK button";
  EXPECT_EQ(At(300, 280), 0x204060u) << "no text";
}

TEST_F(ConfirmPanels, SavedNoteFadesAndClosesAfter31Frames) {
  const int graphs = KitGraphCount();
  OpenConfirmPanel(gConfirmTexts[0], kConfirmSavedNote);
  const int expected[] = {32, 64, 224, 255, 255, 255, 223, 31};
  const int frames[] = {1, 2, 7, 8, 23, 24, 25, 31};
  int shown = 0;
  for (int f = 1; f <= 31; ++f) {
    ComposeFrame();
    ASSERT_EQ(gConfirmPanelType, kConfirmSavedNote) << f;
    for (int i = 0; i < 8; ++i)
      if (frames[i] == f) {
        // The panel colour 0x204060 over black at opacity a.
        const uint32_t px = At(300, 390);
        const int a = expected[i];
        EXPECT_EQ(px, uint32_t((0x20 * a + 127) / 255 << 16 | (0x40 * a + 127) / 255 << 8 |
                               (0x60 * a + 127) / 255))
            << "frame " << f;
      }
    EXPECT_EQ(At(241, 345), At(300, 390)) << "no buttons on the note";
    ++shown;
  }
  ComposeFrame();
  EXPECT_EQ(gConfirmPanelType, kConfirmNone);
  EXPECT_EQ(shown, 31);
  EXPECT_EQ(KitGraphCount(), graphs) << "its pictures are gone";
}

TEST_F(ConfirmPanels, ButtonsByType) {
  AddScript("STITLE", {"!V9=5", "@STOP"});
  struct Case {
    int type;
    int buttons, hovered;
    bool open;  // afterwards
    int quit, playState;
    const char* slot0;
  } cases[] = {
      {kConfirmExit, kMouseLeft, 1, false, 1, 1, ""},
      {kConfirmExit, kMouseLeft, 2, false, 0, 1, ""},
      {kConfirmExit, kMouseRight, 0, false, 0, 1, ""},
      {kConfirmExit, kMouseLeft, 0, true, 0, 1, ""},
      {kConfirmExit, kMouseMiddle, 1, true, 0, 1, ""},
      {kConfirmTitle, kMouseLeft, 1, false, 0, 0, "STITLE"},
      {kConfirmNotice, kMouseLeft, 2, false, 0, 1, ""},
      // One-button panels: the empty place of the yes button is no button.
      {kConfirmNotice, kMouseLeft, 1, true, 0, 1, ""},
      {kConfirmNameEntry, kMouseLeft, 1, true, 0, 1, ""},
      {kConfirmLoad, kMouseLeft, 1, false, 0, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " buttons " + std::to_string(c.buttons) +
                 " hovered " + std::to_string(c.hovered));
    gQuitRequested = 0;
    gSystemVars[kS_PlayState] = 1;
    gScriptSlots[0].name.clear();
    OpenConfirmPanel("?", c.type);
    if (c.hovered == 1) Hover(250, 350);
    if (c.hovered == 2) Hover(450, 350);
    ClickConfirmPanel(c.buttons);
    EXPECT_EQ(gConfirmPanelType != kConfirmNone, c.open);
    EXPECT_EQ(gQuitRequested, c.quit);
    EXPECT_EQ(gSystemVars[kS_PlayState], c.playState);
    EXPECT_EQ(gScriptSlots[0].name, c.slot0);
    if (gConfirmPanelType) CloseConfirmPanel();
  }
}

TEST_F(ConfirmPanels, ExitThroughTheWindowMenuEndsTheRun) {
  StartPages();
  Feed("0 menu ゲーム終了\n2 move 450 350\n3 click 450 350 left");  // "no" first
  Frames(5);
  EXPECT_EQ(gConfirmPanelType, kConfirmNone);
  EXPECT_EQ(gQuitRequested, 0);
  Feed("0 menu ゲーム終了\n2 move 250 350\n3 click 250 350 left");
  Frames(5);
  EXPECT_EQ(gQuitRequested, 1);
}

TEST_F(ConfirmPanels, PointerMovesOntoYesWhenG60IsSet) {
  gSettings[kG_MouseToChoice] = 1;
  gScreenOffsetX = 133;
  OpenConfirmPanel("?", kConfirmExit);
  int x = 0, y = 0;
  KitGetMousePoint(&x, &y);
  EXPECT_EQ(x, 133 + 241);
  EXPECT_EQ(y, 345);
}

TEST_F(ConfirmPanels, ReplacingAPanelFreesItsPicturesAndInput) {
  RecreateAllGraphs(0);
  const int before = KitGraphCount();  // what a rebuild makes besides a panel (the window's)
  OpenConfirmPanel("?", kConfirmNameEntry);
  const KitHandle input = gNameInput;
  const int graphs = KitGraphCount();
  EXPECT_EQ(graphs - before, 8) << "panel, message and six buttons";
  OpenConfirmPanel("?", kConfirmSavedNote);
  EXPECT_EQ(KitGraphCount(), graphs);
  EXPECT_EQ(KitCheckKeyInput(input), -1);
  EXPECT_EQ(gNameInput, -1);
  // A graphics rebuild makes the open panel's graphs again.
  RecreateAllGraphs(0);
  EXPECT_EQ(KitGraphCount() - before, 8);
}

// The name entry: typed text, Enter, Esc and the OK button, and what is written to the INI file.
TEST_F(ConfirmPanels, NameEntry) {
  struct Case {
    int index;
    const char* input;  // events after the panel opens
    bool open;          // afterwards
    const char* name;   // gPlayerNames[index] afterwards
  } cases[] = {
      {1, "1 text ＡＢＣＤ\n2 key enter", false, "ＡＢＣＤ"},
      {1, "1 text ＡbＣ\n2 key enter", true, "はるか"},  // half-width: the box empties, the panel stays
      {1, "1 text あいうえおかきく\n2 key enter", false, "あいうえおか"},  // 12 bytes at most
      {2, "1 key enter", false, "みなと"},               // empty: the default name
      {0, "1 text たろう\n2 key backspace\n3 key enter", false, "たろ"},
      {0, "1 text たろう\n2 key esc", false, "ゆうき"},  // Esc: the default, not the last name
      {3, "1 text ＯＫ\n2 click 450 350 left", false, "ＯＫ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    for (int i = 0; i < 4; ++i) gPlayerNames[i] = Utf8ToSjis("まえ");
    gNameEntryIndex = c.index;
    OpenConfirmPanel(gConfirmTexts[8], kConfirmNameEntry);
    gMouseX = 450;
    gMouseY = 350;
    Feed(std::string(c.input) + "\n0 move 450 350");
    Frames(5);
    EXPECT_EQ(gConfirmPanelType != kConfirmNone, c.open);
    EXPECT_EQ(SjisToUtf8(gPlayerNames[c.index]), c.open ? "まえ" : c.name);
    if (c.open) {
      std::string text = "-";
      ASSERT_EQ(KitGetKeyInputString(gNameInput, &text), 0) << "a new, empty box";
      EXPECT_EQ(text, "");
      CloseConfirmPanel();
      continue;
    }
    EXPECT_EQ(NameInIni(c.index + 1), c.name);
    // Only the names from the edited one on are written.
    for (int n = c.index + 2; n <= 4; ++n) EXPECT_EQ(NameInIni(n), "まえ") << n;
  }
}

// The name entry draws its box as an edit field does, with a caret after the text that blinks and
// shows again on each edit; a name it refuses says so above the box until the player types again.
TEST_F(ConfirmPanels, NameEntryShowsItsBoxCaretAndRefusal) {
  // The panel at (200, 200), 400 x 200: the text at (280, 330), the box 4 pixels around it.
  const int font = KitGetDefaultFontSize();
  const int boxRight = 280 + 12 * font / 2 + 4;
  auto caretAt = [](int x) { return At(x, 336) == 0xFFFFFFu && At(x + 1, 336) == 0xFFFFFFu; };
  auto reasonShown = [font] {
    for (int y = 327 - 4 - font; y < 327 - 4; ++y)
      for (int x = 200; x < 600; ++x)
        if (At(x, y) != 0x204060u) return true;
    return false;
  };
  OpenConfirmPanel(gConfirmTexts[8], kConfirmNameEntry);
  Frames(1);
  EXPECT_EQ(At(277, 340), 0x000000u) << "the field";
  EXPECT_EQ(At(boxRight - 2, 340), 0x000000u);
  EXPECT_EQ(At(boxRight + 1, 340), 0x204060u) << "the panel beside the box";
  EXPECT_NE(At(276, 340), 0x204060u) << "the frame";
  EXPECT_TRUE(caretAt(280)) << "the caret of the empty box";
  Frames(40);  // past the blink: the caret is off
  EXPECT_FALSE(caretAt(280));
  Feed("0 text ＡＢ");
  Frames(1);
  const int after = 280 + KitGetTextWidth(Utf8ToSjis("ＡＢ"));
  EXPECT_TRUE(caretAt(after)) << "after the text, shown again by the edit";
  EXPECT_FALSE(reasonShown());
  Feed("0 key backspace\n2 key backspace\n4 text ab\n6 key enter");
  Frames(9);
  ASSERT_EQ(gConfirmPanelType, kConfirmNameEntry);
  EXPECT_TRUE(reasonShown()) << "the half-width name is refused with its reason";
  Feed("0 text な");
  Frames(2);
  EXPECT_FALSE(reasonShown());
  CloseConfirmPanel();
}

// Every change of script from outside it (a drop, the title, a load, the ending) returns to script
// mode, which ends what the old script left running.
TEST_F(ConfirmPanels, ReturnToScriptModeEndsWhatTheOldScriptLeftRunning) {
  StartShake(0, 12, 60);
  gSystemVars[kS_RefreshRate] = 60;
  gSystemVars[kS_WindowShown] = 1;
  CloseMessageWindow(500);
  gBgmFadeCounter = 3000;
  gWaitTimer = 5000;
  ASSERT_EQ(gBlockingState, kBlockShakeOrMovie);
  ASSERT_TRUE(WindowFadeActive());
  const uint32_t changes = gScriptChanges;
  ReturnToScriptMode();
  EXPECT_EQ(gScriptChanges, changes + 1) << "a move running its own frames ends at its next frame";
  EXPECT_EQ(gQuake.stepsLeft, 0);
  EXPECT_EQ(gBlockingState, kBlockNone);
  EXPECT_FALSE(WindowFadeActive());
  EXPECT_EQ(gBgmFadeCounter, 0);
  EXPECT_EQ(gWaitTimer, 0);
}

TEST_F(ConfirmPanels, SavedNamesSetTheCustomisedFlag) {
  gNameEntryIndex = 0;
  SavePlayerNames();
  EXPECT_EQ(gSystemVars[kS_NamesCustomised], 0);
  EXPECT_EQ(NameInIni(1), "ゆうき");
  gPlayerNames[3] = Utf8ToSjis("べつ");
  gNameEntryIndex = 3;
  SavePlayerNames();
  EXPECT_EQ(gNamesCustomised, 1);
  EXPECT_EQ(gSystemVars[kS_NamesCustomised], 1);
  EXPECT_EQ(NameInIni(4), "べつ");
}

TEST_F(ConfirmPanels, ScriptCommands) {
  AddScript("CMDS", {"@TITLE 第一章", "@SETNAME ,2", "@SETNAME 名前は？,1", "@SETNAME ,7",
                     "@EXITGAME", "@WEB http://example.com/", "@STOP"});
  std::vector<std::string> reports;
  SetReportSink([&](int, std::string_view t) {
    if (t.find("SETNAME") != std::string_view::npos) reports.emplace_back(t);
  });
  ASSERT_EQ(LoadScriptIntoSlot("CMDS", 0), 0);
  Frames(1);
  EXPECT_EQ(SjisToUtf8(gPlayerNames[9]), "第一章");
  EXPECT_EQ(gConfirmPanelType, kConfirmNameEntry);
  EXPECT_EQ(gNameEntryIndex, 2);
  CloseConfirmPanel();
  Frames(1);
  EXPECT_EQ(gConfirmPanelType, kConfirmNameEntry);
  EXPECT_EQ(gNameEntryIndex, 1);
  CloseConfirmPanel();
  Frames(1);
  EXPECT_EQ(gConfirmPanelType, kConfirmNone) << "there is no player name 7";
  EXPECT_EQ(gNameEntryIndex, 1);
  ASSERT_EQ(reports.size(), 1u);
  Frames(1);
  EXPECT_EQ(gConfirmPanelType, kConfirmExit);
  CloseConfirmPanel();
  gScreenMode = kScreenWindow;
  ASSERT_EQ(ChangeScreenMode(kScreenMaximised), 0);
  Frames(1);
  EXPECT_EQ(gScreenMode, kScreenWindow) << "WEB returns to the window first";
  SetReportSink({});
}

}  // namespace
