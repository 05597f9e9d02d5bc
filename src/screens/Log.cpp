// Log.cpp -- the text backlog and the page replay screens.
#include "screens/Log.h"
#include "screens/Log_state.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "archive/Picture.h"
#include "core/Global.h"
#include "core/Sjis.h"
#include "core/Sub.h"
#include "kit/Draw.h"
#include "kit/Rect.h"
#include "present/Characters.h"
#include "present/Graph.h"
#include "present/Sound.h"
#include "present/Text.h"
#include "present/Win.h"
#include "screens/System.h"

// Shared by both screens and counted from the newest end. In the text backlog, 1 puts the last row
// at the bottom and each step up shows one older row. In the page replay, 1 shows the last stored
// page and each step goes one page further back.
int gBacklogStep = 1;

namespace {

// The order indexes both gBacklogImages and sLog.graphs, so kPictureCount (8) must match the eight
// -1 entries in TextBacklog::graphs.
enum BacklogPicture { kBar, kThumb, kUp, kUpHover, kDown, kDownHover, kVoice, kVoiceHover, kPictureCount };
// Voice icon hovers are kHoverRow + the visible row (0..19), so they take 10..29 and never meet
// the bar values 0..3.
enum Hover { kHoverNone = 0, kHoverUp = 1, kHoverDown = 2, kHoverThumb = 3, kHoverRow = 10 };
constexpr int kMaxRows = 20;            // row voices the screen keeps
constexpr int kVoiceIconZoneWidth = 300;

// Returns 0 for a negative handle or when the size query returns non-zero, so a missing picture
// gives a zero-sized hit area.
int ImageWidth(int32_t image) {
  int w = 0, h = 0;
  return image >= 0 && KitGetSoftImageSize(image, &w, &h) == 0 ? w : 0;
}
int ImageHeight(int32_t image) {
  int w = 0, h = 0;
  return image >= 0 && KitGetSoftImageSize(image, &w, &h) == 0 ? h : 0;
}

// [SECTION] Text backlog state
struct TextBacklog {
  std::vector<std::string> lines;     // wrapped rows of every filed page, oldest first
  int visible = 0;                    // rows the text area shows, 0..20
  int32_t baseImage = -1, baseGraph = -1;    // "sys_bl_base" or the darkening fill
  int32_t layerImage = -1, layerGraph = -1;  // the rendered rows, transparent
  int32_t markImage = -1, markGraph = -1;    // "sys_bl_om" with BLOG_TYPE
  // One graph per BacklogPicture, remade from gBacklogImages by RebuildTextBacklogGraphics.
  std::array<int32_t, kPictureCount> graphs{-1, -1, -1, -1, -1, -1, -1, -1};
  int barWidth = 0, thumbHeight = 0, buttonHeight = 0;
  int hovered = kHoverNone;
  bool dragging = false;
  // Pixels below the track top at which the thumb is drawn; set by RenderTextBacklog.
  int thumbOffset = 0;
  // Resized to `visible` by each RenderTextBacklog, so index i is the i-th row on screen, not a
  // row of `lines`.
  std::vector<std::string> rowVoices;  // voice of each visible row, "" none
};
TextBacklog sLog;

// Capped at 1 << 24 so the int conversion and the step arithmetic below cannot overflow.
int LineCount() { return static_cast<int>(std::min<size_t>(sLog.lines.size(), 1 << 24)); }

// [SECTION] Page replay state: what the page showed when the replay opened.
struct ReplaySaved {
  uint32_t textColour = 0;
  int32_t lastSprLine = 0;
  std::string bg, namePlate, face;
  std::array<std::string, 5> sprites;
  int32_t standingCount = 0;
  std::array<int32_t, 4> zoom{};  // S150, S151, S153, S154
};
ReplaySaved sSaved;

}  // namespace

// [SECTION] Wrapping

