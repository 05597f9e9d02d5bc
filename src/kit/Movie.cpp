// Movie.cpp -- KitLoadGraphFile and the movie graphs, decoded by FFmpeg (libavformat, libavcodec,
// libswscale, libswresample, loaded by the first load: Ffmpeg.h) from the kit's file functions
// through a custom AVIOContext.
//
// A movie has one worker thread that demuxes and decodes ahead of the clock into bounded queues:
//   - at most kMaxQueuedFrames (3) decoded frames, already in the graph's B,G,R,A format, beside
//     the one the graph shows, the one being converted and two recycled buffers: at most seven
//     frames, 13.4 MB at 800 x 600;
//   - compressed video packets read while getting at the sound (kMaxVideoPackets, 16 MiB);
//   - the sound, resampled to the mixer's s16 stereo 44100 Hz, at most 1 s ahead of the mix
//     (4 s, a ring of 706 KB, when the video needs packets that lie behind more sound; beyond that
//     it is dropped).
// The engine's thread only swaps the due frame into the graph (no copy) when the graph is drawn or
// its state is read; the mixer pulls the sound. With the headless clock every frame waits until
// the worker has decoded what that moment needs, so what is shown and mixed is the same each run.
#include "kit/KitMovie.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/Backend.h"
#include "kit/Draw.h"
#include "kit/Ffmpeg.h"
#include "kit/KitFile.h"
#include "kit/KitSound.h"
#include "kit/Mixer.h"
#include "kit/MovieGraph.h"

namespace {

KitFfmpegFunctions& ff = gKitFfmpeg;  // loaded by the first KitLoadGraphFile

constexpr int kOutputRate = 44100;
constexpr size_t kMaxQueuedFrames = 3;
constexpr size_t kMaxSpareBuffers = 2;
constexpr size_t kMaxVideoPackets = 256;
constexpr int64_t kMaxVideoPacketBytes = 16 << 20;
constexpr int64_t kAudioAheadFrames = kOutputRate;       // decoded ahead of the mix: 1 s
constexpr int64_t kAudioCapFrames = 4 * kOutputRate;     // the sound ring's size
constexpr int64_t kAudioLeadFrames = kOutputRate / 10;   // a headless frame waits for 100 ms
constexpr int64_t kMaxAudioShiftFrames = 10 * kOutputRate;  // sound starting off the video's start
constexpr int kMaxPictureSide = 4096;  // a still picture: one frame
constexpr int kMaxMovieSide = 2048;    // a movie holds up to seven frames of its size at once
constexpr int kIoBufferBytes = 32768;
constexpr int64_t kProbeBytes = 1 << 20;
constexpr int kMaxFailedReads = 32;       // read errors in a row that end the stream
constexpr int kMaxStillPackets = 64;      // packets a still picture may take to give its frame
constexpr auto kHeadlessWaitLimit = std::chrono::seconds(10);  // a stuck decoder cannot hold a frame longer

std::string sLastError;

// [SECTION] Input: the kit's file functions as an AVIOContext

struct Input {
  KitFileHandle file = 0;
  std::atomic<bool>* quit = nullptr;
};

int ReadInput(void* opaque, uint8_t* buf, int size) {
  const Input& in = *static_cast<Input*>(opaque);
  if (in.quit->load()) return AVERROR_EXIT;
  if (size <= 0) return 0;
  int64_t n = KitFileRead(buf, 1, static_cast<size_t>(size), in.file);
  return n > 0 ? static_cast<int>(n) : AVERROR_EOF;
}

int64_t SeekInput(void* opaque, int64_t offset, int whence) {
  const Input& in = *static_cast<Input*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) {
    int64_t here = KitFileTell(in.file);
    if (here < 0 || KitFileSeek(in.file, 0, 2) != 0) return AVERROR(EIO);
    int64_t size = KitFileTell(in.file);
    KitFileSeek(in.file, here, 0);
    return size < 0 ? AVERROR(EIO) : size;
  }
  int origin = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : -1;
  if (origin < 0 || KitFileSeek(in.file, offset, origin) != 0) return AVERROR(EIO);
  return KitFileTell(in.file);
}

int Interrupted(void* opaque) { return static_cast<std::atomic<bool>*>(opaque)->load() ? 1 : 0; }

