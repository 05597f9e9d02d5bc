// Keys.h -- default keys of the scrambled formats, shared by the engine and our own tools.
// A game's own keys come with its data; the engine reads them from the settings of the engine's
// INI file (SCRIPT_KEY, DXA_KEY, DXA_KEY2, in hex) and falls back to these, which are the keys our
// tools write with.
#pragma once
#include <array>
#include <cstdint>

// Where the engine's own settings stand (these keys, GAME_SET_DIR): registry key and section.
inline constexpr const char kEngineRegistryKey[] = "Software\\Quindarrow";
inline constexpr const char kEngineRegistrySection[] = "TOLV";

// The 13-character script key; script volume entries are scrambled with it from byte 16 on.
inline constexpr std::array<uint8_t, 13> kDefaultScriptKey = {'T', 'o', 'l', 'v', 'S', 'c', 'r',
                                                              'i', 'p', 't', 'K', 'e', 'y'};
// The 12-byte sound-archive key, as derived without a key string, and the alternative key tried
// when the header does not unscramble with the first.
inline constexpr std::array<uint8_t, 12> kDefaultDxaKey = {0x5A, 0x3C, 0x96, 0x1E, 0xA7, 0x4B,
                                                           0xD2, 0x69, 0x0F, 0xE1, 0x83, 0x2D};
inline constexpr std::array<uint8_t, 12> kDefaultDxaKey2 = {0x71, 0xC4, 0x28, 0x9B, 0x36, 0xE5,
                                                            0x4A, 0xBD, 0x17, 0x62, 0xF8, 0x0C};