// Rows of at most `width` bytes: a cut inside a double-byte character moves one byte back, a
// character that may not begin a row after the cut moves it two bytes on, and a line feed inside
// the piece ends the row there (the rest goes back in front of the text). A row always takes at
// least one whole character, so a width below one character still ends.
void WrapBacklogPage(std::string_view text, int width, std::vector<std::string>* rows) {
  // Works on a copy because rows are cut off its front and a line feed's remainder is pushed back
  // onto it.
  std::string rest(text);
  while (!rest.empty()) {
    size_t cut = rest.size();
    // A negative width also enters here; cut becomes 0 and is later widened to one character.
    if (width < 0 || rest.size() > static_cast<size_t>(width)) {
      cut = width > 0 ? static_cast<size_t>(width) : 0;
      // The character that holds byte cut - 1: when it starts there and has two bytes, cut before it.
      size_t i = 0;
      // Example: width 4, rest "abc" followed by a two-byte character. At i = 3 the character
      // would end at 5 > 4, so cut moves back to 3 and the row is "abc".
      while (i < cut) {
        size_t n = SjisCharLen(rest, i);
        if (i + n > cut) {
          cut = i;
          break;
        }
        i += n;
      }
      if (cut < rest.size() && SjisCharLen(rest, cut) == 2) {
        uint32_t code = static_cast<uint32_t>(static_cast<unsigned char>(rest[cut])) << 8 |
                        static_cast<unsigned char>(rest[cut + 1]);
        // A character that must not begin a row is pulled onto the end of this one. In the example
        // above, cut becomes 5, so such a row can run two bytes past width.
        if (IsNoLineStart(code & 0xFFFF)) cut += 2;
      }
      // Reached when width is 0 or below, or when the first character alone is wider than width.
      // This keeps the loop from ever taking an empty piece.
      if (cut == 0) cut = SjisCharLen(rest, 0);
    }
    std::string piece = rest.substr(0, cut);
    rest.erase(0, cut);
    // A line feed inside the piece: the row ends there, what follows it goes back in front.
    for (size_t i = 0; i < piece.size(); i += SjisCharLen(piece, i)) {
      if (piece[i] == '\n') {
        // The line feed itself is dropped. For "ab\ncd" within width, the row is "ab" and "cd"
        // returns to the front. A trailing "\n" adds no empty row.
        rest.insert(0, piece, i + 1, std::string::npos);
        piece.resize(i);
        break;
      }
    }
    rows->push_back(std::move(piece));
  }
}

const std::vector<std::string>& TextBacklogLines() { return sLog.lines; }
const std::vector<std::string>& TextBacklogRowVoices() { return sLog.rowVoices; }

// [SECTION] Text backlog

void ClearBacklog() {
  gCurrentText.clear();
  gMessageLines.clear();
  ClearBacklogPages();
}

