// wadyenc: a WAV file in, a stream the player accepts out, with its loop point; refusals.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/Sandbox.h"
#include "present/Wady.h"

namespace {

// Builds the canonical 44-byte header: a RIFF size of 36 plus the data bytes, one 16-byte PCM fmt
// chunk and one data chunk, with the samples little-endian.
std::vector<uint8_t> Wav(const std::vector<int16_t>& pcm, int channels, uint32_t rate) {
  std::vector<uint8_t> w;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; i++) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](std::string_view t) {
    for (char c : t) w.push_back(static_cast<uint8_t>(c));
  };
  const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
  tag("RIFF");
  put(36 + bytes, 4);
  tag("WAVEfmt ");
  put(16, 4);
  put(1, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * 2 * channels, 4);
  put(2 * channels, 2);
  put(16, 2);
  tag("data");
  put(bytes, 4);
  for (int16_t s : pcm) put(static_cast<uint16_t>(s), 2);
  return w;
}

class WadyTool : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }
  // Writes the WAV and runs the wadyenc binary from TOLV_BIN_DIR with stderr discarded. It returns
  // the exit status, or -1 when the process did not exit normally.
  int Run(const std::vector<uint8_t>& wav, const std::string& args) {
    EXPECT_TRUE(WriteBytes(dir_ + "/in.wav", wav));
    std::string cmd = std::string(TOLV_BIN_DIR) + "/wadyenc " + dir_ + "/in.wav " + dir_ + "/M01.wdy " + args +
                      " 2>/dev/null";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::vector<uint8_t> Output() { return ReadBytes(dir_ + "/M01.wdy"); }
  TempFolder folder_{"wadyenc"};
  std::string dir_ = folder_.path().string();
};

TEST_F(WadyTool, EncodesWithLoopPointAndRefusesWhatCannotPlay) {
  const uint32_t rate = 8000;
  std::vector<int16_t> pcm(rate * 5 * 2);  // five seconds of stereo
  for (size_t i = 0; i < pcm.size(); i++) pcm[i] = static_cast<int16_t>(10000 * std::sin(i * 0.02));
  // At 8000 Hz, 1500 ms is 12000 frames, so the stored loop start is 24000 stereo samples.
  ASSERT_EQ(Run(Wav(pcm, 2, rate), "--loop-ms 1500"), 0);
  std::vector<uint8_t> out = Output();
  WadyHeader h;
  ASSERT_TRUE(ReadWadyHeader(out.data(), out.size(), &h));
  EXPECT_EQ(CheckWadyHeader(h, out.size()), nullptr);
  EXPECT_EQ(h.channels, 2);
  EXPECT_EQ(h.rate, rate);
  // There is one stream byte per sample, so the data length equals the sample count.
  EXPECT_EQ(h.dataLength, pcm.size());
  EXPECT_EQ(h.loopStart, 12000u * 2);
  std::vector<int16_t> dec(pcm.size());
  int16_t l = 0, r = 0;
  WadyDecode(out.data() + kWadyHeaderSize, pcm.size(), dec.data(), dec.size(), pcm.size() / 2, 2, &l, &r, h.scale);
  int worst = 0;
  for (size_t i = 0; i < pcm.size(); i++) worst = std::max(worst, std::abs(dec[i] - pcm[i]));
  // The worst single-sample error after decoding stays under 200 for this sine with a peak of
  // 10000.
  EXPECT_LT(worst, 200);

  // A loop at 4500 ms of a 5 s input leaves half a second. Refused input exits with 1, while the
  // bad --scale value below exits with 2.
  EXPECT_EQ(Run(Wav(pcm, 2, rate), "--loop-ms 4500"), 1);  // loops over less than a second
  // 48000 Hz stereo is over the 44100 Hz stereo limit.
  EXPECT_EQ(Run(Wav(pcm, 2, 48000), ""), 1);               // more than 44100 Hz stereo
  // This is a RIFF file whose form is AVI instead of WAVE.
  std::vector<uint8_t> notWav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '};
  EXPECT_EQ(Run(notWav, ""), 1);
  EXPECT_EQ(Run(Wav(pcm, 2, rate), "--scale 0"), 2);
}

}  // namespace
