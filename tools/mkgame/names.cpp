// names.cpp -- the names a game's scripts use, checked against what the game holds, so that a
// picture, voice or music the game lacks is found when the game is built, not when it is played.
#include "names.h"

#include <algorithm>
#include <cstdio>

#include "archive/ArchiveWriter.h"
#include "core/Sjis.h"
#include "kit/ByteOrder.h"
#include "present/Graph.h"
#include "script/Bytecode.h"

namespace {

// Chooses which GameAssets list a name is checked against, and the wording of its message;
// kVoiceOrEffect is checked against voices and effects together.
enum class Kind { kPicture, kVoice, kEffect, kVoiceOrEffect, kMovie };

// Which operand of which record names what (its position in the opcode's operand layout).
struct NamedOperand {
  uint8_t opcode;
  // How many operands of the opcode's layout come before the named one; CheckAssetNames skips that
  // many, so 0 is the first operand.
  size_t operand;
  Kind kind;
};
// CheckAssetNames checks every entry whose opcode matches a record, so an opcode listed twice
// would have two operands checked.
constexpr NamedOperand kNamedOperands[] = {
    {kOpBg, 1, Kind::kPicture},          {kOpBgKeep, 1, Kind::kPicture},
    {kOpSpr, 1, Kind::kPicture},         {kOpOverlay, 1, Kind::kPicture},
    {kOpFace, 1, Kind::kPicture},        {kOpChar, 1, Kind::kPicture},
    {kOpObjSet, 1, Kind::kPicture},      {kOpMask, 0, Kind::kPicture},
    {kOpMfade, 1, Kind::kPicture},       {kOpScroll, 0, Kind::kPicture},
    {kOpVoice, 0, Kind::kVoice},         {kOpSe, 0, Kind::kEffect},
    {kOpSeLoop, 0, Kind::kEffect},       {kOpLpseFadeIn, 0, Kind::kEffect},
    {kOpLpseCrossFade, 0, Kind::kEffect}, {kOpMulti, 0, Kind::kVoiceOrEffect},
    {kOpAnim, 0, Kind::kMovie},
};

// The closing empty string is reached only by a value outside the enum.
const char* KindWord(Kind kind) {
  switch (kind) {
    case Kind::kPicture: return "picture";
    case Kind::kVoice: return "voice";
    case Kind::kEffect: return "sound effect";
    case Kind::kVoiceOrEffect: return "voice or sound effect";
    case Kind::kMovie: return "movie";
  }
  return "";
}

// Where a file of that kind goes in a game source.
const char* KindSource(Kind kind) {
  // Used only when NearestNames finds no near name, as advice on where to add the missing file.
  switch (kind) {
    case Kind::kPicture: return "pictures/NAME.png";
    case Kind::kVoice: return "sounds/voice/NAME.ogg";
    case Kind::kEffect: return "sounds/se/NAME.ogg";
    case Kind::kVoiceOrEffect: return "sounds/voice/NAME.ogg or sounds/se/NAME.ogg";
    case Kind::kMovie: return "movies/NAME.mpg";
  }
  return "";
}

// Names the engine resolves without looking for a file of that name.
bool ResolvedOtherwise(const std::string& upper, Kind kind, uint8_t opcode) {
  // Callers pass the name already upper-cased; returning true means no problem is reported for it.
  if (upper.empty() || upper[0] == '#') return true;  // nothing, or a set of _bgset / _sprset
  // A picture name passes if it is a background or overlay colour or OFF; "-" passes only for SPR,
  // not for any other picture command.
  if (kind == Kind::kPicture)
    return BackgroundColourName(upper, nullptr) || OverlayColourName(upper, nullptr) || upper == "OFF" ||
           (opcode == kOpSpr && upper == "-");
  // For SE loop records, "0" passes; every other voice, effect or movie name needs a file.
  if (opcode == kOpSeLoop) return upper == "0";  // stops the channel
  return false;
}

bool Holds(const std::vector<std::string>& have, const std::string& name) {
  // A linear scan comparing with Shift-JIS case folding; an empty list holds nothing, so any name
  // is then reported.
  return std::any_of(have.begin(), have.end(), [&](const std::string& h) { return SjisEqualNoCase(h, name); });
}

// Edit distance of two upper-cased names, by bytes.
size_t Distance(const std::string& a, const std::string& b) {
  // One row of the dynamic-programming table is kept: row[j] is the distance from a's first i
  // bytes to b's first j bytes. For example, "BG1" against "BG2" gives 1, and "BG" against "BG01"
  // gives 2.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // The old row[j] is kept before it is overwritten, because it is the diagonal for column
      // j+1.
      diagonal = above;
    }
  }
  return row[b.size()];
}

