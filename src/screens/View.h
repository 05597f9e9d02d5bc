// View.h -- the viewers (game mode 5): the definition text `_view` and the picture index, the
// pages (picture gallery, scene replay, list, music room) with their highlights and counters, the
// picture display of a gallery entry, the scene replay, and the character viewer.
//
// `_view` holds a common section ":VIEW_0" and pages ":VIEW_1" .. ":VIEW_9": each a header up to
// its first "}" and then its sets, each up to its own "}". Keys are the text before the first
// ":"; values are split with GetArg; numbers are read as ParseInt reads them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/Kit.h"
#include "kit/Rect.h"

inline constexpr int kViewerPages = 10;      // 0 the common section, 1..9 pages
inline constexpr int kViewerSets = 40;       // sets a page reads
inline constexpr int kViewerEntries = 50;    // entries of a set (numbers 1..50)
inline constexpr int kViewerButtons = 10;    // NEXT PREV EXIT PAUSE PLAY HIDE BTN_SP1 TR_PREV TR_NEXT -
inline constexpr int kViewerTracks = 20;     // track pictures of TRACKS
inline constexpr int kViewerFieldLimit = 500;  // picture fields 0..499 of an entry
inline constexpr int kCGIndexLimit = 16384;  // names the picture index holds (the seen bits)
inline constexpr int kCharViewerChars = 41;  // 40 of CHARA and the "なし" entry
inline constexpr int kCharViewerPairs = 30;  // bodies, faces and backgrounds a list holds

// An array of handles that hold nothing.
template <size_t N>
constexpr std::array<KitHandle, N> NoHandles() {
  std::array<KitHandle, N> a{};
  for (KitHandle& h : a) h = -1;
  return a;
}

enum ViewerPageType : int32_t {
  kViewerGallery = 0,
  kViewerReplay = 1,
  kViewerList = 2,
  kViewerMusicRoom = 3,
  kViewerCharacters = 4,
};
enum ViewerButton : int {
  kViewerNext, kViewerPrev, kViewerExit, kViewerPause, kViewerPlay, kViewerHide, kViewerSp1,
  kViewerTrackPrev, kViewerTrackNext,
};
// Entry states.
enum : int32_t { kEntryAbsent = 0, kEntryLocked = 1, kEntryPartly = 2, kEntryComplete = 3 };
// Hit ids: 1..50 entries, 51.. buttons, 60.. page tabs, 70.. set tabs, 110.. character controls.
inline constexpr int kHitButton = 51, kHitPageTab = 60, kHitSetTab = 70, kHitCharArrow = 110, kHitAxis = 118;

// A rectangle x0, y0 included, x1, y1 excluded; absent while x0 is negative.
struct ViewerRect {
  int32_t x0 = -1, y0 = 0, x1 = 0, y1 = 0;
  bool Present() const { return x0 >= 0; }
  bool Contains(int x, int y) const { return Present() && PointInCorners(x, y, x0, y0, x1, y1); }
};

struct ViewerEntry {
  int32_t state = kEntryAbsent;
  std::string text;       // gallery: the picture fields; replay: the target; list: the text
  std::string caption;    // replay caption
  std::string thumbnail;  // thumbnail picture name
  int32_t seen = 0, fields = 0;  // gallery: seen and counted pictures
};
struct ViewerSet {
  std::string pictureText;  // the set's GRA: base, highlight, optional hover
  std::array<ViewerEntry, kViewerEntries> entries;
};

using NamePair = std::pair<std::string, std::string>;  // display name, picture or sprite part
struct ViewerCharacter {
  NamePair name;  // display name, sprite prefix
  std::vector<NamePair> bodies, faces;
};

// The page read from `_view` when a page opens. Only the fields the reading resets change between
// pages; the rest (LOOP, FADETYPE, THM_SIZE, ...) stay from the page read before.
struct ViewerPage {
  int32_t number = 0;  // page open (or last open), 1..9
  int32_t type = kViewerGallery;
  int32_t setCount = 0;    // 0..40
  int32_t currentSet = 0;
  std::array<int32_t, kViewerPages> rememberedSet{};  // per page, for the program's life
  std::string pictureText;      // the header's GRA
  int32_t firstField = 0;       // 1 when the first field of a gallery entry is its thumbnail
  std::array<int32_t, kViewerEntries> slotX{}, slotY{};  // slot k-1; x negative absent
  int32_t slotW = 0, slotH = 0;
  std::array<ViewerRect, kViewerButtons> buttons;
  std::array<ViewerRect, kViewerPages> pageTabs;
  std::array<ViewerRect, kViewerSets> setTabs;
  std::array<ViewerSet, kViewerSets> sets;
  int32_t total = 0, seen = 0;  // gallery and replay pages
  KitHandle plate = -1, plate2 = -1;  // owned pictures
  KitHandle digitStrip = -1;          // PER_NUM
  KitHandle counterStrip = -1;        // SABUN_FONT
  int32_t counterType = 0, counterFontSize = 0, counterX = 0, counterY = 0;
  int32_t captionX = 0, captionY = 0;
  int32_t percentX = 0, percentY = 0, totalX = -1, totalY = -1;
  int32_t loop = 0, fadeType = 0, completionRule = 1, music = 0;
  int32_t trackX = 0, trackY = 0, trackCount = 0;
  std::array<KitHandle, kViewerTracks> trackPictures = NoHandles<kViewerTracks>();  // owned
  // Character viewer (type 4).
  std::vector<NamePair> backgrounds;
  std::vector<ViewerCharacter> characters;
  int32_t panelX = 0, panelY = 0, textOffset = 0;
  KitHandle veil = -1;  // CHR_DARK, game-screen sized
  int32_t axes = 0;     // AXIS_BTN given
  std::array<int32_t, 3> axisX{};
  int32_t axisY = 0, axisW = 0, axisH = 0;
  int32_t selLeftX = 0, selNameX = 0, selRightX = 0, selArrowW = 0, selY = 0, selPitch = 0;
};
extern ViewerPage gViewerPage;

