// Sound channels on a recording kit: the volume curve, the file lookup order, mutes and character
// volumes by name prefix, voices, effects, interface and MULTI sounds, Ogg music with its fade,
// and the silence on lost focus with the fade back.
#include <unistd.h>

#include <filesystem>

#include "../fixtures/Sandbox.h"
#include "archive/ArchiveWriter.h"
#include "archive/Keys.h"
#include "present/Sound_state.h"
#include "../fixtures/sound_fixture.h"

namespace {

TEST_F(SoundTest, VolumeCurveThroughMasterAndSilence) {
  struct Case {
    int master, volume, active, overlay, want;
  } cases[] = {
      {255, 255, 1, 0, 255}, {255, 128, 1, 0, 20},  {255, 7, 1, 0, 0},    {255, 8, 1, 0, 0},
      {255, 9, 1, 0, 1},     {128, 255, 1, 0, 20},  {0, 255, 1, 0, 0},    {255, 255, 0, 0, 0},
      {255, 255, 1, 7, 0},   {255, 255, 1, 4, 255}, {255, 5000, 1, 0, 255}, {255, -40, 1, 0, 0},
      {1000, 255, 1, 0, 255},
  };
  for (const Case& c : cases) {
    gSettings[kG_Master] = c.master;
    gSoundActive = c.active;
    gOverlayScreen = c.overlay;
    EXPECT_EQ(ScaleSoundVolume(c.volume), c.want) << c.master << " " << c.volume;
  }
}

TEST_F(SoundTest, LookupOrderOfVoicesAndEffects) {
  struct Case {
    const char* what;
    int skipSecond, altTake;
    std::vector<std::string> present;
    std::string wantLoaded;  // "" none
    size_t wantTries;
  } cases[] = {
      {"tenth folder first", 0, 0, {Voice(10, "A01"), Voice(1, "A01")}, Voice(10, "A01"), 1},
      {"down to the first", 0, 0, {Voice(1, "A01")}, Voice(1, "A01"), 10},
      {"second folder skipped with G59", 1, 0, {Voice(2, "A01")}, "", 9},
      {"second folder found without G59", 0, 0, {Voice(2, "A01")}, Voice(2, "A01"), 9},
      {"alternate take first with S6", 0, 1, {Voice(1, "A01"), Voice(1, "A01X")}, Voice(1, "A01X"), 10},
      {"plain take when no alternate", 0, 1, {Voice(3, "A01")}, Voice(3, "A01"), 18},
      {"alternate ignored without S6", 0, 0, {Voice(1, "A01X"), Voice(1, "A01")}, Voice(1, "A01"), 10},
  };
  for (const Case& c : cases) {
    kit.files = {c.present.begin(), c.present.end()};
    kit.tried.clear();
    gSettings[kG_SkipSecondVoiceDir] = c.skipSecond;
    gSystemVars[kS_NamesCustomised] = c.altTake;
    PlayVoice("A01");
    FakeSound* s = kit.Live(gVoiceHandle);
    EXPECT_EQ(s ? s->path : "", c.wantLoaded) << c.what;
    EXPECT_EQ(kit.tried.size(), c.wantTries) << c.what;
    if (s) {
      EXPECT_EQ(s->type, 1) << c.what;
    }
  }
  // Effects: the third folder, then the second, then the first; never further.
  kit.files = {Effect(2, "BOOM"), Effect(1, "BOOM")};
  kit.tried.clear();
  PlaySE("BOOM");
  EXPECT_EQ(kit.tried, (std::vector<std::string>{Effect(3, "BOOM"), Effect(2, "BOOM")}));
  kit.tried.clear();
  PlaySE("NONE");
  EXPECT_EQ(kit.tried.size(), 3u);
  // A name that could leave the folders is never looked up, and is reported missing.
  kit.tried.clear();
  reports.clear();
  for (const char* bad : {"..\\..\\x", "a/b", "c:d"}) PlaySE(bad);
  PlayVoice("..\\x");
  EXPECT_TRUE(kit.tried.empty());
  EXPECT_EQ(reports.size(), 4u);
}

TEST_F(SoundTest, AppendVoiceIsLoadedOnlyFromItsExtractedFile) {
  namespace fs = std::filesystem;
  Sandbox sandbox("sound-append");  // the archive keys come from the default settings
  ASSERT_TRUE(sandbox.ok());
  ASSERT_TRUE(sandbox.Enter("game"));
  const fs::path game = sandbox.root() / "game";
  std::string error;
  using Bytes = std::vector<uint8_t>;
  ASSERT_TRUE(WriteArchive("tv_scr.tvx", ArchiveFamily::Script, {{"_start", Bytes(20, 0)}}, kDefaultScriptKey, &error));
  ASSERT_TRUE(WriteArchive("tv_gra.tvx", ArchiveFamily::Picture, {{"bg", Bytes{1}}}, kDefaultScriptKey, &error));
  ASSERT_TRUE(WriteArchive("tv_apnd1.tvx", ArchiveFamily::Append,
                           {{"A01", Bytes(5, 2), kAppendOgg}, {"B01", Bytes(5, 3), kAppendOgg}},
                           kDefaultScriptKey, &error));
  ASSERT_EQ(LoadArchiveDirectories(), 0);
  for (int i = 0; i < 10; i++) kit.files.insert(gVoiceDirs[i] + "A01.ogg");

  const std::string extracted = ExtractAppendMedia("A01", 0);
  ASSERT_FALSE(extracted.empty());
  kit.files.insert(extracted);
  kit.tried.clear();
  PlayVoice("A01");
  EXPECT_EQ(kit.tried, std::vector<std::string>{extracted});
  ASSERT_NE(gVoiceHandle, -1);
  EXPECT_EQ(kit.sounds[gVoiceHandle].path, extracted);
  // An extracted voice that does not load is not looked for in the folders either.
  kit.tried.clear();
  PlayVoice("B01");
  EXPECT_EQ(kit.tried.size(), 1u);
  EXPECT_EQ(gVoiceHandle, -1);

  DeleteExtractedMedia();
  fs::remove_all(game);
  fs::create_directories(game);
  LoadArchiveDirectories();  // no volumes: every directory empty again
}

TEST_F(SoundTest, MutesAndCharacterVolumesByPrefix) {
  gVoiceMuteKeys[0] = "HAR";
  gVoiceMuteKeys[3] = "YU";
  gVoiceFilterPrefixes[0] = "KA";
  gVoiceFilterPrefixes[1] = "";
  gVoiceFilterPrefixes[2] = "MI";
  gVoiceFilterPrefixes[5] = "KAZ";
  gSettings[kG_CharVolumes] = 200;
  gSettings[kG_CharVolumes + 2] = 64;
  gSettings[kG_CharVolumes + 5] = 0;
  struct Case {
    const char* name;
    int keyMutes, filterMask;
    bool muted;
    int charVolume;
  } cases[] = {
      {"HAR001", 0, 0, false, 256},
      {"HAR001", 1, 0, true, 256},       // G70 mutes key 0
      {"har001", 1, 0, false, 256},      // byte for byte, case counts
      {"XHAR01", 1, 0, false, 256},      // keys mute only at the start
      {"YU01", 8, 0, true, 256},         // G73 mutes key 3
      {"YU01", 1, 0, false, 256},
      {"KA01", 0, 1, true, 200},         // G45 bit 0 mutes prefix 0
      {"KAZ01", 0, 1 << 5, true, 200},   // the first prefix found gives the volume
      {"ZZMI01", 0, 4, false, 64},       // volume prefixes count anywhere, mutes only at the start
      {"MI01", 0, 4, true, 64},
      {"Q01", 0, -1, false, 256},        // empty prefixes match nothing
      {"", 1, -1, false, 256},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 16; i++) gSettings[kG_VoiceKeyMutes + i] = (c.keyMutes >> i) & 1;
    gSettings[kG_CharMutes] = c.filterMask;
    EXPECT_EQ(IsVoiceMuted(c.name), c.muted) << c.name;
    EXPECT_EQ(CharacterVoiceVolume(c.name), c.charVolume) << c.name;
  }
}

