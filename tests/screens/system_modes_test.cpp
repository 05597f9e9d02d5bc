// Screen modes: the maximised window's size, bars and scale, the choice of the full-screen size,
// what a failing mode call leaves behind, and the window menu of each mode and state.
#include "system_fixture.h"
#include "screens/System_state.h"

namespace {

using ScreenModes = SystemTest;

int StoredMode() { return RegistryReadInt("Software\\TolvTest", "Game", "CFG_SCR", -1); }

TEST_F(ScreenModes, MaximisedFitsTheDesktopsShape) {
  struct Case {
    int gameW, gameH, deskW, deskH;
    int fbW, fbH, offX, offY;
    double scale;
  } cases[] = {
      {1280, 720, 1920, 1200, 1280, 800, 0, 40, 1.5},  // taller desktop: bars above and below
      {1280, 720, 1920, 1080, 1280, 720, 0, 0, 1.5},   // same shape: no bars
      {800, 600, 1920, 1080, 1067, 600, 133, 0, 1920.0 / 1067},
      {800, 600, 1024, 780, 800, 600, 0, 0, 1024.0 / 800},  // within 5 hundredths: no bars
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.gameW) + " on " + std::to_string(c.deskW) + "x" + std::to_string(c.deskH));
    GameSize(c.gameW, c.gameH);
    KitHeadlessSetDesktopSize(c.deskW, c.deskH);
    gScreenMode = kScreenWindow;
    BuildWindowMenu(1);
    EXPECT_EQ(ChangeScreenMode(kScreenMaximised), 0);
    EXPECT_EQ(gScreenMode, kScreenMaximised);
    EXPECT_EQ(KitFramebuffer().width, c.fbW);
    EXPECT_EQ(KitFramebuffer().height, c.fbH);
    EXPECT_EQ(gScreenOffsetX, c.offX);
    EXPECT_EQ(gScreenOffsetY, c.offY);
    EXPECT_EQ(gLetterboxFlags, (c.offX ? 1 : 0) | (c.offY ? 2 : 0));
    EXPECT_DOUBLE_EQ(gWindowScale, c.scale);
    EXPECT_DOUBLE_EQ(KitGetWindowScale(), c.scale);
    EXPECT_FALSE(KitMenuHasItem("\x8F\x49\x97\xB9")) << "no window menu outside the window";
    EXPECT_EQ(StoredMode(), kScreenMaximised);

    EXPECT_EQ(ChangeScreenMode(kScreenWindow), 0);
    EXPECT_EQ(KitFramebuffer().width, c.gameW);
    EXPECT_EQ(gScreenOffsetX + gScreenOffsetY + gLetterboxFlags, 0);
    EXPECT_EQ(gWindowScale, 1.0);
    EXPECT_EQ(StoredMode(), kScreenWindow);
  }
}

TEST_F(ScreenModes, FullScreenSize) {
  struct Case {
    int gameW, gameH, fsX, fsY;
    int fbW, fbH, offX, offY;
  } cases[] = {
      {1024, 768, 0, 0, 1366, 768, 171, 0},  // the smallest listed mode that holds 1365 x 768
      {640, 480, 0, 0, 1024, 768, 192, 144},
      {1280, 720, 0, 0, 1280, 720, 0, 0},     // the desktop's shape already: that very mode
      {800, 600, 0, 0, 800, 600, 0, 0},       // an 800 x 600 game always keeps its size
      {1024, 768, 1111, 999, 1111, 999, 43, 115},  // FS_X, FS_Y win even when no mode has that size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.gameW) + "x" + std::to_string(c.gameH));
    GameSize(c.gameW, c.gameH);
    gFullScreenWidth = c.fsX;
    gFullScreenHeight = c.fsY;
    gScreenMode = kScreenWindow;
    EXPECT_EQ(ChangeScreenMode(kScreenFull), 0);
    EXPECT_EQ(gScreenMode, kScreenFull);
    EXPECT_EQ(KitFramebuffer().width, c.fbW);
    EXPECT_EQ(KitFramebuffer().height, c.fbH);
    EXPECT_EQ(gScreenOffsetX, c.offX);
    EXPECT_EQ(gScreenOffsetY, c.offY);
    EXPECT_EQ(StoredMode(), kScreenFull);
    ChangeScreenMode(kScreenWindow);
  }
  gFullScreenWidth = gFullScreenHeight = 0;
}

