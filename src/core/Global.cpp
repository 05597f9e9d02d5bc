// Global.cpp -- storage of the engine-wide state declared in Global.h, the settings' defaults, the
// typing-speed step, the banks by id, the bit flags and the random generator.
#include "core/Global.h"
#include "core/Global_state.h"

#include <algorithm>

#include "core/ConfigFile.h"
#include "core/Report.h"
#include "core/Sub.h"

// [SECTION] Variable banks
std::array<int16_t, kVarVCount> gVarV;
std::array<uint8_t, kVarBCount> gVarB;
std::array<uint8_t, kFlagFCount / 8> gFlagF;
std::array<uint8_t, kFlagECount / 8> gFlagE;
std::array<int32_t, kVarDCount> gVarD;
std::array<int32_t, kVarRCount> gVarR;
std::array<int32_t, kSystemVarCount> gSystemVars;
std::array<int16_t, kVarLCount> gVarL;
std::array<int32_t, kSettingCount> gSettings;
std::array<uint8_t, kReadTextBytes> gReadTextBits;
std::array<uint8_t, kSeenBytes> gSeenBits;

// [SECTION] Bit flags

// Bit n lives in byte n / 8 at bit n % 8 from the least significant bit; bits outside the
// bitmap are never touched.
static void SetBit(uint8_t* bits, int32_t count, int32_t n) {
  // Worked example: n = 13 lands in byte 1 with mask 1 << 5 (0x20); the shift and mask stand in
  // for n / 8 and n % 8, which match only because n has already been checked to be non-negative.
  if (n >= 0 && n < count) bits[n >> 3] |= static_cast<uint8_t>(1u << (n & 7));
}
static void ClearBit(uint8_t* bits, int32_t count, int32_t n) {
  if (n >= 0 && n < count) bits[n >> 3] &= static_cast<uint8_t>(~(1u << (n & 7)));
}
static int TestBit(const uint8_t* bits, int32_t count, int32_t n) {
  // The test is folded to exactly 0 or 1, so callers can store or compare the result directly, and
  // an n outside the bitmap reads as 0.
  return (n >= 0 && n < count && (bits[n >> 3] & (1u << (n & 7))) != 0) ? 1 : 0;
}

void SetEFlag(int32_t n) { SetBit(gFlagE.data(), kFlagECount, n); }
int TestEFlag(int32_t n) { return TestBit(gFlagE.data(), kFlagECount, n); }
// SetBit and its siblings take a bit count, not a byte count, so the seen and read bitmaps pass
// kSeenBytes * 8 (16384) and kReadTextBytes * 8 bits.
void SetSeenFlag(int32_t n) { SetBit(gSeenBits.data(), kSeenBytes * 8, n); }
void ClearSeenFlag(int32_t n) { ClearBit(gSeenBits.data(), kSeenBytes * 8, n); }
int TestSeenFlag(int32_t n) { return TestBit(gSeenBits.data(), kSeenBytes * 8, n); }
void SetReadFlag(int32_t n) { SetBit(gReadTextBits.data(), kReadTextBytes * 8, n); }
void ClearReadFlag(int32_t n) { ClearBit(gReadTextBits.data(), kReadTextBytes * 8, n); }
int TestReadFlag(int32_t n) { return TestBit(gReadTextBits.data(), kReadTextBytes * 8, n); }

// [SECTION] The banks by id

static void ReportOutOfRange() {
  ReportScriptMessage(kReportRuntime, "\x95\xcf\x90\x94\x94\xcd\x88\xcd\x8a\x4f\x83\x47\x83\x89\x81\x5b");  // 変数範囲外エラー
}

// The bank value of an id below 55100; false when the id is not a bank variable.
static bool ReadBank(int32_t id, int32_t& value) {
  if (id < 0) return false;  // only an index in an expression can make one
  // The ranges are tested in rising order, so each branch only has to compare against the next
  // bank's start and subtract its own base; for example, id 53005 reads gSystemVars[5] and id
  // 40003 tests F flag 3.
  if (id < kVarIdB) value = gVarV[id];
  else if (id < kVarIdF) value = gVarB[id - kVarIdB];
  else if (id < kVarIdE) value = TestBit(gFlagF.data(), kFlagFCount, id - kVarIdF);
  else if (id < kVarIdD) value = TestEFlag(id - kVarIdE);
  else if (id < kVarIdR) value = gVarD[id - kVarIdD];
  else if (id < kVarIdS) value = gVarR[id - kVarIdR];
  else if (id < kVarIdL) value = gSystemVars[id - kVarIdS];
  else if (id < kVarIdG) value = gVarL[id - kVarIdL];
  else if (id < kVarIdConst) value = gSettings[id - kVarIdG];
  else return false;
  return true;
}

