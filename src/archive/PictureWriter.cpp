// PictureWriter.cpp -- encoding picture entries: delta, run-length and LZ stages.
#include "archive/PictureWriter.h"

#include "kit/ByteOrder.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace {

// Appends tokens behind flag bytes: each flag byte governs the next eight tokens, most significant
// bit first (1 a coded token, 0 a literal byte), and stands right before the first of them.
struct TokenWriter {
  // The encoded stream: flag bytes and the bytes of the tokens they govern, interleaved in the
  // order written.
  std::vector<uint8_t> out;
  size_t flagPos = 0;
  // Bits of the current flag byte still unused; at 0 the next token opens a new flag byte, so a
  // ninth token always starts a fresh one.
  int bitsLeft = 0;
  // Must be called before a token's bytes are pushed, so that a new flag byte lands right in front
  // of the first token it governs.
  void Begin(bool coded) {
    if (bitsLeft == 0) {
      flagPos = out.size();
      out.push_back(0);
      bitsLeft = 8;
    }
    --bitsLeft;
    if (coded) out[flagPos] |= uint8_t(1u << bitsLeft);
  }
};

void FlushLiterals(TokenWriter& w, const uint8_t* p, size_t count) {
  // A run is one coded token: the byte (m - 9) << 2 | 3, then the m bytes. m - 9 is 0..31, so that
  // byte stays below 0x80, and its low bits 3 keep it apart from a short reference. Example: 45
  // bytes give a run of 40 and five single literals.
  while (count >= 9) {  // literal runs hold 9 to 40 bytes
    size_t m = std::min<size_t>(count, 40);
    w.Begin(true);
    w.out.push_back(uint8_t(((m - 9) << 2) | 3));
    w.out.insert(w.out.end(), p, p + m);
    p += m;
    count -= m;
  }
  for (; count > 0; --count) {
    w.Begin(false);
    w.out.push_back(*p++);
  }
}

// Writes a back-reference of up to `length` bytes (at least 3) at `distance` (1..16384); returns
// how many bytes it covers.
size_t PutReference(TokenWriter& w, size_t distance, size_t length) {
  // The distance is stored one less, so 1..16384 fits in 14 bits.
  size_t d = distance - 1;
  w.Begin(true);
  // Short form, one byte: distance 1..32 in bits 2..6, and length 3 or 4 as 1 or 2 in the low
  // bits, never 3 there.
  if (distance <= 32 && length <= 4) {
    w.out.push_back(uint8_t((d << 2) | (length - 2)));
    return length;
  }
  // Medium form, two bytes: 0x80 plus the distance's high 6 bits, then its low 4 bits and length -
  // 3 (0..15).
  if (distance <= 1024 && length <= 18) {
    w.out.push_back(uint8_t(0x80 | (d >> 4)));
    w.out.push_back(uint8_t(((d & 15) << 4) | (length - 3)));
    return length;
  }
  // Long form: 0xC0 plus the high 6 bits, the low byte, then a length byte where 253, 254 and 255
  // stand for 256, 1024 and 4096. Longer matches are cut to one of these and the caller matches
  // the rest anew: asked for 300, it writes 253 and returns 256.
  w.out.push_back(uint8_t(0xC0 | (d >> 8)));
  w.out.push_back(uint8_t(d & 255));
  if (length >= 4096) { w.out.push_back(255); return 4096; }
  if (length >= 1024) { w.out.push_back(254); return 1024; }
  if (length >= 256) { w.out.push_back(253); return 256; }
  length = std::min<size_t>(length, 252 + 3);
  w.out.push_back(uint8_t(length - 3));
  return length;
}