TEST_F(SoundTest, VoiceChannelRules) {
  gVoiceFilterPrefixes[0] = "KA";
  gSettings[kG_CharVolumes] = 128;
  gVoiceMuteKeys[0] = "MUTE";
  gSettings[kG_VoiceKeyMutes] = 1;
  kit.files = {Voice(1, "KA01"), Voice(1, "B01"), Voice(1, "MUTE01")};
  PlayVoice("KA01");
  const KitHandle ka = gVoiceHandle;
  // G92 255 x 128 / 256 = 127 -> level 15 -> 20.
  EXPECT_EQ(kit.LastVolume(ka), 20);
  EXPECT_TRUE(IsVoicePlaying());
  PlayVoice("MUTE01");  // muted: the current voice goes on
  EXPECT_EQ(gVoiceHandle, ka);
  gSettings[kG_VoiceOff] = 1;
  PlayVoice("B01");  // voices off: likewise
  EXPECT_EQ(gVoiceHandle, ka);
  gSettings[kG_VoiceOff] = 0;
  PlayVoice("B01");
  EXPECT_TRUE(kit.sounds[ka].deleted);
  EXPECT_EQ(kit.LastVolume(gVoiceHandle), 255);
  PlayVoice("");  // CV with no name silences the voice
  EXPECT_EQ(gVoiceHandle, -1);
  EXPECT_FALSE(IsVoicePlaying());
  reports.clear();
  PlayVoice("GONE");
  EXPECT_EQ(gVoiceHandle, -1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "CV: GONE \x82\xaa\x82\xc8\x82\xa2");
  // A stop silences the sound first, then frees it.
  PlayVoice("B01");
  const KitHandle b = gVoiceHandle;
  kit.sleeps = 0;
  StopVoice();
  EXPECT_EQ(kit.sounds[b].volumes.back(), 0);
  EXPECT_TRUE(kit.sounds[b].deleted);
  EXPECT_EQ(kit.sleeps, 1);
  EXPECT_EQ(gVoiceHandle, -1);
}