// Playlists and image sequences would open further files by name: the file is all there is.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// The demuxer over one open file; owns the file, the I/O context and the format context.
struct Container {
  Input input;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;

  ~Container() {
    if (format) ff.avformat_close_input(&format);
    if (io) {
      ff.av_freep(&io->buffer);
      ff.avio_context_free(&io);
    }
    if (input.file) KitFileClose(input.file);
  }

  bool Open(const char* path, std::atomic<bool>* quit) {
    input.quit = quit;
    input.file = KitFileOpen(path, 0, 1, 0);
    if (input.file == 0) return Fail("cannot open the file");
    auto* buffer = static_cast<uint8_t*>(ff.av_malloc(kIoBufferBytes));
    if (!buffer) return Fail("out of memory");
    io = ff.avio_alloc_context(buffer, kIoBufferBytes, 0, &input, ReadInput, nullptr, SeekInput);
    if (!io) {
      ff.av_free(buffer);
      return Fail("out of memory");
    }
    format = ff.avformat_alloc_context();
    if (!format) return Fail("out of memory");
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->probesize = kProbeBytes;
    format->interrupt_callback = {Interrupted, quit};
    format->io_open = RefuseNestedOpen;
    if (ff.avformat_open_input(&format, nullptr, nullptr, nullptr) < 0) {
      format = nullptr;  // freed by the failed open
      return Fail("not a picture or movie");
    }
    if (ff.avformat_find_stream_info(format, nullptr) < 0) return Fail("no stream information");
    return true;
  }

  static bool Fail(const char* why) {
    sLastError = why;
    return false;
  }
};

// A decoder for one stream; nullptr with sLastError set when the codec is missing or refuses.
AVCodecContext* OpenDecoder(const AVStream* stream) {
  const AVCodec* codec = ff.avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) {
    sLastError = "no decoder for the stream";
    return nullptr;
  }
  AVCodecContext* c = ff.avcodec_alloc_context3(codec);
  if (!c) return nullptr;
  c->thread_count = 1;  // one core, and the same frames every run
  if (ff.avcodec_parameters_to_context(c, stream->codecpar) < 0 || ff.avcodec_open2(c, codec, nullptr) < 0) {
    ff.avcodec_free_context(&c);
    sLastError = "the decoder refuses the stream";
    return nullptr;
  }
  return c;
}

// Converts a decoded picture to B,G,R,A words of width x height (scaled when its size differs).
bool ConvertFrame(SwsContext** sws, const AVFrame* f, int width, int height, KitPixelWords* out) {
  if (f->width < 1 || f->height < 1) return false;
  *sws = ff.sws_getCachedContext(*sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), width,
                              height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!*sws) return false;
  out->resize(static_cast<size_t>(width) * height);
  uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out->data()), nullptr, nullptr, nullptr};
  int stride[4] = {width * 4, 0, 0, 0};
  if (ff.sws_scale(*sws, f->data, f->linesize, 0, f->height, dst, stride) <= 0) return false;
  // A picture with an alpha channel keeps it out of the graph: picture files and movies draw
  // opaque (the conversion itself writes alpha 255 for sources without one).
  const AVPixFmtDescriptor* d = ff.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  if (!d || (d->flags & AV_PIX_FMT_FLAG_ALPHA))
    for (uint32_t& p : *out) p |= 0xFF000000u;
  return true;
}

// [SECTION] Still pictures

// Demuxers that read a single picture file.
bool IsPictureFormat(const AVInputFormat* f) {
  std::string_view name = f ? f->name : "";
  return name.size() > 5 && name.substr(name.size() - 5) == "_pipe";
}