namespace {

// The row list of every filed page, oldest first.
void BuildBacklogLines() {
  sLog.lines.clear();
  const int pitch = gWindowPitchWidth;
  // The text area's width in characters times two gives bytes, less one two-byte character.
  // Example: 600 / 24 = 25 characters → 48 bytes. A zero pitch gives width 0, so each row holds
  // one character.
  const int width = pitch > 0 ? ClampToInt(int64_t(Cfg(kC_BacklogTextW)) / pitch * 2 - 2) : 0;
  // Blank rows placed before every page, limited to 0..100.
  const int blanks = std::clamp(Cfg(kC_BacklogBlankLines), 0, 100);
  for (size_t page = 0; page < gBacklogText.size(); ++page) {
    sLog.lines.insert(sLog.lines.end(), static_cast<size_t>(blanks), std::string());
    const std::string voiceLine = page < gBacklogVoiceLines.size() ? gBacklogVoiceLines[page] : std::string();
    const size_t comma = voiceLine.find(',');
    const std::string speaker = comma == std::string::npos ? std::string() : voiceLine.substr(0, comma);
    const std::string voice = comma == std::string::npos ? voiceLine : voiceLine.substr(comma + 1);
    // The speaker row ">speaker,voices" is recognised by its '>' in RenderTextBacklog.
    // "Name,v1,v2" gives ">Name,v1,v2"; a line without a comma is taken wholly as voice, as in
    // ">,v1".
    if (!speaker.empty() || !voice.empty()) sLog.lines.push_back(">" + speaker + "," + voice);
    WrapBacklogPage(gBacklogText[page], width, &sLog.lines);
  }
}

int VisibleRows() {
  // A zero or negative line height gives no rows instead of dividing by zero.
  if (Cfg(kC_BacklogLineHeight) <= 0) return 0;
  // Example: text height 500, line height 24 → 480 / 24 = 20 rows, the most kept.
  return std::clamp((Cfg(kC_BacklogTextH) - 20) / Cfg(kC_BacklogLineHeight), 0, kMaxRows);
}

void MakeTextBacklogPictures() {
  FreeSoftImage(sLog.baseImage);
  // A non-zero fourth darkening entry makes a game-sized fill whose colour comes from the four
  // entries. Otherwise the archive picture is the base.
  if (Cfg(kC_BacklogDark + 3) != 0) {
    sLog.baseImage = KitCreateSoftImage(gGameWidth, gGameHeight);
    if (sLog.baseImage >= 0)
      KitFillSoftImage(sLog.baseImage, Cfg(kC_BacklogDark) & 255, Cfg(kC_BacklogDark + 1) & 255, Cfg(kC_BacklogDark + 2) & 255,
                       Cfg(kC_BacklogDark + 3) & 255);
  } else {
    sLog.baseImage = LoadArchiveImage("sys_bl_base");
  }
  FreeSoftImage(sLog.layerImage);
  sLog.layerImage = KitCreateSoftImage(Cfg(kC_BacklogTextW), Cfg(kC_BacklogTextH));
  FreeSoftImage(sLog.markImage);
  if (Cfg(kC_BacklogType) != 0) sLog.markImage = LoadArchiveImage("sys_bl_om");
  sLog.barWidth = ImageWidth(gBacklogImages[kBar]);
  sLog.thumbHeight = ImageHeight(gBacklogImages[kThumb]);
  // With a mark type the up and down hit boxes take the mark picture's height, otherwise the up
  // button's.
  sLog.buttonHeight = Cfg(kC_BacklogType) != 0 ? ImageHeight(sLog.markImage) : ImageHeight(gBacklogImages[kUp]);
}

// gBacklogStep is left as it is; OpenTextBacklog sets it again.
void FreeTextBacklog() {
  FreeSoftImage(sLog.baseImage);
  FreeSoftImage(sLog.layerImage);
  FreeSoftImage(sLog.markImage);
  FreeGraph(sLog.baseGraph);
  FreeGraph(sLog.layerGraph);
  FreeGraph(sLog.markGraph);
  for (int32_t& g : sLog.graphs) FreeGraph(g);
  sLog.lines.clear();
  sLog.rowVoices.clear();
  sLog.hovered = kHoverNone;
  sLog.dragging = false;
}

// Scrolls by one line: up (older) while the step stays within the lines, down while above 1.
void ScrollTextBacklog(bool up) {
  // Up stops once the step reaches the line count, down at 1. Each accepted step renders again.
  if (up ? gBacklogStep >= LineCount() : gBacklogStep <= 1) return;
  gBacklogStep += up ? 1 : -1;
  RenderTextBacklog();
}

// The thumb follows the mouse while dragged: its centre at the pointer, within the track.
void DragThumb() {
  const int track = Cfg(kC_BacklogTrackLength);
  const int lines = LineCount();
  // Nothing to drag when all lines fit or the track has no length; the latter also keeps the
  // division below from being by zero.
  if (track <= 0 || lines <= sLog.visible) return;
  // The pointer within the track, shifted so it holds the thumb's centre, then limited to
  // 0..track.
  int64_t y = int64_t(gMouseY) - Cfg(kC_BacklogBarY) - Cfg(kC_BacklogTrackTop) - sLog.thumbHeight / 2;
  y = std::clamp<int64_t>(y, 0, track);
  // Example: track 200, 50 lines, 20 visible. y = 100 gives 100·31/200 + 1 = 16; y = track gives 1
  // (newest); y = 0 gives 33.
  int64_t step = (track - y) * (lines - sLog.visible + 1) / track + 1;
  step = std::max<int64_t>(step, 1);
  if (step != gBacklogStep) {
    gBacklogStep = static_cast<int>(std::min<int64_t>(step, 1 << 24));
    RenderTextBacklog();
  }
}

}  // namespace

void OpenTextBacklog() {
  // Over another screen (the settings, the panic picture) the backlog would drop that screen
  // without its closing.
  if (gOverlayScreen != kOverlayNone) return;
  SetWindowMenuState(kMenuStateScreenOpen);
  PlaySystemSE(kSystemSEOpen);
  gOverlayScreen = kOverlayBacklog;
  gBacklogStep = 1;
  MakeTextBacklogPictures();
  sLog.visible = VisibleRows();
  sLog.hovered = kHoverNone;
  sLog.dragging = false;
  // The lines and `visible` must be set before the rebuild, whose RenderTextBacklog reads both.
  BuildBacklogLines();
  RebuildTextBacklogGraphics();
}

