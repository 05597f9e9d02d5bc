// Picture.cpp -- decoding picture entries and JPEG entries.
#include "archive/Picture.h"
#include "archive/Picture_state.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <algorithm>
#include <array>
#include <bit>

#include <jpeglib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "archive/File.h"
#include "core/Sjis.h"
#include "kit/ByteOrder.h"
#include "kit/Draw.h"

namespace {

// Largest picture accepted: the kit's limit of 64 M pixels.
constexpr uint64_t kMaxPictureBytes = (uint64_t(1) << 26) * 4;

// Moves of 8 and 16 bytes through a register (one load and one store each); the source and the
// destination may overlap only as the callers below allow.
inline void Copy8(uint8_t* dst, const uint8_t* src) {
  uint64_t v;
  std::memcpy(&v, src, 8);
  std::memcpy(dst, &v, 8);
}
inline void Copy16(uint8_t* dst, const uint8_t* src) {
  struct Block { uint8_t b[16]; } v;
  std::memcpy(&v, src, 16);
  std::memcpy(dst, &v, 16);
}

// Room the quick paths may read or write past a token's own bytes: whole 8- and 16-byte moves.
constexpr size_t kSlack = 64;

// The smallest whole number of periods of each distance 1..7 that is at least 8 bytes: a copy
// that far back reads only bytes already written and repeats the same pattern.
constexpr uint8_t kPeriodAtLeast8[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// Back-reference with room: `length` bytes from `distance` back (1..bytes before dst), writing up
// to 15 bytes past the end (the caller has that room; later tokens overwrite them).
inline void CopyMatchQuick(uint8_t* dst, size_t distance, size_t length) {
  const uint8_t* src = dst - distance;
  uint8_t* end = dst + length;
  if (distance >= 16) {
    do {
      Copy16(dst, src);
      dst += 16;
      src += 16;
    } while (dst < end);
  } else if (distance >= 8) {
    do {
      Copy8(dst, src);
      dst += 8;
      src += 8;
    } while (dst < end);
  } else {
    // Each 8-byte move from `distance` back gets `distance` more bytes right (it reads what the
    // move before stored); once 8 or more are right, 8 at a time from whole periods back.
    size_t done = 0;
    for (; done < 8 && done < length; done += distance) Copy8(dst + done, src + done);
    if (done >= length) return;
    src = dst + done - kPeriodAtLeast8[distance];  // done is a whole number of periods, >= 8
    for (dst += done; dst < end; dst += 8, src += 8) Copy8(dst, src);
  }
}

// Back-reference near the end of the output: exactly `length` bytes.
inline void CopyMatchExact(uint8_t* dst, size_t distance, size_t length) {
  if (distance >= length) {
    std::memcpy(dst, dst - distance, length);
  } else if (distance == 1) {
    std::memset(dst, dst[-1], length);
  } else {  // byte by byte: the copy repeats its own output
    const uint8_t* src = dst - distance;
    for (size_t k = 0; k < length; ++k) dst[k] = src[k];
  }
}

// A run of `run` bytes as they are, near the end: an encoder's last run may overshoot, so only what
// the output holds is copied, and the input moves past the whole run. false when it is shorter.
inline bool CopyLiteralTail(const uint8_t* in, size_t n, size_t& ip, uint8_t* out, size_t target, size_t& op,
                            size_t run) {
  if (n - ip < run) return false;
  const size_t keep = std::min(run, target - op);
  std::memcpy(out + op, in + ip, keep);
  ip += run;
  op += keep;
  return true;
}

// How a coded token's fields lie in its first three bytes (t << 16 | b1 << 8 | b2): distance - 1
// and length - add as (bits >> shift) & mask, and the token's size. A run of literal bytes is
// given length 255 so that it never looks like a short back-reference.
struct TokenForm {
  uint8_t distanceShift, lengthShift, lengthMask, lengthAdd, size;
  uint16_t distanceMask;
};
constexpr auto kTokenForms = [] {
  std::array<TokenForm, 256> forms{};
  for (unsigned t = 0; t < 256; ++t) {
    if (t >= 0xC0)  // t: 11dddddd, b1: dddddddd, b2: length - 3 (253..255: longer, not quick)
      forms[t] = {8, 0, 0xFF, 3, 3, 0x3FFF};
    else if (t >= 0x80)  // t: 10dddddd, b1: ddddllll
      forms[t] = {12, 8, 0x0F, 3, 2, 0x3FF};
    else if ((t & 3) == 3)  // t: 0rrrrr11
      forms[t] = {0, 0, 0, 255, 1, 0};
    else  // t: 0dddddll
      forms[t] = {18, 16, 0x03, 2, 1, 0x1F};
  }
  return forms;
}();

// LZ stage: `in` (n bytes) into `out` (size target). false when the input runs out before the
// output is full or a distance points before the output's start.
//
// A flag byte governs the next eight tokens, most significant bit first: 0 a literal byte, 1 a
// coded token. Tokens far enough from both ends are moved in whole words (literal bytes up to
// eight at a time) and may write a little past themselves; the last ones are copied exactly.
bool DecodeLz(const uint8_t* in, size_t n, uint8_t* out, size_t target) {
  size_t ip = 0, op = 0;
  // The flag bits still to use, the next one at bit 31, followed by a marker bit: when only the
  // marker is left, the next flag byte is due. Counting the zero bits in front never passes it.
  constexpr uint32_t kFlagsUsed = 0x80000000u;
  uint32_t flags = kFlagsUsed;
  while (op < target) {
    if (flags == kFlagsUsed) {
      if (ip >= n) return false;
      flags = uint32_t(in[ip++]) << 24 | 0x00800000u;
    }
    bool roomy = n - ip >= kSlack && target - op >= kSlack;
    if (roomy) {
      // The common tokens of a busy picture take one short path, their forms read from a table
      // rather than a ladder of tests: 1..8 literal bytes (as many as the zero flag bits in a
      // row), or a back-reference of at most 16 bytes that does not repeat its own output. Each is
      // a single 16-byte move; the bytes past the token are rewritten by the next ones.
      unsigned k = unsigned(std::countl_zero(flags));
      const TokenForm& form = kTokenForms[in[ip]];
      uint32_t v = uint32_t(in[ip]) << 16 | uint32_t(in[ip + 1]) << 8 | in[ip + 2];
      size_t distance = ((v >> form.distanceShift) & form.distanceMask) + 1;
      size_t length = ((v >> form.lengthShift) & form.lengthMask) + form.lengthAdd;
      size_t literal = k > 0;
      if (literal | ((length <= distance) & (length <= 16) & (distance <= op))) {
        Copy16(out + op, literal ? in + ip : out + op - distance);
        size_t bits = literal ? k : 1;
        ip += literal ? k : form.size;
        op += literal ? k : length;
        flags <<= bits;
        continue;
      }
    }
    if (!(flags & 0x80000000u)) {  // a literal byte near the end
      if (ip >= n) return false;
      out[op++] = in[ip++];
      flags <<= 1;
      continue;
    }
    flags <<= 1;
    if (ip >= n) return false;
    unsigned t = in[ip++];
    size_t distance, length;
    if (t >= 0xC0) {
      if (n - ip < 2) return false;
      distance = ((t & 0x3F) << 8 | in[ip]) + 1;
      unsigned c = in[ip + 1];
      ip += 2;
      length = c == 255 ? 4096 : c == 254 ? 1024 : c == 253 ? 256 : c + 3;
    } else if (t >= 0x80) {
      if (ip >= n) return false;
      unsigned b = in[ip++];
      distance = (((t & 0x3F) << 4) | (b >> 4)) + 1;
      length = (b & 0x0F) + 3;
    } else if ((t & 3) == 3) {  // a run of 9..40 literal bytes
      size_t run = (t >> 2) + 9;
      if (roomy) {
        Copy16(out + op, in + ip);
        Copy16(out + op + 16, in + ip + 16);
        if (run > 32) Copy16(out + op + 32, in + ip + 32);
        ip += run;
        op += run;
        continue;
      }
      if (!CopyLiteralTail(in, n, ip, out, target, op, run)) return false;
      continue;
    } else {
      distance = (t >> 2) + 1;
      length = (t & 3) + 2;
    }
    if (distance > op) return false;
    if (target - op >= length + 16) {
      CopyMatchQuick(out + op, distance, length);
    } else {  // an encoder's last token may overshoot: it stops at the end
      length = std::min(length, target - op);
      CopyMatchExact(out + op, distance, length);
    }
    op += length;
  }
  return true;
}

void UndoDelta(uint8_t* data, size_t from, size_t to);

// kUnitPlace[unit][k]: the byte of a repeated unit of 2..4 bytes found at k (k mod unit).
constexpr auto kUnitPlace = [] {
  std::array<std::array<uint8_t, 16>, 5> place{};
  for (size_t unit = 1; unit <= 4; ++unit)
    for (size_t k = 0; k < 16; ++k) place[unit][k] = uint8_t(k % unit);
  return place;
}();

// Run-length stage: `in` (n bytes) into `out` (size target). false when the input runs out first.
// With `deltaDone`, the delta stage follows each stretch of output while it is still in the cache;
// *deltaDone is where it stopped (the caller finishes the rest).
bool DecodeRunLength(const uint8_t* in, size_t n, uint8_t* out, size_t target, size_t* deltaDone) {
  constexpr size_t kDeltaStretch = 16384;
  size_t ip = 0, op = 0;
  while (op < target) {
    if (deltaDone && op - *deltaDone >= kDeltaStretch) {
      UndoDelta(out, *deltaDone, op);
      *deltaDone = op;
    }
    if (ip >= n) return false;
    unsigned b = in[ip++];
    if (b & 0x80) {  // a unit of 1..4 bytes repeated 1..8192 times
      if (ip >= n) return false;
      size_t count = (((b & 0x1F) << 8) | in[ip++]) + 1;
      size_t unit = ((b >> 5) & 3) + 1;
      if (n - ip < unit) return false;
      if (count * unit > target - op) count = (target - op) / unit;
      size_t bytes = count * unit;
      if (unit == 1) {
        std::memset(out + op, in[ip], bytes);
      } else {  // 16-byte stores of the repeated unit, each a whole number of units on
        uint8_t pattern[16];
        for (size_t k = 0; k < 16; ++k) pattern[k] = in[ip + kUnitPlace[unit][k]];
        size_t step = 16 - 16 % unit, left = bytes;
        uint8_t* dst = out + op;
        for (; left >= 16; left -= step, dst += step) std::memcpy(dst, pattern, 16);
        std::memcpy(dst, pattern, left);
      }
      op += bytes;
      ip += unit;
    } else {  // 1..128 bytes as they are
      size_t run = (b & 0x7F) + 1;
      if (n - ip >= 128 + 16 && target - op >= 128 + 16) {  // whole 16-byte moves
        for (size_t k = 0; k < 128; k += 16) Copy16(out + op + k, in + ip + k);  // no branch on the length
        ip += run;
        op += run;
        continue;
      }
      if (!CopyLiteralTail(in, n, ip, out, target, op, run)) return false;
    }
  }
  return true;
}

// Delta stage over bytes from..to (the bytes before them done): each byte plus the previous result
// of its column (position mod 4), modulo 256.
void UndoDelta(uint8_t* data, size_t from, size_t to) {
  size_t i = from;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a running sum over the four-byte groups of the block (shift by one
  // group and add, then by two), plus in every group the four bytes before the block, which hold
  // the same columns in the same order.
  __m128i last = _mm_setzero_si128();
  if (from >= 4) last = _mm_set1_epi32(int32_t(LoadU32(data + from - 4)));
  for (; i + 16 <= to; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
    v = _mm_add_epi8(v, last);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + i), v);
    last = _mm_shuffle_epi32(v, 0xFF);
  }
#endif
  for (i = std::max<size_t>(i, 4); i < to; ++i) data[i] = uint8_t(data[i] + data[i - 4]);
}

// What a picture entry's header says, once checked against the entry's size.
struct PictureHeader {
  uint32_t width = 0, height = 0;
  uint8_t flags = 0;
  uint64_t packed = 0;  // compressed bytes after the header
  uint64_t lzSize = 0;  // the LZ stage's output
  uint64_t total = 0;   // width x height x 4
};

bool ReadPictureHeader(const uint8_t* data, size_t size, PictureHeader* h) {
  if (!data || size < kPictureHeaderSize) return false;
  h->flags = data[2];
  uint32_t bytesPerPixel = data[3];
  h->packed = LoadU32(data + 4);
  h->width = LoadU16(data + 12);
  h->height = LoadU16(data + 14);
  // The output is 4 bytes a pixel whatever the header says: other sizes are refused.
  if (bytesPerPixel != 4 || h->width == 0 || h->height == 0) return false;
  h->total = uint64_t(h->width) * h->height * 4;
  if (h->total > kMaxPictureBytes) return false;
  if (h->packed > size - kPictureHeaderSize) return false;
  // The most a stage can give per input byte (a 3-byte LZ token writes 4096 bytes; a 6-byte run
  // 8192 pixels): a size beyond that cannot be filled, so it is refused before any allocation.
  constexpr uint64_t kLzMostPerByte = 1366, kRunMostPerByte = 5462;
  h->lzSize = h->flags & kPictureRunLength ? LoadU32(data + 8) : h->total;
  if (h->lzSize > h->packed * kLzMostPerByte) return false;
  if (h->flags & kPictureRunLength) {
    if (h->total > h->lzSize * kRunMostPerByte) return false;
    // The most a run-length stream can need: every byte but the last a run of one byte (control,
    // count, value: 3 bytes a byte; any other control gives at least as much per byte it takes),
    // and the last a literal control of 128 bytes of which only the first is written.
    if (h->lzSize == 0 || h->lzSize > 3 * (h->total - 1) + 129) return false;
  }
  return true;
}

// Runs the stages of a checked entry into `pixels` (h.total bytes). false when the data is bad;
// the pixels are then partly written.
bool DecodePictureStages(const uint8_t* data, const PictureHeader& h, uint8_t* pixels) {
  const uint8_t* in = data + kPictureHeaderSize;
  bool delta = h.flags & kPictureDelta;
  size_t deltaDone = 0;  // the run-length stage undoes the delta as it goes
  if (h.flags & kPictureRunLength) {
    // Not zero-filled: the LZ stage writes every byte before the run-length stage reads it.
    std::unique_ptr<uint8_t[]> lz(new uint8_t[h.lzSize]);
    if (!DecodeLz(in, h.packed, lz.get(), h.lzSize)) return false;
    if (!DecodeRunLength(lz.get(), h.lzSize, pixels, h.total, delta ? &deltaDone : nullptr)) return false;
  } else if (!DecodeLz(in, h.packed, pixels, h.total)) {
    return false;
  }
  if (delta) UndoDelta(pixels, deltaDone, h.total);
  return true;
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void JpegFail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
void JpegQuiet(j_common_ptr, int) {}


// Where a JPEG's pixels go: a buffer of width x height x 4 bytes, or nullptr to refuse the size.
using JpegTarget = uint8_t* (*)(void* context, int width, int height);

// Decodes a JPEG as B,G,R,255 rows into the buffer `target` gives once the size is known.
bool DecodeJpegInto(const uint8_t* data, size_t size, JpegTarget target, void* context) {
  if (!data || size == 0) return false;
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegQuiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Grey and colour alike come out as B,G,R with the fourth byte set to 255 by libjpeg.
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_calc_output_dimensions(&cinfo);  // the size is checked before libjpeg allocates for it
  uint64_t total = uint64_t(cinfo.output_width) * cinfo.output_height * 4;
  uint8_t* pixels = nullptr;
  if (cinfo.output_width == 0 || cinfo.output_height == 0 || cinfo.output_width > 16384 ||
      cinfo.output_height > 16384 || total > kMaxPictureBytes ||
      !(pixels = target(context, int(cinfo.output_width), int(cinfo.output_height)))) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  // Many rows a call: libjpeg then converts a whole row group straight into the picture.
  const size_t pitch = size_t(cinfo.output_width) * 4;
  JSAMPROW rows[32];
  while (cinfo.output_scanline < cinfo.output_height) {
    JDIMENSION first = cinfo.output_scanline;
    JDIMENSION count = std::min<JDIMENSION>(32, cinfo.output_height - first);
    for (JDIMENSION k = 0; k < count; ++k) rows[k] = pixels + (first + k) * pitch;
    if (jpeg_read_scanlines(&cinfo, rows, count) == 0) {  // a memory source never suspends
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

bool DecodeArchiveImageBytes(const uint8_t* data, size_t size, DecodedPicture* out) {
  PictureHeader h;
  if (!ReadPictureHeader(data, size, &h)) return false;
  std::vector<uint8_t> pixels(h.total);
  if (!DecodePictureStages(data, h, pixels.data())) return false;
  out->width = int(h.width);
  out->height = int(h.height);
  out->bgra = std::move(pixels);
  return true;
}

KitHandle SoftImageFromPicture(const DecodedPicture& picture) {
  KitHandle image = KitCreateSoftImage(picture.width, picture.height);
  if (image < 0) return -1;
  std::memcpy(KitGetSoftImagePixels(image), picture.bgra.data(), picture.bgra.size());
  return image;
}

KitHandle DecodeArchiveImage(const uint8_t* data, size_t size) {
  // Straight into the soft image's pixels: no second buffer and no copy.
  PictureHeader h;
  if (!ReadPictureHeader(data, size, &h)) return -1;
  KitHandle image = KitCreateSoftImage(int(h.width), int(h.height));
  if (image < 0) return -1;
  if (!DecodePictureStages(data, h, KitGetSoftImagePixels(image))) {
    KitDeleteSoftImage(image);
    return -1;
  }
  return image;
}

bool DecodeJpegImageBytes(const uint8_t* data, size_t size, DecodedPicture* out) {
  DecodedPicture picture;
  auto target = [](void* context, int width, int height) {
    auto* p = static_cast<DecodedPicture*>(context);
    p->width = width;
    p->height = height;
    p->bgra.resize(size_t(width) * height * 4);
    return p->bgra.data();
  };
  if (!DecodeJpegInto(data, size, target, &picture)) return false;
  *out = std::move(picture);
  return true;
}

KitHandle DecodeJpegImage(const uint8_t* data, size_t size) {
  // Straight into the soft image's pixels: no second buffer and no copy.
  KitHandle image = -1;
  auto target = [](void* context, int width, int height) -> uint8_t* {
    KitHandle& made = *static_cast<KitHandle*>(context);
    made = KitCreateSoftImage(width, height);
    return made < 0 ? nullptr : KitGetSoftImagePixels(made);
  };
  if (!DecodeJpegInto(data, size, target, &image)) {
    if (image >= 0) KitDeleteSoftImage(image);
    return -1;
  }
  return image;
}

// [SECTION] Loading by name

static PictureSetFinder sSetFinder = nullptr;

void SetPictureSetFinder(PictureSetFinder finder) { sSetFinder = finder; }

KitHandle LoadArchiveImage(std::string_view name) {
  ArchiveHit hit;
  if (!FindPictureEntry(name, &hit)) return -1;
  std::vector<uint8_t> bytes;
  if (!ReadArchiveEntry(hit, bytes)) return -1;
  if (hit.dir == &gJpegArchive) return DecodeJpegImage(bytes.data(), bytes.size());
  return DecodeArchiveImage(bytes.data(), bytes.size());
}

static bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool ArchiveImageExists(std::string_view name) {
  if (name.empty()) return false;
  std::string upper = SjisUpper(name);
  if (upper[0] == '#') return sSetFinder && sSetFinder(upper);
  // A solid colour: "S" and three hexadecimal digits (another 4-character "S" name is looked up).
  if (upper.size() == 4 && upper[0] == 'S' && IsHexDigit(upper[1]) && IsHexDigit(upper[2]) &&
      IsHexDigit(upper[3]))
    return true;
  ArchiveHit hit;
  return FindPictureEntry(upper, &hit);
}

int SaveSoftImageAsBitmap(std::string_view path, KitHandle image) {
  int w = 0, h = 0;
  if (KitGetSoftImageSize(image, &w, &h) != 0) return -1;
  if (KitGetSoftImageFormat(image) == kKitSoftImagePal8) return -1;
  const uint8_t* pixels = KitReadSoftImagePixels(image);
  uint32_t rowBytes = uint32_t(w) * 4, dataBytes = rowBytes * uint32_t(h);
  uint8_t header[54] = {'B', 'M'};
  auto put32 = [&](int at, uint32_t v) {
    for (int k = 0; k < 4; ++k) header[at + k] = uint8_t(v >> (8 * k));
  };
  put32(2, 54 + dataBytes);  // file size
  put32(10, 54);             // offset of the pixels
  put32(14, 40);             // information header size
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));    // positive: rows stored bottom first
  header[26] = 1;            // planes
  header[28] = 32;           // bits per pixel
  put32(34, dataBytes);
  std::string disk = KitResolvePath(path);
  FILE* f = std::fopen(disk.c_str(), "wb");
  if (!f) return -1;
  bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
  for (int y = h - 1; ok && y >= 0; --y)
    ok = std::fwrite(pixels + size_t(y) * rowBytes, 1, rowBytes, f) == rowBytes;
  ok = (std::fclose(f) == 0) && ok;
  return ok ? 0 : -1;
}

// [SECTION] Reset for the tests

void ResetPictureState() {
  sSetFinder = nullptr;
}