KitHandle LoadStill(Container& c, int streamIndex) {
  AVCodecContext* dec = OpenDecoder(c.format->streams[streamIndex]);
  if (!dec) return -1;
  AVPacket* packet = ff.av_packet_alloc();
  AVFrame* frame = ff.av_frame_alloc();
  KitHandle graph = -1;
  bool got = false;
  int failures = 0;
  for (int packets = 0; !got && packets < kMaxStillPackets && packet && frame;) {
    int r = ff.av_read_frame(c.format, packet);
    if (r < 0) {
      if (r != AVERROR_EOF && ++failures < kMaxFailedReads) continue;
      ff.avcodec_send_packet(dec, nullptr);  // drain what the decoder holds
      got = ff.avcodec_receive_frame(dec, frame) == 0;
      break;
    }
    if (packet->stream_index == streamIndex) {
      ++packets;
      if (ff.avcodec_send_packet(dec, packet) >= 0) got = ff.avcodec_receive_frame(dec, frame) == 0;
    }
    ff.av_packet_unref(packet);
  }
  if (got) {
    KitPixelWords pixels;
    SwsContext* sws = nullptr;
    if (frame->width <= kMaxPictureSide && frame->height <= kMaxPictureSide &&
        ConvertFrame(&sws, frame, frame->width, frame->height, &pixels)) {
      graph = KitNewBlankGraph(frame->width, frame->height);
      if (graph != -1) KitSwapGraphPixels(graph, &pixels);
    }
    ff.sws_freeContext(sws);
  }
  if (graph == -1 && sLastError.empty()) sLastError = "the picture does not decode";
  ff.av_frame_free(&frame);
  ff.av_packet_free(&packet);
  ff.avcodec_free_context(&dec);
  return graph;
}

// [SECTION] Movies

struct Frame {
  int64_t us = 0;  // presentation time from the movie's start
  KitPixelWords pixels;
};

struct Movie {
  // Fixed at load.
  KitHandle graph = -1;
  int width = 0, height = 0;
  std::unique_ptr<Container> container;
  int videoIndex = -1, audioIndex = -1;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVRational videoBase{1, 1}, audioBase{1, 1};
  int64_t originUs = 0;      // container time of the movie's start
  int64_t frameUs = 40000;   // one frame's duration
  std::atomic<bool> quit{false};
  std::thread worker;
  int mixSource = 0;

  // Worker's own.
  SwsContext* sws = nullptr;
  SwrContext* swr = nullptr;
  AVChannelLayout swrLayout{};
  int swrFormat = -1, swrRate = 0;
  int64_t nextFrameUs = 0;     // time of a frame that carries none
  bool audioStarted = false;
  int64_t audioSkip = 0;       // sound frames before the movie's start, still to drop

  // Shared, under lock.
  std::mutex lock;
  std::condition_variable wake;      // the worker waits on it
  std::condition_variable produced;  // the engine's thread waits on it (headless)
  std::deque<Frame> frames;
  std::vector<KitPixelWords> spare;
  std::deque<AVPacket*> videoPackets;
  int64_t videoPacketBytes = 0;
  bool demuxDone = false, videoDone = false, audioDone = false;
  int64_t lastFrameEndUs = 0;
  std::vector<int16_t> ring;   // sound, stereo frames
  int64_t ringStart = 0, ringCount = 0;
  int64_t audioTotalFrames = 0;  // pushed (and dropped) since the start

  // Engine thread's own (gain and mixing also read by the mixer).
  bool playing = false, ended = false;
  int32_t startMs = 0;
  int64_t playedUs = 0;      // movie time at the last start
  std::atomic<float> gain{1.0f};
  std::atomic<bool> mixing{false};  // playing: the mixer takes the sound
  std::atomic<bool> muted{false};   // the window is inactive: the sound is taken but not heard

  ~Movie() {
    quit = true;
    {
      std::lock_guard<std::mutex> l(lock);
      wake.notify_all();
    }
    if (worker.joinable()) worker.join();
    if (mixSource) KitMixerRemoveSource(mixSource);
    for (AVPacket* p : videoPackets) ff.av_packet_free(&p);
    ff.sws_freeContext(sws);
    ff.swr_free(&swr);
    ff.av_channel_layout_uninit(&swrLayout);
    ff.avcodec_free_context(&video);
    ff.avcodec_free_context(&audio);
  }
};

std::map<KitHandle, std::unique_ptr<Movie>>& Movies() {
  static auto* movies = new std::map<KitHandle, std::unique_ptr<Movie>>;  // outlives every user
  return *movies;
}

Movie* FindMovie(KitHandle graph) {
  auto it = Movies().find(graph);
  return it == Movies().end() ? nullptr : it->second.get();
}

int64_t ToUs(int64_t ts, AVRational base) { return ff.av_rescale_q(ts, base, AVRational{1, 1000000}); }

