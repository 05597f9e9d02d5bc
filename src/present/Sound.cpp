#include "present/Sound.h"

// The sound layer is not built yet: no channel ever plays.
void SoundTick() {}
bool IsVoicePlaying() { return false; }
bool IsSEPlaying() { return false; }
void ResetSound() {}
