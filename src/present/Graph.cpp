// Graph.cpp -- the image cache, the graph rebuild hooks, and the background and overlay layer.
#include "present/Graph.h"
#include "present/Graph_state.h"

#include <algorithm>
#include <vector>

#include "archive/Picture.h"
#include "core/Global.h"
#include "core/Report.h"
#include "core/Sjis.h"
#include "core/Sub.h"
#include "core/SetScript.h"
#include "kit/Draw.h"
#include "present/Mmx.h"

namespace {
const char kMsgMissing[] = "\x82\xaa\x82\xc8\x82\xa2";  // がない
}  // namespace

// [SECTION] Image cache

static ImageCache MakeEmptyCache() {
  ImageCache c;
  c.picture.fill(-1);
  c.sizeKb.fill(0);
  c.width.fill(0);
  c.height.fill(0);
  return c;
}

ImageCache gImageCache = MakeEmptyCache();

static int32_t SizeKb(int w, int h) {
  return static_cast<int32_t>((static_cast<int64_t>(w) * h * 4) >> 10);
}

static void FlushImageCache() {
  ImageCache& c = gImageCache;
  for (int i = 0; i < kImageCacheSlots; i++) {
    if (c.picture[i] != -1) KitDeleteSoftImage(c.picture[i]);
    c.name[i].clear();
    c.sizeKb[i] = 0;
    c.picture[i] = -1;
  }
  c.totalKb = 0;
  c.count = 0;
  c.next = 0;
}

// Drops the oldest picture: slot next, or 0 when next stands past the used slots.
static void EvictOldest() {
  ImageCache& c = gImageCache;
  const int i = c.next < c.count ? c.next : 0;
  if (c.picture[i] != -1) KitDeleteSoftImage(c.picture[i]);
  c.totalKb -= c.sizeKb[i];
  for (int j = i + 1; j < c.count; j++) {
    c.name[j - 1] = std::move(c.name[j]);
    c.picture[j - 1] = c.picture[j];
    c.sizeKb[j - 1] = c.sizeKb[j];
    c.width[j - 1] = c.width[j];
    c.height[j - 1] = c.height[j];
  }
  const int last = c.count - 1;
  c.picture[last] = -1;
  c.sizeKb[last] = 0;
  c.name[last].clear();
  c.count--;
  if (c.next > c.count) c.next = c.count;
}

void ApplyImageTint(KitHandle image, int32_t tint) {
  int w = 0, h = 0;
  if (KitGetSoftImageSize(image, &w, &h) != 0) return;
  const int format = KitGetSoftImageFormat(image);
  if (format != kKitSoftImageArgb && format != kKitSoftImageXrgb) return;
  uint8_t* px = KitGetSoftImagePixels(image);
  const int pitch = KitGetSoftImagePitch(image);
  if (!px || pitch < w * 4) return;
  const int mode = (tint >> 24) & 7;
  const unsigned tr = (tint >> 16) & 0xFF, tg = (tint >> 8) & 0xFF, tb = tint & 0xFF;
  if (mode > 1) return;  // other modes count as a tint but change nothing
  for (int y = 0; y < h; y++) {
    uint8_t* p = px + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < w; x++, p += 4) {
      if (mode == 0) {
        // Grey: each channel = ((B + G + R) / 3) x t >> 8.
        const unsigned grey = (p[0] + p[1] + p[2]) / 3u;
        p[0] = static_cast<uint8_t>(grey * tb >> 8);
        p[1] = static_cast<uint8_t>(grey * tg >> 8);
        p[2] = static_cast<uint8_t>(grey * tr >> 8);
      } else {
        // Multiply: channel x t >> 8.
        p[0] = static_cast<uint8_t>(p[0] * tb >> 8);
        p[1] = static_cast<uint8_t>(p[1] * tg >> 8);
        p[2] = static_cast<uint8_t>(p[2] * tr >> 8);
      }
    }
  }
}

// [SECTION] Rebuild hooks

namespace {
constexpr int kHooksPerStep = 8;
struct HookList {
  GraphRebuildHook at[kHooksPerStep] = {};
  int count = 0;
};
HookList sHooks[kGraphRebuildStepCount];

void RunHooks(GraphRebuildStep step) {
  const HookList& list = sHooks[step];
  for (int i = 0; i < list.count; i++) list.at[i]();
}
}  // namespace