// -- worker: video

// Waits for room in the frame queue; false when the movie is being deleted.
bool WaitForFrameRoom(Movie& m) {
  std::unique_lock<std::mutex> l(m.lock);
  m.wake.wait(l, [&] { return m.quit || m.frames.size() < kMaxQueuedFrames; });
  return !m.quit;
}

void QueueVideoFrames(Movie& m, AVFrame* f) {
  while (ff.avcodec_receive_frame(m.video, f) == 0) {
    Frame out;
    int64_t ts = f->best_effort_timestamp;
    out.us = ts == AV_NOPTS_VALUE ? m.nextFrameUs : ToUs(ts, m.videoBase) - m.originUs;
    m.nextFrameUs = out.us + m.frameUs;
    if (!WaitForFrameRoom(m)) return;
    {
      std::lock_guard<std::mutex> l(m.lock);
      if (!m.spare.empty()) {
        out.pixels = std::move(m.spare.back());
        m.spare.pop_back();
      }
    }
    bool ok = ConvertFrame(&m.sws, f, m.width, m.height, &out.pixels);
    ff.av_frame_unref(f);
    if (!ok) continue;
    std::lock_guard<std::mutex> l(m.lock);
    m.lastFrameEndUs = std::max(m.lastFrameEndUs, out.us + m.frameUs);
    m.frames.push_back(std::move(out));
    m.produced.notify_all();
  }
}

// -- worker: sound

// Appends stereo frames to the ring (what does not fit is dropped); the time still passes.
void PushSound(Movie& m, const int16_t* pcm, int64_t count) {
  std::lock_guard<std::mutex> l(m.lock);
  m.audioTotalFrames += count;
  int64_t room = kAudioCapFrames - m.ringCount;
  for (int64_t i = 0; i < std::min(count, room); ++i) {
    int64_t at = (m.ringStart + m.ringCount) % kAudioCapFrames;
    m.ring[static_cast<size_t>(at) * 2] = pcm ? pcm[i * 2] : 0;
    m.ring[static_cast<size_t>(at) * 2 + 1] = pcm ? pcm[i * 2 + 1] : 0;
    ++m.ringCount;
  }
  m.produced.notify_all();
}

bool SetUpResampler(Movie& m, const AVFrame* f) {
  if (m.swr && m.swrFormat == f->format && m.swrRate == f->sample_rate &&
      ff.av_channel_layout_compare(&m.swrLayout, &f->ch_layout) == 0)
    return true;
  ff.swr_free(&m.swr);
  ff.av_channel_layout_uninit(&m.swrLayout);
  if (f->sample_rate < 1 || f->ch_layout.nb_channels < 1) return false;
  AVChannelLayout in{};
  if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    ff.av_channel_layout_default(&in, f->ch_layout.nb_channels);
  else if (ff.av_channel_layout_copy(&in, &f->ch_layout) < 0)
    return false;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  int r = ff.swr_alloc_set_opts2(&m.swr, &stereo, AV_SAMPLE_FMT_S16, kOutputRate, &in,
                              static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
  ff.av_channel_layout_uninit(&in);
  if (r < 0 || ff.swr_init(m.swr) < 0) {
    ff.swr_free(&m.swr);
    return false;
  }
  ff.av_channel_layout_copy(&m.swrLayout, &f->ch_layout);
  m.swrFormat = f->format;
  m.swrRate = f->sample_rate;
  return true;
}

// Resamples one decoded block (or, with f null, what the resampler still holds) into the ring.
void QueueSound(Movie& m, const AVFrame* f) {
  if (f && !SetUpResampler(m, f)) return;
  if (!m.swr) return;
  if (f && !m.audioStarted) {
    // The sound's first block is placed against the movie's start: silence before it, or its
    // part before the start dropped.
    m.audioStarted = true;
    int64_t ts = f->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE) {
      int64_t shift = ff.av_rescale(ToUs(ts, m.audioBase) - m.originUs, kOutputRate, 1000000);
      shift = std::clamp(shift, -kMaxAudioShiftFrames, kMaxAudioShiftFrames);
      if (shift > 0) PushSound(m, nullptr, shift);
      else m.audioSkip = -shift;
    }
  }
  int inCount = f ? f->nb_samples : 0;
  int outMax = ff.swr_get_out_samples(m.swr, inCount);
  if (outMax <= 0) return;
  std::vector<int16_t> pcm(static_cast<size_t>(outMax) * 2);
  uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pcm.data())};
  int n = ff.swr_convert(m.swr, out, outMax, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, inCount);
  if (n <= 0) return;
  int64_t skip = std::min<int64_t>(m.audioSkip, n);
  m.audioSkip -= skip;
  PushSound(m, pcm.data() + skip * 2, n - skip);
}

