// Mixer.cpp -- the sound mixer: sounds decoded whole from Ogg Vorbis and stream buffers, mixed
// into the s16 stereo 44100 Hz output. One mutex guards every object; the audio thread (sdl) or
// the engine's present (headless) takes it in KitMixAudio, the engine's thread in every operation.
// Decoding happens outside the lock, so a long load never stalls the output.
//
// Mixing ahead (KitMixAhead): an output that keeps a long queue marks the mixer's state at the
// start of every block it mixes, so that when the engine changes what sounds, the queued part not
// yet heard can be mixed again from a mark: each voice and stream takes back the state of the mark
// unless the engine set it since (the engine's change then starts at the mark). Every change
// counts one more on sChanges; a field remembers the count of the change that last set it.
#include "kit/Mixer.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/Handle.h"
#include "kit/KitFile.h"
#include "kit/KitSound.h"

namespace {

constexpr int kOutputRate = 44100;
constexpr int kMaxBuffers = 8;
constexpr float kMinGain = 1e-5f;  // 100 dB down

// [SECTION] Objects

struct Voice {
  bool playing = false;
  bool loop = false;
  int64_t position = 0;  // next frame to mix
  float gain = 0;        // gain reached at the end of the last block
  // The change that last set each field (playing with loop, position, gain) and what it set.
  uint64_t playingSet = 0, positionSet = 0, gainSet = 0;
  bool setPlaying = false, setLoop = false;
  int64_t setPosition = 0;
  float setGain = 0;
};

struct Sound {
  std::shared_ptr<const std::vector<int16_t>> pcm;  // stereo frames at the output rate
  int64_t frames = 0;
  int64_t loopStart = 0;
  float gain = 1;        // target gain from the volume
  int bufferCount = 3;
  int next = 0;          // buffer the next restarting play takes
  int last = 0;          // buffer the last play used
  Voice voices[kMaxBuffers];
};

struct Stream {
  int rate = 0, channels = 0;
  std::vector<uint8_t> ring;
  int64_t frames = 0;    // frames in the ring
  uint64_t position = 0; // 32.32 fixed-point frame
  bool playing = false, loop = false;
  float gain = 1, mixedGain = 1;
  uint64_t playingSet = 0, positionSet = 0, gainSet = 0;  // as with Voice
  bool setPlaying = false;
  uint64_t setPosition = 0;
  float setMixedGain = 1;
};

// The state mixing changes, at the start of one block mixed ahead.
struct StreamMark {
  KitHandle handle;
  uint64_t position;
  bool playing;
  float mixedGain;
};
struct SoundMark {
  KitHandle handle;
  Voice voices[kMaxBuffers];
};
struct Mark {
  int64_t frame = 0;     // output frame the block starts at
  uint64_t changes = 0;  // sChanges when it was taken
  std::vector<SoundMark> sounds;  // only sounds with a voice playing
  std::vector<StreamMark> streams;
  std::vector<int> pulled;        // ids of the sources pulled in the block
};

std::mutex sMixLock;
KitHandleTable<Sound> sSounds(kKitHandleSound);
KitHandleTable<Stream> sStreams(kKitHandleStreamBuffer);
bool sOutputOpen = true;
std::vector<float> sAccum;  // one block of the mix before saturation
struct PulledSource {
  int id;
  KitMixSource source;
  void* context;
};
std::vector<PulledSource> sPulled;  // movie sound and other sources that feed themselves
int sNextPulledId = 1;

uint64_t sChanges = 0;          // changes of what sounds, counted
uint64_t sChangesTaken = 0;     // sChanges when KitMixerTakeChange last looked
std::deque<Mark> sMarks;        // blocks mixed ahead, oldest first
std::vector<Mark> sSpareMarks;  // dropped marks, their vectors kept for the next ones
int64_t sAheadFrame = 0;        // next output frame KitMixAhead mixes
int64_t sHeardFrame = 0;        // output frames heard, as the output last said

// One more change of what sounds; its count, for the fields it sets.
uint64_t Changed() { return ++sChanges; }

// [SECTION] Ogg Vorbis through the file functions

size_t OggRead(void* ptr, size_t size, size_t count, void* source) {
  int64_t n = KitFileRead(ptr, size, count, static_cast<KitFileHandle>(reinterpret_cast<uintptr_t>(source)));
  return n < 0 ? 0 : static_cast<size_t>(n);
}
int OggSeek(void* source, ogg_int64_t offset, int whence) {
  int origin = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : 2;
  return KitFileSeek(static_cast<KitFileHandle>(reinterpret_cast<uintptr_t>(source)), offset, origin);
}
long OggTell(void* source) {
  return static_cast<long>(KitFileTell(static_cast<KitFileHandle>(reinterpret_cast<uintptr_t>(source))));
}

// Reads a whole opened file into stereo frames at its own rate (*rate); false when it does not
// decode or holds no sound. A mono file is doubled, more channels keep the first two.
bool ReadOpenedOgg(OggVorbis_File& vf, std::vector<int16_t>* out, long* outRate) {
  vorbis_info* info = ov_info(&vf, -1);
  if (!info || info->channels < 1 || info->rate < 1 || info->rate > 384000) return false;
  std::vector<int16_t>& source = *out;
  source.clear();
  char buf[16384];
  int section = 0;
  long rate = info->rate;
  int channels = info->channels;
  std::vector<int16_t> carry;  // samples of a frame split between two reads
  bool ok = true;
  for (;;) {
    long n = ov_read(&vf, buf, sizeof buf, std::endian::native == std::endian::big ? 1 : 0, 2, 1, &section);
    if (n == OV_HOLE) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    vorbis_info* now = ov_info(&vf, section);
    if (!now || now->channels != channels || now->rate != rate) {
      ok = false;  // chained streams of another shape are not supported
      break;
    }
    size_t samples = static_cast<size_t>(n) / 2;
    for (size_t i = 0; i < samples; ++i) {
      int16_t s;
      std::memcpy(&s, buf + 2 * i, 2);
      carry.push_back(s);
      if (static_cast<int>(carry.size()) == channels) {
        source.push_back(carry[0]);
        source.push_back(channels > 1 ? carry[1] : carry[0]);
        carry.clear();
      }
    }
  }
  *outRate = rate;
  return ok && !source.empty();
}

// Decodes a whole file to stereo frames at the output rate (linear interpolation from its own rate).
bool DecodeOgg(const char* path, std::vector<int16_t>* out) {
  KitFileHandle file = KitFileOpen(path, 0, 1, 0);
  if (file == 0) return false;
  OggVorbis_File vf;
  ov_callbacks cb = {OggRead, OggSeek, nullptr, OggTell};
  if (ov_open_callbacks(reinterpret_cast<void*>(static_cast<uintptr_t>(file)), &vf, nullptr, 0, cb) != 0) {
    KitFileClose(file);
    return false;
  }
  std::vector<int16_t> source;
  long rate = 0;
  const bool ok = ReadOpenedOgg(vf, &source, &rate);
  ov_clear(&vf);  // with no close callback the file stays ours
  KitFileClose(file);
  if (!ok) return false;
  int64_t inFrames = static_cast<int64_t>(source.size() / 2);
  if (rate == kOutputRate) {
    *out = std::move(source);
    return true;
  }
  int64_t outFrames = (inFrames * kOutputRate + rate - 1) / rate;
  out->assign(static_cast<size_t>(outFrames) * 2, 0);
  for (int64_t j = 0; j < outFrames; ++j) {
    // Source position j x rate / 44100, in 16.16 fixed point within the frame.
    int64_t num = j * rate;
    int64_t i0 = num / kOutputRate;
    int64_t frac = (num % kOutputRate) * 65536 / kOutputRate;
    int64_t i1 = std::min(i0 + 1, inFrames - 1);
    for (int c = 0; c < 2; ++c) {
      int64_t a = source[static_cast<size_t>(i0 * 2 + c)], b = source[static_cast<size_t>(i1 * 2 + c)];
      (*out)[static_cast<size_t>(j * 2 + c)] = static_cast<int16_t>(a + ((b - a) * frac >> 16));
    }
  }
  return true;
}

// Bytes read through libvorbisfile's callbacks.
struct OggMemory {
  const uint8_t* data;
  size_t size;
  size_t at;
};
size_t MemoryRead(void* ptr, size_t size, size_t count, void* source) {
  auto* m = static_cast<OggMemory*>(source);
  if (size == 0) return 0;
  const size_t n = std::min(count, (m->size - m->at) / size);
  std::memcpy(ptr, m->data + m->at, n * size);
  m->at += n * size;
  return n;
}
int MemorySeek(void* source, ogg_int64_t offset, int whence) {
  auto* m = static_cast<OggMemory*>(source);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(m->at) : static_cast<int64_t>(m->size);
  const int64_t to = base + offset;
  if (to < 0 || to > static_cast<int64_t>(m->size)) return -1;
  m->at = static_cast<size_t>(to);
  return 0;
}
long MemoryTell(void* source) { return static_cast<long>(static_cast<OggMemory*>(source)->at); }

}  // namespace

