// Config.cpp -- the settings screen (overlay 4) and its font chooser.
#include "screens/Config.h"
#include "screens/Config_state.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "archive/Picture.h"
#include "core/ConfigFile.h"
#include "core/Sub.h"
#include "present/Debug.h"
#include "core/Global.h"
#include "core/Sjis.h"
#include "kit/Draw.h"
#include "kit/Rect.h"
#include "kit/Registry.h"
#include "present/Graph.h"
#include "present/Sound.h"
#include "present/Text.h"
#include "present/Win.h"
#include "screens/Save.h"
#include "screens/SaveScreen.h"
#include "screens/System.h"

// Hot item number plus one, so 0 means no item under the mouse; readers subtract one before using
// it as an index.
int32_t gConfigHotItem = 0;
// The part of the hot item under the mouse: 0 its body, 1 its minus arrow, 2 its plus arrow.
// SliderValueAtMouse reads this to step a slider instead of placing it.
int32_t gConfigArrowPart = 0;
// Frames left during which hit tests and clicks are ignored. A screen-mode click sets it,
// ConfigTick counts it down, and ConfigStandsStill is false while it is above 0.
int32_t gConfigClickLock = 0;
// Non-zero while the character page is shown. It picks the sys_pv pictures over the sys_cfg ones
// and narrows hit testing and drawing to the character items.
int32_t gConfigPage2 = 0;
// The settings as they stood at opening. A cancel copies them back over gSettings.
std::array<int32_t, 100> gConfigSnapshot{};
static int32_t sConfigSnapshotScreenMode = 0;  // the screen mode at opening
// Font chooser flag, then the chosen index into gInstalledJapaneseFonts (-1 when the current glyph
// font is not listed), then the shown page of 48 fonts.
int32_t gFontChooserOpen = 0;
int32_t gFontChooserChosen = -1;
int32_t gFontChooserPage = 0;

