// names.h -- mkgame's check of the names a game's scripts use against what the game holds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What a game holds, by the names scripts use (Shift-JIS; compared ignoring case).
struct GameAssets {
  std::vector<std::string> pictures;  // picture entries, and loose pictures
  std::vector<std::string> voices;    // voice files without ".ogg"
  std::vector<std::string> effects;   // effect files without ".ogg"
  std::vector<std::string> music;     // music entries (M01 ...)
  std::vector<std::string> movies;    // movie entries
};

// A name a script uses that the game does not hold: the script (index into the images), its
// source line (0-based) and what to write instead (UTF-8).
struct AssetProblem {
  size_t script;
  int32_t line;
  std::string message;
};

// Checks every literal picture, voice, effect, music and movie name of the compiled images
// (whole images, header included): commands and the text tags [CV], [SE], [BG] and [FACE].
// Names the engine resolves otherwise are passed over: set names ("#..."), colours ("S248"),
// an empty name, OFF, and "-" of SPR. An image that does not parse is passed over.
std::vector<AssetProblem> CheckAssetNames(const std::vector<std::vector<uint8_t>>& images, const GameAssets& game);

// The names of `have` nearest to `name` by edit distance (at most three, the nearest first, none
// further than half the name), for "did you mean" advice.
std::vector<std::string> NearestNames(const std::string& name, const std::vector<std::string>& have);
