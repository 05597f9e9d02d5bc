// Sound.cpp -- sound channels and volumes, loop sounds, and the WADY music streamer.
#include "present/Sound.h"
#include "present/Sound_state.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "archive/File.h"
#include "core/Global.h"
#include "core/Report.h"
#include "kit/FileWrite.h"
#include "kit/KitSound.h"
#include "present/Wady.h"

namespace {
const char kMissing[] = " \x82\xaa\x82\xc8\x82\xa2";  // " がない"
}  // namespace

KitHandle gVoiceHandle = -1;
KitHandle gSEHandle = -1;
KitHandle gBgmHandle = -1;
int32_t gBgmFadeCounter = 0;
int32_t gBgmFadeSpeed = 0;
std::array<KitHandle, 4> gSystemSEHandles = {-1, -1, -1, -1};
int32_t gSystemSEIndex = 0;
std::array<KitHandle, 8> gMultiHandles = {-1, -1, -1, -1, -1, -1, -1, -1};
int32_t gSoundActive = 0;
uint8_t gDirectSoundReady = 0;
std::array<KitHandle, kLoopSEChannels> gLoopSEHandles = {-1, -1, -1, -1, -1, -1, -1, -1};
std::array<int32_t, kLoopSEChannels> gLoopSELevel{};
std::array<int32_t, kLoopSEChannels> gLoopSEStep{};
int32_t gCrossFadeChannel = 0;
int32_t gWadyState = 0;

static const std::array<int32_t, 32> VOLUME_CURVE = {0,  1,  2,  3,  4,  5,  6,  7,   8,   9,   10,
                                              12, 14, 16, 18, 20, 23, 26, 30,  35,  40,  45,
                                              50, 60, 70, 80, 90, 100, 120, 150, 200, 255};

SoundKitCalls DefaultSoundKitCalls() {
  return SoundKitCalls{KitLoadSound,     KitPlaySound,   KitStopSound,
                       KitDeleteSound,   KitIsSoundPlaying, KitSetSoundVolume,
                       KitSetSoundLoopStart, KitIsWindowActive, KitSleepMs};
}
SoundKitCalls gSoundKitCalls = DefaultSoundKitCalls();

// [SECTION] Helpers

// A channel's sound is deleted and the channel emptied.
static void DeleteChannel(KitHandle& h) {
  if (h != -1) gSoundKitCalls.deleteSound(h, 0);
  h = -1;
}

static void ReportMissing(const char* what, std::string_view name) {
  std::string text = what;
  text += name;
  text += kMissing;
  ReportScriptMessage(kReportRuntime, text);
}

// Fade lengths divide by the refresh rate; a rate that is not positive counts as 60 Hz.
static int32_t RefreshRate() {
  int32_t r = gSystemVars[kS_RefreshRate];
  return r > 0 ? r : 60;
}

// Frames of a fade of ms milliseconds (0 means 2000; negative counts as 0).
static int32_t FadeFrames(int ms) {
  if (ms <= 0) ms = 2000;
  return ms / RefreshRate();
}

static bool ValidLoopChannel(int channel, const char* command) {
  if (channel >= 0 && channel < kLoopSEChannels) return true;
  ReportScriptMessage(kReportRuntime, std::string(command) + ": loop channel " +
                                          std::to_string(channel) + " out of range");
  return false;
}

// Scales by a numerator / 256 without overflow on odd settings.
static int Scale256(int volume, int numerator) {
  return static_cast<int>(static_cast<int64_t>(volume) * numerator / 256);
}

// [SECTION] Volumes

// Ticks since the focus came back while the master volume fades in; -1 when no fade runs.
static int32_t sMasterFadeTicks = -1;

// The master volume as heard: during the fade-in it rises by one step a millisecond, up to the
// setting (which itself stays put, so a save or the settings screen never sees a fade level).
static int32_t HeardMaster() {
  const int32_t master = G(kG_Master);
  if (sMasterFadeTicks < 0) return master;
  return std::min<int64_t>(master, int64_t{sMasterFadeTicks} * 1000 / RefreshRate());
}

// One frame more of the fade-in, over once it reaches the setting. Stepped by frames so that
// nothing in the frame loop sleeps.
static void StepMasterFade() {
  sMasterFadeTicks++;
  if (HeardMaster() >= G(kG_Master)) sMasterFadeTicks = -1;
}

