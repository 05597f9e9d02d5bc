// Mixer.h -- the sound mixer's hook for the audio output.
#pragma once
#include <cstdint>

// Fills out with frames stereo frames (interleaved left, right; signed 16 bits; 44100 Hz).
// Called on the audio thread by the SDL backend, on the engine's thread by the headless one.
void KitMixAudio(int16_t* out, int frames);
