// sound_fixture.h -- a recording stand-in for the kit's sound operations and a clean sound state.
// Files "exist" when their path is in `files`; every load tried, volume set and sleep is kept, so
// tests read the lookup order, the volumes handed to the kit and the ramps directly.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/File.h"
#include "core/Global.h"
#include "present/Sound.h"
#include "script/Script.h"

struct FakeSound {
  std::string path;
  bool playing = false;
  bool deleted = false;
  int type = 0;                // last play type
  int plays = 0;
  int loopStartMs = -1;
  std::vector<int> volumes;    // every volume set, in order
};

struct FakeSoundKit {
  std::set<std::string> files;
  std::vector<std::string> tried;
  std::map<KitHandle, FakeSound> sounds;
  KitHandle next = 0x100;
  int sleeps = 0;
  int active = 1;

  FakeSound* Live(KitHandle h) {
    auto it = sounds.find(h);
    return it == sounds.end() || it->second.deleted ? nullptr : &it->second;
  }
  // The live sound loaded from path, or nullptr.
  FakeSound* ByPath(const std::string& path) {
    for (auto& [h, s] : sounds)
      if (s.path == path && !s.deleted) return &s;
    return nullptr;
  }
  int LastVolume(KitHandle h) {
    auto it = sounds.find(h);
    return it == sounds.end() || it->second.volumes.empty() ? -1 : it->second.volumes.back();
  }
};

inline FakeSoundKit* gFakeSoundKit = nullptr;

inline SoundKitCalls FakeSoundKitCalls() {
  SoundKitCalls c;
  c.loadSound = [](const char* path, int, int) -> KitHandle {
    FakeSoundKit& k = *gFakeSoundKit;
    k.tried.emplace_back(path);
    if (!k.files.count(path)) return -1;
    KitHandle h = k.next++;
    k.sounds[h].path = path;
    return h;
  };
  c.playSound = [](KitHandle h, int type, int) {
    FakeSound* s = gFakeSoundKit->Live(h);
    if (!s) return -1;
    s->playing = true;
    s->type = type;
    s->plays++;
    return 0;
  };
  c.stopSound = [](KitHandle h) {
    FakeSound* s = gFakeSoundKit->Live(h);
    if (!s) return -1;
    s->playing = false;
    return 0;
  };
  c.deleteSound = [](KitHandle h, int) {
    FakeSound* s = gFakeSoundKit->Live(h);
    if (!s) return -1;
    s->deleted = true;
    s->playing = false;
    return 0;
  };
  c.isSoundPlaying = [](KitHandle h) {
    FakeSound* s = gFakeSoundKit->Live(h);
    return s ? (s->playing ? 1 : 0) : -1;
  };
  c.setSoundVolume = [](int v, KitHandle h) {
    FakeSound* s = gFakeSoundKit->Live(h);
    if (!s) return -1;
    s->volumes.push_back(v);
    return 0;
  };
  c.setSoundLoopStart = [](int ms, KitHandle h) {
    FakeSound* s = gFakeSoundKit->Live(h);
    if (!s) return -1;
    s->loopStartMs = ms;
    return 0;
  };
  c.isWindowActive = [] { return gFakeSoundKit->active; };
  c.sleepMs = [](int ms) { gFakeSoundKit->sleeps += ms; };
  return c;
}

// Full volumes, 60 Hz, ten voice folders "tv_cv\" .. "tv_cv10\", three effect folders, Ogg music,
// the game heard (as after the first tick).
class SoundTest : public ::testing::Test {
 protected:
  FakeSoundKit kit;
  std::vector<std::string> reports;

  void SetUp() override {
    gFakeSoundKit = &kit;
    gSoundKitCalls = FakeSoundKitCalls();
    gSettings.fill(0);
    gSystemVars.fill(0);
    gGameConfig.fill(0);
    for (int i = 90; i <= 94; i++) gSettings[i] = 255;
    for (int i = 10; i <= 41; i++) gSettings[i] = 256;
    gSystemVars[kS_RefreshRate] = 60;
    gOverlayScreen = 0;
    gBgmFromArchive = 0;
    gLastLoopSEName.clear();
    for (auto& s : gVoiceMuteKeys) s.clear();
    for (auto& s : gVoiceFilterPrefixes) s.clear();
    for (int i = 0; i < 10; i++) {
      const std::string n = i == 0 ? "" : std::to_string(i + 1);
      gVoiceDirs[i] = "tv_cv" + n + "\\";
      gSeDirs[i] = "tv_se" + n + "\\";
    }
    ResetSound();
    ASSERT_EQ(gDirectSoundReady, 1);
    gCrossFadeChannel = 0;
    gSoundActive = 1;
    SetReportSink([this](int, std::string_view t) { reports.emplace_back(t); });
  }
  void TearDown() override {
    SetReportSink({});
    gSoundKitCalls = DefaultSoundKitCalls();
    gFakeSoundKit = nullptr;
    gDirectSoundReady = 0;
  }

  static std::string Voice(int folder, const std::string& name) {
    return "tv_cv" + (folder == 1 ? std::string() : std::to_string(folder)) + "\\" + name + ".ogg";
  }
  static std::string Effect(int folder, const std::string& name) {
    return "tv_se" + (folder == 1 ? std::string() : std::to_string(folder)) + "\\" + name + ".ogg";
  }
  // The effect "name" exists in the first effect folder; its path.
  std::string AddEffect(const std::string& name) {
    std::string p = Effect(1, name);
    kit.files.insert(p);
    return p;
  }
};