namespace {

// [SECTION] Item numbers and configuration indices

constexpr int kItemVoiceTest = 28;
constexpr int kItemFont = 30;
constexpr int kItemOk = 64;
constexpr int kItemCancel = 65;
constexpr int kItemDefaults = 66;
constexpr int kItemTitle = 67;
constexpr int kItemExit = 68;
constexpr int kItemAutoSlider = 71;
constexpr int kItemTextSlider = 81;
constexpr int kItemSample = 82;
constexpr int kItemRecolour = 83;
constexpr int kItemEffectTest = 87;
constexpr int kItemLoopTest = 88;
constexpr int kItemLastCharMute = 227;
constexpr int kCharacters = 32;
// Ten frames of ignored input follow a screen-mode change.
constexpr int kClickLockFrames = 10;
// One arrow click moves a slider by 16, kept within 0..255.
constexpr int kSliderStep = 16;

// Unchecked index into the item table; callers check it first with Present.
const ConfigItem& Item(int i) { return gConfigItemTable[static_cast<size_t>(i)]; }
// An item exists only inside the table and with a non-zero kind; kind 2 also gives it slider
// arrows.
bool Present(int i) { return i >= 0 && i < kConfigItemCount && Item(i).kind != 0; }

// [SECTION] The item table
// Every item's control in one table: what a click does and when the item is drawn selected.
enum class Control : uint8_t {
  kScreenMode,  // ChangeScreenMode(item); selected when it is the current mode
  kChoice,      // G := item - first; selected when item = first + G
  kToggleOff,   // G(g + item - first) toggled; selected while it is 0
  kToggleOn,    // G toggled; selected while it is not 0
  kGroupChoice, // items 48-63: four choices of G86..G89
  kSlider,      // G(g + item - first) := the slider value
  kAction,      // the item's own effect (see ClickItem)
  kCharMute,    // items 164-227
};
// Items first..last share one control. For toggles and sliders, item first + k works on setting g
// + k; for choices, the offset k is the value written to g.
struct ItemRow {
  int first, last;
  Control control;
  int g;  // the setting of `first`
};
// RowOf scans these rows in order and takes the first that holds the item. An item in no row has
// no control: Selected is false and ClickItem does nothing beyond its click sound.
constexpr ItemRow kItemRows[] = {
    {0, 2, Control::kScreenMode, 0},
    {3, 4, Control::kChoice, kG_InstantText},
    {5, 6, Control::kChoice, kG_NoTransitions},
    {7, 8, Control::kChoice, kG_KeepVoiceOnClick},
    {9, 10, Control::kChoice, kG_SmallImageCache},
    {11, 13, Control::kChoice, kG_SkipMode},
    {14, 18, Control::kChoice, kG_RightClick},
    {19, 22, Control::kToggleOff, kG_MusicOff},
    {23, 27, Control::kSlider, kG_Master},
    {28, 28, Control::kAction, 0},
    {29, 29, Control::kSlider, kG_WindowOpacity},
    {30, 30, Control::kAction, 0},
    {31, 31, Control::kToggleOn, kG_ScreenFlag68},
    {32, 47, Control::kToggleOff, kG_VoiceKeyMutes},
    {48, 63, Control::kGroupChoice, kG_Mirrors},
    {64, 70, Control::kAction, 0},
    {71, 71, Control::kSlider, kG_AutoSpeed},
    {72, 72, Control::kToggleOff, kG_SkipSecondVoiceDir},
    {73, 74, Control::kChoice, kG_ReadTextColour},
    {75, 76, Control::kChoice, kG_KeepSkipping},
    {77, 78, Control::kChoice, kG_WheelBacklog},
    {79, 80, Control::kChoice, kG_SoundGlobal},
    {81, 81, Control::kSlider, kG_TextSpeed},
    {82, 83, Control::kAction, 0},
    {84, 84, Control::kSlider, kG_WindowRed},
    {85, 85, Control::kSlider, kG_WindowGreen},
    {86, 86, Control::kSlider, kG_WindowBlue},
    {87, 89, Control::kAction, 0},
    {90, 94, Control::kChoice, kG_TextSpeed},
    {95, 99, Control::kChoice, kG_AutoSpeed},
    {100, 131, Control::kSlider, kG_CharVolumes},
    {132, 163, Control::kAction, 0},
    {164, 227, Control::kCharMute, kG_CharMutes},
    {228, 229, Control::kChoice, kG_MouseToChoice},
};

// Linear scan over the item rows; null when no row covers the item.
const ItemRow* RowOf(int item) {
  for (const ItemRow& r : kItemRows)
    if (item >= r.first && item <= r.last) return &r;
  return nullptr;
}

// The setting a slider item moves, -1 when the item is no slider.
int SliderSetting(int item) {
  const ItemRow* r = RowOf(item);
  return r != nullptr && r->control == Control::kSlider ? r->g + item - r->first : -1;
}

// Examples: item 12 is lit while G(kG_SkipMode) is 1. Group item 53 (k = 5) is lit while
// G(kG_Mirrors + 1) is 1. Mute item 167 (k = 3) is lit while bit 1 of G(kG_CharMutes) is set.
bool Selected(int item) {
  const ItemRow* r = RowOf(item);
  if (r == nullptr) return false;
  const int k = item - r->first;
  switch (r->control) {
    case Control::kScreenMode: return item == gScreenMode;
    // Widened to 64 bits so that first + G cannot overflow for any setting value.
    case Control::kChoice: return int64_t(item) == int64_t(r->first) + G(r->g);
    case Control::kToggleOff: return G(r->g + k) == 0;
    case Control::kToggleOn: return G(r->g + k) != 0;
    case Control::kGroupChoice: return int64_t(k % 4) == G(r->g + k / 4);
    // Each character owns a pair of mute items. The even one is lit while the character's bit is
    // clear, the odd one while it is set.
    case Control::kCharMute: return (k & 1) == ((static_cast<uint32_t>(G(r->g)) >> (k / 2)) & 1);
    default: return false;
  }
}

// [SECTION] Pictures

enum Picture { kBase, kSelectedLook, kKnob, kHoverLook, kSample, kMark, kPictureCount = kMark + 10 };
// Soft images are kept beside their graphs, so MakeGraphs can make every graph again after a
// drawable is lost. A handle of -1 means none.
struct ScreenPictures {
  std::array<KitHandle, kPictureCount> image{};
  std::array<KitHandle, kPictureCount> graph{};
  bool hoverMissing = true;  // the hover look is the selected one at half opacity
  int knobWidth = 0;
  KitHandle textLayerGraph = -1;  // the text layer as it was at opening, for the sample
};
// Every handle starts at -1, so the first Free calls find nothing to free.
ScreenPictures sPics = [] {
  ScreenPictures p;
  p.image.fill(-1);
  p.graph.fill(-1);
  return p;
}();

// Reloads only the page-dependent pictures (base, selected and hover looks) and frees their
// graphs. The caller must then run MakeGraphs, as SetPage does, or those looks stay undrawn.
void LoadPagePictures() {
  for (Picture p : {kBase, kSelectedLook, kHoverLook}) {
    FreeSoftImage(sPics.image[p]);
    FreeGraph(sPics.graph[p]);
  }
  const bool page2 = gConfigPage2 != 0;
  sPics.image[kBase] = LoadArchiveImage(page2 ? "sys_pv1" : "sys_cfg1");
  sPics.image[kSelectedLook] = LoadArchiveImage(page2 ? "sys_pv2" : "sys_cfg2");
  sPics.image[kHoverLook] = LoadArchiveImage(page2 ? "sys_pv4" : "sys_cfg4");
  // With no hover picture, DrawConfigItemHot draws the selected look at half opacity instead.
  sPics.hoverMissing = sPics.image[kHoverLook] < 0;
}

// Opening always starts on page 1, so the page pictures load as sys_cfg1, 2 and 4.
void LoadPictures() {
  gConfigPage2 = 0;
  LoadPagePictures();
  FreeSoftImage(sPics.image[kKnob]);
  sPics.image[kKnob] = LoadArchiveImage("sys_cfg3");
  FreeSoftImage(sPics.image[kSample]);
  sPics.image[kSample] = LoadArchiveImage("sys_cfg_sample");
  for (int m = 0; m < 10; ++m) {
    char name[16];
    std::snprintf(name, sizeof name, "CFG_OM%d", m + 1);
    FreeSoftImage(sPics.image[kMark + m]);
    sPics.image[kMark + m] = LoadArchiveImage(name);
  }
  int w = 0, h = 0;
  // The knob width is 0 when its picture is missing, which lets the knob reach the slider's full
  // span.
  sPics.knobWidth = KitGetSoftImageSize(sPics.image[kKnob], &w, &h) == 0 ? w : 0;
}

// Besides the picture graphs, this takes a fresh graph of the text layer as it stands now. Opening
// calls it before any change, so the sample shows the story's text from that moment.
void MakeGraphs() {
  for (int p = 0; p < kPictureCount; ++p) RemakeGraph(sPics.image[p], sPics.graph[p]);
  FreeGraph(sPics.textLayerGraph);
  if (gTextLayerImage >= 0) sPics.textLayerGraph = KitGraphFromSoftImage(gTextLayerImage);
}

// Also drops the text-layer copy and the knob width, so a later open measures again.
void FreePictures() {
  for (int p = 0; p < kPictureCount; ++p) {
    FreeSoftImage(sPics.image[p]);
    FreeGraph(sPics.graph[p]);
  }
  FreeGraph(sPics.textLayerGraph);
  sPics.knobWidth = 0;
}

// [SECTION] Font chooser state

enum ChooserZone : int {
  // Header zones 0..6 follow the label order and the edges in ChooserZoneAt. A font row's zone is
  // 100 plus its place on the page.
  kZoneNone = -1, kZoneBold, kZoneNormal, kZoneLarge, kZoneSmall, kZoneApply, kZonePrev, kZoneNext,
  kZoneFont = 100,  // + the font's place on the page
};
// Sixteen fonts per column and three columns give 48 per page. Columns are 200 wide, rows 20 tall,
// below a 32-pixel header.
constexpr int kFontsPerColumn = 16, kFontsPerPage = 48, kColumnWidth = 200, kRowHeight = 20, kHeader = 32;
// The bold flag, size adjustment and glyph size at opening, put back when the chooser closes
// without Apply, plus the chooser's rendered text.
struct ChooserState {
  int hot = kZoneNone;
  int32_t savedBold = 0, savedAdjust = 0, savedGlyphSize = 0;
  KitHandle textImage = -1, textGraph = -1;
};
ChooserState sChooser;

// Besides freeing the text image and graph, this marks the chooser closed and clears its hot zone.
void FreeChooser() {
  FreeSoftImage(sChooser.textImage);
  FreeGraph(sChooser.textGraph);
  gFontChooserOpen = 0;
  sChooser.hot = kZoneNone;
}

// [SECTION] Sounds, window and fonts

void PlayTestVoice(int character) {
  // The test voice is the character's prefix with "_TEST" appended; character indices come from
  // callers within 0..31.
  const std::string& prefix = gVoiceFilterPrefixes[static_cast<size_t>(character)];
  PlayVoice(prefix + "_TEST");
}

// The glyph font as the screen found it: a cancel puts back an atlas applied since.
struct FontAtOpening {
  // Name and size of the glyph font at opening; a cancel restores them whether or not they were
  // applied.
  std::string name;
  int32_t size = 0;
  bool applied = false;  // the atlas was built again while the screen was open
  // FONT_NAME and FONT_ADJ as they stood in the registry; absent reads as "" and 0 at start-up.
  std::string registryName, registryAdjust = "0";
};
FontAtOpening sFontAtOpening;

// The atlas is built one size larger when the glyph font is the one named in the comparison. Every
// other font is built at gGlyphFontSize.
void BuildAtlasInGlyphFont() {
  const int adjust = gGlyphFontName == Utf8ToSjis("メイリオ") ? 1 : 0;
  SetGlyphAtlasFont(gGlyphFontName, gGlyphFontSize + adjust, gFontPrimitive);
  BuildGlyphAtlas();
}

// The glyph atlas in gGlyphFontName at gGlyphFontSize, and the choice kept for the next start
// (which sizes the atlas from FONT_ADJ before the common data is read).
void ApplyGlyphFont() {
  // Marks the font applied, so a cancel knows to rebuild the atlas and put the registry back.
  BuildAtlasInGlyphFont();
  sFontAtOpening.applied = true;
  RegistryWriteString(RegistryKeyOfGame(), gRegistrySection, "FONT_NAME", gGlyphFontName);
  RegistryWriteInt(RegistryKeyOfGame(), gRegistrySection, "FONT_ADJ", G(kG_GlyphSizeAdjust));
}

// Starts from a fresh record, clearing applied. A registry value that cannot be read keeps its
// default, "" or "0".
void RememberFontAtOpening() {
  FontAtOpening& f = sFontAtOpening;
  f = FontAtOpening{};
  f.name = gGlyphFontName;
  f.size = gGlyphFontSize;
  RegistryReadString(RegistryKeyOfGame(), gRegistrySection, "FONT_NAME", &f.registryName);
  RegistryReadString(RegistryKeyOfGame(), gRegistrySection, "FONT_ADJ", &f.registryAdjust);
}

// After a cancel has put G52 and G53 back: the font, its size and the atlas as at opening, and
// the registry as it was.
void RestoreFontAtOpening() {
  FontAtOpening& f = sFontAtOpening;
  gGlyphFontName = f.name;
  gGlyphFontSize = f.size;
  // With nothing applied, the atlas still matches the restored name and size, so no rebuild or
  // registry write is needed.
  if (!f.applied) return;
  BuildAtlasInGlyphFont();
  RegistryWriteString(RegistryKeyOfGame(), gRegistrySection, "FONT_NAME", f.registryName);
  RegistryWriteString(RegistryKeyOfGame(), gRegistrySection, "FONT_ADJ", f.registryAdjust);
  f.applied = false;
}

// Every character that follows character c (c != 0) gets the same volume or mute bit.
void SetCharacterVolume(int c, int value, bool withFollowers) {
  // Character 0 never passes its value on. For any other c, every character whose voice filter
  // group is c takes the same volume.
  G(kG_CharVolumes + c) = value;
  if (!withFollowers || c == 0) return;
  for (int n = 0; n < kCharacters; ++n)
    if (VoiceFilterGroup(n) == c) G(kG_CharVolumes + n) = value;
}
// Character n's mute is bit n of G(kG_CharMutes); the 32 characters fill the 32 bits. Followers
// are found the same way as for volumes.
void SetCharacterMute(int c, bool muted) {
  auto set = [muted](int n) {
    const uint32_t bit = 1u << n;
    uint32_t bits = static_cast<uint32_t>(G(kG_CharMutes));
    bits = muted ? bits | bit : bits & ~bit;
    G(kG_CharMutes) = static_cast<int32_t>(bits);
  };
  set(c);
  if (c == 0) return;
  for (int n = 0; n < kCharacters; ++n)
    if (VoiceFilterGroup(n) == c) set(n);
}

// The slider `item` set from the mouse; the window picture follows its colour sliders.
void MoveSlider(int item, bool withFollowers) {
  // Items that are not sliders leave every setting untouched.
  const int g = SliderSetting(item);
  if (g < 0) return;
  const int value = SliderValueAtMouse(item, G(g));
  // Character sliders go through SetCharacterVolume, so only a click (withFollowers true) spreads
  // the value to followers; a drag sets one character.
  if (item >= kItemFilterSlider && item < kItemFilterSlider + kCharacters)
    SetCharacterVolume(item - kItemFilterSlider, value, withFollowers);
  else
    G(g) = value;
  // Items 84..86 are the red, green and blue sliders, and the window picture is reloaded in the
  // new colour at once.
  if (item >= 84 && item <= 86) LoadWindowImage(1);
  ApplySoundVolumes();
}

// [SECTION] Drawing helpers

void DrawRegion(int item, KitHandle graph) {
  // Copies the item's rectangle from the same place in the given graph, so the look pictures must
  // be laid out like the screen.
  if (!Present(item) || graph < 0) return;
  const ConfigItem& it = Item(item);
  KitDrawGraphRegion(ClampToInt(int64_t(gScreenOffsetX) + it.x0), ClampToInt(int64_t(gScreenOffsetY) + it.y0), it.x0,
                     it.y0, ClampToInt(int64_t(it.x1) - it.x0), ClampToInt(int64_t(it.y1) - it.y0), graph, 1, 0);
}

void DrawConfigItem(int item) { DrawRegion(item, sPics.graph[kSelectedLook]); }

// Blend mode 1 at 128 gives the half-opacity fallback; it is reset to 255 so later drawing is
// unaffected.
void DrawConfigItemHot(int item) {
  if (sPics.hoverMissing) {
    KitSetBlendMode(1, 128);
    DrawRegion(item, sPics.graph[kSelectedLook]);
    KitSetBlendMode(1, 255);
  } else {
    DrawRegion(item, sPics.graph[kHoverLook]);
  }
}

// Two slider styles. With kC_VolumeKnob non-zero, a bar of the selected look is filled from the
// left; otherwise a knob picture is placed along the span.
void DrawConfigSlider(int item, int value) {
  if (!Present(item)) return;
  const ConfigItem& it = Item(item);
  const int64_t v = std::clamp(value, 0, 255);
  const int64_t span = int64_t(it.x1) - it.x0;
  const int64_t k = Cfg(kC_VolumeKnob);
  if (k != 0) {
    // width = k x ((v x (x1 - x0) / 256) / k): whole steps of k, at least a pixel for any sound
    int64_t width = k * ((v * span / 256) / k);
    if (v > 0 && width < 1) width = 1;
    KitDrawGraphRegion(ClampToInt(int64_t(gScreenOffsetX) + it.x0), ClampToInt(int64_t(gScreenOffsetY) + it.y0),
                       it.x0, it.y0, ClampToInt(width), ClampToInt(int64_t(it.y1) - it.y0),
                       sPics.graph[kSelectedLook], 1, 0);
    return;
  }
  if (sPics.graph[kKnob] < 0) return;
  // Example: x0 100, span 200, knob width 20, v 255 gives 100 + 255 x 180 / 256 = 279, so the
  // knob's right edge stays inside the span.
  const int64_t x = it.x0 + v * (span - sPics.knobWidth) / 256;
  KitDrawGraph(ClampToInt(gScreenOffsetX + x), ClampToInt(int64_t(gScreenOffsetY) + it.y0), sPics.graph[kKnob], 1);
}

// Each character has a slider and a mute pair. The lit member of the pair is kItemFilterMute + 2c
// plus the character's mute bit.
void DrawCharacterItems() {
  for (int c = 0; c < kCharacters; ++c) {
    if (Present(kItemFilterSlider + c)) DrawConfigSlider(kItemFilterSlider + c, G(kG_CharVolumes + c));
    if (Present(kItemFilterMute + 2 * c))
      DrawConfigItem(kItemFilterMute + 2 * c + int((static_cast<uint32_t>(G(kG_CharMutes)) >> c) & 1));
  }
}

// Sample type 1 draws the selected look at the window opacity. Type 0 composes the sample picture
// (or the background under the window position), the window picture at that opacity, then the
// opening's text layer at full opacity, shifted by the text origin.
void DrawTextWindowSample() {
  const ConfigItem& it = Item(kItemSample);
  const int x = ClampToInt(int64_t(gScreenOffsetX) + it.x0), y = ClampToInt(int64_t(gScreenOffsetY) + it.y0);
  const int w = ClampToInt(int64_t(it.x1) - it.x0), h = ClampToInt(int64_t(it.y1) - it.y0);
  const int opacity = std::clamp(G(kG_WindowOpacity), 0, 255);
  switch (Cfg(kC_SampleType)) {
    case 1:
      KitSetBlendMode(1, opacity);
      KitDrawGraphRegion(x, y, it.x0, it.y0, w, h, sPics.graph[kSelectedLook], 1, 0);
      break;
    case 0:
      if (sPics.graph[kSample] >= 0)
        KitDrawGraphRegion(x, y, 0, 0, w, h, sPics.graph[kSample], 1, 0);
      else if (gBgGraph >= 0)
        KitDrawGraphRegion(x, y, gSystemVars[kS_WindowX], gSystemVars[kS_WindowY], w, h, gBgGraph, 1, 0);
      KitSetBlendMode(1, opacity);
      if (gWindowGraph >= 0) KitDrawGraphRegion(x, y, 0, 0, w, h, gWindowGraph, 1, 0);
      KitSetBlendMode(1, 255);  // the story fades the window picture only, never its text
      if (sPics.textLayerGraph >= 0)
        KitDrawGraphRegion(ClampToInt(int64_t(x) + gSystemVars[kS_TextX]), ClampToInt(int64_t(y) + gSystemVars[kS_TextY]),
                           0, 0, w, h, sPics.textLayerGraph, 1, 0);
      break;
    default: break;
  }
  // Restores full opacity whichever type ran, including any unknown type.
  KitSetBlendMode(1, 255);
}

// [SECTION] Hit testing

// Whether the item takes part on the current page: with a page switch, items below 100 belong to
// page 1 and the rest to page 2.
// Page 2 holds the character items only; G60's choices after them are drawn on page 1 and so
// are clicked there.
bool OnCurrentPage(int item) {
  // Without a page-switch item, every item is on the single page.
  if (!Present(kItemFilterPage)) return true;
  const bool page2 = item == kItemFilterPage || (item >= kItemFilterSlider && item <= kItemLastCharMute);
  // The page-switch item counts on both pages; every other item is on exactly one.
  return gConfigPage2 != 0 ? page2 : !page2 || item == kItemFilterPage;
}

// The part of `item` under (x, y): 0 body, 1 minus arrow, 2 plus arrow, -1 none.
int PartAt(int item, int x, int y) {
  const ConfigItem& it = Item(item);
  // The body is tested first, so an arrow overlapping the body counts as body.
  if (PointInCorners(x, y, it.x0, it.y0, it.x1, it.y1)) return 0;
  // Only kind-2 items (sliders given arrows at opening) have arrow rectangles, placed from
  // gSliderArrowOffsets relative to the item's top-left corner.
  if (it.kind != 2) return -1;  // the second arrow geometry has no source
  const auto& a = gSliderArrowOffsets;  // ax1, ay1, ax2, ay2, aw, ah
  const int64_t mx = int64_t(it.x0) + a[0], my = int64_t(it.y0) + a[1];
  if (PointInCorners(x, y, mx, my, mx + a[4], my + a[5])) return 1;
  const int64_t px = int64_t(it.x0) + a[2], py = int64_t(it.y0) + a[3];
  if (PointInCorners(x, y, px, py, px + a[4], py + a[5])) return 2;
  return -1;
}

// The first item in index order under the mouse wins. Page 2 tests the page item and then items
// from kItemFilterSlider upward.
void FindHotItem() {
  const int x = gMouseX, y = gMouseY;
  gConfigHotItem = 0;
  gConfigArrowPart = 0;
  auto test = [&](int item) {
    if (!Present(item) || !OnCurrentPage(item)) return false;
    const int part = PartAt(item, x, y);
    if (part < 0) return false;
    gConfigHotItem = item + 1;
    gConfigArrowPart = part;
    return true;
  };
  if (gConfigPage2 != 0) {
    if (test(kItemFilterPage)) return;
    for (int i = kItemFilterSlider; i < kConfigItemCount; ++i)
      if (test(i)) return;
    return;
  }
  for (int i = 0; i < kConfigItemCount; ++i)
    if (test(i)) return;
}

// Sliders that follow the mouse while the left button is held, tested by item number rather than
// by row.
bool IsDragSlider(int item) {
  return item == 29 || (item >= 23 && item <= 27) || item == kItemAutoSlider || item == kItemTextSlider ||
         (item >= 84 && item <= 86) || (item >= kItemFilterSlider && item < kItemFilterSlider + kCharacters);
}

// The hot item is cleared because the old page's item numbers no longer apply.
void SetPage(bool page2) {
  gConfigPage2 = page2 ? 1 : 0;
  LoadPagePictures();
  MakeGraphs();
  gConfigHotItem = 0;
  gConfigArrowPart = 0;
}

// [SECTION] Clicks

void ClickItem(int item) {
  // Voice test, OK and cancel play their own sounds, and items from 87 up (sound tests, character
  // items) play none, so the click sound does not mask the test.
  if (item < kItemEffectTest && item != kItemVoiceTest && item != kItemOk && item != kItemCancel) PlaySystemSE(kSystemSEAction);
  const ItemRow* r = RowOf(item);
  if (r == nullptr) return;
  const int k = item - r->first;
  switch (r->control) {
    case Control::kScreenMode:
      ChangeScreenMode(item);
      // Blocks input for a few frames while the new screen mode settles.
      gConfigClickLock = kClickLockFrames;
      return;
    // The offset within the row is the value, e.g. item 13 sets G(kG_SkipMode) to 2.
    case Control::kChoice: G(r->g) = k; return;
    case Control::kToggleOff:
    case Control::kToggleOn:
      G(r->g + k) = G(r->g + k) == 0 ? 1 : 0;
      // Item 19 is the music switch. The current music is stopped and started again so the new
      // switch takes effect.
      if (item == 19) {  // the music starts again under its new switch
        const int music = gSystemVars[kS_CurrentMusic];
        PlayBGM(0);
        PlayBGM(music);
      }
      return;
    // Example: item 58 gives k = 10, so G(kG_Mirrors + 2) becomes 2.
    case Control::kGroupChoice: G(r->g + k / 4) = k % 4; return;
    case Control::kSlider: MoveSlider(item, true); return;
    // In each pair the odd item mutes and the even one unmutes; volumes are applied at once.
    case Control::kCharMute: SetCharacterMute(k / 2, (k & 1) != 0); ApplySoundVolumes(); return;
    case Control::kAction: break;
  }
  switch (item) {
    case kItemVoiceTest:
      // With no prefix for character 0, a fixed "CV_TEST" voice is played instead.
      if (gVoiceFilterPrefixes[0].empty()) PlayVoice("CV_TEST");
      else PlayTestVoice(0);
      return;
    case kItemFont: OpenFontChooser(); return;
    case kItemOk: CloseConfigScreen(0); return;
    case kItemCancel: CloseConfigScreen(1); return;
    case kItemDefaults: ResetConfigDefaults(); return;
    case kItemTitle:
      CloseConfigScreen(0);
      // The screen closes as with OK, keeping the settings, before the confirmation opens.
      OpenConfirmPanel(gConfirmTexts[3], kConfirmTitle);
      return;
    case kItemExit:
      CloseConfigScreen(0);
      OpenConfirmPanel(gConfirmTexts[1], kConfirmExit);
      return;
    case 69:
    case 70: CloseConfigScreen(0); return;
    case kItemRecolour:
      G(kG_WindowRecolour) = G(kG_WindowRecolour) == 0 ? 1 : 0;
      LoadWindowImage(1);
      return;
    case kItemEffectTest: PlaySE("SE_TEST"); return;
    case kItemLoopTest: {
      // The loop-effect volume for this one effect.
      const int32_t se = G(kG_SE);
      // The effect volume is swapped for the loop volume around this one effect, then put back.
      G(kG_SE) = G(kG_LoopSE);
      PlaySE("LPSE_TEST");
      G(kG_SE) = se;
      return;
    }
    case kItemFilterPage: SetPage(gConfigPage2 == 0); return;
    default:
      // Items kItemFilterTest + c play character c's test voice; every other action item does
      // nothing.
      if (item >= kItemFilterTest && item < kItemFilterTest + kCharacters) PlayTestVoice(item - kItemFilterTest);
      return;  // the sample area (82) does nothing
  }
}

// [SECTION] Font chooser

int FontCount() { return static_cast<int>(std::min<size_t>(gInstalledJapaneseFonts.size(), 1 << 20)); }

// Header zones end at the listed x edges. Example: px 120 passes 54, 84 and 114 but is below 154,
// so it gives zone 3 (small).
int ChooserZoneAt(int x, int y) {
  const FontChooserLayout l = FontChooserLayoutFor(FontCount());
  const int64_t px = int64_t(x) - l.x, py = int64_t(y) - l.y;
  if (py >= 0 && py < kHeader && px >= 0) {
    const int64_t edges[] = {54, 84, 114, 154, 200, 244, 284};
    for (int z = 0; z < 7; ++z)
      if (px < edges[z]) return z;
    return kZoneNone;
  }
  if (px < 0 || py < kHeader) return kZoneNone;
  // Example: px 450, py 92 gives column 2 and row 3, so k = 35; on page 1 that is font 48 + 35 =
  // 83.
  const int64_t column = px / kColumnWidth, row = (py - kHeader) / kRowHeight;
  if (column >= l.columns || row >= l.rows) return kZoneNone;
  const int64_t k = column * kFontsPerColumn + row;
  // Places past the end of the list, as on a short last page, hit nothing.
  if (int64_t(gFontChooserPage) * kFontsPerPage + k >= FontCount()) return kZoneNone;
  return kZoneFont + static_cast<int>(k);
}

// The whole text image is drawn again on every change of hot zone, page, choice or setting. A hot
// zone's colour takes precedence over an "on" colour.
void RenderChooserText() {
  const FontChooserLayout l = FontChooserLayoutFor(FontCount());
  FreeSoftImage(sChooser.textImage);
  sChooser.textImage = KitCreateSoftImage(l.width, l.height);
  if (sChooser.textImage >= 0) {
    KitFillSoftImage(sChooser.textImage, 0, 0, 0, 0);
    constexpr uint32_t kHot = 0xFFFFFF00, kOn = 0xFF00FF00, kPlain = 0xFFD0D0D0;
    auto colour = [](int zone, bool on) { return zone == sChooser.hot ? kHot : on ? kOn : kPlain; };
    const char* labels[] = {"太字", "普", "大", "小", "適用", "←", "→"};
    const int xs[] = {4, 54, 84, 114, 154, 204, 244};
    const int adjust = G(kG_GlyphSizeAdjust);
    const bool on[] = {G(kG_Bold) != 0, adjust == 0, adjust == 1, adjust == 2, false, false, false};
    // The page arrows are shown only when there is more than one page.
    const int shown = l.pages > 1 ? 7 : 5;
    for (int z = 0; z < shown; ++z)
      DrawDebugText(Utf8ToSjis(labels[z]), xs[z], 4, 50, colour(z, on[z]), sChooser.textImage);
    const int first = gFontChooserPage * kFontsPerPage;
    for (int k = 0; k < kFontsPerPage && first + k < FontCount(); ++k) {
      const int index = first + k;
      DrawDebugText(gInstalledJapaneseFonts[static_cast<size_t>(index)], (k / kFontsPerColumn) * kColumnWidth + 8,
                    (k % kFontsPerColumn) * kRowHeight + kHeader, 180,
                    colour(kZoneFont + k, index == gFontChooserChosen), sChooser.textImage);
    }
  }
  // Remade even when the image could not be created, so the graph follows the missing image.
  RemakeGraph(sChooser.textImage, sChooser.textGraph);
}

void DrawFontChooser() {
  // A translucent dark panel with an outline, then the rendered labels and names on top.
  const FontChooserLayout l = FontChooserLayoutFor(FontCount());
  const int x = gScreenOffsetX + l.x, y = gScreenOffsetY + l.y;
  KitSetBlendMode(1, 244);
  KitDrawRectangle(x, y, x + l.width, y + l.height, 0x404040, 1);
  KitSetBlendMode(1, 255);
  KitDrawRectangle(x, y, x + l.width, y + l.height, 0xFFFFFF, 0);
  if (sChooser.textGraph >= 0) KitDrawGraph(x, y, sChooser.textGraph, 1);
}

void CloseFontChooser(bool restore) {
  // Puts back bold, adjustment and glyph size; the font name is changed only by Apply, so it needs
  // no restoring.
  if (restore) {
    G(kG_Bold) = sChooser.savedBold;
    G(kG_GlyphSizeAdjust) = sChooser.savedAdjust;
    gGlyphFontSize = sChooser.savedGlyphSize;
  }
  FreeChooser();
}

}  // namespace