TEST_F(SoundTest, EffectChannelRules) {
  AddEffect("A");
  AddEffect("B");
  PlaySE("A");
  const KitHandle a = gSEHandle;
  EXPECT_TRUE(IsSEPlaying());
  kit.tried.clear();
  gSettings[kG_SE] = 0;
  PlaySE("B");  // effect volume 0: the current effect plays on, nothing is loaded
  EXPECT_EQ(gSEHandle, a);
  EXPECT_TRUE(kit.tried.empty());
  gSettings[kG_SE] = 128;
  PlaySE("B");
  EXPECT_TRUE(kit.sounds[a].deleted);
  EXPECT_EQ(kit.LastVolume(gSEHandle), 20);
  reports.clear();
  PlaySE("C");
  EXPECT_EQ(gSEHandle, -1);
  EXPECT_EQ(reports, (std::vector<std::string>{"SE: C \x82\xaa\x82\xc8\x82\xa2"}));
  // The fading stop: 33 steps from the effect volume down, 1 ms apart.
  PlaySE("A");
  const KitHandle f = gSEHandle;
  kit.sleeps = 0;
  FadeStopSE();
  // 20 x k / 32 for k from 32 down to 0, rounded down.
  const std::vector<int> want = {20, 19, 18, 18, 17, 16, 16, 15, 15, 14, 13, 13, 12, 11, 11, 10, 10,
                                 9,  8,  8,  7,  6,  6,  5,  5,  4,  3,  3,  2,  1,  1,  0,  0};
  std::vector<int>& got = kit.sounds[f].volumes;
  EXPECT_EQ(std::vector<int>(got.end() - 33, got.end()), want);
  EXPECT_EQ(kit.sleeps, 33);
  EXPECT_EQ(gSEHandle, -1);
}

