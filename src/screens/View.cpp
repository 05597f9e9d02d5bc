// View.cpp -- the viewers: `_view` parsing, gallery, scene replay, list, music room, characters.
//
// Sections, in order:
//   State and shared helpers  the viewer's globals, marks, and what every part frees and reads
//   Definitions and index     the seen-picture index, `_view` read into a page
//   Viewer screens            a page opened, hovered, clicked, drawn and closed; the scene replay
//   Picture display           a picture grown to the whole screen and stepped through its variations
//   Character viewer          characters, bodies, faces and backgrounds in selector rows
#include "screens/View.h"
#include "screens/View_state.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "archive/Picture.h"
#include "core/Global.h"
#include "core/Sjis.h"
#include "core/Sub.h"
#include "core/SetScript.h"
#include "present/Debug.h"
#include "kit/Draw.h"
#include "kit/Rect.h"
#include "present/Characters.h"
#include "present/Graph.h"
#include "present/Makescr.h"
#include "present/Mmx.h"
#include "present/Sound.h"
#include "present/Text.h"
#include "present/Transition.h"
#include "screens/Log.h"
#include "screens/Roll.h"
#include "screens/Save.h"
#include "screens/SaveScreen.h"
#include "screens/System.h"
#include "script/Script.h"

// [SECTION] State and shared helpers

ViewerPage gViewerPage;
// The viewer's screen state: layers and their graphs, highlight counters, the hovered hit code,
// the picture display and the character selectors. It also carries the story's place across a
// replay: StartReplay stores the block depth here, and EndReplay jumps back to savedScript,
// restores the block depth and position, then reopens gViewerPage.number.
ViewerScreen gViewer;
// Picture names in the order BuildViewerIndex meets them on the gallery pages of `_view`. A name's
// position is its seen-bit number, so inserting a picture in `_view` shifts the seen bit of every
// later picture. A name listed twice keeps both places, and CGIndexOf resolves it to the first.
std::vector<std::string> gCGIndex;

namespace {

constexpr char kMenuExit[] = "\x8F\x49\x97\xB9";                  // 終了
constexpr char kMenuEndReplay[] = "\x89\xF1\x91\x7A\x8F\x49\x97\xB9";  // 回想終了
constexpr char kNobody[] = "\x82\xC8\x82\xB5";                    // なし
constexpr char kUnknown[] = "\x81\x48\x81\x48\x81\x48";           // ？？？

// The display marks: ↑ ↓ → ← ○ ◎ □.
constexpr const char* kMarkUp = "\x81\xAA";
constexpr const char* kMarkDown = "\x81\xAB";
constexpr const char* kMarkRight = "\x81\xA8";
constexpr const char* kMarkLeft = "\x81\xA9";
constexpr const char* kMarkCircle = "\x81\x9B";
constexpr const char* kMarkDouble = "\x81\x9D";
constexpr const char* kMarkSquare = "\x81\xA0";

// At 16 the blend in DrawHighlight is min(16 * 16, 255) = 255, which is full. DrawCGDisplay also
// uses it as the number of frames a picture takes to grow to the whole screen.
constexpr int kHighlightFull = 16;  // highlight counter while hovered
// The replay caption's image. OpenViewerPage makes a new one at each opening, and HoverViewer
// redraws it whenever the hovered entry changes.
constexpr int kCaptionW = 700, kCaptionH = 40;

// Removes the first occurrence of mark; true when there was one. Marks are whole characters.
bool TakeMark(std::string& field, const char* mark) {
  // Erasing two bytes works because each of the seven marks is exactly two bytes long.
  const size_t at = SjisFind(field, mark);
  if (at == std::string::npos) return false;
  field.erase(at, 2);
  return true;
}

// A key line: the text before the first ":" and the text after it (a line without one is all key).
void SplitKeyLine(const std::string& line, std::string* key, std::string* values) {
  // The split is made at the first colon only, so any later colons stay in the values. With no
  // colon, substr(0, npos) takes the whole line as the key.
  const size_t colon = line.find(':');
  *key = line.substr(0, colon);
  *values = colon == std::string::npos ? std::string() : line.substr(colon + 1);
}

// Only the first character is tested, so a key such as "12a" counts as a numbered key.
bool StartsWithDigit(const std::string& s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

ViewerRect ReadRect(const std::string& v) {
  // Fields 0 to 3 are x0, y0, x1, y1: a corner and the opposite corner, not a size, as SlotRect's
  // {x, y, x + w, y + h} shows.
  return {GetArgCoord(v, 0), GetArgCoord(v, 1), GetArgCoord(v, 2), GetArgCoord(v, 3)};
}

// Seen bits are numbered in 32 bits; an index past the bitmap is never seen.
bool IsSeen(std::string_view name) {
  // A name that is not in the index is treated as unseen.
  const int at = CGIndexOf(name);
  return at >= 0 && TestSeenFlag(at) != 0;
}

// These are the pictures the page's header keys load. Track pictures are freed separately by
// FreeTracks, because ReadViewerPage drops them at every reading, while these stay until
// CloseViewer.
void FreePagePictures() {
  ViewerPage& p = gViewerPage;
  FreeSoftImage(p.plate);
  FreeSoftImage(p.plate2);
  FreeSoftImage(p.digitStrip);
  FreeSoftImage(p.counterStrip);
  FreeSoftImage(p.veil);
}

void FreeTracks() {
  for (int i = 0; i < kViewerTracks; i++) {
    FreeGraph(gViewer.trackGraphs[i]);
    FreeSoftImage(gViewerPage.trackPictures[i]);
  }
}

// A replaced picture of the page: the old one freed, the new one loaded by name.
void ReloadPicture(KitHandle& picture, const std::string& name) {
  // The old picture is freed first, so a key that appears twice in one reading leaves only the
  // last picture loaded.
  FreeSoftImage(picture);
  picture = LoadArchiveImage(name);
}

// The sizes are zeroed first, so callers see 0 x 0 when the query fails. SetUpCharacterViewer
// relies on this when it checks w > 0, and DrawPanelText checks the return value instead.
int SizeOf(KitHandle image, int* w, int* h) {
  *w = *h = 0;
  return KitGetSoftImageSize(image, w, h);
}

}  // namespace

// [SECTION] Definitions and index

std::string RemoveViewerMarks(std::string_view field) {
  // Each mark is removed at most once, so a field that carries the same mark twice keeps the
  // second copy.
  std::string s(field);
  for (const char* mark : {kMarkUp, kMarkDown, kMarkRight, kMarkLeft, kMarkCircle, kMarkDouble, kMarkSquare})
    TakeMark(s, mark);
  return s;
}

namespace {

// A `_view` key and what its line does: the index, the common section, the page header and a
// character page's sets each read their keys through a table, as the `_system` keys are.
template <class Apply>
struct ViewerKey {
  const char* key;
  Apply apply;
};

// The table's entry for `key`, or nullptr.
template <class Apply, size_t N>
const ViewerKey<Apply>* FindViewerKey(const ViewerKey<Apply> (&table)[N], const std::string& key) {
  // A linear search with an exact, case-sensitive match. The first entry with that key wins.
  for (const ViewerKey<Apply>& k : table)
    if (key == k.key) return &k;
  return nullptr;
}

// Upper-cased index names to their first position: looked up at every background change and for
// every field a picture display steps over. Made again whenever the index changed size.
std::unordered_map<std::string, int> sIndexPositions;
// The size of gCGIndex when the map was last built. The map is rebuilt only when this differs from
// the current size, which is why BuildViewerIndex and ResetViewState set it to 0 together with
// clearing the map.
size_t sIndexedNames = 0;

}  // namespace

int CGIndexOf(std::string_view name) {
  // The map is rebuilt when the index has a different size, or when the index is empty but the map
  // still holds names. The second test catches an emptied index whose recorded size was already 0.
  if (sIndexedNames != gCGIndex.size() || (gCGIndex.empty() && !sIndexPositions.empty())) {
    sIndexPositions.clear();
    // emplace does not overwrite an existing key, so for a duplicate name the earliest position is
    // the one kept.
    for (size_t i = 0; i < gCGIndex.size(); i++) sIndexPositions.emplace(SjisUpper(gCGIndex[i]), static_cast<int>(i));
    sIndexedNames = gCGIndex.size();
  }
  // Both the stored names and the name looked up go through SjisUpper, so names differing only in
  // case find the same position.
  const auto at = sIndexPositions.find(SjisUpper(name));
  return at == sIndexPositions.end() ? -1 : at->second;
}

void MarkCGSeen(std::string_view name) {
  const int at = CGIndexOf(name);
  // A name that is not in the index is ignored without any report.
  if (at >= 0) SetSeenFlag(at);
}

void SetSeenRange(int set, std::string_view first, std::string_view last) {
  const int a = CGIndexOf(first), b = CGIndexOf(last);
  // The range is inclusive, and it requires first to stand before last. A single-picture range
  // (first == last), a reversed range or an unknown name changes nothing and saves nothing.
  if (a < 0 || b < 0 || a >= b) return;
  for (int n = a; n <= b; n++) {
    if (set) SetSeenFlag(n);
    else ClearSeenFlag(n);
  }
  // The common data is saved once after the whole range has changed. A failed save is reported and
  // does not undo the flags.
  if (!SaveCommonData()) TellCommonDataNotWritten();
}

namespace {

// Where the index's walk over `_view` stands: the page type of the lines read (-1 none), the sets
// left of that page, whether they are still the page's header, and the first picture field.
struct IndexWalk {
  // type is -1 outside any page, so entry lines outside a gallery page's sets are never indexed.
  int32_t type = -1, setsLeft = 0, firstField = 0;
  bool inHeader = false;
};
using IndexApply = void (*)(IndexWalk& w, const std::string& v);
const ViewerKey<IndexApply> kIndexKeys[] = {
    {"SET", [](IndexWalk& w, const std::string& v) { w.setsLeft = ParseInt(v); }},
    {"TYPE",
     [](IndexWalk& w, const std::string& v) {
       w.type = GetArgInt(v, 0);
       // TYPE opens a page header. The header ends at the next "}", and the sets follow it.
       w.inHeader = true;
     }},
    {"GRA",
     [](IndexWalk& w, const std::string&) {
       // Once this is set, field 0 of each entry line is left out of the index, as ReadSetKey
       // leaves it out of its running number when p.firstField is 1.
       if (w.type == kViewerGallery && w.inHeader) w.firstField = 1;  // never reset: later pages too
     }},
};

}  // namespace

// Loads `_VIEW` into script slot 1, the slot ReadViewerPage reads later. The old index and its
// lookup map are dropped first, so if the load fails the index stays empty and IsSeen reports
// every picture as unseen.
void BuildViewerIndex() {
  gCGIndex.clear();
  sIndexedNames = 0;
  sIndexPositions.clear();
  if (LoadScriptIntoSlot("_VIEW", 1) != 0) return;
  IndexWalk w;
  for (const std::string& line : gScriptSlots[1].strings) {
    if (line.empty() || line == "{") continue;
    // Worked example with SET,2: the first "}" after TYPE only closes the header. The next "}"
    // leaves 1 set, and the one after leaves 0, which sets type to -1. A page with no SET line
    // ends at its first set's "}".
    if (line == "}") {
      if (w.inHeader) {
        w.inHeader = false;
      } else {
        if (w.setsLeft > 0) w.setsLeft--;
        if (w.setsLeft == 0) w.type = -1;
      }
      continue;
    }
    // Section headers such as ":VIEW_1" and comment lines take no part in the walk.
    if (line[0] == ':' || line[0] == '#') continue;
    std::string key, values;
    SplitKeyLine(line, &key, &values);
    if (key.empty()) continue;
    if (const ViewerKey<IndexApply>* k = FindViewerKey(kIndexKeys, key)) {
      k->apply(w, values);
    } else if (StartsWithDigit(key) && !w.inHeader && w.type == kViewerGallery) {
      for (int i = w.firstField; i < kViewerFieldLimit; i++) {
        const std::string field = GetArg(values, i);
        // The fields of an entry end at the first empty one. ReadSetKey stops at the same place,
        // so its running number stays equal to the index position.
        if (field.empty()) break;
        // Returning here, rather than breaking, stops the whole walk: no later page can add names
        // once the seen bits have run out.
        if (gCGIndex.size() >= static_cast<size_t>(kCGIndexLimit)) return;  // the seen bits end here
        // Marks are removed so the stored name matches the bare name a picture is later looked up
        // by.
        gCGIndex.push_back(RemoveViewerMarks(field));
      }
    }
  }
}

namespace {

// The line index of `header` as a whole line, or -1.
int FindSection(const std::vector<std::string>& lines, const std::string& header) {
  // The header must be the whole line, compared exactly. The first matching line is used.
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i] == header) return static_cast<int>(i);
  return -1;
}

