// Registry.h -- the engine's registry values as INI files.
// Key "Software\A\B" is the file $XDG_CONFIG_HOME/tolv/A/B.ini (default ~/.config); sections are INI
// sections and names are lines "NAME=VALUE". Text is UTF-8 on disk and Shift-JIS here. Sections and
// names compare case-insensitively (ASCII letters), as the registry's do.
// A key, section or name holding "..", an empty component, a "/" or control bytes is refused, as is
// a section holding "]" or a name holding "="; values may not hold control bytes.
// Writes replace the file through a temporary file and a rename, so a failed write keeps the old one;
// a write whose file is in place counts as done, even when the folder's flush after it failed.
// Each key's file is read once and kept; it is read again when it changed on disk (size, times or
// identity), and always before a value is written into it, so that an edit is never written over.
// A key's file is read only when it is a regular file of at most kRegistryFileMax bytes: anything
// else reads as holding nothing and is never written over.
// A value is at most kRegistryValueMax bytes (UTF-8): a longer one reads as missing and is not written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr size_t kRegistryValueMax = 1024;
// A game's settings file holds some dozens of values, a few KB: 1 MiB leaves room for any comments a
// player adds, and keeps a file of GBs from costing more than that.
inline constexpr size_t kRegistryFileMax = size_t(1) << 20;

// Reads a value; true and *out set when it exists (and every name is acceptable).
bool RegistryReadString(std::string_view key, std::string_view section, std::string_view name,
                        std::string* out);
// Reads a value, or fallback when missing or refused.
std::string RegistryReadString(std::string_view key, std::string_view section,
                               std::string_view name, std::string_view fallback);
// Reads a decimal integer (optional "-", digits; trailing blanks allowed); fallback when missing,
// refused, not a number or outside 32 bits.
int32_t RegistryReadInt(std::string_view key, std::string_view section, std::string_view name,
                        int32_t fallback);
// Writes a value, creating folders, file and section as needed. true on success.
bool RegistryWriteString(std::string_view key, std::string_view section, std::string_view name,
                         std::string_view value);
// Writes value as decimal text. true on success.
bool RegistryWriteInt(std::string_view key, std::string_view section, std::string_view name,
                      int32_t value);
// The UTF-8 disk path of the key's INI file, or empty when the key is refused.
std::string RegistryKeyPath(std::string_view key);
