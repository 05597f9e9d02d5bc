#include "screens/Save.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Global.h"
#include "core/Sub.h"
#include "kit/FileWrite.h"
#include "kit/Kit.h"

std::array<uint8_t, kSpareCommonBytes> gSpareCommonBits{};
int32_t gSlotLoaded = 0;

namespace {

// Layout of save00.sav.
constexpr size_t kReadTextAt = 4;
constexpr size_t kSeenAt = kReadTextAt + kReadTextBytes;
constexpr size_t kSpareAt = kSeenAt + kSeenBytes;
constexpr size_t kFlagEAt = kSpareAt + kSpareCommonBytes;
constexpr size_t kSettingsAt = kFlagEAt + kFlagECount / 8;
constexpr size_t kChecksumAt = kSettingsAt + 4 * kSettingCount;
constexpr size_t kCommonBAt = kChecksumAt + 4;
constexpr int kCommonBFirst = 20000;
static_assert(kChecksumAt == 68625 && kCommonBAt + (kVarBCount - kCommonBFirst) == kCommonDataSize);

// Set when the common data on disk was damaged at start-up: its bytes are copied to save00.bak
// before it is first written again, so the player can still recover what it held.
bool gCommonDataNeedsBackup = false;

uint32_t GetU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

std::string CommonDataDiskPath() { return KitResolvePath(gSaveDir + "\\save00.sav"); }

// The whole file, or false when it cannot be opened or read.
bool ReadWholeFile(const std::string& diskPath, std::vector<uint8_t>* out) {
  FILE* f = fopen(diskPath.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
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

bool WriteCommonData(bool merge) {
  const std::string path = CommonDataDiskPath();
  std::vector<uint8_t> file;
  const bool present = ReadWholeFile(path, &file);
  if (present && gCommonDataNeedsBackup) {
    if (!KitReplaceFile(KitResolvePath(gSaveDir + "\\save00.bak"), {{file.data(), file.size()}}))
      return false;
    gCommonDataNeedsBackup = false;
  }
  // A file of the wrong size holds nothing we can place: start from zero rather than merge it.
  if (!present || file.size() != kCommonDataSize) file.assign(kCommonDataSize, 0);
  uint8_t* b = file.data();
  PutFlags(b + kReadTextAt, gReadTextBits, merge);
  PutFlags(b + kSeenAt, gSeenBits, merge);
  PutFlags(b + kSpareAt, gSpareCommonBits, merge);
  PutFlags(b + kFlagEAt, gFlagE, merge);
  for (int i = 0; i < kSettingCount; i++) PutU32(b + kSettingsAt + 4 * i, uint32_t(gSettings[i]));
  PutU32(b + kChecksumAt, Crc32Update(b, kChecksumAt, 0));
  memcpy(b + kCommonBAt, gVarB.data() + kCommonBFirst, kVarBCount - kCommonBFirst);
  return KitReplaceFile(path, {{b, kCommonDataSize}});
}

void ApplyCommonDefaults() {
  gReadTextBits.fill(0);
  gSeenBits.fill(0);
  gSpareCommonBits.fill(0);
  gFlagE.fill(0);
  gSettings.fill(0);
  static const int kDefaults[][2] = {{66, 242}, {63, 243}, {54, 244}, {55, 245}, {56, 246},
                                     {57, 247}, {67, 203}, {48, 249}, {47, 250}, {46, 251},
                                     {69, 252}, {58, 253}, {65, 254}};
  for (const auto& [g, c] : kDefaults) gSettings[g] = gGameConfig[c];
}

void LoadCommonData() {
  gCommonDataNeedsBackup = false;
  std::vector<uint8_t> file;
  if (!ReadWholeFile(CommonDataDiskPath(), &file)) {
    ApplyCommonDefaults();
    return;
  }
  // A short or long file, or one whose checksum fails, is read as no file at all: the player
  // gets the defaults and the damaged file is kept aside before it is rewritten.
  if (file.size() != kCommonDataSize || GetU32(&file[kChecksumAt]) != Crc32Update(file.data(), kChecksumAt, 0)) {
    gCommonDataNeedsBackup = true;
    ApplyCommonDefaults();
    return;
  }
  const uint8_t* b = file.data();
  OrFlagsInto(gReadTextBits, b + kReadTextAt);
  OrFlagsInto(gSeenBits, b + kSeenAt);
  OrFlagsInto(gSpareCommonBits, b + kSpareAt);
  OrFlagsInto(gFlagE, b + kFlagEAt);
  for (int i = 0; i < kSettingCount; i++) gSettings[i] = int32_t(GetU32(b + kSettingsAt + 4 * i));
  memcpy(gVarB.data() + kCommonBFirst, b + kCommonBAt, kVarBCount - kCommonBFirst);
}

}  // namespace

bool SaveCommonData() { return WriteCommonData(false); }

void SaveGame(int n) {
  if (n >= 1 && gSystemVars[kS_PlayState] != 1) return;
  WriteCommonData(true);
  // Slot files are not written yet.
}

void LoadGame(int n) {
  if (n == 0) {
    LoadCommonData();
    return;
  }
  // Slot files are not read yet.
}

// The save screen is not built yet: it never opens.
void OpenSaveScreen(int, int) {}
void ClickSaveScreen(int) {}
void HitTestSaveScreen() {}
void CloseSaveScreen() {}
void QuickSave() {}
void QuickLoad() {}
