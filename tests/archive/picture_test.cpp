// Picture entries: hand-written known answers, encoder round trips, corrupt entries, JPEG.
#include <gtest/gtest.h>

#include <algorithm>
#include <jpeglib.h>
#include <png.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/Sandbox.h"
#include "archive/ArchiveWriter.h"
#include "archive/File.h"
#include "archive/Keys.h"
#include "archive/Picture.h"
#include "archive/PictureWriter.h"
#include "kit/Draw.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A header for width x height, 4 bytes a pixel, followed by data.
Bytes Entry(uint8_t flags, int width, int height, const Bytes& data, uint32_t lzSize = 0,
            uint8_t bytesPerPixel = 4) {
  // Sized once and filled: GCC 12 takes an insert after a 16-byte start for an overflow.
  Bytes e(16 + data.size(), 0);
  std::copy(data.begin(), data.end(), e.begin() + 16);
  e[2] = flags;
  e[3] = bytesPerPixel;
  uint32_t n = uint32_t(data.size());
  for (int k = 0; k < 4; ++k) e[4 + k] = uint8_t(n >> (8 * k));
  for (int k = 0; k < 4; ++k) e[8 + k] = uint8_t(lzSize >> (8 * k));
  e[12] = uint8_t(width);
  e[13] = uint8_t(width >> 8);
  e[14] = uint8_t(height);
  e[15] = uint8_t(height >> 8);
  return e;
}

Bytes Decode(const Bytes& entry) {
  DecodedPicture p;
  if (!DecodeArchiveImageBytes(entry.data(), entry.size(), &p)) return {};
  EXPECT_EQ(p.bgra.size(), size_t(p.width) * p.height * 4);
  return p.bgra;
}

Bytes Repeat(Bytes head, size_t count, uint8_t value) {
  head.insert(head.end(), count, value);
  return head;
}

