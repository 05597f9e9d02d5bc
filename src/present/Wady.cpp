// Wady.cpp -- the WADY music stream format: header, delta decoder and encoder.
#include "kit/ByteOrder.h"
#include "present/Wady.h"

#include <algorithm>
#include <cstring>

// The 64 delta magnitudes the table is built from.
static const std::array<int16_t, 64> WADY_DELTA_STEPS = {
    0,   2,   4,   6,   8,   10,  12,  15,  18,  21,  24,  28,  32,  36,  40,  44,
    49,  54,  59,  64,  70,  76,  82,  88,  95,  102, 109, 116, 124, 132, 140, 148,
    160, 170, 180, 190, 200, 210, 220, 230, 240, 255, 270, 285, 300, 320, 340, 360,
    380, 400, 425, 450, 475, 500, 525, 550, 580, 610, 650, 700, 750, 800, 900, 1000};

// Built once, on the first call. Indices 0 to 63 are the positive deltas, 64 is zero, and 65 to
// 127 are the negatives of steps 1 to 63. A delta code b and the code 64 + b therefore differ only
// in sign.
const std::array<int16_t, 128>& WadyDeltaTable() {
  static const std::array<int16_t, 128> table = [] {
    std::array<int16_t, 128> t{};
    for (int i = 0; i < 64; i++) t[i] = WADY_DELTA_STEPS[i];
    t[64] = 0;
    for (int i = 1; i < 64; i++) t[64 + i] = static_cast<int16_t>(-WADY_DELTA_STEPS[i]);
    return t;
  }();
  return table;
}

// [SECTION] Header

bool ReadWadyHeader(const uint8_t* bytes, size_t length, WadyHeader* out) {
  // Byte 4 and bytes 16 to 23 are not read. Bytes 32 to 47 are kept raw as the output format
  // block, which CheckWadyHeader validates.
  if (!bytes || length < kWadyHeaderSize || std::memcmp(bytes, "WADY", 4) != 0) return false;
  WadyHeader h;
  h.scale = bytes[5];
  h.channels = LoadU16(bytes + 6);
  h.rate = LoadU32(bytes + 8);
  h.dataLength = LoadU32(bytes + 12);
  h.loopStart = LoadU32(bytes + 24);
  h.loopLeft = static_cast<int16_t>(LoadU16(bytes + 28));
  h.loopRight = static_cast<int16_t>(LoadU16(bytes + 30));
  std::memcpy(h.format.data(), bytes + 32, 16);
  *out = h;
  return true;
}

// Returns null when the header is usable, otherwise a reason. The format block must describe
// 16-bit PCM that agrees with the header. For example, 44100 Hz stereo needs a byte rate of 176400
// and a block align of 4.
const char* CheckWadyHeader(const WadyHeader& h, uint64_t entrySize) {
  if (h.channels != 1 && h.channels != 2) return "channels other than 1 or 2";
  const uint64_t perSecond = static_cast<uint64_t>(h.rate) * h.channels;  // coded bytes a second
  if (h.rate == 0 || perSecond > kWadyMaxRateTimesChannels) return "sample rate out of range";
  const uint8_t* f = h.format.data();
  if (LoadU16(f) != 1 || LoadU16(f + 2) != h.channels || LoadU32(f + 4) != h.rate ||
      LoadU32(f + 8) != h.rate * 2u * h.channels || LoadU16(f + 12) != 2u * h.channels || LoadU16(f + 14) != 16)
    return "output format is not the stream's 16-bit PCM";
  if (kWadyHeaderSize + static_cast<uint64_t>(h.dataLength) > entrySize)
    return "sample data runs past the entry";
  if (h.dataLength % h.channels != 0 || h.loopStart % h.channels != 0)
    return "data or loop start not on a whole frame";
  if (h.loopStart > h.dataLength) return "loop start past the data";
  // The loop-length rule only applies to data of at least four seconds. At 44100 Hz mono, data of
  // 176400 bytes or more must leave at least 44100 bytes after the loop start.
  if (h.dataLength >= 4 * perSecond && h.dataLength - h.loopStart < perSecond)
    return "loop section shorter than one second";
  return nullptr;
}

// [SECTION] Decoder

static inline int16_t WadyStep(int16_t p, uint8_t b, int scale, const std::array<int16_t, 128>& t) {
  // With the top bit set, the byte is an absolute sample. Bit 6 is the sign and the low 6 bits the
  // magnitude, times 512. For example, 0xC1 gives (1 - 64) * 512 = -32256.
  if (b & 0x80) {
    int v = b & 0x3F;
    if (b & 0x40) v -= 64;  // signed 7-bit
    return static_cast<int16_t>(v * 512);
  }
  // Otherwise the byte is a delta scaled by scale, added to the previous sample and wrapped to 16
  // bits. For example, p = 1000, b = 65 and scale = 2 give 1000 + 2 * -2 = 996.
  return static_cast<int16_t>(static_cast<uint16_t>(p + scale * t[b]));
}