// NAME,PART pairs from field 0 up to the first empty name, at most `limit`.
std::vector<NamePair> ReadPairs(const std::string& v, int limit) {
  std::vector<NamePair> pairs;
  // Pairs are read from fields 0 and 1, then 2 and 3, and so on. Reading stops at the first empty
  // name, so an empty part after a name is still kept as a pair.
  for (int i = 0; i < limit; i++) {
    std::string name = GetArg(v, 2 * i);
    if (name.empty()) break;
    pairs.emplace_back(std::move(name), GetArg(v, 2 * i + 1));
  }
  return pairs;
}

using CommonApply = void (*)(ViewerPage& p, const std::string& v);
// Keys of the ":VIEW_0" section, which ReadViewerPage reads before every page. Values set here
// apply to every page unless that page's header overrides them.
const ViewerKey<CommonApply> kCommonKeys[] = {
    {"TRACKS",
     [](ViewerPage& p, const std::string& v) {
       p.trackX = GetArgCoord(v, 0);
       p.trackY = GetArgCoord(v, 1);
       p.trackCount = 0;
       // Track pictures start at field 2. trackCount becomes the number of names read before the
       // first empty one, counted even when a picture fails to load.
       for (int i = 0; i < kViewerTracks; i++) {
         const std::string name = GetArg(v, 2 + i);
         if (name.empty()) break;
         ReloadPicture(p.trackPictures[i], name);
         p.trackCount = i + 1;
       }
     }},
    {"TR_PREV", [](ViewerPage& p, const std::string& v) { p.buttons[kViewerTrackPrev] = ReadRect(v); }},
    {"TR_NEXT", [](ViewerPage& p, const std::string& v) { p.buttons[kViewerTrackNext] = ReadRect(v); }},
    {"PAUSE", [](ViewerPage& p, const std::string& v) { p.buttons[kViewerPause] = ReadRect(v); }},
    {"PLAY", [](ViewerPage& p, const std::string& v) { p.buttons[kViewerPlay] = ReadRect(v); }},
};

void ReadCommonKey(const std::string& key, const std::string& v) {
  ViewerPage& p = gViewerPage;
  // Callers pass only non-empty keys, so key[0] is always valid here.
  if (key[0] == 'M') {
    // "M" and a digit: the tab of that page; an "M" key without a digit is no tab.
    if (key.size() >= 2 && key[1] >= '0' && key[1] <= '9') p.pageTabs[key[1] - '0'] = ReadRect(v);
  } else if (const ViewerKey<CommonApply>* k = FindViewerKey(kCommonKeys, key)) {
    k->apply(p, v);
  }
}

// What the page header has shown so far: whether TYPE came, and the last GRA.
struct HeaderSeen {
  // Lets GRA tell whether TYPE came earlier in the header. The last GRA's value is also kept for a
  // character page's backgrounds.
  bool type = false;
  std::string gra;
};
using HeaderApply = void (*)(ViewerPage& p, const std::string& v, HeaderSeen& seen);
// Two numbers of a line into a pair of the page's fields.
#define VIEWER_XY(KEY, X, Y) \
  {KEY, [](ViewerPage& p, const std::string& v, HeaderSeen&) { p.X = GetArgCoord(v, 0), p.Y = GetArgCoord(v, 1); }}
const ViewerKey<HeaderApply> kHeaderKeys[] = {
    {"NEXT", [](ViewerPage& p, const std::string& v, HeaderSeen&) { p.buttons[kViewerNext] = ReadRect(v); }},
    {"PREV", [](ViewerPage& p, const std::string& v, HeaderSeen&) { p.buttons[kViewerPrev] = ReadRect(v); }},
    {"EXIT", [](ViewerPage& p, const std::string& v, HeaderSeen&) { p.buttons[kViewerExit] = ReadRect(v); }},
    {"PAUSE", [](ViewerPage& p, const std::string& v, HeaderSeen&) { p.buttons[kViewerPause] = ReadRect(v); }},
    {"PLAY", [](ViewerPage& p, const std::string& v, HeaderSeen&) { p.buttons[kViewerPlay] = ReadRect(v); }},
    {"HIDE", [](ViewerPage& p, const std::string& v, HeaderSeen&) { p.buttons[kViewerHide] = ReadRect(v); }},
    {"BTN_SP1", [](ViewerPage& p, const std::string& v, HeaderSeen&) { p.buttons[kViewerSp1] = ReadRect(v); }},
    {"TYPE",
     [](ViewerPage& p, const std::string& v, HeaderSeen& seen) {
       p.type = GetArgInt(v, 0);
       seen.type = true;
     }},
    {"GRA",
     [](ViewerPage& p, const std::string& v, HeaderSeen& seen) {
       // A character page's backgrounds come from it once the header is read.
       seen.gra = v;
       p.pictureText = v;
       // GRA switches a page to "field 0 is the thumbnail" only when TYPE came first and the type
       // is below the music room. A GRA written before TYPE sets the page's picture text but
       // leaves firstField at 0.
       if (seen.type && p.type < kViewerMusicRoom) p.firstField = 1;
     }},
    {"SET", [](ViewerPage& p, const std::string& v, HeaderSeen&) { p.setCount = ParseInt(v); }},
    VIEWER_XY("THM_SIZE", slotW, slotH),
    {"PLATE", [](ViewerPage& p, const std::string& v, HeaderSeen&) { ReloadPicture(p.plate, v); }},
    {"PLATE2",
     [](ViewerPage& p, const std::string& v, HeaderSeen&) {
       ReloadPicture(p.plate2, v);
       // ReadViewerPage sets completionRule to 1 for every page. A non-empty PLATE2 turns it off,
       // so partly seen entries stay partly seen and are covered by PLATE2 instead of being
       // unlocked whole.
       if (!v.empty()) p.completionRule = 0;
     }},
    VIEWER_XY("CAPTION", captionX, captionY),
    {"PER_NUM", [](ViewerPage& p, const std::string& v, HeaderSeen&) { ReloadPicture(p.digitStrip, v); }},
    VIEWER_XY("PER_POS", percentX, percentY),
    VIEWER_XY("PER_MPOS", totalX, totalY),
    {"SABUN_TYPE",
     [](ViewerPage& p, const std::string& v, HeaderSeen&) {
       p.counterType = ParseInt(v);
       // The font size is cleared here, so SABUN_FONTSIZE takes effect only when it comes after
       // SABUN_TYPE.
       p.counterFontSize = 0;
     }},
    {"SABUN_FONTSIZE", [](ViewerPage& p, const std::string& v, HeaderSeen&) { p.counterFontSize = ParseInt(v); }},
    {"SABUN_FONT", [](ViewerPage& p, const std::string& v, HeaderSeen&) { ReloadPicture(p.counterStrip, v); }},
    VIEWER_XY("SABUN_POS", counterX, counterY),
    {"LOOP", [](ViewerPage& p, const std::string& v, HeaderSeen&) { p.loop = ParseInt(v); }},
    {"FADETYPE", [](ViewerPage& p, const std::string& v, HeaderSeen&) { p.fadeType = ParseInt(v); }},
    {"MUSIC", [](ViewerPage& p, const std::string& v, HeaderSeen&) { p.music = ParseInt(v); }},
    {"CHARA",
     [](ViewerPage& p, const std::string& v, HeaderSeen&) {
       p.characters.clear();
       // At most kCharViewerChars - 1 characters are read, which leaves room for the "nobody"
       // entry ReadViewerPage appends on a page with axes. Bodies and faces stay empty until the
       // set keys fill them.
       for (const NamePair& n : ReadPairs(v, kCharViewerChars - 1)) p.characters.push_back({n, {}, {}});
     }},
    VIEWER_XY("CHR_PANEL", panelX, panelY),
    {"CHR_TXT_OFS", [](ViewerPage& p, const std::string& v, HeaderSeen&) { p.textOffset = GetArgCoord(v, 0); }},
    {"CHR_DARK",
     [](ViewerPage& p, const std::string& v, HeaderSeen&) {
       FreeSoftImage(p.veil);
       // A screen-sized image filled from the line's four numbers. DrawCharacterViewer draws it
       // under the selected character and fades it out as the controls are hidden.
       p.veil = KitCreateSoftImage(gGameWidth, gGameHeight);
       KitFillSoftImage(p.veil, GetArgInt(v, 0), GetArgInt(v, 1), GetArgInt(v, 2), GetArgInt(v, 3));
     }},
    {"AXIS_BTN",
     [](ViewerPage& p, const std::string& v, HeaderSeen&) {
       // Turns on the three-axis layout: three button x positions followed by a y, a width and a
       // height that all three buttons share.
       p.axes = 1;
       for (int k = 0; k < 3; k++) p.axisX[k] = GetArgCoord(v, k);
       p.axisY = GetArgCoord(v, 3);
       p.axisW = GetArgCoord(v, 4);
       p.axisH = GetArgCoord(v, 5);
     }},
    {"SEL_X",
     [](ViewerPage& p, const std::string& v, HeaderSeen&) {
       // The row's layout across the screen: left arrow x, name panel x, right arrow x, and the
       // width that both arrows hit-test with.
       p.selLeftX = GetArgCoord(v, 0);
       p.selNameX = GetArgCoord(v, 1);
       p.selRightX = GetArgCoord(v, 2);
       p.selArrowW = GetArgCoord(v, 3);
     }},
    VIEWER_XY("SEL_Y", selY, selPitch),
};
#undef VIEWER_XY