// The kit volume of a setting under a master volume.
static int ScaleUnder(int volume, int32_t master) {
  if (gSoundActive == 0 || gOverlayScreen == kOverlayPanic) return 0;
  int64_t level = static_cast<int64_t>(volume) * master / 256 / 8;
  level = std::clamp<int64_t>(level, 0, 31);
  return VOLUME_CURVE[static_cast<size_t>(level)];
}

int ScaleSoundVolume(int volume) { return ScaleUnder(volume, G(kG_Master)); }

// The fade-in reaches the music and the loop sounds, whose volumes every tick sets again; a voice
// or an effect started meanwhile plays at the setting, as it would once the fade is over.
static int ScaleHeard(int volume) { return ScaleUnder(volume, HeardMaster()); }

// Byte-wise, case-sensitive prefix test; an empty key matches nothing.
static bool StartsWith(std::string_view name, const std::string& key) {
  return !key.empty() && name.substr(0, key.size()) == key;
}

bool IsVoiceMuted(std::string_view name) {
  for (int i = 0; i < 16; i++)
    if (G(kG_VoiceKeyMutes + i) != 0 && StartsWith(name, gVoiceMuteKeys[i])) return true;
  const uint32_t mask = static_cast<uint32_t>(G(kG_CharMutes));
  for (int i = 0; i < 32; i++)
    if ((mask >> i & 1) && StartsWith(name, gVoiceFilterPrefixes[i])) return true;
  return false;
}

int CharacterVoiceVolume(std::string_view name) {
  for (int i = 0; i < 32; i++) {
    const std::string& p = gVoiceFilterPrefixes[i];
    if (!p.empty() && name.find(p) != std::string_view::npos) return G(kG_CharVolumes + i);
  }
  return 256;
}

// [SECTION] File lookup

KitHandle FindVoiceFile(std::string_view name) {
  // Names are bare file names: anything that could leave the folders is never looked up.
  if (!IsSafeMediaName(name)) return -1;
  std::string extracted = ExtractAppendMedia(name, 0);
  if (!extracted.empty()) return gSoundKitCalls.loadSound(extracted.c_str(), 3, -1);
  for (int i = 9; i >= 0; i--) {
    if (i == 1 && G(kG_SkipSecondVoiceDir) != 0) continue;
    std::string path = gVoiceDirs[i] + std::string(name) + ".ogg";
    KitHandle h = gSoundKitCalls.loadSound(path.c_str(), 3, -1);
    if (h != -1) return h;
  }
  return -1;
}

KitHandle FindSEFile(std::string_view name) {
  if (!IsSafeMediaName(name)) return -1;
  for (int i = 2; i >= 0; i--) {
    std::string path = gSeDirs[i] + std::string(name) + ".ogg";
    KitHandle h = gSoundKitCalls.loadSound(path.c_str(), 3, -1);
    if (h != -1) return h;
  }
  return -1;
}

// [SECTION] Voice, effects, interface sounds, MULTI

void PlayVoice(std::string_view name) {
  if (IsVoiceMuted(name) || G(kG_VoiceOff) != 0) return;
  const int c = CharacterVoiceVolume(name);
  DeleteChannel(gVoiceHandle);
  if (name.empty()) return;
  KitHandle h = -1;
  if (gSystemVars[kS_NamesCustomised] != 0) h = FindVoiceFile(std::string(name) + "X");
  if (h == -1) h = FindVoiceFile(name);
  if (h == -1) {
    ReportMissing("CV: ", name);
    return;
  }
  gVoiceHandle = h;
  gSoundKitCalls.setSoundVolume(ScaleSoundVolume(Scale256(G(kG_Voice), c)), h);
  gSoundKitCalls.playSound(h, 1, 1);
}

// Silences a channel for a moment before freeing it, so the cut does not click.
static void StopChannel(KitHandle& h) {
  if (h == -1) return;
  gSoundKitCalls.setSoundVolume(0, h);
  gSoundKitCalls.sleepMs(1);
  DeleteChannel(h);
}

