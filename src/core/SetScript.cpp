// SetScript.cpp -- expansion of the set definition texts into named picture sets.
#include "core/SetScript.h"

#include <cstdint>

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
  auto writeBlock = [&]() {
    for (const SetEntry& b : bodies) {
      const std::string head = "#" + namePrefix + b.name;
      if (!faces.empty()) {
        for (const SetEntry& f : faces) {
          if (parts.empty()) {
            out.insert(out.end(), {head + f.name, pictureLine(b), pictureLine(f)});
            continue;
          }
          for (const SetEntry& p : parts) {
            if (parts2.empty()) {
              out.insert(out.end(), {head + f.name + p.name, pictureLine(b), pictureLine(f)});
              if (!p.picture.empty()) out.push_back(pictureLine(p));
              continue;
            }
            for (const SetEntry& q : parts2) {
              out.insert(out.end(),
                         {head + f.name + p.name + q.name, pictureLine(b), pictureLine(f)});
              if (!p.picture.empty()) out.push_back(pictureLine(p));
              if (!q.picture.empty()) out.push_back(pictureLine(q));
            }
          }
        }
      } else {
        // Without faces only the parts combine with the body (the second parts are not used).
        for (const SetEntry& p : parts)
          out.insert(out.end(), {head + p.name, pictureLine(b), pictureLine(p)});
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
      writeBlock();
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