// A key of the page header.
void ReadHeaderKey(const std::string& key, const std::string& v, HeaderSeen& seen) {
  ViewerPage& p = gViewerPage;
  // Table keys are matched first. Keys that begin with "P" and are in the table, such as PLATE,
  // PAUSE or PER_POS, never reach the "P" tab branch below.
  if (const ViewerKey<HeaderApply>* k = FindViewerKey(kHeaderKeys, key)) {
    k->apply(p, v, seen);
  } else if (StartsWithDigit(key)) {
    const int32_t k = ParseInt(key);
    // The top-left corner of entry slot k. Numbers outside 1..kViewerEntries are ignored, and
    // ReadViewerPage marks every slot left unset with -1.
    if (k >= 1 && k <= kViewerEntries) {
      p.slotX[k - 1] = GetArgCoord(v, 0);
      p.slotY[k - 1] = GetArgCoord(v, 1);
    }
  } else if (key[0] == 'P') {
    // "P" and one or two digits: the tab of set n - 1 (P0 and P41 on are no tabs).
    const int32_t n = ParseInt(key.substr(1, 2));
    if (n >= 1 && n <= kViewerSets) p.setTabs[n - 1] = ReadRect(v);
  }
}

// A character page's set keys: the character of the set, unknown while its E flag is clear.
using CharacterApply = void (*)(ViewerCharacter& c, const std::string& v);
const ViewerKey<CharacterApply> kCharacterKeys[] = {
    {"CONDITION",
     [](ViewerCharacter& c, const std::string& v) {
       // A clear flag turns the name into the unknown mark on both halves, and IsNobody then
       // treats it as nobody. UpdateCharacterViewer stands no sprite for such a character, and its
       // row shows only that name.
       if (TestEFlag(ParseInt(v)) == 0) {
         c.name = {kUnknown, kUnknown};
         c.bodies.clear();
         c.faces.clear();
       }
     }},
    {"BODY", [](ViewerCharacter& c, const std::string& v) { c.bodies = ReadPairs(v, kCharViewerPairs); }},
    {"FACE", [](ViewerCharacter& c, const std::string& v) { c.faces = ReadPairs(v, kCharViewerPairs); }},
};

// A key of set s; r is the running seen-bit number of the page's gallery pictures.
void ReadSetKey(int s, const std::string& key, const std::string& v, int32_t* r) {
  ViewerPage& p = gViewerPage;
  ViewerSet& set = p.sets[s];
  if (p.type == kViewerCharacters) {
    // Set s describes character s, in the order of the CHARA line. Sets beyond the characters read
    // are skipped.
    if (s >= static_cast<int>(p.characters.size())) return;  // no character for this set
    if (const ViewerKey<CharacterApply>* k = FindViewerKey(kCharacterKeys, key)) k->apply(p.characters[s], v);
    return;
  }
  if (p.type > kViewerList) return;  // a music room's sets are read and ignored
  // A set's own picture text. RenderViewerSet prefers it over the header's GRA.
  if (key == "GRA") {
    set.pictureText = v;
    return;
  }
  if (!StartsWithDigit(key)) return;
  const int32_t k = ParseInt(key);
  // On a gallery page, an entry number outside 1..kViewerEntries is not stored but still advances
  // the running seen-bit number.
  const bool shown = k >= 1 && k <= kViewerEntries;
  if (p.type == kViewerGallery) {
    // The index numbers every entry's pictures, shown or not: the running number counts them too.
    int32_t first = *r, count = 0, seen = 0;
    // The running number advances once for each non-empty field from p.firstField, stopping at the
    // same field limit BuildViewerIndex uses. Worked example: "a,b,c" with firstField 1 counts b
    // and c, so count is 2 and *r grows by 2.
    for (int i = p.firstField; i < kViewerFieldLimit && !GetArg(v, i).empty(); i++) {
      seen += TestSeenFlag(*r) != 0;
      ++*r;
      count++;
    }
    if (!shown) return;
    ViewerEntry& e = set.entries[k - 1];
    e.text = v;
    e.thumbnail = RemoveViewerMarks(GetArg(v, 0));
    if (p.completionRule && seen > 0) {  // one picture seen unlocks the whole entry
      // The bits are written as well, so IsSeen later finds every picture of the entry when the
      // display steps through it.
      for (int32_t n = first; n < first + count; n++) SetSeenFlag(n);
      seen = count;
    }
    e.seen = seen;
    e.fields = count;
    p.total += count;
    p.seen += seen;
    // Worked example: 0 of 3 seen is locked, 3 of 3 is complete, 1 of 3 is partly seen.
    e.state = seen == 0 ? kEntryLocked : seen == count ? kEntryComplete : kEntryPartly;
    return;
  }
  if (!shown) return;
  ViewerEntry& e = set.entries[k - 1];
  switch (p.type) {
    case kViewerReplay:
      // Replay fields: 0 is the E flag that unlocks the entry, 1 is the script and label text
      // StartReplay splits, 2 is the hover caption, and 3 is the thumbnail.
      e.text = GetArg(v, 1);
      e.caption = GetArg(v, 2);
      e.thumbnail = GetArg(v, 3);
      // Every shown replay entry counts in the total. Only those whose flag is set count as seen.
      p.total++;
      if (TestEFlag(GetArgInt(v, 0))) {
        e.state = kEntryComplete;
        p.seen++;
      } else {
        e.state = kEntryLocked;
      }
      break;
    default:  // a list
      e.text = v;
      // List entries are always partly seen, which makes every placed slot hit-testable and puts
      // PLATE2 over it.
      e.state = kEntryPartly;
      break;
  }
}

}  // namespace

// Reads page n from script slot 1, which must already hold `_view`. The ":VIEW_0" section is read
// first, then the page's own header and sets. It returns false when either section is missing, and
// in that case the common values are already applied.
bool ReadViewerPage(int n) {
  ViewerPage& p = gViewerPage;
  const std::vector<std::string>& lines = gScriptSlots[1].strings;
  // -1 marks a slot that has no position. Hit testing, drawing and track stepping all skip such
  // slots.
  for (int k = 0; k < kViewerEntries; k++) p.slotX[k] = p.slotY[k] = -1;
  p.buttons.fill(ViewerRect{});
  p.pageTabs.fill(ViewerRect{});
  p.setTabs.fill(ViewerRect{});
  p.firstField = 0;
  p.trackCount = 0;
  FreeTracks();

  int i = FindSection(lines, ":VIEW_0");
  if (i < 0) return false;
  // The common section runs to its first "}". Unlike the page header, it does not skip lines
  // without a colon: such a line is taken whole as a key.
  for (i++; i < static_cast<int>(lines.size()) && lines[i] != "}"; i++) {
    if (lines[i] == "{") continue;
    std::string key, values;
    SplitKeyLine(lines[i], &key, &values);
    if (!key.empty()) ReadCommonKey(key, values);
  }

  // Defaults for every page. percentX 0 hides the percentage, because DrawViewer requires it to be
  // above 0. totalX -1 shows a single percentage instead of separate seen and total numbers.
  p.type = kViewerGallery;
  p.setCount = 0;
  p.counterType = 0;
  p.completionRule = 1;
  p.percentX = p.percentY = 0;
  p.totalX = p.totalY = -1;
  FreeSoftImage(p.veil);
  FreeSoftImage(p.counterStrip);
  p.backgrounds.clear();
  p.characters.clear();
  p.axes = 0;

  char header[16];
  // For example ":VIEW_3". n is 1..9 here, so the buffer is large enough.
  std::snprintf(header, sizeof header, ":VIEW_%d", n);
  i = FindSection(lines, header);
  if (i < 0) return false;
  HeaderSeen seen;
  for (i++; i < static_cast<int>(lines.size()) && lines[i] != "}"; i++) {
    // Header lines without a colon are skipped, so they cannot end the header early.
    if (lines[i] == "{" || lines[i].find(':') == std::string::npos) continue;
    std::string key, values;
    SplitKeyLine(lines[i], &key, &values);
    if (!key.empty()) ReadHeaderKey(key, values, seen);
  }
  // The backgrounds come from the last GRA of the header. Each pair is a name for row 3 and a
  // picture for ChangeBackground.
  if (p.type == kViewerCharacters) p.backgrounds = ReadPairs(seen.gra, kCharViewerPairs);
  // Axes 1 and 3 start on "なし", wherever AXIS_BTN stands.
  if (p.axes && p.type == kViewerCharacters) p.characters.push_back({{kNobody, kNobody}, {}, {}});

  // The running number r starts at 0 for every page, as if it were the page's first picture in the
  // index.
  p.total = p.seen = 0;
  int32_t r = 0;
  for (ViewerSet& set : p.sets) set = ViewerSet{};
  const int sets = std::clamp<int32_t>(p.setCount, 0, kViewerSets);
  // The header loop stops on its "}", so i steps past it to the first set.
  i++;  // past the header's "}"
  bool stop = false;
  // Each set runs to its own "}", and the i++ after the inner loop steps past that brace. Worked
  // example with SET,2: set 0 reads up to the first "}", and set 1 reads up to the next one.
  for (int s = 0; s < sets && !stop; s++) {
    for (; i < static_cast<int>(lines.size()); i++) {
      const std::string& line = lines[i];
      if (line == "}") break;
      if (line == "{") continue;
      if (line.find(':') == std::string::npos) {
        stop = true;  // a line without a key ends every remaining set
        break;
      }
      std::string key, values;
      SplitKeyLine(line, &key, &values);
      if (!key.empty()) ReadSetKey(s, key, values, &r);
    }
    i++;
  }
  return true;
}

// [SECTION] Viewer screens