void StopVoice() { StopChannel(gVoiceHandle); }
void StopSE() { StopChannel(gSEHandle); }
bool IsVoicePlaying() { return gSoundKitCalls.isSoundPlaying(gVoiceHandle) == 1; }
bool IsSEPlaying() { return gSoundKitCalls.isSoundPlaying(gSEHandle) == 1; }

void PlaySE(std::string_view name) {
  if (IsVoiceMuted(name) || G(kG_SEOff) != 0 || G(kG_SE) == 0) return;
  DeleteChannel(gSEHandle);
  if (name.empty()) return;
  KitHandle h = FindSEFile(name);
  if (h == -1) {
    ReportMissing("SE: ", name);
    return;
  }
  gSEHandle = h;
  gSoundKitCalls.setSoundVolume(ScaleSoundVolume(G(kG_SE)), h);
  gSoundKitCalls.playSound(h, 1, 1);
}

void PlaySystemSE(int n) {
  KitHandle& current = gSystemSEHandles[static_cast<size_t>(gSystemSEIndex & 3)];
  if (gSoundKitCalls.isSoundPlaying(current) == 1) {
    gSystemSEIndex = (gSystemSEIndex + 1) & 3;
    KitHandle& next = gSystemSEHandles[static_cast<size_t>(gSystemSEIndex)];
    if (next != -1) gSoundKitCalls.stopSound(next);
    DeleteChannel(next);
  } else {
    DeleteChannel(current);
  }
  char name[24];
  std::snprintf(name, sizeof name, "SSE%02d", n);
  KitHandle& slot = gSystemSEHandles[static_cast<size_t>(gSystemSEIndex & 3)];
  slot = FindSEFile(name);
  if (slot == -1) return;
  gSoundKitCalls.setSoundVolume(ScaleSoundVolume(G(kG_SE)), slot);
  gSoundKitCalls.playSound(slot, 1, 1);
}

void PlayMulti(std::string_view name) {
  bool voice = true;
  KitHandle h = FindVoiceFile(name);
  if (h == -1) {
    voice = false;
    h = FindSEFile(name);
  }
  if (h == -1) {
    ReportMissing("SE: ", name);
    return;
  }
  size_t slot = 0;
  while (slot < gMultiHandles.size() && gMultiHandles[slot] != -1) slot++;
  if (slot == gMultiHandles.size()) {
    slot = 0;
    DeleteChannel(gMultiHandles[0]);
  }
  gMultiHandles[slot] = h;
  int volume = voice ? ScaleSoundVolume(Scale256(G(kG_Voice), CharacterVoiceVolume(name)))
                     : ScaleSoundVolume(G(kG_SE));
  gSoundKitCalls.setSoundVolume(volume, h);
  gSoundKitCalls.playSound(h, 1, 1);
}

// [SECTION] Music

void PlayBGM(int n) {
  if (gDirectSoundReady == 0) return;
  if (n == 0) {
    if (gBgmFromArchive != 0) {
      WadyStop();
    } else {
      DeleteChannel(gBgmHandle);
      DeleteExtractedMedia();
    }
    gSystemVars[kS_CurrentMusic] = 0;
    return;
  }
  if (n == gSystemVars[kS_CurrentMusic]) return;
  if (gBgmFromArchive != 0) {
    WadyStop();
    if (G(kG_MusicOff) == 0 && PlayArchivedBgm(n) != 0) {
      char name[16];
      std::snprintf(name, sizeof name, "M%02d", n);
      ReportMissing("BGM: ", name);
    }
    gSystemVars[kS_CurrentMusic] = n;
    return;
  }
  DeleteChannel(gBgmHandle);
  DeleteExtractedMedia();
  gSystemVars[kS_CurrentMusic] = n;
  if (G(kG_MusicOff) != 0) return;
  char path[40];
  std::snprintf(path, sizeof path, "tv_ogm\\BGM%02d.OGG", n);
  gBgmHandle = gSoundKitCalls.loadSound(path, 3, -1);
  if (gBgmHandle == -1) {
    ReportMissing("BGM: ", path);
    return;
  }
  // Loop points exist for music 1 to 32; any other number loops from its start.
  const int loopMs = n >= 1 && n <= static_cast<int>(gBgmLoopPoints.size()) ? gBgmLoopPoints[n - 1] : 0;
  gSoundKitCalls.setSoundLoopStart(loopMs, gBgmHandle);
  gSoundKitCalls.setSoundVolume(ScaleHeard(G(kG_Music)), gBgmHandle);
  gSoundKitCalls.playSound(gBgmHandle, gSystemVars[kS_MusicOnce] != 0 ? 1 : 3, 1);
  gBgmFadeCounter = 0;
}

