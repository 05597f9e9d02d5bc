// Gamemain.h -- input polling and dispatch.
#pragma once

// Reads the player's input once a frame and hands it to the active screen. True when a handler
// consumed the frame's input (the frame then only composes).
bool PollInput();