namespace {

// The graph highlights are drawn from: the hover layer's, else the highlight layer's.
KitHandle HoverGraph() {
  // Layer 2 exists only when the picture text names a third picture. Otherwise highlights come
  // from layer 1.
  return gViewer.layerGraphs[2] != -1 ? gViewer.layerGraphs[2] : gViewer.layerGraphs[1];
}

void DrawRegion(const ViewerRect& r, KitHandle graph) {
  // Layers are screen-sized, so a region is copied from the same place in the graph that it is
  // drawn to on the screen.
  KitDrawGraphRegion(r.x0 + gScreenOffsetX, r.y0 + gScreenOffsetY, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0,
                     graph, 1, 0);
}

ViewerRect SlotRect(int k) {
  const ViewerPage& p = gViewerPage;
  return {p.slotX[k], p.slotY[k], p.slotX[k] + p.slotW, p.slotY[k] + p.slotH};
}

// One highlight: full while hovered, then fading by `step` a frame (at once with FADETYPE).
void DrawHighlight(const ViewerRect& r, int32_t& counter, bool hovered, int step) {
  // Worked example with step 1: while hovered the counter is 16, so alpha is 255. After the
  // pointer leaves, the blends are 255, 240, 224 and so on, fading out over 16 frames. Step 2
  // halves that time. With FADETYPE, one frame is drawn at full and the next draws nothing.
  if (hovered) {
    counter = kHighlightFull;
    KitSetBlendMode(1, 255);
    DrawRegion(r, HoverGraph());
  } else if (counter > 0) {
    KitSetBlendMode(1, std::min(counter * 16, 255));
    DrawRegion(r, HoverGraph());
    counter = gViewerPage.fadeType ? 0 : std::max(counter - step, 0);
  }
}

// The seen counter of entry k onto the base (and highlight) layers.
void DrawEntryCounter(int k, const ViewerEntry& e) {
  const ViewerPage& p = gViewerPage;
  char text[32];
  int glyphW = 8, glyphH = 0;
  // The counter strip holds 11 glyphs stacked vertically: digits 0 to 9, then glyph 10 for ':'.
  // Each glyph is as wide as the strip. Without a strip, the text uses "/" and glyphs are taken as
  // 8 wide.
  if (p.counterStrip != -1) {
    std::snprintf(text, sizeof text, "%d:%d", e.seen, e.fields);
    SizeOf(p.counterStrip, &glyphW, &glyphH);
    glyphH /= 11;
  } else {
    std::snprintf(text, sizeof text, "%d/%d", e.seen, e.fields);
  }
  const int64_t len = static_cast<int64_t>(std::string_view(text).size());
  int64_t x = p.slotX[k];
  // Type 1 puts the text at the slot's left edge. Any other type right-aligns it so it ends at
  // slotX + counterX. Worked example: "3/12" is 4 glyphs of 8, so with slotX 100 and counterX 120
  // it starts at 100 + 120 - 32 = 188.
  if (p.counterType != 1) x = x + p.counterX - len * glyphW;
  const int64_t y = int64_t{p.slotY[k]} + p.counterY;
  // Computed in 64 bits and clamped, so large coordinates from `_view` cannot overflow the int
  // drawing position.
  const int cx = static_cast<int>(std::clamp<int64_t>(x, -100000, 100000));
  const int cy = static_cast<int>(std::clamp<int64_t>(y, -100000, 100000));
  if (p.counterStrip != -1) {
    for (int i = 0; text[i]; i++) {
      const int glyph = text[i] == ':' ? 10 : text[i] - '0';
      // Strip glyphs go only onto the base layer.
      AlphaBlendSoftImageRect(gViewer.layers[0], cx + i * glyphW, cy, p.counterStrip, 0, glyph * glyphH, glyphW,
                              glyphH);
    }
    return;
  }
  // White when every picture of the entry is seen, grey otherwise.
  const uint32_t colour = e.seen == e.fields ? 0xFFFFFF : 0xC0C0C0;
  // Text goes onto both the base and the highlight layer, so it stays visible when the highlight
  // is drawn over the slot.
  for (int l = 0; l < 2; l++) {
    if (p.counterFontSize != 0) DrawGdiText(text, cx, cy, colour, gViewer.layers[l], p.counterFontSize);
    else DrawDebugText(text, cx, cy, static_cast<int>(len + 2) * 8, colour, gViewer.layers[l]);
  }
}

void FreeLayers() {
  for (int l = 0; l < 3; l++) {
    FreeGraph(gViewer.layerGraphs[l]);
    FreeSoftImage(gViewer.layers[l]);
  }
}

// Track stepping by one in `direction` (+1 / -1) over `count` tracks; a slot without a position
// is skipped once.
void StepTrack(int direction, int32_t count) {
  const ViewerPage& p = gViewerPage;
  // A track counts as unplaced when its number is outside 1..kViewerEntries or its entry slot has
  // no position.
  const auto unplaced = [&](int32_t t) { return t < 1 || t > kViewerEntries || p.slotX[t - 1] < 0; };
  int32_t t = gViewer.currentTrack;
  // Worked example going forward: from 3, with slot 4 unplaced, t becomes 5; past count it wraps
  // to 1. Going back from 1, t wraps to count, and it drops one more if that slot is unplaced.
  // From 0 with no track chosen, going forward gives 1.
  if (direction > 0) {
    t++;
    if (unplaced(t)) t++;
    if (t > count) t = 1;
  } else {
    t--;
    if (t < 1) t = count;
    if (unplaced(t)) t--;
  }
  gViewer.currentTrack = t;
  PlayBGM(t);
}

// The music room's track count: the number of its last entry slot with a position.
int32_t MusicRoomTrackCount() {
  for (int k = kViewerEntries; k >= 1; k--)
    if (gViewerPage.slotX[k - 1] >= 0) return k;
  return 0;
}

void StartReplay(const ViewerEntry& e) {
  ClearBacklog();
  // CloseViewer sets the play state to 0 and deletes the end-replay menu item. The state is set to
  // 2 and the item is added only after it has run.
  CloseViewer();
  gSystemVars[kS_PlayState] = 2;
  gViewer.savedBlockDepth = gBlockDepth;
  // The text splits at the first '.' into script and label. Worked example: "scene.top" jumps to
  // "scene" and then to label "top". Text without a dot is all script, and no label is gone to.
  const size_t dot = SjisFindChar(e.text, '.');
  const std::string script = e.text.substr(0, dot);
  const std::string label = dot == std::string::npos ? std::string() : e.text.substr(dot + 1);
  gSystemVars[kS_WindowShown] = 0;
  JumpToScript(script, 1);
  if (!label.empty()) GoToLabel(label);
  ChangeBackground("S000", 2);
  KitAddMenuItem(kMenuExit, kMenuEndReplay);
}

void ClickButton(int b) {
  ViewerPage& p = gViewerPage;
  const bool musicRoom = p.type == kViewerMusicRoom;
  switch (b) {
    case kViewerNext:
    case kViewerPrev:
      if (musicRoom) {
        StepTrack(b == kViewerNext ? 1 : -1, MusicRoomTrackCount());
      } else if (p.setCount > 0) {
        const int32_t count = std::min(p.setCount, kViewerSets);
        // Going back adds count - 1 instead of subtracting 1, so the sum never goes negative.
        // Worked example with count 3: from set 0, back gives (0 + 2) % 3 = 2.
        p.currentSet = (p.currentSet + (b == kViewerNext ? 1 : count - 1)) % count;
        RenderViewerSet();
      }
      break;
    case kViewerExit:
      // The music room stops its music on exit. Other pages rely on CloseViewer's fade.
      if (musicRoom) PlayBGM(0);
      CloseViewer();
      break;
    case kViewerPause:
      // Toggles by gWadyState: 1 pauses, 2 resumes, and any other state does nothing.
      if (gWadyState == 1) WadyPause();
      else if (gWadyState == 2) WadyResume();
      break;
    case kViewerPlay:
      if (gWadyState == 1) {
        PlayBGM(0);
      } else if (gWadyState == 2) {
        WadyResume();
      } else {
        // With no track chosen yet, Play starts track 1.
        if (gViewer.currentTrack == 0) gViewer.currentTrack = 1;
        PlayBGM(gViewer.currentTrack);
      }
      break;
    case kViewerHide:
      // Any next click only clears it (see ClickViewer). On a character page, DrawCharacterViewer
      // slides the controls away while it is set.
      if (!musicRoom) gViewer.hide = 1;
      break;
    case kViewerTrackPrev:
    case kViewerTrackNext:
      // These buttons step through the TRACKS pictures of ":VIEW_0", which the music room does not
      // use.
      if (!musicRoom) StepTrack(b == kViewerTrackNext ? 1 : -1, p.trackCount);
      break;
    default: break;
  }
}

void ClickCharacterControl(int id);
void SetUpCharacterViewer();
void CloseCharacterViewer();
void RebuildCharacterViewer();
void DrawCharacterViewer();
int HitTestCharacterViewer(int x, int y);
void DrawCGDisplay();

}  // namespace

void OpenViewerPage(int n) {
  // A page that is refused leaves the viewer closed, which is why a click on page tab 0 only
  // closes the viewer.
  if (n < 1 || n > 9) return;  // the page number is a byte; only 1..9 are pages
  ViewerPage& p = gViewerPage;
  ViewerScreen& v = gViewer;
  // The story's background, script and position are saved before `_view` is loaded into slot 1. A
  // failed load or a missing page returns after they are overwritten and before the game mode
  // changes.
  v.savedBackground = gBgName;
  v.savedScript = gScriptSlots[0].name;
  v.savedPosition = gScriptSlots[0].position;
  if (LoadScriptIntoSlot("_view", 1) != 0) return;
  ClearCharacters(-1);
  StartTransitionIfAny(2);
  if (!ReadViewerPage(n)) return;
  p.number = n;
  // Each page reopens on the set it showed last (see RenderViewerSet).
  p.currentSet = p.rememberedSet[n];
  // Pages with TRACKS and the music room choose their music by button. Every other page starts its
  // MUSIC value at once.
  if (p.type != kViewerMusicRoom && p.trackCount == 0) PlayBGM(p.music);
  v.chars.background = 0;
  v.chars.axis = 0;
  v.chars.character.fill(0);
  v.chars.body.fill(0);
  v.chars.face.fill(0);
  v.chars.hideProgress = 0;
  v.hide = 0;
  // This must come before RenderViewerSet, because on a character page RebuildViewerGraphics goes
  // to RebuildCharacterViewer, which makes graphs from the pictures loaded here.
  if (p.type == kViewerCharacters) SetUpCharacterViewer();
  RenderViewerSet();
  FreeGraph(v.captionGraph);
  FreeSoftImage(v.captionImage);
  v.captionImage = KitCreateSoftImage(kCaptionW, kCaptionH);
  v.currentTrack = 0;
  // The menu of a viewer from its opening, not only after it closes: the story's save and load
  // would otherwise stay offered in the extras.
  SetWindowMenuState(kMenuStateViewer);
  gGameMode = kModeViewer;
  // Makes the hover state match the pointer straight away, before the first move.
  HoverViewer();
}

