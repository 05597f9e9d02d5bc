// KitSound.h -- the kit's sound objects, played by our own mixer (Mixer.cpp) on the audio output
// (s16 stereo 44100 Hz). Two kinds of object: sounds, Ogg Vorbis files decoded whole at load, and
// stream buffers, rings of PCM bytes that the engine's music streamer fills while they play.
// Volumes reach the mixer as attenuations in hundredths of a decibel: gain = 10^(v / 2000).
// Every operation refuses -1, a stale handle or a handle of another kind with -1 and no effect.
#pragma once
#include <cstdint>

#include "kit/Kit.h"

// [SECTION] Sounds

// Reads the Ogg Vorbis file at path through the kit's file functions (a sound archive standing for
// its folder first) and decodes it whole, resampled to the output rate. bufferCount (1 to 8) plays
// of the sound may overlap. The handle, or -1 when the file is missing or does not decode.
KitHandle KitLoadSound(const char* path, int bufferCount = 3, int unused = -1);
// type 1 plays once, 3 loops (from the loop start after the first pass); restart non-zero starts
// the next buffer from the beginning, 0 resumes the last one where it stopped. 0 ok. Without an
// audio output nothing plays and the sound never counts as playing.
int KitPlaySound(KitHandle sound, int type, int restart = 1);
// Stops every buffer of the sound. 0 ok.
int KitStopSound(KitHandle sound);
// Stops and frees the sound; its handle is stale from then on. 0 ok.
int KitDeleteSound(KitHandle sound, int unused = 0);
// 1 while any buffer plays, 0 when none, -1 for a refused handle.
int KitIsSoundPlaying(KitHandle sound);
// Volume 0..255 (clamped): 0 silent, 255 unchanged, otherwise an attenuation of
// 1000 x log10(volume / 255) hundredths of a decibel (at most 100 dB). For the playing sound and
// later plays; the mixer glides to a new volume over one block so a step does not click.
int KitSetSoundVolume(int volume, KitHandle sound);
// Where a looping play returns to, in milliseconds from the start (clamped to the sound). 0 ok.
int KitSetSoundLoopStart(int milliseconds, KitHandle sound);
// Length in output frames (44100 a second), or -1.
int64_t KitSoundLength(KitHandle sound);
// Deletes every sound and stream buffer (the kit's end).
void KitDeleteAllSounds();

// [SECTION] Stream buffers

// A ring of bytes of signed 16-bit PCM at the stream's own rate (1 to 192000 Hz) and channel count
// (1 or 2), bytes a whole number of frames, at most 16 MB. Silent and stopped at first.
KitHandle KitCreateStreamBuffer(int rate, int channels, int bytes);
// Copies bytes of data into the ring at offset; -1 when that range leaves the ring.
int KitStreamBufferWrite(KitHandle buffer, int offset, const void* data, int bytes);
// Plays from the play cursor; loop non-zero wraps at the end, 0 stops there. 0 ok.
int KitStreamBufferPlay(KitHandle buffer, int loop);
int KitStreamBufferStop(KitHandle buffer);
// 1 while playing, 0 stopped, -1 refused.
int KitStreamBufferStatus(KitHandle buffer);
// The play cursor, in bytes from the ring's start (a whole frame), or -1.
int KitStreamBufferPosition(KitHandle buffer);
// Moves the play cursor to a byte offset (rounded down to a frame, within the ring). 0 ok.
int KitStreamBufferSetPosition(KitHandle buffer, int offset);
// Volume as an attenuation in hundredths of a decibel, 0 (full) to -10000 (clamped). 0 ok.
int KitStreamBufferSetVolume(KitHandle buffer, int hundredthsDb);
int KitDeleteStreamBuffer(KitHandle buffer);

// [SECTION] Output

// Non-zero while an audio output takes the mix (always in the headless backend). The engine's
// sound set-up reads it: without an output the game runs silent.
int KitAudioReady();