void RebuildTextBacklogGraphics() {
  // The guard keeps a graphics rebuild during another screen from making the backlog's graphs.
  if (gOverlayScreen != kOverlayBacklog) return;
  RemakeGraph(sLog.baseImage, sLog.baseGraph);
  RemakeGraph(sLog.markImage, sLog.markGraph);
  for (int i = 0; i < kPictureCount; ++i) RemakeGraph(gBacklogImages[i], sLog.graphs[i]);
  RenderTextBacklog();
}

void RenderTextBacklog() {
  if (sLog.layerImage >= 0) KitFillSoftImage(sLog.layerImage, 0, 0, 0, 0);
  const int lines = LineCount();
  // Example: 50 lines, 20 visible, step 1 → first = 30, showing rows 30..49; step 5 → first = 26.
  // The result is never below 0.
  const int first = std::max(0, lines + 1 - sLog.visible - gBacklogStep);
  const uint32_t colour = static_cast<uint32_t>(gSystemVars[kS_ColourBacklog]);
  const int pitch = Cfg(kC_Pitch);
  sLog.rowVoices.assign(static_cast<size_t>(sLog.visible), std::string());
  // Voices are handed out only from a speaker row seen in this pass. If that row has scrolled
  // above the top, the rows below it get no icon.
  std::vector<std::string> pending;  // further voices of the last speaker row, one per row
  size_t nextPending = 0;
  for (int i = 0; i < sLog.visible && first + i < lines; ++i) {
    const std::string& line = sLog.lines[static_cast<size_t>(first + i)];
    const int y = ClampToInt(int64_t(i) * Cfg(kC_BacklogLineHeight));
    std::string shown = line;
    // Only the speaker name is shown. Its voices go one per row, starting with the speaker row
    // itself: ">Name,v1,v2" gives "Name" with v1, and the next row v2.
    if (!line.empty() && line[0] == '>') {
      const size_t comma = line.find(',');
      shown = line.substr(1, comma == std::string::npos ? std::string::npos : comma - 1);
      pending.clear();
      nextPending = 0;
      if (comma != std::string::npos) {
        std::string voices = line.substr(comma + 1);
        size_t start = 0;
        for (;;) {
          size_t end = voices.find(',', start);
          pending.push_back(voices.substr(start, end == std::string::npos ? std::string::npos : end - start));
          if (end == std::string::npos) break;
          start = end + 1;
        }
      }
    }
    if (nextPending < pending.size()) sLog.rowVoices[static_cast<size_t>(i)] = pending[nextPending++];
    if (!shown.empty() && sLog.layerImage >= 0) DrawTextToSoftImageColoured(shown, 0, y, colour, sLog.layerImage, pitch);
  }
  const int track = Cfg(kC_BacklogTrackLength) - Cfg(kC_BacklogTrackTop);
  // Scaled by first: first = 0 (oldest at the top) puts the thumb at the track top, and first =
  // lines - visible (step 1) puts it a full track below.
  sLog.thumbOffset =
      lines > sLog.visible ? ClampToInt(int64_t(track) * first / (lines - sLog.visible)) : 0;
  RemakeGraph(sLog.layerImage, sLog.layerGraph);
}

