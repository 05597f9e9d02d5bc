// Png.cpp -- screenshots: the last presented frame written as an RGB PNG with libpng.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kit/FileWrite.h"
#include "kit/Kit.h"

// libpng reports errors by longjmp, so nothing with a destructor lives inside the jump range.
static int WritePng(FILE* f, const KitFrame& frame, const std::vector<uint8_t>& rgb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return -1;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return -1;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return -1;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width),
               static_cast<png_uint_32>(frame.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y)
    png_write_row(png, rgb.data() + static_cast<size_t>(y) * frame.width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return 0;
}

int KitSavePresentedFramePng(const std::string& diskPath) {
  KitFrame frame = KitPresentedFrame();
  if (!frame.pixels || frame.width < 1 || frame.height < 1) return -1;
  std::vector<uint8_t> rgb(static_cast<size_t>(frame.width) * frame.height * 3);
  for (size_t i = 0, n = static_cast<size_t>(frame.width) * frame.height; i < n; ++i) {
    rgb[i * 3 + 0] = frame.pixels[i * 4 + 2];
    rgb[i * 3 + 1] = frame.pixels[i * 4 + 1];
    rgb[i * 3 + 2] = frame.pixels[i * 4 + 0];
  }
  // Encoded in memory, then written whole: a failed shot leaves an older file as it was.
  char* bytes = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&bytes, &size);
  if (!f) return -1;
  int r = WritePng(f, frame, rgb);
  if (std::fclose(f) != 0) r = -1;
  if (r == 0 && !KitReplaceFile(diskPath, {{bytes, size}})) r = -1;
  std::free(bytes);
  return r;
}
