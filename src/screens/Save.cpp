// Save.cpp -- the common data file, the numbered save slots and their thumbnails.
#include "screens/Save.h"
#include "screens/Save_state.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "archive/Picture.h"
#include "core/Global.h"
#include "core/Sjis.h"
#include "core/Sub.h"
#include "kit/ByteOrder.h"
#include "kit/Draw.h"
#include "kit/FileWrite.h"
#include "kit/Kit.h"
#include "kit/Registry.h"
#include "present/Characters.h"
#include "present/Graph.h"
#include "present/Makescr.h"
#include "present/Sound.h"
#include "present/Text.h"
#include "present/Transition.h"
#include "present/Win.h"
#include "screens/Roll.h"
#include "screens/System.h"
#include "screens/View.h"
#include "script/Bytecode.h"
#include "script/Script.h"

std::array<uint8_t, kSpareCommonBytes> gSpareCommonBits{};
int32_t gSlotLoaded = 0;
std::array<uint8_t, kSaveSlotCount> gSlotExists{};
std::array<std::string, kSaveSlotCount> gSlotCaptions;

namespace {

// [SECTION] Common data (save00.sav)

// Layout of save00.sav.
constexpr size_t kReadTextAt = 4;
constexpr size_t kSeenAt = kReadTextAt + kReadTextBytes;
constexpr size_t kSpareAt = kSeenAt + kSeenBytes;
constexpr size_t kFlagEAt = kSpareAt + kSpareCommonBytes;
constexpr size_t kSettingsAt = kFlagEAt + kFlagECount / 8;
constexpr size_t kChecksumAt = kSettingsAt + 4 * kSettingCount;
constexpr size_t kCommonBAt = kChecksumAt + 4;
static_assert(kChecksumAt == 68625 && kCommonBAt + (kVarBCount - kVarBCommonFirst) == kCommonDataSize);

// Set when the common data on disk was damaged at start-up: its bytes, as far as the layout goes,
// are copied to save00.bak before it is first written again, so the player can still recover
// what it held.
bool sCommonDataNeedsBackup = false;

std::string CommonDataDiskPath() { return KitResolvePath(gSaveDir + "\\save00.sav"); }

std::string SlotDiskPath(int n) {
  char name[32];
  snprintf(name, sizeof name, "\\save%02d.sav", n);
  return KitResolvePath(gSaveDir + name);
}

// The four flag blocks of memory over their places in the file, OR-ed in or copied.
template <size_t N>
void PutFlags(uint8_t* dst, const std::array<uint8_t, N>& src, bool merge) {
  for (size_t i = 0; i < N; i++) dst[i] = merge ? uint8_t(dst[i] | src[i]) : src[i];
}

template <size_t N>
void OrFlagsInto(std::array<uint8_t, N>& dst, const uint8_t* src) {
  for (size_t i = 0; i < N; i++) dst[i] |= src[i];
}

// save00.sav as far as its layout goes, and one byte more to tell a long file: whatever lies beyond
// holds nothing the engine placed there, so neither the load nor the backup reads it.
bool ReadCommonDataFile(const std::string& diskPath, std::vector<uint8_t>* out) {
  return KitReadFile(diskPath, out, kCommonDataSize + 1);
}

bool WriteCommonData(bool merge) {
  const std::string path = CommonDataDiskPath();
  std::vector<uint8_t> file;
  const bool present = ReadCommonDataFile(path, &file);
  if (present && sCommonDataNeedsBackup) {
    const size_t kept = std::min(file.size(), kCommonDataSize);
    if (!KitReplaceFile(KitResolvePath(gSaveDir + "\\save00.bak"), {{file.data(), kept}})) return false;
    sCommonDataNeedsBackup = false;
  }
  // A file of the wrong size holds nothing we can place: start from zero rather than merge it.
  if (!present || file.size() != kCommonDataSize) file.assign(kCommonDataSize, 0);
  uint8_t* b = file.data();
  PutFlags(b + kReadTextAt, gReadTextBits, merge);
  PutFlags(b + kSeenAt, gSeenBits, merge);
  PutFlags(b + kSpareAt, gSpareCommonBits, merge);
  PutFlags(b + kFlagEAt, gFlagE, merge);
  for (int i = 0; i < kSettingCount; i++) StoreU32(b + kSettingsAt + 4 * i, uint32_t(gSettings[i]));
  StoreU32(b + kChecksumAt, Crc32Update(b, kChecksumAt, 0));
  memcpy(b + kCommonBAt, gVarB.data() + kVarBCommonFirst, kVarBCount - kVarBCommonFirst);
  // A file in place whose folder flush failed is kept all the same: it is the data, not a failure.
  bool placed = false;
  KitReplaceFile(path, {{b, kCommonDataSize}}, 0644, &placed);
  return placed;
}

void ApplyCommonDefaults() {
  gReadTextBits.fill(0);
  gSeenBits.fill(0);
  gSpareCommonBits.fill(0);
  gFlagE.fill(0);
  gSettings.fill(0);
  static const int kDefaults[][2] = {
      {kG_RightClick, 242},   {kG_KeepVoiceOnClick, 243}, {kG_ReadTextColour, 244}, {kG_KeepSkipping, 245},
      {kG_WheelBacklog, 246}, {kG_SoundGlobal, 247},      {kG_WindowOpacity, 203},  {kG_WindowRed, 249},
      {kG_WindowGreen, 250},  {kG_WindowBlue, 251},       {kG_SkipMode, 254}};
  for (const auto& [g, c] : kDefaults) gSettings[g] = gGameConfig[c];
  // The speeds stay unset (-1): start-up takes their defaults after `_system` is read, since its
  // TEXT_SPD and AUTO_SPD lines replace the configuration's slider values by step numbers.
  gSettings[kG_AutoSpeed] = -1;
  gSettings[kG_TextSpeed] = -1;
}

void LoadCommonData() {
  sCommonDataNeedsBackup = false;
  std::vector<uint8_t> file;
  if (!ReadCommonDataFile(CommonDataDiskPath(), &file)) {
    ApplyCommonDefaults();
    return;
  }
  // A short or long file, or one whose checksum fails, is read as no file at all: the player
  // gets the defaults and the damaged file is kept aside before it is rewritten.
  if (file.size() != kCommonDataSize || LoadU32(&file[kChecksumAt]) != Crc32Update(file.data(), kChecksumAt, 0)) {
    sCommonDataNeedsBackup = true;
    ApplyCommonDefaults();
    return;
  }
  const uint8_t* b = file.data();
  OrFlagsInto(gReadTextBits, b + kReadTextAt);
  OrFlagsInto(gSeenBits, b + kSeenAt);
  OrFlagsInto(gSpareCommonBits, b + kSpareAt);
  OrFlagsInto(gFlagE, b + kFlagEAt);
  for (int i = 0; i < kSettingCount; i++) gSettings[i] = int32_t(LoadU32(b + kSettingsAt + 4 * i));
  memcpy(gVarB.data() + kVarBCommonFirst, b + kCommonBAt, kVarBCount - kVarBCommonFirst);
}

}  // namespace