size_t WadyDecode(const uint8_t* coded, size_t codedLength, int16_t* pcm, size_t pcmSamples,
                  size_t frames, int channels, int16_t* left, int16_t* right, int scale,
                  bool silenceStereo) {
  const std::array<int16_t, 128>& t = WadyDeltaTable();
  const size_t per = channels == 1 ? 1 : 2;
  // Only as many frames as both buffers hold are decoded, and that count is returned. *left and
  // *right carry the predictors out, so the next call continues the same stream.
  frames = std::min({frames, codedLength / per, pcmSamples / per});
  if (per == 1) {
    int16_t p = *left;
    for (size_t i = 0; i < frames; i++) pcm[i] = p = WadyStep(p, coded[i], scale, t);
    *left = p;
    return frames;
  }
  int16_t l = *left, r = *right;
  for (size_t i = 0; i < frames; i++) {
    l = WadyStep(l, coded[2 * i], scale, t);
    r = WadyStep(r, coded[2 * i + 1], scale, t);
    // With silenceStereo, zeros are written but the predictors still advance, so later chunks
    // decode in step.
    pcm[2 * i] = silenceStereo ? 0 : l;
    pcm[2 * i + 1] = silenceStereo ? 0 : r;
  }
  *left = l;
  *right = r;
  return frames;
}

// [SECTION] Encoder

// The code whose decoded sample lies nearest the target: the nearest of the few deltas around
// the ideal one, or the nearest absolute value.
static uint8_t NearestCode(int16_t p, int target, int scale, const std::array<int16_t, 128>& t) {
  int bestErr = 1 << 30;
  uint8_t best = 64;
  auto consider = [&](uint8_t b) {
    int err = std::abs(target - WadyStep(p, b, scale, t));
    if (err < bestErr) {
      bestErr = err;
      best = b;
    }
  };
  // The search finds the first step whose scaled size reaches |d|, and its two neighbours are
  // tried with the sign of d. Past the largest step (1000 * scale), only code 63 or 127 is tried.
  const int d = target - p;
  const int mag = std::abs(d);
  const auto it = std::lower_bound(WADY_DELTA_STEPS.begin(), WADY_DELTA_STEPS.end(), 0,
                                   [&](int16_t step, int) { return step * scale < mag; });
  const int i = static_cast<int>(it - WADY_DELTA_STEPS.begin());
  for (int k = std::max(0, i - 1); k <= std::min(63, i + 1); k++) {
    if (k == 0) consider(0);
    else consider(static_cast<uint8_t>(d >= 0 ? k : 64 + k));
  }
  // The nearest absolute code, rounded half away from zero. Because candidates replace the best
  // only when strictly nearer, it is chosen only when it beats every delta.
  int v = (target >= 0 ? target + 256 : target - 256) / 512;
  v = std::clamp(v, -64, 63);
  consider(static_cast<uint8_t>(0x80 | (v & 0x7F)));
  return best;
}

std::vector<uint8_t> EncodeWady(const int16_t* pcm, size_t frames, int channels, uint32_t rate,
                                size_t loopFrame, int scale) {
  // Invalid input (wrong channel count, zero rate, missing samples, or sizes that overflow the
  // 32-bit fields) yields an empty vector.
  if ((channels != 1 && channels != 2) || rate == 0 || (frames > 0 && !pcm) ||
      static_cast<uint64_t>(rate) * 2 * channels > 0xFFFFFFFFu ||
      frames * channels > 0xFFFFFFFFu - kWadyHeaderSize)
    return {};
  const size_t n = frames * static_cast<size_t>(channels);
  // Automatic scale: the largest jump between successive samples of one channel, divided by 1000
  // and rounded up, within 1 to 255. A largest jump of 2500 gives scale 3, so the biggest delta
  // (3000) covers it.
  if (scale <= 0) {
    int maxStep = 0;
    for (size_t i = static_cast<size_t>(channels); i < n; i++)
      maxStep = std::max(maxStep, std::abs(pcm[i] - pcm[i - channels]));
    scale = std::clamp((maxStep + 999) / 1000, 1, 255);
  }
  scale = std::min(scale, 255);
  loopFrame = std::min(loopFrame, frames);

  // The vector starts zeroed, so the header bytes not stored below stay 0.
  std::vector<uint8_t> out(kWadyHeaderSize + n);
  std::memcpy(out.data(), "WADY", 4);
  out[5] = static_cast<uint8_t>(scale);
  StoreU16(&out[6], static_cast<uint32_t>(channels));
  StoreU32(&out[8], rate);
  StoreU32(&out[12], static_cast<uint32_t>(n));
  StoreU32(&out[24], static_cast<uint32_t>(loopFrame * channels));
  StoreU16(&out[32], 1);
  StoreU16(&out[34], static_cast<uint32_t>(channels));
  StoreU32(&out[36], rate);
  StoreU32(&out[40], rate * 2u * static_cast<uint32_t>(channels));
  StoreU16(&out[44], 2u * static_cast<uint32_t>(channels));
  StoreU16(&out[46], 16);

  const std::array<int16_t, 128>& t = WadyDeltaTable();
  int16_t pred[2] = {0, 0};
  for (size_t f = 0; f < frames; f++) {
    // The predictors are saved just before the loop frame is coded. A decoder that restarts at
    // loopStart with loopLeft and loopRight then reproduces the same samples.
    if (f == loopFrame) {
      StoreU16(&out[28], static_cast<uint16_t>(pred[0]));
      StoreU16(&out[30], static_cast<uint16_t>(pred[1]));
    }
    for (int c = 0; c < channels; c++) {
      size_t i = f * channels + c;
      uint8_t b = NearestCode(pred[c], pcm[i], scale, t);
      out[kWadyHeaderSize + i] = b;
      // The predictor follows the decoded value, not the target, so the decoder's rounding error
      // is fed back and does not accumulate.
      pred[c] = WadyStep(pred[c], b, scale, t);
    }
  }
  // When the loop point is at the end, including an empty stream, the final predictors are stored.
  if (loopFrame == frames) {
    StoreU16(&out[28], static_cast<uint16_t>(pred[0]));
    StoreU16(&out[30], static_cast<uint16_t>(pred[1]));
  }
  return out;
}