TEST_F(SoundTest, InterfaceSoundRingAndMultiSlots) {
  for (int n = 1; n <= 6; n++) AddEffect("SSE0" + std::to_string(n));
  PlaySystemSE(kSystemSEAction);
  EXPECT_EQ(gSystemSEIndex, 0);
  const KitHandle first = gSystemSEHandles[0];
  PlaySystemSE(kSystemSECancel);  // the first still plays: the next slot
  EXPECT_EQ(gSystemSEIndex, 1);
  kit.sounds[gSystemSEHandles[1]].playing = false;
  PlaySystemSE(kSystemSEDecide);  // the latest ended: its slot is reused
  EXPECT_EQ(gSystemSEIndex, 1);
  PlaySystemSE(kSystemSEHover);
  PlaySystemSE(kSystemSEOpen);
  PlaySystemSE(kSystemSEClose);  // round the ring: slot 0's sound is cut
  EXPECT_EQ(gSystemSEIndex, 0);
  EXPECT_TRUE(kit.sounds[first].deleted);
  EXPECT_EQ(kit.sounds[gSystemSEHandles[0]].path, Effect(1, "SSE06"));
  reports.clear();
  PlaySystemSE(9);  // missing: not reported
  EXPECT_TRUE(reports.empty());

  // MULTI: voices before effects, eight slots, a ninth replaces slot 0; the tick reaps ended ones.
  kit.files.insert(Voice(1, "V1"));
  gVoiceFilterPrefixes[0] = "V";
  gSettings[kG_CharVolumes] = 128;
  gSettings[kG_VoiceOff] = gSettings[kG_SEOff] = 1;  // off switches do not apply
  PlayMulti("V1");
  EXPECT_EQ(kit.LastVolume(gMultiHandles[0]), 20);
  for (int i = 1; i < 8; i++) PlayMulti("SSE01");
  EXPECT_EQ(kit.LastVolume(gMultiHandles[7]), 255);
  const KitHandle zero = gMultiHandles[0], three = gMultiHandles[3];
  PlayMulti("SSE02");
  EXPECT_TRUE(kit.sounds[zero].deleted);
  EXPECT_EQ(kit.sounds[gMultiHandles[0]].path, Effect(1, "SSE02"));
  kit.sounds[three].playing = false;
  SoundTick();
  EXPECT_EQ(gMultiHandles[3], -1);
  EXPECT_TRUE(kit.sounds[three].deleted);
  PlayMulti("SSE03");
  EXPECT_EQ(kit.sounds[gMultiHandles[3]].path, Effect(1, "SSE03"));
  reports.clear();
  PlayMulti("NOPE");
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(SoundTest, OggMusicStartsOnceAndFadesOut) {
  const std::string m3 = "tv_ogm\\BGM03.OGG", m40 = "tv_ogm\\BGM40.OGG";
  kit.files = {m3, m40};
  gBgmLoopPoints[2] = 1234;
  gSettings[kG_Music] = 128;
  PlayBGM(3);
  ASSERT_NE(gBgmHandle, -1);
  FakeSound* s = kit.Live(gBgmHandle);
  EXPECT_EQ(s->loopStartMs, 1234);
  EXPECT_EQ(s->type, 3);
  EXPECT_EQ(s->volumes.back(), 20);
  EXPECT_EQ(gSystemVars[kS_CurrentMusic], 3);
  const KitHandle h = gBgmHandle;
  gSoundActive = 0;
  for (int t = 0; t < 20; t++) SoundTick();  // silenced, then heard again: the music goes on
  PlayBGM(3);  // the same number continues
  EXPECT_EQ(gBgmHandle, h);
  EXPECT_EQ(s->plays, 1);
  // Numbers past the loop-point table loop from their start; S17 plays once.
  gSystemVars[kS_MusicOnce] = 1;
  PlayBGM(40);
  EXPECT_TRUE(kit.sounds[h].deleted);
  EXPECT_EQ(kit.Live(gBgmHandle)->loopStartMs, 0);
  EXPECT_EQ(kit.Live(gBgmHandle)->type, 1);
  // Music off: the number is recorded, nothing plays.
  gSettings[kG_MusicOff] = 1;
  PlayBGM(3);
  EXPECT_EQ(gBgmHandle, -1);
  EXPECT_EQ(gSystemVars[kS_CurrentMusic], 3);
  gSettings[kG_MusicOff] = 0;
  PlayBGM(0);
  PlayBGM(3);
  // A fade of speed 500: the volume falls with the counter and the music ends at the sixth tick,
  // while the loop fades wait.
  AddEffect("RAIN");
  FadeInLoopSE("RAIN", 1, 0);
  const KitHandle music = gBgmHandle;
  FadeOutBGM(500);
  EXPECT_EQ(gSystemVars[kS_CurrentMusic], 0);
  std::vector<int> volumes;
  for (int t = 1; t <= 5; t++) {
    SoundTick();
    volumes.push_back(kit.LastVolume(music));
    EXPECT_EQ(gLoopSELevel[1], 0) << t;
  }
  // G91 128 x (2500 .. 500) / 3000 -> 106, 85, 64, 42, 21 -> levels 13, 10, 7, 5, 2.
  EXPECT_EQ(volumes, (std::vector<int>{16, 10, 7, 5, 2}));
  EXPECT_FALSE(kit.sounds[music].deleted);
  SoundTick();
  EXPECT_TRUE(kit.sounds[music].deleted);
  EXPECT_EQ(gBgmHandle, -1);
  EXPECT_EQ(gLoopSELevel[1], 65536 / 33);  // the loop fade goes on in the same tick
}

TEST_F(SoundTest, LostFocusSilencesAndFadesBack) {
  AddEffect("RAIN");
  PlayLoopSE("RAIN", 2);
  const KitHandle rain = gLoopSEHandles[2];
  kit.active = 0;
  SoundTick();
  EXPECT_EQ(gSoundActive, 0);
  EXPECT_EQ(kit.LastVolume(rain), 0);
  EXPECT_EQ(ScaleSoundVolume(255), 0);
  // Back in focus the master volume rises by the milliseconds of a frame each tick (60 Hz here),
  // reaching its setting after as many milliseconds as it counts; nothing sleeps.
  kit.active = 1;
  kit.sleeps = 0;
  gSettings[kG_Master] = 200;
  std::vector<int> rising;
  for (int t = 0; t < 14; t++) {
    SoundTick();
    EXPECT_EQ(gSettings[kG_Master], 200) << t;  // the setting itself is never stepped
    rising.push_back(kit.LastVolume(rain));
  }
  EXPECT_EQ(gSoundActive, 1);
  EXPECT_EQ(kit.sleeps, 0);
  // levels 0, 16, 33 .. 183, 200 of 200 -> loop volume at full G94
  EXPECT_EQ(rising, (std::vector<int>{0, 1, 4, 6, 8, 10, 14, 18, 23, 30, 40, 50, 70, 70}));
  // Losing the focus mid-fade silences at once; the next return starts again from nothing.
  kit.active = 0;
  SoundTick();
  kit.active = 1;
  SoundTick();
  SoundTick();
  kit.active = 0;
  SoundTick();
  EXPECT_EQ(kit.LastVolume(rain), 0);
  kit.active = 1;
  SoundTick();
  EXPECT_EQ(kit.LastVolume(rain), 0);
  SoundTick();
  EXPECT_EQ(kit.LastVolume(rain), 1);
  // A master lowered during the fade ends it at the new setting.
  gSettings[kG_Master] = 40;  // 255 x 40 / 2048 = level 4
  for (int t = 0; t < 3; t++) SoundTick();
  EXPECT_EQ(kit.LastVolume(rain), 4);
  gSettings[kG_Master] = 200;
  SoundTick();
  EXPECT_EQ(kit.LastVolume(rain), 70);
  // With SOUND_GLOBAL set the game stays heard.
  gSettings[kG_SoundGlobal] = 1;
  kit.active = 0;
  SoundTick();
  EXPECT_EQ(gSoundActive, 1);
  EXPECT_EQ(kit.LastVolume(rain), 70);  // 255 x 200 / 256 / 8 = level 24
}

}  // namespace