void RegisterGraphRebuildHook(GraphRebuildStep step, GraphRebuildHook hook) {
  if (step < 0 || step >= kGraphRebuildStepCount || !hook) return;
  HookList& list = sHooks[step];
  for (int i = 0; i < list.count; i++)
    if (list.at[i] == hook) return;
  if (list.count < kHooksPerStep) list.at[list.count++] = hook;
}

void ClearGraphRebuildHooks() {
  for (HookList& list : sHooks) list = HookList{};
}

KitHandle LoadImageCached(std::string_view name, int* width, int* height) {
  ImageCache& c = gImageCache;
  const int32_t tint = gSystemVars[kS_LoadTint];
  // Graphs made from pictures of the old tint would show it: empty every scene graph cache.
  if (tint != c.lastTint) {
    c.lastTint = tint;
    FlushImageCache();
    RunHooks(kEmptyCharacterCaches);
    AcquireBgPart("");
  }
  if (name.empty()) {
    FlushImageCache();
    return -1;
  }
  if (tint == 0) {
    for (int i = 0; i < c.count; i++) {
      if (c.name[i] == name) {
        if (width) *width = c.width[i];
        if (height) *height = c.height[i];
        return c.picture[i];
      }
    }
  }
  const int32_t budget = gSettings[kG_SmallImageCache] != 0 ? kImageCacheSmallBudgetKb
                                                                  : kImageCacheBudgetKb;
  while (c.totalKb > budget && c.count > 0) EvictOldest();

  const KitHandle picture = LoadArchiveImage(name);
  int w = 0, h = 0;
  if (picture == -1 || KitGetSoftImageSize(picture, &w, &h) != 0) {
    ReportScriptMessage(kReportRuntime, "GRA:" + std::string(name) + kMsgMissing);
    return -1;
  }
  std::string stored(name);
  if (tint != 0) {
    ApplyImageTint(picture, tint);
    stored = kTintedImageName;
  }
  const int i = c.next;
  if (c.picture[i] != -1) {
    KitDeleteSoftImage(c.picture[i]);
    c.totalKb -= c.sizeKb[i];
  }
  c.name[i] = std::move(stored);
  c.picture[i] = picture;
  c.sizeKb[i] = SizeKb(w, h);
  c.width[i] = w;
  c.height[i] = h;
  c.totalKb += c.sizeKb[i];
  if (width) *width = w;
  if (height) *height = h;
  if (c.next == c.count && c.count < kImageCacheSlots) c.count++;
  c.next = c.next + 1 >= kImageCacheSlots ? 0 : c.next + 1;
  return picture;
}

// [SECTION] Rebuild

static KitHandle sBgScrollView = -1;  // owned: the final view a pan left as the background, -1 none

// A set's parts as the frame showed them, by name and place ("" for a part that was missing).
struct ShownPart {
  std::string name;
  int32_t x = 0, y = 0;
};

static std::vector<ShownPart> ShownParts() {
  std::vector<ShownPart> parts;
  for (int32_t i = 0; i < std::clamp(gBgPartCount, 0, kBgPartListMax); ++i) {
    const int32_t slot = gBgPartList[static_cast<size_t>(i)];
    if (slot < 0 || slot >= kBgPartSlots) {
      parts.push_back({});
      continue;
    }
    const BgPart& p = gBgParts[static_cast<size_t>(slot)];
    parts.push_back({p.name, p.x, p.y});
  }
  return parts;
}

// Adds the part to the background's list at (x, y); a missing picture is listed as -1.
static void ListBgPart(std::string_view name, int32_t x, int32_t y) {
  const int slot = AcquireBgPart(name);
  gBgPartList[static_cast<size_t>(gBgPartCount++)] = slot;
  if (slot != -1) {
    gBgParts[static_cast<size_t>(slot)].x = x;
    gBgParts[static_cast<size_t>(slot)].y = y;
  }
}

static void RetakeParts(const std::vector<ShownPart>& parts) {
  gBgPartCount = 0;
  for (const ShownPart& p : parts) {
    if (p.name.empty()) gBgPartList[static_cast<size_t>(gBgPartCount++)] = -1;
    else ListBgPart(p.name, p.x, p.y);
  }
}