// [SECTION] Thumbnails

bool ThumbnailSize(int* tw, int* th) {
  const int32_t w = gGameConfig[kC_ThumbW], h = gGameConfig[kC_ThumbH];
  const bool ok = w > 0 && h > 0 && w <= 16384 && h <= 16384;
  *tw = ok ? w : 0;
  *th = ok ? h : 0;
  return ok;
}

namespace {

size_t ThumbnailBytes() {
  int tw, th;
  ThumbnailSize(&tw, &th);
  return size_t(4) * size_t(tw) * size_t(th);
}
size_t SlotFileSize() { return kSlotHeaderSize + ThumbnailBytes() + kSlotBanksSize; }

// Thumbnail pixel (x, y) takes source pixel (x0 + (x * stepX >> shift), y0 + (y * stepY >> shift))
// when that lies inside the source; alpha is copied as it is. Positions outside stay as they are.
void SampleThumbnail(std::vector<uint8_t>& out, int tw, int th, KitHandle source, int64_t x0, int64_t y0,
                     int64_t stepX, int64_t stepY, int shift) {
  int w = 0, h = 0;
  if (KitGetSoftImageSize(source, &w, &h) != 0) return;
  KitHandle converted = -1;  // an 8-bit picture is read through its palette
  if (KitGetSoftImageFormat(source) == kKitSoftImagePal8) {
    converted = KitCreateSoftImage(w, h);
    KitBlitSoftImage(0, 0, w, h, source, 0, 0, converted);
    source = converted;
  }
  const uint8_t* pixels = KitGetSoftImagePixels(source);
  const int64_t pitch = KitGetSoftImagePitch(source);
  for (int y = 0; pixels && y < th; y++) {
    const int64_t sy = y0 + ((y * stepY) >> shift);
    if (sy < 0 || sy >= h) continue;
    for (int x = 0; x < tw; x++) {
      const int64_t sx = x0 + ((x * stepX) >> shift);
      if (sx < 0 || sx >= w) continue;
      memcpy(&out[(size_t(y) * tw + x) * 4], pixels + sy * pitch + sx * 4, 4);
    }
  }
  FreeSoftImage(converted);
}

// The thumbnail of a save: a prepared picture for the background, the SAVE_THMB picture, the
// zoomed background's visible part, else the scene composed in software.
std::vector<uint8_t> BuildThumbnail() {
  int tw, th;
  std::vector<uint8_t> out;
  if (!ThumbnailSize(&tw, &th)) return out;
  out.assign(size_t(4) * tw * th, 0);
  const auto scaled = [&](KitHandle picture) {
    int w = 0, h = 0;
    KitGetSoftImageSize(picture, &w, &h);
    SampleThumbnail(out, tw, th, picture, 0, 0, int64_t(w) * 256 / tw, int64_t(h) * 256 / th, 8);
    KitDeleteSoftImage(picture);
  };
  KitHandle picture = LoadArchiveImage("thm1_" + gBgName);
  if (picture != -1) {
    scaled(picture);
    return out;
  }
  if (!gThumbnailPictureName.empty()) {
    picture = LoadArchiveImage(gThumbnailPictureName);
    if (picture != -1) scaled(picture);
    return out;
  }
  const int32_t* S = gSystemVars.data();
  const int64_t z = S[kZoomScale] >> 8;
  if (S[kZoomState] != 0 && gBgZoomSource != -1 && z > 0) {
    const int64_t sw = S[kZoomSourceW], sh = S[kZoomSourceH];
    const int64_t stepX = sw * 8000 / tw / z, stepY = sh * 8000 / th / z;
    const int64_t x0 = (S[kZoomCentreX] >> 8) - sw * 250 / z, y0 = (S[kZoomCentreY] >> 8) - sh * 250 / z;
    SampleThumbnail(out, tw, th, gBgZoomSource, x0, y0, stepX, stepY, 4);
    return out;
  }
  ComposeSnapshot();
  SampleThumbnail(out, tw, th, gSnapshotImage, 0, 0, int64_t(gGameWidth) * 16 / tw,
                  int64_t(gGameHeight) * 16 / th, 4);
  FreeSoftImage(gSnapshotImage);
  return out;
}

}  // namespace

bool ReadThumbnailInto(int n, KitHandle image) {
  int tw, th, w = 0, h = 0;
  if (n < 1 || n > kSaveSlotCount || !ThumbnailSize(&tw, &th)) return false;
  if (KitGetSoftImageSize(image, &w, &h) != 0 || w < tw || h < th ||
      KitGetSoftImageFormat(image) == kKitSoftImagePal8)
    return false;
  std::vector<uint8_t> pixels(ThumbnailBytes());
  FILE* f = KitOpenStreamForReading(SlotDiskPath(n));
  if (!f) return false;
  const bool read = fseek(f, long(kSlotHeaderSize), SEEK_SET) == 0 &&
                    fread(pixels.data(), 1, pixels.size(), f) == pixels.size();
  fclose(f);
  if (!read) return false;
  uint8_t* dst = KitGetSoftImagePixels(image);
  const size_t pitch = size_t(KitGetSoftImagePitch(image));
  for (int y = 0; y < th; y++) memcpy(dst + y * pitch, &pixels[size_t(y) * tw * 4], size_t(tw) * 4);
  return true;
}