void DecodeSound(Movie& m, const AVPacket* packet, AVFrame* f) {
  if (ff.avcodec_send_packet(m.audio, packet) < 0 && packet) return;
  while (ff.avcodec_receive_frame(m.audio, f) == 0) {
    QueueSound(m, f);
    ff.av_frame_unref(f);
  }
}

// -- worker: the loop

void Work(Movie& m) {
  AVPacket* packet = ff.av_packet_alloc();
  AVFrame* frame = ff.av_frame_alloc();
  int failedReads = 0;
  enum Job { kDecodeVideo, kDrainVideo, kRead, kStop } job = kStop;
  while (packet && frame) {
    AVPacket* videoPacket = nullptr;
    {
      std::unique_lock<std::mutex> l(m.lock);
      m.wake.wait(l, [&] {
        if (m.quit || (m.demuxDone && m.videoDone)) {
          job = kStop;
          return true;
        }
        const bool room = m.frames.size() < kMaxQueuedFrames;
        if (room && !m.videoPackets.empty()) {
          job = kDecodeVideo;
          return true;
        }
        if (room && m.demuxDone) {
          job = kDrainVideo;
          return true;
        }
        const bool starved = m.frames.empty() && m.videoPackets.empty();
        const bool packetRoom = m.videoPackets.size() < kMaxVideoPackets && m.videoPacketBytes < kMaxVideoPacketBytes;
        const bool soundRoom = m.audioIndex < 0 || m.ringCount < kAudioAheadFrames;
        if (!m.demuxDone && packetRoom && (soundRoom || starved)) {
          job = kRead;
          return true;
        }
        return false;
      });
      if (job == kDecodeVideo) {
        videoPacket = m.videoPackets.front();
        m.videoPackets.pop_front();
        m.videoPacketBytes -= videoPacket->size;
      }
    }
    if (job == kStop) break;
    if (job == kDecodeVideo) {
      if (ff.avcodec_send_packet(m.video, videoPacket) >= 0) QueueVideoFrames(m, frame);
      ff.av_packet_free(&videoPacket);
    } else if (job == kDrainVideo) {
      ff.avcodec_send_packet(m.video, nullptr);
      QueueVideoFrames(m, frame);
      std::lock_guard<std::mutex> l(m.lock);
      m.videoDone = true;
      m.produced.notify_all();
    } else {
      int r = ff.av_read_frame(m.container->format, packet);
      if (r < 0 && r != AVERROR_EOF && !m.quit && ++failedReads < kMaxFailedReads) continue;
      if (r < 0) {
        // The end, or a stream that cannot be read further: what was read is what plays.
        if (m.audio) {
          DecodeSound(m, nullptr, frame);
          QueueSound(m, nullptr);
        }
        std::lock_guard<std::mutex> l(m.lock);
        m.demuxDone = true;
        m.audioDone = true;
        m.produced.notify_all();
        continue;
      }
      failedReads = 0;
      if (packet->stream_index == m.videoIndex) {
        AVPacket* keep = ff.av_packet_clone(packet);
        if (keep) {
          std::lock_guard<std::mutex> l(m.lock);
          m.videoPacketBytes += keep->size;
          m.videoPackets.push_back(keep);
        }
      } else if (packet->stream_index == m.audioIndex && m.audio) {
        DecodeSound(m, packet, frame);
      }
      ff.av_packet_unref(packet);
    }
  }
  ff.av_frame_free(&frame);
  ff.av_packet_free(&packet);
  std::lock_guard<std::mutex> l(m.lock);
  m.demuxDone = m.videoDone = m.audioDone = true;  // also when stopped early: nothing more comes
  m.produced.notify_all();
}

