// PixelWords.h -- the memory of pictures' pixels (B,G,R,A words), as the renderer's pictures and
// the movies' frames hold them. A picture of a few megabytes takes whole huge pages where the
// system gives them: its first writes then fault once every 2 MB instead of once every 4 KB. A
// game-sized picture (1280 x 720, 3.7 MB) faults twice instead of 900 times, and a new one costs
// well under a millisecond where each fault is dear (a virtual machine: some 40 us each), so a
// screen that makes several at its opening shows at once without pictures made ahead and held.
#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

template <class T>
struct KitPictureAllocator {
  using value_type = T;
  KitPictureAllocator() = default;
  template <class U>
  KitPictureAllocator(const KitPictureAllocator<U>&) {}

  static constexpr size_t kHugePage = size_t{2} << 20;

  // n values' bytes rounded up to huge pages, when that adds at most a quarter; else 0.
  static size_t HugeBytes(size_t n) {
    if (n > (SIZE_MAX / 2) / sizeof(T)) return 0;
    const size_t bytes = n * sizeof(T);
    const size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    return whole - bytes <= bytes / 4 ? whole : 0;
  }

  T* allocate(size_t n) {
    const size_t huge = HugeBytes(n);
    if (huge == 0) return std::allocator<T>().allocate(n);
    void* p = ::operator new(huge, std::align_val_t{kHugePage});
    madvise(p, huge, MADV_HUGEPAGE);  // a hint: without it the pages are small, nothing else changes
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) {
    const size_t huge = HugeBytes(n);
    if (huge == 0) return std::allocator<T>().deallocate(p, n);
    ::operator delete(p, std::align_val_t{kHugePage});
  }
  template <class U>
  bool operator==(const KitPictureAllocator<U>&) const {
    return true;
  }
};

// A picture's pixels.
using KitPixelWords = std::vector<uint32_t, KitPictureAllocator<uint32_t>>;
