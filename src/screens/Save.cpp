// Save.cpp -- the common data file, the numbered save slots, thumbnails and the save screens.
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
#include <vector>

#include "archive/Picture.h"
#include "present/Debug.h"
#include "core/Global.h"
#include "core/Sjis.h"
#include "core/Sub.h"
#include "kit/ByteOrder.h"
#include "kit/Draw.h"
#include "kit/FileWrite.h"
#include "kit/Kit.h"
#include "kit/Rect.h"
#include "kit/Registry.h"
#include "present/Characters.h"
#include "present/Graph.h"
#include "present/Makescr.h"
#include "present/Mmx.h"
#include "present/Sound.h"
#include "present/Text.h"
#include "present/Transition.h"
#include "present/Win.h"
#include "screens/System.h"
#include "screens/View.h"
#include "script/Script.h"

std::array<uint8_t, kSpareCommonBytes> gSpareCommonBits{};
int32_t gSlotLoaded = 0;
std::array<uint8_t, kSaveSlotCount> gSlotExists{};
std::array<std::string, kSaveSlotCount> gSlotCaptions;
int32_t gSaveScreenPage = 0;
KitHandle gSavePreviewImage = -1;
KitHandle gSavePreviewGraph = -1;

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
bool gCommonDataNeedsBackup = false;

std::string CommonDataDiskPath() { return KitResolvePath(gSaveDir + "\\save00.sav"); }