// -- the mixer's pull

void MixMovie(void* context, float* acc, int frames) {
  Movie& m = *static_cast<Movie*>(context);
  if (!m.mixing.load()) return;
  const float g = m.muted.load() ? 0.0f : m.gain.load();
  std::lock_guard<std::mutex> l(m.lock);
  const int64_t n = std::min<int64_t>(frames, m.ringCount);
  for (int64_t i = 0; i < n; ++i) {
    const size_t at = static_cast<size_t>((m.ringStart + i) % kAudioCapFrames) * 2;
    acc[2 * i] += m.ring[at] * g;
    acc[2 * i + 1] += m.ring[at + 1] * g;
  }
  m.ringStart = (m.ringStart + n) % kAudioCapFrames;
  m.ringCount -= n;
  if (m.ringCount < kAudioAheadFrames) m.wake.notify_all();
}

// -- the engine's side

bool Deterministic() { return std::string_view(KitActiveBackend().name) == "headless"; }

int64_t MovieTimeUs(const Movie& m) {
  if (!m.playing) return m.playedUs;
  int32_t elapsed = (KitNowMs() - m.startMs) & 0x7FFFFFFF;  // the counter wraps at 31 bits
  return m.playedUs + int64_t(elapsed) * 1000;
}

// Brings the graph to the frame of this moment and ends the movie when its time is up.
void Refresh(Movie& m) {
  if (!m.playing) return;
  m.muted = !gKitInput.active;
  const int64_t now = MovieTimeUs(m);
  const bool wait = Deterministic();
  const auto deadline = std::chrono::steady_clock::now() + kHeadlessWaitLimit;
  Frame due;
  bool have = false;
  bool ended = false;
  {
    std::unique_lock<std::mutex> l(m.lock);
    for (;;) {
      bool took = false;
      while (!m.frames.empty() && m.frames.front().us <= now) {
        if (have && m.spare.size() < kMaxSpareBuffers) m.spare.push_back(std::move(due.pixels));
        due = std::move(m.frames.front());
        m.frames.pop_front();
        have = took = true;
      }
      if (took) m.wake.notify_all();
      const bool videoKnown = !m.frames.empty() || m.videoDone;
      const bool soundKnown = m.audioIndex < 0 || m.audioDone || m.ringCount >= kAudioLeadFrames;
      if (!wait || (videoKnown && soundKnown)) break;
      m.wake.notify_all();
      if (m.produced.wait_until(l, deadline) == std::cv_status::timeout) break;
    }
    if (m.videoDone && m.audioDone) {
      const int64_t soundEnd = ff.av_rescale(m.audioTotalFrames, 1000000, kOutputRate);
      ended = m.frames.empty() && now >= std::max(m.lastFrameEndUs, soundEnd);
    }
  }
  if (have && KitSwapGraphPixels(m.graph, &due.pixels)) {
    std::lock_guard<std::mutex> l(m.lock);
    if (m.spare.size() < kMaxSpareBuffers) m.spare.push_back(std::move(due.pixels));
  }
  if (ended) {
    m.playedUs = now;
    m.playing = false;
    m.ended = true;
    m.mixing = false;
  }
}