// [SECTION] Opening and closing

void OpenConfigScreen(int fromWindowMenu) {
  // Like the save screen, never over another screen: that one's closing would be skipped.
  if (gOverlayScreen != kOverlayNone && gOverlayScreen != kOverlayWindowHidden) return;
  // A hidden message window is shown again at once, with no fade.
  if (gOverlayScreen == kOverlayWindowHidden) {
    OpenMessageWindow(0);
    gOverlayScreen = kOverlayNone;
  }
  SetWindowMenuState(kMenuStateScreenOpen);
  ShowRestAtOnce();
  // A transition starts only when the screen is not opened from the window menu.
  if (fromWindowMenu == 0) StartTransitionIfAny(1);
  PlaySystemSE(kSystemSEOpen);
  LoadPictures();
  MakeGraphs();
  // Settings mirrored in variables are read in before the snapshot, so a cancel also puts them
  // back.
  for (int k = 0; k < 4; ++k)
    if (gSettingMirrorVars[k] != 0) G(kG_Mirrors + k) = ReadVariable(gSettingMirrorVars[k]);
  std::copy(gSettings.begin(), gSettings.end(), gConfigSnapshot.begin());
  sConfigSnapshotScreenMode = gScreenMode;
  RememberFontAtOpening();
  // Sliders take their arrows when the arrow geometry is configured.
  if (gSliderArrowOffsets[4] != 0)
    for (int item : {23, 24, 25, 26, 27, 29, kItemAutoSlider, kItemTextSlider})
      if (Present(item)) gConfigItemTable[static_cast<size_t>(item)].kind = 2;
  // Input state and the chooser start clear each time the screen opens.
  gConfigHotItem = gConfigArrowPart = gConfigClickLock = 0;
  FreeChooser();
  gOverlayScreen = kOverlayConfig;
}