namespace {

// [SECTION] The slot file's layout
//
// A slot file is the 32768-byte header of strings, the thumbnail, then the variable banks. The
// tables below are the whole layout: the write, the parse, the restore and the snapshot words'
// place in the file all walk them.

// The engine's texts that one field of the header holds (text i of `count`).
std::string& ScriptName(int) { return gScriptSlots[0].name; }
std::string& CallName(int i) { return gCallStack[i].name; }
template <std::string* Text>
std::string& One(int) { return *Text; }
template <auto& Texts>
std::string& Each(int i) { return Texts[size_t(i)]; }
std::string& StoryName(int i) { return gPlayerNames[size_t(4 + i)]; }  // entries 4 to 9; 0-3 stay the player's
std::string& LayerObjectName(int i) { return gLayerObjects[size_t(i)].name; }

// The header's strings after the caption, in file order. The message page has no text of its
// own: it is the lines of gMessageLines joined with "\n".
struct HeaderField {
  int count;
  std::string& (*text)(int i);  // nullptr: the message page
};
constexpr HeaderField kHeaderFields[] = {
    {1, ScriptName},
    {kCallStackSize, CallName},
    {1, One<&gBgName>},
    {1, One<&gOverlayName>},
    {1, One<&gMaskName>},
    {int(std::tuple_size_v<decltype(gSpriteNames)>), Each<gSpriteNames>},
    {1, One<&gNamePlateText>},
    {1, One<&gLastVoiceName>},
    {1, One<&gThumbnailPictureName>},
    {1, nullptr},
    {6, StoryName},
    {1, One<&gLastLoopSEName>},
    {kLayerObjects, LayerObjectName},
    {1, One<&gFaceName>},
    {1, One<&gAltWindowImageName>},
    {1, One<&gPageSpeaker>},
    {1, One<&gPageVoice>},
};
// The fields a load looks at before it restores anything, and where their texts start.
constexpr size_t kScriptField = 0, kCallNamesField = 1, kPageField = 9;
constexpr size_t FirstTextOf(size_t field) {
  size_t k = 0;
  for (size_t f = 0; f < field; f++) k += size_t(kHeaderFields[f].count);
  return k;
}
constexpr size_t kHeaderTexts = FirstTextOf(std::size(kHeaderFields));
static_assert(kHeaderFields[kScriptField].text == ScriptName && kHeaderFields[kCallNamesField].text == CallName &&
              kHeaderFields[kPageField].text == nullptr && kHeaderTexts == 101);

// The backlog entries that follow, newest first: each is one text of every list at one index.
constexpr std::vector<std::string>* kBacklogLists[] = {&gBacklogSpriteLines, &gBacklogBgLines, &gBacklogVoiceLines,
                                                       &gBacklogText};
using BacklogEntry = std::array<std::string, std::size(kBacklogLists)>;

// The variable banks in file order, each as memory holds it (little-endian, like the file). The
// L bank's block is 4000 bytes: S0-S499 fill its second half, and a load skips them, as the whole
// S bank follows.
struct SlotBank {
  void* data;
  size_t bytes;
  bool loaded;
};
constexpr SlotBank kSlotBanks[] = {
    {&gVarV, sizeof gVarV, true},   {&gVarB, sizeof gVarB, true},
    {&gFlagF, sizeof gFlagF, true}, {&gVarD, sizeof gVarD, true},
    {&gVarR, sizeof gVarR, true},   {&gVarL, sizeof gVarL, true},
    {&gSystemVars, 4 * 500, false}, {&gSystemVars, sizeof gSystemVars, true},
};
constexpr size_t BanksSize() {
  size_t bytes = 0;
  for (const SlotBank& b : kSlotBanks) bytes += b.bytes;
  return bytes;
}
static_assert(BanksSize() == kSlotBanksSize && std::endian::native == std::endian::little);
// The S bank, last, where the snapshot words are.
constexpr size_t kSavedSBankAt = kSlotBanksSize - sizeof gSystemVars;
static_assert(kSlotBanks[std::size(kSlotBanks) - 1].data == &gSystemVars);

// The message page as the header holds it, and back.
std::string MessagePage() {
  std::string page;
  for (size_t i = 0; i < gMessageLines.size(); i++) {
    if (i) page.push_back('\n');
    page += gMessageLines[i];
  }
  return page;
}
void SetMessagePage(const std::string& page) {
  gMessageLines.clear();
  size_t start = 0;
  for (size_t nl; (nl = page.find('\n', start)) != std::string::npos; start = nl + 1)
    gMessageLines.push_back(page.substr(start, nl - start));
  if (start < page.size()) gMessageLines.push_back(page.substr(start));
}

// [SECTION] Writing a slot file

// Appends text and its NUL; when the header's end would cut it, the text is cut on a character
// instead so that its NUL is still inside.
void PutHeaderString(std::string& h, std::string_view text) {
  size_t room = h.size() < kSlotHeaderSize ? kSlotHeaderSize - h.size() - 1 : 0;
  size_t len = 0;
  while (len < text.size()) {
    const size_t step = SjisCharLen(text, len);
    if (len + step > room) break;
    len += step;
  }
  if (h.size() >= kSlotHeaderSize) return;
  h.append(text.substr(0, len));
  h.push_back('\0');
}

// The banks in file order.
std::vector<uint8_t> SlotBanks() {
  std::vector<uint8_t> out;
  out.reserve(kSlotBanksSize);
  for (const SlotBank& b : kSlotBanks) {
    const auto* p = static_cast<const uint8_t*>(b.data);
    out.insert(out.end(), p, p + b.bytes);
  }
  return out;
}

// Engine state the banks do not hold goes into S800-S850 (and the typewriter position).
void WriteSnapshotWords() {
  int32_t* S = gSystemVars.data();
  S[kS_SavedTextColumn] = gTextColumn;
  S[kS_SavedTextRow] = gTextRow;
  S[kS_CallDepth] = gCallDepth;
  S[kS_BlockDepth] = gBlockDepth - ((gGameMode == kModeChoice || gGameMode == kModeClickMap) ? 1 : 0);
  S[kS_NamePlateState] = gNamePlateState;
  S[kS_SavedGameMode] = gGameMode;
  S[kS_SavedWaitReason] = gWaitReason;
  S[kS_StandingCount] = gStandingCount;
  for (int i = 0; i < kCallStackSize; i++) {
    S[kS_CallSpares + i] = 0;
    S[kS_CallReturns + i] = gCallStack[i].returnPosition;
    S[kS_CallBlockDepths + i] = gCallStack[i].savedBlockDepth;
    S[kS_ChoiceBlockEnds + i] = gSelectOptions.rows[i].blockEnd;
  }
  S[kS_SourceLine] = gScriptSlots[0].currentLine;
}

// [SECTION] Reading and checking a slot file

// Reads the header's strings without ever going past its end.
struct HeaderReader {
  const uint8_t* data;
  size_t pos = 2;
  bool ok = true;
  std::string Next() {
    if (!ok || pos >= kSlotHeaderSize) return ok = false, std::string();
    const void* nul = memchr(data + pos, 0, kSlotHeaderSize - pos);
    if (!nul) return ok = false, std::string();
    const size_t end = size_t(static_cast<const uint8_t*>(nul) - data);
    std::string text(reinterpret_cast<const char*>(data + pos), end - pos);
    pos = end + 1;
    return text;
  }
};

// A slot file read whole and checked: what a load puts back.
struct SavedSlot {
  std::vector<std::string> texts;     // the header's strings after the caption (kHeaderFields)
  std::vector<BacklogEntry> backlog;  // newest first, as stored
  const uint8_t* banks = nullptr;
  const std::string& Script() const { return texts[FirstTextOf(kScriptField)]; }
  const std::string& CallName(int i) const { return texts[FirstTextOf(kCallNamesField) + size_t(i)]; }
  const std::string& Page() const { return texts[FirstTextOf(kPageField)]; }
};

// S word i as the slot file holds it (the last bank of a parsed slot).
int32_t SavedWord(const SavedSlot& saved, int i) {
  int32_t v;
  memcpy(&v, saved.banks + kSavedSBankAt + 4 * i, 4);
  return v;
}

// Parses and checks the file; false leaves *out unusable and the game untouched.
bool ParseSlotFile(const std::vector<uint8_t>& file, SavedSlot* out) {
  if (file.size() != SlotFileSize()) return false;
  HeaderReader r{file.data()};
  r.Next();  // caption
  out->texts.resize(kHeaderTexts);
  for (std::string& text : out->texts) text = r.Next();
  const int count = std::min(file[0] | file[1] << 8, kMaxSlotBacklog);
  for (int i = 0; i < count && r.ok; i++) {
    BacklogEntry e;
    for (std::string& text : e) text = r.Next();
    out->backlog.push_back(std::move(e));
  }
  if (!r.ok) return false;
  out->banks = file.data() + kSlotHeaderSize + ThumbnailBytes();
  // The snapshot words steer the script and the scene: each must be one the engine can resume.
  auto word = [&](int i) { return int64_t{SavedWord(*out, i)}; };
  auto within = [&](int i, int64_t lo, int64_t hi) { return word(i) >= lo && word(i) <= hi; };
  // The typewriter stands inside the saved layout: a column of its line (a closing mark may hang
  // one character over) and a row of the page, or one row for every byte typed beyond it.
  const int64_t columns = std::max<int64_t>(word(kS_WindowLayout + 8), 0);
  const int64_t rows = std::max<int64_t>(word(kS_WindowLayout + 9), 0);
  // The music number and the window layout take any value: music past 32 plays without loop
  // points and a layout the window does not know changes nothing, so they are not checked.
  return within(kS_CallDepth, 0, kCallStackSize) && within(kS_BlockDepth, 0, kBlockRows - 1) &&
         within(kS_StandingCount, -1, 5) && within(kS_SavedTextColumn, 0, 2 * columns + 4) &&
         within(kS_SavedTextRow, 0, rows + int64_t(out->Page().size()) + 1);
}

// [SECTION] Putting a loaded slot back

// Puts a checked slot back: banks, names, page, backlog, script position and state.
void RestoreSlot(const SavedSlot& saved) {
  const int32_t namesCustomised = gSystemVars[kS_NamesCustomised];
  std::array<uint8_t, kVarBCount - kVarBCommonFirst> commonB;
  memcpy(commonB.data(), gVarB.data() + kVarBCommonFirst, commonB.size());
  const uint8_t* p = saved.banks;
  for (const SlotBank& b : kSlotBanks) {
    if (b.loaded) memcpy(b.data, p, b.bytes);
    p += b.bytes;
  }
  gSystemVars[kS_NamesCustomised] = namesCustomised;
  memcpy(gVarB.data() + kVarBCommonFirst, commonB.data(), commonB.size());

  size_t k = 0;
  for (const HeaderField& f : kHeaderFields) {
    for (int i = 0; i < f.count; i++, k++) {
      if (f.text)
        f.text(i) = saved.texts[k];
      else
        SetMessagePage(saved.texts[k]);
    }
  }
  for (std::vector<std::string>* list : kBacklogLists) list->clear();
  for (auto e = saved.backlog.rbegin(); e != saved.backlog.rend(); ++e)
    for (size_t j = 0; j < e->size(); j++) kBacklogLists[j]->push_back((*e)[j]);
}

// The scene drawn again from the restored names, in the order each step needs the one before.
void RebuildScene() {
  int32_t* S = gSystemVars.data();
  ChangeBackground(gBgName, -1);
  SetOverlayGraphic(gOverlayName, -1);
  gStandingCount = S[kS_StandingCount];
  if (gStandingCount == -1) {
    ReplaceAllFreeSprites();
  } else {
    SetupStandingCharacters(-1);
  }
  ReloadLayerObjects();
  // The layout command does nothing for the layout it already holds.
  const int32_t layout = S[kS_LayoutNumber];
  S[kS_LayoutNumber] = -1;
  SetWindowLayout(layout);
  SetFaceGraphic(std::string(gFaceName), -1);  // an empty name hides the face and its indent
  if (gMaskName.empty()) {
    ClearRuleImage();
  } else {
    SetRuleImage(std::string(gMaskName));
  }
}

// Script `name` loaded aside, slot 0 keeping the running game: false when no archive holds it.
bool LoadScriptAside(const std::string& name, ScriptSlot* out, int32_t* lineBase) {
  ScriptSlot kept = std::move(gScriptSlots[0]);
  const int32_t keptLineBase = gLineBase;
  gScriptSlots[0] = ScriptSlot{};
  const bool found = LoadScriptIntoSlot(name, 0) == 0;
  *out = std::move(gScriptSlots[0]);
  *lineBase = gLineBase;
  gScriptSlots[0] = std::move(kept);
  gLineBase = keptLineBase;
  return found;
}

// Where the saved script resumes: the saved record, or, when the script changed since the save
// (the record there does not start on the saved source line), the first record past that line.
int64_t ResumePosition(const SavedSlot& saved, const ScriptSlot& script) {
  const int64_t at = SavedWord(saved, kS_RecordPos);
  const int64_t line = SavedWord(saved, kS_SourceLine);
  const std::vector<uint8_t>& code = script.code;
  if (line == 0 || (at >= 0 && at + 2 <= int64_t(code.size()) && (code[at] | code[at + 1] << 8) == line))
    return at;
  return FindSourceLine(script, int32_t(std::min<int64_t>(line + 1, INT32_MAX)));
}

// Every place the slot puts the game at is a record start of the code it lands in: the resume
// position in the saved script, and the return position of each call level in use in its caller's
// script, which must be there too. Anything else would run the wrong code or stop the game.
bool PlacesAreRecordStarts(const SavedSlot& saved, const ScriptSlot& script, int64_t resumeAt) {
  if (!IsRecordStart(script, resumeAt)) return false;
  const int32_t depth = SavedWord(saved, kS_CallDepth);  // 0..kCallStackSize, checked by the parse
  for (int i = 0; i < depth; i++) {
    ScriptSlot caller;
    int32_t lineBase;
    if (!LoadScriptAside(saved.CallName(i), &caller, &lineBase) ||
        !IsRecordStart(caller, SavedWord(saved, kS_CallReturns + i)))
      return false;
  }
  return true;
}

// A slot at call depth 0 that resumes on END or RETURN has nothing to return to: its first step
// would stop the game with the nesting error. It cannot go on as it stands.
bool ResumesOnAReturnWithNoCaller(const SavedSlot& saved, const ScriptSlot& script, int64_t resumeAt) {
  // The step reads the opcode just past the record's header.
  return SavedWord(saved, kS_CallDepth) == 0 && IsRecordStart(script, resumeAt) &&
         resumeAt + 3 < static_cast<int64_t>(script.code.size()) &&
         script.code[static_cast<size_t>(resumeAt) + 3] == kOpEnd;
}

// The script in slot 0 at the place it resumes (ResumePosition), with its call stack.
void RestoreScriptPlace(ScriptSlot&& script, int32_t lineBase, int32_t position) {
  const int32_t* S = gSystemVars.data();
  gScriptSlots[0] = std::move(script);
  gLineBase = lineBase;
  gCallDepth = S[kS_CallDepth];
  gBlockDepth = S[kS_BlockDepth];
  gScriptSlots[0].position = position;
  for (int i = 0; i < kCallStackSize; i++) {
    gCallStack[i].returnPosition = S[kS_CallReturns + i];
    gCallStack[i].savedBlockDepth = S[kS_CallBlockDepths + i];
    gSelectOptions.rows[i].blockEnd = S[kS_ChoiceBlockEnds + i];
  }
}

// Music, the page in its colour, the name plate, the loop sound and the typewriter's place.
void RestoreSoundAndText() {
  const int32_t* S = gSystemVars.data();
  const int32_t music = S[kS_CurrentMusic];
  PlayBGM(0);
  PlayBGM(music);
  const uint32_t colour = uint32_t(gSettings[kG_ReadTextColour] != 0 ? S[kS_ColourReadText] : S[kS_ColourNewText]);
  RenderMessageInstantly(colour, gMessageLines);
  if (!gNamePlateText.empty()) SetNamePlate(gNamePlateText, colour);
  if (gLastLoopSEName.empty()) {
    StopLoopSE(0);
  } else {
    PlayLoopSE(std::string(gLastLoopSEName), 0);
  }
  gTextColumn = S[kS_SavedTextColumn];
  gTextRow = S[kS_SavedTextRow];
}

}  // namespace

