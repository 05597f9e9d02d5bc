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

// [SECTION] Mixing ahead
//
// For an output that keeps a long queue and can write over the part of it not yet heard: the
// mixer marks its state at the start of every block of 256 frames it mixes ahead, so that what
// the engine changes (a sound that starts or stops, a volume) can be mixed again into the queue
// from just ahead of what is heard. Meanwhile the engine reads the state that is heard: a sound
// counts as playing, and a stream buffer's cursor stands, where the output is.

// Starts (or ends) mixing ahead at output frame 0, without marks.
void KitMixAheadBegin();
void KitMixAheadEnd();
// Mixes the next frames of the queue as KitMixAudio does, marking the state at each block.
void KitMixAhead(int16_t* out, int frames);
// The output has played this many frames: what the engine reads is the state there.
void KitMixAheadHeard(int64_t frame);
// Takes the mixer back to its first mark at or after frame, the engine's changes since standing,
// so that KitMixAhead mixes again from there; the frame it mixes next (the frame after the queue
// when there is no such mark, or a source that feeds itself was mixed since).
int64_t KitMixAheadRewind(int64_t frame);
// The frame KitMixAhead mixes next.
int64_t KitMixAheadFrame();
// Whether what sounds has changed since the last call.
bool KitMixerTakeChange();

// Whether the bytes are an Ogg Vorbis file the mixer decodes to sound, as a voice or an effect
// is played; else false and *why says what the file is instead (no Ogg, Ogg without Vorbis ...).
bool KitOggVorbisPlays(const uint8_t* data, size_t size, std::string* why);
