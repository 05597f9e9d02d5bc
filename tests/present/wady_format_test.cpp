// The WADY format: the delta decoder against answers worked out by hand, the header check, the
// encoder's round trip (loop included) and the WAV reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "present/Wady.h"

namespace {

// Each case decodes its bytes and compares the first want.size() samples. Worked numbers: 0xBF
// keeps 63, and 63 x 512 = 32256; 0xC0 keeps -64, giving -32768. In the wrap case, 32256 + 255 x
// 1000 = 287256, which less 4 x 65536 is 25112. In the stereo case the left side goes 512, then +2
// x 2 = 516, then +0.
TEST(WadyDecode, KnownAnswers) {
  // Each expected sample is the predictor after the byte: bit 7 set loads (low 7 bits as signed)
  // x 512; bit 7 clear adds scale x table[b], wrapping in 16 bits.
  struct Case {
    const char* what;
    int scale, channels;
    std::vector<uint8_t> bytes;
    std::vector<int16_t> want;
  } cases[] = {
      {"absolute codes", 1, 1, {0x80, 0xBF, 0xC0, 0xFF, 0x81}, {0, 32256, -32768, -512, 512}},
      {"deltas 0, 64 add nothing; 1 and 63 up; 65 and 127 down", 1, 1,
       {0x00, 0x40, 0x01, 0x3F, 0x41, 0x7F, 0x20}, {0, 0, 2, 1002, 1000, 0, 160}},
      {"scale multiplies", 3, 1, {0x3F, 0x41, 0x07}, {3000, 2994, 3039}},
      {"deltas wrap without saturation", 255, 1, {0xBF, 0x3F, 0x3F}, {32256, 25112, 17968}},
      {"below the bottom wraps to the top", 1, 1, {0xC0, 0x41}, {-32768, 32766}},
      {"stereo interleaves left then right", 2, 2,
       {0x81, 0xFF, 0x01, 0x41, 0x40, 0x3F}, {512, -512, 516, -516, 516, 1484}},
  };
  for (const Case& c : cases) {
    // The four spare slots past the answer keep output room from limiting the decode. The resize
    // drops them before the comparison.
    std::vector<int16_t> out(c.want.size() + 4, 0x5555);
    int16_t l = 0, r = 0;
    // Bytes per frame equal channels, so the six stereo bytes make three frames. The decoder must
    // return that same count.
    size_t frames = c.bytes.size() / c.channels;
    EXPECT_EQ(WadyDecode(c.bytes.data(), c.bytes.size(), out.data(), out.size(), frames, c.channels,
                         &l, &r, c.scale),
              frames)
        << c.what;
    out.resize(c.want.size());
    EXPECT_EQ(out, c.want) << c.what;
    // l holds the last left predictor. For mono that is the final sample; for stereo it is the one
    // before it, since the last sample is right, e.g. 516 in the stereo case.
    EXPECT_EQ(l, c.channels == 1 ? c.want.back() : c.want[c.want.size() - 2]) << c.what;
  }
}

TEST(WadyDecode, TableEndsAndLimits) {
  // The checked entries show 65 and 127 as the negatives of 1 and 63, and 0 and 64 both add
  // nothing.
  const auto& t = WadyDeltaTable();
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[41], 255);
  EXPECT_EQ(t[63], 1000);
  EXPECT_EQ(t[64], 0);
  EXPECT_EQ(t[65], -2);
  EXPECT_EQ(t[127], -1000);
  // Stops where either buffer ends; the stereo silence keeps the predictors moving.
  std::vector<uint8_t> in = {0x81, 0x82, 0x83, 0x84, 0x85};
  std::vector<int16_t> out(3, 7);
  int16_t l = 0, r = 0;
  // Three output slots hold one whole stereo frame, so only one of the ten frames is decoded,
  // although five input bytes would give two. With the final true the written samples are zero,
  // yet 0x81 and 0x82 still load 512 and 1024 into the predictors, and out[2] keeps its 7.
  EXPECT_EQ(WadyDecode(in.data(), in.size(), out.data(), out.size(), 10, 2, &l, &r, 1, true), 1u);
  EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 7}));
  EXPECT_EQ(l, 512);
  EXPECT_EQ(r, 1024);
  // With mono and two input bytes, the input ends first and two frames come back. With no input,
  // nothing is decoded.
  EXPECT_EQ(WadyDecode(in.data(), 2, out.data(), out.size(), 10, 1, &l, &r, 1), 2u);
  EXPECT_EQ(WadyDecode(in.data(), 0, out.data(), out.size(), 10, 1, &l, &r, 1), 0u);
}