// [SECTION] Saving and loading slots

std::string BuildSlotHeader(const std::string& caption, int* entries) {
  std::string h(2, '\0');
  PutHeaderString(h, caption);
  for (const HeaderField& f : kHeaderFields)
    for (int i = 0; i < f.count; i++) PutHeaderString(h, f.text ? f.text(i) : MessagePage());
  // Backlog, newest first, as many whole entries as end inside the header.
  size_t count = SIZE_MAX;
  for (const std::vector<std::string>* list : kBacklogLists) count = std::min(count, list->size());
  int stored = 0;
  for (size_t k = 0; k < std::min(count, size_t(kMaxSlotBacklog)); k++) {
    const size_t i = count - 1 - k;
    std::string entry;
    for (const std::vector<std::string>* list : kBacklogLists) {
      entry += (*list)[i];
      entry.push_back('\0');
    }
    if (h.size() + entry.size() >= kSlotHeaderSize) break;
    h += entry;
    stored++;
  }
  h.resize(kSlotHeaderSize, '\0');
  h[0] = char(stored & 0xFF);
  h[1] = char(stored >> 8);
  if (entries) *entries = stored;
  return h;
}

std::string SlotCaption() {
  const KitDateTime t = KitGetLocalDateTime();
  char stamp[64];
  snprintf(stamp, sizeof stamp, "%d/%02d/%02d %02d:%02d:%02d\n", t.year, t.month, t.day, t.hour, t.minute,
           t.second);
  return stamp + (gPlayerNames[9] == "0" ? std::string() : gPlayerNames[9]);
}

