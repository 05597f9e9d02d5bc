// Picture.cpp -- decoding picture entries and JPEG entries.
#include "archive/Picture.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <algorithm>

#include <jpeglib.h>

#include "archive/File.h"
#include "core/Sjis.h"
#include "kit/ByteOrder.h"
#include "kit/Draw.h"

namespace {

// Largest picture accepted: the kit's limit of 64 M pixels.
constexpr uint64_t kMaxPictureBytes = (uint64_t(1) << 26) * 4;

// LZ stage: `in` (n bytes) into `out` (size target). false when the input runs out before the
// output is full or a distance points before the output's start.
bool DecodeLz(const uint8_t* in, size_t n, uint8_t* out, size_t target) {
  size_t ip = 0, op = 0;
  unsigned flags = 0;
  int bitsLeft = 0;
  while (op < target) {
    if (bitsLeft == 0) {  // every eighth token is followed by the next flag byte
      if (ip >= n) return false;
      flags = in[ip++];
      bitsLeft = 8;
    }
    bool token = flags & 0x80;
    flags <<= 1;
    --bitsLeft;
    if (!token) {
      if (ip >= n) return false;
      out[op++] = in[ip++];
      continue;
    }
    if (ip >= n) return false;
    unsigned t = in[ip++];
    size_t distance, length;
    if ((t & 0xC0) == 0xC0) {
      if (n - ip < 2) return false;
      distance = ((t & 0x3F) << 8 | in[ip]) + 1;
      unsigned c = in[ip + 1];
      ip += 2;
      length = c == 255 ? 4096 : c == 254 ? 1024 : c == 253 ? 256 : c + 3;
    } else if (t & 0x80) {
      if (ip >= n) return false;
      unsigned b = in[ip++];
      distance = (((t & 0x3F) << 4) | (b >> 4)) + 1;
      length = (b & 0x0F) + 3;
    } else if ((t & 3) == 3) {
      size_t run = (t >> 2) + 9;
      if (n - ip < run) return false;
      size_t keep = std::min(run, target - op);
      std::memcpy(out + op, in + ip, keep);
      ip += run;
      op += keep;
      continue;
    } else {
      distance = (t >> 2) + 1;
      length = (t & 3) + 2;
    }
    if (distance > op) return false;
    length = std::min(length, target - op);
    if (distance >= length) {
      std::memcpy(out + op, out + op - distance, length);
    } else if (distance == 1) {
      std::memset(out + op, out[op - 1], length);
    } else {  // byte by byte: the copy repeats its own output
      for (size_t k = 0; k < length; ++k) out[op + k] = out[op + k - distance];
    }
    op += length;
  }
  return true;
}

// Run-length stage: `in` (n bytes) into `out` (size target). false when the input runs out first.
bool DecodeRunLength(const uint8_t* in, size_t n, uint8_t* out, size_t target) {
  size_t ip = 0, op = 0;
  while (op < target) {
    if (ip >= n) return false;
    unsigned b = in[ip++];
    if (b & 0x80) {
      if (ip >= n) return false;
      size_t count = (((b & 0x1F) << 8) | in[ip++]) + 1;
      size_t unit = ((b >> 5) & 3) + 1;
      if (n - ip < unit) return false;
      if (count * unit > target - op) count = (target - op) / unit;
      if (unit == 1) {
        std::memset(out + op, in[ip], count);
        op += count;
      } else if (count > 0) {  // doubling copies of the first unit
        size_t bytes = count * unit, done = unit;
        std::memcpy(out + op, in + ip, unit);
        while (done < bytes) {
          size_t step = std::min(done, bytes - done);
          std::memcpy(out + op + done, out + op, step);
          done += step;
        }
        op += bytes;
      }
      ip += unit;
    } else {
      size_t run = (b & 0x7F) + 1;
      if (n - ip < run) return false;
      size_t keep = std::min(run, target - op);
      std::memcpy(out + op, in + ip, keep);
      ip += run;
      op += keep;
    }
  }
  return true;
}

// Delta stage: each byte plus the previous result of its column (position mod 4), modulo 256.
void UndoDelta(uint8_t* data, size_t size) {
  for (size_t i = 4; i < size; ++i) data[i] = uint8_t(data[i] + data[i - 4]);
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void JpegFail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
void JpegQuiet(j_common_ptr, int) {}

}  // namespace

bool DecodeArchiveImageBytes(const uint8_t* data, size_t size, DecodedPicture* out) {
  if (!data || size < kPictureHeaderSize) return false;
  uint8_t flags = data[2];
  uint32_t bytesPerPixel = data[3];
  uint64_t packed = LoadU32(data + 4);
  uint32_t width = LoadU16(data + 12), height = LoadU16(data + 14);
  // The output is 4 bytes a pixel whatever the header says: other sizes are refused.
  if (bytesPerPixel != 4 || width == 0 || height == 0) return false;
  uint64_t total = uint64_t(width) * height * 4;
  if (total > kMaxPictureBytes) return false;
  if (packed > size - kPictureHeaderSize) return false;
  const uint8_t* in = data + kPictureHeaderSize;

  // The most a stage can give per input byte (a 3-byte LZ token writes 4096 bytes; a 6-byte run
  // 8192 pixels): a size beyond that cannot be filled, so it is refused before any allocation.
  constexpr uint64_t kLzMostPerByte = 1366, kRunMostPerByte = 5462;
  uint64_t lzSize = flags & kPictureRunLength ? LoadU32(data + 8) : total;
  if (lzSize > packed * kLzMostPerByte) return false;
  if ((flags & kPictureRunLength) && total > lzSize * kRunMostPerByte) return false;
  std::vector<uint8_t> pixels(total);
  if (flags & kPictureRunLength) {
    // A run-length stream never needs much more than its output (1 control byte per 128 bytes).
    if (lzSize == 0 || lzSize > 2 * total + 16) return false;
    std::vector<uint8_t> lz(lzSize);
    if (!DecodeLz(in, packed, lz.data(), lz.size())) return false;
    if (!DecodeRunLength(lz.data(), lz.size(), pixels.data(), total)) return false;
  } else {
    if (!DecodeLz(in, packed, pixels.data(), total)) return false;
  }
  if (flags & kPictureDelta) UndoDelta(pixels.data(), total);
  out->width = int(width);
  out->height = int(height);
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
  DecodedPicture picture;
  if (!DecodeArchiveImageBytes(data, size, &picture)) return -1;
  return SoftImageFromPicture(picture);
}

bool DecodeJpegImageBytes(const uint8_t* data, size_t size, DecodedPicture* out) {
  if (!data || size == 0) return false;
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegQuiet;
  // Made before setjmp and never reassigned after it, so a jump back leaves it well defined.
  auto holder = std::make_unique<DecodedPicture>();
  DecodedPicture& picture = *holder;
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
  cinfo.out_color_space = JCS_EXT_BGRA;  // grey and colour alike come out as B,G,R,255
  jpeg_start_decompress(&cinfo);
  uint64_t total = uint64_t(cinfo.output_width) * cinfo.output_height * 4;
  if (cinfo.output_width == 0 || cinfo.output_height == 0 || cinfo.output_width > 16384 ||
      cinfo.output_height > 16384 || total > kMaxPictureBytes) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  picture.width = int(cinfo.output_width);
  picture.height = int(cinfo.output_height);
  picture.bgra.resize(total);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = picture.bgra.data() + size_t(cinfo.output_scanline) * picture.width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  for (size_t i = 3; i < picture.bgra.size(); i += 4) picture.bgra[i] = 255;
  *out = std::move(picture);
  return true;
}

KitHandle DecodeJpegImage(const uint8_t* data, size_t size) {
  DecodedPicture picture;
  if (!DecodeJpegImageBytes(data, size, &picture)) return -1;
  return SoftImageFromPicture(picture);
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