TEST_F(ScreenModes, FailedModesLeaveTheGameInAWindow) {
  GameSize(800, 600);
  KitHeadlessSetDesktopSize(1920, 1080);

  // Maximised at neither depth: nothing changes, not even the picture's place.
  gScreenOffsetX = 7;
  KitHeadlessSetModeFailures([](int w, int, int) { return w == 1067; }, nullptr);
  EXPECT_EQ(ChangeScreenMode(kScreenMaximised), 1);
  EXPECT_EQ(gScreenMode, kScreenWindow);
  EXPECT_EQ(gScreenOffsetX, 7);
  EXPECT_EQ(StoredMode(), -1);
  gScreenOffsetX = 0;

  // The maximised size at 16 bits only is still taken.
  KitHeadlessSetModeFailures([](int w, int, int bits) { return w == 1067 && bits == 32; }, nullptr);
  EXPECT_EQ(ChangeScreenMode(kScreenMaximised), 0);
  EXPECT_EQ(KitFramebuffer().width, 1067);
  ChangeScreenMode(kScreenWindow);

  struct Case {
    const char* what;
    std::function<bool(int, int, int)> refuse;
    std::function<int(int)> windowMode;
  } cases[] = {
      {"the full-screen size fails", [](int w, int, int) { return w == 1111; }, nullptr},
      {"full screen is refused twice", nullptr, [](int windowed) { return windowed ? 0 : -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gFullScreenWidth = 1111;
    gFullScreenHeight = 700;
    KitHeadlessSetModeFailures(c.refuse, c.windowMode);
    RegistryWriteInt("Software\\TolvTest", "Game", "CFG_SCR", 1);
    EXPECT_EQ(ChangeScreenMode(kScreenFull), 1);
    EXPECT_EQ(gScreenMode, kScreenWindow);
    EXPECT_EQ(KitFramebuffer().width, 800);
    EXPECT_EQ(StoredMode(), kScreenWindow);
    EXPECT_TRUE(KitMenuHasItem("\x8D\xC5\x91\xE5\x89\xBB")) << "the window menu is back";
  }
  gFullScreenWidth = gFullScreenHeight = 0;

  // No display mode large enough: nothing further changes.
  KitHeadlessSetModeFailures(nullptr, nullptr);
  GameSize(4000, 3000);
  RegistryWriteInt("Software\\TolvTest", "Game", "CFG_SCR", 2);
  EXPECT_EQ(ChangeScreenMode(kScreenFull), 1);
  EXPECT_EQ(gScreenMode, kScreenWindow);
  EXPECT_EQ(StoredMode(), 2);

  // The same from maximised: the game stays maximised as it was, not in a plain window that
  // calls itself maximised.
  ASSERT_EQ(ChangeScreenMode(kScreenMaximised), 0);
  const int fbW = KitFramebuffer().width, offX = gScreenOffsetX;
  const double scale = gWindowScale;
  EXPECT_EQ(ChangeScreenMode(kScreenFull), 1);
  EXPECT_EQ(gScreenMode, kScreenMaximised);
  EXPECT_EQ(KitFramebuffer().width, fbW);
  EXPECT_EQ(gScreenOffsetX, offX);
  EXPECT_EQ(gWindowScale, scale);
  EXPECT_EQ(KitGetWindowScale(), scale);
  EXPECT_EQ(StoredMode(), kScreenMaximised);
  ChangeScreenMode(kScreenWindow);
}

TEST_F(ScreenModes, WindowMenuItems) {
  auto items = [] {
    std::string out;
    for (const KitMenuItem& m : KitMenuItems())
      out += (m.parent.empty() ? "" : "  ") + SjisToUtf8(m.text) + (m.enabled ? "" : "(grey)") + ";";
    return out;
  };
  struct Case {
    int playState;
    double scale;
    const char* menu;
  } cases[] = {
      {1, 1.0, "終了;セーブ;ロード;設定;  タイトルへ戻る;  ゲーム終了;最大化;"},
      {0, 1.0, "終了;セーブ(grey);ロード(grey);設定;  タイトルへ戻る;  ゲーム終了;最大化;"},
      {2, 1.5,
       "終了;セーブ(grey);ロード(grey);設定;  タイトルへ戻る;  ゲーム終了;  回想終了;標準サイズ;最大化;"},
  };
  for (const Case& c : cases) {
    gSystemVars[kS_PlayState] = c.playState;
    gWindowScale = c.scale;
    BuildWindowMenu(1);
    EXPECT_EQ(items(), c.menu);
  }
  gWindowScale = 1.0;
  gSystemVars[kS_PlayState] = 1;
  BuildWindowMenu(0);
  EXPECT_EQ(items(), "");

  // The states, with S0 and an open screen withholding more; saving only in the story (S1 1),
  // where a save can be written.
  using M = std::array<bool, 5>;  // セーブ, ロード, 設定, 終了, タイトルへ戻る
  struct State {
    int state, s0, overlay, s1;
    M enabled;
  } states[] = {
      {0, 0, 0, 1, {1, 1, 1, 1, 1}}, {1, 0, 0, 1, {0, 1, 1, 1, 1}}, {2, 0, 0, 1, {0, 0, 1, 1, 1}},
      {3, 0, 0, 1, {0, 0, 0, 0, 0}}, {0, 1, 0, 1, {0, 1, 1, 1, 1}}, {0, 2, 0, 1, {0, 0, 1, 1, 1}},
      {0, 3, 0, 1, {0, 0, 0, 0, 0}}, {0, 0, kOverlayBacklog, 1, {0, 0, 0, 0, 0}},
      {0, 0, 0, 0, {0, 1, 1, 1, 1}}, {0, 0, 0, 2, {0, 1, 1, 1, 1}},
      // The hidden window is no screen: nothing gives the menu back when a click ends it, so it
      // withholds nothing. The panic picture hides every question and screen: it withholds all
      // (the frame gives the menu back when it goes).
      {0, 0, kOverlayWindowHidden, 1, {1, 1, 1, 1, 1}}, {0, 0, kOverlayPanic, 1, {0, 0, 0, 0, 0}},
  };
  BuildWindowMenu(1);
  const char* names[5] = {"セーブ", "ロード", "設定", "終了", "タイトルへ戻る"};
  for (const State& s : states) {
    gSystemVars[kS_SaveControl] = s.s0;
    gOverlayScreen = s.overlay;
    gSystemVars[kS_PlayState] = s.s1;
    gHoveredQuickButton = 3;
    SetWindowMenuState(s.state);
    M got;
    for (int i = 0; i < 5; ++i) got[i] = KitMenuItemEnabled(Utf8ToSjis(names[i])) != 0;
    EXPECT_EQ(got, s.enabled) << "state " << s.state << " S0 " << s.s0 << " overlay " << s.overlay << " S1 " << s.s1;
    EXPECT_EQ(gHoveredQuickButton, 0);
  }
  gOverlayScreen = kOverlayNone;
  // Items under a grey "終了" cannot be chosen.
  SetWindowMenuState(kMenuStateScreenOpen);
  EXPECT_FALSE(KitMenuItemEnabled(Utf8ToSjis("ゲーム終了")));
}

TEST_F(ScreenModes, ReturnToAWindowOnASmallWorkAreaOffersNormalSize) {
  GameSize(800, 600);
  KitHeadlessSetDesktopSize(1024, 600);  // work area 560 high: the window is scaled down
  ASSERT_EQ(ChangeScreenMode(kScreenMaximised), 0);
  ASSERT_EQ(ChangeScreenMode(kScreenWindow), 0);
  EXPECT_DOUBLE_EQ(gWindowScale, 560.0 / 664);
  EXPECT_TRUE(KitMenuHasItem(Utf8ToSjis("標準サイズ")));
}

TEST_F(ScreenModes, WKeyMaximisesWithBarsAndTheTopBarShowsOnHover) {
  GameSize(800, 600);
  StartPages();
  Feed("0 key w\n3 move 400 5\n4 move 401 5");  // the first movement opens the bar
  Frames(5);
  EXPECT_EQ(gScreenMode, kScreenMaximised);
  EXPECT_EQ(KitPresentedFrame().width, 1067);
  EXPECT_EQ(KitPresentedFrame().height, 600);
  EXPECT_EQ(gLetterboxFlags, 1);
  EXPECT_EQ(StoredMode(), kScreenMaximised);
  EXPECT_EQ(gSystemMenuType, kSystemMenuTopBar);
  EXPECT_EQ(gSystemMenuHovered, 3) << "raw 400 is game x 267: the third cell";
}

}  // namespace