int32_t ReadValueOrConstant(int32_t id) {
  int32_t value = 0;
  if (ReadBank(id, value)) return value;
  // Only ids the banks do not cover get here. For example, 55150 yields the constant 50, while
  // 65100 and above, or a negative id, is reported and reads 0.
  if (id >= kVarIdConst && id < kVarIdConstEnd) return id - kVarIdConst;
  ReportOutOfRange();
  return 0;
}

int32_t ReadVariable(int32_t id) {
  int32_t value = 0;
  if (ReadBank(id, value)) return value;
  // Worked example: id 55110 gives range 10 and so a value in 0..9; the modulo keeps the result
  // below range because NextRandom is never negative.
  if (id >= kVarIdConst && id < kVarIdRandomEnd) {
    // A random number below id - 55100; 55100 itself would be "below 0", which is 0.
    const int32_t range = id - kVarIdConst;
    return range > 0 ? NextRandom() % range : 0;
  }
  ReportOutOfRange();
  return 0;
}

int WriteVariable(int32_t id, int32_t value) {
  // Constant and random ids cannot be written, so everything from 55100 upward is rejected here
  // along with negative ids.
  if (id < 0 || id >= kVarIdConst) {
    ReportOutOfRange();
    return 1;
  }
  // V and L keep only 16 bits, so writing 40000 stores -25536.
  if (id < kVarIdB) gVarV[id] = static_cast<int16_t>(value);
  else if (id < kVarIdF) {
    // B is read-only to scripts
  } else if (id < kVarIdE) {
    // Any non-zero value sets an F flag and only 0 clears it; the flag reads back as 1, not as the
    // value written.
    if (value != 0) SetBit(gFlagF.data(), kFlagFCount, id - kVarIdF);
    else ClearBit(gFlagF.data(), kFlagFCount, id - kVarIdF);
  } else if (id < kVarIdD) {
    if (value != 0) SetEFlag(id - kVarIdE);  // E flags can only be set
  } else if (id < kVarIdR) gVarD[id - kVarIdD] = value;
  else if (id < kVarIdS) gVarR[id - kVarIdR] = value;
  else if (id < kVarIdL) gSystemVars[id - kVarIdS] = value;
  else if (id < kVarIdG) gVarL[id - kVarIdL] = static_cast<int16_t>(value);
  else gSettings[id - kVarIdG] = value;
  // Ignored writes (to B, or 0 to an E flag) also return 0, so callers cannot tell them from
  // stores.
  return 0;
}

// [SECTION] Random numbers

static uint32_t sRandomState = 1;  // any value; seeded at start-up

// The same seed replays the same sequence of NextRandom results.
void SeedRandom(uint32_t seed) { sRandomState = seed; }

int32_t NextRandom() {
  // The multiply wraps modulo 2^32 through unsigned arithmetic. From state 1 the state becomes
  // 22695478, and 22695478 >> 16 is 346, so 346 is the first result after a reset.
  sRandomState = sRandomState * 22695477u + 1u;
  return static_cast<int32_t>((sRandomState >> 16) & 0x7FFF);
}

// [SECTION] Game configuration
std::array<int32_t, kGameConfigSize> gGameConfig;
std::array<uint16_t, 32> gBgmLoopPoints;
int32_t gWindowResizeMode = 0;
int32_t gNamesCustomised = 0;
int32_t gFullScreenWidth = 0;
int32_t gFullScreenHeight = 0;

int32_t SettingDefault(int g) {
  // The table ranges do not overlap, so the one range containing g decides. A kResetKept range
  // matches neither return and falls through to the end, which gives the setting's current value.
  for (const SettingReset& r : kSettingResets) {
    if (g < r.first || g > r.last) continue;
    if (r.source == kResetZero) return 0;
    // Source indices rise with G inside a range; for example, g = 92 (voice volume) is in 90..94
    // with source 204, so it reads Cfg(206).
    if (r.source != kResetKept) return Cfg(r.source + g - r.first);
  }
  // Settings the table does not list (for example G99) keep their value, and an index outside
  // 0..99 yields 0 without touching the array.
  return g >= 0 && g < kSettingCount ? G(g) : 0;
}

