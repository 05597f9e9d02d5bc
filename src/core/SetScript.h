// SetScript.h -- the set scripts `_sprset` and `_bgset`, expanded into named picture sets.
#pragma once
#include <string>
#include <vector>

// The expanded `_sprset` (characters and faces) and `_bgset` (backgrounds): a set is a header line
// "#NAME" followed by one picture line "PICTURE[,X,Y]" per layer; other lines are kept as written.
extern std::vector<std::string> gSpriteSetLines;
extern std::vector<std::string> gBgSetLines;

// Multiplies the blocks of a set definition text (its string table; line 0, the marker, is
// skipped) out into named sets. kind 0 replaces gSpriteSetLines, 1 gBgSetLines.
void ExpandSetScript(const std::vector<std::string>& lines, int kind);