void DrawTextBacklog() {
  const int64_t ox = gScreenOffsetX, oy = gScreenOffsetY;
  auto draw = [](int64_t x, int64_t y, int32_t graph) {
    if (graph >= 0) KitDrawGraph(ClampToInt(x), ClampToInt(y), graph, 1);
  };
  KitSetBlendMode(1, 255);
  draw(ox, oy, sLog.baseGraph);
  const int64_t bx = ox + Cfg(kC_BacklogBarX), by = oy + Cfg(kC_BacklogBarY);
  draw(bx, by, sLog.graphs[kBar]);
  const int64_t buttonX = bx + Cfg(kC_BacklogButtonX);
  // Type 1 draws only the mark, and only on the hovered button, 2 px up and left of it. Otherwise
  // both buttons always show, in their hover picture when hovered.
  if (Cfg(kC_BacklogType) == 1) {
    if (sLog.hovered == kHoverUp) draw(buttonX - 2, by + Cfg(kC_BacklogUpY) - 2, sLog.markGraph);
    if (sLog.hovered == kHoverDown) draw(buttonX - 2, by + Cfg(kC_BacklogDownY) - 2, sLog.markGraph);
  } else {
    draw(buttonX, by + Cfg(kC_BacklogUpY), sLog.graphs[sLog.hovered == kHoverUp ? kUpHover : kUp]);
    draw(buttonX, by + Cfg(kC_BacklogDownY), sLog.graphs[sLog.hovered == kHoverDown ? kDownHover : kDown]);
  }
  draw(bx + Cfg(kC_BacklogThumbX), by + Cfg(kC_BacklogTrackTop) + sLog.thumbOffset, sLog.graphs[kThumb]);
  draw(ox + Cfg(kC_BacklogTextX), oy + Cfg(kC_BacklogTextY), sLog.layerGraph);
  // Each row that holds a voice gets an icon at that row's height.
  for (size_t i = 0; i < sLog.rowVoices.size(); ++i) {
    if (sLog.rowVoices[i].empty()) continue;
    const bool hovered = sLog.hovered == kHoverRow + static_cast<int>(i);
    draw(ox + Cfg(kC_BacklogVoiceIconX), oy + Cfg(kC_BacklogTextY) + int64_t(Cfg(kC_BacklogLineHeight)) * int64_t(i),
         sLog.graphs[hovered ? kVoiceHover : kVoice]);
  }
}

void HoverTextBacklog() {
  // While dragging, pointer movement moves the thumb and the hover state stays as it was.
  if (sLog.dragging) {
    DragThumb();
    return;
  }
  const int x = gMouseX, y = gMouseY;
  int hovered = kHoverNone;
  const int64_t bx = Cfg(kC_BacklogBarX), by = Cfg(kC_BacklogBarY);
  if (x >= bx && x < bx + sLog.barWidth) {
    // The thumb zone spans the whole track, from its top to its length plus the thumb's height. It
    // is tested before the buttons, so it wins where they overlap.
    const int64_t thumbTop = by + Cfg(kC_BacklogTrackTop), thumbBottom = by + Cfg(kC_BacklogTrackLength) + sLog.thumbHeight;
    if (y >= thumbTop && y < thumbBottom)
      hovered = kHoverThumb;
    else if (PointInRect(x, y, bx, by + Cfg(kC_BacklogUpY), sLog.barWidth, sLog.buttonHeight))
      hovered = kHoverUp;
    else if (PointInRect(x, y, bx, by + Cfg(kC_BacklogDownY), sLog.barWidth, sLog.buttonHeight))
      hovered = kHoverDown;
  }
  // Voice icons are tested only when the pointer is on no bar element. Each zone is 300 px wide
  // from the icon's x.
  for (size_t i = 0; hovered == kHoverNone && i < sLog.rowVoices.size(); ++i) {
    if (sLog.rowVoices[i].empty()) continue;
    if (PointInRect(x, y, Cfg(kC_BacklogVoiceIconX), Cfg(kC_BacklogTextY) + int64_t(Cfg(kC_BacklogLineHeight)) * int64_t(i),
               kVoiceIconZoneWidth, Cfg(kC_BacklogLineHeight)))
      hovered = kHoverRow + static_cast<int>(i);
  }
  sLog.hovered = hovered;
}

void ClickTextBacklog(int buttons) {
  if (buttons & 2) {
    CloseTextBacklog();
    return;
  }
  if (!(buttons & 1)) return;
  // Hover is worked out again first, so a press without earlier movement still hits what lies
  // under the pointer.
  HoverTextBacklog();
  // The up and down buttons do nothing here; TextBacklogTick scrolls them while the left button
  // stays held.
  if (sLog.hovered >= kHoverRow) {
    size_t row = static_cast<size_t>(sLog.hovered - kHoverRow);
    if (row < sLog.rowVoices.size()) PlayVoice(sLog.rowVoices[row]);
  } else if (sLog.hovered == kHoverThumb && Cfg(kC_BacklogTrackLength) > 0) {
    sLog.dragging = true;
    // The drag starts with a jump that puts the thumb under the pointer.
    DragThumb();
  }
}

void ReleaseTextBacklogDrag() { sLog.dragging = false; }