TEST(PictureDecode, KnownAnswers) {
  struct Case {
    const char* what;
    Bytes entry;
    Bytes expected;
  };
  const Case cases[] = {
      {"long token 0xC0 0x00 0xFF: 4096 bytes from distance 1",
       Entry(0, 1025, 1, {0x08, 1, 2, 3, 4, 0xC0, 0x00, 0xFF}), Repeat({1, 2, 3, 4}, 4096, 4)},
      {"token 0x07: ten literal bytes",
       Entry(0, 3, 1, {0x80, 0x07, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"medium token: distance 4, length 4",
       Entry(0, 2, 1, {0x08, 'A', 'B', 'C', 'D', 0x80, 0x31}),
       {'A', 'B', 'C', 'D', 'A', 'B', 'C', 'D'}},
      {"short token: distance 4, length 4; overlapping copy from distance 1, length 3",
       Entry(0, 3, 1, {0x0A, 'A', 'B', 'C', 'D', 0x0E, 'x', 0x01}),
       {'A', 'B', 'C', 'D', 'A', 'B', 'C', 'D', 'x', 'x', 'x', 'x'}},
      {"long token with count 253: 256 bytes", Entry(0, 65, 1, {0x08, 7, 7, 7, 7, 0xC0, 0x00, 0xFD}),
       Repeat({}, 260, 7)},
      {"ninth token takes a new flag byte",
       Entry(0, 3, 1, {0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x80, 0x04, 9, 10}),
       {1, 2, 3, 4, 5, 6, 7, 8, 7, 8, 9, 10}},
      {"run-length 0xA0 0x02: two bytes three times",
       Entry(0x40, 2, 1, {0x00, 0xA0, 0x02, 'x', 'y', 0x01, 'p', 'q'}, 7),
       {'x', 'y', 'x', 'y', 'x', 'y', 'p', 'q'}},
      {"run-length count cut to the units that fit",
       Entry(0x40, 1, 1, {0x00, 0xA0, 0x02, 'x', 'y'}, 4), {'x', 'y', 'x', 'y'}},
      {"run-length unit 3 cut to one unit, then a literal",
       Entry(0x40, 1, 1, {0x00, 0xC0, 0x01, 'a', 'b', 'c', 0x00, 'z'}, 7), {'a', 'b', 'c', 'z'}},
      {"delta: 10,0,0,0,5,0,0,0", Entry(0x80, 2, 1, {0x00, 10, 0, 0, 0, 5, 0, 0, 0}),
       {10, 0, 0, 0, 15, 0, 0, 0}},
      {"delta wraps modulo 256", Entry(0x80, 2, 1, {0x00, 200, 1, 2, 3, 100, 255, 0, 1}),
       {200, 1, 2, 3, 44, 0, 2, 4}},
      {"unknown flag bits are not read", Entry(0x3F, 1, 1, {0x00, 1, 2, 3, 4}), {1, 2, 3, 4}},
      {"a literal run past the output stops at its end",
       Entry(0, 1, 1, {0x80, 0x07, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), {0, 1, 2, 3}},
      {"a back-reference past the output stops at its end",
       Entry(0, 2, 1, {0x40, 9, 0xC0, 0x00, 0xFF}), Repeat({}, 8, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Decode(c.entry), c.expected);
  }
}

TEST(PictureDecode, CorruptEntriesAreRefused) {
  struct Case {
    const char* what;
    Bytes entry;
  };
  Bytes tooLong = Entry(0, 1, 1, {0x00, 1, 2, 3, 4});
  tooLong[4] = 6;  // one byte more than the entry holds
  const Case cases[] = {
      {"shorter than the header", Bytes(15, 0)},
      {"3 bytes per pixel", Entry(0, 1, 1, {0x00, 1, 2, 3, 4}, 0, 3)},
      {"1 byte per pixel", Entry(0, 4, 1, {0x00, 1, 2, 3, 4}, 0, 1)},
      {"0 bytes per pixel", Entry(0, 1, 1, {0x00, 1, 2, 3, 4}, 0, 0)},
      {"zero width", Entry(0, 0, 1, {0x00, 1, 2, 3, 4})},
      {"zero height", Entry(0, 1, 0, {0x00, 1, 2, 3, 4})},
      {"65535 x 65535 pixels", Entry(0, 65535, 65535, {0x00, 1, 2, 3, 4})},
      {"compressed size past the entry", tooLong},
      {"data ends before the output is full", Entry(0, 2, 1, {0x00, 1, 2, 3, 4})},
      {"data ends inside a literal run", Entry(0, 3, 1, {0x80, 0x07, 0, 1, 2})},
      {"data ends inside a token", Entry(0, 2, 1, {0x10, 1, 2, 3, 0xC0, 0x00})},
      {"data ends before a flag byte", Entry(0, 3, 1, {0x00, 1, 2, 3, 4, 5, 6, 7, 8})},
      {"short distance before the start", Entry(0, 1, 1, {0x80, 0x04})},
      {"medium distance before the start", Entry(0, 2, 1, {0x10, 1, 2, 3, 0x80, 0x31})},
      {"long distance before the start", Entry(0, 2, 1, {0x40, 1, 0xC0, 0x01, 0x00})},
      {"run-length data ends early", Entry(0x40, 2, 1, {0x00, 0xA0, 0x02, 'x'}, 3)},
      {"run-length literal ends early", Entry(0x40, 2, 1, {0x00, 0x07, 'x', 'y'}, 3)},
      {"LZ size 0 with run-length", Entry(0x40, 1, 1, {0x00, 0x03, 1, 2, 3, 4}, 0)},
      {"LZ size far beyond the picture", Entry(0x40, 1, 1, {0x00, 0x03, 1, 2, 3, 4}, 0xFFFFFFFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodedPicture p;
    EXPECT_FALSE(DecodeArchiveImageBytes(c.entry.data(), c.entry.size(), &p));
    EXPECT_EQ(DecodeArchiveImage(c.entry.data(), c.entry.size()), -1);
  }
  EXPECT_EQ(DecodeArchiveImage(nullptr, 0), -1);
}

// An LZ stream written token by token beside the bytes it stands for (copied one at a time, as
// the format defines a back-reference), for streams that reach every copy path of the decoder.
struct LzStream {
  enum Form { kShort, kMedium, kLong };
  Bytes bytes, output;
  size_t flagPos = 0;
  int bitsLeft = 0;
  void Flag(bool coded) {
    if (bitsLeft == 0) {
      flagPos = bytes.size();
      bytes.push_back(0);
      bitsLeft = 8;
    }
    --bitsLeft;
    if (coded) bytes[flagPos] |= uint8_t(1u << bitsLeft);
  }
  // `count` literal bytes of a pattern no back-reference repeats by chance.
  LzStream& Literals(size_t count) {
    for (size_t k = 0; k < count; ++k) {
      uint8_t b = uint8_t(output.size() * 7 + output.size() / 251);
      Flag(false);
      bytes.push_back(b);
      output.push_back(b);
    }
    return *this;
  }
  LzStream& LiteralRun(size_t count) {  // 9..40
    Flag(true);
    bytes.push_back(uint8_t((count - 9) << 2 | 3));
    for (size_t k = 0; k < count; ++k) {
      uint8_t b = uint8_t(output.size() * 13 + 5);
      bytes.push_back(b);
      output.push_back(b);
    }
    return *this;
  }
  // A back-reference; for the long form, `length` 256, 1024 and 4096 take their own codes.
  LzStream& Match(Form form, size_t distance, size_t length) {
    size_t d = distance - 1;
    Flag(true);
    if (form == kShort) {
      bytes.push_back(uint8_t(d << 2 | (length - 2)));
    } else if (form == kMedium) {
      bytes.push_back(uint8_t(0x80 | d >> 4));
      bytes.push_back(uint8_t((d & 15) << 4 | (length - 3)));
    } else {
      bytes.push_back(uint8_t(0xC0 | d >> 8));
      bytes.push_back(uint8_t(d & 255));
      bytes.push_back(uint8_t(length == 4096 ? 255 : length == 1024 ? 254 : length == 256 ? 253 : length - 3));
    }
    for (size_t k = 0; k < length; ++k) output.push_back(output[output.size() - distance]);
    return *this;
  }
};

// LZ streams decoded against the bytes they stand for: back-references of every short distance
// (the copies that repeat their own output) and of the longest ones, in each form, each with
// 80 literal bytes after it (the word-at-a-time copies) and ending exactly at the output's end
// (the exact copies); literal stretches of every length between coded tokens; and every stream
// cut short by one byte is refused.
TEST(PictureDecode, LzStreamsDecodeToTheirBytes) {
  struct Form {
    LzStream::Form form;
    size_t maxDistance;
    std::vector<size_t> lengths;
  };
  const Form forms[] = {
      {LzStream::kShort, 32, {2, 3, 4}},
      {LzStream::kMedium, 1024, {3, 8, 16, 17, 18}},
      {LzStream::kLong, 16384, {3, 16, 17, 100, 255, 256, 1024, 4096}},
  };
  std::vector<size_t> distances;
  for (size_t d = 1; d <= 33; ++d) distances.push_back(d);
  for (size_t d : {63, 64, 65, 1024, 4097, 16384}) distances.push_back(d);

  // Decodes `stream` as a picture (padded in front to whole pixels) and compares; then cut short.
  auto check = [](LzStream stream, size_t tail, const std::string& what, bool cut) {
    SCOPED_TRACE(what);
    stream.Literals(tail);
    Bytes entry = Entry(0, int(stream.output.size() / 4), 1, stream.bytes);
    ASSERT_EQ(Decode(entry), stream.output);
    if (!cut) return;
    Bytes shorter = stream.bytes;
    shorter.pop_back();
    DecodedPicture p;
    Bytes bad = Entry(0, int(stream.output.size() / 4), 1, shorter);
    EXPECT_FALSE(DecodeArchiveImageBytes(bad.data(), bad.size(), &p));
  };
  for (const Form& f : forms)
    for (size_t distance : distances) {
      if (distance > f.maxDistance) continue;
      for (size_t length : f.lengths)
        for (size_t tail : {size_t(80), size_t(0)}) {
          // Enough literal bytes before it (at least 40, and whole pixels in all).
          size_t head = std::max<size_t>(distance, 40);
          head += (4 - (head + length + tail) % 4) % 4;
          LzStream s;
          for (size_t left = head; left > 0;) {
            size_t n = left >= 9 ? std::min<size_t>(left, 40) : left;
            n >= 9 ? s.LiteralRun(n) : s.Literals(n);
            left -= n;
          }
          s.Match(f.form, distance, length);
          check(s, tail, testing::PrintToString(std::tuple(int(f.form), distance, length, tail)), tail == 0);
        }
    }
  // Literal stretches of 1..17 bytes between back-references, then 0..11 literal bytes to the end.
  for (size_t stretch = 1; stretch <= 17; ++stretch)
    for (size_t last = 0; last < 12; ++last) {
      LzStream s;
      s.LiteralRun(40).LiteralRun(40);
      for (int k = 0; k < 12; ++k) s.Literals(stretch).Match(LzStream::kMedium, 20 + k, 3 + k % 4);
      s.Literals((4 - (s.output.size() + last) % 4) % 4);
      check(s, last, "stretch " + std::to_string(stretch) + " last " + std::to_string(last), true);
    }
}

// Every cut of a valid stream is refused without reading past it (the sanitizers watch).
TEST(PictureDecode, TruncatedStreamsAreRefused) {
  LzStream s;
  s.LiteralRun(40).Literals(30).Match(LzStream::kShort, 3, 4).Match(LzStream::kLong, 50, 4096);
  s.Literals(5).Match(LzStream::kMedium, 17, 18).LiteralRun(33).Match(LzStream::kShort, 16, 2);
  s.Literals(100).Match(LzStream::kLong, 1, 255).LiteralRun(9);
  s.Literals((4 - s.output.size() % 4) % 4);
  int width = int(s.output.size() / 4);
  ASSERT_EQ(Decode(Entry(0, width, 1, s.bytes)), s.output);
  for (size_t cut = 0; cut < s.bytes.size(); ++cut) {
    Bytes entry = Entry(0, width, 1, Bytes(s.bytes.begin(), s.bytes.begin() + cut));
    DecodedPicture p;
    ASSERT_FALSE(DecodeArchiveImageBytes(entry.data(), entry.size(), &p)) << "cut at " << cut;
  }
}

// The run-length stage's copies: units of 1..4 bytes repeated across the 16-byte steps, and
// stretches of 1..128 bytes as they are, with room after them and ending at the output's end;
// with and without the delta stage after it (which follows the run-length output in stretches).
TEST(PictureDecode, RunLengthStreamsDecodeToTheirBytes) {
  for (size_t unit = 1; unit <= 4; ++unit)
    for (size_t count : {1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 33, 100, 8192})
      for (size_t stretch : {1, 15, 16, 17, 127, 128})
        for (bool roomAfter : {true, false}) {
          SCOPED_TRACE(testing::Message() << unit << " x " << count << ", " << stretch << ", " << roomAfter);
          Bytes rle, expected;
          auto asIs = [&](size_t n) {
            for (size_t done = 0; done < n;) {
              size_t m = std::min<size_t>(n - done, 128);
              rle.push_back(uint8_t(m - 1));
              for (size_t k = 0; k < m; ++k, ++done) {
                rle.push_back(uint8_t(expected.size() * 11 + 3));
                expected.push_back(rle.back());
              }
            }
          };
          asIs(200);
          rle.push_back(uint8_t(0x80 | (unit - 1) << 5 | (count - 1) >> 8));
          rle.push_back(uint8_t((count - 1) & 255));
          for (size_t k = 0; k < unit; ++k) rle.push_back(uint8_t(0xA0 + k));
          for (size_t k = 0; k < count * unit; ++k) expected.push_back(uint8_t(0xA0 + k % unit));
          asIs(stretch);
          asIs(roomAfter ? 300 : 0);
          asIs((4 - expected.size() % 4) % 4);
          // The LZ stage holds the run-length bytes as literal bytes, eight behind each flag byte.
          Bytes lz;
          for (size_t k = 0; k < rle.size(); ++k) {
            if (k % 8 == 0) lz.push_back(0);
            lz.push_back(rle[k]);
          }
          Bytes entry = Entry(0x40, int(expected.size() / 4), 1, lz, uint32_t(rle.size()));
          ASSERT_EQ(Decode(entry), expected);
          entry[2] = 0xC0;
          for (size_t i = 4; i < expected.size(); ++i) expected[i] = uint8_t(expected[i] + expected[i - 4]);
          ASSERT_EQ(Decode(entry), expected);
        }
}

// The run-length stage may need three bytes for each byte it writes (a run of one byte is a control,
// a count and the byte), and a last literal control may hold 128 bytes of which one is written: an
// LZ target that large is the most a stream can need, and one byte more is refused.
TEST(PictureDecode, RunLengthStreamsOfShortRunsAreAccepted) {
  for (int width : {1, 3, 64}) {
    SCOPED_TRACE(width);
    Bytes rle, expected;
    for (int k = 0; k < width * 4 - 1; ++k) {
      rle.insert(rle.end(), {0x80, 0x00, uint8_t(k * 7 + 1)});
      expected.push_back(uint8_t(k * 7 + 1));
    }
    rle.push_back(127);  // a literal control of 128 bytes, the first of which ends the picture
    for (int k = 0; k < 128; ++k) rle.push_back(uint8_t(200 + k));
    expected.push_back(200);
    ASSERT_EQ(rle.size(), size_t(width) * 4 * 3 + 126);
    auto entryOf = [&](const Bytes& run) {
      Bytes lz;
      for (size_t k = 0; k < run.size(); ++k) {
        if (k % 8 == 0) lz.push_back(0);
        lz.push_back(run[k]);
      }
      return Entry(0x40, width, 1, lz, uint32_t(run.size()));
    };
    EXPECT_EQ(Decode(entryOf(rle)), expected);
    // Past the most a stream can need: refused before anything is decoded.
    Bytes longer = rle;
    longer.insert(longer.end(), 3, 0);
    EXPECT_TRUE(Decode(entryOf(longer)).empty());
  }
}

// A picture with flat areas, gradients, repeats and noise, so every stage and token kind is used.
Bytes TestPicture(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes p(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p[(size_t(y) * w + x) * 4];
      if (y < h / 3) {
        q[0] = 10, q[1] = 20, q[2] = 30, q[3] = 255;  // flat
      } else if (y < 2 * h / 3) {
        q[0] = uint8_t(x), q[1] = uint8_t(y * 3), q[2] = uint8_t(x + y), q[3] = uint8_t(x * 7);
      } else {
        for (int c = 0; c < 4; ++c) q[c] = uint8_t(rng() % ((x % 5) + 1) * 60);
      }
    }
  return p;
}

TEST(PictureEncode, RoundTripsEveryStageCombination) {
  const int sizes[][2] = {{1, 1}, {7, 3}, {64, 48}, {300, 200}};
  for (uint8_t flags : {uint8_t(0x00), uint8_t(0x40), uint8_t(0x80), uint8_t(0xC0)})
    for (const auto& s : sizes) {
      SCOPED_TRACE(testing::Message() << "flags " << int(flags) << " size " << s[0] << "x" << s[1]);
      Bytes pixels = TestPicture(s[0], s[1], flags + s[0]);
      Bytes entry = EncodeArchiveImage(pixels.data(), s[0], s[1], flags);
      EXPECT_EQ(entry[2], flags);
      DecodedPicture p;
      ASSERT_TRUE(DecodeArchiveImageBytes(entry.data(), entry.size(), &p));
      EXPECT_EQ(p.width, s[0]);
      EXPECT_EQ(p.height, s[1]);
      EXPECT_EQ(p.bgra, pixels);
    }
  // A long flat picture compresses to a small fraction (long tokens and runs are used).
  Bytes flat(size_t(400) * 300 * 4, 0x55);
  for (uint8_t flags : {uint8_t(0x00), uint8_t(0xC0)}) {
    Bytes entry = EncodeArchiveImage(flat.data(), 400, 300, flags);
    EXPECT_LT(entry.size(), flat.size() / 100);
    EXPECT_EQ(Decode(entry), flat);
  }
}

TEST(PictureDecode, SoftImageHoldsThePixels) {
  Bytes pixels = TestPicture(5, 4, 1);
  Bytes entry = EncodeArchiveImage(pixels.data(), 5, 4, 0xC0);
  KitHandle image = DecodeArchiveImage(entry.data(), entry.size());
  ASSERT_NE(image, -1);
  int w = 0, h = 0;
  ASSERT_EQ(KitGetSoftImageSize(image, &w, &h), 0);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(KitGetSoftImageFormat(image), kKitSoftImageArgb);
  EXPECT_EQ(std::memcmp(KitGetSoftImagePixels(image), pixels.data(), pixels.size()), 0);
  KitDeleteSoftImage(image);
}

// Damaged copies of valid entries: whatever the decoder says, it stays inside its buffers (the
// sanitizers watch) and a success has the size the header gives.
TEST(PictureDecode, DamagedEntriesStayInBounds) {
  std::mt19937 rng(7);
  for (uint8_t flags : {uint8_t(0x00), uint8_t(0x40), uint8_t(0x80), uint8_t(0xC0)}) {
    Bytes pixels = TestPicture(24, 16, flags);
    Bytes good = EncodeArchiveImage(pixels.data(), 24, 16, flags);
    for (int round = 0; round < 1500; ++round) {
      Bytes bad = good;
      int edits = 1 + int(rng() % 4);
      for (int k = 0; k < edits; ++k) bad[16 + rng() % (bad.size() - 16)] = uint8_t(rng());
      if (round % 5 == 0) bad.resize(16 + rng() % (bad.size() - 16));
      if (round % 7 == 0) bad[8 + rng() % 4] = uint8_t(rng());
      DecodedPicture p;
      if (DecodeArchiveImageBytes(bad.data(), bad.size(), &p)) {
        EXPECT_EQ(p.bgra.size(), size_t(24) * 16 * 4);
      }
    }
  }
}

Bytes MakeJpeg(int w, int h, int components) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(size_t(w) * components);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < components; ++c) row[size_t(x) * components + c] = c == 0 ? 200 : c == 1 ? 100 : 30;
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  free(buffer);
  return out;
}

TEST(PictureJpeg, DecodesOpaqueBgra) {
  struct Case {
    int components;
    int r, g, b;
  };
  for (Case c : {Case{3, 200, 100, 30}, Case{1, 200, 200, 200}}) {
    SCOPED_TRACE(c.components);
    Bytes jpeg = MakeJpeg(17, 9, c.components);
    KitHandle image = DecodeJpegImage(jpeg.data(), jpeg.size());
    ASSERT_NE(image, -1);
    int w = 0, h = 0;
    KitGetSoftImageSize(image, &w, &h);
    EXPECT_EQ(w, 17);
    EXPECT_EQ(h, 9);
    const uint8_t* p = KitGetSoftImagePixels(image);
    for (int i = 0; i < w * h; ++i) {
      ASSERT_EQ(p[i * 4 + 3], 255);
      ASSERT_NEAR(p[i * 4 + 0], c.b, 4);
      ASSERT_NEAR(p[i * 4 + 1], c.g, 4);
      ASSERT_NEAR(p[i * 4 + 2], c.r, 4);
    }
    KitDeleteSoftImage(image);
  }
}

TEST(PictureJpeg, BrokenDataIsRefused) {
  Bytes jpeg = MakeJpeg(16, 16, 3);
  Bytes cut(jpeg.begin(), jpeg.begin() + 20);
  Bytes garbage(100, 0x42);
  for (const Bytes* b : {&cut, &garbage}) EXPECT_EQ(DecodeJpegImage(b->data(), b->size()), -1);
  EXPECT_EQ(DecodeJpegImage(nullptr, 0), -1);
}

// Pictures loaded by name from volumes written into a private game folder.
class PictureLoad : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ok());
    SetPictureSetFinder(nullptr);
    // The script volume must be there for the directories to be read.
    std::string error;
    Bytes start = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    ASSERT_TRUE(WriteScriptVolume("tv_scr.tvx", {{"_start", start}}, kDefaultScriptKey, &error)) << error;
  }
  void TearDown() override {
    SetPictureSetFinder(nullptr);
  }
  void Volume(const std::string& name, ArchiveFamily family, const std::vector<ArchiveInput>& entries) {
    std::string error;
    ASSERT_TRUE(WriteArchive(name, family, entries, kDefaultScriptKey, &error)) << error;
  }
  // Soft image pixels as bytes, with its size.
  static Bytes Pixels(KitHandle image, int* w, int* h) {
    if (KitGetSoftImageSize(image, w, h) != 0) return {};
    const uint8_t* p = KitGetSoftImagePixels(image);
    return Bytes(p, p + size_t(*w) * *h * 4);
  }
  Sandbox sandbox_{"picture"};  // the game folder and the working folder
};

TEST_F(PictureLoad, SearchOrderAndRefusals) {
  Bytes red(size_t(6) * 4 * 4), green(size_t(3) * 2 * 4);
  for (size_t i = 0; i < red.size(); i += 4) red[i + 2] = 255, red[i + 3] = 255;
  for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = 255, green[i + 3] = 128;
  Bytes redEntry = EncodeArchiveImage(red.data(), 6, 4, 0xC0);
  Bytes greenEntry = EncodeArchiveImage(green.data(), 3, 2, 0x40);
  Bytes broken = redEntry;
  broken.resize(broken.size() - 3);
  broken[4] = 0xFF;  // compressed size past the entry
  Volume("tv_gra.tvx", ArchiveFamily::Picture,
         {{"BG", redEntry}, {"PART", redEntry}, {"ONLYGRA", greenEntry}, {"BROKEN", broken}});
  Volume("tv_jpg.tvx", ArchiveFamily::Jpeg, {{"BG", MakeJpeg(8, 8, 3)}, {"BADJPG", Bytes(40, 1)}});
  Volume("tv_apnd2.tvx", ArchiveFamily::Append, {{"PART", greenEntry, kAppendScript}});
  Volume("tv_apnd3.tvx", ArchiveFamily::Append, {{"NEWPIC", greenEntry, kAppendPicture}});
  ASSERT_EQ(LoadArchiveDirectories(), 0);

  struct Case {
    const char* name;
    int width, height;  // 0: refused (-1)
    int alpha;          // alpha of the first pixel
  };
  const Case cases[] = {
      {"bg", 8, 8, 255},       // the JPEG archive comes first; JPEG pictures are opaque
      {"part", 6, 4, 255},     // in append volume 2 only as a script: the picture volume's
      {"newpic", 3, 2, 128},   // append volume, kind 1
      {"OnlyGra", 3, 2, 128},  // names in any case
      {"broken", 0, 0, 0},     // a corrupt entry is refused
      {"badjpg", 0, 0, 0},     // a JPEG libjpeg refuses
      {"missing", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitHandle image = LoadArchiveImage(c.name);
    if (c.width == 0) {
      EXPECT_EQ(image, -1);
      continue;
    }
    ASSERT_NE(image, -1);
    int w = 0, h = 0;
    Bytes px = Pixels(image, &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(px[3], c.alpha);
    KitDeleteSoftImage(image);
  }
}

TEST_F(PictureLoad, ExistenceOfNames) {
  Volume("tv_gra.tvx", ArchiveFamily::Picture, {{"BG01", Bytes{1}}, {"SAKU", Bytes{1}}});
  Volume("tv_apnd1.tvx", ArchiveFamily::Append, {{"EXTRA", Bytes{1}, kAppendPicture},
                                                  {"SCRIPT", Bytes{1}, kAppendScript}});
  ASSERT_EQ(LoadArchiveDirectories(), 0);
  struct Case {
    const char* name;
    bool withSets, exists;
  };
  const Case cases[] = {
      {"", false, false},         {"S0F8", false, true},      {"s0f8", false, true},
      {"SXYZ", false, false},     {"S0F", false, false},      {"S0F8A", false, false},
      {"saku", false, true},      {"bg01", false, true},      {"extra", false, true},
      {"script", false, false},   {"#SET1", false, false},    {"#set1", true, true},
      {"#OTHER", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPictureSetFinder(c.withSets ? PictureSetFinder([](std::string_view n) { return n == "#SET1"; })
                                   : PictureSetFinder());
    EXPECT_EQ(ArchiveImageExists(c.name), c.exists);
  }
}

TEST_F(PictureLoad, BitmapExport) {
  KitHandle image = KitCreateSoftImage(3, 2);
  uint8_t* p = KitGetSoftImagePixels(image);
  for (int i = 0; i < 24; ++i) p[i] = uint8_t(i);
  ASSERT_EQ(SaveSoftImageAsBitmap("out.bmp", image), 0);
  const Bytes file = ReadBytes("out.bmp");
  ASSERT_EQ(file.size(), 54u + 24u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[28], 32);
  EXPECT_EQ(file[18], 3);
  EXPECT_EQ(file[22], 2);
  // Bottom row first.
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 66), Bytes(p + 12, p + 24));
  EXPECT_EQ(SaveSoftImageAsBitmap("out.bmp", -1), -1);
  KitDeleteSoftImage(image);
}

TEST_F(PictureLoad, TvxpackEncodesPngInputs) {
  const int w = 37, h = 21;
  Bytes rgba(size_t(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i % 4 == 3 ? (i / 4) % 3 * 120 : i * 7 / 5);
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = w;
  png.height = h;
  png.format = PNG_FORMAT_RGBA;
  for (const char* name : {"a.png", "b.png", "c.png"})
    ASSERT_TRUE(png_image_write_to_file(&png, name, 0, rgba.data(), 0, nullptr));
  ASSERT_TRUE(WriteFile("bad.png", "not a png"));
  const std::string tool = std::string(TOLV_BIN_DIR) + "/tvxpack ";
  auto run = [&](const std::string& args) { return std::system((tool + args + " >/dev/null 2>&1").c_str()); };
  ASSERT_EQ(run("picture tv_gra.tvx a.png --stages 0 b.png"), 0);
  ASSERT_EQ(run("append tv_apnd1.tvx --stages 128 c.png"), 0);
  EXPECT_NE(run("picture x.tvx bad.png"), 0);
  EXPECT_NE(run("picture x.tvx --stages 3 a.png"), 0);
  ASSERT_EQ(LoadArchiveDirectories(), 0);
  for (const char* name : {"A", "B", "C"}) {
    SCOPED_TRACE(name);
    KitHandle image = LoadArchiveImage(name);
    ASSERT_NE(image, -1);
    int iw = 0, ih = 0;
    Bytes px = Pixels(image, &iw, &ih);
    ASSERT_EQ(iw, w);
    ASSERT_EQ(ih, h);
    for (size_t i = 0; i < px.size(); i += 4) {  // B,G,R,A from R,G,B,A
      ASSERT_EQ(px[i], rgba[i + 2]);
      ASSERT_EQ(px[i + 1], rgba[i + 1]);
      ASSERT_EQ(px[i + 2], rgba[i]);
      ASSERT_EQ(px[i + 3], rgba[i + 3]);
    }
    KitDeleteSoftImage(image);
  }
  // The stages asked for are the ones written.
  ArchiveHit hit;
  Bytes entry;
  ASSERT_TRUE(FindPictureEntry("A", &hit) && ReadArchiveEntry(hit, entry));
  EXPECT_EQ(entry[2], 0xC0);
  ASSERT_TRUE(FindPictureEntry("B", &hit) && ReadArchiveEntry(hit, entry));
  EXPECT_EQ(entry[2], 0x00);
  ASSERT_TRUE(FindPictureEntry("C", &hit) && ReadArchiveEntry(hit, entry));
  EXPECT_EQ(entry[2], 0x80);
}

}  // namespace