class Checker {
 public:
  Checker(const GameAssets& game, std::vector<AssetProblem>* problems) : game_(game), problems_(problems) {}

  // Checks one name and adds at most one problem; the name is upper-cased first, so the message
  // and the comparison both use the upper-cased form.
  void Name(size_t script, int32_t line, const char* command, const std::string& raw, Kind kind, uint8_t opcode) {
    const std::string name = SjisUpper(raw);
    if (ResolvedOtherwise(name, kind, opcode)) return;
    std::vector<std::string> have;
    switch (kind) {
      case Kind::kPicture: have = game_.pictures; break;
      case Kind::kVoice: have = game_.voices; break;
      case Kind::kEffect: have = game_.effects; break;
      case Kind::kVoiceOrEffect:
        have = game_.voices;
        have.insert(have.end(), game_.effects.begin(), game_.effects.end());
        break;
      case Kind::kMovie: have = game_.movies; break;
    }
    if (Holds(have, name)) return;
    std::string message = std::string(command) + " " + name + ": the game has no " + KindWord(kind) + " " + name;
    const std::string hint = Nearest(name, have);
    // A near name replaces the advice to add a file. For example, BG02 with BG01 held gives "; the
    // nearest it has: BG01".
    message += hint.empty() ? std::string("; add ") + KindSource(kind) : "; " + hint;
    // A name such as BG01.PNG, longer than four bytes and holding a dot, gets a reminder that
    // extensions are left out.
    if (name.size() > 4 && name.find('.') != std::string::npos)
      message += " (a name is written without its extension)";
    problems_->push_back({script, line, message});
  }

  void Music(size_t script, int32_t line, int16_t n) {
    // The number becomes the name: 3 gives M03, 12 gives M12, 123 gives M123.
    if (n <= 0) return;  // 0 stops the music, a negative number fades it out
    char name[16];
    std::snprintf(name, sizeof name, "M%02d", n);
    if (Holds(game_.music, name)) return;
    std::string message = "MUSIC " + std::to_string(n) + ": the game has no music " + name + "; add sounds/music/" +
                          name + ".wav";
    if (!game_.music.empty()) {
      message += " (the game has ";
      // At most eight of the game's music names are listed; a ninth or later is shown only as
      // "...".
      for (size_t k = 0; k < game_.music.size() && k < 8; ++k) message += (k ? ", " : "") + game_.music[k];
      message += game_.music.size() > 8 ? ", ...)" : ")";
    }
    problems_->push_back({script, line, message});
  }

 private:
  // Returns an empty string when nothing is near, which makes Name fall back to KindSource.
  static std::string Nearest(const std::string& name, const std::vector<std::string>& have) {
    const std::vector<std::string> near = NearestNames(name, have);
    if (near.empty()) return {};
    std::string s = "the nearest it has: ";
    for (size_t k = 0; k < near.size(); ++k) s += (k ? ", " : "") + near[k];
    return s;
  }

  // Only referenced: the GameAssets and the problem list must outlive the Checker.
  const GameAssets& game_;
  std::vector<AssetProblem>* problems_;
};

// The text tags of a text record that name a file: [CV NAME], [SE NAME], [BG NAME], [FACE NAME].
void CheckTextTags(Checker& check, size_t script, int32_t line, const std::string& text) {
  // Steps by whole Shift-JIS characters, so a second byte equal to '[' is never taken as a tag;
  // the minimum of 1 keeps the loop moving.
  for (size_t i = 0; i < text.size(); i += std::max<size_t>(SjisCharLen(text, i), 1)) {
    if (text[i] != '[') continue;
    const size_t close = SjisFindChar(text, ']', i + 1);
    // An unclosed '[' ends the scan of the whole text, not just of that tag.
    if (close == std::string::npos) return;
    const std::string tag = SjisUpper(text.substr(i + 1, close - i - 1));
    // A tag without a blank names nothing and is passed over; the argument is everything after the
    // first blank.
    const size_t blank = SjisFindChar(tag, ' ');
    if (blank != std::string::npos) {
      const std::string keyword = tag.substr(0, blank), argument = tag.substr(blank + 1);
      // The opcodes passed let ResolvedOtherwise apply the same rules as the commands, so [BG]
      // takes a colour name as a command does.
      if (keyword == "CV") check.Name(script, line, "[CV]", argument, Kind::kVoice, kOpVoice);
      if (keyword == "SE") check.Name(script, line, "[SE]", argument, Kind::kEffect, kOpSe);
      if (keyword == "BG") check.Name(script, line, "[BG]", argument, Kind::kPicture, kOpBg);
      if (keyword == "FACE") check.Name(script, line, "[FACE]", argument, Kind::kPicture, kOpFace);
    }
    // The loop's step then moves past the ']' itself.
    i = close;
  }
}

}  // namespace

