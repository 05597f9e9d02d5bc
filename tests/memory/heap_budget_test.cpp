// The heap the sample game needs: played headless in this process to its first page and on to an
// open save screen, with its glyph cache. Every allocation of the program goes through the global
// operator new, replaced here to count the live bytes and their peak; a whole-file buffer (the
// glyph cache is 26 MB) or spare full-screen pictures (3.7 MB each) made on the way go over the
// budget. Nothing here is timed.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "../fixtures/Sandbox.h"
#include "../fixtures/SampleGame.h"
#include "core/Global.h"
#include "game/Init_state.h"
#include "game/Main.h"
#include "game/Main_state.h"
#include "game/Init.h"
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

// The most the heap may grow by, from before the game starts to its save screen open: what the
// game needs (about 9 MB), with room for small changes but not for one more full-screen picture.
constexpr size_t kHeapBudget = 12u << 20;

// Plays root/game with the input until `done` says so or `frames` have passed; the frames played.
template <typename Done>
int Play(const fs::path& root, const std::string& input, int frames, Done done) {
  std::string error;
  EXPECT_TRUE(KitHeadlessSetInput(input, &error)) << error;
  const fs::path start = fs::current_path();
  int played = 0;
  KitHeadlessSetPresentHook([&](int frame) {
    played = frame + 1;
    if (played >= frames || done()) gQuitRequested = 1;
  });
  gTakeInstanceLock = false;
  gGameDirOverride = (root / "game").string();
  gQuitRequested = 0;
  ProgramMain("");
  ResetEngineState();
  KitHeadlessSetPresentHook(nullptr);
  gGameDirOverride.clear();
  fs::current_path(start);
  return played;
}

TEST(HeapBudget, FirstPageAndSaveScreen) {
  EngineSandbox sandbox("heap-budget");
  ASSERT_TRUE(sandbox.ok());
  std::string error;
  ASSERT_TRUE(CopySampleGame(sandbox.root() / "game", &error)) << error;
  const fs::path cache = sandbox.root() / "game" / kGlyphCacheFileName;

  // A first play writes the glyph cache (rendered a little each frame), as a player's first start.
  Play(sandbox.root(), "", 20000, [&] { return fs::exists(cache); });
  ASSERT_TRUE(fs::exists(cache)) << "the glyph cache was not written";

  // The first page waits for a click at frame 100; the save screen from the window menu.
  const size_t before = gLive.load();
  gPeak = before;
  bool opened = false;
  int waited = 0;
  Play(sandbox.root(), "100 menu セーブ\n", 300, [&] {
    if (gOverlayScreen == kOverlaySaveLoad) opened = true;
    if (!opened && gWaitReason == kWaitPage) ++waited;
    return opened;
  });
  const size_t grown = gPeak.load() - before;
  ASSERT_GT(waited, 0) << "the first page never waited";
  ASSERT_TRUE(opened) << "the save screen never opened";
  EXPECT_LE(grown, kHeapBudget) << "the heap's peak grew by " << grown << " bytes to the save screen, over the budget of "
                                << kHeapBudget;
  std::printf("heap peak: %zu bytes over the %zu before the game\n", grown, before);
}

}  // namespace