namespace {

// A slot is written only in the story.
bool SlotSaveAllowed() { return gSystemVars[kS_PlayState] == 1; }

// Writes a slot file at diskPath (a slot's own file, or the rotation's scratch file) after the
// common data merge; *caption is the caption it holds. false when a file could not be written:
// the old files are kept.
bool WriteSlotFile(const std::string& diskPath, std::string* caption) {
  if (!WriteCommonData(true)) return false;
  *caption = SlotCaption();
  const std::string header = BuildSlotHeader(*caption, nullptr);
  WriteSnapshotWords();
  const std::vector<uint8_t> thumbnail = BuildThumbnail();
  const std::vector<uint8_t> banks = SlotBanks();
  bool placed = false;  // in place, even if the folder's flush then failed: a save that stands
  KitReplaceFile(diskPath,
                 {{header.data(), header.size()}, {thumbnail.data(), thumbnail.size()}, {banks.data(), banks.size()}},
                 0644, &placed);
  return placed;
}

// Every change of the save folder is made holding its lock file (SaveShownSlot says why).
class SaveFolderLock {
 public:
  SaveFolderLock() : fd_(KitLockFile(KitResolvePath(gSaveDir + "\\save00.lock"))) {}
  ~SaveFolderLock() { KitUnlockFile(fd_); }
  SaveFolderLock(const SaveFolderLock&) = delete;
  SaveFolderLock& operator=(const SaveFolderLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// SaveGame, the save folder's lock held.
bool SaveGameLocked(int n) {
  if (n == 0) return WriteCommonData(true);
  std::string caption;
  // A failed write keeps the old file; nothing claims the slot was saved.
  if (!WriteSlotFile(SlotDiskPath(n), &caption)) return false;
  gSlotCaptions[n - 1] = caption;
  gSlotExists[n - 1] = 1;
  // The latest save is remembered only once its file is there.
  if (SlotMarksTheLatestSave(n)) RegistryWriteInt(RegistryKeyOfGame(), gRegistrySection, "LATEST_SAVE", n);
  return true;
}

// The session's common data (read text, seen pictures, E flags, settings) not written is said on
// stderr always, since the shutdown's save has no window left to show it in; while the game runs
// the caller tells the player too.
void SayCommonDataNotWritten(const std::string& why) {
  std::fprintf(stderr, "tolv: the common save data (read text, seen pictures, settings) was not written to %s: %s\n",
               CommonDataDiskPath().c_str(), why.c_str());
}

// The common data written holding the save folder's lock, merged or copied; a failure is said.
bool WriteCommonDataSaying(bool merge) {
  SaveFolderLock lock;
  if (!lock.held()) {
    const int error = errno;
    SayCommonDataNotWritten("its lock file " + KitResolvePath(gSaveDir + "\\save00.lock") + " cannot be taken (" +
                            (error == EWOULDBLOCK ? std::string("another player holds it") : std::strerror(error)) +
                            ")");
    return false;
  }
  if (!WriteCommonData(merge)) {
    SayCommonDataNotWritten(std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

bool SaveGame(int n) {
  if (n >= 1 && !SlotSaveAllowed()) return false;
  if (n < 0 || n > kSaveSlotCount) return false;  // no such slot: refused before anything is written
  if (n == 0) return WriteCommonDataSaying(true);
  SaveFolderLock lock;
  return lock.held() && SaveGameLocked(n);
}

bool SaveCommonData() { return WriteCommonDataSaying(false); }

LoadEnd LoadGame(int n) {
  if (n == 0) {
    LoadCommonData();
    return LoadEnd::kDone;
  }
  if (n < 1 || n > kSaveSlotCount) return LoadEnd::kNoFile;
  std::vector<uint8_t> file;
  // No such save: the game goes on as it was. One byte past the right size tells a long file.
  if (!KitReadFile(SlotDiskPath(n), &file, SlotFileSize() + 1)) return LoadEnd::kNoFile;
  SavedSlot saved;
  // A damaged slot is refused before anything changes: the game goes on, the file stays.
  if (!ParseSlotFile(file, &saved)) return LoadEnd::kRefused;
  // The saved script must be there to run again, and every place of the slot in the code it
  // lands in: they are looked at aside first, and a slot that fails changes nothing.
  ScriptSlot script;
  int32_t scriptLineBase;
  const bool scriptFound = LoadScriptAside(saved.Script(), &script, &scriptLineBase);
  const int64_t resumeAt = scriptFound ? ResumePosition(saved, script) : -1;
  if (!scriptFound || !PlacesAreRecordStarts(saved, script, resumeAt) ||
      ResumesOnAReturnWithNoCaller(saved, script, resumeAt))
    return LoadEnd::kRefused;

  if (gGameMode == kModeViewer) CloseViewer();
  DeleteLayerObject(-1);
  DeleteFreeSprite(-1);
  FlushGraphics(0);
  RecreateAllGraphs(0);
  ReturnToScriptMode();
  CloseStaffRoll();
  RestoreSlot(saved);
  EndWindowFade();  // the window as the loaded S bank has it
  RebuildScene();
  RestoreScriptPlace(std::move(script), scriptLineBase, int32_t(resumeAt));
  const int32_t* S = gSystemVars.data();
  gNamePlateState = S[kS_NamePlateState];
  gWaitReason = kWaitNone;
  gGameMode = kModeMessage;
  gStandingCount = S[kS_StandingCount];
  gAutoMode = 0;
  gTypingState = 0;
  RestoreSoundAndText();
  gSlotLoaded = 1;
  SetWindowMenuState(kMenuStateNormal);
  StartTransition(15);
  return LoadEnd::kDone;
}

// [SECTION] What the slots hold

namespace {

// Reads the file at the disk path into *file when it is one a load takes: its size and header
// check out. Nothing past a slot's size and one byte is read.
bool ReadWholeSlotFile(const std::string& diskPath, std::vector<uint8_t>* file) {
  SavedSlot saved;
  return KitReadFile(diskPath, file, SlotFileSize() + 1) && ParseSlotFile(*file, &saved);
}

}  // namespace

bool SlotFileIsWhole(int n) {
  std::vector<uint8_t> file;
  return n >= 1 && n <= kSaveSlotCount && ReadWholeSlotFile(SlotDiskPath(n), &file);
}

bool SlotFileExists(int n) {
  struct stat st;
  return n >= 1 && n <= kSaveSlotCount && stat(SlotDiskPath(n).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadSlotCaption(int n, std::string* caption) {
  caption->clear();
  if (n < 1 || n > kSaveSlotCount) return false;
  std::vector<uint8_t> head;
  if (!KitReadFile(SlotDiskPath(n), &head, 256)) return false;
  if (head.size() > 2) {
    const char* text = reinterpret_cast<const char*>(head.data()) + 2;
    const char* nul = static_cast<const char*>(memchr(text, 0, head.size() - 2));
    caption->assign(text, nul ? nul : text + head.size() - 2);
  }
  return true;
}

// [SECTION] The slot scan

namespace {

// gSlotExists and gSlotCaptions of slot n from its file.
void ScanSlot(int n) {
  if (n < 1 || n > kSaveSlotCount) return;
  std::string caption;
  const bool present = ReadSlotCaption(n, &caption);
  gSlotExists[n - 1] = present ? 1 : 0;
  gSlotCaptions[n - 1] = present ? caption : std::string();
}

// The slot whose file name this is (any case), 0 for any other name.
int SlotOfFileName(const char* name) {
  if (strncasecmp(name, "save", 4) != 0) return 0;
  int n = 0;
  for (const char* p = name + 4; *p >= '0' && *p <= '9' && n <= kSaveSlotCount; ++p) n = n * 10 + (*p - '0');
  if (n < 1 || n > kSaveSlotCount) return 0;
  char expected[32];
  snprintf(expected, sizeof expected, "save%02d.sav", n);
  return strcasecmp(name, expected) == 0 ? n : 0;
}

}  // namespace

// Every slot from its file. The save folder is listed once: a slot with no file of its name there
// is not looked up (a lookup walks every folder of its path).
void ScanAllSlots() {
  std::array<bool, kSaveSlotCount + 1> listed{};
  if (DIR* folder = opendir(KitResolvePath(gSaveDir).c_str())) {
    while (const dirent* e = readdir(folder)) listed[size_t(SlotOfFileName(e->d_name))] = true;
    closedir(folder);
  } else {
    listed.fill(true);  // not listed: each slot looked up
  }
  for (int n = 1; n <= kSaveSlotCount; n++) {
    if (listed[size_t(n)]) {
      ScanSlot(n);
    } else {
      gSlotExists[n - 1] = 0;
      gSlotCaptions[n - 1].clear();
    }
  }
}

namespace {

// Slot n as the screen shows it: present or not, and with the caption shown. A slot that another
// player changed since the page was read is not, and nothing may be done to it unseen.
bool SlotAsShown(int n) {
  std::string caption;
  const bool present = ReadSlotCaption(n, &caption);
  return present == (gSlotExists[n - 1] != 0) && (!present || caption == gSlotCaptions[n - 1]);
}

// The scratch files of the save folder: names that are no slot's name.
std::string ScratchFile(const std::string& name) { return KitResolvePath(gSaveDir + "\\" + name); }

// True when something (a file, a link, anything) has the disk path's name.
bool NameTaken(const std::string& diskPath) {
  struct stat st;
  return lstat(diskPath.c_str(), &st) == 0;
}

// Renames a file no step may place aside, to "NAME.keptN" beside it, where it stays for the
// player: it is never removed nor written over. False when no name was free or the rename failed.
bool SetAside(const std::string& diskPath) {
  for (int i = 1; i <= 99; i++) {
    const std::string kept = diskPath + ".kept" + std::to_string(i);
    if (!NameTaken(kept)) return KitRenameFile(diskPath, kept);
  }
  return false;
}

// True for the names the engine writes in the save folder through a temporary file (any case, as
// the folder's lookup matches names): the common data and its backup, the slots, and the
// rotation's new save. Renamed-only names (the exchange's and the oldest save's scratch files,
// what is set aside) never have a temporary file.
bool EngineWritesFileNamed(std::string_view name) {
  if (AsciiEqualNoCase(name, "save00.sav") || AsciiEqualNoCase(name, "save00.bak")) return true;
  const std::string text(name);
  if (SlotOfFileName(text.c_str()) != 0) return true;
  const std::string_view prefix = "save%new";
  if (name.size() <= prefix.size() || !AsciiEqualNoCase(name.substr(0, prefix.size()), prefix)) return false;
  return SlotOfFileName(("save" + text.substr(prefix.size())).c_str()) != 0;
}

// [SECTION] Exchanging two slots' files
//
// Where the file system cannot exchange two names in one step (vfat, exFAT), three renames do it
// through the scratch file "save%swapA-B.sav": b's file goes to it, a's to b, then it to a. A
// kill between them leaves one slot missing and the scratch file holding b's save; start-up
// (and every exchange, first) puts both back where they were from that state, so no save is
// ever left only under the scratch name. A scratch file found beside both slots is no one's to
// place: it is set aside, never written over.

std::string ExchangeScratch(int a, int b) {
  return ScratchFile("save%swap" + std::to_string(a) + "-" + std::to_string(b) + ".sav");
}

// Puts back the exchange of slots a and b that a kill cut short, its scratch file being there.
// False when a rename failed (the files are then still recoverable the same way).
bool UndoCutShortExchange(int a, int b) {
  const std::string pa = SlotDiskPath(a), pb = SlotDiskPath(b), temp = ExchangeScratch(a, b);
  const bool hasA = NameTaken(pa), hasB = NameTaken(pb);
  if (hasA && hasB) return SetAside(temp);
  // Killed after the second rename: a's save is under b's name.
  if (!hasA && hasB && !KitRenameFile(pb, pa)) return false;
  return KitRenameFile(temp, pb);
}

// Every cut-short exchange of the save folder undone. False when one could not be.
bool UndoCutShortExchanges() {
  std::vector<std::pair<int, int>> pairs;
  DIR* dir = opendir(KitResolvePath(gSaveDir).c_str());
  while (const dirent* e = dir ? readdir(dir) : nullptr) {
    int a = 0, b = 0;
    const std::string name = e->d_name;
    if (sscanf(name.c_str(), "save%%swap%d-%d.sav", &a, &b) == 2 && a >= 1 && a <= kSaveSlotCount && b >= 1 &&
        b <= kSaveSlotCount && a != b && ScratchFile(name) == ExchangeScratch(a, b))
      pairs.emplace_back(a, b);
  }
  if (dir) closedir(dir);
  bool ok = true;
  for (const auto& [a, b] : pairs) ok = UndoCutShortExchange(a, b) && ok;
  return ok;
}

// Gives slot a's file to b and b's to a: in one step where the file system can, else by three
// renames as above, undone when one fails. False leaves both files as they were.
bool ExchangeSlotFiles(int a, int b) {
  const std::string pa = SlotDiskPath(a), pb = SlotDiskPath(b);
  if (KitExchangeFiles(pa, pb)) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  const std::string temp = ExchangeScratch(a, b);
  if (NameTaken(temp) && (!UndoCutShortExchange(a, b) || NameTaken(temp))) return false;
  if (!KitRenameFile(pb, temp)) return false;
  if (!KitRenameFile(pa, pb)) {
    KitRenameFile(temp, pb);
    return false;
  }
  if (!KitRenameFile(temp, pa)) {
    KitRenameFile(pb, pa);
    KitRenameFile(temp, pb);
    return false;
  }
  KitFlushFolderOf(pa);
  return true;
}

// [SECTION] The automatic and quick saves' rotation
//
// The new save is written whole under a scratch name first; then the slots from `first` up to the
// first free one move up one slot each, from the top down, and the scratch file is renamed into
// `first`. Every step is one rename, so a kill at any moment leaves each slot holding its old file
// or its new one, except for at most one missing slot below the ones already moved, with the new
// save still under its scratch name. Running the same steps again from that state (the missing
// slot is then the first free one) finishes the rotation: a leftover scratch file that is a whole
// slot is always put into place, never deleted; one that is not is set aside. With ten slots
// taken, the oldest is first renamed aside, so that a failed rename can put every file back; it
// is removed once the new save is in place. All of it is done holding the save folder's lock.

constexpr int kRotationSlots = 10;  // the saves a page keeps

// The scratch names of the page whose first slot is `first`: the new save, and the oldest save
// while it is set aside. Neither is a slot's name.
std::string RotationScratch(int first, const char* what) {
  char name[32];
  snprintf(name, sizeof name, "\\save%%%s%02d.sav", what, first);
  return KitResolvePath(gSaveDir + name);
}

// Slots a rotation from `first` covers: ten, or fewer when the page has fewer or runs past the
// last slot.
int RotationCount(int first) {
  if (first < 1 || first > kSaveSlotCount) return 0;
  return std::max(0, std::min({kRotationSlots, SlotsPerPage(), kSaveSlotCount - first + 1}));
}

// Moves the slots up and places the scratch file in `first`, as above. False when a rename
// failed: the renames done are then undone and the scratch file removed, so that every slot file
// is as it was; when even an undo fails, the scratch file stays for the next run to finish.
bool ShiftSlotsAndPlace(int first, int count) {
  const std::string scratch = RotationScratch(first, "new"), oldest = RotationScratch(first, "old");
  int free = 0;
  for (int n = first; n < first + count && free == 0; n++)
    if (!SlotFileExists(n)) free = n;
  std::vector<int> moved;  // slots n that took slot n - 1's file, in order
  bool ok = true, setAside = false;
  if (free == 0) {
    free = first + count - 1;
    ok = setAside = KitRenameFile(SlotDiskPath(free), oldest);
  }
  for (int n = free; n > first && ok; n--)
    if ((ok = KitRenameFile(SlotDiskPath(n - 1), SlotDiskPath(n)))) moved.push_back(n);
  ok = ok && KitRenameFile(scratch, SlotDiskPath(first));
  if (ok) {
    // The dropped save goes last; should its removal fail, the next rotation removes it.
    struct stat st;
    if (stat(oldest.c_str(), &st) == 0) KitRemoveFile(oldest);
    KitFlushFolderOf(scratch);
    return true;
  }
  bool undone = true;
  for (auto it = moved.rbegin(); it != moved.rend() && undone; ++it)
    undone = KitRenameFile(SlotDiskPath(*it), SlotDiskPath(*it - 1));
  if (undone && setAside) undone = KitRenameFile(oldest, SlotDiskPath(first + count - 1));
  if (undone) KitRemoveFile(scratch);
  return false;
}

// Finishes a rotation from `first` that a kill cut short: a scratch file left there is put into
// place when it is a whole slot, else set aside (with the oldest save, should one be aside too);
// a set-aside oldest save whose rotation was done is removed. False when that failed.
bool FinishRotation(int first) {
  const int count = RotationCount(first);
  if (count == 0) return true;
  const std::string scratch = RotationScratch(first, "new"), oldest = RotationScratch(first, "old");
  if (NameTaken(scratch)) {
    std::vector<uint8_t> file;
    if (ReadWholeSlotFile(scratch, &file)) return ShiftSlotsAndPlace(first, count);
    if (!SetAside(scratch)) return false;
    return !NameTaken(oldest) || SetAside(oldest);
  }
  return !NameTaken(oldest) || KitRemoveFile(oldest);
}

// The rotation from `first`, then the new save in it.
SaveEnd RotateAndSave(int first) {
  // A save outside the story writes nothing: nothing may move either.
  if (!SlotSaveAllowed()) return SaveEnd::kRefused;
  const int count = RotationCount(first);
  SaveFolderLock lock;
  std::string caption;
  const bool ok = count > 0 && lock.held() && FinishRotation(first) &&
                  WriteSlotFile(RotationScratch(first, "new"), &caption) && ShiftSlotsAndPlace(first, count);
  for (int n = first; n < first + std::max(count, 0); n++) ScanSlot(n);
  return ok ? SaveEnd::kWritten : SaveEnd::kFailed;
}

// The first slot of the automatic (179) or quick (180) page, 0 when there is none or it lies past
// slot 200.
int FirstSlotOfPage(int configIndex) {
  const int64_t page = Cfg(configIndex), perPage = SlotsPerPage();
  if (page <= 0 || perPage <= 0) return 0;
  const int64_t first = (page - 1) * perPage + 1;
  return first <= kSaveSlotCount ? int(first) : 0;
}

// Slot n's file copied over slot m's (replacing it); false leaves m as it was. Only a whole slot is
// copied: a file of another size is read no further than one byte past a slot's size.
bool CopySlotFile(int from, int to) {
  std::vector<uint8_t> file;
  if (!ReadWholeSlotFile(SlotDiskPath(from), &file)) return false;
  // A copy in place whose folder flush then failed is made: it is the copy, not a failure.
  bool placed = false;
  KitReplaceFile(SlotDiskPath(to), {{file.data(), file.size()}}, 0644, &placed);
  return placed;
}

}  // namespace

int SlotsPerPage() {
  const int64_t columns = Cfg(kC_SaveColumns), rows = Cfg(kC_SaveRows);
  if (columns <= 0 || rows <= 0) return 0;
  return int(std::min<int64_t>(columns * rows, kSaveSlotCount));
}

bool SlotMarksTheLatestSave(int n) {
  const int64_t perPage = int64_t(gGameConfig[kC_SaveColumns]) * gGameConfig[kC_SaveRows];
  const int64_t page = perPage > 0 ? (n - 1) / perPage + 1 : 0;
  return page == 0 || (page != gGameConfig[kC_AutoSavePage] && page != gGameConfig[kC_QuickSavePage]);
}

// [SECTION] The slots changed from the save screen

SaveEnd SaveShownSlot(int n) {
  SaveEnd end = SaveEnd::kRefused;
  if (SlotSaveAllowed()) {
    SaveFolderLock lock;
    end = lock.held() && SlotAsShown(n) && SaveGameLocked(n) ? SaveEnd::kWritten : SaveEnd::kFailed;
  }
  ScanSlot(n);
  return end;
}

bool CopyShownSlot(int from, int to) {
  SaveFolderLock lock;
  return lock.held() && SlotAsShown(from) && SlotAsShown(to) && CopySlotFile(from, to);
}

// The rule for the mark is the save's: it never names a save it did not mark. A move that leaves
// the marked save where it was writes no mark at all. (A save whose mark cannot be written stands:
// the mark still names the save it marked.)
bool MoveShownSlot(int from, int to, int32_t* latest) {
  const bool exchange = gSlotExists[to - 1] != 0;
  auto move = [&](int a, int b) {
    return exchange ? ExchangeSlotFiles(a, b) : KitRenameFile(SlotDiskPath(a), SlotDiskPath(b));
  };
  // Both slots as the page shows them (an empty target is still empty: the rename replaces
  // nothing), and no exchange left half done.
  SaveFolderLock lock;
  if (!lock.held() || !SlotAsShown(from) || !SlotAsShown(to) || !UndoCutShortExchanges() || !move(from, to))
    return false;
  int32_t marked = *latest;
  if (from == marked)
    marked = to;
  else if (exchange && to == marked)
    marked = from;
  if (marked == *latest || RegistryWriteInt(RegistryKeyOfGame(), gRegistrySection, "LATEST_SAVE", marked)) {
    *latest = marked;
    return true;
  }
  move(to, from);
  return false;
}

bool DeleteShownSlot(int n) {
  SaveFolderLock lock;
  const bool deleted = lock.held() && SlotAsShown(n) && KitRemoveFile(SlotDiskPath(n));
  ScanSlot(n);
  return deleted;
}

// [SECTION] The automatic and quick saves

SaveEnd AutoSave() {
  if (gSystemVars[kS_PlayState] == 0 || gSystemVars[kS_SaveControl] > 0 || gSlotLoaded != 0) return SaveEnd::kRefused;
  const int first = FirstSlotOfPage(kC_AutoSavePage);
  return first != 0 ? RotateAndSave(first) : SaveEnd::kRefused;
}

SaveEnd QuickSave() {
  const int first = FirstSlotOfPage(kC_QuickSavePage);
  return first != 0 ? RotateAndSave(first) : SaveEnd::kRefused;
}

LoadEnd QuickLoad() {
  const int first = FirstSlotOfPage(kC_QuickSavePage);
  return first != 0 ? LoadGame(first) : LoadEnd::kNoFile;
}

bool FinishSlotRotations() {
  SaveFolderLock lock;
  if (!lock.held()) return false;
  // What writers killed mid-write left half written: only the temporary files of the names the
  // engine writes here. The player's own files that merely look like them stay.
  KitRemoveDeadWritersFiles(KitResolvePath(gSaveDir), EngineWritesFileNamed);
  bool ok = UndoCutShortExchanges();
  for (int page : {kC_AutoSavePage, kC_QuickSavePage}) {
    const int first = FirstSlotOfPage(page);
    if (first != 0) ok = FinishRotation(first) && ok;
  }
  return ok;
}

// [SECTION] Reset for the tests

void ResetSaveState() {
  gSpareCommonBits.fill(0);
  gSlotLoaded = 0;
  gSlotExists.fill(0);
  gSlotCaptions.fill({});
  sCommonDataNeedsBackup = false;
}
