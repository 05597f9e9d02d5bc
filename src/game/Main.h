// Main.h -- program entry, frame loop and shutdown.
#pragma once
#include <cstdint>
#include <string>

// The program: single-instance check, configuration, kit set-up, start-up, the frame loop and
// the shutdown. The command line is kept as given and not interpreted. Returns 0 in every case.
int ProgramMain(const std::string& commandLine);
// One game frame: input, sound, timers, the overlay or game-mode dispatch, then composition.
void RunGameFrame();
// A reduced frame for animations that hold their caller: input, sound tick, composition and
// present, without the script, the timers, the dispatch or the message pump. Returns gFramesBehind.
int RunBlockingFrame();
// The frame loop alone: frames until gQuitRequested is set or the message pump reports the window
// closed (that frame is not presented).
void RunFrameLoop();

// Whole 16 ms periods from startMs to nowMs on the kit's 31-bit millisecond clock: 0 below 16 ms,
// elapsed / 16 up to 8, and 0 beyond (an overrun of 144 ms or more is not caught up).
int32_t FramesBehindFor(int32_t startMs, int32_t nowMs);
// Milliseconds from startMs to nowMs on the 31-bit clock, correct across its wrap.
int32_t ElapsedMs(int32_t startMs, int32_t nowMs);
