// Sjis.cpp -- Shift-JIS character walking, case folding, searches and code page conversion.
#include "core/Sjis.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

bool SjisIsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

size_t SjisCharLen(std::string_view s, size_t i) {
  if (i + 1 < s.size() && SjisIsLead(static_cast<unsigned char>(s[i]))) return 2;
  return 1;
}

uint32_t SjisCodeAt(std::string_view s, size_t i, size_t* length) {
  *length = SjisCharLen(s, i);
  uint32_t code = static_cast<unsigned char>(s[i]);
  if (*length == 2) code = code << 8 | static_cast<unsigned char>(s[i + 1]);
  return code;
}

// Only single-byte ASCII letters change, and a lead byte and its trail byte are skipped together,
// so a trail byte in the a-z range is never altered; the length and byte positions of the text
// stay the same.
std::string SjisUpper(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size();) {
    size_t n = SjisCharLen(out, i);
    if (n == 1 && out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    i += n;
  }
  return out;
}

int SjisCompareNoCase(std::string_view a, std::string_view b) {
  std::string ua = SjisUpper(a), ub = SjisUpper(b);
  return ua.compare(ub);
}

bool SjisEqualNoCase(std::string_view a, std::string_view b) {
  // Upper-casing keeps the length, so texts of different sizes can never compare equal and are
  // rejected before any copies are made.
  return a.size() == b.size() && SjisCompareNoCase(a, b) == 0;
}

bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

size_t SjisFindChar(std::string_view s, char c, size_t from) {
  // The walk always starts at byte 0, even when `from` is larger, so that each tested position is
  // a real character boundary rather than a trail byte.
  for (size_t i = 0; i < s.size(); i += SjisCharLen(s, i)) {
    if (i >= from && s[i] == c && SjisCharLen(s, i) == 1) return i;
  }
  return std::string_view::npos;
}

size_t SjisFind(std::string_view s, std::string_view needle, size_t from) {
  // An empty needle matches at `from` itself, including `from` equal to the text size, and gives
  // npos only when `from` lies past the end.
  if (needle.empty()) return from <= s.size() ? from : std::string_view::npos;
  for (size_t i = 0; i < s.size(); i += SjisCharLen(s, i)) {
    if (i >= from && s.substr(i, needle.size()) == needle) return i;
  }
  return std::string_view::npos;
}

size_t SjisFindNoCase(std::string_view s, std::string_view needle, size_t from) {
  // Upper-casing keeps byte positions, so the walk over the upper-cased text is the same walk.
  std::string us = SjisUpper(s), un = SjisUpper(needle);
  return SjisFind(us, un, from);
}

static std::string Convert(const char* to, const char* from, std::string_view s) {
  std::string out;
  iconv_t cd = iconv_open(to, from);
  // If iconv cannot open the pair, the input comes back unconverted.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(s);
  out.reserve(s.size() * 3 / 2 + 4);
  const char* in = s.data();
  size_t inLeft = s.size();
  char buf[1024];
  // Each pass fills at most 1024 bytes of `buf` and appends them; iconv moves `inPtr` and `inLeft`
  // past what it consumed.
  while (inLeft > 0) {
    char* inPtr = const_cast<char*>(in);
    char* outPtr = buf;
    size_t outLeft = sizeof buf;
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(buf, static_cast<size_t>(outPtr - buf));
    in = inPtr;
    if (r == static_cast<size_t>(-1)) {
      // E2BIG only means `buf` is full; the converted part is already appended, so the loop simply
      // runs again with a fresh buffer.
      if (errno == E2BIG) continue;
      // An unconvertible or truncated sequence: mark it and step over one byte.
      out.push_back('?');
      ++in;
      --inLeft;
      // Resets the converter's shift state so the byte after the skipped one starts clean.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

std::string SjisToUtf8(std::string_view s) { return Convert("UTF-8", "CP932", s); }
std::string Utf8ToSjis(std::string_view s) { return Convert("CP932", "UTF-8", s); }

bool IsUtf8Text(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The sequence length comes from the lead byte's high bits: 0xxxxxxx is 1, 110xxxxx is 2,
    // 1110xxxx is 3, 11110xxx is 4; a stray continuation byte or 0xF8 and above gives 0.
    const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // A 2-byte lead below 0xC2 would encode a value below 0x80, so it is rejected; for example
    // 0xC3 0xA9 passes, while 0xC1 0xA9 fails.
    if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2)) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

