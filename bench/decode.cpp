// Decoding picture entries and JPEG pictures of 800 x 600, in megapixels a second.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "archive/Picture.h"
#include "archive/PictureWriter.h"

namespace {

constexpr int kW = 800, kH = 600;

// Smooth gradients with some noise and flat areas, like a painted background.
std::vector<uint8_t> Scene() {
  std::vector<uint8_t> p(size_t(kW) * kH * 4);
  std::mt19937 rng(5);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* q = &p[(size_t(y) * kW + x) * 4];
      bool flat = y < kH / 4;
      q[0] = uint8_t(flat ? 90 : x / 4 + (rng() & 3));
      q[1] = uint8_t(flat ? 120 : y / 3);
      q[2] = uint8_t(flat ? 200 : (x + y) / 6);
      q[3] = 255;
    }
  return p;
}

void BM_DecodeEntry(benchmark::State& state) {
  std::vector<uint8_t> scene = Scene();
  std::vector<uint8_t> entry = EncodeArchiveImage(scene.data(), kW, kH, uint8_t(state.range(0)));
  for (auto _ : state) {
    DecodedPicture p;
    benchmark::DoNotOptimize(DecodeArchiveImageBytes(entry.data(), entry.size(), &p));
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(kW) * kH / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ratio"] = double(entry.size()) / double(scene.size());
}
BENCHMARK(BM_DecodeEntry)->Arg(0x00)->Arg(0x40)->Arg(0x80)->Arg(0xC0);

void BM_DecodeJpeg(benchmark::State& state) {
  std::vector<uint8_t> scene = Scene();
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = kW;
  cinfo.image_height = kH;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRA;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = &scene[size_t(cinfo.next_scanline) * kW * 4];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> jpeg(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  for (auto _ : state) {
    DecodedPicture p;
    benchmark::DoNotOptimize(DecodeJpegImageBytes(jpeg.data(), jpeg.size(), &p));
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(kW) * kH / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeJpeg);

}  // namespace