bool KitOggVorbisPlays(const uint8_t* data, size_t size, std::string* why) {
  OggMemory memory{data, size, 0};
  OggVorbis_File vf;
  ov_callbacks cb = {MemoryRead, MemorySeek, nullptr, MemoryTell};
  const int opened = ov_open_callbacks(&memory, &vf, nullptr, 0, cb);
  if (opened != 0) {
    if (size < 4 || std::memcmp(data, "OggS", 4) != 0)
      *why = "is not an Ogg file (an MP3 or a WAV renamed .ogg is not played: convert it to Ogg Vorbis)";
    else if (opened == OV_ENOTVORBIS)
      *why = "is an Ogg file that holds no Vorbis sound (Opus, FLAC or Speex are not played: encode it as "
             "Ogg Vorbis)";
    else
      *why = "is not an Ogg Vorbis file that opens";
    return false;
  }
  std::vector<int16_t> frames;
  long rate = 0;
  const bool ok = ReadOpenedOgg(vf, &frames, &rate);
  ov_clear(&vf);
  if (!ok) *why = "is Ogg Vorbis that does not decode to any sound";
  return ok;
}

namespace {

// [SECTION] Mixing

// Adds one voice of a sound to the block, gliding from the voice's last gain to the sound's.
void MixVoice(const Sound& s, Voice& v, float* acc, int frames) {
  const int16_t* pcm = s.pcm->data();
  const float g0 = v.gain, g1 = s.gain;
  for (int i = 0; i < frames; ++i) {
    if (v.position >= s.frames) {
      if (!v.loop) {
        v.playing = false;
        v.position = s.frames;
        break;
      }
      v.position = s.loopStart < s.frames ? s.loopStart : 0;
    }
    float g = g0 + (g1 - g0) * static_cast<float>(i + 1) / static_cast<float>(frames);
    acc[2 * i] += pcm[2 * v.position] * g;
    acc[2 * i + 1] += pcm[2 * v.position + 1] * g;
    ++v.position;
  }
  v.gain = g1;
}

int16_t SampleAt(const Stream& st, int64_t frame, int channel) {
  size_t at = static_cast<size_t>(frame * st.channels + (st.channels > 1 ? channel : 0)) * 2;
  int16_t s;
  std::memcpy(&s, st.ring.data() + at, 2);
  return s;
}

// Adds a stream buffer to the block at its own rate (linear interpolation).
void MixStream(Stream& st, float* acc, int frames) {
  const uint64_t step = (static_cast<uint64_t>(st.rate) << 32) / kOutputRate;
  const uint64_t end = static_cast<uint64_t>(st.frames) << 32;
  const float g0 = st.mixedGain, g1 = st.gain;
  for (int i = 0; i < frames; ++i) {
    if (st.position >= end) {
      if (!st.loop) {
        st.playing = false;
        st.position = end - (uint64_t(1) << 32);  // the cursor stays on the last frame
        break;
      }
      st.position -= end;
    }
    int64_t f0 = static_cast<int64_t>(st.position >> 32);
    int64_t f1 = f0 + 1 < st.frames ? f0 + 1 : (st.loop ? 0 : f0);
    float frac = static_cast<float>(st.position & 0xFFFFFFFFu) / 4294967296.0f;
    float g = g0 + (g1 - g0) * static_cast<float>(i + 1) / static_cast<float>(frames);
    for (int c = 0; c < 2; ++c) {
      float a = SampleAt(st, f0, c), b = SampleAt(st, f1, c);
      acc[2 * i + c] += (a + (b - a) * frac) * g;
    }
    st.position += step;
  }
  st.mixedGain = g1;
}


// [SECTION] Marks of the state mixed ahead

constexpr int kMarkFrames = 256;  // a block: the finest step a mix again can start at (5.8 ms)
constexpr size_t kMaxMarks = 2 * kOutputRate / kMarkFrames;  // two seconds of blocks

void SetVoicePosition(Voice& v, int64_t position, uint64_t change) {
  v.position = v.setPosition = position;
  v.positionSet = change;
}

const SoundMark* FindSound(const Mark& m, KitHandle h) {
  for (const SoundMark& sm : m.sounds)
    if (sm.handle == h) return &sm;
  return nullptr;
}
const StreamMark* FindStream(const Mark& m, KitHandle h) {
  for (const StreamMark& sm : m.streams)
    if (sm.handle == h) return &sm;
  return nullptr;
}

// Whether the sound plays now or in a block mixed ahead: a change to it is heard.
bool Audible(KitHandle h, const Sound& s) {
  for (const Voice& v : s.voices)
    if (v.playing) return true;
  for (const Mark& m : sMarks)
    if (FindSound(m, h)) return true;
  return false;
}
bool Audible(KitHandle h, const Stream& st) {
  if (st.playing) return true;
  for (const Mark& m : sMarks)
    if (const StreamMark* sm = FindStream(m, h); sm && sm->playing) return true;
  return false;
}

bool PlayingInMarks(KitHandle h, int voice) {
  for (const Mark& m : sMarks)
    if (const SoundMark* sm = FindSound(m, h); sm && sm->voices[voice].playing) return true;
  return false;
}

// The mark of the block being heard: the last one that starts at or before the heard frame.
const Mark* HeardMark() {
  const Mark* heard = nullptr;
  for (const Mark& m : sMarks) {
    if (m.frame > sHeardFrame) break;
    heard = &m;
  }
  return heard;
}

// Whether a voice of the sound plays where the output is heard, the engine's changes since counted.
bool HeardPlaying(KitHandle h, const Sound& s) {
  const Mark* m = HeardMark();
  const SoundMark* sm = m ? FindSound(*m, h) : nullptr;
  for (int b = 0; b < kMaxBuffers; ++b) {
    const Voice& v = s.voices[b];
    if (!m ? v.playing : v.playingSet > m->changes ? v.setPlaying : sm && sm->voices[b].playing) return true;
  }
  return false;
}

struct HeardState {
  bool playing;
  uint64_t position;
};
HeardState HeardStream(KitHandle h, const Stream& st) {
  const Mark* m = HeardMark();
  if (!m) return {st.playing, st.position};
  const StreamMark* sm = FindStream(*m, h);
  return {st.playingSet > m->changes ? st.setPlaying : sm ? sm->playing : st.playing,
          st.positionSet > m->changes ? st.setPosition : sm ? sm->position : st.position};
}

void TakeMark() {
  Mark m;
  if (!sSpareMarks.empty()) {
    m = std::move(sSpareMarks.back());
    sSpareMarks.pop_back();
    m.sounds.clear();
    m.streams.clear();
    m.pulled.clear();
  }
  m.frame = sAheadFrame;
  m.changes = sChanges;
  sSounds.ForEach([&](KitHandle h, Sound& s) {
    for (const Voice& v : s.voices)
      if (v.playing) {
        SoundMark sm{h, {}};
        std::copy(std::begin(s.voices), std::end(s.voices), sm.voices);
        m.sounds.push_back(sm);
        break;
      }
  });
  sStreams.ForEach([&](KitHandle h, Stream& st) { m.streams.push_back({h, st.position, st.playing, st.mixedGain}); });
  for (const PulledSource& p : sPulled) m.pulled.push_back(p.id);
  sMarks.push_back(std::move(m));
  while (sMarks.size() > kMaxMarks) {
    sSpareMarks.push_back(std::move(sMarks.front()));
    sMarks.pop_front();
  }
}

// Takes back the state of mark m, but for what the engine set since, which takes what it set.
void RestoreMark(const Mark& m) {
  sSounds.ForEach([&](KitHandle h, Sound& s) {
    const SoundMark* sm = FindSound(m, h);
    for (int b = 0; b < kMaxBuffers; ++b) {
      Voice& v = s.voices[b];
      const Voice* was = sm ? &sm->voices[b] : nullptr;
      if (v.playingSet > m.changes) {
        v.playing = v.setPlaying;
        v.loop = v.setLoop;
      } else if (was) {
        v.playing = was->playing;
        v.loop = was->loop;
      }
      if (v.positionSet > m.changes) v.position = v.setPosition;
      else if (was) v.position = was->position;
      if (v.gainSet > m.changes) v.gain = v.setGain;
      else if (was) v.gain = was->gain;
    }
  });
  sStreams.ForEach([&](KitHandle h, Stream& st) {
    const StreamMark* sm = FindStream(m, h);
    if (st.playingSet > m.changes) st.playing = st.setPlaying;
    else if (sm) st.playing = sm->playing;
    if (st.positionSet > m.changes) st.position = st.setPosition;
    else if (sm) st.position = sm->position;
    if (st.gainSet > m.changes) st.mixedGain = st.setMixedGain;
    else if (sm) st.mixedGain = sm->mixedGain;
  });
}

void DropMarks() {
  while (!sMarks.empty()) {
    sSpareMarks.push_back(std::move(sMarks.back()));
    sMarks.pop_back();
  }
}
}  // namespace

