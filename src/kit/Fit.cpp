// Fit.cpp -- framebuffer-to-window fit and its inverse.
#include "kit/Fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

KitFitRect KitFitFramebuffer(int winW, int winH, int menuHeight, int fbW, int fbH) {
  int areaH = winH - std::max(menuHeight, 0);
  if (winW < 1 || areaH < 1 || fbW < 1 || fbH < 1) return {0, std::max(menuHeight, 0), fbW, fbH};
  double s = std::min(static_cast<double>(winW) / fbW, static_cast<double>(areaH) / fbH);
  int w = std::max(1, static_cast<int>(std::lround(fbW * s)));
  int h = std::max(1, static_cast<int>(std::lround(fbH * s)));
  w = std::min(w, winW);
  h = std::min(h, areaH);
  return {(winW - w) / 2, menuHeight + (areaH - h) / 2, w, h};
}

// A window pixel covers [wx, wx + 1); its centre decides which framebuffer pixel it shows.
void KitWindowToFramebuffer(const KitFitRect& fit, int fbW, int fbH, int wx, int wy, int* fx,
                            int* fy) {
  *fx = static_cast<int>(std::floor((wx - fit.x + 0.5) * fbW / fit.w));
  *fy = static_cast<int>(std::floor((wy - fit.y + 0.5) * fbH / fit.h));
}

void KitFramebufferToWindow(const KitFitRect& fit, int fbW, int fbH, int fx, int fy, int* wx,
                            int* wy) {
  *wx = fit.x + static_cast<int>(std::floor((fx + 0.5) * fit.w / fbW));
  *wy = fit.y + static_cast<int>(std::floor((fy + 0.5) * fit.h / fbH));
}

// [SECTION] Scaling to the window

namespace {

// The two framebuffer pixels window pixel i of n samples across size pixels, and the weight of
// the second in 256ths: its centre maps to (i + 1/2) x size / n - 1/2, kept inside the picture.
struct Tap {
  int i0, i1;
  uint32_t w;
};

Tap TapAt(int i, int n, int size) {
  int64_t p = (2 * int64_t(i) + 1) * size * 256 / (2 * int64_t(n)) - 128;  // 24.8 fixed point
  if (p < 0) p = 0;
  int i0 = static_cast<int>(p >> 8);
  uint32_t w = static_cast<uint32_t>(p & 0xFF);
  if (i0 >= size - 1) {
    i0 = size - 1;
    w = 0;
  }
  return {i0, std::min(i0 + 1, size - 1), w};
}

// Each byte c = (a x (256 - w) + b x w) / 256, bytes 0 and 2, then 1 and 3, two at a time in
// 16-bit lanes (a lane holds at most 255 x 256, so none overflows into the next).
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t v = 256 - w;
  const uint32_t rb = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  const uint32_t ag = (((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
  return rb | ag;
}

}  // namespace

void KitScaleToWindow(const uint32_t* fb, int fbW, int fbH, const KitFitRect& fit, const KitFitRect& box,
                      uint8_t* dst, int pitch) {
  if (!fb || !dst || fbW < 1 || fbH < 1 || fit.w < 1 || fit.h < 1) return;
  const int x0 = std::max(box.x, fit.x), x1 = std::min(box.x + box.w, fit.x + fit.w);
  const int y0 = std::max(box.y, fit.y), y1 = std::min(box.y + box.h, fit.y + fit.h);
  if (x0 >= x1 || y0 >= y1) return;
  if (fit.w == fbW && fit.h == fbH) {
    // At one to one every tap falls on a pixel whole: the frame's words, made opaque.
    for (int y = y0; y < y1; ++y) {
      const uint32_t* in = fb + static_cast<size_t>(y - fit.y) * fbW + (x0 - fit.x);
      uint32_t* out = reinterpret_cast<uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * pitch) + x0;
      for (int i = 0; i < x1 - x0; ++i) out[i] = in[i] | 0xFF000000u;
    }
    return;
  }
  std::vector<Tap> cols(static_cast<size_t>(x1 - x0));
  for (int x = x0; x < x1; ++x) cols[static_cast<size_t>(x - x0)] = TapAt(x - fit.x, fit.w, fbW);
  for (int y = y0; y < y1; ++y) {
    const Tap row = TapAt(y - fit.y, fit.h, fbH);
    const uint32_t* top = fb + static_cast<size_t>(row.i0) * fbW;
    const uint32_t* bottom = fb + static_cast<size_t>(row.i1) * fbW;
    uint32_t* out = reinterpret_cast<uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * pitch) + x0;
    for (size_t i = 0; i < cols.size(); ++i) {
      const Tap& c = cols[i];
      out[i] = Lerp(Lerp(top[c.i0], top[c.i1], c.w), Lerp(bottom[c.i0], bottom[c.i1], c.w), row.w) | 0xFF000000u;
    }
  }
}