void RecreateAllGraphs(int rebuildScene) {
  // The scene shows a background again only when the frame showed one: a rebuild in the staff
  // roll, or a screen a stopped script ran, took it away, and the name it leaves is no picture.
  const bool bgShown = gBgGraph != -1 || gBgZoomGraph != -1;
  // A pan's kept view is no set: the parts over it are known only from the frame.
  const std::vector<ShownPart> shownParts = ShownParts();
  KitDeleteAllGraphs();
  RunHooks(kRebuildInterfaceGraphs);
  gBgGraph = -1;
  gBgZoomGraph = -1;
  ForgetTransitionGraphs();
  RunHooks(kRebuildForgetGraphs);
  for (BgPart& p : gBgParts) {
    p.name.clear();
    p.graph = -1;
    p.keepAlive = 0;
  }
  RunHooks(kRebuildSceneCaches);
  if (gConfirmPanelType != kConfirmNone) RunHooks(kRebuildConfirmPanel);
  RunHooks(kRebuildLayerObjects);
  RunHooks(kRebuildTitleUniq);
  if (rebuildScene == 0) return;

  switch (gOverlayScreen) {
    case kOverlayBacklog: RunHooks(kRebuildBacklog); break;
    case kOverlayConfig: RunHooks(kRebuildConfigScreen); break;
    case kOverlaySaveLoad: RunHooks(kRebuildSaveScreen); break;
    case kOverlayDictionary: RunHooks(kRebuildDictionary); break;
    default: break;
  }
  bool backgroundRemade = false;
  switch (gGameMode) {
    case kModeStopped:  // a stopped script still shows its scene
    case kModeMessage:
    case kModeChoice:
      backgroundRemade = bgShown;
      if (bgShown && sBgScrollView != -1) {
        gBgGraph = KitGraphFromSoftImage(sBgScrollView);  // the view a pan left stays
        RetakeParts(shownParts);
      } else if (bgShown) {
        gBgSoftImage = -1;  // so that the background is taken again
        ChangeBackground(gBgName, -1);
      }
      RunHooks(kRebuildCharacters);
      SetOverlayGraphic(gOverlayName, -1);
      RunHooks(gGameMode == kModeChoice ? kRebuildChoices : kRebuildFace);
      break;
    case kModeClickMap: RunHooks(kRebuildClickMap); break;
    case kModePictureSelect: RunHooks(kRebuildPictureSelect); break;
    case kModeViewer: RunHooks(kRebuildViewer); break;
    case kModeStaffRoll: RunHooks(kRebuildStaffRoll); break;
    default: break;
  }
  // A background not made again has no picture either: the script setting the same one again
  // must make its graph, or the frame shows its parts over black.
  if (!backgroundRemade) gBgSoftImage = -1;
}

void OnRestoreGraphics() { RecreateAllGraphs(1); }

void FlushGraphics(int) { LoadImageCached("", nullptr, nullptr); }

// [SECTION] Background

PictureHooks gPictureHooks;
std::array<BgPart, kBgPartSlots> gBgParts;
std::array<int32_t, kBgPartListMax> gBgPartList = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
int32_t gBgPartCount = 0;
KitHandle gBgSoftImage = -1;
KitHandle gBgGraph = -1;
KitHandle gBgFillImage = -1;
KitHandle gOverlayGraph = -1;
std::array<BgZoomEntry, kBgZoomCacheSlots> gBgZoomCache;
KitHandle gBgZoomSource = -1;
KitHandle gBgZoomGraph = -1;

void StartTransitionIfAny(int effect) {
  if (effect >= 0 && gPictureHooks.startTransition) gPictureHooks.startTransition(effect);
}

static void DeleteGraph(KitHandle& graph) {
  if (graph != -1) KitDeleteGraph(graph);
  graph = -1;
}
static void DeleteSoftImage(KitHandle& image) {
  if (image != -1) KitDeleteSoftImage(image);
  image = -1;
}

static int HexDigitTimes16(char c) {
  if (c >= '0' && c <= '9') return (c - '0') * 16;
  if (c >= 'A' && c <= 'F') return (c - 'A' + 10) * 16;
  return 255;
}

