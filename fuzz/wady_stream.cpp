// Fuzz target: any bytes as a music-archive entry opened by the WADY streamer, then played for
// several seconds through the mixer so that the refill and its wrap to the loop start both run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Global.h"
#include "kit/KitSound.h"
#include "kit/Mixer.h"
#include "present/Sound.h"
#include "present/Sound_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    char tmpl[] = "/tmp/fuzz-wady-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return std::string(tmpl);
  }();
  static bool ready = [] {
    gSettings[90] = gSettings[91] = 255;
    gSoundActive = 1;
    InitDirectSound();
    return gDirectSoundReady != 0;
  }();
  if (!ready) return 0;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // The first byte picks the sound-once setting; the entry is the rest.
  gSystemVars[kS_MusicOnce] = size > 0 ? data[0] & 1 : 0;
  if (WadyOpen(path, size > 0 ? 1 : 0, size > 0 ? static_cast<uint32_t>(size - 1) : 0) == 0) {
    std::vector<int16_t> out(2 * 22050);
    for (int tick = 0; tick < 20; tick++) {
      KitMixAudio(out.data(), tick < 8 ? 64 : 22050);
      WadyStreamTick();
    }
    WadyStop();
  }
  return 0;
}
