// Sjis.h -- Shift-JIS (code page 932) text rules shared by the engine, the kit and the tools.
// A leaf unit: it includes nothing of the engine. Text is kept as byte strings; a lead byte is
// only recognised by walking from the start of the text, so a trail byte is never a delimiter.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// True for a byte that starts a double-byte character (0x81-0x9F, 0xE0-0xFC).
bool SjisIsLead(unsigned char c);
// Length in bytes (1 or 2) of the character that starts at byte i; a lead byte at the very end counts 1.
size_t SjisCharLen(std::string_view s, size_t i);
// The code of the character at byte i (a byte, or lead byte x 256 + trail byte) and, in *length,
// its bytes; like SjisCharLen, a lead byte as the last byte is a character of one byte.
uint32_t SjisCodeAt(std::string_view s, size_t i, size_t* length);
// The columns a code of SjisCodeAt takes in a text laid out in half-width cells: two from the
// first double-byte code (0x8140, the full-width space) on, one below.
inline int SjisCodeColumns(uint32_t code) { return code >= 0x8140 ? 2 : 1; }
// ASCII a-z upper-cased; both bytes of every double-byte character kept as they are.
std::string SjisUpper(std::string_view s);
// Compare after SjisUpper: <0, 0, >0 as bytes compare.
int SjisCompareNoCase(std::string_view a, std::string_view b);
bool SjisEqualNoCase(std::string_view a, std::string_view b);
// For UTF-8 text (disk names, INI files): ASCII letters fold, every other byte compares as it is.
bool AsciiEqualNoCase(std::string_view a, std::string_view b);
// Position of the first character c (an ASCII byte) at a character boundary at or after `from`, or npos.
size_t SjisFindChar(std::string_view s, char c, size_t from = 0);
// Position of needle starting at a character boundary at or after `from`, or npos.
size_t SjisFind(std::string_view s, std::string_view needle, size_t from = 0);
size_t SjisFindNoCase(std::string_view s, std::string_view needle, size_t from = 0);
// Whether the bytes are well-formed UTF-8 (ASCII is).
bool IsUtf8Text(std::string_view s);
// CP932 <-> UTF-8 through iconv. Bytes that do not convert become "?" (to UTF-8) or "?" (to CP932).
std::string SjisToUtf8(std::string_view s);
std::string Utf8ToSjis(std::string_view s);