uint32_t ParseHexColour(std::string_view chars) {
  uint32_t rgb = 0;
  for (size_t i = 0; i < 3; i++)
    rgb = (rgb << 8) | static_cast<uint32_t>(i < chars.size() ? HexDigitTimes16(chars[i]) : 255);
  return rgb;
}

bool BackgroundColourName(std::string_view upperName, ColourFill* fill) {
  if (upperName.empty() || upperName[0] != 'S' || (upperName.size() != 4 && upperName.size() != 5)) return false;
  if (fill) *fill = {HexDigitTimes16(upperName[1]), HexDigitTimes16(upperName[2]), HexDigitTimes16(upperName[3]), 255};
  return true;
}

bool OverlayColourName(std::string_view name, ColourFill* fill) {
  if (name.size() != 5 || name[0] != 'S') return false;
  if (fill)
    *fill = {HexDigitTimes16(name[1]), HexDigitTimes16(name[2]), HexDigitTimes16(name[3]), HexDigitTimes16(name[4])};
  return true;
}

std::string UpperCaseImageName(std::string_view name) { return SjisUpper(name); }

// One picture line of a set: "NAME,X,Y" or a whole-line name at (0, 0).
SetLine ReadSetPart(const std::string& line) {
  SetLine part;
  if (line.find(',') == std::string::npos) {
    part.name = line;
  } else {
    part.name = GetArg(line, 0);
    part.x = GetArgInt(line, 1);
    part.y = GetArgInt(line, 2);
  }
  return part;
}

// The picture lines of background set `upperName` (the first is the base); false when the set
// lists do not hold it.
bool FindBgSet(const std::string& upperName, std::vector<std::string>* lines) {
  const std::vector<std::string>& all = gBgSetLines;
  for (size_t i = 0; i < all.size(); i++) {
    if (!SjisEqualNoCase(all[i], upperName)) continue;
    lines->clear();
    for (size_t j = i + 1; j < all.size() && j <= i + 10; j++) {
      if (!all[j].empty() && all[j][0] == '#') break;
      if (all[j].empty()) continue;
      lines->push_back(all[j]);
    }
    return true;
  }
  return false;
}

static void ReportMissing(std::string_view name) {
  ReportScriptMessage(kReportRuntime, "GRA:" + std::string(name) + kMsgMissing);
}

int AcquireBgPart(std::string_view name) {
  if (name.empty()) {
    for (BgPart& p : gBgParts) {
      p.name.clear();
      DeleteGraph(p.graph);
      p.keepAlive = 0;
    }
    return -1;
  }
  for (BgPart& p : gBgParts) {
    if (p.keepAlive > 0 && --p.keepAlive == 0) {
      p.name.clear();
      DeleteGraph(p.graph);
    }
  }
  int reuse = 0;
  for (int i = 0; i < kBgPartSlots; i++) {
    if (gBgParts[i].name == name && !gBgParts[i].name.empty()) {
      gBgParts[i].keepAlive = kBgPartKeepAlive;
      return i;
    }
    if (gBgParts[i].keepAlive < gBgParts[reuse].keepAlive) reuse = i;
  }
  return LoadIntoCacheEntry(gBgParts[reuse], name, kBgPartKeepAlive) ? reuse : -1;
}

// [SECTION] Background zoom: the zoom cache

static void ClearZoomEntry(BgZoomEntry& e) {
  DeleteSoftImage(e.picture);
  e.name.clear();
  e.width = e.height = 0;
}

// Puts `picture` (w x h) into the zoom source: copied in place when the size is the source's,
// else the source is replaced by a duplicate. S155, S156 take the size. false when that fails.
static bool TakeIntoZoomSource(KitHandle picture, int w, int h) {
  if (picture == -1) return false;
  if (gBgZoomSource != -1 && w == S(kZoomSourceW) && h == S(kZoomSourceH)) {
    CopySoftImageAt(gBgZoomSource, 0, 0, picture);
  } else {
    DeleteSoftImage(gBgZoomSource);
    gBgZoomSource = DuplicateSoftImage(picture);
    if (gBgZoomSource == -1) return false;
  }
  S(kZoomSourceW) = w;
  S(kZoomSourceH) = h;
  return true;
}

