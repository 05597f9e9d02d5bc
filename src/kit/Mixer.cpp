// Mixer.cpp -- placeholder output: silence until the mixer lands.
#include "kit/Mixer.h"

#include <cstring>

void KitMixAudio(int16_t* out, int frames) {
  if (out && frames > 0) std::memset(out, 0, sizeof(int16_t) * 2 * static_cast<size_t>(frames));
}
