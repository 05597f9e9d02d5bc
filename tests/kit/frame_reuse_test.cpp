// Frame reuse: a frame whose draws repeat the last presented frame's is not drawn again, and of a
// frame that changes only the box around the draws that differ is. Each case plays a few frames of
// draws, with changes between and within them, once with reuse and once drawing everything; every
// presented frame (and the draw target where a case reads it) must match.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "../fixtures/KitTestEnv.h"
#include "kit/Backend.h"
#include "kit/Draw.h"
#include "kit/Font.h"
#include "kit/Kit.h"

namespace {

constexpr int kW = 24, kH = 16;

KitHandle MakeGraph(int w, int h, uint32_t seed, bool opaque) {
  KitHandle s = KitCreateSoftImage(w, h);
  uint8_t* p = KitGetSoftImagePixels(s);
  for (int i = 0; i < w * h; ++i) {
    uint32_t v = (uint32_t(i) * 2654435761u) ^ seed;
    if (opaque) v |= 0xFF000000u;
    std::memcpy(p + 4 * i, &v, 4);
  }
  KitHandle g = KitGraphFromSoftImage(s);
  KitDeleteSoftImage(s);
  return g;
}

// Graphs of one run: 0 an opaque full-screen background, 1 a translucent sprite, 2 a small
// opaque tile, 3 a rule picture, 4 a target for screen captures (the size of the sprite).
struct Scene {
  std::vector<KitHandle> g;
};

void Background(Scene& s) {
  KitSetBlendMode(0, 255);
  KitDrawGraph(0, 0, s.g[0], 0);
  KitSetBlendMode(1, 255);
}

// A frame with every kind of draw: plain, region mirrored, stretched, filled and outlined boxes.
void FullFrame(Scene& s, int spriteX, int opacity) {
  KitClearDrawTarget();
  Background(s);
  KitDrawGraph(spriteX, 3, s.g[1], 1);
  KitSetBlendMode(1, opacity);
  KitDrawGraphRegion(2, 9, 1, 1, 5, 4, s.g[2], 1, 1);
  KitDrawGraphStretched(20, 2, 10, 14, s.g[1], 1);
  KitDrawRectangle(1, 1, 6, 5, 0x336699, 1);
  KitDrawRectangle(3, 3, 22, 15, 0xFF0000, 0);
  KitSetBlendMode(1, 255);
}

struct Case {
  const char* name;
  int frames;
  std::function<void(Scene&, int frame)> draw;  // the draws (and changes) before present `frame`
};

const Case kCases[] = {
    {"the same frame, a moved sprite, then the same again", 8,
     [](Scene& s, int f) { FullFrame(s, f == 3 ? 6 : 4, 180); }},
    {"opacity, filter and rule change between frames", 8,
     [](Scene& s, int f) {
       KitSetFilterMode(f >= 4 ? 1 : 0);
       if (f == 6) KitSetRuleBlend(s.g[3], 100, 40);
       if (f == 7) KitSetRuleBlend(s.g[3], 100, 41);
       FullFrame(s, 4, f == 2 ? 90 : 180);
       KitSetRuleBlend(0, 0, 0);
     }},
    {"a drawn graph's pixels change under the same handle", 6,
     [](Scene& s, int f) {
       FullFrame(s, 4, 180);
       // Later frames draw the capture target, which a capture of this frame refills.
       KitDrawGraph(14, 8, s.g[4], 0);
       if (f == 2) KitCaptureScreenToGraph(0, 0, 8, 6, s.g[4], 0);
     }},
    {"a graph goes and another takes its place", 6,
     [](Scene& s, int f) {
       if (f == 3) {
         KitDeleteGraph(s.g[1]);
         s.g[1] = MakeGraph(8, 6, 99, false);
       }
       FullFrame(s, 4, 180);
     }},
    {"a frame with fewer draws, and one with more", 7,
     [](Scene& s, int f) {
       KitClearDrawTarget();
       Background(s);
       if (f != 2) KitDrawGraph(4, 3, s.g[1], 1);
       if (f == 5) KitDrawGraph(9, 3, s.g[2], 0);
     }},
    {"the pixels written by hand within and between frames", 7,
     [](Scene& s, int f) {
       if (f == 4) KitFramebuffer().pixels[0] = 7;  // before the clear: gone with it
       FullFrame(s, 4, 180);
       if (f == 2) KitFramebuffer().pixels[4 * 30] ^= 0x55;
     }},
    {"draws without a clear pile onto the last frame", 6,
     [](Scene& s, int f) {
       if (f == 0 || f == 3) FullFrame(s, 4, 180);
       KitDrawGraph(f, 10, s.g[2], 0);
     }},
    {"a capture of the frame so far, drawn back at once", 6,
     [](Scene& s, int f) {
       FullFrame(s, 4, 180);
       KitCaptureScreenToGraph(10, 6, 18, 12, s.g[4], 0);  // under the last frame's capture
       KitDrawGraph(f == 3 ? 13 : 14, 8, s.g[4], 0);
     }},
    {"a drawn graph deleted, then the frame goes another way", 6,
     [](Scene& s, int f) {
       KitClearDrawTarget();
       Background(s);
       KitDrawGraph(4, 3, s.g[2], 0);
       if (f == 3) {
         KitDeleteGraph(s.g[2]);
         s.g[2] = MakeGraph(6, 5, 5, true);
       }
       KitDrawGraph(f == 3 ? 11 : 12, 3, s.g[1], 1);
     }},
    {"the kit's own text beside a blinking caret, then other text", 7,
     [](Scene& s, int f) {
       FullFrame(s, 4, 180);
       KitDrawText(-2, 1, f < 5 ? "Ab" : "Ac", 0xFFD080);
       if (f % 2 == 0) KitDrawRectangle(20, 2, 22, 14, 0xFFFFFF, 1);
     }},
    {"the frame's clear twice, and nothing drawn at all", 6,
     [](Scene& s, int f) {
       FullFrame(s, 4, 180);
       if (f == 2) KitClearDrawTarget();
       if (f == 4) KitClearDrawTarget();
       if (f == 4) KitDrawGraph(4, 3, s.g[2], 0);
     }},
};

class FrameReuse : public KitTestEnv {
 protected:
  void SetUp() override {
    KitTestEnv::SetUp();
    ASSERT_EQ(KitSetGraphicsMode(kW, kH, 32, 60), 0);
    ASSERT_EQ(KitInit(), 0);
  }
  void TearDown() override {
    KitSetFrameReuse(1);
    KitSetRuleBlend(0, 0, 0);
    KitSetFilterMode(0);
    KitSetBlendMode(0, 255);
    KitEnd();
    KitTestEnv::TearDown();
  }
  // Every presented frame of the case, then the draw target after the last present.
  static std::vector<std::vector<uint8_t>> Play(const Case& c, bool reuse) {
    KitSetFrameReuse(0);  // forget what the last run left on screen
    KitSetFrameReuse(reuse ? 1 : 0);
    KitSetFilterMode(0);
    Scene s;
    s.g = {MakeGraph(kW, kH, 1, true), MakeGraph(8, 6, 2, false), MakeGraph(6, 5, 3, true),
           MakeGraph(kW, kH, 4, true), MakeGraph(8, 6, 5, true)};
    std::vector<std::vector<uint8_t>> shown;
    for (int f = 0; f < c.frames; ++f) {
      c.draw(s, f);
      KitPresent();
      KitFrame p = KitPresentedFrame();
      shown.emplace_back(p.pixels, p.pixels + size_t(p.width) * p.height * 4);
    }
    KitFrame t = KitFramebuffer();
    shown.emplace_back(t.pixels, t.pixels + size_t(t.width) * t.height * 4);
    for (KitHandle g : s.g) KitDeleteGraph(g);
    return shown;
  }
};

TEST_F(FrameReuse, PresentsWhatDrawingEveryFrameWould) {
  for (const Case& c : kCases) {
    const auto drawn = Play(c, false);
    const auto reused = Play(c, true);
    ASSERT_EQ(drawn.size(), reused.size());
    for (size_t f = 0; f < drawn.size(); ++f)
      EXPECT_TRUE(drawn[f] == reused[f]) << c.name << ": frame " << f;
    // The case shows more than one picture, so a frame left undrawn by mistake would show.
    bool varies = false;
    for (size_t f = 1; f + 1 < drawn.size(); ++f) varies = varies || drawn[f] != drawn[0];
    EXPECT_TRUE(varies) << c.name;
  }
}

// A name entry at rest: its text stands still while the caret blinks beside it. Only the caret's
// box changes, so only that box is compared, drawn and shown anew.
TEST_F(FrameReuse, TheKitsTextStandsStillBesideABlinkingCaret) {
  Scene s;
  s.g = {MakeGraph(kW, kH, 1, true)};
  auto draw = [&](bool caret) {
    KitClearDrawTarget();
    Background(s);
    KitDrawText(0, 0, "Ab", 0xFFFFFF);
    if (caret) KitDrawRectangle(20, 2, 22, 14, 0xFFFFFF, 1);
  };
  draw(true);
  KitPresent();
  draw(true);
  KitPresent();
  draw(false);
  const KitFrameChange c = KitDrawTargetFinishFrame();
  EXPECT_TRUE(c.drawn);
  EXPECT_TRUE(c.fromList);
  EXPECT_EQ(c.x0, 20);
  EXPECT_EQ(c.y0, 2);
  EXPECT_EQ(c.x1, 22);
  EXPECT_EQ(c.y1, 14);
  KitDeleteGraph(s.g[0]);
}

}  // namespace
