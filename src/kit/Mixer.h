// Mixer.h -- the sound mixer's hook for the audio output.
#pragma once
#include <cstdint>

// Fills out with frames stereo frames (interleaved left, right; signed 16 bits; 44100 Hz).
// Called on the audio thread by the SDL backend, on the engine's thread by the headless one.
void KitMixAudio(int16_t* out, int frames);

// The backend tells whether an output takes the mix (default: yes). Without one, plays do not start.
void KitMixerSetOutput(int open);
// Gain of an attenuation in hundredths of a decibel (0 to -10000): 10^(v / 2000).
float KitGainFromHundredthsDb(int hundredthsDb);