// The zoom-cache step for picture `name`: fills the zoom source. false when it cannot be loaded.
static bool TakeZoomPicture(const std::string& name) {
  if (gBgZoomSource == -1) {
    gBgZoomSource = LoadArchiveImage(name);
    int w = 0, h = 0;
    if (gBgZoomSource == -1 || KitGetSoftImageSize(gBgZoomSource, &w, &h) != 0) {
      gBgZoomSource = -1;
      return false;
    }
    // The draw scales by the source size, so it must be this picture's.
    S(kZoomSourceW) = w;
    S(kZoomSourceH) = h;
    return true;
  }
  for (int k = 0; k < kBgZoomCacheSlots; k++) {
    BgZoomEntry& e = gBgZoomCache[k];
    if (e.name.empty() || e.name != name) continue;
    const bool ok = TakeIntoZoomSource(e.picture, e.width, e.height);
    std::swap(gBgZoomCache[k], gBgZoomCache[0]);
    if (ok) return true;
    ClearZoomEntry(gBgZoomCache[0]);
    DeleteSoftImage(gBgZoomSource);
    return false;
  }
  ClearZoomEntry(gBgZoomCache[kBgZoomCacheSlots - 1]);
  std::rotate(gBgZoomCache.begin(), gBgZoomCache.end() - 1, gBgZoomCache.end());
  BgZoomEntry& e = gBgZoomCache[0];
  e.picture = LoadArchiveImage(name);
  int w = 0, h = 0;
  if (e.picture == -1 || KitGetSoftImageSize(e.picture, &w, &h) != 0) {
    ClearZoomEntry(e);
    DeleteSoftImage(gBgZoomSource);
    return false;
  }
  e.name = name;
  e.width = w;
  e.height = h;
  if (!TakeIntoZoomSource(e.picture, w, h)) {
    ClearZoomEntry(e);
    return false;
  }
  return true;
}

void ClearBgZoomCache() {
  DeleteSoftImage(gBgZoomSource);
  DeleteGraph(gBgZoomGraph);
  for (BgZoomEntry& e : gBgZoomCache) ClearZoomEntry(e);
  for (int v = kZoomState; v <= kZoomCentreY; v++) S(v) = 0;
}

void EndBgZoomWithTheScript() {
  // While zoomed, a background change went to the zoom alone (a load's included): the unzoomed
  // graph is still of the picture the zoom began on, or of a view a click map or a pan left.
  const bool shownZoomed = (S(kZoomState) == 2 || S(kZoomState) == 3) && gBgZoomGraph != -1;
  ClearBgZoomCache();
  if (!shownZoomed) return;
  gBgSoftImage = -1;  // so that the background is taken again
  ChangeBackground(gBgName, -1);
}

// The zoomed path of a background change while the zoom is active. false: the unzoomed path
// follows (a colour, or a picture that cannot be loaded); `stop` is set when the change ends here
// without anything further (an unknown set).
static bool ChangeZoomedBackground(const std::string& upper, int effect, bool* stop) {
  DeleteGraph(gBgZoomGraph);
  if (BackgroundColourName(upper, nullptr)) {
    ClearBgZoomCache();
    return false;
  }
  bool ok;
  if (upper[0] == '#') {
    std::vector<std::string> lines;
    if (!FindBgSet(upper, &lines)) {
      ReportMissing(upper);
      *stop = true;
      return false;
    }
    ok = !lines.empty() && TakeZoomPicture(lines[0]);
    for (size_t j = 1; ok && j < lines.size(); j++) {
      const SetLine part = ReadSetPart(lines[j]);
      const KitHandle picture = LoadImageCached(part.name, nullptr, nullptr);
      AlphaBlendSoftImageAt(gBgZoomSource, part.x, part.y, picture);
    }
  } else {
    ok = TakeZoomPicture(upper);
  }
  if (!ok) return false;
  gBgZoomGraph = KitGraphFromSoftImage(gBgZoomSource);
  StartTransitionIfAny(effect);
  return true;
}

