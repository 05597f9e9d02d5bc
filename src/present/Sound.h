// Sound.h -- sound channels, volumes and the per-frame sound upkeep.
#pragma once

// Per-frame sound upkeep (fades, streams, channel states).
void SoundTick();
// Whether the voice channel still plays.
bool IsVoicePlaying();
// Whether the sound-effect channel still plays.
bool IsSEPlaying();
// Prepares every sound channel at start-up.
void ResetSound();

// Stops the voice channel.
void StopVoice();
// Stops the sound-effect channel.
void StopSE();
// Plays music number n; 0 stops the music.
void PlayBGM(int n);
// Hands every channel its volume again (silent while the panic picture is shown).
void ApplySoundVolumes();
// Stops loop sound n; 0 stops them all.
void StopLoopSE(int n);
#include <string>
// Plays the voice of that name.
void PlayVoice(const std::string& name);