void TextBacklogWheel() {
  // A positive wheel delta scrolls one line toward older rows.
  if (gWheelDelta != 0) ScrollTextBacklog(gWheelDelta > 0);
}

void TextBacklogTick() {
  // A held left button repeats the hovered scroll button once per tick, but not during a drag.
  if (gOverlayScreen != kOverlayBacklog || !(gMouseButtons & 1) || sLog.dragging) return;
  if (sLog.hovered == kHoverUp) ScrollTextBacklog(true);
  if (sLog.hovered == kHoverDown) ScrollTextBacklog(false);
}

void CloseTextBacklog() {
  PlaySystemSE(kSystemSEClose);
  FreeTextBacklog();
  // gBacklogStep is left set; both screens set it again on opening.
  gSkipMode = 0;
  gOverlayScreen = kOverlayNone;
  SetWindowMenuState(kMenuStateNormal);
}

// [SECTION] Page replay

namespace {

// A stored page's lines: split at LF, a last part only when it is not empty.
std::vector<std::string> SplitLines(const std::string& text) {
  // "a\nb\n" gives {"a","b"}, "a\n\nb" keeps the empty middle line, and "" gives nothing.
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

int StoredPages() { return static_cast<int>(std::min<size_t>(gBacklogText.size(), 1 << 24)); }

// The fields of a stored line split at ",".
std::vector<std::string> SplitFields(const std::string& line) {
  // Always returns at least one field: "" gives {""}. That is why callers can read f[0] without a
  // size check.
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(',', start);
    fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

void SetStandingNames(const std::array<std::string, 5>& names, int count) {
  for (size_t i = 0; i < names.size(); ++i) gSpriteNames[i] = names[i];
  gStandingCount = count;
}

// The background line of a stored page: the zoom it had, then the picture.
void ReplayBackground(const std::string& line) {
  const std::vector<std::string> f = SplitFields(line);
  // Example: "bg01,2,100,50" gives zoom 2, then 100 and 50 into the fourth and fifth zoom entries.
  // The third entry is never written.
  const int32_t zoom = f.size() > 1 ? ParseInt(f[1]) : 0;
  int32_t* s = &gSystemVars[kS_BgZoom];
  if (zoom != 0) {
    // A zero zoom state becomes 1; a state already non-zero is kept.
    if (s[0] == 0) s[0] = 1;
    s[1] = zoom;
    s[3] = f.size() > 2 ? ParseInt(f[2]) : 0;
    s[4] = f.size() > 3 ? ParseInt(f[3]) : 0;
  } else if (s[0] != 0) {
    s[0] = 3;  // the running zoom ends
  }
  ChangeBackground(f[0], 4);
}

// The sprite line of a stored page: up to five names, and the SPR source line (a field that
// starts with a digit), then the row set up again.
void ReplaySprites(const std::string& line) {
  std::array<std::string, 5> names;
  int count = 0;
  if (!line.empty()) {
    for (const std::string& field : SplitFields(line)) {
      if (!field.empty() && field[0] >= '0' && field[0] <= '9') {
        gLastSprSourceLine = ParseInt(field);
      } else if (count < 5) {
        names[static_cast<size_t>(count++)] = field;
      }
    }
  }
  SetStandingNames(names, count);
  SetupStandingCharacters(4);
}

}  // namespace

void OpenPageReplayBacklog() {
  // Opens only in the message to click-map game modes.
  if (gGameMode < kModeMessage || gGameMode > kModeClickMap) return;
  if (gOverlayScreen != kOverlayNone) return;  // as the text backlog
  // Everything saved here is what ShowBacklogPage(true) and ClosePageReplayBacklog put back. The
  // third zoom entry is not saved.
  sSaved.textColour = gCurrentTextColour;
  sSaved.lastSprLine = gLastSprSourceLine;
  sSaved.bg = gBgName;
  sSaved.namePlate = gNamePlateText;
  sSaved.face = gFaceName;
  for (size_t i = 0; i < sSaved.sprites.size(); ++i) sSaved.sprites[i] = gSpriteNames[i];
  sSaved.standingCount = gStandingCount;
  sSaved.zoom = {gSystemVars[kS_BgZoom], gSystemVars[kS_BgZoom + 1], gSystemVars[kS_BgZoom + 3],
                 gSystemVars[kS_BgZoom + 4]};
  SetWindowMenuState(kMenuStateScreenOpen);
  ShowRestAtOnce();
  gOverlayScreen = kOverlayPageReplay;
  SetFaceGraphic("", -1);  // hidden while the replay runs; the text takes its full width
  gBacklogStep = 1;
  gSystemVars[kS_WindowShown] = 1;
  // Starts at the newest stored page.
  ShowBacklogPage(false);
}

void ShowBacklogPage(bool restoreCurrent) {
  // Step 1 is the last page. A negative index (no pages) returns before either branch, so the
  // restore branch is skipped too.
  const int idx = StoredPages() - gBacklogStep;
  if (idx < 0) return;
  const size_t page = static_cast<size_t>(idx);
  const uint32_t replayColour = static_cast<uint32_t>(gSystemVars[kS_ColourBacklog + 1]);
  // Text.
  if (restoreCurrent) {
    RenderMessageInstantly(sSaved.textColour, gMessageLines);
  } else {
    std::vector<std::string> lines = SplitLines(gBacklogText[page]);
    RenderMessageInstantly(replayColour, lines);
  }
  // Scene.
  const bool stored = page < gBacklogBgLines.size();
  if (restoreCurrent) {
    int32_t* s = &gSystemVars[kS_BgZoom];
    // The zoom state is brought back to running or stopped as it was at opening, the way
    // ReplayBackground starts or ends it.
    const bool zoomNow = s[0] != 0, zoomThen = sSaved.zoom[0] != 0;
    if (zoomNow && !zoomThen) s[0] = 3;
    if (!zoomNow && zoomThen) s[0] = 1;
    s[1] = sSaved.zoom[1];
    s[3] = sSaved.zoom[2];
    s[4] = sSaved.zoom[3];
    ChangeBackground(sSaved.bg, 4);
    SetStandingNames(sSaved.sprites, sSaved.standingCount);
    SetupStandingCharacters(4);
  } else if (stored) {
    ReplayBackground(gBacklogBgLines[page]);
    ReplaySprites(page < gBacklogSpriteLines.size() ? gBacklogSpriteLines[page] : std::string());
  }
  // Name and voice.
  if (restoreCurrent) {
    SetNamePlate(sSaved.namePlate, sSaved.textColour);
    gNamePlateText = sSaved.namePlate;
  } else if (stored) {
    const std::vector<std::string> f =
        SplitFields(page < gBacklogVoiceLines.size() ? gBacklogVoiceLines[page] : std::string());
    // Only the first voice after the speaker plays: "Name,v1,v2" plays v1.
    if (f.size() > 1 && !f[1].empty()) PlayVoice(f[1]);
    SetNamePlate(f[0], replayColour);
  }
}

void ClosePageReplayBacklog() {
  // The names and background are set again before the restore. The face comes back only if one
  // showed at opening.
  SetStandingNames(sSaved.sprites, sSaved.standingCount);
  gBgName = sSaved.bg;
  if (!sSaved.face.empty()) SetFaceGraphic(sSaved.face, -1);
  ShowBacklogPage(true);
  gOverlayScreen = kOverlayNone;
  gSkipMode = 0;
  SetWindowMenuState(kMenuStateNormal);
  // Set after the restore because replayed sprite lines may have overwritten it.
  gLastSprSourceLine = sSaved.lastSprLine;
}

void PageReplayWheel() {
  if (gWheelDelta > 0) {
    // Goes one page older only while an older page exists.
    if (StoredPages() - gBacklogStep > 0) {
      ++gBacklogStep;
      ShowBacklogPage(false);
    }
  } else if (gWheelDelta < 0) {
    // Wheel down acts as a left click: one page newer, or closing at the newest.
    PageReplayClick(1);
  }
}

void PageReplayClick(int buttons) {
  if (buttons & 2) {
    ClosePageReplayBacklog();
  } else if (buttons & 1) {
    // A left click at the newest page closes the replay.
    if (gBacklogStep <= 1) {
      ClosePageReplayBacklog();
    } else {
      --gBacklogStep;
      ShowBacklogPage(false);
    }
  }
}

// [SECTION] Reset for the tests

void ResetLogState() {
  // Puts fresh state in place without freeing the images and graphs the old state held.
  sLog = TextBacklog{};
  sSaved = ReplaySaved{};
  gBacklogStep = 1;
}
