// Ffmpeg.cpp -- loading the FFmpeg libraries on first use and binding the functions the movies
// call.
#include "kit/Ffmpeg.h"

#include <dlfcn.h>

#include <vector>

KitFfmpegFunctions gKitFfmpeg;

bool KitLoadFfmpeg(std::string* why) {
  static std::string failure;
  static const bool loaded = [] {
    // The libraries of the major versions the engine was built against, dependencies first.
    const char* const libraries[] = {
        "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
        "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
        "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
        "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
        "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    };
    std::vector<void*> handles;
    for (const char* name : libraries) {
      void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);  // kept open for the program's life
      if (!handle) {
        failure = std::string("cannot load ") + name;
        return false;
      }
      handles.push_back(handle);
    }
    KitFfmpegFunctions f;
#define TOLV_FFMPEG_TAKE(name)                                                  \
    for (void* handle : handles)                                                \
      if (!f.name) f.name = reinterpret_cast<decltype(f.name)>(dlsym(handle, #name)); \
    if (!f.name) {                                                              \
      failure = "FFmpeg lacks " #name;                                          \
      return false;                                                             \
    }
    TOLV_FFMPEG_FUNCTIONS(TOLV_FFMPEG_TAKE)
#undef TOLV_FFMPEG_TAKE
    gKitFfmpeg = f;
    return true;
  }();
  if (!loaded && why) *why = failure;
  return loaded;
}
