// sdl/Pulse.h -- the audio output straight to a PulseAudio server (or one that speaks its
// protocol), for the SDL backend: a long queue while nothing new sounds, written over from just
// ahead of what is heard when something does.
#pragma once

// Whether to try the server before SDL's own audio: not when SDL is told to take a driver other
// than a PulseAudio one (SDL_AUDIODRIVER, the value given), nor when a block size for SDL's device
// is asked for (TOLV_AUDIO_FRAMES, for measuring).
bool KitPulseWanted(const char* sdlAudioDriver, const char* sdlFrames);
// Connects to the server (never starting one) and starts playing the mix; false, with nothing
// left open, when there is no server or it refuses the stream.
bool KitPulseOpen();
// Stops the output; nothing reads the mixer once it returns.
void KitPulseClose();
// At each frame: when the engine changed what sounds, mixes the queue again from just ahead of
// what is heard.
void KitPulseCommit();