float KitGainFromHundredthsDb(int hundredthsDb) {
  int v = std::clamp(hundredthsDb, -10000, 0);
  return std::pow(10.0f, static_cast<float>(v) / 2000.0f);
}

void KitMixerSetOutput(int open) {
  std::lock_guard<std::mutex> lock(sMixLock);
  sOutputOpen = open != 0;
}

int KitAudioReady() {
  std::lock_guard<std::mutex> lock(sMixLock);
  return sOutputOpen ? 1 : 0;
}

namespace {

// Mixes the next frames of every voice, stream and source into out, under the lock.
void MixBlock(int16_t* out, int frames) {
  sAccum.assign(static_cast<size_t>(frames) * 2, 0.0f);
  float* acc = sAccum.data();
  sSounds.ForEach([&](KitHandle, Sound& s) {
    for (int b = 0; b < s.bufferCount; ++b)
      if (s.voices[b].playing) MixVoice(s, s.voices[b], acc, frames);
  });
  sStreams.ForEach([&](KitHandle, Stream& st) {
    if (st.playing && st.frames > 0) MixStream(st, acc, frames);
  });
  for (const PulledSource& p : sPulled) p.source(p.context, acc, frames);
  for (size_t i = 0; i < sAccum.size(); ++i) {
    float v = std::nearbyint(acc[i]);
    out[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
  }
}

}  // namespace

void KitMixAudio(int16_t* out, int frames) {
  if (!out || frames <= 0) return;
  std::lock_guard<std::mutex> lock(sMixLock);
  MixBlock(out, frames);
}

bool KitMixerSilent() {
  std::lock_guard<std::mutex> lock(sMixLock);
  bool silent = sPulled.empty();
  sSounds.ForEach([&](KitHandle, Sound& s) {
    for (int b = 0; b < s.bufferCount; ++b) silent = silent && !s.voices[b].playing;
  });
  sStreams.ForEach([&](KitHandle, Stream& st) { silent = silent && !(st.playing && st.frames > 0); });
  return silent;
}

int KitMixerAddSource(KitMixSource source, void* context) {
  std::lock_guard<std::mutex> lock(sMixLock);
  sPulled.push_back({sNextPulledId, source, context});
  Changed();
  return sNextPulledId++;
}

void KitMixerRemoveSource(int id) {
  std::lock_guard<std::mutex> lock(sMixLock);
  if (std::erase_if(sPulled, [id](const PulledSource& p) { return p.id == id; }) > 0) Changed();
}

// [SECTION] Mixing ahead

void KitMixAheadBegin() {
  std::lock_guard<std::mutex> lock(sMixLock);
  DropMarks();
  sAheadFrame = sHeardFrame = 0;
}

void KitMixAheadEnd() {
  std::lock_guard<std::mutex> lock(sMixLock);
  DropMarks();
  sSpareMarks.clear();
  sAheadFrame = sHeardFrame = 0;
}

void KitMixAhead(int16_t* out, int frames) {
  if (!out || frames <= 0) return;
  std::lock_guard<std::mutex> lock(sMixLock);
  while (frames > 0) {
    const int64_t into = sAheadFrame % kMarkFrames;
    if (into == 0) TakeMark();
    const int n = static_cast<int>(std::min<int64_t>(frames, kMarkFrames - into));
    MixBlock(out, n);
    out += 2 * n;
    frames -= n;
    sAheadFrame += n;
  }
}

void KitMixAheadHeard(int64_t frame) {
  std::lock_guard<std::mutex> lock(sMixLock);
  sHeardFrame = std::clamp<int64_t>(frame, sHeardFrame, sAheadFrame);
  // The last mark at or before the heard frame stays: the engine reads what is heard from it.
  while (sMarks.size() > 1 && sMarks[1].frame <= sHeardFrame) {
    sSpareMarks.push_back(std::move(sMarks.front()));
    sMarks.pop_front();
  }
}

int64_t KitMixAheadRewind(int64_t frame) {
  std::lock_guard<std::mutex> lock(sMixLock);
  auto from = std::find_if(sMarks.begin(), sMarks.end(), [&](const Mark& m) { return m.frame >= frame; });
  if (from == sMarks.end()) return sAheadFrame;
  // A source that feeds itself cannot give its sound again: what it gave stays as it was mixed.
  for (auto m = from; m != sMarks.end(); ++m)
    for (int id : m->pulled)
      if (std::any_of(sPulled.begin(), sPulled.end(), [id](const PulledSource& p) { return p.id == id; }))
        return sAheadFrame;
  RestoreMark(*from);
  sAheadFrame = from->frame;
  while (sMarks.end() != from) {
    sSpareMarks.push_back(std::move(sMarks.back()));
    sMarks.pop_back();
  }
  return sAheadFrame;
}

int64_t KitMixAheadFrame() {
  std::lock_guard<std::mutex> lock(sMixLock);
  return sAheadFrame;
}

bool KitMixerTakeChange() {
  std::lock_guard<std::mutex> lock(sMixLock);
  const bool changed = sChanges != sChangesTaken;
  sChangesTaken = sChanges;
  return changed;
}

// [SECTION] Sounds

KitHandle KitLoadSound(const char* path, int bufferCount, int) {
  if (!path) return -1;
  auto pcm = std::make_shared<std::vector<int16_t>>();
  if (!DecodeOgg(path, pcm.get())) return -1;
  Sound s;
  s.frames = static_cast<int64_t>(pcm->size() / 2);
  s.pcm = std::move(pcm);
  s.bufferCount = std::clamp(bufferCount, 1, kMaxBuffers);
  std::lock_guard<std::mutex> lock(sMixLock);
  return sSounds.Add(std::move(s));
}

int KitPlaySound(KitHandle h, int type, int restart) {
  std::lock_guard<std::mutex> lock(sMixLock);
  Sound* s = sSounds.Get(h);
  if (!s) return -1;
  if (!sOutputOpen) return 0;  // no output: the game runs silent
  const uint64_t c = Changed();
  int b;
  if (restart) {
    b = s->next;
    s->next = (s->next + 1) % s->bufferCount;
    SetVoicePosition(s->voices[b], 0, c);
  } else {
    b = s->last;
    Voice& v = s->voices[b];
    // A voice that plays on keeps its place, and so does one still in the queue mixed ahead (a mix
    // again takes its place from the mark); one that stopped before resumes from where it stands.
    if (v.position >= s->frames) SetVoicePosition(v, 0, c);
    else if (!v.playing && !PlayingInMarks(h, b)) SetVoicePosition(v, v.position, c);
  }
  s->last = b;
  Voice& v = s->voices[b];
  v.playing = v.setPlaying = true;
  v.loop = v.setLoop = type == 3;
  v.playingSet = c;
  v.gain = v.setGain = s->gain;
  v.gainSet = c;
  return 0;
}

int KitStopSound(KitHandle h) {
  std::lock_guard<std::mutex> lock(sMixLock);
  Sound* s = sSounds.Get(h);
  if (!s) return -1;
  if (!Audible(h, *s)) return 0;
  const uint64_t c = Changed();
  for (Voice& v : s->voices) {
    v.playing = v.setPlaying = false;
    v.playingSet = c;
  }
  return 0;
}

int KitDeleteSound(KitHandle h, int) {
  std::shared_ptr<const std::vector<int16_t>> keep;  // freed after the lock is let go
  std::lock_guard<std::mutex> lock(sMixLock);
  Sound* s = sSounds.Get(h);
  if (!s) return -1;
  keep = s->pcm;
  if (Audible(h, *s)) Changed();
  sSounds.Remove(h);
  return 0;
}

int KitIsSoundPlaying(KitHandle h) {
  std::lock_guard<std::mutex> lock(sMixLock);
  Sound* s = sSounds.Get(h);
  if (!s) return -1;
  return HeardPlaying(h, *s) ? 1 : 0;
}

int KitSetSoundVolume(int volume, KitHandle h) {
  std::lock_guard<std::mutex> lock(sMixLock);
  Sound* s = sSounds.Get(h);
  if (!s) return -1;
  volume = std::clamp(volume, 0, 255);
  float gain = 0;
  if (volume != 0) {
    double cb = std::max(-10000.0, 1000.0 * std::log10(volume / 255.0));
    gain = std::max(kMinGain, static_cast<float>(std::pow(10.0, cb / 2000.0)));
  }
  if (gain != s->gain && Audible(h, *s)) Changed();
  s->gain = gain;
  return 0;
}

int KitSetSoundLoopStart(int milliseconds, KitHandle h) {
  std::lock_guard<std::mutex> lock(sMixLock);
  Sound* s = sSounds.Get(h);
  if (!s) return -1;
  int64_t frame = static_cast<int64_t>(std::max(milliseconds, 0)) * kOutputRate / 1000;
  frame = std::min(frame, s->frames > 0 ? s->frames - 1 : 0);
  if (frame != s->loopStart && Audible(h, *s)) Changed();
  s->loopStart = frame;
  return 0;
}

int64_t KitSoundLength(KitHandle h) {
  std::lock_guard<std::mutex> lock(sMixLock);
  Sound* s = sSounds.Get(h);
  return s ? s->frames : -1;
}

void KitDeleteAllSounds() {
  std::lock_guard<std::mutex> lock(sMixLock);
  sSounds.Clear();
  sStreams.Clear();
  Changed();
}

// [SECTION] Stream buffers

KitHandle KitCreateStreamBuffer(int rate, int channels, int bytes) {
  if (rate < 1 || rate > 192000 || (channels != 1 && channels != 2) || bytes <= 0 ||
      bytes > (16 << 20) || bytes % (2 * channels) != 0)
    return -1;
  Stream st;
  st.rate = rate;
  st.channels = channels;
  st.ring.assign(static_cast<size_t>(bytes), 0);
  st.frames = bytes / (2 * channels);
  std::lock_guard<std::mutex> lock(sMixLock);
  st.positionSet = Changed();  // a block mixed again keeps its cursor at the start
  return sStreams.Add(std::move(st));
}

int KitStreamBufferWrite(KitHandle h, int offset, const void* data, int bytes) {
  std::lock_guard<std::mutex> lock(sMixLock);
  Stream* st = sStreams.Get(h);
  if (!st || offset < 0 || bytes < 0 || (bytes > 0 && !data) ||
      static_cast<size_t>(offset) + static_cast<size_t>(bytes) > st->ring.size())
    return -1;
  if (bytes > 0) std::memcpy(st->ring.data() + offset, data, static_cast<size_t>(bytes));
  return 0;
}

int KitStreamBufferPlay(KitHandle h, int loop) {
  std::lock_guard<std::mutex> lock(sMixLock);
  Stream* st = sStreams.Get(h);
  if (!st) return -1;
  if (!sOutputOpen) return 0;
  const uint64_t c = Changed();
  st->loop = loop != 0;
  if (!st->playing) {
    st->mixedGain = st->setMixedGain = st->gain;
    st->gainSet = c;
  }
  st->playing = st->setPlaying = true;
  st->playingSet = c;
  return 0;
}

int KitStreamBufferStop(KitHandle h) {
  std::lock_guard<std::mutex> lock(sMixLock);
  Stream* st = sStreams.Get(h);
  if (!st) return -1;
  if (!Audible(h, *st)) return 0;
  st->playing = st->setPlaying = false;
  st->playingSet = Changed();
  return 0;
}

int KitStreamBufferStatus(KitHandle h) {
  std::lock_guard<std::mutex> lock(sMixLock);
  Stream* st = sStreams.Get(h);
  if (!st) return -1;
  return HeardStream(h, *st).playing ? 1 : 0;
}

int KitStreamBufferPosition(KitHandle h) {
  std::lock_guard<std::mutex> lock(sMixLock);
  Stream* st = sStreams.Get(h);
  if (!st) return -1;
  return static_cast<int>((HeardStream(h, *st).position >> 32) * 2 * static_cast<uint64_t>(st->channels));
}

int KitStreamBufferSetPosition(KitHandle h, int offset) {
  std::lock_guard<std::mutex> lock(sMixLock);
  Stream* st = sStreams.Get(h);
  if (!st) return -1;
  int64_t frame = std::clamp<int64_t>(offset / (2 * st->channels), 0, st->frames - 1);
  st->position = st->setPosition = static_cast<uint64_t>(frame) << 32;
  st->positionSet = Changed();
  return 0;
}

int KitStreamBufferSetVolume(KitHandle h, int hundredthsDb) {
  std::lock_guard<std::mutex> lock(sMixLock);
  Stream* st = sStreams.Get(h);
  if (!st) return -1;
  const float gain = KitGainFromHundredthsDb(hundredthsDb);
  if (gain != st->gain && Audible(h, *st)) Changed();
  st->gain = gain;
  return 0;
}

int KitDeleteStreamBuffer(KitHandle h) {
  std::lock_guard<std::mutex> lock(sMixLock);
  Stream* st = sStreams.Get(h);
  if (!st) return -1;
  if (Audible(h, *st)) Changed();
  sStreams.Remove(h);
  return 0;
}
