// ComposeFrame of a full scene (background, a full-screen overlay at half opacity), of the zoomed
// background variant, of a story page (background, the message window with its name plate and
// a full page of glyph sprites, plain, over the zoomed background and under a rule wipe), of three
// soft-edged standing characters in front of the page's scene, and of the full scene (background,
// the overlay, the page), beside a memcpy of the frame. These compose again and again without a
// present, taking the picture each time: every one is a full recomposition. The Unchanged cases
// compose and present the full scene frame after frame with nothing changing, as a player
// waiting for a click does: with the last frame's picture reused, with the still frame not even
// composed, and drawn in full each time. SkipPages shows a new full page every frame, as skipping does.
//   bench_compose --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/Global.h"
#include "core/Sjis.h"
#include "kit/Backend.h"
#include "kit/Draw.h"
#include "kit/Kit.h"
#include "present/Characters.h"
#include "present/Graph.h"
#include "present/Makescr.h"
#include "present/Text.h"
#include "present/Transition.h"
#include "present/Win.h"

namespace {

KitHandle NoisePicture(int w, int h) {
  KitHandle s = KitCreateSoftImage(w, h);
  uint8_t* p = KitGetSoftImagePixels(s);
  std::mt19937 rng(1);
  for (size_t i = 0; i < size_t(w) * h * 4; i += 4) p[i] = uint8_t(rng()), p[i + 1] = uint8_t(i), p[i + 2] = 7, p[i + 3] = 255;
  return s;
}

// A private folder for the atlas cache file, removed at exit.
struct Folder {
  std::string path;
  Folder() {
    char tmpl[] = "/tmp/bench_compose_XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
  }
  ~Folder() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
};

// The sample game's text font: built once, shared by every page case.
void EnsureGlyphAtlas() {
  static Folder folder;
  if (!gGlyphAtlas.cells.empty()) return;
  gCurrentDir = folder.path;
  SetGlyphAtlasFont("IPAGothic", 24, 0);
  BuildGlyphAtlas();
}

// A w x h picture: a translucent dark body inside a 3-pixel light frame.
KitHandle FramePicture(int w, int h, uint8_t bodyAlpha) {
  KitHandle s = KitCreateSoftImage(w, h);
  uint8_t* p = KitGetSoftImagePixels(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = p + (size_t(y) * w + x) * 4;
      const bool edge = x < 3 || y < 3 || x >= w - 3 || y >= h - 3;
      q[0] = edge ? 230 : 60, q[1] = edge ? 210 : 40, q[2] = edge ? 200 : 40, q[3] = edge ? 255 : bodyAlpha;
    }
  return s;
}

// The message window as the sample game lays it out (pitch 26 x 34, three rows, the window 170
// high at the bottom, 20 pixels in), filled with a full page of text in the 24-point atlas font.
// Returns the soft images made, for the caller to delete.
std::vector<KitHandle> OpenPage(int w, int h) {
  EnsureGlyphAtlas();
  const int winW = w - 40, winH = 170, cols = (winW - 60) / 26, rows = 3;
  gSystemVars[kS_WindowShown] = 1;
  gSystemVars[kS_LayoutNumber] = 0;
  gSystemVars[184] = 20, gSystemVars[185] = h - winH - 10;  // window position
  gSystemVars[186] = 22, gSystemVars[187] = 8;              // text origin in the window
  gSystemVars[188] = winW - 60, gSystemVars[189] = 130;     // text area
  gSystemVars[190] = cols, gSystemVars[191] = rows;         // full-width columns, rows
  gSystemVars[192] = 26, gSystemVars[193] = 34;             // pitch
  gSystemVars[194] = 24, gSystemVars[195] = -34;            // name plate
  gSettings[67] = 255;                                      // window opacity
  gWindowFade = WindowFadeState{};
  std::vector<KitHandle> images;
  images.push_back(FramePicture(winW, winH, 200));
  gWindowGraph = KitGraphFromSoftImage(images.back());
  images.push_back(FramePicture(200, 40, 255));
  gNamePlateGraph = KitGraphFromSoftImage(images.back());
  images.push_back(KitCreateSoftImage(200, 40));
  KitFillSoftImage(images.back(), 0, 0, 0, 0);
  DrawTextToSoftImageColoured(Utf8ToSjis("ハナ"), 74, 6, 0xFFFFFFFFu, images.back(), 26);
  gNameTextGraph = KitGraphFromSoftImage(images.back());
  gNamePlateState = 1;

  const std::string phrase = Utf8ToSjis("岬の灯台に今夜も灯がともる波の音が遠くから聞こえて二人は窓辺で朝を待っていた");
  std::string page;
  while (page.size() < size_t(cols) * rows * 2) page += phrase;
  page.resize(size_t(cols) * rows * 2);
  RenderMessageInstantly(0xFFFFFFFFu, {page});
  return images;
}

// A standing figure w x h: an opaque ellipse whose alpha falls to 0 over its outer 10 pixels,
// transparent outside.
KitHandle FigurePicture(int w, int h) {
  KitHandle s = KitCreateSoftImage(w, h);
  uint8_t* p = KitGetSoftImagePixels(s);
  const double rx = w / 2.0, ry = h / 2.0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = p + (size_t(y) * w + x) * 4;
      const double dx = (x + 0.5 - rx) / rx, dy = (y + 0.5 - ry) / ry;
      const double inside = (1.0 - std::sqrt(dx * dx + dy * dy)) * std::min(rx, ry) / 10.0;
      q[0] = uint8_t(x), q[1] = uint8_t(y), q[2] = 150;
      q[3] = uint8_t(std::clamp(inside, 0.0, 1.0) * 255);
    }
  return s;
}

