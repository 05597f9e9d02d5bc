// Decoding picture entries and JPEG pictures, in megapixels a second.
//
// Pictures: "scene" (800 x 600, gradients with a little noise and a flat band), "painted"
// (1280 x 720, drawn like the sample game's backgrounds: a sky gradient, flat shapes, stars) and
// "photo" (1280 x 720, shapes at several scales with grain, as a camera gives). With
// TOLV_BENCH_GAME=<a built game folder> the game's own backgrounds (BG_DUSK, BG_NIGHT, BG_STORM)
// are decoded too.
//
// JPEG: ours (into a soft image, as the engine loads) beside libjpeg-turbo run directly (rows
// straight into a buffer kept between runs, as its own benchmark does), same picture, same run;
// compare their Mpixel/s. Run with --benchmark_repetitions and random interleaving.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "archive/File.h"
#include "archive/Picture.h"
#include "archive/PictureWriter.h"
#include "kit/Draw.h"

namespace {

struct Picture {
  const char* name;
  int width, height;
  std::vector<uint8_t> bgra;
};

// Smooth gradients with some noise and flat areas, like a painted background.
Picture Scene() {
  constexpr int w = 800, h = 600;
  Picture pic{"scene", w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  std::mt19937 rng(5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &pic.bgra[(size_t(y) * w + x) * 4];
      bool flat = y < h / 4;
      q[0] = uint8_t(flat ? 90 : x / 4 + (rng() & 3));
      q[1] = uint8_t(flat ? 120 : y / 3);
      q[2] = uint8_t(flat ? 200 : (x + y) / 6);
      q[3] = 255;
    }
  return pic;
}

// A dusk sky (one colour a row), a flat sea, a dark tower and scattered stars.
Picture Painted() {
  constexpr int w = 1280, h = 720, horizon = 564;
  Picture pic{"painted", w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &pic.bgra[(size_t(y) * w + x) * 4];
      int t = std::min(y, horizon);
      q[0] = uint8_t(0x5a + (0x7a - 0x5a) * t / horizon);
      q[1] = uint8_t(0xa6 + (0x3f - 0xa6) * t / horizon);
      q[2] = uint8_t(0xf2 + (0x5b - 0xf2) * t / horizon);
      if (y >= horizon) q[0] = 0x3a, q[1] = 0x20, q[2] = 0x10;
      int half = 45 + (y - 180) * 29 / 384;  // the tower widens downwards
      if (y >= 180 && y < horizon && x >= 640 - half && x < 640 + half) q[0] = 0x24, q[1] = 0x1a, q[2] = 0x1b;
      q[3] = 255;
    }
  std::mt19937 rng(12345);
  for (int k = 0; k < 140; ++k) {
    uint8_t* q = &pic.bgra[(size_t(rng() % 504) * w + rng() % w) * 4];
    q[0] = 0xff, q[1] = 0xec, q[2] = 0xe8;
  }
  return pic;
}

// Shapes at three scales (bilinear value noise), a light gradient and grain of +-2.
Picture Photo() {
  constexpr int w = 1280, h = 720;
  Picture pic{"photo", w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  std::mt19937 rng(11);
  std::vector<float> sum(size_t(w) * h * 3, 0.0f);
  for (auto [cell, amplitude] : {std::pair{160, 90.0f}, {40, 40.0f}, {10, 16.0f}}) {
    int gw = w / cell + 2, gh = h / cell + 2;
    std::vector<float> grid(size_t(gw) * gh * 3);
    for (float& v : grid) v = float(rng() % 1000) / 1000.0f * amplitude;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int gx = x / cell, gy = y / cell;
        float fx = float(x % cell) / float(cell), fy = float(y % cell) / float(cell);
        for (int c = 0; c < 3; ++c) {
          auto at = [&](int i, int j) { return grid[(size_t(j) * gw + i) * 3 + c]; };
          float top = at(gx, gy) + (at(gx + 1, gy) - at(gx, gy)) * fx;
          float bottom = at(gx, gy + 1) + (at(gx + 1, gy + 1) - at(gx, gy + 1)) * fx;
          sum[(size_t(y) * w + x) * 3 + c] += top + (bottom - top) * fy;
        }
      }
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        float v = c == 3 ? 255.0f : sum[(size_t(y) * w + x) * 3 + c] + float(y) / 12.0f + float(int(rng() % 5) - 2);
        pic.bgra[(size_t(y) * w + x) * 4 + c] = uint8_t(std::clamp(v, 0.0f, 255.0f));
      }
  return pic;
}

// The sample game's backgrounds, read from the game folder TOLV_BENCH_GAME names (once, when first
// asked: the archive reader is ready only after start-up).
constexpr const char* kGameBackgrounds[] = {"BG_DUSK", "BG_NIGHT", "BG_STORM"};

const std::vector<uint8_t>& GameEntry(size_t index) {
  static const std::vector<std::vector<uint8_t>> entries = [] {
    std::vector<std::vector<uint8_t>> out(std::size(kGameBackgrounds));
    const char* folder = std::getenv("TOLV_BENCH_GAME");
    if (!folder || chdir(folder) != 0 || LoadArchiveDirectories() != 0) return out;
    for (size_t i = 0; i < out.size(); ++i) {
      ArchiveHit hit;
      if (!FindPictureEntry(kGameBackgrounds[i], &hit) || !ReadArchiveEntry(hit, out[i]) ||
          out[i].size() < kPictureHeaderSize)
        out[i].clear();
    }
    return out;
  }();
  return entries[index];
}

const std::vector<Picture>& Pictures() {
  static const std::vector<Picture> pictures = {Scene(), Painted(), Photo()};
  return pictures;
}

void SetRate(benchmark::State& state, int width, int height) {
  state.counters["Mpixel/s"] = benchmark::Counter(double(width) * height / 1e6 * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

// Into a new soft image, as the engine loads a picture.
void DecodeEntry(benchmark::State& state, const std::vector<uint8_t>& entry, int width, int height) {
  for (auto _ : state) {
    KitHandle image = DecodeArchiveImage(entry.data(), entry.size());
    if (image < 0) return state.SkipWithError("refused");
    KitDeleteSoftImage(image);
  }
  SetRate(state, width, height);
}

void BM_DecodeEntry(benchmark::State& state, size_t picture, uint8_t stages) {
  const Picture& p = Pictures()[picture];
  std::vector<uint8_t> entry = EncodeArchiveImage(p.bgra.data(), p.width, p.height, stages);
  state.counters["ratio"] = double(entry.size()) / double(p.bgra.size());
  DecodeEntry(state, entry, p.width, p.height);
}

// The part of every decode that is not decoding: the kit's new soft image (zero-filled) of the
// picture's size, and its deletion.
void BM_NewSoftImage(benchmark::State& state, size_t picture) {
  const Picture& p = Pictures()[picture];
  for (auto _ : state) KitDeleteSoftImage(KitCreateSoftImage(p.width, p.height));
  SetRate(state, p.width, p.height);
}

std::vector<uint8_t> EncodeJpeg(const Picture& p) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(p.width);
  cinfo.image_height = JDIMENSION(p.height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRA;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(&p.bgra[size_t(cinfo.next_scanline) * p.width * 4]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> jpeg(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return jpeg;
}

void BM_DecodeJpeg(benchmark::State& state, size_t picture) {
  const Picture& p = Pictures()[picture];
  std::vector<uint8_t> jpeg = EncodeJpeg(p);
  for (auto _ : state) {
    KitHandle image = DecodeJpegImage(jpeg.data(), jpeg.size());
    if (image < 0) return state.SkipWithError("refused");
    KitDeleteSoftImage(image);
  }
  SetRate(state, p.width, p.height);
}

// libjpeg-turbo alone: all rows offered at each call, B,G,R,A out, one buffer for every run.
void BM_DecodeJpegReference(benchmark::State& state, size_t picture) {
  const Picture& p = Pictures()[picture];
  std::vector<uint8_t> jpeg = EncodeJpeg(p);
  std::vector<uint8_t> pixels(p.bgra.size());
  std::vector<JSAMPROW> rows(size_t(p.height));
  for (int y = 0; y < p.height; ++y) rows[size_t(y)] = pixels.data() + size_t(y) * p.width * 4;
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height)
      jpeg_read_scanlines(&cinfo, rows.data() + cinfo.output_scanline, cinfo.output_height - cinfo.output_scanline);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels.data());
  }
  SetRate(state, p.width, p.height);
}

const bool kRegistered = [] {
  for (size_t i = 0; i < 3; ++i) {
    const std::string name = Pictures()[i].name;
    for (uint8_t stages : {uint8_t(0x00), uint8_t(0x40), uint8_t(0x80), uint8_t(0xC0)})
      benchmark::RegisterBenchmark(("BM_DecodeEntry/" + name + "/" + std::to_string(stages)).c_str(),
                                   BM_DecodeEntry, i, stages);
    benchmark::RegisterBenchmark(("BM_NewSoftImage/" + name).c_str(), BM_NewSoftImage, i);
    benchmark::RegisterBenchmark(("BM_DecodeJpeg/" + name).c_str(), BM_DecodeJpeg, i);
    benchmark::RegisterBenchmark(("BM_DecodeJpegReference/" + name).c_str(), BM_DecodeJpegReference, i);
  }
  if (std::getenv("TOLV_BENCH_GAME"))
    for (size_t i = 0; i < std::size(kGameBackgrounds); ++i)
      benchmark::RegisterBenchmark((std::string("BM_DecodeEntry/game/") + kGameBackgrounds[i]).c_str(),
                                   [i](benchmark::State& state) {
                                     const std::vector<uint8_t>& entry = GameEntry(i);
                                     if (entry.empty()) return state.SkipWithError("no such game picture");
                                     DecodeEntry(state, entry, entry[12] | entry[13] << 8, entry[14] | entry[15] << 8);
                                   });
  return true;
}();

}  // namespace
