// sdl/Pulse.cpp -- the audio output straight to a PulseAudio server. A client that keeps a short
// queue wakes each time the queue runs low: with SDL's 512-frame blocks 500-650 times a second,
// the whole sound path's cost at rest. Here the queue is long (kQueueMs), so the output thread
// wakes a few times a second; when the engine changes what sounds, the frame's present mixes the
// queue again from kAheadMs past what is heard (KitMixAheadRewind) and writes it over the old mix
// with a seek back from the write index. The server takes back what its sink had already taken
// of that stretch, so a new sound is heard about kAheadMs after the frame that starts it.
#include "kit/sdl/Pulse.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kit/Mixer.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrameBytes = 4;  // s16 stereo
// A queue of 500 ms asked for 200 ms at a time: the output thread wakes about 6 times a second
// (250 ms and 100 ms: 12; 1000 ms and 500 ms: still 5-6, its own timing updates). The sink keeps
// the queue's last 100 ms, which a write over them takes back.
constexpr int kQueueMs = 500;
constexpr int kRequestMs = 200;
constexpr int kAheadMs = 12;  // how far past what is heard a mix again starts

pa_threaded_mainloop* sLoop = nullptr;
pa_context* sContext = nullptr;
pa_stream* sStream = nullptr;
int64_t sWritten = 0;           // frames written: the stream's write index
std::vector<int16_t> sRemix;    // the queue mixed again

void Signal(void*) { pa_threaded_mainloop_signal(sLoop, 0); }
void OnContextState(pa_context*, void* u) { Signal(u); }
void OnStreamState(pa_stream*, void* u) { Signal(u); }

// The frames heard so far, from the server's timing (interpolated between its reports); -1 before
// the first report.
int64_t HeardFrame() {
  pa_usec_t t = 0;
  if (pa_stream_get_time(sStream, &t) < 0) return -1;
  return std::min<int64_t>(static_cast<int64_t>(t * kRate / 1000000), sWritten);
}

// The server asks for bytes more to fill its queue: mixed straight into its memory.
void OnWrite(pa_stream* s, size_t bytes, void*) {
  while (bytes >= kFrameBytes) {
    void* data = nullptr;
    size_t n = bytes;
    if (pa_stream_begin_write(s, &data, &n) < 0 || !data) break;
    n = std::min(n, bytes) / kFrameBytes * kFrameBytes;
    if (n == 0) {
      pa_stream_cancel_write(s);
      break;
    }
    KitMixAhead(static_cast<int16_t*>(data), static_cast<int>(n / kFrameBytes));
    if (pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
    sWritten += static_cast<int64_t>(n / kFrameBytes);
    bytes -= n;
  }
  if (const int64_t heard = HeardFrame(); heard >= 0) KitMixAheadHeard(heard);
}

void Disconnect() {
  if (sStream) {
    pa_stream_disconnect(sStream);
    pa_stream_unref(sStream);
    sStream = nullptr;
  }
  if (sContext) {
    pa_context_disconnect(sContext);
    pa_context_unref(sContext);
    sContext = nullptr;
  }
}

}  // namespace

bool KitPulseWanted(const char* sdlAudioDriver, const char* sdlFrames) {
  if (sdlFrames && *sdlFrames) return false;
  if (!sdlAudioDriver || !*sdlAudioDriver) return true;
  return std::strcmp(sdlAudioDriver, "pulseaudio") == 0 || std::strcmp(sdlAudioDriver, "pulse") == 0 ||
         std::strcmp(sdlAudioDriver, "pipewire") == 0;
}

bool KitPulseOpen() {
  sLoop = pa_threaded_mainloop_new();
  if (!sLoop) return false;
  sContext = pa_context_new(pa_threaded_mainloop_get_api(sLoop), "tolv");
  bool ok = sContext && pa_threaded_mainloop_start(sLoop) >= 0;
  if (ok) {
    pa_threaded_mainloop_lock(sLoop);
    pa_context_set_state_callback(sContext, OnContextState, nullptr);
    ok = pa_context_connect(sContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    pa_context_state_t state = PA_CONTEXT_CONNECTING;
    while (ok && (state = pa_context_get_state(sContext)) != PA_CONTEXT_READY) {
      if (!PA_CONTEXT_IS_GOOD(state)) ok = false;
      else pa_threaded_mainloop_wait(sLoop);
    }
    const pa_sample_spec spec = {PA_SAMPLE_S16LE, kRate, 2};
    if (ok) sStream = pa_stream_new(sContext, "tolv", &spec, nullptr);
    ok = ok && sStream;
    if (ok) {
      sWritten = 0;
      KitMixAheadBegin();
      pa_stream_set_state_callback(sStream, OnStreamState, nullptr);
      pa_stream_set_write_callback(sStream, OnWrite, nullptr);
      pa_buffer_attr attr;
      attr.maxlength = static_cast<uint32_t>(-1);
      attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kQueueMs * PA_USEC_PER_MSEC, &spec));
      attr.prebuf = static_cast<uint32_t>(-1);
      attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kRequestMs * PA_USEC_PER_MSEC, &spec));
      attr.fragsize = static_cast<uint32_t>(-1);
      const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
      ok = pa_stream_connect_playback(sStream, nullptr, &attr, flags, nullptr, nullptr) >= 0;
      pa_stream_state_t st = PA_STREAM_CREATING;
      while (ok && (st = pa_stream_get_state(sStream)) != PA_STREAM_READY) {
        if (!PA_STREAM_IS_GOOD(st)) ok = false;
        else pa_threaded_mainloop_wait(sLoop);
      }
    }
    if (!ok) Disconnect();
    pa_threaded_mainloop_unlock(sLoop);
  }
  if (!ok) {
    KitPulseClose();
    return false;
  }
  return true;
}

void KitPulseClose() {
  if (!sLoop) return;
  pa_threaded_mainloop_lock(sLoop);
  Disconnect();
  pa_threaded_mainloop_unlock(sLoop);
  pa_threaded_mainloop_stop(sLoop);
  if (sContext) pa_context_unref(sContext);  // made but never connected
  sContext = nullptr;
  pa_threaded_mainloop_free(sLoop);
  sLoop = nullptr;
  KitMixAheadEnd();
}

void KitPulseCommit() {
  if (!sStream) return;
  pa_threaded_mainloop_lock(sLoop);
  const int64_t heard = HeardFrame();
  if (heard >= 0) KitMixAheadHeard(heard);  // what the engine reads: where the output is
  if (heard >= 0 && KitMixerTakeChange() && pa_stream_get_state(sStream) == PA_STREAM_READY) {
    const int64_t from = KitMixAheadRewind(heard + int64_t{kAheadMs} * kRate / 1000);
    if (from < sWritten) {
      const int64_t frames = sWritten - from;
      sRemix.resize(static_cast<size_t>(frames) * 2);
      KitMixAhead(sRemix.data(), static_cast<int>(frames));
      const size_t bytes = static_cast<size_t>(frames) * kFrameBytes;
      pa_stream_write(sStream, sRemix.data(), bytes, nullptr, -static_cast<int64_t>(bytes), PA_SEEK_RELATIVE);
    }
  }
  pa_threaded_mainloop_unlock(sLoop);
}