// A slot is written only in the story, and never in the staff roll: its file keeps no roll, and
// loaded it would type the rest of the roll as dialogue.
bool SlotSaveAllowed() { return gSystemVars[kS_PlayState] == 1 && gGameMode != kModeStaffRoll; }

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
  if (present && gCommonDataNeedsBackup) {
    const size_t kept = std::min(file.size(), kCommonDataSize);
    if (!KitReplaceFile(KitResolvePath(gSaveDir + "\\save00.bak"), {{file.data(), kept}})) return false;
    gCommonDataNeedsBackup = false;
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
  gCommonDataNeedsBackup = false;
  std::vector<uint8_t> file;
  if (!ReadCommonDataFile(CommonDataDiskPath(), &file)) {
    ApplyCommonDefaults();
    return;
  }
  // A short or long file, or one whose checksum fails, is read as no file at all: the player
  // gets the defaults and the damaged file is kept aside before it is rewritten.
  if (file.size() != kCommonDataSize || LoadU32(&file[kChecksumAt]) != Crc32Update(file.data(), kChecksumAt, 0)) {
    gCommonDataNeedsBackup = true;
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

// [SECTION] Thumbnails

// The thumbnail's size from the configuration: none (0 x 0, no bytes in the slot file) unless
// both sides are ones a picture can have.
bool ThumbnailSize(int* tw, int* th) {
  const int32_t w = gGameConfig[kC_ThumbW], h = gGameConfig[kC_ThumbH];
  const bool ok = w > 0 && h > 0 && w <= 16384 && h <= 16384;
  *tw = ok ? w : 0;
  *th = ok ? h : 0;
  return ok;
}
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

// Slot n's stored thumbnail copied to the top left of `image` (32-bit, at least thumbnail-sized);
// false, the image untouched, without one. Nothing past the file's end is read.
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

void NoticeLoadFailed() { OpenConfirmPanel(Utf8ToSjis("ロードできませんでした。"), kConfirmNotice); }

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

template <typename T, size_t N>
void PutBank(std::vector<uint8_t>& out, const std::array<T, N>& values) {
  static_assert(std::endian::native == std::endian::little);
  const auto* p = reinterpret_cast<const uint8_t*>(values.data());
  out.insert(out.end(), p, p + sizeof(T) * N);
}

// The seven banks in file order.
std::vector<uint8_t> SlotBanks() {
  std::vector<uint8_t> out;
  out.reserve(kSlotBanksSize);
  PutBank(out, gVarV);
  PutBank(out, gVarB);
  PutBank(out, gFlagF);
  PutBank(out, gVarD);
  PutBank(out, gVarR);
  PutBank(out, gVarL);
  const auto* s = reinterpret_cast<const uint8_t*>(gSystemVars.data());
  out.insert(out.end(), s, s + 4 * 500);
  PutBank(out, gSystemVars);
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
    S[810 + i] = 0;
    S[820 + i] = gCallStack[i].returnPosition;
    S[830 + i] = gCallStack[i].savedBlockDepth;
    S[840 + i] = gSelectOptions.rows[i].blockEnd;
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
  std::string script;
  std::array<std::string, kCallStackSize> callNames;
  std::string bg, overlay, mask;
  std::array<std::string, 40> sprites;
  std::string namePlate, lastVoice, thumbnailName, page;
  std::array<std::string, 6> playerNames;  // entries 4 to 9
  std::string loopSE;
  std::array<std::string, kLayerObjects> layerObjects;
  std::string face, altWindow, speaker, voice;
  struct Entry {
    std::string sprite, bg, voice, text;
  };
  std::vector<Entry> backlog;  // newest first, as stored
  const uint8_t* banks = nullptr;
};

// S word i as the slot file holds it (the last bank of a parsed slot).
int32_t SavedWord(const SavedSlot& saved, int i) {
  int32_t v;
  memcpy(&v, saved.banks + kSlotBanksSize - 4000 + 4 * i, 4);
  return v;
}

template <typename T, size_t N>
const uint8_t* TakeBank(std::array<T, N>& values, const uint8_t* p) {
  memcpy(values.data(), p, sizeof(T) * N);
  return p + sizeof(T) * N;
}

// Parses and checks the file; false leaves *out unusable and the game untouched.
bool ParseSlotFile(const std::vector<uint8_t>& file, SavedSlot* out) {
  if (file.size() != SlotFileSize()) return false;
  HeaderReader r{file.data()};
  r.Next();  // caption
  out->script = r.Next();
  for (std::string& name : out->callNames) name = r.Next();
  out->bg = r.Next();
  out->overlay = r.Next();
  out->mask = r.Next();
  for (std::string& name : out->sprites) name = r.Next();
  out->namePlate = r.Next();
  out->lastVoice = r.Next();
  out->thumbnailName = r.Next();
  out->page = r.Next();
  for (std::string& name : out->playerNames) name = r.Next();
  out->loopSE = r.Next();
  for (std::string& name : out->layerObjects) name = r.Next();
  out->face = r.Next();
  out->altWindow = r.Next();
  out->speaker = r.Next();
  out->voice = r.Next();
  const int count = std::min(file[0] | file[1] << 8, kMaxSlotBacklog);
  for (int i = 0; i < count && r.ok; i++) {
    SavedSlot::Entry e;
    e.sprite = r.Next();
    e.bg = r.Next();
    e.voice = r.Next();
    e.text = r.Next();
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
         within(kS_SavedTextRow, 0, rows + int64_t(out->page.size()) + 1);
}

// [SECTION] Putting a loaded slot back

// Puts a checked slot back: banks, names, page, backlog, script position and state.
void RestoreSlot(const SavedSlot& saved) {
  const int32_t namesCustomised = gSystemVars[kS_NamesCustomised];
  std::array<uint8_t, kVarBCount - kVarBCommonFirst> commonB;
  memcpy(commonB.data(), gVarB.data() + kVarBCommonFirst, commonB.size());
  const uint8_t* p = saved.banks;
  p = TakeBank(gVarV, p);
  p = TakeBank(gVarB, p);
  p = TakeBank(gFlagF, p);
  p = TakeBank(gVarD, p);
  p = TakeBank(gVarR, p);
  p = TakeBank(gVarL, p);
  p += 2000;  // the S copy behind L: the whole S bank follows
  TakeBank(gSystemVars, p);
  gSystemVars[kS_NamesCustomised] = namesCustomised;
  memcpy(gVarB.data() + kVarBCommonFirst, commonB.data(), commonB.size());

  gScriptSlots[0].name = saved.script;
  for (int i = 0; i < kCallStackSize; i++) gCallStack[i].name = saved.callNames[i];
  gBgName = saved.bg;
  gOverlayName = saved.overlay;
  gMaskName = saved.mask;
  for (size_t i = 0; i < saved.sprites.size(); i++) gSpriteNames[i] = saved.sprites[i];
  gNamePlateText = saved.namePlate;
  gLastVoiceName = saved.lastVoice;
  gThumbnailPictureName = saved.thumbnailName;
  gMessageLines.clear();
  size_t start = 0;
  for (size_t nl; (nl = saved.page.find('\n', start)) != std::string::npos; start = nl + 1)
    gMessageLines.push_back(saved.page.substr(start, nl - start));
  if (start < saved.page.size()) gMessageLines.push_back(saved.page.substr(start));
  for (int i = 0; i < 6; i++) gPlayerNames[4 + i] = saved.playerNames[i];
  gLastLoopSEName = saved.loopSE;
  for (int k = 0; k < kLayerObjects; k++) gLayerObjects[k].name = saved.layerObjects[k];
  gFaceName = saved.face;
  gAltWindowImageName = saved.altWindow;
  gPageSpeaker = saved.speaker;
  gPageVoice = saved.voice;
  for (auto* list : {&gBacklogText, &gBacklogBgLines, &gBacklogSpriteLines, &gBacklogVoiceLines}) list->clear();
  for (auto e = saved.backlog.rbegin(); e != saved.backlog.rend(); ++e) {
    gBacklogSpriteLines.push_back(e->sprite);
    gBacklogBgLines.push_back(e->bg);
    gBacklogVoiceLines.push_back(e->voice);
    gBacklogText.push_back(e->text);
  }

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
    if (!LoadScriptAside(saved.callNames[i], &caller, &lineBase) ||
        !IsRecordStart(caller, SavedWord(saved, 820 + i)))
      return false;
  }
  return true;
}

// The script in slot 0 at the place it resumes (ResumePosition), with its call stack.
void RestoreScriptPlace(ScriptSlot&& script, int32_t lineBase, int32_t position) {
  const int32_t* S = gSystemVars.data();
  gScriptSlots[0] = std::move(script);
  gLineBase = lineBase;
  LoadScriptIntoDebugPane();
  gCallDepth = S[kS_CallDepth];
  gBlockDepth = S[kS_BlockDepth];
  gScriptSlots[0].position = position;
  for (int i = 0; i < kCallStackSize; i++) {
    gCallStack[i].returnPosition = S[820 + i];
    gCallStack[i].savedBlockDepth = S[830 + i];
    gSelectOptions.rows[i].blockEnd = S[840 + i];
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
  PutHeaderString(h, gScriptSlots[0].name);
  for (int i = 0; i < kCallStackSize; i++) PutHeaderString(h, gCallStack[i].name);
  PutHeaderString(h, gBgName);
  PutHeaderString(h, gOverlayName);
  PutHeaderString(h, gMaskName);
  for (const std::string& name : gSpriteNames) PutHeaderString(h, name);
  PutHeaderString(h, gNamePlateText);
  PutHeaderString(h, gLastVoiceName);
  PutHeaderString(h, gThumbnailPictureName);
  std::string page;
  for (size_t i = 0; i < gMessageLines.size(); i++) {
    if (i) page.push_back('\n');
    page += gMessageLines[i];
  }
  PutHeaderString(h, page);
  for (int i = 4; i <= 9; i++) PutHeaderString(h, gPlayerNames[i]);
  PutHeaderString(h, gLastLoopSEName);
  for (const LayerObjectPicture& o : gLayerObjects) PutHeaderString(h, o.name);
  PutHeaderString(h, gFaceName);
  PutHeaderString(h, gAltWindowImageName);
  PutHeaderString(h, gPageSpeaker);
  PutHeaderString(h, gPageVoice);
  // Backlog, newest first, as many whole entries as end inside the header.
  const size_t count = std::min({gBacklogText.size(), gBacklogBgLines.size(), gBacklogSpriteLines.size(),
                                 gBacklogVoiceLines.size()});
  int stored = 0;
  for (size_t k = 0; k < std::min(count, size_t(kMaxSlotBacklog)); k++) {
    const size_t i = count - 1 - k;
    std::string entry;
    for (const std::string* text : {&gBacklogSpriteLines[i], &gBacklogBgLines[i], &gBacklogVoiceLines[i],
                                    &gBacklogText[i]}) {
      entry += *text;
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

void NoticeSaveFailed() { OpenConfirmPanel(Utf8ToSjis("セーブできませんでした。"), kConfirmNotice); }

namespace {

// Writes a slot file at diskPath (a slot's own file, or the rotation's scratch file) after the
// common data merge; *caption is the caption it holds. false, with the notice shown, when a file
// could not be written: the old files are kept.
bool WriteSlotFile(const std::string& diskPath, std::string* caption) {
  if (!WriteCommonData(true)) {
    NoticeSaveFailed();
    return false;
  }
  *caption = SlotCaption();
  const std::string header = BuildSlotHeader(*caption, nullptr);
  WriteSnapshotWords();
  const std::vector<uint8_t> thumbnail = BuildThumbnail();
  const std::vector<uint8_t> banks = SlotBanks();
  bool placed = false;  // in place, even if the folder's flush then failed: a save that stands
  KitReplaceFile(diskPath,
                 {{header.data(), header.size()}, {thumbnail.data(), thumbnail.size()}, {banks.data(), banks.size()}},
                 0644, &placed);
  if (!placed) NoticeSaveFailed();
  return placed;
}

// Every change of the save folder is made holding the lock file save00.lock there, so that two
// players on one folder (two users, or two runtime folders) never change it at once: neither
// sees the other's rotation half done, writes over a save the other just made, or takes the
// other's scratch files. A player that cannot have it within the kit's short wait does nothing.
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
  // The latest save is remembered only once its file is there, and never for the automatic and
  // quick pages.
  const int64_t perPage = int64_t(gGameConfig[kC_SaveColumns]) * gGameConfig[kC_SaveRows];
  const int64_t page = perPage > 0 ? (n - 1) / perPage + 1 : 0;
  if (page == 0 || (page != gGameConfig[kC_AutoSavePage] && page != gGameConfig[kC_QuickSavePage])) {
    const std::string key = "Software\\" + gRegistryKey;
    RegistryWriteInt(key, gRegistrySection, "LATEST_SAVE", n);
    RegistryWriteInt(key, gRegistrySection, "LATEST_SAVE_PAGE", gSaveScreenPage);
  }
  return true;
}

}  // namespace

bool SaveGame(int n) {
  if (n >= 1 && !SlotSaveAllowed()) return false;
  if (n < 0 || n > kSaveSlotCount) return false;  // no such slot: refused before anything is written
  SaveFolderLock lock;
  if (!lock.held()) {
    if (n >= 1) NoticeSaveFailed();
    return false;
  }
  return SaveGameLocked(n);
}

bool SaveCommonData() {
  SaveFolderLock lock;
  return lock.held() && WriteCommonData(false);
}

void LoadGame(int n) {
  if (n == 0) {
    LoadCommonData();
    return;
  }
  if (n < 1 || n > kSaveSlotCount) return;
  std::vector<uint8_t> file;
  // No such save: the game goes on as it was. One byte past the right size tells a long file.
  if (!KitReadFile(SlotDiskPath(n), &file, SlotFileSize() + 1)) return;
  SavedSlot saved;
  // A damaged slot is refused before anything changes: the game goes on, the file stays.
  if (!ParseSlotFile(file, &saved)) {
    NoticeLoadFailed();
    return;
  }
  // The saved script must be there to run again, and every place of the slot in the code it
  // lands in: they are looked at aside first, and a slot that fails changes nothing.
  ScriptSlot script;
  int32_t scriptLineBase;
  const bool scriptFound = LoadScriptAside(saved.script, &script, &scriptLineBase);
  const int64_t resumeAt = scriptFound ? ResumePosition(saved, script) : -1;
  if (!scriptFound || !PlacesAreRecordStarts(saved, script, resumeAt)) {
    NoticeLoadFailed();
    return;
  }

  if (gGameMode == kModeViewer) CloseViewer();
  DeleteLayerObject(-1);
  DeleteFreeSprite(-1);
  FlushGraphics(0);
  RecreateAllGraphs(0);
  ReturnToScriptMode();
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
}

// [SECTION] What the slots hold

namespace {

// True when the file at the disk path is one a load takes: its size and header check out.
bool FileIsWholeSlot(const std::string& diskPath) {
  std::vector<uint8_t> file;
  SavedSlot saved;
  return KitReadFile(diskPath, &file, SlotFileSize() + 1) && ParseSlotFile(file, &saved);
}

}  // namespace

bool SlotFileIsWhole(int n) { return n >= 1 && n <= kSaveSlotCount && FileIsWholeSlot(SlotDiskPath(n)); }

bool SlotFileExists(int n) {
  struct stat st;
  return n >= 1 && n <= kSaveSlotCount && stat(SlotDiskPath(n).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string SaveSlotFile(int n) { return SlotDiskPath(n); }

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

int LoadSlotThumbnail(int n) {
  int tw, th;
  if (n == 0 || !ThumbnailSize(&tw, &th)) return 0;
  if (gSavePreviewImage == -1) gSavePreviewImage = KitCreateSoftImage(tw, th);
  const bool shown = ReadThumbnailInto(n, gSavePreviewImage);
  if (shown) {
    uint8_t* p = KitGetSoftImagePixels(gSavePreviewImage);
    const size_t pitch = size_t(KitGetSoftImagePitch(gSavePreviewImage));
    for (int y = 0; y < th; y++)
      for (int x = 0; x < tw; x++) p[y * pitch + x * 4 + 3] = 255;
  } else {
    KitFillSoftImage(gSavePreviewImage, 0, 0, 0, 0);
  }
  RemakeGraph(gSavePreviewImage, gSavePreviewGraph);
  return shown ? 1 : 0;
}

// [SECTION] Save and load screen (overlay 5)

int32_t gSaveScreenMode = 0;
int32_t gSaveScreenHover = 0;
int32_t gSaveScreenSubMode = 0;
int32_t gSaveScreenPickedSlot = 0;
int32_t gSavePageMemory = 0;
int32_t gLoadPageMemory = 0;
int32_t gLatestSaveSlot = 0;

namespace {

constexpr int kMaxPages = 20;
constexpr int kHoverPanel = 100;
constexpr int kRotationSlots = 10;

// The buttons in hit-test order: hover number, first layout index of x0, y0, x1, y1, and the
// layout value that must be above 0 for the button to be there (0: always).
struct SaveButton {
  int number, rect, presentIf;
};
constexpr SaveButton kButtons[] = {
    {21, kC_SaveDeleteButton, 0},
    {22, kC_SaveCloseButton, 0},
    {23, kC_SavePrevPageButton, kC_SavePrevPageButton},
    {24, kC_SaveNextPageButton, kC_SavePrevPageButton},
    {25, kC_SaveCopyButton, kC_SaveCopyButton},
    {26, kC_SaveMoveButton, kC_SaveMoveButton},
    {27, kC_SaveToSaveButton, kC_SaveToSaveButton},
    {28, kC_SaveToLoadButton, kC_SaveToLoadButton}};
enum ButtonNumber { kDelete = 21, kClose = 22, kPrevPage = 23, kNextPage = 24, kCopy = 25, kMove = 26,
                    kToSave = 27, kToLoad = 28 };
enum SubMode { kSubNormal = 0, kSubDelete = 1, kSubCopySource = 2, kSubMoveSource = 3, kSubCopyTarget = 4,
               kSubMoveTarget = 5 };

int Cfg(int i) { return gGameConfig[i]; }

struct Rect {
  int64_t x0, y0, x1, y1;  // x1, y1 exclusive
  bool Holds(int x, int y) const { return PointInCorners(x, y, x0, y0, x1, y1); }
};

// The screen's pictures: each soft image with its graph.
struct ScreenPicture {
  KitHandle image = -1, graph = -1;
};
enum ScreenPictureRole { kBase, kSelected, kHoverLook, kFrame, kFrameHover, kMark, kScreenPictures };

struct SaveScreen {
  std::array<ScreenPicture, kScreenPictures> pictures;
  std::vector<ScreenPicture> panels;  // one per panel of a page
  int previewSlot = -1;               // slot whose thumbnail the preview holds, -1 unknown
};
SaveScreen sScreen;

std::string SaveKey() { return "Software\\" + gRegistryKey; }

int PanelCount() { return SlotsPerPage(); }

Rect PanelRect(int i) {
  const int64_t columns = std::max(1, Cfg(kC_SaveColumns)), rows = std::max(1, Cfg(kC_SaveRows));
  const int64_t col = Cfg(kC_SaveColumnsFirst) != 0 ? i / rows : i % columns;
  const int64_t row = Cfg(kC_SaveColumnsFirst) != 0 ? i % rows : i / columns;
  const int64_t x = Cfg(kC_SavePanelX) + col * Cfg(kC_SavePanelStepX), y = Cfg(kC_SavePanelY) + row * Cfg(kC_SavePanelStepY);
  return {x, y, x + Cfg(kC_SavePanelW), y + Cfg(kC_SavePanelH)};
}

Rect TabRect(int page) {
  const int64_t x = Cfg(kC_SaveTabX) + int64_t(page) * Cfg(kC_SaveTabStepX);
  const int64_t y = Cfg(kC_SaveTabY) + int64_t(page) * Cfg(kC_SaveTabStepY);
  return {x, y, x + Cfg(kC_SaveTabW), y + Cfg(kC_SaveTabH)};
}

Rect LayoutRect(int first) { return {Cfg(first), Cfg(first + 1), Cfg(first + 2), Cfg(first + 3)}; }

bool ButtonPresent(const SaveButton& b) {
  if (b.presentIf != 0 && Cfg(b.presentIf) <= 0) return false;
  return b.number != kToSave || gSystemVars[kS_SaveControl] == 0;
}

const SaveButton* FindButton(int number) {
  for (const SaveButton& b : kButtons)
    if (b.number == number) return &b;
  return nullptr;
}

// The first slot of the automatic (179) or quick (180) page, 0 when there is none or it lies past
// slot 200.
int FirstSlotOfPage(int configIndex) {
  const int64_t page = Cfg(configIndex), perPage = SlotsPerPage();
  if (page <= 0 || perPage <= 0) return 0;
  const int64_t first = (page - 1) * perPage + 1;
  return first <= kSaveSlotCount ? int(first) : 0;
}

bool IsAutoOrQuickPage(int page) {
  return (Cfg(kC_AutoSavePage) > 0 && page == Cfg(kC_AutoSavePage) - 1) ||
         (Cfg(kC_QuickSavePage) > 0 && page == Cfg(kC_QuickSavePage) - 1);
}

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

// Slot n as the screen shows it: present or not, and with the caption shown. A slot that another
// player changed since the page was read is not, and nothing may be done to it unseen.
bool SlotAsShown(int n) {
  std::string caption;
  const bool present = ReadSlotCaption(n, &caption);
  return present == (gSlotExists[n - 1] != 0) && (!present || caption == gSlotCaptions[n - 1]);
}

// Saves slot n from the screen; true when its file was written. A slot changed on disk since the
// page was read is left alone, with the notice. The flags follow the file on disk either way.
bool SaveSlot(int n) {
  bool saved = false;
  if (SlotSaveAllowed()) {
    SaveFolderLock lock;
    saved = lock.held() && SlotAsShown(n) && SaveGameLocked(n);
    if (!saved && gConfirmPanelType != kConfirmNotice) NoticeSaveFailed();
  }
  ScanSlot(n);
  return saved;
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
  const std::string pa = SaveSlotFile(a), pb = SaveSlotFile(b);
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
    if (FileIsWholeSlot(scratch)) return ShiftSlotsAndPlace(first, count);
    if (!SetAside(scratch)) return false;
    return !NameTaken(oldest) || SetAside(oldest);
  }
  return !NameTaken(oldest) || KitRemoveFile(oldest);
}

// The rotation from `first`, then the new save in it. Every failure shows the notice.
bool RotateAndSave(int first) {
  // A save outside the story writes nothing: nothing may move either.
  if (!SlotSaveAllowed()) return false;
  const int count = RotationCount(first);
  SaveFolderLock lock;
  std::string caption;
  bool ok = count > 0 && lock.held() && FinishRotation(first);
  if (!ok) NoticeSaveFailed();
  ok = ok && WriteSlotFile(RotationScratch(first, "new"), &caption);  // shows its own notice
  if (ok && !ShiftSlotsAndPlace(first, count)) {
    NoticeSaveFailed();
    ok = false;
  }
  for (int n = first; n < first + std::max(count, 0); n++) ScanSlot(n);
  return ok;
}

// Text drawn into a panel: the small glyphs at a size, or the 16-pixel bitmap font for size 0.
void DrawPanelText(const std::string& text, int64_t x, int64_t y, int size, uint32_t colour, KitHandle image) {
  if (text.empty()) return;
  if (size > 0) {
    DrawSmallTextToSoftImage(text, ClampToInt(x), ClampToInt(y), image, colour, size,
                             ClampToInt(int64_t(size) * 13 / 10));
  } else {
    DrawDebugText(text, ClampToInt(x), ClampToInt(y), ClampToInt(Cfg(kC_SavePanelW) - x), colour, image);
  }
}

// The chapter title's lines: split at "\N", at most ten; a line longer than [174] bytes is cut on
// a character and its remainder goes on as the next line, in place of the lines after it.
std::vector<std::string> TitleLines(const std::string& title) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  for (; i < title.size(); i += SjisCharLen(title, i)) {
    if (title[i] == '\\' && i + 1 < title.size() && title[i + 1] == 'N') {
      lines.push_back(line);
      line.clear();
      i++;
      continue;
    }
    line.append(title, i, SjisCharLen(title, i));
  }
  lines.push_back(line);
  const int64_t limit = Cfg(kC_SaveTitleLineBytes);
  std::vector<std::string> out;
  for (size_t k = 0; k < lines.size() && out.size() < 10; k++) {
    std::string rest = lines[k];
    bool cut = false;
    while (limit > 0 && int64_t(rest.size()) > limit && out.size() < 10) {
      size_t at = 0;
      while (at < size_t(limit)) {
        const size_t step = SjisCharLen(rest, at);
        if (at + step > size_t(limit)) break;
        at += step;
      }
      if (at == 0) at = SjisCharLen(rest, 0);
      out.push_back(rest.substr(0, at));
      rest.erase(0, at);
      cut = true;
    }
    if (out.size() < 10) out.push_back(rest);
    if (cut) break;  // the cut line's remainder ends the title
  }
  return out;
}

void LoadScreenPicture(ScreenPicture& p, std::string_view name) {
  FreeSoftImage(p.image);
  p.image = LoadArchiveImage(name);
}

// The picture blended by its alpha over the scene composed in software, in the picture's size.
void CompositeOverScene(ScreenPicture& p) {
  if (p.image < 0 || gSnapshotImage < 0) return;
  int w = 0, h = 0;
  KitGetSoftImageSize(p.image, &w, &h);
  const KitHandle out = KitCreateSoftImage(w, h);
  if (out < 0) return;
  KitBlitSoftImage(0, 0, w, h, gSnapshotImage, 0, 0, out);
  AlphaBlendSoftImage(out, 0, 0, p.image);
  FreeSoftImage(p.image);
  p.image = out;
}

void DrawRegion(const Rect& r, KitHandle graph, int transparent) {
  if (graph < 0 || r.x1 <= r.x0 || r.y1 <= r.y0) return;
  KitDrawGraphRegion(ClampToInt(gScreenOffsetX + r.x0), ClampToInt(gScreenOffsetY + r.y0), ClampToInt(r.x0),
                     ClampToInt(r.y0), ClampToInt(r.x1 - r.x0), ClampToInt(r.y1 - r.y0), graph, transparent, 0);
}

void DrawAt(int64_t x, int64_t y, KitHandle graph, int transparent) {
  if (graph >= 0) KitDrawGraph(ClampToInt(gScreenOffsetX + x), ClampToInt(gScreenOffsetY + y), graph, transparent);
}

void ShowPreview(int n) {
  if (n == sScreen.previewSlot) return;
  sScreen.previewSlot = n;
  LoadSlotThumbnail(n);
}

void SetLatestSave(int n) {
  gLatestSaveSlot = n;
  RegistryWriteInt(SaveKey(), gRegistrySection, "LATEST_SAVE", n);
}

// Slot n's file copied over slot m's (replacing it); false leaves m as it was. Only a whole slot is
// copied: a file of another size is read no further than one byte past a slot's size.
bool CopySlotFile(int from, int to) {
  std::vector<uint8_t> file;
  SavedSlot saved;
  if (!KitReadFile(SaveSlotFile(from), &file, SlotFileSize() + 1) || !ParseSlotFile(file, &saved)) return false;
  return KitReplaceFile(SaveSlotFile(to), {{file.data(), file.size()}});
}

// The copy from the screen: both slots as shown, the save folder's lock held. Any failure shows
// the notice.
void CopySlot(int from, int to) {
  SaveFolderLock lock;
  if (!lock.held() || !SlotAsShown(from) || !SlotAsShown(to) || !CopySlotFile(from, to)) NoticeSaveFailed();
}

// The picked slot's file moves to slot n: the two change places when n is taken. The last-save
// mark goes with the file it marked; when LATEST_SAVE cannot be written the files go back, so the
// mark never names the wrong save.
void MoveSlot(int n) {
  const int from = gSaveScreenPickedSlot;
  const bool exchange = gSlotExists[n - 1] != 0;
  auto move = [&](int a, int b) {
    return exchange ? ExchangeSlotFiles(a, b) : KitRenameFile(SaveSlotFile(a), SaveSlotFile(b));
  };
  // Both slots as the page shows them (an empty target is still empty: the rename replaces
  // nothing), and no exchange left half done.
  SaveFolderLock lock;
  if (!lock.held() || !SlotAsShown(from) || !SlotAsShown(n) || !UndoCutShortExchanges() || !move(from, n)) {
    NoticeSaveFailed();
    return;
  }
  int latest = gLatestSaveSlot;
  if (from == latest)
    latest = n;
  else if (exchange && n == latest)
    latest = from;
  if (RegistryWriteInt(SaveKey(), gRegistrySection, "LATEST_SAVE", latest)) {
    gLatestSaveSlot = latest;
    return;
  }
  move(n, from);
  NoticeSaveFailed();
}

void ClickSlot(int i) {
  const int n = SlotOfPanel(gSaveScreenPage, i);
  if (n == 0) return;
  const bool occupied = gSlotExists[n - 1] != 0;
  switch (gSaveScreenSubMode) {
    case kSubNormal:
      if (gSaveScreenMode == 0) {
        if (occupied) OpenConfirmPanel(gConfirmTexts[4], kConfirmLoad);
      } else if (IsAutoOrQuickPage(gSaveScreenPage)) {
        OpenConfirmPanel(gConfirmTexts[9], kConfirmNotice);
      } else if (occupied) {
        OpenConfirmPanel(gConfirmTexts[7], kConfirmOverwriteSave);
      } else {
        if (SaveSlot(n)) gLatestSaveSlot = RegistryReadInt(SaveKey(), gRegistrySection, "LATEST_SAVE", 0);
        sScreen.previewSlot = -1;
        RenderSlotPanel(i);
      }
      return;
    case kSubDelete:
      if (occupied) OpenConfirmPanel(gConfirmTexts[5], kConfirmDelete);
      return;
    case kSubCopySource:
    case kSubMoveSource:
      if (occupied) {
        gSaveScreenPickedSlot = n;
        gSaveScreenSubMode += 2;
      } else {
        gSaveScreenSubMode = kSubNormal;
      }
      return;
    case kSubCopyTarget:
    case kSubMoveTarget:
      if (n == gSaveScreenPickedSlot) return;
      if (gSaveScreenSubMode == kSubCopyTarget && occupied) {
        OpenConfirmPanel(gConfirmTexts[6], kConfirmOverwriteCopy);
        return;
      }
      if (gSaveScreenSubMode == kSubCopyTarget)
        CopySlot(gSaveScreenPickedSlot, n);
      else
        MoveSlot(n);
      gSaveScreenSubMode = kSubNormal;
      ShowSavePage(gSaveScreenPage);
      return;
    default: return;
  }
}

void ChangePage(int page) {
  ShowSavePage(page);
  gLoadPageMemory = page;
}

void SwitchMode(int mode) {
  gSaveScreenSubMode = kSubNormal;
  if (mode == gSaveScreenMode) return;
  gSaveScreenMode = mode;
  LoadSaveScreenImages(mode);
  for (int role : {kBase, kSelected, kHoverLook}) RemakeGraph(sScreen.pictures[role].image, sScreen.pictures[role].graph);
  for (int role : {kFrame, kFrameHover}) RemakeGraph(sScreen.pictures[role].image, sScreen.pictures[role].graph);
  ShowSavePage(gSaveScreenPage);
}

}  // namespace

int SlotsPerPage() {
  const int64_t columns = Cfg(kC_SaveColumns), rows = Cfg(kC_SaveRows);
  if (columns <= 0 || rows <= 0) return 0;
  return int(std::min<int64_t>(columns * rows, kSaveSlotCount));
}

int SavePageCount() {
  const int pages = Cfg(kC_SavePages);
  return pages <= 0 ? 10 : std::min(pages, kMaxPages);
}

int SlotOfPanel(int page, int i) {
  const int64_t perPage = SlotsPerPage();
  if (i < 0 || i >= perPage || page < 0) return 0;
  const int64_t n = int64_t(page) * perPage + i + 1;
  return n <= kSaveSlotCount ? int(n) : 0;
}

void OpenSaveScreen(int mode, int fromWindowMenu) {
  if (gOverlayScreen != kOverlayNone) return;
  if (mode == 1 && gSystemVars[kS_SaveControl] != 0) return;
  PlaySystemSE(kSystemSEOpen);
  ShowRestAtOnce();
  gLatestSaveSlot = RegistryReadInt(SaveKey(), gRegistrySection, "LATEST_SAVE", 0);
  if (gSavePageMemory == 0)
    gSavePageMemory = gLoadPageMemory = RegistryReadInt(SaveKey(), gRegistrySection, "LATEST_SAVE_PAGE", 0);
  gOverlayScreen = kOverlaySaveLoad;
  if (!fromWindowMenu) StartTransition(2);
  gSkipMode = 0;
  SetWindowMenuState(kMenuStateScreenOpen);
  gSaveScreenMode = mode;

  LoadSaveScreenImages(mode);
  ComposeSnapshot();
  CompositeOverScene(sScreen.pictures[kBase]);
  CompositeOverScene(sScreen.pictures[kSelected]);
  FreeSoftImage(gSnapshotImage);
  FreeSoftImage(gSavePreviewImage);
  gSavePreviewImage = KitCreateSoftImage(Cfg(kC_ThumbW), Cfg(kC_ThumbH));
  sScreen.panels.assign(size_t(PanelCount()), ScreenPicture{});
  for (ScreenPicture& p : sScreen.panels) p.image = KitCreateSoftImage(Cfg(kC_SavePanelW), Cfg(kC_SavePanelH));

  int page = mode == 1 ? gSavePageMemory : gLoadPageMemory;
  if (page < 0 || page >= SavePageCount()) page = 0;
  ShowSavePage(page);  // scans the slots
  if (gLatestSaveSlot < 1 || gLatestSaveSlot > kSaveSlotCount || !gSlotExists[gLatestSaveSlot - 1])
    gLatestSaveSlot = 0;
  RebuildSaveScreenGraphics();
  gSaveScreenSubMode = kSubNormal;
  gSaveScreenPickedSlot = 0;
  gSaveScreenHover = 0;
}

void CloseSaveScreen() {
  PlaySystemSE(kSystemSEClose);
  FreeSaveScreenImages();
  gOverlayScreen = kOverlayNone;
  SetWindowMenuState(kMenuStateNormal);
}

void LoadSaveScreenImages(int mode) {
  std::array<ScreenPicture, kScreenPictures>& p = sScreen.pictures;
  const bool save = mode == 1;
  LoadScreenPicture(p[kBase], save ? "sys_sv1" : "sys_ld1");
  LoadScreenPicture(p[kSelected], save ? "sys_sv2" : "sys_ld2");
  const char* hover = save ? "sys_sv_on" : "sys_ld_on";
  LoadScreenPicture(p[kHoverLook], ArchiveImageExists(hover) ? hover : save ? "sys_sv2" : "sys_ld2");
  LoadScreenPicture(p[kFrame], !save && ArchiveImageExists("sys_ld3") ? "sys_ld3" : "sys_sv3");
  LoadScreenPicture(p[kFrameHover], !save && ArchiveImageExists("sys_ld4") ? "sys_ld4" : "sys_sv4");
  FreeSoftImage(p[kMark].image);
  if (ArchiveImageExists("sys_sv_latest")) p[kMark].image = LoadArchiveImage("sys_sv_latest");
}

void FreeSaveScreenImages() {
  for (ScreenPicture& p : sScreen.pictures) {
    FreeSoftImage(p.image);
    FreeGraph(p.graph);
  }
  for (ScreenPicture& p : sScreen.panels) {
    FreeSoftImage(p.image);
    FreeGraph(p.graph);
  }
  sScreen.panels.clear();
  FreeSoftImage(gSavePreviewImage);
  FreeGraph(gSavePreviewGraph);
  sScreen.previewSlot = -1;
}

void RebuildSaveScreenGraphics() {
  if (gOverlayScreen != kOverlaySaveLoad) return;
  for (ScreenPicture& p : sScreen.pictures) RemakeGraph(p.image, p.graph);
  for (ScreenPicture& p : sScreen.panels) RemakeGraph(p.image, p.graph);
  RemakeGraph(gSavePreviewImage, gSavePreviewGraph);
}

void ShowSavePage(int page) {
  ScanAllSlots();
  gSaveScreenPage = page;
  sScreen.previewSlot = -1;
  for (int i = 0; i < int(sScreen.panels.size()); i++) RenderSlotPanel(i);
}

void RenderSlotPanel(int i) {
  if (i < 0 || i >= int(sScreen.panels.size())) return;
  ScreenPicture& p = sScreen.panels[size_t(i)];
  if (p.image < 0) return;
  KitFillSoftImage(p.image, 0, 0, 0, 0);
  const int n = SlotOfPanel(gSaveScreenPage, i);
  const std::string caption = n > 0 ? gSlotCaptions[n - 1] : std::string();
  if (!caption.empty() && caption != "(null)") {
    const uint32_t colour = uint32_t(gSystemVars[kS_TextColours + (gSaveScreenMode == 1 ? 7 : 6)]);
    const bool dateAt = Cfg(kC_SaveDateX) != 0 || Cfg(kC_SaveDateY) != 0;
    const bool timeAt = Cfg(kC_SaveTimeX) != 0 || Cfg(kC_SaveTimeY) != 0;
    const bool titleAt = Cfg(kC_SaveTitleX) != 0 || Cfg(kC_SaveTitleY) != 0;
    const int64_t tx = Cfg(kC_SaveTextX), ty = Cfg(kC_SaveTextY);
    DrawPanelText(caption.substr(0, 10), dateAt ? Cfg(kC_SaveDateX) : tx, dateAt ? Cfg(kC_SaveDateY) : ty + 21,
                  Cfg(kC_SaveDateSize), colour, p.image);
    if (caption.size() > 11)
      DrawPanelText(caption.substr(11, 8), timeAt ? Cfg(kC_SaveTimeX) : tx, timeAt ? Cfg(kC_SaveTimeY) : ty + 42,
                    Cfg(kC_SaveTimeSize), colour, p.image);
    if (caption.size() > 20) {
      const std::vector<std::string> lines = TitleLines(caption.substr(20));
      const int64_t step = Cfg(kC_SaveTitleLineStep) != 0 ? Cfg(kC_SaveTitleLineStep) : 21;
      for (size_t k = 0; k < lines.size(); k++)
        DrawPanelText(lines[k], titleAt ? Cfg(kC_SaveTitleX) : tx, (titleAt ? Cfg(kC_SaveTitleY) : ty) + int64_t(k) * step,
                      Cfg(kC_SaveTitleSize), colour, p.image);
    }
    if (Cfg(kC_SaveThumbInPanels) != 0) {
      KitHandle thumb = KitCreateSoftImage(Cfg(kC_ThumbW), Cfg(kC_ThumbH));
      if (thumb >= 0 && ReadThumbnailInto(n, thumb))
        KitBlitSoftImage(0, 0, Cfg(kC_ThumbW), Cfg(kC_ThumbH), thumb, Cfg(kC_SaveThumbX), Cfg(kC_SaveThumbY), p.image);
      FreeSoftImage(thumb);
    }
  }
  RemakeGraph(p.image, p.graph);
}

void DrawSaveScreen() {
  const auto& pic = sScreen.pictures;
  KitSetBlendMode(1, 255);
  DrawAt(0, 0, pic[kBase].graph, 0);
  for (int i = 0; i < int(sScreen.panels.size()); i++) {
    const int n = SlotOfPanel(gSaveScreenPage, i);
    if (n == 0) continue;
    const Rect r = PanelRect(i);
    DrawAt(r.x0, r.y0, pic[gSaveScreenHover == kHoverPanel + i ? kFrameHover : kFrame].graph, 1);
    if (gSlotExists[n - 1]) DrawAt(r.x0, r.y0, sScreen.panels[size_t(i)].graph, 1);
    if (n == gLatestSaveSlot) DrawAt(r.x0 + Cfg(kC_SaveMarkX), r.y0 + Cfg(kC_SaveMarkY), pic[kMark].graph, 1);
  }
  DrawRegion(TabRect(gSaveScreenPage), pic[kSelected].graph, 0);
  if (const SaveButton* b = FindButton(gSaveScreenHover)) DrawRegion(LayoutRect(b->rect), pic[kHoverLook].graph, 0);
  if (gSaveScreenSubMode == kSubNormal && Cfg(kC_SaveToSaveButton) > 0)
    DrawRegion(LayoutRect(FindButton(gSaveScreenMode == 1 ? kToSave : kToLoad)->rect), pic[kSelected].graph, 0);
  if (Cfg(kC_SaveThumbInPanels) == 0) DrawAt(Cfg(kC_SaveThumbX), Cfg(kC_SaveThumbY), gSavePreviewGraph, 0);
  if (gSaveScreenHover >= 1 && gSaveScreenHover <= kMaxPages && gSaveScreenHover - 1 != gSaveScreenPage) {
    KitSetBlendMode(1, 150);
    DrawRegion(TabRect(gSaveScreenHover - 1), pic[kHoverLook].graph, 0);
    KitSetBlendMode(1, 255);
  }
  const bool blinkOn = (gFrameCount & 8) != 0;
  const Rect deleteArea{Cfg(kC_SaveDeleteRect), Cfg(kC_SaveDeleteRect + 1), Cfg(kC_SaveDeleteRect + 2), Cfg(kC_SaveDeleteRect + 3)};
  switch (gSaveScreenSubMode) {
    case kSubDelete:
      if (deleteArea.x1 > deleteArea.x0 && deleteArea.y1 > deleteArea.y0)
        DrawRegion(deleteArea, pic[kSelected].graph, 0);
      else if (blinkOn)
        DrawRegion(LayoutRect(FindButton(kDelete)->rect), pic[kSelected].graph, 0);
      break;
    case kSubCopySource:
    case kSubMoveSource:
    case kSubCopyTarget:
    case kSubMoveTarget: {
      const bool target = gSaveScreenSubMode >= kSubCopyTarget;
      const bool copy = gSaveScreenSubMode == kSubCopySource || gSaveScreenSubMode == kSubCopyTarget;
      if (!target || blinkOn) DrawRegion(LayoutRect(FindButton(copy ? kCopy : kMove)->rect), pic[kSelected].graph, 0);
      break;
    }
    default: break;
  }
}

void HitTestSaveScreen() {
  if (gOverlayScreen != kOverlaySaveLoad) return;
  const int x = gMouseX, y = gMouseY;
  int hover = 0;
  for (int i = 0; i < int(sScreen.panels.size()); i++) {
    const int n = SlotOfPanel(gSaveScreenPage, i);
    if (n == 0 || !PanelRect(i).Holds(x, y)) continue;
    ShowPreview(n);
    const bool pickable = gSaveScreenMode == 1 || gSlotExists[n - 1] || gSaveScreenSubMode == kSubCopyTarget ||
                          gSaveScreenSubMode == kSubMoveTarget;
    if (pickable) hover = kHoverPanel + i;
    break;
  }
  for (int page = 0; page < SavePageCount(); page++)
    if (TabRect(page).Holds(x, y)) hover = page + 1;
  for (const SaveButton& b : kButtons)
    if (ButtonPresent(b) && LayoutRect(b.rect).Holds(x, y)) hover = b.number;
  gSaveScreenHover = hover;
}

void ClickSaveScreen(int buttons) {
  if (gOverlayScreen != kOverlaySaveLoad) return;
  if (buttons & 2) {
    if (gSaveScreenSubMode != kSubNormal)
      gSaveScreenSubMode = kSubNormal;
    else
      CloseSaveScreen();
    return;
  }
  if (!(buttons & 1)) return;
  HitTestSaveScreen();
  const int h = gSaveScreenHover;
  const int pages = SavePageCount();
  if (h >= 1 && h <= kMaxPages) {
    ChangePage(h - 1);
    if (!IsAutoOrQuickPage(h - 1)) gSavePageMemory = h - 1;
    return;
  }
  switch (h) {
    case kDelete:
    case kCopy:
    case kMove:
      gSaveScreenSubMode = h == kDelete ? kSubDelete : h == kCopy ? kSubCopySource : kSubMoveSource;
      gSaveScreenPickedSlot = 0;
      return;
    case kClose: CloseSaveScreen(); return;
    case kPrevPage:
    case kNextPage: {
      const int page = (gSaveScreenPage + (h == kNextPage ? 1 : pages - 1)) % pages;
      ChangePage(page);
      if (page < 8) gSavePageMemory = page;
      return;
    }
    case kToSave:
    case kToLoad: SwitchMode(h == kToSave ? 1 : 0); return;
    default: break;
  }
  if (h >= kHoverPanel) ClickSlot(h - kHoverPanel);
}

void PerformConfirmedSlotAction() {
  const int i = gSaveScreenHover - kHoverPanel;
  const int n = SlotOfPanel(gSaveScreenPage, i);
  if (gOverlayScreen != kOverlaySaveLoad || n == 0) return;
  switch (gConfirmPanelType) {
    case kConfirmOverwriteSave:
      if (SaveSlot(n)) gLatestSaveSlot = RegistryReadInt(SaveKey(), gRegistrySection, "LATEST_SAVE", 0);
      sScreen.previewSlot = -1;
      RenderSlotPanel(i);
      break;
    case kConfirmDelete: {
      SaveFolderLock lock;
      if (!lock.held() || !SlotAsShown(n) || !KitRemoveFile(SaveSlotFile(n))) NoticeSaveFailed();
      ScanSlot(n);
      RenderSlotPanel(i);
      if (!gSlotExists[n - 1] && n == gLatestSaveSlot) SetLatestSave(0);
      break;
    }
    case kConfirmLoad:
      LoadGame(n);
      if (gOverlayScreen == kOverlaySaveLoad) CloseSaveScreen();
      break;
    case kConfirmOverwriteCopy:
      if (gSaveScreenPickedSlot >= 1 && gSaveScreenPickedSlot <= kSaveSlotCount) CopySlot(gSaveScreenPickedSlot, n);
      ShowSavePage(gSaveScreenPage);
      break;
    default: return;
  }
  gSaveScreenSubMode = kSubNormal;
}

bool AutoSave() {
  if (gSystemVars[kS_PlayState] == 0 || gSystemVars[kS_SaveControl] > 0 || gSlotLoaded != 0) return false;
  const int first = FirstSlotOfPage(kC_AutoSavePage);
  return first != 0 && RotateAndSave(first);
}

bool QuickSave() {
  const int first = FirstSlotOfPage(kC_QuickSavePage);
  return first != 0 && RotateAndSave(first);
}

bool FinishSlotRotations() {
  SaveFolderLock lock;
  if (!lock.held()) return false;
  // What writers killed mid-write left half written: only files of the engine's own names.
  KitRemoveDeadWritersFiles(KitResolvePath(gSaveDir), [](std::string_view name) {
    return name.size() >= 4 && AsciiEqualNoCase(name.substr(0, 4), "save");
  });
  bool ok = UndoCutShortExchanges();
  for (int page : {kC_AutoSavePage, kC_QuickSavePage}) {
    const int first = FirstSlotOfPage(page);
    if (first != 0) ok = FinishRotation(first) && ok;
  }
  return ok;
}

void QuickLoad() {
  const int first = FirstSlotOfPage(kC_QuickSavePage);
  if (first != 0) LoadGame(first);
}

// [SECTION] Reset for the tests

void ResetSaveState() {
  gSpareCommonBits.fill(0);
  gSlotLoaded = 0;
  gSlotExists.fill(0);
  gSlotCaptions.fill({});
  gSaveScreenPage = 0;
  gSavePreviewImage = gSavePreviewGraph = -1;
  gCommonDataNeedsBackup = false;
  gSaveScreenMode = gSaveScreenHover = gSaveScreenSubMode = gSaveScreenPickedSlot = 0;
  gSavePageMemory = gLoadPageMemory = gLatestSaveSlot = 0;
  sScreen = SaveScreen{};
}