std::vector<uint8_t> EncodeLz(const std::vector<uint8_t>& in) {
  constexpr int kHashBits = 16;
  constexpr size_t kWindow = 16384, kMaxLength = 4096, kChain = 32;
  size_t n = in.size();
  // head holds the latest position for each 16-bit hash of three bytes, and prev links each
  // position to the previous one with the same hash; -1 ends a chain.
  std::vector<int64_t> head(size_t(1) << kHashBits, -1), prev(n, -1);
  auto hash = [&](size_t p) {
    uint32_t v = in[p] | in[p + 1] << 8 | uint32_t(in[p + 2]) << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  auto insert = [&](size_t p) {
    // The hash reads three bytes, so the last two positions never enter a chain.
    if (p + 2 >= n) return;
    uint32_t h = hash(p);
    prev[p] = head[h];
    head[h] = int64_t(p);
  };
  TokenWriter w;
  size_t pos = 0, literalStart = 0;
  while (pos < n) {
    size_t bestLength = 0, bestDistance = 0;
    if (pos + 2 < n) {
      // A match stops at the input's end and at 4096, the longest the long form encodes.
      size_t limit = std::min(kMaxLength, n - pos);
      int64_t cand = head[hash(pos)];
      for (size_t step = 0; cand >= 0 && step < kChain; ++step, cand = prev[size_t(cand)]) {
        size_t distance = pos - size_t(cand);
        // Chains run from newer to older positions, so once one is out of the window every later
        // one is too.
        if (distance > kWindow) break;
        // Candidates share only a hash, so the length found may be 0; a match may run on past pos
        // into bytes it is itself producing.
        size_t length = 0;
        while (length < limit && in[size_t(cand) + length] == in[pos + length]) ++length;
        if (length > bestLength) {
          bestLength = length;
          bestDistance = distance;
          if (length == limit) break;
        }
      }
    }
    if (bestLength >= 3) {
      FlushLiterals(w, in.data() + literalStart, pos - literalStart);
      size_t covered = PutReference(w, bestDistance, bestLength);
      // Every covered position enters the chains, so later matches can start inside this one.
      for (size_t k = 0; k < covered; ++k) insert(pos + k);
      pos += covered;
      literalStart = pos;
    } else {
      insert(pos);
      ++pos;
    }
  }
  FlushLiterals(w, in.data() + literalStart, pos - literalStart);
  return std::move(w.out);
}

// Literal blocks are a byte m - 1 (1..128 bytes, top bit clear) and the bytes; a run is 0x80 |
// (unit - 1) << 5 | high bits of count - 1, then its low byte, then one unit of 1..4 bytes that
// repeats count (2..8192) times.
std::vector<uint8_t> EncodeRunLength(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  size_t n = in.size(), pos = 0, literalStart = 0;
  auto flush = [&](size_t end) {
    while (literalStart < end) {
      size_t m = std::min<size_t>(end - literalStart, 128);
      out.push_back(uint8_t(m - 1));
      out.insert(out.end(), in.begin() + literalStart, in.begin() + literalStart + m);
      literalStart += m;
    }
  };
  while (pos < n) {
    size_t bestUnit = 0, bestCount = 0;
    long bestGain = 0;
    // Keeps the unit that saves most: a run covers count x unit bytes and costs 2 + unit. Unit 4
    // with count 2 saves 2; unit 1 needs count 4 to save 1. Ties keep the smaller unit.
    for (size_t unit = 1; unit <= 4 && pos + unit <= n; ++unit) {
      size_t count = 1;
      while (count < 8192 && pos + (count + 1) * unit <= n &&
             std::memcmp(&in[pos + count * unit], &in[pos], unit) == 0)
        ++count;
      long gain = long(count * unit) - long(2 + unit);
      if (count >= 2 && gain > bestGain) {
        bestGain = gain;
        bestUnit = unit;
        bestCount = count;
      }
    }
    // No run saves bytes here; the byte joins the pending literal block.
    if (bestUnit == 0) {
      ++pos;
      continue;
    }
    flush(pos);
    size_t c = bestCount - 1;
    out.push_back(uint8_t(0x80 | ((bestUnit - 1) << 5) | (c >> 8)));
    out.push_back(uint8_t(c & 255));
    out.insert(out.end(), in.begin() + pos, in.begin() + pos + bestUnit);
    pos += bestCount * bestUnit;
    literalStart = pos;
  }
  flush(n);
  return out;
}


}  // namespace

std::vector<uint8_t> EncodeArchiveImage(const uint8_t* bgra, int width, int height, uint8_t flags) {
  size_t total = size_t(width) * height * 4;
  std::vector<uint8_t> stage(bgra, bgra + total);
  // Backwards, so each byte subtracts the original byte one pixel earlier; the first pixel stays,
  // and differences wrap mod 256.
  if (flags & kPictureDelta)  // each byte minus the one 4 before it, from the end backwards
    for (size_t i = total; i-- > 4;) stage[i] = uint8_t(stage[i] - stage[i - 4]);
  if (flags & kPictureRunLength) stage = EncodeRunLength(stage);
  std::vector<uint8_t> packed = EncodeLz(stage);
  std::vector<uint8_t> out;
  out.reserve(kPictureHeaderSize + packed.size());
  out.resize(kPictureHeaderSize);
  out[2] = flags & (kPictureRunLength | kPictureDelta);
  out[3] = 4;
  StoreU32(&out[4], uint32_t(packed.size()));
  // The LZ output size is stored whether or not the run-length stage is on.
  StoreU32(&out[8], uint32_t(stage.size()));
  StoreU16(&out[12], uint16_t(width));
  StoreU16(&out[14], uint16_t(height));
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

bool ReadPngPicture(const std::string& diskPath, DecodedPicture* out, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, diskPath.c_str())) {
    if (error) *error = image.message;
    return false;
  }
  // Refuses an empty picture, a side too large for the 16-bit header fields, and more than 2^26
  // pixels.
  if (image.width == 0 || image.height == 0 || image.width > 65535 || image.height > 65535 ||
      uint64_t(image.width) * image.height > (uint64_t(1) << 26)) {
    png_image_free(&image);
    if (error) *error = "picture size out of range";
    return false;
  }
  // libpng converts any colour type to 4 bytes per pixel in B,G,R,A order.
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    if (error) *error = image.message;
    png_image_free(&image);
    return false;
  }
  // out is written only here, so a failure leaves it untouched.
  out->width = int(image.width);
  out->height = int(image.height);
  out->bgra = std::move(pixels);
  return true;
}