void FadeOutBGM(int speed) {
  gSystemVars[kS_CurrentMusic] = 0;
  if (gBgmFromArchive != 0) {
    WadyStartFade(speed);
  } else if (gBgmHandle != -1 && speed > 0) {
    gBgmFadeCounter = 3000;
    gBgmFadeSpeed = speed;
  }
}

void ApplySoundVolumes() {
  if (gBgmFromArchive != 0) {
    WadySetVolume();
  } else if (gBgmHandle != -1) {
    gSoundKitCalls.setSoundVolume(ScaleHeard(G(kG_Music)), gBgmHandle);
  }
  ApplyLoopSEVolumes();
}

// [SECTION] Tick and reset

void SoundTick() {
  if (gDirectSoundReady == 0) return;
  const int32_t active = gSoundKitCalls.isWindowActive() != 0 ? 1 : 0;
  if (G(kG_SoundGlobal) != 0) {
    gSoundActive = 1;
  } else if (active != gSoundActive) {
    gSoundActive = active;
    sMasterFadeTicks = active != 0 ? 0 : -1;  // heard again: the fade-in starts from nothing
    ApplySoundVolumes();
  } else if (sMasterFadeTicks >= 0) {
    StepMasterFade();
    ApplySoundVolumes();  // a music fade-out below may end this tick early
  }
  if (gBgmFadeCounter != 0) {
    gBgmFadeCounter -= gBgmFadeSpeed;
    if (gBgmFadeCounter <= 0) {
      gBgmFadeCounter = 0;
      PlayBGM(0);
    } else {
      gSoundKitCalls.setSoundVolume(
          ScaleSoundVolume(static_cast<int>(static_cast<int64_t>(G(kG_Music)) * gBgmFadeCounter / 3000)),
          gBgmHandle);
      return;
    }
  }
  TickLoopSELevels();
  ApplySoundVolumes();
  for (KitHandle& h : gMultiHandles)
    if (h != -1 && gSoundKitCalls.isSoundPlaying(h) != 1) DeleteChannel(h);
  WadyStreamTick();
}

void ResetSound() {
  gVoiceHandle = gSEHandle = gBgmHandle = -1;
  gLoopSEHandles.fill(-1);
  gLoopSELevel.fill(0);
  gLoopSEStep.fill(0);
  gSystemSEHandles.fill(-1);
  gMultiHandles.fill(-1);
  gSystemSEIndex = 0;
  gBgmFadeCounter = 0;
  sMasterFadeTicks = -1;
  int64_t sum = 0;
  for (int i = kG_Master; i <= kG_LoopSE; i++) sum += gSettings[i];
  if (sum == 0) ResetSettings(kG_Master, kG_LoopSE);
  sum = 0;
  for (int i = 0; i < 32; i++) sum += gSettings[kG_CharVolumes + i];
  if (sum == 0) ResetSettings(kG_CharVolumes, kG_CharVolumes + 31);
  if (gGameConfig[kC_LoopSEFollowsSE] != 0) gSettings[kG_LoopSE] = gSettings[kG_SE];
  gSystemVars[kS_CurrentMusic] = 0;
  gDirectSoundReady = 0;
  InitDirectSound();
}

// [SECTION] Loop sounds

// The removal ramp: 33 steps from the full loop volume (G94 alone) down to 0, 1 ms apart, then
// the sound is deleted and the channel emptied.
static void RampOutLoopChannel(int ch) {
  KitHandle& h = gLoopSEHandles[static_cast<size_t>(ch)];
  if (h == -1) return;
  const int full = ScaleSoundVolume(G(kG_LoopSE));
  for (int k = 32; k >= 0; k--) {
    gSoundKitCalls.setSoundVolume(full * k / 32, h);
    gSoundKitCalls.sleepMs(1);
  }
  DeleteChannel(h);
}