void RenderViewerSet() {
  ViewerPage& p = gViewerPage;
  ViewerScreen& v = gViewer;
  if (p.type != kViewerCharacters) {
    const int cur = std::clamp<int32_t>(p.currentSet, 0, kViewerSets - 1);
    ViewerSet& set = p.sets[cur];
    // A set's own GRA is used when it has one. The header's GRA is used only when the set has none
    // and either field 0 is a thumbnail or the page is the music room. Otherwise the set's empty
    // text is used.
    const std::string& text =
        !set.pictureText.empty() || (p.firstField == 0 && p.type != kViewerMusicRoom) ? set.pictureText
                                                                                     : p.pictureText;
    FreeLayers();
    for (int l = 0; l < 3; l++) {
      const std::string name = GetArg(text, l);
      // Layers 0 (base) and 1 (highlight) are always loaded, even from an empty name. Layer 2
      // (hover) is loaded only when it is named, and HoverGraph falls back to layer 1 without it.
      if (l < 2 || !name.empty()) v.layers[l] = LoadArchiveImage(name);
    }
    p.rememberedSet[p.number] = p.currentSet;
    // Counters are cleared so no highlight fades over from the set shown before.
    v.entryCounters.fill(0);
    if (p.firstField == 1) {
      for (int k = 0; k < kViewerEntries; k++) {
        const ViewerEntry& e = set.entries[k];
        // Entries below kEntryPartly and slots with no position get no thumbnail.
        if (e.state < kEntryPartly || p.slotX[k] < 0) continue;
        const KitHandle thumb = LoadImageCached(e.thumbnail, nullptr, nullptr);
        AlphaBlendSoftImageAt(v.layers[1], p.slotX[k], p.slotY[k], thumb);
        AlphaBlendSoftImageAt(v.layers[2], p.slotX[k], p.slotY[k], thumb);
        // The base gets a grey copy and the highlight and hover layers get colour, so a thumbnail
        // is shown grey until the pointer is over it.
        GreyCopySoftImage(v.layers[0], p.slotX[k], p.slotY[k], thumb, 0, 0);
      }
    }
    if (p.type == kViewerMusicRoom) {
      // Music-room entries are never read from the sets, so marking them partly seen is what makes
      // every placed slot hit-testable and highlighted.
      for (ViewerEntry& e : p.sets[0].entries) e.state = kEntryPartly;
    } else {
      for (int k = 0; k < kViewerEntries; k++) {
        const ViewerEntry& e = set.entries[k];
        if (e.state == kEntryLocked) {
          // PLATE covers a locked slot on the base only. PLATE2 goes onto all three layers, so it
          // also shows while the slot is hovered.
          AlphaBlendSoftImageAt(v.layers[0], p.slotX[k], p.slotY[k], p.plate);
        } else if (e.state == kEntryPartly) {
          for (int l = 0; l < 3; l++) AlphaBlendSoftImageAt(v.layers[l], p.slotX[k], p.slotY[k], p.plate2);
        }
        if (e.state != kEntryAbsent && p.counterType != 0) DrawEntryCounter(k, e);
      }
    }
  }
  // Graphs are freed before the rebuild so RemakeGraph makes them again from the newly drawn
  // layers. This happens on character pages too.
  for (KitHandle& g : v.layerGraphs) FreeGraph(g);
  FreeGraph(v.digitGraph);
  RebuildViewerGraphics();
}

void RebuildViewerGraphics() {
  ViewerPage& p = gViewerPage;
  ViewerScreen& v = gViewer;
  if (p.type == kViewerCharacters) {
    RebuildCharacterViewer();
    return;
  }
  FreeGraph(v.display.graph);
  // A rebuild also shuts an open picture display: its graph is freed and openCounter drops to 0.
  v.display.fieldIndex = p.firstField;
  v.display.openCounter = 0;
  for (int l = 0; l < 3; l++) RemakeGraph(v.layers[l], v.layerGraphs[l]);
  RemakeGraph(p.digitStrip, v.digitGraph);
  for (int i = 0; i < kViewerTracks; i++) RemakeGraph(p.trackPictures[i], v.trackGraphs[i]);
  RemakeGraph(v.captionImage, v.captionGraph);
}

int HitTestViewer(int x, int y) {
  const ViewerPage& p = gViewerPage;
  const int cur = std::clamp<int32_t>(p.currentSet, 0, kViewerSets - 1);
  // Entries are tested first, then buttons, page tabs, set tabs and character controls. The first
  // match wins, so a slot that overlaps a button takes the click. The codes returned are k + 1 for
  // entries, a base plus an index for the other groups, and 0 for nothing.
  for (int k = 0; k < kViewerEntries; k++) {
    if (p.sets[cur].entries[k].state < kEntryPartly || p.slotX[k] < 0) continue;
    if (SlotRect(k).Contains(x, y)) return k + 1;
  }
  for (int b = 0; b < kViewerButtons; b++)
    if (p.buttons[b].Contains(x, y)) return kHitButton + b;
  for (int t = 0; t < kViewerPages; t++)
    if (p.pageTabs[t].Contains(x, y)) return kHitPageTab + t;
  for (int t = 0; t < kViewerSets; t++)
    if (p.setTabs[t].Contains(x, y)) return kHitSetTab + t;
  if (p.type == kViewerCharacters) return HitTestCharacterViewer(x, y);
  return 0;
}

void HoverViewer() {
  ViewerScreen& v = gViewer;
  const ViewerPage& p = gViewerPage;
  v.hovered = HitTestViewer(gMouseX, gMouseY);
  // Work is done only when the hit code changes, so the caption is redrawn once per change and not
  // every frame.
  if (v.hovered == v.lastHovered) return;
  if (p.type == kViewerReplay && v.captionImage != -1) {
    KitFillSoftImage(v.captionImage, 0, 0, 0, 0);
    if (v.hovered >= 1 && v.hovered <= kViewerEntries) {
      const int cur = std::clamp<int32_t>(p.currentSet, 0, kViewerSets - 1);
      DrawTextToSoftImage(p.sets[cur].entries[v.hovered - 1].caption, 0, 0, v.captionImage,
                          gGameConfig[kC_Pitch]);
    }
    RemakeGraph(v.captionImage, v.captionGraph);
  }
  v.lastHovered = v.hovered;
  // The sound plays on entering any item, not on leaving to empty space.
  if (v.hovered != 0) PlaySystemSE(kSystemSEHover);
}

void ClickViewer(int buttons) {
  ViewerScreen& v = gViewer;
  ViewerPage& p = gViewerPage;
  // While the controls are hidden, any click only brings them back.
  if (v.hide) {
    v.hide = 0;
    return;
  }
  // While a picture is displayed, right closes it and any other button steps to the next
  // variation.
  if (v.display.openCounter != 0) {
    if (buttons & kMouseRight) {
      CloseCGDisplay();
    } else {
      ShowNextCGVariation();
    }
    return;
  }
  if (buttons & kMouseRight) {
    CloseViewer();
    return;
  }
  const int32_t id = v.hovered;
  if (id >= 1 && id <= kViewerEntries) {
    switch (p.type) {
      case kViewerGallery: OpenCGDisplay(id); break;
      case kViewerReplay: {
        const int cur = std::clamp<int32_t>(p.currentSet, 0, kViewerSets - 1);
        StartReplay(p.sets[cur].entries[id - 1]);
        break;
      }
      case kViewerMusicRoom:
        PlayBGM(id);
        v.currentTrack = id;
        break;
      default: break;
    }
    // Cleared so a second click without moving does nothing. The next HoverViewer call, which
    // recomputes the hovered item first, brings it back.
    v.hovered = 0;
  } else if (id >= kHitButton && id < kHitButton + 9) {
    ClickButton(id - kHitButton);
  } else if (id >= kHitPageTab && id < kHitPageTab + kViewerPages) {
    // The viewer is closed first, so the pictures and tracks of the old page are freed before the
    // new page is read.
    CloseViewer();
    OpenViewerPage(id - kHitPageTab);
  } else if (id >= kHitSetTab && id < kHitSetTab + kViewerSets) {
    p.currentSet = id - kHitSetTab;
    RenderViewerSet();
  } else if (id >= kHitCharArrow && id <= kHitAxis + 2) {
    // The character viewer's codes cover four arrow pairs for the rows, followed by three axis
    // buttons.
    ClickCharacterControl(id);
  }
}

void CloseViewer() {
  ViewerPage& p = gViewerPage;
  ViewerScreen& v = gViewer;
  FadeOutBGM(500);
  // Character pages put back the background saved at opening. Other pages remove the end-replay
  // menu item that StartReplay adds.
  if (p.type == kViewerCharacters) {
    CloseCharacterViewer();
  } else {
    KitDeleteMenuItem(kMenuEndReplay);
  }
  FreeGraph(v.captionGraph);
  FreeSoftImage(v.captionImage);
  FreeGraph(v.digitGraph);
  FreeGraph(v.display.graph);
  v.display.openCounter = 0;
  FreeLayers();
  FreePagePictures();
  FreeTracks();
  gSystemVars[kS_SaveControl] = 2;
  SetWindowMenuState(kMenuStateViewer);
  gGameMode = kModeMessage;
  // StartReplay relies on this reset happening before it sets the replay's play state.
  gSystemVars[kS_PlayState] = 0;
}

void EndReplay() {
  ViewerScreen& v = gViewer;
  // Unwinds any calls the replay made, so the return to the saved script starts at depth 0.
  gCallDepth = 0;
  gSystemVars[kS_CallDepth] = 0;
  ReturnToScriptMode();
  CloseStaffRoll();
  gSystemVars[kS_PlayState] = 0;
  ChangeBackground("S000", -1);
  ClearCharacters(1);
  gSkipMode = 0;
  gSkipRequested = 0;
  JumpToScript(v.savedScript, 0);
  // The block depth and position are written after JumpToScript, so the restored values are the
  // ones in force when the page reopens.
  gBlockDepth = v.savedBlockDepth;
  gScriptSlots[0].position = v.savedPosition;
  OpenViewerPage(gViewerPage.number);
  gWaitReason = kWaitNone;
  gSystemVars[kS_WindowShown] = 0;
}

void DrawViewerNumber(int value, int digits, int x, int y) {
  const ViewerPage& p = gViewerPage;
  static constexpr const char* kFormats[] = {"%1d", "%2d", "%3d", "%4d"};
  // Digit counts outside 1..4 become 3. The numbers are right-aligned with leading blanks: 7 over
  // 3 digits is "  7", and only its third place is drawn, at x + 2w. A value wider than `digits`
  // draws only its first `digits` characters.
  if (digits < 1 || digits > 4) digits = 3;
  char text[16];
  std::snprintf(text, sizeof text, kFormats[digits - 1], value);
  int w = 0, h = 0;
  SizeOf(p.digitStrip, &w, &h);
  // The digit strip holds 10 glyphs, 0 to 9, stacked vertically.
  h /= 10;
  for (int i = 0; i < digits && text[i]; i++) {
    if (text[i] < '0' || text[i] > '9') continue;  // blanks (and a sign) draw nothing
    KitDrawGraphRegion(x + i * w + gScreenOffsetX, y + gScreenOffsetY, 0, (text[i] - '0') * h, w, h,
                       gViewer.digitGraph, 1, 0);
  }
}

