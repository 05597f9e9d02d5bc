// The heap the sample game needs: played headless in this process to its first page and on to an
// open save screen, with its glyph cache. The engine's own memory (its containers and pictures)
// comes from the global operator new, replaced here to count the live bytes and their peak (the C
// libraries' malloc is not counted); a whole-file buffer (the glyph cache is 26 MB) or a spare
// game-sized picture (3.7 MB) made on the way goes over the budget. Nothing here is timed.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "../fixtures/PlayHere.h"
#include "../fixtures/Sandbox.h"
#include "../fixtures/SampleGame.h"
#include "core/Global.h"
#include "kit/Headless.h"
#include "present/Text.h"

namespace {

// [SECTION] The counted heap

std::atomic<size_t> gLive{0}, gPeak{0};

void* Counted(void* p) {
  if (!p) return nullptr;
  const size_t live = gLive.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  size_t peak = gPeak.load(std::memory_order_relaxed);
  while (live > peak && !gPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return p;
}

void* Allocate(size_t n) {
  void* p = Counted(std::malloc(n == 0 ? 1 : n));
  if (!p) throw std::bad_alloc();
  return p;
}

void* AllocateAligned(size_t n, std::align_val_t a) {
  const size_t align = static_cast<size_t>(a);
  void* p = Counted(std::aligned_alloc(align, (std::max<size_t>(n, 1) + align - 1) / align * align));
  if (!p) throw std::bad_alloc();
  return p;
}

void Release(void* p) {
  if (!p) return;
  gLive.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

// Every form, so that none comes from elsewhere with an allocator of its own.
void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Counted(std::malloc(n == 0 ? 1 : n)); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Counted(std::malloc(n == 0 ? 1 : n)); }
void* operator new(size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(n, a);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept { return operator new(n, a, t); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }

namespace {

namespace fs = std::filesystem;

// [SECTION] The budget

// The most the heap's peak may stand above what it was before the game started: what the game
// needs (13.1 MB to the first page, 27.6 MB to the save screen, whose opening makes five game-sized
// pictures of 4 MB), with room for small changes but not for one more game-sized picture (3.7 MB).
constexpr size_t kFirstPageBudget = 15u << 20;
// The first page of the first game in the process, before any picture freed is there to take
// again (24.7 MB without the glyph cache): nothing made at start for what may never be shown, as
// the debug font's cells (2.4 MB), which take memory only as debug text draws them.
constexpr size_t kFreshFirstPageBudget = 25u << 20;
constexpr size_t kSaveScreenBudget = 29u << 20;

// Plays root/game with the input until `done` (given each frame) says so or `frames` have passed;
// the frames played.
template <typename Done>
int Play(const fs::path& root, const std::string& input, int frames, Done done) {
  std::string error;
  EXPECT_TRUE(KitHeadlessSetInput(input, &error)) << error;
  int played = 0;
  KitHeadlessSetPresentHook([&](int frame) {
    played = frame + 1;
    if (played >= frames || done(frame)) gQuitRequested = 1;
  });
  PlayGameHere(root / "game");
  return played;
}

TEST(HeapBudget, FirstPageAndSaveScreen) {
  EngineSandbox sandbox("heap-budget");
  ASSERT_TRUE(sandbox.ok());
  std::string error;
  ASSERT_TRUE(CopySampleGame(sandbox.root() / "game", &error)) << error;
  const fs::path cache = sandbox.root() / "game" / kGlyphCacheFileName;

  // A first play writes the glyph cache (rendered a little each frame), as a player's first start.
  const size_t beforeAnyGame = gLive.load();
  gPeak = beforeAnyGame;
  size_t freshFirstPage = 0;
  Play(sandbox.root(), "", 20000, [&](int frame) {
    if (frame == 99 && gWaitReason == kWaitPage) freshFirstPage = gPeak.load() - beforeAnyGame;
    return fs::exists(cache);
  });
  ASSERT_TRUE(fs::exists(cache)) << "the glyph cache was not written";
  ASSERT_GT(freshFirstPage, 0u) << "the first game's first page did not wait for a click by frame 99";
  std::printf("the first game's heap peak at its first page: %zu bytes\n", freshFirstPage);
  EXPECT_LE(freshFirstPage, kFreshFirstPageBudget);

  // The first page waits for a click; at frame 100 the save screen opens from the window menu.
  const size_t before = gLive.load();
  gPeak = before;
  size_t firstPage = 0;
  bool opened = false;
  Play(sandbox.root(), "100 menu セーブ\n", 300, [&](int frame) {
    if (frame == 99 && gWaitReason == kWaitPage) firstPage = gPeak.load() - before;
    opened = gOverlayScreen == kOverlaySaveLoad;
    return opened;
  });
  const size_t saveScreen = gPeak.load() - before;
  std::printf("the heap's peak over the %zu bytes before the game: %zu bytes to the first page, %zu to the save screen\n",
              before, firstPage, saveScreen);
  ASSERT_GT(firstPage, 0u) << "the first page did not wait for a click by frame 99";
  ASSERT_TRUE(opened) << "the save screen never opened";
  EXPECT_LE(firstPage, kFirstPageBudget);
  EXPECT_LE(saveScreen, kSaveScreenBudget);
}

}  // namespace