// Starts the zoom on the background just set: the source is the background with its parts.
static void StartZoom(const std::string& baseName) {
  int w = gGameWidth, h = gGameHeight;
  KitGetSoftImageSize(gBgSoftImage, &w, &h);
  S(kZoomState) = 2;
  if (S(kZoomCentreX) == 0 && S(kZoomCentreY) == 0) {
    S(kZoomCentreX) = (w / 2) << 8;
    S(kZoomCentreY) = (h / 2) << 8;
  }
  S(kZoomSourceW) = w;
  S(kZoomSourceH) = h;
  S(kZoomStepsLeft) = 0;
  DeleteSoftImage(gBgZoomSource);
  DeleteGraph(gBgZoomGraph);
  gBgZoomSource = DuplicateSoftImage(gBgSoftImage);
  BgZoomEntry& e = gBgZoomCache[0];
  ClearZoomEntry(e);
  e.picture = DuplicateSoftImage(gBgSoftImage);
  if (e.picture != -1) {
    e.name = baseName;
    e.width = w;
    e.height = h;
  }
  for (int i = 0; i < gBgPartCount; i++) {
    const int slot = gBgPartList[i];
    if (slot < 0) continue;
    AlphaBlendSoftImageAt(gBgZoomSource, gBgParts[slot].x, gBgParts[slot].y,
                          gBgParts[slot].picture);
  }
  gBgZoomGraph = KitGraphFromSoftImage(gBgZoomSource);
}

void ChangeBackground(std::string_view shownName, int effect) {
  if (shownName.empty()) return;  // nothing changes, the name included
  // The rebuild passes gBgName itself: keep the name before it is replaced.
  const std::string name(shownName);
  const std::string upper = UpperCaseImageName(name);
  gBgName = name;
  DeleteSoftImage(gBgFillImage);
  if (gBgSoftImage == sBgScrollView) gBgSoftImage = -1;
  DeleteSoftImage(sBgScrollView);
  if (gPictureHooks.markCGSeen) gPictureHooks.markCGSeen(name);

  if (S(kZoomState) == 2) {
    bool stop = false;
    if (ChangeZoomedBackground(upper, effect, &stop) || stop) return;
  }

  gBgPartCount = 0;
  std::string baseName = upper;
  ColourFill colour;
  if (BackgroundColourName(upper, &colour)) {
    gBgFillImage = KitCreateSoftImageXrgb(gGameWidth, gGameHeight);
    KitFillSoftImage(gBgFillImage, colour.r, colour.g, colour.b, colour.a);
    if (gBgFillImage != gBgSoftImage) {
      AcquireBgPart("");
      DeleteGraph(gBgGraph);
      gBgGraph = KitGraphFromSoftImage(gBgFillImage);
    }
    gBgSoftImage = gBgFillImage;
  } else if (upper[0] == '#') {
    std::vector<std::string> lines;
    if (!FindBgSet(upper, &lines)) {
      ReportMissing(upper);
      return;
    }
    KitHandle base = -1;
    if (!lines.empty()) {
      baseName = lines[0];
      base = LoadImageCached(lines[0], nullptr, nullptr);
    }
    if (base != gBgSoftImage || gSystemVars[kS_LoadTint] != 0) {
      DeleteGraph(gBgGraph);
      gBgGraph = KitGraphFromSoftImage(base);
      gBgSoftImage = base;
    }
    for (size_t j = 1; j < lines.size() && gBgPartCount < kBgPartListMax; j++) {
      const SetLine part = ReadSetPart(lines[j]);
      ListBgPart(part.name, part.x, part.y);
    }
  } else {
    const KitHandle picture = LoadImageCached(upper, nullptr, nullptr);
    if (picture != gBgSoftImage) {
      AcquireBgPart("");
      DeleteGraph(gBgGraph);
      gBgGraph = KitGraphFromSoftImage(picture);
    }
    gBgSoftImage = picture;
  }
  if (gBgSoftImage == -1 && S(kZoomState) != 0) S(kZoomState) = 3;

  if (S(kZoomState) == 1 || S(kZoomState) == 2) StartZoom(baseName);
  else if (S(kZoomState) == 3) ClearBgZoomCache();
  StartTransitionIfAny(effect);
}