// Starts a loop sound on a channel just emptied at the given kit volume; false (reported) when
// the file is missing.
static bool StartLoopSound(std::string_view name, int ch, int32_t level, int32_t step, int volume) {
  KitHandle h = FindSEFile(name);
  if (h == -1) {
    ReportMissing("SE: ", name);
    return false;
  }
  const size_t i = static_cast<size_t>(ch);
  gLoopSEHandles[i] = h;
  gLoopSELevel[i] = level;
  gLoopSEStep[i] = step;
  gSoundKitCalls.setSoundVolume(volume, h);
  gSoundKitCalls.playSound(h, 3, 1);
  gLastLoopSEName = std::string(name);
  return true;
}

// The level step of a fade-in: only 0 means 2000 ms. A negative length gives a falling step that
// removes the sound at the next tick (or a full step when it is shorter than one frame).
static int32_t FadeInStep(int ms) {
  if (ms == 0) ms = 2000;
  const int32_t frames = ms / RefreshRate();
  return frames != 0 ? kLoopSEFull / frames : kLoopSEFull;
}

void PlayLoopSE(std::string_view name, int channel) {
  if (!ValidLoopChannel(channel, "SELOOP")) return;
  if (IsVoiceMuted(name) || G(kG_LoopSEOff) != 0) return;
  if (name.empty()) {
    StopLoopSE(channel);
    gLastLoopSEName.clear();
    return;
  }
  // Only this first volume carries the character's volume; later ones come from G94 alone.
  const int c = CharacterVoiceVolume(name);
  RampOutLoopChannel(channel);
  StartLoopSound(name, channel, kLoopSEFull, 0, ScaleSoundVolume(Scale256(G(kG_LoopSE), c)));
}

void FadeInLoopSE(std::string_view name, int channel, int ms) {
  if (!ValidLoopChannel(channel, "LPSEFI")) return;
  if (IsVoiceMuted(name) || G(kG_LoopSEOff) != 0) return;
  RampOutLoopChannel(channel);
  StartLoopSound(name, channel, 0, FadeInStep(ms), 0);
}

// Sets the fade-out of one channel (FadeOutLoopSE's rule for a single channel).
static void FadeOutLoopChannel(int ch, int ms) {
  const size_t i = static_cast<size_t>(ch);
  if (gLoopSEHandles[i] == -1) {
    gLoopSELevel[i] = 0;
    gLoopSEStep[i] = 0;
    return;
  }
  const int32_t frames = FadeFrames(ms);
  if (frames > 0) gLoopSEStep[i] = -gLoopSELevel[i] / frames;
  else gLoopSELevel[i] = 0;
  if (gLoopSEStep[i] == 0) gLoopSELevel[i] = 0;
}

void FadeOutLoopSE(int channel, int ms) {
  if (!ValidLoopChannel(channel, "LPSEFO")) return;
  if (channel != 0) {
    FadeOutLoopChannel(channel, ms);
    return;
  }
  for (int ch = 0; ch < kLoopSEChannels; ch++) FadeOutLoopChannel(ch, ms);
}

void CrossFadeLoopSE(std::string_view name, int ms) {
  if (IsVoiceMuted(name) || G(kG_LoopSEOff) != 0) return;
  gCrossFadeChannel &= 1;
  if (gLoopSEHandles[static_cast<size_t>(gCrossFadeChannel)] != -1) FadeOutLoopChannel(gCrossFadeChannel, ms);
  gCrossFadeChannel = 1 - gCrossFadeChannel;
  RampOutLoopChannel(gCrossFadeChannel);
  StartLoopSound(name, gCrossFadeChannel, 0, FadeInStep(ms), 0);
}

void StopLoopSE(int channel) {
  if (!ValidLoopChannel(channel, "SEOFF")) return;
  for (int ch = 0; ch < kLoopSEChannels; ch++) {
    if (channel != 0 && ch != channel) continue;
    const size_t i = static_cast<size_t>(ch);
    if (channel == 0 && gLoopSEHandles[i] == -1) continue;
    RampOutLoopChannel(ch);
    gLoopSELevel[i] = 0;
    gLoopSEStep[i] = 0;
  }
  gLastLoopSEName.clear();
}

