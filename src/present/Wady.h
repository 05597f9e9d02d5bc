// Wady.h -- the WADY music stream format: header, delta decoder and the encoder our tools use.
//
// A stream is a 48-byte header and one coded byte per sample and channel (stereo interleaved
// left, right). A byte with bit 7 set loads the channel's predictor with its low seven bits as a
// signed number times 512; a byte with bit 7 clear adds scale x WadyDeltaTable()[byte], wrapping
// in 16 bits. The predictor after each byte is the output sample.
//
// Header (little-endian): 0 "WADY"; 4 unused; 5 scale; 6 uint16 channels; 8 uint32 rate;
// 12 uint32 data length in bytes; 16 unused (8); 24 uint32 loop start (offset into the data);
// 28 int16 left and 30 int16 right predictor at the loop start; 32 the first 16 bytes of a
// WAVEFORMATEX describing the 16-bit PCM output; 48 the coded data.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kWadyHeaderSize = 48;
// The player's ring holds four seconds of at most 44100 Hz stereo.
inline constexpr uint32_t kWadyMaxRateTimesChannels = 88200;

struct WadyHeader {
  uint8_t scale = 0;          // multiplier of every delta
  uint16_t channels = 0;      // 1 mono, 2 stereo
  uint32_t rate = 0;          // samples per second and channel
  uint32_t dataLength = 0;    // coded bytes after the header
  uint32_t loopStart = 0;     // offset in the coded data where playback resumes after the end
  int16_t loopLeft = 0;       // predictors at the loop start
  int16_t loopRight = 0;
  std::array<uint8_t, 16> format{};  // the output format as stored
};

// 128 deltas: [0..63] the steps, [64] 0, [65..127] the negated steps 1..63.
const std::array<int16_t, 128>& WadyDeltaTable();

// Reads the 48 header bytes. False when fewer than 48 bytes are given or the tag is not "WADY".
bool ReadWadyHeader(const uint8_t* bytes, size_t length, WadyHeader* out);
// Whether a header may be played from an entry of entrySize bytes: channels 1 or 2, a rate of 1
// or more with rate x channels at most 88200, a 16-bit PCM output format agreeing with them, data
// and loop start inside the entry and on whole frames, and a stream longer than four seconds
// looping over at least one second. nullptr when it may, else why not.
const char* CheckWadyHeader(const WadyHeader& h, uint64_t entrySize);

// Decodes frames frames from coded (codedLength bytes, channels bytes a frame) into pcm
// (pcmSamples 16-bit samples, channels a frame), advancing the predictors. With silenceStereo a
// stereo stream outputs zeros while its predictors still advance. Stops early where either
// buffer ends; returns the frames decoded.
size_t WadyDecode(const uint8_t* coded, size_t codedLength, int16_t* pcm, size_t pcmSamples,
                  size_t frames, int channels, int16_t* left, int16_t* right, int scale,
                  bool silenceStereo = false);

// Encodes 16-bit PCM (frames frames of channels 1 or 2 samples, interleaved) into a whole WADY
// stream of the given rate. loopFrame is where playback resumes after the end (clamped to the
// data); the header's loop predictors are the encoder's own at that frame, so the loop decodes
// exactly as the first pass did. scale 0 picks one from the largest sample step. Empty on bad
// arguments (channels, rate, sizes over the format's limits).
std::vector<uint8_t> EncodeWady(const int16_t* pcm, size_t frames, int channels, uint32_t rate,
                                size_t loopFrame, int scale = 0);

// Reads a RIFF WAVE file of 16-bit PCM (mono or stereo). False with a reason for anything else.
bool ReadWavPcm16(const std::vector<uint8_t>& file, std::vector<int16_t>* pcm, int* channels,
                  uint32_t* rate, std::string* error);

// The stream of a RIFF WAVE file of 16-bit PCM as the player can play it, looping from loopMs
// milliseconds in (loopFrame frames when loopMs is negative); scale as EncodeWady. Empty with the
// reason when the file is no such WAVE, holds more than the player's ring takes (48000 Hz
// stereo), or would not play (CheckWadyHeader). wadyenc and mkgame encode music through it.
std::vector<uint8_t> EncodeWavAsWady(const std::vector<uint8_t>& wav, int64_t loopMs, size_t loopFrame,
                                     int scale, std::string* error);