// Three standing characters, 40% of the screen wide by 85% high, at the row's three places.
std::vector<KitHandle> StandThree(int w, int h) {
  std::vector<KitHandle> images;
  gStandingCount = 3;
  for (int j = 0; j < 3; j++) {
    images.push_back(FigurePicture(w * 2 / 5, h * 85 / 100));
    CharacterBody& body = gCharacterBodies[j];
    body.graph = KitGraphFromSoftImage(images.back());
    body.keepAlive = kBodyKeepAlive;
    CharacterSlot& slot = gCharacterSlots[j];
    slot.parts[0] = j;
    slot.partCount = 1;
    slot.x = w * (j + 1) / 4 - w / 5;
    slot.y = h - h * 85 / 100;
    gSystemVars[kS_SlotOpacity + j] = 0xFF00;
  }
  return images;
}

enum class Frames { Compose, Present, PresentRedrawn, PresentKept, Skip };

// Sixteen full pages of other text than OpenPage's, for skipping to show in turn: two phrases,
// each begun a character later page by page, so that no page shows a character where the two
// before it did (a page repeated that soon would be drawn only where it differs).
std::vector<std::string> SkipPages() {
  const size_t bytes = size_t(gSystemVars[190]) * gSystemVars[191] * 2;
  std::vector<std::string> pages;
  for (int shift = 0; shift < 8; ++shift)
    for (const char* phrase : {"さざ波の音が遠くから聞こえてくる灯台の下で二人は朝を待った",
                               "港の灯りが一つずつ消えて船の汽笛が霧の向こうで鳴っていた"}) {
      const std::string sjis = Utf8ToSjis(phrase);
      std::string page;
      while (page.size() < bytes + 2 * shift) page += sjis;
      pages.push_back(page.substr(2 * shift, bytes));
    }
  return pages;
}

