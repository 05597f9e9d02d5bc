#include "present/Sound.h"

// The sound layer is not built yet: no channel ever plays.
void SoundTick() {}
bool IsVoicePlaying() { return false; }
bool IsSEPlaying() { return false; }
void ResetSound() {}

void StopVoice() {}
void StopSE() {}
void PlayBGM(int) {}
void ApplySoundVolumes() {}
void StopLoopSE(int) {}
void PlayVoice(const std::string&) {}
