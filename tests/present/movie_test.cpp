// The script's movie and the panic picture in the engine: a movie extracted from the movie
// archive fills the frame while it plays and holds the script, ends by itself or by a click with
// its file deleted; names and files that give no movie leave the script running; the panic
// picture is drawn at the offset, stays over a graphics rebuild, and a missing PANIC.BMP cancels it.
// Both are drawn over everything: the window menu offers nothing under them and a click ends them
// before it reaches a question below.
#include <fstream>
#include <string>

#include "../fixtures/Bmp.h"
#include "../fixtures/Files.h"
#include "../fixtures/Movies.h"
#include "archive/File_state.h"
#include "core/Report.h"
#include "game/Gamemain.h"
#include "screens/System.h"
#include "core/Sjis.h"
#include "kit/KitMovie.h"
#include "present/Makescr_state.h"
#include "../fixtures/pictures_fixture.h"
#include "present/Win.h"

namespace {

class MovieGame : public PictureGame {
 protected:
  void SetUp() override {
    PictureGame::SetUp();
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    spec_.width = kW;
    spec_.height = kH;
    spec_.frames = 20;  // 800 ms, colour changes at 400 ms
    const std::string clip = (sandbox_.root() / "clip.mpg").string();
    ASSERT_TRUE(MakeTestMovie(clip, spec_));
    std::string error;
    ASSERT_TRUE(WriteArchive("tv_anim.tvx", ArchiveFamily::Movie,
                             {{"CLIP", ReadBytes(clip)}, {"TEXT", ToBytes("not a movie at all")}},
                             kDefaultScriptKey, &error))
        << error;
    Pictures({{"BG", PictureEntry(SolidPixels(kW, kH, 9, 9, 9), kW, kH)}});
    ChangeBackground("BG", -1);
    gTempDir = Utf8ToSjis(KitTempDir());
    gSettings[kG_Master] = 255;  // master and loop-sound volumes: the movie at full volume
    gSettings[kG_LoopSE] = 255;
    SetReportSink([this](int, std::string_view text) { reports_.push_back(std::string(text)); });
  }
  void TearDown() override {
    SetReportSink(nullptr);
    if (IsMoviePlaying()) EndMovie();
    DeletePanicGraph();
    PictureGame::TearDown();
  }
  static Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
  static bool Near(uint32_t got, uint32_t want) {
    for (int shift : {0, 8, 16})
      if (std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > 16) return false;
    return true;
  }
  static bool FileExists(const std::string& sjisPath) {
    return !sjisPath.empty() && std::filesystem::exists(KitResolvePath(sjisPath));
  }
  TestMovieSpec spec_;
  std::vector<std::string> reports_;
};

TEST_F(MovieGame, TheMovieFillsTheFrameHoldsTheScriptAndEndsOnce) {
  gScreenOffsetY = 10;  // the movie ignores the offset
  StartMovie("#clip");
  ASSERT_TRUE(IsMoviePlaying()) << (reports_.empty() ? "" : reports_[0]);
  EXPECT_EQ(gBlockingState, kBlockShakeOrMovie);
  const std::string extracted = gExtractedMoviePath;
  EXPECT_TRUE(FileExists(extracted));
  int frames = 0;
  for (; gBlockingState != kBlockNone && frames < 200; ++frames) {
    ComposeFrame();
    if (IsMoviePlaying()) {
      const int t = frames * 16;
      EXPECT_TRUE(Near(At(0, 0), TestMovieColour(spec_, t / 40))) << t;
      EXPECT_TRUE(Near(At(kW - 1, kH - 1), TestMovieColour(spec_, t / 40))) << t;
    }
    KitSleepMs(16);
  }
  // 800 ms of pictures (the sound is as long, give or take a sound frame): cleaned up on the
  // first frame after the end.
  EXPECT_GE(frames, 51);
  EXPECT_LE(frames, 53);
  EXPECT_FALSE(IsMoviePlaying());
  EXPECT_EQ(KitMovieCount(), 0);
  EXPECT_FALSE(FileExists(extracted));
  EXPECT_TRUE(gExtractedMoviePath.empty());
  ComposeFrame();  // the scene again, at its offset
  EXPECT_EQ(At(0, 10), 0x090909u);
  EXPECT_EQ(gBlockingState, kBlockNone);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(MovieGame, AClickEndsTheMovieAndGoesNoFurther) {
  StartMovie("CLIP.MPG");
  ASSERT_TRUE(IsMoviePlaying());
  const std::string extracted = gExtractedMoviePath;
  ComposeFrame();
  KitSleepMs(16);
  gMouseX = gMouseY = 5;
  EXPECT_FALSE(OnMouseDown(1));
  EXPECT_FALSE(IsMoviePlaying());
  EXPECT_EQ(gBlockingState, kBlockNone);
  EXPECT_EQ(KitMovieCount(), 0);
  EXPECT_FALSE(FileExists(extracted));
  ComposeFrame();
  EXPECT_EQ(At(0, 0), 0x090909u);
}

// A dropped script, a load or the way back to the title replaces the script that started the
// movie: the movie ends with it instead of playing on under the new one.
TEST_F(MovieGame, ReturningToScriptModeEndsTheMovie) {
  StartMovie("CLIP");
  ASSERT_TRUE(IsMoviePlaying());
  const std::string extracted = gExtractedMoviePath;
  ComposeFrame();
  ReturnToScriptMode();
  EXPECT_FALSE(IsMoviePlaying());
  EXPECT_EQ(gBlockingState, kBlockNone);
  EXPECT_EQ(KitMovieCount(), 0);
  EXPECT_FALSE(FileExists(extracted));
}

TEST_F(MovieGame, NamesAndFilesThatGiveNoMovieLeaveTheScriptRunning) {
  struct Case {
    const char* name;
    bool reported;
  } cases[] = {
      {"MISSING", true},  // not in the archive: nothing is loaded
      {"#", true},        // "#" alone names nothing
      {"TEXT", true},     // extracted, but not a movie
      {"..\\CLIP", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports_.clear();
    StartMovie(c.name);
    EXPECT_FALSE(IsMoviePlaying());
    EXPECT_EQ(gBlockingState, kBlockNone);
    EXPECT_EQ(!reports_.empty(), c.reported);
    ComposeFrame();
    EXPECT_EQ(At(0, 0), 0x090909u);
  }
  EXPECT_EQ(KitMovieCount(), 0);
}

TEST_F(MovieGame, ASecondMovieReplacesAMovieStillHeld) {
  StartMovie("CLIP");
  const int32_t first = gMovieGraph;
  ASSERT_NE(first, -1);
  StartMovie("CLIP");
  EXPECT_NE(gMovieGraph, -1);
  EXPECT_EQ(KitIsMovieGraph(first), 0);
  EXPECT_EQ(KitMovieCount(), 1);
}

TEST_F(MovieGame, ThePanicPictureIsShownAtTheOffsetAndAClickTakesItAway) {
  gScreenOffsetX = 4;
  ExecuteQuickButton(kQuickPanic);  // no PANIC.BMP: cancelled
  EXPECT_EQ(gOverlayScreen, kOverlayNone);

  std::ofstream("PANIC.BMP", std::ios::binary) << MakeBmp(kW, kH, [](int, int) { return 0x3366CCu; });
  const int graphs = KitGraphCount();
  ExecuteQuickButton(kQuickPanic);
  ASSERT_EQ(gOverlayScreen, kOverlayPanic);
  ComposeFrame();
  EXPECT_EQ(At(3, 0), 0u);  // left of the offset
  EXPECT_EQ(At(4, 0), 0x3366CCu);
  EXPECT_EQ(At(kW - 1, kH - 1), 0x3366CCu);
  // A screen-mode change remakes every graph: the picture stays up.
  RecreateAllGraphs(1);
  ComposeFrame();
  EXPECT_EQ(At(4, 0), 0x3366CCu);
  gMouseX = gMouseY = 5;
  EXPECT_TRUE(OnMouseDown(1));
  EXPECT_EQ(gOverlayScreen, kOverlayNone);
  EXPECT_EQ(KitGraphCount(), graphs);  // the panic graph is gone
  ComposeFrame();
  EXPECT_EQ(At(4, 0), 0x090909u);
}

// The film and the panic picture hide every question and screen: the window menu opens none of
// them unseen (it is grey while either is up, and comes back when it goes), and a click ends the
// film or takes the picture away before it reaches a question opened under it.
TEST_F(MovieGame, TheFilmAndThePanicPictureGreyTheWindowMenuAndTakeTheClickFirst) {
  std::ofstream("PANIC.BMP", std::ios::binary) << MakeBmp(kW, kH, [](int, int) { return 0x3366CCu; });
  gScreenMode = kScreenWindow;
  gSystemVars[kS_PlayState] = 1;
  BuildWindowMenu(1);
  auto enabled = [](const char* item) { return KitMenuItemEnabled(Utf8ToSjis(item)) != 0; };
  const char* const items[] = {"セーブ", "ロード", "設定", "終了", "タイトルへ戻る", "ゲーム終了"};
  for (const bool film : {true, false}) {
    SCOPED_TRACE(film ? "film" : "panic picture");
    if (film)
      StartMovie("CLIP");
    else
      ExecuteQuickButton(kQuickPanic);
    ASSERT_TRUE(film ? IsMoviePlaying() : gOverlayScreen == kOverlayPanic);
    HoldWindowMenuUnderTheTopLayer();  // as every frame does
    for (const char* item : items) EXPECT_FALSE(enabled(item)) << item;

    // A question under it: the click meant for the film or the picture, on the question's yes.
    OpenConfirmPanel(gConfirmTexts[1], kConfirmExit);
    gMouseX = 536;
    gMouseY = 422;
    OnMouseMove();
    OnMouseDown(kMouseLeft);
    EXPECT_FALSE(IsMoviePlaying());
    EXPECT_EQ(gOverlayScreen, kOverlayNone);
    EXPECT_EQ(gConfirmPanelType, kConfirmExit);
    EXPECT_EQ(gQuitRequested, 0);
    CloseConfirmPanel();
    HoldWindowMenuUnderTheTopLayer();
    for (const char* item : items) EXPECT_TRUE(enabled(item)) << item;
  }
}

}  // namespace
