// SetScript.h -- the set scripts `_sprset` and `_bgset`, expanded into named picture sets.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The expanded `_sprset` (characters and faces) and `_bgset` (backgrounds): a set is a header line
// "#NAME" followed by one picture line "PICTURE[,X,Y]" per layer; other lines are kept as written.
extern std::vector<std::string> gSpriteSetLines;
extern std::vector<std::string> gBgSetLines;

// The most sets one block makes, and one text in all: the sets past them are dropped and reported.
// A game's richest character (a few bodies, dozens of faces, a handful of parts) makes a few
// thousand sets; these caps are far above that, yet keep a text of a few KB that multiplies out to
// millions of sets (4 x 60 entries: 13 million) from stalling the start-up and taking gigabytes:
// a set is about five lines, so the whole text stays within some tens of MB.
inline constexpr size_t kMaxSetsPerBlock = 65536;
inline constexpr size_t kMaxSetsPerText = 4 * kMaxSetsPerBlock;

// Multiplies the blocks of a set definition text (its string table; line 0, the marker, is
// skipped) out into named sets, within the caps above. kind 0 replaces gSpriteSetLines, 1 gBgSetLines.
void ExpandSetScript(const std::vector<std::string>& lines, int kind);