// A 48-byte header with the given fields and a matching output format.
std::vector<uint8_t> Header(uint16_t channels, uint32_t rate, uint32_t length, uint32_t loop) {
  // Fields are written little-endian, n bytes each. Offsets 32 to 47 carry a WAV-style format
  // block (format 1, channels, rate, bytes per second, block align, bits) that must agree with the
  // channels and rate at 6 and 8.
  std::vector<uint8_t> h(kWadyHeaderSize, 0);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; i++) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::memcpy(h.data(), "WADY", 4);
  h[5] = 1;
  put(6, channels, 2);
  put(8, rate, 4);
  put(12, length, 4);
  put(24, loop, 4);
  put(32, 1, 2);
  put(34, channels, 2);
  put(36, rate, 4);
  // This is bytes per second for 16-bit output, e.g. 44100 x 2 x 2 = 176400 for stereo.
  put(40, rate * 2 * channels, 4);
  put(44, 2 * channels, 2);
  put(46, 16, 2);
  return h;
}

TEST(WadyHeader, RefusesWhatWouldOverrunOrDivideByZero) {
  struct Case {
    const char* what;
    std::vector<uint8_t> header;
    uint64_t entry;
    bool ok;
  };
  // entry is the size of the whole archive entry, so header plus data must fit: 48 + 100 = 148
  // passes and 147 fails. The mono limit of 88200 Hz and the stereo limit of 44100 Hz both come to
  // 88200 samples a second. In the first case the loop leaves 352800 - 264600 = 88200 samples, one
  // second of 44100 Hz stereo, and passes. In the last case 40000 - 32001 = 7999 samples at 8000
  // Hz mono fall short of a second and fail.
  std::vector<Case> cases = {
      {"4 s stereo, loop over the last second", Header(2, 44100, 352800, 264600), 48 + 352800, true},
      {"short stream looping nowhere", Header(1, 8000, 100, 100), 148, true},
      {"mono at 88200 Hz", Header(1, 88200, 352800, 0), 48 + 352800, true},
      {"empty data", Header(1, 22050, 0, 0), 48, true},
      {"channels 0", Header(0, 22050, 0, 0), 48, false},
      {"channels 3", Header(3, 22050, 0, 0), 48, false},
      {"rate 0", Header(1, 0, 0, 0), 48, false},
      {"over 44100 Hz stereo", Header(2, 44101, 0, 0), 48, false},
      {"over 88200 Hz mono", Header(1, 88201, 0, 0), 48, false},
      {"data past the entry", Header(1, 8000, 100, 0), 147, false},
      {"data length near 4 GB", Header(1, 8000, 0xFFFFFFF0u, 0), 1000, false},
      {"odd stereo data", Header(2, 8000, 101, 0), 1000, false},
      {"loop inside a frame", Header(2, 8000, 100, 3), 1000, false},
      {"loop past the data", Header(1, 8000, 100, 101), 1000, false},
      {"long stream, loop shorter than a second", Header(1, 8000, 40000, 32001), 40048, false},
  };
  // Each of these breaks one byte of the output format block of an otherwise valid stereo 22050 Hz
  // header. At 36, the low byte 0x22 of 0x5622 becomes 0x23; at 44, the block align drops to 2
  // where stereo 16-bit needs 4.
  auto formatCase = [&](const char* what, size_t at, uint8_t v) {
    Case c{what, Header(2, 22050, 0, 0), 48, false};
    c.header[at] = v;
    cases.push_back(c);
  };
  formatCase("output format not PCM", 32, 2);
  formatCase("output format of other channels", 34, 1);
  formatCase("output format of another rate", 36, 0x23);
  formatCase("output format of 8 bits", 46, 8);
  formatCase("output block align wrong", 44, 2);
  for (const Case& c : cases) {
    WadyHeader h;
    // Reading only parses the fields, so every case must read. CheckWadyHeader returns the refusal
    // reason, or null when it accepts.
    ASSERT_TRUE(ReadWadyHeader(c.header.data(), c.header.size(), &h)) << c.what;
    const char* why = CheckWadyHeader(h, c.entry);
    EXPECT_EQ(why == nullptr, c.ok) << c.what << ": " << (why ? why : "accepted");
  }
  std::vector<uint8_t> bad = Header(1, 8000, 0, 0);
  // A single wrong tag byte, or a buffer one byte short of the 48-byte header, makes reading
  // itself fail.
  bad[3] = 'X';
  WadyHeader h;
  EXPECT_FALSE(ReadWadyHeader(bad.data(), bad.size(), &h));
  std::vector<uint8_t> good = Header(1, 8000, 0, 0);
  EXPECT_FALSE(ReadWadyHeader(good.data(), 47, &h));
}

// Music-like test signal: two tones and a little noise, stereo sides different.
std::vector<int16_t> TestSignal(size_t frames, int channels, uint32_t rate) {
  std::vector<int16_t> s(frames * channels);
  uint32_t seed = 1;
  for (size_t f = 0; f < frames; f++)
    for (int c = 0; c < channels; c++) {
      // A fixed-seed linear congruential step keeps the noise identical on every run. Bits 20 to
      // 28 give 0..511, which the line below centres to -256..255, so peaks stay near 9000 + 4000
      // + 256 = 13256.
      seed = seed * 1103515245u + 12345u;
      double t = static_cast<double>(f) / rate;
      double v = 9000 * std::sin(2 * M_PI * (220 + 110 * c) * t) + 4000 * std::sin(2 * M_PI * 1375 * t) +
                 static_cast<int>(seed >> 20 & 511) - 256;
      s[f * channels + c] = static_cast<int16_t>(v);
    }
  return s;
}

