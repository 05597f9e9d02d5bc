// SetScript.cpp -- expansion of the set definition texts into named picture sets.
#include "core/SetScript.h"
#include "core/SetScript_state.h"

#include <algorithm>
#include <cstdint>

#include "core/Report.h"
#include "core/Sjis.h"
#include "core/Sub.h"

std::vector<std::string> gSpriteSetLines;
std::vector<std::string> gBgSetLines;

namespace {

struct SetEntry {
  std::string name;
  std::string picture;
  int32_t x, y;
};

SetEntry ReadSetEntry(const std::string& line) {
  return {GetArg(line, 1), GetArg(line, 2), GetArgInt(line, 3), GetArgInt(line, 4)};
}

// a x b, held at UINT64_MAX rather than wrapping.
uint64_t TimesHeld(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

}  // namespace

void ExpandSetScript(const std::vector<std::string>& lines, int kind) {
  std::vector<std::string> out;
  std::string namePrefix, picturePrefix;
  // The four collections of the current block; they grow as the text asks.
  std::vector<SetEntry> bodies, faces, parts, parts2;
  bool inBlock = false;

  auto pictureLine = [&](const SetEntry& e) {
    std::string s = picturePrefix + e.picture;
    if (e.x != 0 || e.y != 0) s += "," + std::to_string(e.x) + "," + std::to_string(e.y);
    return s;
  };
  size_t made = 0;  // sets the text has made so far
  // The sets of the block written out, as many as the caps let through; a block that asks for more
  // says how many it asked for and how many of them it dropped.
  auto writeBlock = [&](size_t line) {
    uint64_t perBody = parts.size();
    if (!faces.empty())
      perBody =
          TimesHeld(faces.size(), parts.empty() ? 1 : TimesHeld(parts.size(), std::max<size_t>(parts2.size(), 1)));
    const uint64_t wanted = TimesHeld(bodies.size(), perBody);
    const size_t room = std::min(kMaxSetsPerBlock, kMaxSetsPerText - made);
    if (wanted > room)
      ReportScriptMessage(kReportRuntime, std::string(kind == 0 ? "_sprset" : "_bgset") +
                                              ": the block ending at line " + std::to_string(line) + " makes " +
                                              std::to_string(wanted) + " sets; " + std::to_string(wanted - room) +
                                              " are dropped");
    const size_t stop = made + static_cast<size_t>(std::min<uint64_t>(wanted, room));
    auto full = [&] { return made >= stop; };
    for (const SetEntry& b : bodies) {
      const std::string head = "#" + namePrefix + b.name;
      if (!faces.empty()) {
        for (const SetEntry& f : faces) {
          if (parts.empty()) {
            if (full()) return;
            out.insert(out.end(), {head + f.name, pictureLine(b), pictureLine(f)});
            ++made;
            continue;
          }
          for (const SetEntry& p : parts) {
            if (parts2.empty()) {
              if (full()) return;
              out.insert(out.end(), {head + f.name + p.name, pictureLine(b), pictureLine(f)});
              ++made;
              if (!p.picture.empty()) out.push_back(pictureLine(p));
              continue;
            }
            for (const SetEntry& q : parts2) {
              if (full()) return;
              ++made;
              out.insert(out.end(),
                         {head + f.name + p.name + q.name, pictureLine(b), pictureLine(f)});
              if (!p.picture.empty()) out.push_back(pictureLine(p));
              if (!q.picture.empty()) out.push_back(pictureLine(q));
            }
          }
        }
      } else {
        // Without faces only the parts combine with the body (the second parts are not used).
        for (const SetEntry& p : parts) {
          if (full()) return;
          out.insert(out.end(), {head + p.name, pictureLine(b), pictureLine(p)});
          ++made;
        }
      }
    }
  };

  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string line = SjisUpper(lines[i]);
    if (line.empty()) continue;
    if (SjisFind(line, "//") != std::string::npos || line[0] == ';') continue;
    if (line[0] == '{') {
      bodies.clear();
      faces.clear();
      parts.clear();
      parts2.clear();
      inBlock = true;
    } else if (line[0] == '}') {
      // Also without a "{": whatever the collections hold is written out.
      writeBlock(i);
      inBlock = false;
    } else if (SjisFind(line, "PREFIX:") != std::string::npos) {
      namePrefix = GetArg(line, 1);
      picturePrefix = GetArg(line, 2);
    } else if (SjisFind(line, "BODY:") != std::string::npos) {
      bodies.push_back(ReadSetEntry(line));
    } else if (SjisFind(line, "FACE:") != std::string::npos) {
      faces.push_back(ReadSetEntry(line));
    } else if (SjisFind(line, "PARTS:") != std::string::npos) {
      parts.push_back(ReadSetEntry(line));
    } else if (SjisFind(line, "PARTS2:") != std::string::npos) {
      parts2.push_back(ReadSetEntry(line));
    } else if (!inBlock) {
      out.push_back(line);
    }
  }
  (kind == 0 ? gSpriteSetLines : gBgSetLines) = std::move(out);
}

// [SECTION] Reset for the tests

void ResetSetScriptState() {
  gBgSetLines.clear();
  gSpriteSetLines.clear();
}
