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