void CloseConfigScreen(int cancel) {
  // An open chooser is closed with its saved size restored, before the settings are saved.
  if (gFontChooserOpen != 0) CloseFontChooser(true);  // an unapplied size does not outlive it
  FreeChooser();
  FreePictures();
  gConfigPage2 = 0;
  gConfigHotItem = 0;
  gOverlayScreen = kOverlayNone;
  SetWindowMenuState(kMenuStateNormal);
  const std::string key = RegistryKeyOfGame();
  // The registry keeps what the screen showed, even when the bank goes back.
  RegistryWriteInt(key, gRegistrySection, "SOUND_GLOBAL", G(kG_SoundGlobal));
  // A cancel puts back the settings, the glyph font, the screen mode and the volumes from the
  // opening. Only OK records the screen mode in the registry.
  if (cancel != 0) {
    PlaySystemSE(kSystemSECancel);
    std::copy(gConfigSnapshot.begin(), gConfigSnapshot.end(), gSettings.begin());
    RestoreFontAtOpening();
    ChangeScreenMode(sConfigSnapshotScreenMode);
    ApplySoundVolumes();  // the volumes heard go back with the settings
  } else {
    PlaySystemSE(kSystemSEDecide);
    RegistryWriteInt(key, gRegistrySection, "CFG_SCR", gScreenMode);
  }
  // The mirror variables receive the final values on both OK and cancel.
  for (int k = 0; k < 4; ++k)
    if (gSettingMirrorVars[k] != 0) WriteVariable(gSettingMirrorVars[k], G(kG_Mirrors + k));
  UpdateTextSpeedIndex();
  if (Cfg(kC_LoopSEFollowsSE) != 0) G(kG_LoopSE) = G(kG_SE);
  StopVoice();
  StopSE();
  // The common data is saved on every close; a failed save is reported.
  if (!SaveGame(0)) TellCommonDataNotWritten();
}

