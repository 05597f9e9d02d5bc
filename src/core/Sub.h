// Sub.h -- field, number, checksum and path helpers used across the engine and the compiler.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The n-th field (from 0) of a text split at "," or ":"; blanks and tabs at the start of the
// whole text are skipped, those after a separator stay in their field. Empty when absent.
std::string GetArg(std::string_view text, int n);
// As GetArg, but "_EOL_" for a missing field or an empty text; an empty field that exists stays empty.
std::string GetArgOrEol(std::string_view text, int n);
// ParseInt of the n-th field; 0 when absent.
int32_t GetArgInt(std::string_view text, int n);
// Positions and sizes read from definition texts are kept within +-kCoordLimit, far off any
// screen, so that the sums and small multiples that place pictures stay within 32 bits.
inline constexpr int32_t kCoordLimit = 1 << 24;

// A sum or product taken in 64 bits, wrapped to 32 bits as the original's int arithmetic did: a
// script's values change by wrapping, never by overflow.
constexpr int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v)); }
constexpr int32_t Add32(int64_t a, int64_t b) { return Wrap32(a + b); }
// A drawing position or size taken in 64 bits, kept within +-2^30: far off any picture, and two
// such values still add within an int.
constexpr int32_t ClampToInt(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, -(int64_t{1} << 30), int64_t{1} << 30));
}
// GetArgInt clamped to +-kCoordLimit: a position or size of a definition text.
int32_t GetArgCoord(std::string_view text, int n);
// Signed whole number: blanks and tabs skipped, optional "-", then optional "$" for hexadecimal.
// Stops at the first character that is not a digit; wraps on overflow.
int32_t ParseInt(std::string_view text);
// Reflected IEEE 802.3 CRC-32 over data, without initial or final inversion.
uint32_t Crc32Update(const void* data, size_t length, uint32_t crc);
// Long-name expansion of a path. Linux has no short names, so both give the path back
// (the directory form cut at its first NUL).
std::string ExpandLongPath(std::string_view path);
std::string ExpandLongDirectoryPath(std::string_view path);
