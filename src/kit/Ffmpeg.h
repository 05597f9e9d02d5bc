// Ffmpeg.h -- the FFmpeg functions the movies call, taken from the libraries when the first
// picture file or movie is loaded: a run that loads none never maps FFmpeg and the hundred
// libraries it brings along, which was most of the start-up time.
#pragma once
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#define TOLV_FFMPEG_FUNCTIONS(X) \
  X(av_channel_layout_compare) \
  X(av_channel_layout_copy) \
  X(av_channel_layout_default) \
  X(av_channel_layout_uninit) \
  X(av_find_best_stream) \
  X(av_frame_alloc) \
  X(av_frame_free) \
  X(av_frame_unref) \
  X(av_free) \
  X(av_freep) \
  X(av_log_set_level) \
  X(av_malloc) \
  X(av_packet_alloc) \
  X(av_packet_clone) \
  X(av_packet_free) \
  X(av_packet_unref) \
  X(av_pix_fmt_desc_get) \
  X(av_read_frame) \
  X(av_rescale) \
  X(av_rescale_q) \
  X(avcodec_alloc_context3) \
  X(avcodec_find_decoder) \
  X(avcodec_free_context) \
  X(avcodec_open2) \
  X(avcodec_parameters_to_context) \
  X(avcodec_receive_frame) \
  X(avcodec_send_packet) \
  X(avformat_alloc_context) \
  X(avformat_close_input) \
  X(avformat_find_stream_info) \
  X(avformat_open_input) \
  X(avio_alloc_context) \
  X(avio_context_free) \
  X(swr_alloc_set_opts2) \
  X(swr_convert) \
  X(swr_free) \
  X(swr_get_out_samples) \
  X(swr_init) \
  X(sws_freeContext) \
  X(sws_getCachedContext) \
  X(sws_scale)

struct KitFfmpegFunctions {
#define TOLV_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
  TOLV_FFMPEG_FUNCTIONS(TOLV_FFMPEG_POINTER)
#undef TOLV_FFMPEG_POINTER
};

// The functions, set by a successful KitLoadFfmpeg.
extern KitFfmpegFunctions gKitFfmpeg;
// Loads the libraries and takes every function, once. false (and the reason) when one is missing.
bool KitLoadFfmpeg(std::string* why);
