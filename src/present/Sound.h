// Sound.h -- sound channels, volumes, loop sounds, the WADY music streamer and the per-frame sound
// upkeep. Voices, effects, interface sounds, MULTI sounds, loop sounds and Ogg music are kit sounds
// (the engine keeps only handles); WADY music is streamed by the engine into a kit stream buffer.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/Kit.h"

// [SECTION] State

extern int32_t gBgmFadeCounter; // Ogg music fade: 3000 at its start, counts down; 0 no fade

// Loop channels 0 to 7. Channel number 0 means every channel when stopping or fading out.
inline constexpr int kLoopSEChannels = 8;
inline constexpr int32_t kLoopSEFull = 65536;  // level 1.0 in 16.16

extern int32_t gWadyState;  // WADY stream: 0 stopped, 1 playing, 2 paused

// Kit volumes by level 0 to 31.

// [SECTION] Channels and volumes

// Prepares every sound channel at start-up, fills unset volume settings with their defaults and
// sets up the streamer (which gates all sound).
void ResetSound();
// Player volume 0..255 to kit volume 0..255 through the volume curve and the master volume; 0 while
// silenced.
int ScaleSoundVolume(int volume);
// Voice `name` (no folder or extension); "" silences the voice.
void PlayVoice(std::string_view name);
void StopVoice();
void StopSE();
// Whether the voice / sound-effect channel still plays.
bool IsVoicePlaying();
bool IsSEPlaying();
// Sound effect `name`; "" silences the effect channel.
void PlaySE(std::string_view name);
// Interface sounds: the number n of "SSE%02d".
enum SystemSound : int {
  kSystemSEAction = 1,  // a button or quick-button action
  kSystemSECancel = 2,
  kSystemSEDecide = 3,  // a choice or a kept setting
  kSystemSEHover = 4,   // the pointer moved onto a new button or choice
  kSystemSEOpen = 5,    // a screen opens
  kSystemSEClose = 6,   // a screen closes
};
void PlaySystemSE(int n);
// A voice or effect on the first free of the eight MULTI slots.
void PlayMulti(std::string_view name);
bool IsVoiceMuted(std::string_view name);
// Character volume 0..256 by the first filter prefix found in the name; 256 when none.
int CharacterVoiceVolume(std::string_view name);
// Loads a voice (append archives, then the voice folders) or an effect; -1 when not found.
KitHandle FindVoiceFile(std::string_view name);
KitHandle FindSEFile(std::string_view name);
// Music n (0 stops); the number already playing continues.
void PlayBGM(int n);
void FadeOutBGM(int speed);
// Applies the music and loop volumes from the settings, fades and focus.
void ApplySoundVolumes();
// Per-frame sound upkeep: focus, fades, loop levels, MULTI reaping, stream refill.
// No fade of any sound runs and no voice plays: the sound ticks of the coming frames change
// nothing audible, and may run late, one after another.
bool SoundAtRest();
void SoundTick();

// [SECTION] Loop sounds

void PlayLoopSE(std::string_view name, int channel);
void FadeInLoopSE(std::string_view name, int channel, int ms);
void FadeOutLoopSE(int channel, int ms);
void CrossFadeLoopSE(std::string_view name, int ms);
void StopLoopSE(int channel);
// Fades the sound-effect channel out over 33 ms and empties it.
void FadeStopSE();
// One frame of the loop fades.
void TickLoopSELevels();
// The loop channels' kit volumes from settings, levels, character volumes and ducking.
void ApplyLoopSEVolumes();

// [SECTION] WADY stream player

// Sets the streamer up on the kit's audio output; sets gDirectSoundReady when it works.
void InitDirectSound();
// Starts the stream at byte offset of the file at engine path, in an entry of entrySize bytes.
// 0 started (also when no buffer could be made); 1 refused: no output, unreadable file or a bad
// header (reported).
int WadyOpen(const std::string& path, uint32_t offset, uint32_t entrySize);
void WadyStop();
void WadySetVolume();
void WadyStartFade(int speed);
void WadyPause();
void WadyResume();
void WadyStreamTick();