void FadeStopSE() {
  if (gSEHandle == -1) return;
  const int full = ScaleSoundVolume(G(kG_SE));
  for (int k = 32; k >= 0; k--) {
    gSoundKitCalls.setSoundVolume(full * k / 32, gSEHandle);
    gSoundKitCalls.sleepMs(1);
  }
  DeleteChannel(gSEHandle);
}

void TickLoopSELevels() {
  for (size_t i = 0; i < gLoopSEHandles.size(); i++) {
    const int32_t step = gLoopSEStep[i];
    if (step == 0) continue;
    gLoopSELevel[i] += step;
    if (step < 0 && gLoopSELevel[i] <= 0) {
      gLoopSEStep[i] = 0;
      gLoopSELevel[i] = 0;
      DeleteChannel(gLoopSEHandles[i]);
    } else if (step > 0 && gLoopSELevel[i] >= kLoopSEFull) {
      gLoopSEStep[i] = 0;
      gLoopSELevel[i] = kLoopSEFull;
    }
  }
}

void ApplyLoopSEVolumes() {
  const int32_t duck = std::clamp(gSystemVars[kS_LoopSEDuck], 0, 10);
  for (size_t i = 0; i < gLoopSEHandles.size(); i++) {
    if (gGameConfig[kC_LoopSEFollowsSE] != 0) gSettings[kG_LoopSE] = gSettings[kG_SE];
    if (gLoopSEHandles[i] == -1) continue;
    int64_t v = G(kG_LoopSE);  // settings are script-writable: any 32-bit value
    if (duck != 0 && gSoundKitCalls.isSoundPlaying(gVoiceHandle) == 1) v = (10 - duck) * v / 10;
    const int64_t volume = static_cast<int64_t>(ScaleHeard(static_cast<int>(v))) * gLoopSELevel[i] / kLoopSEFull;
    gSoundKitCalls.setSoundVolume(static_cast<int>(volume), gLoopSEHandles[i]);
  }
}

// [SECTION] WADY stream player
//
// The stream plays from a ring of four one-second segments in a kit stream buffer. Opening
// decodes the first four seconds; from the eighth tick on, every segment the play cursor has
// left is refilled with the next second, wrapping to the loop start (with the loop predictors)
// at the end of the data. A stream shorter than four seconds plays once from the ring as it is.

namespace {

constexpr size_t kWadyRawBytes = 352800;  // four seconds of 44100 Hz stereo coded data
constexpr size_t kWadyPcmBytes = 705600;  // the same decoded to 16 bits

struct WadyPlayer {
  KitHandle buffer = -1;
  std::FILE* file = nullptr;
  bool open = false;
  std::vector<uint8_t> raw;
  std::vector<int16_t> pcm;
  uint32_t segmentBytes = 0;  // one second of output: rate x 2 x channels
  int nextSegment = 0;        // 0..3
  uint64_t dataEnd = 0;       // file positions
  uint64_t loopPosition = 0;
  uint64_t readPosition = 0;
  int scale = 0, channels = 0;
  uint32_t rate = 0;
  int16_t left = 0, right = 0, loopLeft = 0, loopRight = 0;
  bool shortStream = false;
  bool wrapped = false;
  int32_t fadeLevel = 0, fadeStep = 0;  // 0..1000; level 0 no fade
  int32_t tickCount = 0;
};
WadyPlayer sWady;

// Reads up to bytes coded bytes at file position `at` into the raw buffer. A short read (the
// archive ends early) leaves the rest of the buffer as it was.
void ReadCoded(uint64_t at, size_t bytes) {
  bytes = std::min(bytes, sWady.raw.size());
  if (!sWady.file || std::fseek(sWady.file, static_cast<long>(at), SEEK_SET) != 0) return;
  size_t got = std::fread(sWady.raw.data(), 1, bytes, sWady.file);
  (void)got;
}

// Decodes `bytes` coded bytes of the raw buffer into the PCM buffer from sample `at` on.
void DecodeCoded(size_t bytes, size_t at) {
  const size_t ch = static_cast<size_t>(sWady.channels);
  const bool silence = sWady.wrapped && gSystemVars[kS_MusicOnce] != 0;
  if (at > sWady.pcm.size()) return;
  WadyDecode(sWady.raw.data(), std::min(bytes, sWady.raw.size()), sWady.pcm.data() + at,
             sWady.pcm.size() - at, bytes / ch, sWady.channels, &sWady.left, &sWady.right,
             sWady.scale, silence);
}

void FillSegment(int segment) {
  const uint32_t half = sWady.segmentBytes / 2;  // one second of coded data
  if (sWady.readPosition + half <= sWady.dataEnd) {
    ReadCoded(sWady.readPosition, half);
    DecodeCoded(half, 0);
    sWady.readPosition += half;
  } else {
    const size_t n = static_cast<size_t>(sWady.dataEnd - sWady.readPosition);
    if (n > 0) {
      ReadCoded(sWady.readPosition, n);
      DecodeCoded(n, 0);
    }
    sWady.wrapped = true;
    sWady.left = sWady.loopLeft;
    sWady.right = sWady.loopRight;
    ReadCoded(sWady.loopPosition, half - n);
    DecodeCoded(half - n, n);
    sWady.readPosition = sWady.loopPosition + half - n;
  }
  KitStreamBufferWrite(sWady.buffer, segment * static_cast<int>(sWady.segmentBytes), sWady.pcm.data(),
                       static_cast<int>(sWady.segmentBytes));
}

void ReportStream(const std::string& path, const char* why) {
  ReportScriptMessage(kReportRuntime, "WADY: " + path + ": " + why);
}

}  // namespace