std::vector<std::string> NearestNames(const std::string& name, const std::vector<std::string>& have) {
  const std::string upper = SjisUpper(name);
  std::vector<std::pair<size_t, std::string>> scored;
  for (const std::string& h : have) {
    const std::string u = SjisUpper(h);
    size_t d = Distance(upper, u);
    // A name with something added or cut (BG1.PNG, BG_NIGHT2) counts as near as one letter off.
    if (u.size() >= 2 && (upper.find(u) != std::string::npos || u.find(upper) != std::string::npos)) d = std::min<size_t>(d, 1);
    // Keeps names whose distance is at most half the name: a four-byte name allows 2, a one-byte
    // name allows 1.
    if (d * 2 <= std::max(upper.size(), size_t{2})) scored.emplace_back(d, h);
  }
  // A stable sort keeps equally near names in the order of `have`.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> near;
  for (size_t k = 0; k < scored.size() && k < 3; ++k) near.push_back(scored[k].second);
  return near;
}

std::vector<AssetProblem> CheckAssetNames(const std::vector<std::vector<uint8_t>>& images, const GameAssets& game) {
  std::vector<AssetProblem> problems;
  Checker check(game, &problems);
  for (size_t k = 0; k < images.size(); ++k) {
    ScriptImage image;
    // An image that does not parse is passed over without a problem.
    if (!ParseScriptImage(images[k].data(), images[k].size(), &image)) continue;
    const std::vector<uint8_t>& code = image.code;
    auto stringAt = [&](size_t at, std::string* out) {
      // The index is read as signed 16-bit; a negative or out-of-range index yields no name, so
      // nothing is checked.
      const int16_t index = static_cast<int16_t>(LoadU16(code.data() + at));
      if (index < 0 || static_cast<size_t>(index) >= image.strings.size()) return false;
      *out = image.strings[static_cast<size_t>(index)];
      return true;
    };
    // A record is two bytes of line, one length byte counting from the opcode, then the opcode:
    // length 5 spans pos to pos+8. A zero length ends the image, since the scan could not advance.
    for (size_t pos = 0; pos + 3 < code.size() && code[pos + 2] != 0; pos += 3 + code[pos + 2]) {
      const size_t end = pos + 3 + code[pos + 2];
      // A record running past the code ends the scan of that image.
      if (end > code.size()) break;
      const uint8_t op = code[pos + 3];
      const int32_t line = LoadU16(code.data() + pos);
      const char* layout = OpcodeOperandLayout(op);
      // An opcode without a layout cannot be walked and is skipped.
      if (!layout) continue;
      std::string text;
      // The text record's string index is at pos+4; if it cannot be read, the record goes on to
      // the table lookup.
      if (op == kOpText && pos + 6 <= end && stringAt(pos + 4, &text)) {
        CheckTextTags(check, k, line, text);
        continue;
      }
      if (op == kOpMusic && pos + 6 <= end) {
        check.Music(k, line, static_cast<int16_t>(LoadU16(code.data() + pos + 4)));
        continue;
      }
      for (const NamedOperand& named : kNamedOperands) {
        if (named.opcode != op) continue;
        const std::string_view operands(layout);
        // Walks the operands before the named one from just after the opcode; a negative result
        // means the walk failed and the entry is skipped.
        const int64_t at = SkipOperands(code.data(), end, pos + 4, operands.substr(0, named.operand));
        if (at < 0 || static_cast<size_t>(at) >= end) continue;
        const size_t p = static_cast<size_t>(at);
        std::string name;
        if (operands[named.operand] == kOperandStringList) {
          // A count byte, then that many two-byte indexes: count 3 puts them at p+1, p+3 and p+5,
          // each read only if it ends within the record.
          const size_t count = code[p];
          for (size_t n = 0; n < count && p + 3 + 2 * n <= end; ++n)
            if (stringAt(p + 1 + 2 * n, &name)) check.Name(k, line, OpcodeName(op), name, named.kind, op);
        } else if (p + 2 <= end && stringAt(p, &name)) {
          check.Name(k, line, OpcodeName(op), name, named.kind, op);
        }
      }
    }
  }
  // Problems are ordered by image, then by record within each image.
  return problems;
}