void DrawViewer() {
  ViewerPage& p = gViewerPage;
  ViewerScreen& v = gViewer;
  // The frame count drives the music room's pulse below.
  v.frames++;
  if (p.type == kViewerCharacters) {
    DrawCharacterViewer();
    return;
  }
  const int ox = gScreenOffsetX, oy = gScreenOffsetY;
  KitSetBlendMode(1, 255);
  KitDrawGraph(ox, oy, v.layerGraphs[0], 0);
  if ((p.type == kViewerGallery || p.type == kViewerReplay) && p.percentX > 0) {
    if (p.totalX < 0) {
      // An empty page has no percentage to show.
      if (p.total > 0) DrawViewerNumber(static_cast<int>(int64_t{p.seen} * 100 / p.total), 3, p.percentX, p.percentY);
    } else {
      // Seen and total share the digit count of the total. Worked example: total 57 uses 2 digits,
      // so seen 5 draws as " 5".
      const int digits = p.total < 10 ? 1 : p.total < 100 ? 2 : p.total < 1000 ? 3 : 4;
      DrawViewerNumber(p.seen, digits, p.percentX, p.percentY);
      DrawViewerNumber(p.total, digits, p.totalX, p.totalY);
    }
  }
  if (p.type == kViewerReplay) KitDrawGraph(p.captionX + ox, p.captionY + oy, v.captionGraph, 1);
  // An open picture covers everything drawn after this point, so while it is open no highlight or
  // tab is drawn.
  if (v.display.openCounter != 0) {
    DrawCGDisplay();
    KitSetBlendMode(1, 255);
    return;
  }
  if (p.trackCount != 0 && v.currentTrack >= 1 && v.currentTrack <= p.trackCount)
    KitDrawGraph(p.trackX + ox, p.trackY + oy, v.trackGraphs[v.currentTrack - 1], 1);
  for (int k = 0; k < kViewerEntries; k++) {
    if (p.slotX[k] < 0) continue;
    DrawHighlight(SlotRect(k), v.entryCounters[k], v.hovered == k + 1, 1);
  }
  for (int b = 0; b < kViewerButtons; b++)
    if (p.buttons[b].Present()) DrawHighlight(p.buttons[b], v.buttonCounters[b], v.hovered == kHitButton + b, 2);
  for (int t = 0; t < kViewerSets; t++) {
    if (!p.setTabs[t].Present()) continue;
    // The current set's tab is drawn from the highlight layer at full, underneath its own hover
    // highlight.
    if (t == p.currentSet) {
      KitSetBlendMode(1, 255);
      DrawRegion(p.setTabs[t], v.layerGraphs[1]);
    }
    DrawHighlight(p.setTabs[t], v.setTabCounters[t], v.hovered == kHitSetTab + t, 2);
  }
  if (p.number >= 0 && p.number < kViewerPages && p.pageTabs[p.number].Present()) {
    KitSetBlendMode(1, 255);
    DrawRegion(p.pageTabs[p.number], HoverGraph());
  }
  for (int t = 0; t < kViewerPages; t++)
    if (p.pageTabs[t].Present()) DrawHighlight(p.pageTabs[t], v.pageTabCounters[t], v.hovered == kHitPageTab + t, 2);
  const int32_t playing = gSystemVars[kS_CurrentMusic];
  if (p.type == kViewerMusicRoom && playing >= 1 && playing <= kViewerEntries) {
    // A 64-frame pulse. f 0 to 31 gives alpha 0 to 248 in steps of 8, then f 32 to 63 gives 248
    // back down to 0.
    const int32_t f = static_cast<int32_t>(v.frames % 64);
    KitSetBlendMode(1, f < 32 ? 8 * f : 8 * (63 - f));
    if (p.slotX[playing - 1] >= 0) DrawRegion(SlotRect(playing - 1), v.layerGraphs[1]);
    // The Play button pulses in wady state 1 and Pause in state 2, each with the playing track's
    // slot.
    if (gWadyState == 1) DrawRegion(p.buttons[kViewerPlay], v.layerGraphs[1]);
    if (gWadyState == 2) DrawRegion(p.buttons[kViewerPause], v.layerGraphs[1]);
  }
  KitSetBlendMode(1, 255);
}

namespace {

// Every highlight of a row shows its settled look: full while its item is hovered (first is the
// hover number of the row's first item), else faded out.
template <size_t N>
bool HighlightsSettled(const std::array<int32_t, N>& counters, int first) {
  for (size_t i = 0; i < N; ++i)
    if (counters[i] != 0 && gViewer.hovered != first + static_cast<int>(i)) return false;
  return true;
}

}  // namespace

// A gallery, replay or music-room page with no picture open, no highlight fading and no track's
// row pulsing. The character viewer is not known to stand still.
bool ViewerStandsStill() {
  const ViewerPage& p = gViewerPage;
  const ViewerScreen& v = gViewer;
  const int32_t playing = gSystemVars[kS_CurrentMusic];
  if (p.type == kViewerCharacters || v.display.openCounter != 0) return false;
  // A track being played pulses every frame, so the music room stands still only when the playing
  // track is outside 1..kViewerEntries.
  if (p.type == kViewerMusicRoom && playing >= 1 && playing <= kViewerEntries) return false;
  return HighlightsSettled(v.entryCounters, 1) && HighlightsSettled(v.buttonCounters, kHitButton) &&
         HighlightsSettled(v.setTabCounters, kHitSetTab) && HighlightsSettled(v.pageTabCounters, kHitPageTab);
}

// [SECTION] Picture display

void OpenCGDisplay(int id) {
  CGDisplay& d = gViewer.display;
  // Zoom 0 makes the first framed picture of this opening set its own centre and zoom (see
  // ShowNextCGVariation).
  d.centreX = d.centreY = d.zoom = 0;
  d.scrollState = 0;
  // 1 starts the growth from the slot. Any non-zero value also tells ClickViewer and DrawViewer
  // that a picture is open.
  d.openCounter = 1;
  d.entry = id - 1;
  // With LOOP set, the field index is left where it was.
  if (!gViewerPage.loop) d.fieldIndex = gViewerPage.firstField;
  ShowNextCGVariation();
}

void CloseCGDisplay() {
  CGDisplay& d = gViewer.display;
  FreeGraph(d.graph);
  d.fieldIndex = gViewerPage.firstField;
  d.openCounter = 0;
  HoverViewer();
}

void ShowNextCGVariation() {
  const ViewerPage& p = gViewerPage;
  CGDisplay& d = gViewer.display;
  const int cur = std::clamp<int32_t>(p.currentSet, 0, kViewerSets - 1);
  const std::string& text = p.sets[cur].entries[std::clamp<int32_t>(d.entry, 0, kViewerEntries - 1)].text;
  // On pages where field 0 is the thumbnail, field 0 is never displayed.
  if (p.firstField == 1 && d.fieldIndex == 0) d.fieldIndex = 1;
  // With LOOP, the fields wrap back to the first at most twice, so an entry with nothing
  // displayable ends the walk instead of turning forever.
  for (int runs = 0; runs < 2;) {
    std::string field = GetArg(text, d.fieldIndex);
    d.mark = 0;
    // Without LOOP, running out of fields closes the display and recomputes the hover.
    if (field.empty() || d.fieldIndex >= kViewerFieldLimit) {
      if (p.loop) {
        d.fieldIndex = p.firstField;
        runs++;
        continue;
      }
      FreeGraph(d.graph);
      d.openCounter = 0;
      HoverViewer();
      return;
    }
    int32_t mark = 0;
    d.mode = 0;
    // Later marks override earlier ones. A field carrying both the up and left marks scrolls as
    // mark 4, and the double-circle mark wins over the square.
    if (TakeMark(field, kMarkUp)) mark = 1;
    if (TakeMark(field, kMarkDown)) mark = 2;
    if (TakeMark(field, kMarkRight)) mark = 3;
    if (TakeMark(field, kMarkLeft)) mark = 4;
    if (TakeMark(field, kMarkSquare)) d.mode = 1;
    if (TakeMark(field, kMarkDouble)) d.mode = 2;
    if (mark != 0) {
      // A scrolled picture that has not been seen is passed over without a click.
      if (!IsSeen(field)) {
        d.fieldIndex++;
        continue;
      }
      // A scroll takes up to three clicks. The first loads the picture and starts the scroll
      // (state 1), and DrawCGDisplay sets state 2 when the scroll reaches its end. A click during
      // state 1 jumps to that end. A click in state 2 goes back to 0 and moves on to the next
      // field.
      if (d.scrollState == 0) {
        d.scrollStep = 0;
        FreeGraph(d.graph);
        const KitHandle picture = LoadImageCached(field, &d.width, &d.height);
        if (picture != -1) d.graph = KitGraphFromSoftImage(picture);
        d.mark = mark;
        d.scrollState = 1;
        return;
      }
      if (d.scrollState == 1) {
        d.mark = mark;
        d.scrollState = 2;
        return;
      }
      d.scrollState = 0;
      d.fieldIndex++;
      continue;
    }
    // The index advances before loading, so a field that is unseen or fails to load moves on to
    // the next one.
    d.fieldIndex++;
    if (LoadViewerCG(field) != 0) continue;
    if (d.mode != 0) {
      // Mark 6 selects DrawCGDisplay's framed branch.
      d.mark = 6;
      if (d.zoom == 0 && d.width > 0) {
        d.centreX = d.width / 2;
        d.centreY = d.height / 2;
        // Only the first framed picture sets the centre. Mode 1 shows the picture at 1:1 (zoom
        // 1000). Mode 2 fits it to the screen's width: a 2560-wide picture on a 1280-wide screen
        // gives 500. Later mode-2 pictures keep the zoom set earlier.
        d.zoom = d.mode == 1 ? 1000 : static_cast<int32_t>(int64_t{gGameWidth} * 1000 / d.width);
      }
      if (d.mode == 1) d.zoom = 1000;
    }
    return;
  }
}

int LoadViewerCG(std::string_view name) {
  CGDisplay& d = gViewer.display;
  // The old graph is freed first, so any failure leaves no picture drawn. The result is 0 on
  // success and 1 on failure.
  FreeGraph(d.graph);
  if (name.empty() || !IsSeen(name)) return 1;
  if (name[0] == '#') {
    std::vector<std::string> lines;
    // A name starting with '#' is a background set. Its first line is the base, and up to two more
    // lines are parts blended onto it at their own positions.
    if (!FindBgSet(SjisUpper(name), &lines) || lines.empty()) return 1;
    KitHandle base = LoadArchiveImage(lines[0]);
    if (base == -1) return 1;  // a composite without its base is not shown
    // The base's size is the display's size. The parts do not enlarge it.
    SizeOf(base, &d.width, &d.height);
    for (size_t j = 1; j < lines.size() && j < 3; j++) {
      const SetLine part = ReadSetPart(lines[j]);
      KitHandle picture = LoadArchiveImage(part.name);
      AlphaBlendSoftImageAt(base, part.x, part.y, picture);
      FreeSoftImage(picture);
    }
    d.graph = KitGraphFromSoftImage(base);
    FreeSoftImage(base);
    return 0;
  }
  // The cached image is not freed here, unlike the composite's pictures.
  const KitHandle picture = LoadImageCached(name, &d.width, &d.height);
  if (picture == -1) return 1;
  d.graph = KitGraphFromSoftImage(picture);
  return 0;
}