void InitDirectSound() {
  if (KitAudioReady() == 0) return;
  WadyStop();  // set up again (a restart of the sound layer): no stream survives it
  gDirectSoundReady = 1;
  WadyDeltaTable();
  sWady.raw.assign(kWadyRawBytes, 0);
  sWady.pcm.assign(kWadyPcmBytes / 2, 0);
  sWady.open = false;
  SetBgmStreamOpener(WadyOpen);
}

int WadyOpen(const std::string& path, uint32_t offset, uint32_t entrySize) {
  if (gDirectSoundReady == 0) return 1;
  sWady.fadeLevel = 0;
  std::FILE* f = KitOpenStreamForReading(KitResolvePath(path));
  if (!f) return 1;
  uint8_t head[kWadyHeaderSize];
  WadyHeader h;
  const char* why = nullptr;
  if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0 ||
      std::fread(head, 1, sizeof head, f) != sizeof head || !ReadWadyHeader(head, sizeof head, &h))
    why = "not a WADY stream";
  else
    why = CheckWadyHeader(h, entrySize);
  if (why) {
    std::fclose(f);
    ReportStream(path, why);
    return 1;
  }
  if (sWady.file) std::fclose(sWady.file);  // a stream the caller did not stop
  sWady.file = f;
  sWady.open = true;
  const uint64_t data = static_cast<uint64_t>(offset) + kWadyHeaderSize;
  sWady.dataEnd = data + h.dataLength;
  sWady.loopPosition = data + h.loopStart;
  sWady.scale = h.scale;
  sWady.channels = h.channels;
  sWady.rate = h.rate;
  sWady.loopLeft = h.loopLeft;
  sWady.loopRight = h.loopRight;
  sWady.segmentBytes = h.rate * 2 * h.channels;
  sWady.left = sWady.right = 0;

  const uint64_t fourSeconds = 4ull * h.rate * h.channels;  // coded bytes
  sWady.shortStream = h.dataLength < fourSeconds;
  sWady.wrapped = false;
  if (sWady.shortStream) {
    std::fill(sWady.pcm.begin(), sWady.pcm.end(), 0);
    ReadCoded(data, h.dataLength);
    DecodeCoded(h.dataLength, 0);
  } else {
    ReadCoded(data, fourSeconds);
    DecodeCoded(fourSeconds, 0);
  }
  sWady.readPosition = data + fourSeconds;

  if (sWady.buffer != -1) {
    KitStreamBufferStop(sWady.buffer);
    KitDeleteStreamBuffer(sWady.buffer);
  }
  const int ringBytes = static_cast<int>(4 * sWady.segmentBytes);
  sWady.buffer = KitCreateStreamBuffer(static_cast<int>(h.rate), h.channels, ringBytes);
  if (sWady.buffer != -1) {
    KitStreamBufferWrite(sWady.buffer, 0, sWady.pcm.data(), ringBytes);
    KitStreamBufferSetPosition(sWady.buffer, 0);
    WadySetVolume();
    KitStreamBufferPlay(sWady.buffer, sWady.shortStream ? 0 : 1);
    sWady.nextSegment = 0;
  }
  sWady.tickCount = 0;
  gWadyState = 1;
  return 0;
}

