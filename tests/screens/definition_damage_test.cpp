// Definition texts with the largest and smallest numbers in their keys, one damaged text at a
// time: each is read by its reader, and the screen that uses it is opened, hovered all over and
// drawn for some frames. The sanitizers end the test on an overflow or an out-of-bounds access.
// (`_view` has its own table in view_test.cpp.)
#include "core/ConfigFile.h"
#include "core/SetScript.h"
#include "game/Init.h"
#include "present/Characters.h"
#include "present/Select.h"
#include "screens/Config.h"
#include "screens/System.h"
#include "screens/Title_uniq.h"
#include "../fixtures/screens_fixture.h"

namespace {

using Lines = std::vector<std::string>;

constexpr const char* kMax = "2147483647";
constexpr const char* kMin = "-2147483648";

std::string Join(std::initializer_list<std::string> parts) {
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : ",") + p;
  return s;
}

class DamagedDefinitions : public ScreenGame {
 protected:
  void SetUp() override {
    ScreenGame::SetUp();
    Pictures({{"A", PictureEntry(SolidPixels(8, 8, 0, 0, 200), 8, 8)},
              {"B", PictureEntry(SolidPixels(33, 17, 0, 200, 0), 33, 17)},
              {"C", PictureEntry(SolidPixels(64, 110, 200, 0, 0), 64, 110)}});
    gConfigItemTable = {};
  }
  void TearDown() override {
    CloseAll();
    ScreenGame::TearDown();
  }

  // Closes what a case opened and forgets what its text set.
  static void CloseAll() {
    if (gOverlayScreen == kOverlayConfig) CloseConfigScreen(1);
    if (gOverlayScreen == kOverlayDictionary) CloseMonsterDictionary();
    if (gGameMode == kModeClickMap) EndClickMap();
    ClearCharacters(-1);
    gBgSetLines.clear();
    gSpriteSetLines.clear();
    gConfigItemTable = {};
    gGameConfig.fill(0);
    gOverlayScreen = kOverlayNone;
    gGameMode = kModeMessage;
    ResetScriptStacks();
  }

  // Plays `main` for frames with the pointer sweeping the screen.
  static void Sweep() {
    for (int f = 0; f < 24; f++) {
      gMouseX = (f * 331) % kGameW;
      gMouseY = (f * 197) % kGameH;
      Frames(1);
    }
  }
};

struct Case {
  const char* file;
  Lines text;
  Lines main;  // the script that opens the screen
};

TEST_F(DamagedDefinitions, HugeNumbersInEveryTextAreReadAndDrawnWithoutFault) {
  const std::string big = kMax, small = kMin;
  const Case cases[] = {
      {"_SYSTEM", {"TEXT_SPD,3,1," + Join({big, big, big, big, small, small, big, big, big})},
       {"@CONFIG"}},
      {"_SYSTEM", {"AUTO_SPD,2,0," + Join({small, small, small, small, big, big, small, small})}, {"@CONFIG"}},
      {"_SYSTEM", {"FILTER_BUTTON," + Join({big, big, big, small, big, small}), "FILTER_VOLUME," + Join({big, big, big, big}),
                   "FILTER_TEST," + Join({big, big, small, small}), "FLT00,A," + Join({big, big, big}),
                   "FLT01,B," + Join({small, small, small})},
       {"@CONFIG"}},
      {"_SYSTEM", {"FILTER_PAGE," + Join({big, big, small, small}), "CFG_OM,0," + big + ",1",
                   "CFG_OM," + small + "," + big + ",2", "SAVE_DEL_RECT," + Join({big, small, big, small}),
                   "QB_OM_OFS," + Join({big, small}), "BLOG_DARK," + Join({big, big, big, big})},
       {"@CONFIG"}},
      {"_SYS_MES", {"CONFIRM_GRA," + Join({big, big}), "CONFIRM_EXIT,A"}, {"@CONFIG"}},
      {"_MAP", {"#RULE_ETC", ":A", "TYPE:1", "GPARTS:C,A,B", Join({big, big, "1", big, big, "2"}),
                Join({small, small, "2", small, small, "1"})},
       {"@CLICKMAP A", "{", "<X", "!V1 = 1", "<Y", "!V1 = 2", "}"}},
      {"_MAP", {"#RULE_MAP_OLD", ":A", "GRA:C,B", "*," + Join({big, big, small, small}),
                "0," + Join({small, small, big, big, big, big})},
       {"@CLICKMAP A", "{", "<X", "!V1 = 1", "<Y", "!V1 = 2", "}"}},
      {"MON_DIC", {"#RULE_DIC", "MAX," + big, ":001", "A", ":" + big, "B"}, {"@DICT"}},
      {"MON_DIC", {"#RULE_DIC", "MAX," + small, ":" + small, "A"}, {"@DICT"}},
      {"_BGSET", {"#RULE_BG2", "PREFIX:,", "{", "BODY:A,C", "PARTS:," + Join({"A", big, small}),
                  "PARTS:_X," + Join({"B", small, big}), "}"},
       {"@BG #A", "@BG #A_X"}},
      {"_SPRSET", {"#RULE_SPR2", "PREFIX:A,", "{", "BODY:,C", "FACE:1," + Join({"A", big, big}), "}",
                   "PREFIX:B,", "{", "BODY:,B", "FACE:," + Join({"A", small, small}), "}"},
       {"@SPR #A1,#B,0", "@FACE #A1,0", "@SPR #B,#A1,#B,0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.text.back());
    Lines main = c.main;
    main.insert(main.end(), {":L", "@SLEEP 100", "@GO L"});
    Scripts({{c.file, c.text}, {"MAIN", main}});
    const std::string file = c.file;
    if (file == "_SYSTEM" || file == "_SYS_MES") LoadSystemDefinitions();
    if ((file == "_BGSET" || file == "_SPRSET") && LoadScriptIntoSlot(file, 1) == 0)
      ExpandSetScript(gScriptSlots[1].strings, file == "_BGSET");
    ASSERT_EQ(JumpToScript("MAIN", 0), 0);
    Sweep();
    // The screen is open (or the pictures stand) while the pointer sweeps it.
    if (c.main[0] == "@CONFIG") {
      EXPECT_EQ(gOverlayScreen, kOverlayConfig);
    } else if (c.main[0] == "@DICT") {
      EXPECT_EQ(gOverlayScreen, kOverlayDictionary);
    } else if (file == "_MAP") {
      EXPECT_EQ(gGameMode, kModeClickMap);
    } else if (file == "_BGSET") {
      EXPECT_EQ(gBgName, "#A_X");
    }
    CloseAll();
  }
}

}  // namespace