// [SECTION] WAV input

bool ReadWavPcm16(const std::vector<uint8_t>& file, std::vector<int16_t>* pcm, int* channels,
                  uint32_t* rate, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  const size_t size = file.size();
  if (size < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0)
    return fail("not a RIFF WAVE file");
  bool haveFormat = false;
  int ch = 0;
  uint32_t hz = 0;
  // Chunks are walked in order, and each odd-sized chunk is followed by one pad byte. The first
  // data chunk ends the walk.
  for (size_t at = 12; at + 8 <= size;) {
    const uint8_t* c = file.data() + at;
    const uint64_t len = LoadU32(c + 4);
    if (at + 8 + len > size) return fail("a chunk runs past the end of the file");
    if (std::memcmp(c, "fmt ", 4) == 0) {
      if (len < 16) return fail("short format chunk");
      const uint16_t tag = LoadU16(c + 8);
      ch = LoadU16(c + 10);
      hz = LoadU32(c + 12);
      const uint16_t bits = LoadU16(c + 22);
      if ((tag != 1 && tag != 0xFFFE) || bits != 16 || (ch != 1 && ch != 2) || hz == 0)
        return fail("only 16-bit PCM, mono or stereo");
      haveFormat = true;
    } else if (std::memcmp(c, "data", 4) == 0) {
      if (!haveFormat) return fail("data before the format chunk");
      // The sample data is cut to whole frames. A 10-byte chunk in stereo gives 5 samples, of
      // which 4 are kept.
      const size_t samples = static_cast<size_t>(len / 2) / ch * ch;
      pcm->resize(samples);
      for (size_t i = 0; i < samples; i++) (*pcm)[i] = static_cast<int16_t>(LoadU16(c + 8 + 2 * i));
      *channels = ch;
      *rate = hz;
      return true;
    }
    at += 8 + len + (len & 1);
  }
  return fail("no data chunk");
}

std::vector<uint8_t> EncodeWavAsWady(const std::vector<uint8_t>& wav, int64_t loopMs, size_t loopFrame,
                                     int scale, std::string* error) {
  std::vector<int16_t> pcm;
  int channels = 0;
  uint32_t rate = 0;
  if (!ReadWavPcm16(wav, &pcm, &channels, &rate, error)) return {};
  if (static_cast<uint64_t>(rate) * channels > kWadyMaxRateTimesChannels) {
    *error = std::to_string(rate) + " Hz x " + std::to_string(channels) +
             " channels is more than the player takes (at most 44100 Hz stereo or 88200 Hz mono)";
    return {};
  }
  const size_t frames = pcm.size() / static_cast<size_t>(channels);
  // A non-negative loopMs is converted to a frame at the WAV's rate, so 1500 ms at 44100 Hz gives
  // frame 66150. Otherwise loopFrame is used as given.
  const size_t loop = loopMs >= 0 ? static_cast<size_t>(static_cast<uint64_t>(loopMs) * rate / 1000) : loopFrame;
  std::vector<uint8_t> out = EncodeWady(pcm.data(), frames, channels, rate, loop, scale);
  WadyHeader h;
  // The result is read back and checked as the player would. Output that fails, such as a loop
  // shorter than one second in a long stream, is refused.
  const char* why = out.empty() || !ReadWadyHeader(out.data(), out.size(), &h) ? "cannot be encoded"
                                                                               : CheckWadyHeader(h, out.size());
  if (why) {
    *error = why;
    return {};
  }
  return out;
}