TEST(WadyEncode, RoundTripAndExactLoop) {
  struct Case {
    int channels;
    uint32_t rate;
    size_t frames, loop;
  } cases[] = {{1, 22050, 30000, 7000}, {2, 44100, 20000, 0}, {2, 8000, 9001, 9001}};
  for (const Case& c : cases) {
    std::vector<int16_t> pcm = TestSignal(c.frames, c.channels, c.rate);
    std::vector<uint8_t> w = EncodeWady(pcm.data(), c.frames, c.channels, c.rate, c.loop);
    // The stream is one byte per sample after the header.
    ASSERT_EQ(w.size(), kWadyHeaderSize + pcm.size());
    WadyHeader h;
    ASSERT_TRUE(ReadWadyHeader(w.data(), w.size(), &h));
    EXPECT_EQ(CheckWadyHeader(h, w.size()), nullptr);
    // loopStart counts samples, not frames: for stereo it is twice the loop frame.
    EXPECT_EQ(h.loopStart, c.loop * c.channels);
    std::vector<int16_t> out(pcm.size());
    int16_t l = 0, r = 0;
    WadyDecode(w.data() + kWadyHeaderSize, pcm.size(), out.data(), out.size(), c.frames, c.channels,
               &l, &r, h.scale);
    double err = 0, sig = 0;
    for (size_t i = 0; i < pcm.size(); i++) {
      err += std::pow(out[i] - pcm[i], 2);
      sig += std::pow(pcm[i], 2);
    }
    // Signal power over squared error must exceed 1000, which is 30 dB.
    EXPECT_GT(10 * std::log10(sig / err), 30.0) << c.channels << " ch " << c.rate;  // dB SNR
    // From the loop start with the stored predictors the decoder repeats the first pass exactly.
    if (c.loop < c.frames) {
      std::vector<int16_t> again(pcm.size() - c.loop * c.channels);
      l = h.loopLeft;
      r = h.loopRight;
      // Starting at the loop byte with loopLeft and loopRight as predictors must reproduce the
      // tail of the first decode, sample for sample.
      WadyDecode(w.data() + kWadyHeaderSize + h.loopStart, again.size(), again.data(), again.size(),
                 c.frames - c.loop, c.channels, &l, &r, h.scale);
      EXPECT_TRUE(std::equal(again.begin(), again.end(), out.begin() + c.loop * c.channels));
    }
  }
  int16_t one = 0;
  // Three channels or a zero rate give an empty result instead of a stream.
  EXPECT_TRUE(EncodeWady(&one, 1, 3, 8000, 0).empty());
  EXPECT_TRUE(EncodeWady(&one, 1, 1, 0, 0).empty());
}

// The fmt chunk stores 8000 as 0x1F40 and 32000 bytes a second as 0x7D00. The LIST chunk holds 3
// bytes plus one pad byte, so fmt begins at 24 and its bits field lands at byte 46. The data bytes
// read little-endian as 1, -1, -32768 and 32767.
TEST(WadyWav, ReadsPcmAndRefusesTheRest) {
  // RIFF, WAVE, a LIST chunk to skip (odd size, padded), fmt (stereo 16-bit 8000 Hz), data.
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                              'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0,
                              'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0, 0x40, 0x1F, 0, 0,
                              0, 0x7D, 0, 0, 4, 0, 16, 0,
                              'd', 'a', 't', 'a', 8, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0, 0x80, 0xFF, 0x7F};
  std::vector<int16_t> pcm;
  int ch = 0;
  uint32_t rate = 0;
  std::string error;
  ASSERT_TRUE(ReadWavPcm16(wav, &pcm, &ch, &rate, &error)) << error;
  EXPECT_EQ(ch, 2);
  EXPECT_EQ(rate, 8000u);
  EXPECT_EQ(pcm, (std::vector<int16_t>{1, -1, -32768, 32767}));
  std::vector<uint8_t> cut(wav.begin(), wav.end() - 1);  // data runs past the end
  EXPECT_FALSE(ReadWavPcm16(cut, &pcm, &ch, &rate, &error));
  std::vector<uint8_t> eight = wav;
  eight[46] = 8;  // 8-bit samples
  EXPECT_FALSE(ReadWavPcm16(eight, &pcm, &ch, &rate, &error));
  // Empty input is refused as well.
  EXPECT_FALSE(ReadWavPcm16({}, &pcm, &ch, &rate, &error));
}

}  // namespace