void ConfigTick() {
  // Called each frame; the lock stops at 0.
  if (gConfigClickLock > 0) --gConfigClickLock;
}

bool ConfigStandsStill() { return gConfigClickLock <= 0; }

// [SECTION] Drawing

void DrawConfigScreen() {
  // Starts at full opacity in case earlier drawing left a lower one.
  KitSetBlendMode(1, 255);
  // A drawable lost with the device is made again from its picture.
  if (sPics.image[kBase] >= 0 && KitDrawGraph(gScreenOffsetX, gScreenOffsetY, sPics.graph[kBase], 1) == -1) {
    // A draw result of -1 means the graph was lost, so all graphs are made again and the base
    // drawn once more.
    MakeGraphs();
    KitDrawGraph(gScreenOffsetX, gScreenOffsetY, sPics.graph[kBase], 1);
  }
  // While the chooser is open, only the base picture shows under it.
  if (gFontChooserOpen != 0) {
    DrawFontChooser();
    return;
  }
  const int hot = gConfigHotItem - 1;
  // The hover look goes under the selections. Items with a mark show their mark picture last
  // instead.
  if (hot >= 0 && Item(hot).mark == 0) DrawConfigItemHot(hot);
  if (gConfigPage2 != 0) {
    DrawCharacterItems();
    return;
  }
  for (int i = 0; i < kConfigItemCount; ++i) {
    // Speed steps and character items are skipped here and drawn by the value-driven code below.
    if (i >= kItemTextSpeed && i <= kItemLastCharMute) continue;  // steps and characters: below
    if (Present(i) && Selected(i)) DrawConfigItem(i);
  }
  // The five volume sliders follow kG_Master in order.
  for (int i = 23; i <= 27; ++i) DrawConfigSlider(i, G(kG_Master + i - 23));
  if (!Present(kItemFilterPage)) DrawCharacterItems();
  DrawConfigSlider(29, G(kG_WindowOpacity));
  // Choice items, when present, stand in for the slider.
  if (Present(kItemAutoSpeed)) DrawConfigItem(kItemAutoSpeed + G(kG_AutoSpeed));
  else DrawConfigSlider(kItemAutoSlider, G(kG_AutoSpeed));
  if (Present(kItemTextSpeed)) DrawConfigItem(kItemTextSpeed + G(kG_TextSpeed));
  else DrawConfigSlider(kItemTextSlider, G(kG_TextSpeed));
  if (Present(kItemRecolour)) {
    DrawConfigItem(kItemRecolour + G(kG_WindowRecolour));
    DrawConfigSlider(84, G(kG_WindowRed));
    DrawConfigSlider(85, G(kG_WindowGreen));
    DrawConfigSlider(86, G(kG_WindowBlue));
  }
  if (Present(kItemSample) || Cfg(kC_SampleType) != 0) DrawTextWindowSample();
  // A hovered item's mark picture is drawn last, over everything else.
  if (hot >= 0 && Item(hot).mark > 0) {
    const KitHandle mark = sPics.graph[kMark + Item(hot).mark - 1];
    if (mark >= 0)
      KitDrawGraph(ClampToInt(int64_t(gScreenOffsetX) + Item(hot).x0), ClampToInt(int64_t(gScreenOffsetY) + Item(hot).y0),
                   mark, 1);
  }
}

