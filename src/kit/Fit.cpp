// Fit.cpp -- framebuffer-to-window fit and its inverse.
#include "kit/Fit.h"

#include <algorithm>
#include <cmath>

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