void ResetSettings(int first, int last) {
  // The range is clipped to G0..G99, and a first greater than last changes nothing.
  for (int g = std::max(first, 0); g <= std::min(last, kSettingCount - 1); ++g) G(g) = SettingDefault(g);
}

int32_t GlyphSizeFor(int adjust) {
  const int64_t base = Cfg(kC_FontSize);
  // The sum is formed in 64 bits before ClampToInt, so ±2 on an extreme font size cannot overflow.
  // With size 24, adjust 1 gives 26, adjust 2 gives 22, and any other value gives 24.
  return ClampToInt(adjust == 1 ? base + 2 : adjust == 2 ? base - 2 : base);
}

// [SECTION] Engine-wide strings (Shift-JIS)
std::string gCurrentDir;
std::string gTempDir;
std::string gSaveDir;
std::string gDiscDir;
std::array<std::string, 10> gVoiceDirs;
std::array<std::string, 10> gSeDirs;
std::string gBgmArchivePath;
std::string gOggArchivePath;
std::string gMovieArchivePath;
std::string gConfigTitle;
std::string gWindowCaption;
std::string gRegistryKey;
std::string gRegistrySection;
std::string RegistryKeyOfGame() { return "Software\\" + gRegistryKey; }
std::string gConfigExtraText;
std::array<std::string, 10> gPlayerNames;
std::array<std::string, 4> gDefaultPlayerNames;
std::array<std::string, 10> gConfirmTexts;
std::string gBgName;
std::string gMaskName;
std::array<std::string, 40> gSpriteNames;
std::string gNamePlateText;
std::string gLastVoiceName;
std::string gOverlayName;
std::string gLastLoopSEName;
std::string gFaceName;
std::string gThumbnailPictureName;
std::string gPageSpeaker;
std::string gPageVoice;
std::string gCurrentText;
std::string gGlyphFontName;
int32_t gFontPrimitive;
int32_t gGlyphFontSize;
std::vector<std::string> gInstalledJapaneseFonts;
std::string gInterfaceFont;
std::string gAltWindowImageName;
std::array<std::string, 16> gVoiceMuteKeys;
std::array<std::string, 32> gVoiceFilterPrefixes;

// [SECTION] Mode variables (all 0 at load)
int32_t gGameMode = 0;
int32_t gOverlayScreen = 0;
int32_t gPrevOverlayScreen = 0;
int32_t gSystemMenuType = 0;
int32_t gWaitReason = 0;
int32_t gBlockingState = 0;
int32_t gConfirmPanelType = 0;
int32_t gRerunScript = 0;
int32_t gScreenMode = 0;
int32_t gQuitRequested = 0;
int32_t gWaitTimer = 0;
uint32_t gScriptChanges = 0;
int32_t gStaffRollWantsLine = 0;
int32_t gSkipMode = 0;
int32_t gAutoMode = 0;
int32_t gAutoCountdown = 0;
int32_t gTypingState = 0;

// [SECTION] Frame and input state
int32_t gFrameStart = 0;
uint32_t gFrameCount = 0;
int32_t gFramesBehind = 0;
int32_t gMouseButtons = 0;
int32_t gMouseX = 0;
int32_t gMouseY = 0;
int32_t gRawMouseX = 0;
int32_t gRawMouseY = 0;
int32_t gWheelDelta = 0;
int32_t gShiftHeld = 0;
int32_t gCtrlHeld = 0;

// [SECTION] Geometry
int32_t gGameWidth = 0;
int32_t gGameHeight = 0;
int32_t gGraphWidth = 0;
int32_t gGraphHeight = 0;
int32_t gWindowWidth = 0;
int32_t gWindowHeight = 0;
int32_t gScreenOffsetX = 0;
int32_t gScreenOffsetY = 0;
int32_t gLetterboxFlags = 0;
int32_t gDesktopWidth = 0;
int32_t gDesktopHeight = 0;
double gWindowScale = 1.0;

// [SECTION] Typing speed

int32_t gTextSpeedIndex;

namespace {
// Speed values of the `_system` text-speed steps live at [317 + step]; five are reserved.
constexpr int kTextSpeedStepsReserved = 5;
// A non-zero kind in this gConfigItemTable entry makes UpdateTextSpeedIndex treat G58 as a raw
// slider value.
constexpr int kTextSpeedItem = 81;
}  // namespace