void WadyStop() {
  if (!sWady.open) return;
  sWady.open = false;
  if (sWady.buffer != -1) {
    if (KitStreamBufferStatus(sWady.buffer) == 1) KitStreamBufferStop(sWady.buffer);
    KitDeleteStreamBuffer(sWady.buffer);
    sWady.buffer = -1;
  }
  if (sWady.file) std::fclose(sWady.file);
  sWady.file = nullptr;
  gWadyState = 0;
}

void WadySetVolume() {
  // Attenuation in hundredths of a decibel.
  int64_t base = 5420 - static_cast<int64_t>(HeardMaster()) * G(kG_Music) / 12;
  int64_t fade = sWady.fadeLevel != 0 ? base * sWady.fadeLevel / 1000 : 0;
  if (gSoundActive == 0 || gOverlayScreen == kOverlayPanic) fade = 9999 - base;
  if (HeardMaster() == 0 || G(kG_Music) == 0) {
    base = 9999;
    fade = 0;
  }
  if (sWady.buffer != -1)
    KitStreamBufferSetVolume(sWady.buffer, static_cast<int>(std::clamp<int64_t>(-(base + fade), -10000, 0)));
}

void WadyStartFade(int speed) {
  if (speed <= 0) return;  // level 0 means no fade; a negative one would never end
  sWady.fadeStep = sWady.fadeLevel = speed;
}

void WadyPause() {
  if (sWady.buffer != -1 && gWadyState == 1) {
    KitStreamBufferStop(sWady.buffer);
    gWadyState = 2;
  }
}

void WadyResume() {
  if (sWady.buffer != -1 && gWadyState == 2) {
    KitStreamBufferPlay(sWady.buffer, 1);
    gWadyState = 1;
  }
}

bool SoundAtRest() {
  if (gBgmFadeCounter != 0 || sMasterFadeTicks >= 0 || sWady.fadeLevel != 0) return false;
  for (int32_t step : gLoopSEStep)
    if (step != 0) return false;
  return !IsVoicePlaying();  // a voice's end may unduck the loop sounds or end a wait
}

void WadyStreamTick() {
  if (gDirectSoundReady == 0 || sWady.buffer == -1 || !sWady.open) return;
  if (sWady.fadeLevel != 0) {
    sWady.fadeLevel += sWady.fadeStep;
    if (sWady.fadeLevel > 1000) {
      WadyStop();
      sWady.fadeLevel = 0;
      return;
    }
  }
  if (sWady.shortStream) return;
  if (sWady.tickCount < 8) sWady.tickCount++;
  if (sWady.tickCount < 8) return;
  const int cursor = KitStreamBufferPosition(sWady.buffer);
  if (cursor < 0) return;
  const int playing = std::min(cursor / static_cast<int>(sWady.segmentBytes), 3);
  while (sWady.nextSegment != playing) {
    FillSegment(sWady.nextSegment);
    sWady.nextSegment = (sWady.nextSegment + 1) % 4;
  }
}

// [SECTION] Reset for the tests

void ResetSoundState() {
  WadyStop();
  sWady = WadyPlayer{};
  sMasterFadeTicks = -1;
  gVoiceHandle = gSEHandle = gBgmHandle = -1;
  gBgmFadeCounter = gBgmFadeSpeed = 0;
  gSystemSEHandles.fill(-1);
  gSystemSEIndex = 0;
  gMultiHandles.fill(-1);
  gSoundActive = 0;
  gDirectSoundReady = 0;
  gLoopSEHandles.fill(-1);
  gLoopSELevel.fill(0);
  gLoopSEStep.fill(0);
  gCrossFadeChannel = 0;
  gWadyState = 0;
  gSoundKitCalls = DefaultSoundKitCalls();
}
