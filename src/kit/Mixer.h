// Mixer.h -- the sound mixer's hook for the audio output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Fills out with frames stereo frames (interleaved left, right; signed 16 bits; 44100 Hz).
// Called on the audio thread by the SDL backend, on the engine's thread by the headless one.
void KitMixAudio(int16_t* out, int frames);

// The backend tells whether an output takes the mix (default: yes). Without one, plays do not start.
void KitMixerSetOutput(int open);
// Nothing plays: no sound, no stream and no source that feeds itself; the mix is silence.
bool KitMixerSilent();
// Gain of an attenuation in hundredths of a decibel (0 to -10000): 10^(v / 2000).
float KitGainFromHundredthsDb(int hundredthsDb);

// A source the mixer pulls from in every block, after the sounds and stream buffers: it adds
// frames stereo frames into acc (interleaved, in s16 units, not yet saturated). It runs under the
// mixer's lock (audio thread with sdl, the present when headless) and must not call the mixer.
typedef void (*KitMixSource)(void* context, float* acc, int frames);
// Adds a source; its id (> 0).
int KitMixerAddSource(KitMixSource source, void* context);
// Removes a source; once this returns it is never called again.
void KitMixerRemoveSource(int id);

// Whether the bytes are an Ogg Vorbis file the mixer decodes to sound, as a voice or an effect
// is played; else false and *why says what the file is instead (no Ogg, Ogg without Vorbis ...).
bool KitOggVorbisPlays(const uint8_t* data, size_t size, std::string* why);
