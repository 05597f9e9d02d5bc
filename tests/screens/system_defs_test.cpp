// System definitions: the confirm texts of `_sys_mes`, every kind of `_system` line, and the
// blocking message on the game screen.
#include "system_fixture.h"
#include "screens/System_state.h"

namespace {

using SystemDefs = SystemTest;

TEST_F(SystemDefs, ConfirmTextsFromSysMes) {
  // Without `_sys_mes` the built-in questions stand.
  LoadSystemDefinitions();
  // Before any `_sys_mes` is given, the built-in Shift-JIS questions are in place; they are
  // converted to UTF-8 only for comparison.
  EXPECT_EQ(SjisToUtf8(gConfirmTexts[1]), "ゲームを終了しますか？");
  EXPECT_EQ(SjisToUtf8(gConfirmTexts[9]), "通常セーブ不可ページです");

  // Six lines, each testing one rule: a lowercase key is ignored, a colon ends a text, an empty
  // line is skipped, CONFIRM_GRA sets the two image offsets, and CONFIRM_SAVED with no text blanks
  // slot 0.
  Definition("_SYS_MES", {"CONFIRM_EXIT,もう終わりますか？", "confirm_title,小文字は読まない",
                          "CONFIRM_LOAD,読み込み:しますか", "", "CONFIRM_GRA,12,-7",
                          "CONFIRM_SAVED"});
  LoadSystemDefinitions();
  EXPECT_EQ(SjisToUtf8(gConfirmTexts[1]), "もう終わりますか？");
  // Slot 3 keeps its built-in question because `confirm_title` is lowercase and so matches no key.
  EXPECT_EQ(SjisToUtf8(gConfirmTexts[3]), "タイトルへ戻りますか？") << "keys compare as written";
  EXPECT_EQ(SjisToUtf8(gConfirmTexts[4]), "読み込み") << "a text ends at its first separator";
  EXPECT_EQ(gConfirmTexts[0], "") << "a key without a text empties it";
  EXPECT_EQ(gConfirmImagePos[0], 12);
  EXPECT_EQ(gConfirmImagePos[1], -7);
}

TEST_F(SystemDefs, SystemLines) {
  // Set before loading to show that a volume already in gSettings is not overwritten by a filter's
  // default.
  gSettings[kG_CharVolumes + 2] = 77;  // a volume the player set is kept
  std::vector<std::string> reports;
  // Only reports naming a filter are collected, so the single report expected at the end belongs
  // to the malformed filter line.
  SetReportSink([&](int, std::string_view t) {
    if (t.find("FLT") != std::string_view::npos) reports.emplace_back(t);
  });
  // `volume_knob` is lowercase yet still read, unlike `_sys_mes` keys. FLT00 comes before
  // FILTER_BUTTON, FILTER_VOLUME and FILTER_TEST, so filter 0 gets no controls. FLT40 leaves no
  // FLT report behind.
  Definition("_SYSTEM",
             {"volume_knob,16",  // keys in any case
              "SAVE_DEL_RECT,1,2,3,4", "TEXT_SPD,7,2,30,20,10,11,100,20,21,101,30,31,102,40,41,103,"
              "50,51,104,60,61,105,70,71,106",
              "AUTO_SPD,2,1,10,10,5,6,200,7,8,201", "CFG_OM,295,10,3", "CFG_OM,0,5,11",
              "CFG_OM,-3,5,2", "FILTER_PAGE,1,2,3,4",
              "FLT00,AKI,10,20,150",  // before the control sizes: no controls
              "FILTER_BUTTON,8,9,100,1,200,2", "FILTER_VOLUME,50,6,30,3", "FILTER_TEST,7,7,-5,4",
              "FLT02,MIO,100,200,180", "FLT05,SORA,-1,102,90", "FLT06,TAMA,-1,3,90",
              "FLTx1,BAD,1,1,1", "FLT40,FAR,1,1,1", "BLOG_DARK,5,6,7,8", "QB_OM_OFS,4,-4"});
  LoadSystemDefinitions();
  // The sink captures `reports` by reference, so it is cleared before the vector goes out of
  // scope.
  SetReportSink({});

  // Each entry is a gGameConfig index and the value loading should leave there. For example,
  // SAVE_DEL_RECT,1,2,3,4 lands in 441, 442, 444, 443.
  struct Value {
    int index;
    int32_t expected;
  } values[] = {
      {313, 16},
      {441, 1}, {442, 2}, {444, 3}, {443, 4},                  // the delete area's last two swap
      {314, 5}, {253, 2}, {317, 100}, {321, 104}, {322, 200},  // five text steps at most
      {315, 2}, {252, 1}, {323, 201}, {324, 0},
      {423, 8}, {424, 9}, {425, 100}, {426, 1}, {428, 200}, {427, 2},  // x2, y2 swap
      {429, 50}, {433, 7}, {448, 5}, {451, 8}, {446, 4}, {447, -4},
      {327 + 2, 100}, {359 + 2, 200}, {209 + 2, 180}, {327 + 5, -1}, {359 + 5, 102},
  };
  for (const Value& v : values) EXPECT_EQ(gGameConfig[v.index], v.expected) << "[" << v.index << "]";

  // Each entry is a control rectangle. TEXT_SPD's 30,20 are the control size, so the step at 10,11
  // gives item 90 = 10,11,40,31. For FLT02 at 100,200, the first button is offset 100,1 and sized
  // 8,9, giving item 168 = 200,201,208,210. Item 0 gets mark 2 from CFG_OM,-3,5,2: that range
  // covers items -3 to 1, and only 0 and 1 exist. So item 2 stays 0.
  struct Item {
    int item;
    ConfigItem expected;
  } items[] = {
      {90, {10, 11, 40, 31, 1, 0}},   {94, {50, 51, 80, 71, 1, 0}},  {95, {5, 6, 15, 16, 1, 0}},
      {89, {1, 2, 3, 4, 1, 0}},       {164, {0, 0, 0, 0, 0, 0}},     // FLT00 came too early
      {168, {200, 201, 208, 210, 1, 0}},                               // filter 2's first button
      {169, {300, 202, 308, 211, 1, 0}},                               // ... its second: x2, y2
      {102, {130, 203, 180, 209, 2, 0}}, {134, {95, 204, 102, 211, 1, 0}},
      {105, {29, 105, 79, 111, 0, 0}}, {137, {-6, 106, 1, 113, 0, 0}},  // filter 5 has none
      {299, {0, 0, 0, 0, 0, 3}},      {295, {0, 0, 0, 0, 0, 3}},     {0, {0, 0, 0, 0, 0, 2}},
      {1, {0, 0, 0, 0, 0, 2}},        {2, {0, 0, 0, 0, 0, 0}},       // the mark 11 line is skipped
  };
  for (const Item& it : items) {
    const ConfigItem& g = gConfigItemTable[it.item];
    const ConfigItem& e = it.expected;
    EXPECT_TRUE(g.x0 == e.x0 && g.y0 == e.y0 && g.x1 == e.x1 && g.y1 == e.y1 && g.kind == e.kind &&
                g.mark == e.mark)
        << "item " << it.item << ": " << g.x0 << "," << g.y0 << "," << g.x1 << "," << g.y1 << " kind "
        << g.kind << " mark " << g.mark;
  }
  EXPECT_EQ(gVoiceFilterPrefixes[2], "MIO");
  EXPECT_EQ(gSettings[kG_CharVolumes + 0], 150) << "an unset volume takes the default";
  EXPECT_EQ(gSettings[kG_CharVolumes + 2], 77);
  EXPECT_EQ(VoiceFilterGroup(5), 2) << "slider item 102 names character 2";
  EXPECT_EQ(VoiceFilterGroup(6), 3);
  EXPECT_EQ(VoiceFilterGroup(2), 0);
  ASSERT_EQ(reports.size(), 1u) << "the filter line without a number is reported and skipped";
  // The reported key is uppercased, "FLTX1", although the definition line had "FLTx1".
  EXPECT_NE(reports[0].find("FLTX1"), std::string::npos);
  EXPECT_EQ(gVoiceFilterPrefixes[1], "");
}

TEST_F(SystemDefs, SpeedStepsOutOfRangeStayInTheirTables) {
  Definition("_SYSTEM", {"TEXT_SPD,-4,0,1,1", "AUTO_SPD,99999,0,1,1"});
  // The fill comes after Definition and before loading, so any slot the loader leaves untouched
  // still reads -9.
  gGameConfig.fill(-9);
  LoadSystemDefinitions();
  // A negative step count clamps to 0, and 99999 clamps to the maximum of five.
  EXPECT_EQ(gGameConfig[kC_TextSpeedSteps], 0);
  EXPECT_EQ(gGameConfig[kC_AutoSpeedSteps], 5);
  EXPECT_EQ(gGameConfig[kC_AutoSpeedValues + 4], 0);
  EXPECT_EQ(gGameConfig[kC_FilterX], -9) << "nothing past the five auto-speed values";
}

TEST_F(SystemDefs, BlockingMessageBox) {
  struct Case {
    const char* text;
    int lines;  // lines drawn
  } cases[] = {{"一行だけ", 1}, {"一行目\nもう少し長い二行目", 2}, {"1\n2\n3\n4\n5\n6", 5}};
  GameSize(640, 480);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ShowBlockingMessage(Utf8ToSjis(c.text));
    const KitFrame f = KitPresentedFrame();
    ASSERT_EQ(f.width, 640);
    auto at = [&](int x, int y) {
      // Framebuffer bytes are in B, G, R, A order; this builds 0xRRGGBB.
      const uint8_t* p = f.pixels + (size_t(y) * f.width + x) * 4;
      return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    // Worked example for two lines: top = 240 - 30 - 30 = 180 and bottom = 240 + 50 + 30 = 320, so
    // the box is centred on row 240. The six-line case expects only five lines.
    const int n = c.lines, top = 240 - 30 - 15 * n, bottom = 240 + 50 + 15 * n;
    EXPECT_EQ(at(320, top - 1), 0u);
    EXPECT_EQ(at(321, top), 0x808080u);
    EXPECT_EQ(at(321, bottom - 1), 0x808080u);
    EXPECT_EQ(at(320, bottom), 0u);
    // The box is the widest line plus 100, centred; its left edge is grey, the pixel before black.
    std::string text = Utf8ToSjis(c.text), widestLine;
    int widest = 0;
    size_t start = 0;
    for (int i = 0; i < n; ++i) {
      // The last counted line takes the rest of the text, so in the six-line case the fifth line
      // is measured as "5\n6".
      size_t lf = i + 1 < n ? text.find('\n', start) : std::string::npos;
      std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
      widest = std::max(widest, KitGetTextWidth(line));
      start = lf + 1;
    }
    // Worked example: a widest line of 200 gives left = (640 - 300) / 2 = 170.
    const int left = (640 - (widest + 100)) / 2;
    EXPECT_EQ(at(left, top + 2), 0x808080u);
    EXPECT_EQ(at(left - 1, top + 2), 0u);
    // White text on each line's row, none below the last.
    for (int i = 0; i <= n; ++i) {
      int bright = 0;
      for (int y = 240 - 15 * n + 30 * i; y < 240 - 15 * n + 30 * i + 24; ++y)
        for (int x = left; x < left + widest + 100; ++x) bright += at(x, y) == 0xFFFFFFu;
      if (i < n)
        EXPECT_GT(bright, 0) << "line " << i;
      else
        EXPECT_EQ(bright, 0) << "no sixth line";
    }
  }
}

}  // namespace