namespace {

void DrawCGDisplay() {
  const ViewerPage& p = gViewerPage;
  CGDisplay& d = gViewer.display;
  const int64_t W = gGameWidth, H = gGameHeight, w = d.width, h = d.height;
  const int ox = gScreenOffsetX, oy = gScreenOffsetY;
  KitSetBlendMode(1, 255);
  if (d.mark == 0) {
    // The picture grows from its slot over 16 frames. Worked example: slot (100, 50) sized 200x100
    // on a 1280x720 screen at k = 8 is drawn from (50, 25) to ((1280 - 300) * 8 / 16 + 300, (720 -
    // 150) * 8 / 16 + 150) = (790, 435). At k = 16 it covers (0, 0) to (1280, 720).
    if (d.openCounter < kHighlightFull) d.openCounter++;
    const int64_t k = d.openCounter;
    const int e = std::clamp<int32_t>(d.entry, 0, kViewerEntries - 1);
    const int64_t sx = p.slotX[e], sy = p.slotY[e], sw = p.slotW, sh = p.slotH;
    const int64_t x1 = (16 - k) * sx / 16, y1 = (16 - k) * sy / 16;
    const int64_t x2 = (W - sx - sw) * k / 16 + sx + sw, y2 = (H - sy - sh) * k / 16 + sy + sh;
    KitDrawGraphStretched(ClampToInt(x1 + ox), ClampToInt(y1 + oy), ClampToInt(x2 + ox), ClampToInt(y2 + oy), d.graph, 0);
    return;
  }
  if (d.mark <= 4) {
    // A scroll that has been reset draws nothing until the next variation loads.
    if (d.scrollState == 0) return;
    int64_t x = 0, y = 0;
    const int64_t s = d.scrollStep;
    if (d.scrollState == 1) {
      // Mark 1 starts with the picture's bottom on the screen's bottom and moves it 4 a frame
      // until its top meets the screen's top. Mark 3 goes the other way. Marks 2 and 4 do the same
      // horizontally at 8 a frame. A 1440-high picture on a 720-high screen takes 180 frames. A
      // picture smaller than the screen reaches its end at once.
      switch (d.mark) {
        case 1:
          y = H - h + 4 * s;
          if (y >= 0) y = 0, d.scrollState = 2;
          break;
        case 2:
          x = W - w + 8 * s;
          if (x >= 0) x = 0, d.scrollState = 2;
          break;
        case 3:
          y = -4 * s;
          if (H - h >= -4 * s) y = H - h, d.scrollState = 2;
          break;
        default:
          x = -8 * s;
          if (W - w >= -8 * s) x = W - w, d.scrollState = 2;
          break;
      }
      // The step stops growing at 1 << 28, so it cannot wrap however long a scroll is left
      // running.
      if (d.scrollStep < (1 << 28)) d.scrollStep++;
    } else {
      // Once the scroll has finished, the picture stays at the end position its mark reached.
      if (d.mark == 3) y = H - h;
      if (d.mark == 4) x = W - w;
    }
    KitDrawGraph(ClampToInt(x + ox), ClampToInt(y + oy), d.graph, 0);
    return;
  }
  // Framed: the centre is nudged (at most 500 steps a frame) until the picture covers the screen.
  // A picture narrower or lower than the screen at its zoom stays centred on that axis, where the
  // steps would only push it against one edge (a panorama at the top of the screen).
  const int64_t z = d.zoom;
  const bool coverX = w * z / 1000 >= W, coverY = h * z / 1000 >= H;
  if (!coverX) d.centreX = static_cast<int32_t>(w / 2);
  if (!coverY) d.centreY = static_cast<int32_t>(h / 2);
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  // Worked example: at zoom 1000, a 1600-wide picture centred at x 100 on a 1280-wide screen has
  // its left edge at -100 + 640 = 540. It needs 540 nudges, 500 this frame and 40 the next. The
  // left edge is checked first, then the top, then the right and the bottom.
  for (int i = 0; i < 500; i++) {
    const int64_t cx = d.centreX, cy = d.centreY;
    left = z * -cx / 1000 + W / 2;
    top = z * -cy / 1000 + H / 2;
    right = (w - cx) * z / 1000 + W / 2;
    bottom = (h - cy) * z / 1000 + H / 2;
    if (coverX && left >= 1) d.centreX++;
    else if (coverY && top >= 1) d.centreY++;
    else if (coverX && right < W) d.centreX--;
    else if (coverY && bottom < H) d.centreY--;
    else break;
  }
  KitDrawGraphStretched(ClampToInt(left + ox), ClampToInt(top + oy), ClampToInt(right + ox), ClampToInt(bottom + oy), d.graph, 0);
}

// [SECTION] Character viewer

constexpr const char* kCharViewerNames[kCharViewerPictures - 1] = {
    "charview_left", "charview_item", "charview_right", "charview_hide", "charview_back",
    "charview_left_on", "charview_item_on", "charview_right_on", "charview_hide_on", "charview_back_on",
    "charview_panel", "charview_ax_l", "charview_ax_c", "charview_ax_r", "charview_ax_l_on",
    "charview_ax_c_on", "charview_ax_r_on"};

// Covers both the appended "nobody" entry and a character that CONDITION has made unknown.
bool IsNobody(const std::string& name) { return name == kNobody || name == kUnknown; }

// Axis 0 is the single-character layout, and axes 1 to 3 are the three-axis layout. An index
// outside the characters gives nullptr.
const ViewerCharacter* CharacterOf(int axis) {
  const std::vector<ViewerCharacter>& c = gViewerPage.characters;
  const int32_t i = gViewer.chars.character[axis];
  return i >= 0 && i < static_cast<int32_t>(c.size()) ? &c[i] : nullptr;
}

// Out-of-range indices give an empty name, so a character without bodies or faces still yields a
// sprite name.
const std::string& PairPart(const std::vector<NamePair>& list, int32_t i, bool second) {
  static const std::string kEmpty;
  if (i < 0 || i >= static_cast<int32_t>(list.size())) return kEmpty;
  return second ? list[i].second : list[i].first;
}

std::string SpriteNameOf(int axis) {
  const ViewerCharacter* c = CharacterOf(axis);
  if (!c) return {};
  const CharacterViewer& cv = gViewer.chars;
  // The sprite name is the character's second half, then the chosen body's part, then the chosen
  // face's part, all upper-cased.
  return SjisUpper(c->name.second + PairPart(c->bodies, cv.body[axis], true) + PairPart(c->faces, cv.face[axis], true));
}

bool IsSpriteSet(const std::string& name) {
  // The name must equal a whole line of the sprite-set list exactly.
  return std::find(gSpriteSetLines.begin(), gSpriteSetLines.end(), name) != gSpriteSetLines.end();
}

void DrawPanelText(int row, const std::string& text) {
  const KitHandle panel = gViewer.chars.panels[row];
  int w = 0, h = 0;
  if (SizeOf(panel, &w, &h) != 0) return;
  const int32_t size = gGameConfig[kC_Pitch];
  // Centres the text by counting each byte as half a pitch wide. Worked example: a 300-wide panel,
  // pitch 24 and 10 bytes gives x = (300 - 120) / 2 = 90.
  const int64_t x = (int64_t{w} - static_cast<int64_t>(text.size()) * size / 2) / 2;
  DrawTextToSoftImage(text, ClampToInt(x), 0, panel, size);
}

void ClearPanel(int row) {
  if (gViewer.chars.panels[row] != -1) KitFillSoftImage(gViewer.chars.panels[row], 0, 0, 0, 0);
}

void SetUpCharacterViewer() {
  CharacterViewer& cv = gViewer.chars;
  const ViewerPage& p = gViewerPage;
  // The veil's slot is the only picture not loaded by name.
  for (int i = 0; i < kCharViewerPictures - 1; i++) ReloadPicture(cv.pictures[i], kCharViewerNames[i]);
  // CloseCharacterViewer skips freeing this slot, and FreePagePictures frees the page's veil.
  cv.pictures[kCvVeil] = -1;  // the page owns the veil
  int w = 0, h = 0;
  SizeOf(cv.pictures[kCvItem], &w, &h);
  // Four rows: character, body, face and background. Each panel is the size of "charview_item".
  for (int r = 0; r < 4; r++) {
    FreeSoftImage(cv.panels[r]);
    if (w > 0 && h > 0) cv.panels[r] = KitCreateSoftImage(w, h);  // no panels without "charview_item"
  }
  if (p.axes) {
    cv.axis = 2;
    const int32_t nobody = static_cast<int32_t>(p.characters.size()) - 1;
    // The nobody entry is the last character. The centre axis starts on the first character and
    // the two side axes on nobody.
    cv.character = {0, nobody, 0, nobody};
  }
  // Mode 0 sets up the sprites and rows 0 to 2, and mode 1 sets the background row and picture.
  // Their panel graphs are made later, by RenderViewerSet's rebuild.
  UpdateCharacterViewer(0);
  UpdateCharacterViewer(1);
}

void RebuildCharacterViewer() {
  CharacterViewer& cv = gViewer.chars;
  // The veil's graph is made from the page's veil, not from this viewer's pictures.
  for (int i = 0; i < kCharViewerPictures - 1; i++) RemakeGraph(cv.pictures[i], cv.graphs[i]);
  RemakeGraph(gViewerPage.veil, cv.graphs[kCvVeil]);
  for (int r = 0; r < 4; r++) RemakeGraph(cv.panels[r], cv.panelGraphs[r]);
  gBgSoftImage = -1;
  ChangeBackground(gBgName, -1);
  SetupStandingCharacters(-1);
}

void CloseCharacterViewer() {
  CharacterViewer& cv = gViewer.chars;
  // The loop covers the veil's slot too, so its graph is freed while the veil picture is left to
  // the page.
  for (int i = 0; i < kCharViewerPictures; i++) {
    FreeGraph(cv.graphs[i]);
    if (i != kCvVeil) FreeSoftImage(cv.pictures[i]);
  }
  for (int r = 0; r < 4; r++) {
    FreeGraph(cv.panelGraphs[r]);
    FreeSoftImage(cv.panels[r]);
  }
  ClearCharacters(-1);
  // Puts back the background OpenViewerPage saved, since the viewer changed it through the
  // background row.
  ChangeBackground(gViewer.savedBackground, 1);
}

// Steps `index` by `by` over `count` entries, wrapping; a count of 0 leaves it.
void Step(int32_t& index, int by, int32_t count) {
  if (count <= 0) return;
  // The double modulo keeps negative steps in range. Worked example: index 0, by -1, count 3 gives
  // ((-1 % 3) + 3) % 3 = 2.
  index = ((index + by) % count + count) % count;
}

void ClickCharacterControl(int id) {
  CharacterViewer& cv = gViewer.chars;
  const ViewerPage& p = gViewerPage;
  const int a = std::clamp<int32_t>(cv.axis, 0, 3);
  // Even codes from the first arrow are left arrows and step back by 1. Odd codes are right arrows
  // and step forward by 1.
  const int by = (id - kHitCharArrow) % 2 == 0 ? -1 : 1;
  const ViewerCharacter* c = CharacterOf(a);
  switch (id) {
    case 110:
    case 111:
      if (p.characters.empty()) break;
      Step(cv.character[a], by, static_cast<int32_t>(p.characters.size()));
      // A character whose sprite does not exist with the current body and face is retried once
      // with body 0 and face 0.
      if (UpdateCharacterViewer(0) != 0) {
        cv.body[a] = cv.face[a] = 0;
        UpdateCharacterViewer(0);
      }
      break;
    case 112:
    case 113:
    case 114:
    case 115: {
      const bool body = id < 114;
      const int32_t count = c ? static_cast<int32_t>((body ? c->bodies : c->faces).size()) : 0;
      if (count == 0) break;
      int32_t& index = body ? cv.body[a] : cv.face[a];
      Step(index, by, count);
      int tries = 0;
      // Keeps stepping until the sprite exists. After count + 1 tries it falls back to body 0 and
      // face 0, so a character with no valid sprite cannot loop forever.
      while (UpdateCharacterViewer(0) != 0) {
        if (tries++ >= count) {
          cv.body[a] = cv.face[a] = 0;
          UpdateCharacterViewer(0);
          break;
        }
        Step(index, by, count);
      }
      break;
    }
    case 116:
    case 117:
      if (p.backgrounds.empty()) break;
      Step(cv.background, by, static_cast<int32_t>(p.backgrounds.size()));
      UpdateCharacterViewer(1);
      break;
    default:
      // Axis button k selects axis k + 1. The rows are then redrawn for that axis's character.
      cv.axis = id - kHitAxis + 1;
      UpdateCharacterViewer(0);
      break;
  }
  // Mode 2 remakes the panel graphs, which is what makes the text just drawn into the panels show
  // on screen.
  UpdateCharacterViewer(2);
}

int HitTestCharacterViewer(int x, int y) {
  const ViewerPage& p = gViewerPage;
  const CharacterViewer& cv = gViewer.chars;
  int w = 0, h = 0;
  // The row height is the height of the left arrow picture, and it is the same for all four rows.
  SizeOf(cv.pictures[kCvLeft], &w, &h);
  for (int r = 0; r < 4; r++) {
    const int64_t top = int64_t{p.selY} + int64_t{p.selPitch} * r;
    if (y < top || y >= top + h) continue;
    if (x >= p.selLeftX && x < int64_t{p.selLeftX} + p.selArrowW) return kHitCharArrow + 2 * r;
    if (x >= p.selRightX && x < int64_t{p.selRightX} + p.selArrowW) return kHitCharArrow + 2 * r + 1;
  }
  if (p.axes) {
    for (int k = 0; k < 3; k++) {
      // The selected axis's button takes no clicks.
      if (k + 1 == cv.axis) continue;
      if (PointInRect(x, y, p.axisX[k], p.axisY, p.axisW, p.axisH))
        return kHitAxis + k;
    }
  }
  return 0;
}

// Standing slot j drawn with its x moved by hide progress m: at 0 at half the spacing, shifted a
// quarter screen left; at 100 where the row puts it.
void DrawViewerSlot(int j, int m) {
  const int64_t W = gGameWidth, x = gCharacterSlots[j].x;
  // Worked example: on a 1280-wide screen, a slot at x 1000 with m 0 moves to (360 * 100 / 200) +
  // 640 - 320 = 500, so it is drawn 500 to the left. With m 100 it moves by 0.
  const int64_t moved = (x - W / 2) * (m + 100) / 200 + W / 2 - W * (100 - m) / 400;
  DrawStandingSlot(j, ClampToInt(gScreenOffsetX + moved - x), gScreenOffsetY);
}

void DrawCharacterViewer() {
  const ViewerPage& p = gViewerPage;
  CharacterViewer& cv = gViewer.chars;
  ViewerScreen& v = gViewer;
  const int ox = gScreenOffsetX, oy = gScreenOffsetY;
  // Hiding or showing the controls takes 5 frames at 20 a step.
  cv.hideProgress = v.hide ? std::min(cv.hideProgress + 20, 100) : std::max(cv.hideProgress - 20, 0);
  const int m = cv.hideProgress;
  KitSetBlendMode(1, 255);
  KitDrawGraph(ox, oy, gBgGraph, 0);
  if (p.axes) {
    // Each order ends with the selected axis's slot. The veil is drawn just before that slot, so
    // the other two characters are dimmed under it and the selected one stands on top. Axis 1 is
    // slot 0, axis 2 is slot 1 and axis 3 is slot 2.
    static constexpr int kOrder[3][3] = {{2, 1, 0}, {0, 2, 1}, {0, 1, 2}};
    const int* order = kOrder[std::clamp<int32_t>(cv.axis, 1, 3) - 1];
    for (int i = 0; i < 3; i++) {
      if (i == 2) {
        // The veil fades with the controls: alpha is 255 at m 0 and 0 at m 100.
        KitSetBlendMode(1, (100 - m) * 255 / 100);
        KitDrawGraph(ox, oy, cv.graphs[kCvVeil], 1);
      }
      const int j = order[i];
      const ViewerCharacter* c = CharacterOf(j + 1);
      if (!c || IsNobody(c->name.first)) continue;
      DrawViewerSlot(j, m);
    }
  } else {
    // The single layout's character does not slide when the controls hide.
    DrawStandingSlot(0, ox, oy);
  }
  // Everything drawn from here on fades out as the controls hide.
  KitSetBlendMode(1, (100 - m) * 255 / 100);
  KitDrawGraph(p.panelX + ox, p.panelY + oy, cv.graphs[kCvPanel], 1);
  const ViewerCharacter* c = CharacterOf(std::clamp<int32_t>(cv.axis, 0, 3));
  for (int r = 0; r < 4; r++) {
    const int y = p.selY + p.selPitch * r + oy;
    KitDrawGraph(p.selNameX + ox, y, cv.graphs[kCvItem], 1);
    KitDrawGraph(p.selNameX + ox, y + p.textOffset, cv.panelGraphs[r], 1);
    // The body and face rows lose their arrows when there is nothing to choose between. The
    // character and background rows always have them.
    if (r == 1 && (!c || c->bodies.size() <= 1)) continue;
    if (r == 2 && (!c || c->faces.size() <= 1)) continue;
    const bool left = v.hovered == kHitCharArrow + 2 * r, right = v.hovered == kHitCharArrow + 2 * r + 1;
    KitDrawGraph(p.selLeftX + ox, y, cv.graphs[left ? kCvLeft + kCvOn : kCvLeft], 1);
    KitDrawGraph(p.selRightX + ox, y, cv.graphs[right ? kCvRight + kCvOn : kCvRight], 1);
  }
  const ViewerRect& hide = p.buttons[kViewerHide];
  const ViewerRect& back = p.buttons[kViewerExit];
  // The hide and back pictures are drawn at the top-left corners of the HIDE and EXIT rectangles.
  KitDrawGraph(hide.x0 + ox, hide.y0 + oy, cv.graphs[v.hovered == kHitButton + kViewerHide ? kCvHide + kCvOn : kCvHide], 1);
  KitDrawGraph(back.x0 + ox, back.y0 + oy, cv.graphs[v.hovered == kHitButton + kViewerExit ? kCvBack + kCvOn : kCvBack], 1);
  for (int k = 0; k < 3; k++) {
    // An axis button shows its "on" look while hovered or selected.
    const bool on = v.hovered == kHitAxis + k || cv.axis == k + 1;
    KitDrawGraph(p.axisX[k] + ox, p.axisY + oy, cv.graphs[(on ? kCvAxisOn : kCvAxis) + k], 1);
  }
  KitSetBlendMode(1, 255);
}

}  // namespace