void SetBgZoom(int zoom, int ms, int x, int y) {
  if (zoom == 0) {
    if (S(kZoomState) != 0) S(kZoomState) = 3;
    for (BgZoomEntry& e : gBgZoomCache) ClearZoomEntry(e);
    return;
  }
  if (ms == 0 && S(kZoomState) != 2) {
    S(kZoomCentreX) = S(kZoomTargetX) = x << 8;
    S(kZoomCentreY) = S(kZoomTargetY) = y << 8;
    S(kZoomScale) = zoom << 8;
    S(kZoomState) = 1;
    return;
  }
  if (x == 0 && y == 0 && S(kZoomState) == 2) {
    x = S(kZoomCentreX) >> 8;
    y = S(kZoomCentreY) >> 8;
  }
  if (S(kZoomStepsLeft) != 0) {
    S(kZoomCentreX) = S(kZoomTargetX);
    S(kZoomCentreY) = S(kZoomTargetY);
  }
  // A refresh rate outside 1..1000 would divide by zero: take the usual 60 Hz.
  int32_t hz = gSystemVars[kS_RefreshRate];
  if (hz < 1 || hz > 1000) hz = 60;
  const int32_t steps = ms / (1000 / hz);
  S(kZoomTargetX) = x << 8;
  S(kZoomTargetY) = y << 8;
  if (gSkipMode == 0 && steps > 1) {
    // In 64 bits: the centre and zoom variables may hold anything a script wrote.
    const auto perStep = [steps](int64_t to, int32_t from) {
      return Wrap32((to * 256 - from) / steps);
    };
    S(kZoomStepX) = perStep(x, S(kZoomCentreX));
    S(kZoomStepY) = perStep(y, S(kZoomCentreY));
    S(kZoomStepScale) = perStep(zoom, S(kZoomScale));
    S(kZoomStepsLeft) = steps;
  } else {
    S(kZoomCentreX) = x << 8;
    S(kZoomCentreY) = y << 8;
    S(kZoomStepsLeft) = 0;
    S(kZoomScale) = zoom << 8;
  }
}

void KeepBackgroundView(KitHandle view) {
  if (view == -1) return;
  if (gBgSoftImage == sBgScrollView) gBgSoftImage = -1;
  DeleteSoftImage(sBgScrollView);
  sBgScrollView = view;
  gBgSoftImage = view;
  DeleteGraph(gBgGraph);
  gBgGraph = KitGraphFromSoftImage(view);
}

// [SECTION] Overlay

void SetOverlayGraphic(std::string_view shownName, int effect) {
  // The rebuild passes gOverlayName itself: keep the name before it is replaced.
  const std::string name(shownName);
  gOverlayName = name;
  if (name.empty() || name == "OFF") {
    DeleteGraph(gOverlayGraph);
    StartTransitionIfAny(effect);
    return;
  }
  ColourFill colour;
  if (OverlayColourName(name, &colour)) {
    KitHandle picture = KitCreateSoftImage(gGameWidth, gGameHeight);
    KitFillSoftImage(picture, colour.r, colour.g, colour.b, colour.a);
    DeleteGraph(gOverlayGraph);
    gOverlayGraph = KitGraphFromSoftImage(picture);
    DeleteSoftImage(picture);
  } else {
    const KitHandle picture = LoadImageCached(name, nullptr, nullptr);
    if (picture == -1) return;
    DeleteGraph(gOverlayGraph);
    gOverlayGraph = KitGraphFromSoftImage(picture);
  }
  StartTransitionIfAny(effect);
}

// [SECTION] Reset for the tests

void ResetGraphState() {
  FlushGraphics(0);
  ClearBgZoomCache();
  AcquireBgPart("");
  if (gBgFillImage != -1) KitDeleteSoftImage(gBgFillImage);
  if (sBgScrollView != -1) KitDeleteGraph(sBgScrollView);
  gImageCache = MakeEmptyCache();
  sBgScrollView = gBgFillImage = gBgGraph = gBgSoftImage = gOverlayGraph = gBgZoomGraph = gBgZoomSource = -1;
  ClearGraphRebuildHooks();
  gBgParts = {};
  gBgPartList.fill(-1);
  gBgPartCount = 0;
  gBgZoomCache = {};
  gPictureHooks = PictureHooks{};
}