void RebuildConfigGraphics() {
  // FreeChooser also marks the chooser closed, so after a rebuild the settings screen itself
  // shows.
  if (gOverlayScreen != kOverlayConfig) return;
  FreeChooser();
  MakeGraphs();
}

// [SECTION] Input

int SliderValueAtMouse(int item, int value) {
  // Arrow parts step by 16 from the current value; otherwise the mouse position sets the value.
  if (gConfigArrowPart == 1) return std::max(value - kSliderStep, 0);
  if (gConfigArrowPart == 2) return std::min(value + kSliderStep, 255);
  const ConfigItem& it = Item(item);
  // The bar style has no knob, so its whole span maps to 0..255.
  const int64_t w = Cfg(kC_VolumeKnob) != 0 ? 0 : sPics.knobWidth;
  const int64_t x = gMouseX;
  if (x < it.x0 + w / 2) return 0;
  if (x >= it.x1 - w / 2) return 255;
  const int64_t travel = int64_t(it.x1) - it.x0 - w;
  if (travel <= 0) return 0;  // a knob as wide as its slider (odd width) has no travel
  // Example: x0 100, x1 300, knob 20 gives travel 180; mouse at 200 gives 90 x 255 / 180 = 127.
  return static_cast<int>(std::clamp<int64_t>((x - it.x0 - w / 2) * 255 / travel, 0, 255));
}