// A speed value is first divided by 52 and clamped to 0..4; that step a becomes index a + 1,
// except that 4 becomes 0 (instant).
void UpdateTextSpeedIndex() {
  int a;
  const int steps = gGameConfig[kC_TextSpeedSteps];
  if (steps != 0) {
    // G58 is a step number here; keep it inside the steps that have a value.
    const int last = std::min(steps, kTextSpeedStepsReserved) - 1;
    // Example: with 3 steps and G58 = 7, the step clamps to 2 and reads Cfg(319). With a zero or
    // negative step count, max(last, 0) pins the step at 0.
    const int step = std::clamp(gSettings[kG_TextSpeed], 0, std::max(last, 0));
    a = gGameConfig[kC_TextSpeedValues + step] / 52;
  } else if (gConfigItemTable[kTextSpeedItem].kind != 0) {
    // Example: slider value 100 gives a = 1 and index 2, while 255 gives a = 4 and therefore index
    // 0 (instant).
    a = gSettings[kG_TextSpeed] / 52;
  } else {
    // Without either control, G61 alone chooses between instant (0) and the middle speed (2).
    gTextSpeedIndex = gSettings[kG_InstantText] != 0 ? 0 : 2;
    return;
  }
  a = std::clamp(a, 0, 4);  // speeds outside 0..255 still give a step
  gTextSpeedIndex = a == 4 ? 0 : a + 1;
}

// [SECTION] Reset for the tests

void ResetGlobalState() {
  // Every engine-wide value returns to the state it has at load, so consecutive tests do not see
  // each other's changes.
  gSystemVars.fill(0);
  gSettings.fill(0);
  gVarV.fill(0);
  gVarB.fill(0);
  gFlagF.fill(0);
  gFlagE.fill(0);
  gVarD.fill(0);
  gVarR.fill(0);
  gVarL.fill(0);
  gReadTextBits.fill(0);
  gSeenBits.fill(0);
  gGameConfig.fill(0);
  gBgmLoopPoints.fill(0);
  gWindowResizeMode = gNamesCustomised = gFullScreenWidth = gFullScreenHeight = 0;
  // Strings not named in this list keep their contents across a reset, so a new engine-wide string
  // has to be added here.
  for (std::string* s : {&gCurrentDir, &gTempDir, &gSaveDir, &gDiscDir, &gBgmArchivePath, &gOggArchivePath,
                         &gMovieArchivePath, &gConfigTitle, &gWindowCaption, &gRegistryKey, &gRegistrySection,
                         &gConfigExtraText, &gBgName, &gMaskName, &gNamePlateText, &gLastVoiceName,
                         &gOverlayName, &gLastLoopSEName, &gFaceName, &gThumbnailPictureName, &gPageSpeaker,
                         &gPageVoice, &gCurrentText, &gGlyphFontName, &gInterfaceFont, &gAltWindowImageName})
    s->clear();
  gVoiceDirs.fill({});
  gSeDirs.fill({});
  gPlayerNames.fill({});
  gDefaultPlayerNames.fill({});
  gConfirmTexts.fill({});
  gSpriteNames.fill({});
  gVoiceMuteKeys.fill({});
  gVoiceFilterPrefixes.fill({});
  gInstalledJapaneseFonts.clear();
  gFontPrimitive = gGlyphFontSize = 0;
  gGameMode = gOverlayScreen = gPrevOverlayScreen = gSystemMenuType = gWaitReason = gBlockingState = 0;
  gConfirmPanelType = gRerunScript = gScreenMode = gQuitRequested = gWaitTimer = gStaffRollWantsLine = 0;
  gSkipMode = gAutoMode = gAutoCountdown = gTypingState = 0;
  gScriptChanges = 0;
  gFrameStart = gFramesBehind = 0;
  gFrameCount = 0;
  gMouseButtons = gMouseX = gMouseY = gRawMouseX = gRawMouseY = gWheelDelta = gShiftHeld = gCtrlHeld = 0;
  gGameWidth = gGameHeight = gGraphWidth = gGraphHeight = gWindowWidth = gWindowHeight = 0;
  gScreenOffsetX = gScreenOffsetY = gLetterboxFlags = gDesktopWidth = gDesktopHeight = 0;
  // The scale returns to 1.0 rather than 0, matching its initializer.
  gWindowScale = 1.0;
  gTextSpeedIndex = 0;
  // Resetting to 1 makes NextRandom restart at the same sequence, beginning with 346.
  sRandomState = 1;
}