// Mode 0 sets up the standing sprites and rows 0 to 2. Mode 1 sets the background row and changes
// the background. Any other mode remakes the four panel graphs. Modes 0 and 1 only draw into the
// soft panels, so a later mode-2 call is what shows their text.
int UpdateCharacterViewer(int mode) {
  CharacterViewer& cv = gViewer.chars;
  const ViewerPage& p = gViewerPage;
  if (mode == 0) {
    if (p.axes) {
      // On the axes layout, an axis set to nobody or to an unknown character stands no sprite in
      // its slot.
      gStandingCount = 3;
      for (int i = 1; i <= 3; i++) {
        const ViewerCharacter* c = CharacterOf(i);
        if (!c || IsNobody(c->name.first)) {
          gSpriteNames[i - 1].clear();
          continue;
        }
        const std::string name = SpriteNameOf(i);
        // If a sprite does not exist, it returns 1 before the standing characters or the rows
        // change, so callers can step to another choice and try again.
        if (!IsSpriteSet(name)) return 1;
        gSpriteNames[i - 1] = name;
      }
    } else {
      // A character still unknown stands nobody, as on an axis, and its row still says so.
      const ViewerCharacter* c = CharacterOf(0);
      // A missing character also gives an empty name, which stands nobody.
      const std::string name = c && IsNobody(c->name.first) ? std::string() : SpriteNameOf(0);
      if (!name.empty() && !IsSpriteSet(name)) return 1;
      gStandingCount = 1;
      gSpriteNames[0] = name;
    }
    SetupStandingCharacters(-1);
    for (int r = 0; r < 3; r++) ClearPanel(r);
    const int a = std::clamp<int32_t>(cv.axis, 0, 3);
    if (const ViewerCharacter* c = CharacterOf(a)) {
      DrawPanelText(0, c->name.first);
      // Body and face rows stay blank for nobody or an unknown character.
      if (!IsNobody(c->name.first)) {
        DrawPanelText(1, PairPart(c->bodies, cv.body[a], false));
        DrawPanelText(2, PairPart(c->faces, cv.face[a], false));
      }
    }
    return 0;
  }
  if (mode == 1) {
    ClearPanel(3);
    DrawPanelText(3, PairPart(p.backgrounds, cv.background, false));
    // The pair's first half is the row's text, and its second half is the background
    // ChangeBackground shows.
    ChangeBackground(PairPart(p.backgrounds, cv.background, true), -1);
    return 0;
  }
  for (int r = 0; r < 4; r++) RemakeGraph(cv.panels[r], cv.panelGraphs[r]);
  return 0;
}

// [SECTION] Reset for the tests

void ResetViewState() {
  gCGIndex.clear();
  sIndexPositions.clear();
  sIndexedNames = 0;
  // Value-initialising both structures puts every handle and counter back to its declared default,
  // as they are when the program loads.
  gViewer = ViewerScreen{};
  gViewerPage = ViewerPage{};
}
