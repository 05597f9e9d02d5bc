// Sound_state.h -- the channels' handles and levels and the kit calls behind them, for Sound.cpp,
// the engine's reset (game/Reset.cpp) and the tests only: no other file of src/ includes it
// (tests/layering_check.sh).
#pragma once
#include <array>
#include <cstdint>

#include "kit/Kit.h"
#include "present/Sound.h"

extern KitHandle gVoiceHandle;  // the voice channel; -1 empty
extern KitHandle gSEHandle;     // the sound-effect channel; -1 empty
extern KitHandle gBgmHandle;    // the Ogg music channel; -1 empty
extern int32_t gBgmFadeSpeed;   // taken off gBgmFadeCounter each frame, > 0 while a fade runs
extern std::array<KitHandle, 4> gSystemSEHandles;  // interface-sound ring; -1 empty
extern int32_t gSystemSEIndex;  // slot of the latest interface sound, 0 to 3
extern std::array<KitHandle, 8> gMultiHandles;     // MULTI slots; -1 empty
extern int32_t gSoundActive;    // 1 while the game may be heard, 0 silenced (also before the first tick)
extern uint8_t gDirectSoundReady;  // 1 once the stream set-up worked; 0 keeps the whole game silent

extern std::array<KitHandle, kLoopSEChannels> gLoopSEHandles;  // -1 empty
extern std::array<int32_t, kLoopSEChannels> gLoopSELevel;      // 0 silent .. 65536 full
extern std::array<int32_t, kLoopSEChannels> gLoopSEStep;       // level change a frame; 0 no fade
extern int32_t gCrossFadeChannel;  // channel (0 or 1) of the current cross-faded sound

// The kit operations the channels use; tests put recorders in their place.
struct SoundKitCalls {
  KitHandle (*loadSound)(const char* path, int bufferCount, int unused);
  int (*playSound)(KitHandle sound, int type, int restart);
  int (*stopSound)(KitHandle sound);
  int (*deleteSound)(KitHandle sound, int unused);
  int (*isSoundPlaying)(KitHandle sound);
  int (*setSoundVolume)(int volume, KitHandle sound);
  int (*setSoundLoopStart)(int milliseconds, KitHandle sound);
  int (*isWindowActive)();
  void (*sleepMs)(int ms);
};
SoundKitCalls DefaultSoundKitCalls();
extern SoundKitCalls gSoundKitCalls;

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetSoundState();