void HitTestConfigScreen() {
  if (gConfigClickLock > 0) return;
  if (gFontChooserOpen != 0) {
    HitTestFontChooser();
    return;
  }
  FindHotItem();
  const int hot = gConfigHotItem - 1;
  // Dragging sets only the slider's own character, without followers.
  if ((gMouseButtons & kMouseLeft) != 0 && hot >= 0 && IsDragSlider(hot)) MoveSlider(hot, false);
}

void ClickConfigScreen(int buttons) {
  if (gConfigClickLock > 0) return;
  if (gFontChooserOpen != 0) {
    ClickFontChooser(buttons);
    return;
  }
  // A right click returns to page 1, or else closes the screen, cancelling only when a cancel item
  // exists.
  if (buttons & kMouseRight) {
    if (gConfigPage2 != 0) SetPage(false);
    else CloseConfigScreen(Present(kItemCancel) ? 1 : 0);
    return;
  }
  if ((buttons & kMouseLeft) == 0) return;
  FindHotItem();
  if (gConfigHotItem > 0) ClickItem(gConfigHotItem - 1);
}

void ResetConfigDefaults() {
  // The atlas is rebuilt and the registry written only when the font, bold or size differs from
  // the defaults.
  if (gGlyphFontName != gInterfaceFont || G(kG_Bold) != 0 || G(kG_GlyphSizeAdjust) != 0) {
    gGlyphFontName = gInterfaceFont;
    G(kG_Bold) = G(kG_GlyphSizeAdjust) = 0;
    gGlyphFontSize = GlyphSizeFor(0);
    ApplyGlyphFont();
  }
  // Resets every setting, including the snapshot-covered ones, then applies the volumes.
  ResetSettings(0, kSettingCount - 1);
  ApplySoundVolumes();
}

