// Text.h -- message text: typing, tags and pages.
#pragma once

// Types the message text on by one frame.
void TypeMessageText();
// Clears the page (and files it into the backlog).
void ClearMessage();

// Text state the interpreter reads and writes (the message layer owns it).
#include <cstdint>
#include <string>
#include <string_view>
extern int32_t gPendingAutoWait;    // automatic-mode wait (frames) for the next page wait
extern uint32_t gCurrentTextColour; // ARGB colour of the current text
extern int32_t gCtrlSkip;           // skipping while Ctrl is held
extern int32_t gSkipRequested;      // the player asked for skipping
extern int32_t gNamePlateState;     // name plate: 0 none, 2 shown until the next block command
// The text with the player-name references replaced.
std::string SubstituteNames(std::string_view text);
// Sets the automatic-mode wait of the current page, in frames.
void SetAutoWait(int32_t frames);
// Shows the speaker's name in the name plate in the given colour.
void SetNamePlate(const std::string& name, uint32_t colour);
