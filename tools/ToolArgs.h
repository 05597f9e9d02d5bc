// ToolArgs.h -- reading the tools' numeric arguments, one rule for every tool: a whole decimal
// number (strtol's form: leading blanks and a sign allowed) with nothing after it, within
// [min, max]. Anything else is bad usage, never a number half read.
#pragma once
#include <cstdlib>

inline bool ParseNumber(const char* text, long min, long max, long* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end || v < min || v > max) return false;
  *out = v;
  return true;
}
