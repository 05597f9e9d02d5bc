// Fit.h -- how the framebuffer is fitted into the window, and the way back for the mouse.
// The picture keeps its shape: it is scaled to the largest size that fits below the menu strip
// and centred, leaving bars on two sides when the window's shape differs.
#pragma once
#include <cstdint>

struct KitFitRect {
  int x, y, w, h;  // where the framebuffer lands, in window pixels
};

// Fit of an fbW x fbH framebuffer into a winW x winH window whose top menuHeight pixels are taken.
KitFitRect KitFitFramebuffer(int winW, int winH, int menuHeight, int fbW, int fbH);
// The framebuffer pixel under window pixel (wx, wy); outside the fit it lies outside the framebuffer.
void KitWindowToFramebuffer(const KitFitRect& fit, int fbW, int fbH, int wx, int wy, int* fx,
                            int* fy);
// The window pixel whose centre shows framebuffer pixel (fx, fy) (for moving the cursor).
void KitFramebufferToWindow(const KitFitRect& fit, int fbW, int fbH, int fx, int fy, int* wx,
                            int* wy);
// Scales an fbW x fbH framebuffer of 32-bit pixels to the fit's size with linear filtering and
// writes the window pixels of box (window pixels; only its part inside the fit) to dst, where the
// window's row y begins at dst + y x pitch bytes. The fourth byte is written opaque. A window
// pixel depends only on its own place, so a box redrawn is exactly that part of the whole picture.
void KitScaleToWindow(const uint32_t* fb, int fbW, int fbH, const KitFitRect& fit, const KitFitRect& box,
                      uint8_t* dst, int pitch);
