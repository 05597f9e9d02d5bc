// Text.h -- message text: typing, tags and pages.
#pragma once

// Types the message text on by one frame.
void TypeMessageText();
// Clears the page (and files it into the backlog).
void ClearMessage();