// The picture display of a gallery entry.
struct CGDisplay {
  int32_t openCounter = 0;  // 0 closed; 1 on opening, grows to 16 while the picture grows
  int32_t entry = 0;        // slot 0..49 of the current set
  int32_t fieldIndex = 0;   // the field shown next or last
  KitHandle graph = -1;
  int32_t width = 0, height = 0;
  int32_t mark = 0;         // 0 plain, 1 up, 2 down, 3 right, 4 left, 6 framed
  int32_t mode = 0;         // 0 none, 1 own size, 2 screen width
  int32_t scrollState = 0;  // 0 not started, 1 sliding, 2 at the end
  int32_t scrollStep = 0;
  int32_t centreX = 0, centreY = 0, zoom = 0;  // framed: the point at the screen's centre, per mille
};

// Character viewer pictures: charview_left, _item, _right, _hide, _back, then their "_on" looks,
// the panel, the three axis buttons and their "_on" looks, the veil.
inline constexpr int kCharViewerPictures = 18;
enum : int { kCvLeft, kCvItem, kCvRight, kCvHide, kCvBack, kCvOn = 5, kCvPanel = 10, kCvAxis = 11,
             kCvAxisOn = 14, kCvVeil = 17 };
struct CharacterViewer {
  int32_t background = 0;  // index into the page's backgrounds
  int32_t axis = 0;        // 0 one character; 1 left, 2 centre, 3 right
  std::array<int32_t, 4> character{}, body{}, face{};  // per axis
  int32_t hideProgress = 0;  // 0..100
  std::array<KitHandle, kCharViewerPictures> pictures = NoHandles<kCharViewerPictures>();
  std::array<KitHandle, kCharViewerPictures> graphs = NoHandles<kCharViewerPictures>();
  std::array<KitHandle, 4> panels = NoHandles<4>();  // rows: character, body, face, background
  std::array<KitHandle, 4> panelGraphs = NoHandles<4>();
};

// What the viewer keeps besides the page.
struct ViewerScreen {
  std::string savedBackground;
  std::string savedScript;  // slot 0's script when the page opened
  int32_t savedPosition = 0, savedBlockDepth = 0;
  std::array<KitHandle, 3> layers{-1, -1, -1};  // base, highlight, hover
  std::array<KitHandle, 3> layerGraphs{-1, -1, -1};
  KitHandle digitGraph = -1;
  std::array<KitHandle, kViewerTracks> trackGraphs = NoHandles<kViewerTracks>();
  KitHandle captionImage = -1, captionGraph = -1;
  int32_t hovered = 0, lastHovered = 0;
  std::array<int32_t, kViewerEntries> entryCounters{};
  std::array<int32_t, kViewerButtons> buttonCounters{};
  std::array<int32_t, kViewerSets> setTabCounters{};
  std::array<int32_t, kViewerPages> pageTabCounters{};
  int32_t currentTrack = 0;
  int32_t hide = 0;
  uint32_t frames = 0;  // DrawViewer calls
  CGDisplay display;
  CharacterViewer chars;
};
extern ViewerScreen gViewer;

// [SECTION] Definitions and index

// Reads the viewer index `_VIEW` at start-up and installs the viewer's hooks.
void BuildViewerIndex();
// The position of `name` in the index (compared ignoring case), -1 when absent.
int CGIndexOf(std::string_view name);
// Sets the seen bit of a picture of the index; other names change nothing.
void MarkCGSeen(std::string_view name);
// SEENFLAG: sets (set non-zero) or clears the bits from first to last, when both are in the index
// and first comes before last; then the common data is saved.
void SetSeenRange(int set, std::string_view first, std::string_view last);
// The field with the first occurrence of each display mark removed.
std::string RemoveViewerMarks(std::string_view field);
// Reads page n from the `_view` lines in slot 1 into gViewerPage: false when ":VIEW_0" or the page
// is missing.
bool ReadViewerPage(int n);

// [SECTION] Viewer screens

// VIEWER, page tabs and EndReplay: opens page n (1..9).
void OpenViewerPage(int n);
void CloseViewer();
// Ends a scene replay and returns to the viewer page it started from.
void EndReplay();
void RenderViewerSet();
void RebuildViewerGraphics();
int HitTestViewer(int x, int y);
void HoverViewer();
void ClickViewer(int buttons);
void DrawViewer();
// A gallery, replay or music-room page with no picture open, no highlight fading and no track's
// row pulsing: the window may rest (the character viewer is not known to stand still).
bool ViewerStandsStill();
void DrawViewerNumber(int value, int digits, int x, int y);

// [SECTION] Picture display

void OpenCGDisplay(int id);
void ShowNextCGVariation();
void CloseCGDisplay();
// 0 shown, 1 not shown.
int LoadViewerCG(std::string_view name);

// [SECTION] Character viewer

// 1 when a composed sprite name is not a set of `_sprset`, else 0. mode 0 the characters, 1 the
// background, 2 the name panels' graphs.
int UpdateCharacterViewer(int mode);
