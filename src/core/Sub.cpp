// Sub.cpp -- field and number parsing, CRC-32 and path helpers.
#include "core/Sub.h"

#include <array>

#include "core/Sjis.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Finds field n. Returns false when the text is empty or the field is missing.
bool FindField(std::string_view text, int n, std::string_view* field) {
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  if (start >= text.size()) return false;
  text = text.substr(start);
  int k = n;
  size_t i = 0;
  // Counts n separators (',' or ':' as whole characters); for "BODY:A,B", n = 1 stops at i = 5 and
  // the field ends at ',' as "A", while n = 0 gives "BODY".
  while (k > 0) {
    if (i >= text.size()) return false;
    size_t len = SjisCharLen(text, i);
    if (len == 1 && (text[i] == ',' || text[i] == ':')) --k;
    i += len;
  }
  // "A," has no field 1, but "A,,B" does: an empty field between two separators still counts as
  // found.
  if (i >= text.size() && n > 0) return false;  // the field would start exactly at the end
  size_t end = i;
  while (end < text.size()) {
    size_t len = SjisCharLen(text, end);
    if (len == 1 && (text[end] == ',' || text[end] == ':')) break;
    end += len;
  }
  *field = text.substr(i, end - i);
  return true;
}

}  // namespace

std::string GetArg(std::string_view text, int n) {
  std::string_view field;
  return FindField(text, n, &field) ? std::string(field) : std::string();
}

std::string GetArgOrEol(std::string_view text, int n) {
  std::string_view field;
  // The "_EOL_" result lets a caller tell a missing field from an empty one, which GetArg returns
  // as "".
  return FindField(text, n, &field) ? std::string(field) : std::string("_EOL_");
}

int32_t GetArgInt(std::string_view text, int n) {
  std::string_view field;
  return FindField(text, n, &field) ? ParseInt(field) : 0;
}

int32_t GetArgCoord(std::string_view text, int n) {
  const int32_t v = GetArgInt(text, n);
  // Clamps into [-kCoordLimit, kCoordLimit]; a missing field is 0.
  return v < -kCoordLimit ? -kCoordLimit : v > kCoordLimit ? kCoordLimit : v;
}

int32_t ParseInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false, hex = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  }
  // A text holding only "-" or "$" gives 0; parsing stops at the first byte that is not a digit of
  // the chosen base, so "-$1Fz" gives -31.
  if (i >= text.size()) return 0;
  uint32_t total = 0;  // unsigned, so overflow wraps without undefined behaviour
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (hex && c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      break;
    }
    total = total * (hex ? 16u : 10u) + digit;
  }
  // Overflow wraps modulo 2^32, so "4294967297" gives 1.
  if (negative) total = 0u - total;
  return static_cast<int32_t>(total);
}

uint32_t Crc32Update(const void* data, size_t length, uint32_t crc) {
  // The table is built once, on the first call, and reused afterwards.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  const auto* p = static_cast<const unsigned char*>(data);
  // No inversion happens here; whatever start value and final step the checksum needs are the
  // caller's, and passing one call's result into the next continues over split data.
  for (size_t i = 0; i < length; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

std::string ExpandLongPath(std::string_view path) { return std::string(path); }

std::string ExpandLongDirectoryPath(std::string_view path) {
  size_t nul = path.find('\0');
  // Everything from the first NUL byte on is cut off; a path without one is returned as given.
  if (nul != std::string_view::npos) path = path.substr(0, nul);
  return std::string(path);
}