// [SECTION] Font chooser

FontChooserLayout FontChooserLayoutFor(int fonts) {
  // Example: 40 fonts give 16 rows, min(40 / 16 + 1, 3) = 3 columns, 1 page, 600 x 352 pixels. Up
  // to 16 fonts fit in one column of that many rows.
  FontChooserLayout l;
  fonts = std::max(fonts, 0);
  if (fonts < 17) {
    l.columns = 1;
    l.rows = fonts;
  } else {
    l.rows = kFontsPerColumn;
    l.columns = std::min(fonts / kFontsPerColumn + 1, 3);
  }
  l.pages = fonts / kFontsPerPage + 1;
  l.width = l.columns * kColumnWidth;
  l.height = l.rows * kRowHeight + kHeader;
  // Centred, with 16 extra pixels taken from the width.
  l.x = ClampToInt((int64_t(gGameWidth) - l.width - 16) / 2);
  l.y = ClampToInt((int64_t(gGameHeight) - l.rows * kRowHeight - kHeader) / 2);
  return l;
}

// The current font is preselected when listed. Bold, adjustment and size are saved for a restore
// on close.
void OpenFontChooser() {
  FreeChooser();
  gFontChooserOpen = 1;
  gFontChooserPage = 0;
  const auto& fonts = gInstalledJapaneseFonts;
  const auto found = std::find(fonts.begin(), fonts.end(), gGlyphFontName);
  gFontChooserChosen = found == fonts.end() ? -1 : static_cast<int32_t>(found - fonts.begin());
  sChooser.savedBold = G(kG_Bold);
  sChooser.savedAdjust = G(kG_GlyphSizeAdjust);
  sChooser.savedGlyphSize = gGlyphFontSize;
  RenderChooserText();
}

void HitTestFontChooser() {
  const int zone = ChooserZoneAt(gMouseX, gMouseY);
  // Rendering again only on a change keeps a still mouse from redrawing every frame.
  if (zone == sChooser.hot) return;
  sChooser.hot = zone;
  RenderChooserText();
}

void ClickFontChooser(int buttons) {
  const int zone = ChooserZoneAt(gMouseX, gMouseY);
  // A right click, or a left click outside every zone, closes the chooser with its saved size
  // restored.
  if ((buttons & kMouseRight) != 0 || zone == kZoneNone) {
    if ((buttons & (kMouseRight | kMouseLeft)) != 0) CloseFontChooser(true);
    return;
  }
  if ((buttons & kMouseLeft) == 0) return;
  const int pages = FontChooserLayoutFor(FontCount()).pages;
  switch (zone) {
    case kZoneBold: G(kG_Bold) = G(kG_Bold) == 0 ? 1 : 0; break;
    case kZoneNormal:
    case kZoneLarge:
    case kZoneSmall:
      // Zones 1..3 give adjustments 0, 1 and 2 in the order normal, large, small.
      G(kG_GlyphSizeAdjust) = zone - kZoneNormal;
      gGlyphFontSize = GlyphSizeFor(zone - kZoneNormal);
      break;
    case kZoneApply:
      // An out-of-range choice keeps the current name, but the atlas is still rebuilt and the
      // registry written.
      if (gFontChooserChosen >= 0 && gFontChooserChosen < FontCount())
        gGlyphFontName = gInstalledJapaneseFonts[static_cast<size_t>(gFontChooserChosen)];
      ApplyGlyphFont();
      CloseFontChooser(false);
      return;
    // The pages wrap: back from the first page goes to the last.
    case kZonePrev: gFontChooserPage = (gFontChooserPage + pages - 1) % pages; break;
    case kZoneNext: gFontChooserPage = (gFontChooserPage + 1) % pages; break;
    // Example: on page 1, zone 103 chooses font 48 + 3 = 51.
    default: gFontChooserChosen = gFontChooserPage * kFontsPerPage + zone - kZoneFont; break;
  }
  RenderChooserText();
}

// [SECTION] Reset for the tests

void ResetConfigState() {
  // Handles are set to -1 without freeing, as after loading, so nothing is released twice.
  sConfigSnapshotScreenMode = 0;
  sFontAtOpening = FontAtOpening{};
  sPics.image.fill(-1);
  sPics.graph.fill(-1);
  sPics.textLayerGraph = -1;
  sChooser = ChooserState{};
  gConfigHotItem = gConfigArrowPart = gConfigClickLock = gConfigPage2 = 0;
  gConfigSnapshot.fill(0);
  gFontChooserOpen = gFontChooserPage = 0;
  gFontChooserChosen = -1;
}