KitHandle LoadMovie(std::unique_ptr<Container> c, int videoIndex) {
  auto m = std::make_unique<Movie>();
  AVFormatContext* f = c->format;
  const AVStream* vs = f->streams[videoIndex];
  m->width = vs->codecpar->width;
  m->height = vs->codecpar->height;
  if (m->width < 1 || m->height < 1 || m->width > kMaxMovieSide || m->height > kMaxMovieSide) {
    sLastError = "the movie's picture size is out of range";
    return -1;
  }
  m->videoIndex = videoIndex;
  m->video = OpenDecoder(vs);
  if (!m->video) return -1;
  m->videoBase = vs->time_base;
  AVRational rate = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
  if (rate.num > 0 && rate.den > 0 && av_q2d(rate) >= 1 && av_q2d(rate) <= 240)
    m->frameUs = ff.av_rescale(1000000, rate.den, rate.num);
  m->originUs = vs->start_time != AV_NOPTS_VALUE ? ToUs(vs->start_time, vs->time_base)
                : f->start_time != AV_NOPTS_VALUE ? f->start_time
                                                  : 0;
  const int audioIndex = ff.av_find_best_stream(f, AVMEDIA_TYPE_AUDIO, -1, videoIndex, nullptr, 0);
  if (audioIndex >= 0 && KitAudioReady()) {
    // A sound track that does not decode leaves a silent movie.
    m->audio = OpenDecoder(f->streams[audioIndex]);
    if (m->audio) {
      m->audioIndex = audioIndex;
      m->audioBase = f->streams[audioIndex]->time_base;
      m->ring.assign(static_cast<size_t>(kAudioCapFrames) * 2, 0);
    }
  }
  for (unsigned i = 0; i < f->nb_streams; ++i)
    if (static_cast<int>(i) != videoIndex && static_cast<int>(i) != m->audioIndex)
      f->streams[i]->discard = AVDISCARD_ALL;
  m->graph = KitNewBlankGraph(m->width, m->height);
  if (m->graph == -1) {
    sLastError = "out of memory";
    return -1;
  }
  KitMarkMovieGraph(m->graph);
  c->input.quit = &m->quit;
  f->interrupt_callback.opaque = &m->quit;
  m->container = std::move(c);
  Movie* raw = m.get();
  if (raw->audio) raw->mixSource = KitMixerAddSource(MixMovie, raw);
  raw->worker = std::thread(Work, std::ref(*raw));
  const KitHandle graph = raw->graph;
  Movies()[graph] = std::move(m);
  sLastError.clear();
  return graph;
}

}  // namespace

// [SECTION] Interface

KitHandle KitLoadGraphFile(const char* path, int) {
  sLastError.clear();
  if (!path || !*path) {
    sLastError = "no file name";
    return -1;
  }
  static std::atomic<bool> neverQuit{false};  // a load runs to its end on the caller's thread
  // Failures are told by KitLastGraphFileError: FFmpeg's own log is silenced, once, before any
  // worker runs.
  if (!KitLoadFfmpeg(&sLastError)) return -1;
  static const bool quiet = (ff.av_log_set_level(AV_LOG_QUIET), true);
  (void)quiet;
  auto c = std::make_unique<Container>();
  if (!c->Open(path, &neverQuit)) return -1;
  const int video = ff.av_find_best_stream(c->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) {
    sLastError = "no picture in the file";
    return -1;
  }
  if (IsPictureFormat(c->format->iformat)) return LoadStill(*c, video);
  return LoadMovie(std::move(c), video);
}

const std::string& KitLastGraphFileError() { return sLastError; }

int KitPlayGraphMovie(KitHandle graph, int, int) {
  Movie* m = FindMovie(graph);
  if (!m) return -1;
  if (m->playing || m->ended) return 0;
  m->startMs = KitNowMs();
  m->playing = true;
  m->muted = !gKitInput.active;
  m->mixing = true;
  return 0;
}

int KitStopGraphMovie(KitHandle graph) {
  Movie* m = FindMovie(graph);
  if (!m) return -1;
  if (m->playing) {
    m->playedUs = MovieTimeUs(*m);
    m->playing = false;
    m->mixing = false;
  }
  return 0;
}

int KitGetGraphMovieState(KitHandle graph) {
  Movie* m = FindMovie(graph);
  if (!m) return -1;
  Refresh(*m);
  return m->playing ? 1 : 0;
}

int KitSetGraphMovieVolume(int volume, KitHandle graph) {
  Movie* m = FindMovie(graph);
  if (!m) return -1;
  // 1000 x log10(v / 10000) hundredths of a decibel: gain = 10^(that / 2000) = sqrt(v / 10000).
  m->gain = static_cast<float>(std::sqrt(std::clamp(volume, 0, 10000) / 10000.0));
  return 0;
}

int KitIsMovieGraph(KitHandle graph) { return FindMovie(graph) ? 1 : 0; }

int KitMovieCount() { return static_cast<int>(Movies().size()); }

void KitMovieBeforeDraw(KitHandle graph) {
  if (Movie* m = FindMovie(graph)) Refresh(*m);
}

void KitMovieGraphDeleted(KitHandle graph) { Movies().erase(graph); }

void KitMovieDeleteAll() { Movies().clear(); }