// zoom 0: the background unzoomed; otherwise zoomed by zoom per mille about its centre. page: the
// message window with a full page; overlay: the half-opacity overlay (without a page, always).
// effect: a transition held half-way (its counter put back before every frame), or 0. Skip: a
// new page every frame (the page cleared, the next one's glyphs placed).
void Scene(benchmark::State& state, int zoom, bool page = false, bool standing = false,
           bool overlay = false, Frames frames = Frames::Compose, int effect = 0) {
  const int w = int(state.range(0)), h = int(state.range(1));
  KitSetGraphicsMode(w, h, 32, 60);
  // Each case starts with no frame to reuse, whatever case ran before it.
  KitDrawTargetReplaced();
  gGameWidth = w;
  gGameHeight = h;
  gGameMode = kModeMessage;
  gSystemVars.fill(0);
  KitHandle picture = NoisePicture(w, h);
  gBgGraph = KitGraphFromSoftImage(picture);
  std::vector<KitHandle> pageImages;
  if (page) {
    pageImages = OpenPage(w, h);
    state.counters["glyphs"] = double(gGlyphSprites.size());
  }
  if (!page || overlay) {
    gSystemVars[kS_OverlayDepth] = 1;
    SetOverlayGraphic("S8888", -1);  // alpha 8 x 16 = 128
  }
  if (standing) {
    const std::vector<KitHandle> figures = StandThree(w, h);
    pageImages.insert(pageImages.end(), figures.begin(), figures.end());
  }
  if (zoom) {
    gBgZoomGraph = KitGraphFromSoftImage(picture);
    gSystemVars[kZoomState] = 2;
    gSystemVars[kZoomScale] = zoom << 8;
    gSystemVars[kZoomCentreX] = (w / 2) << 8;
    gSystemVars[kZoomCentreY] = (h / 2) << 8;
    gSystemVars[kZoomSourceW] = w;
    gSystemVars[kZoomSourceH] = h;
  }
  if (effect) {
    ComposeFrame();  // the shown screen, captured as the old one
    StartTransition(effect);
  }
  if (frames != Frames::Compose) {
    setenv("TOLV_BACKEND", "headless", 1);
    KitInit();
    KitSetFrameReuse(frames != Frames::PresentRedrawn);
  }
  const std::vector<std::string> pages = frames == Frames::Skip ? SkipPages() : std::vector<std::string>{};
  size_t shown = 0;
  for (auto _ : state) {
    if (effect) gTransition.counter = 128 + 8;
    if (!pages.empty()) {
      ClearMessage();
      RenderMessageInstantly(0xFFFFFFFFu, {pages[shown++ % pages.size()]});
    }
    if (frames == Frames::PresentKept) ComposeOrKeepFrame();
    else ComposeFrame();
    // The kit makes the frame's draws when its picture is needed: here, or by the present.
    if (frames == Frames::Compose) KitFramebuffer();
    else KitPresent();
    benchmark::ClobberMemory();
  }
  if (frames != Frames::Compose) {
    KitSetFrameReuse(1);
    KitEnd();
  }
  KitDrawTargetReplaced();
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
  if (!pages.empty()) state.counters["pages"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  if (effect) {
    SkipTransition();
    gBlockingState = 0;
  }
  ClearMessage();
  KitDeleteAllGraphs();
  KitDeleteSoftImage(picture);
  for (KitHandle image : pageImages) KitDeleteSoftImage(image);
  gBgGraph = gBgZoomGraph = gOverlayGraph = -1;
  gWindowGraph = gNamePlateGraph = gNameTextGraph = -1;
  gNamePlateState = 0;
  gSystemVars.fill(0);
  ClearCharacters(-1);
}

void BM_Memcpy(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  std::vector<uint8_t> a(size_t(w) * h * 4, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}

void BM_ComposeScene(benchmark::State& state) { Scene(state, 0); }
void BM_ComposeZoomed(benchmark::State& state) { Scene(state, 1500); }
void BM_ComposePage(benchmark::State& state) { Scene(state, 0, true); }
void BM_ComposePageZoomed(benchmark::State& state) { Scene(state, 1500, true); }
void BM_ComposeStandingPage(benchmark::State& state) { Scene(state, 0, true, true); }
// A page under a rule wipe through noise (effect 19), soft edge, half-way.
void BM_ComposePageRuleWipe(benchmark::State& state) {
  Scene(state, 0, true, false, false, Frames::Compose, 19);
}
void BM_ComposeFull(benchmark::State& state) { Scene(state, 0, true, false, true); }
void BM_UnchangedFrame(benchmark::State& state) {
  Scene(state, 0, true, false, true, Frames::Present);
}
void BM_UnchangedFrameKept(benchmark::State& state) {
  Scene(state, 0, true, false, true, Frames::PresentKept);
}
void BM_UnchangedFrameRedrawn(benchmark::State& state) {
  Scene(state, 0, true, false, true, Frames::PresentRedrawn);
}

// Skipping: every frame a new full page over the full scene, presented, as Ctrl runs through a
// story; pages a second.
void BM_SkipPages(benchmark::State& state) { Scene(state, 0, true, false, true, Frames::Skip); }

void Sizes(benchmark::internal::Benchmark* b) { b->Args({800, 600})->Args({1280, 720})->Args({1920, 1080}); }

}  // namespace

BENCHMARK(BM_Memcpy)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeScene)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeZoomed)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposePage)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposePageZoomed)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeStandingPage)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposePageRuleWipe)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeFull)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnchangedFrame)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnchangedFrameKept)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnchangedFrameRedrawn)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkipPages)->Args({1280, 720})->Unit(benchmark::kMicrosecond);
