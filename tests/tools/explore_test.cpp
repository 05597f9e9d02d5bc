// The explorer: the sample game played in-process on the headless backend from long random input
// sequences, each from a fixed seed, with the engine's invariants checked after every presented
// frame by one function (CheckInvariants). The input is what a restless player does: clicks and
// right clicks anywhere (the top strip and the window-menu strip above the picture included, and
// often on the places the sample game's buttons are), the wheel, the keys the engine reads, Ctrl
// held and released, every window-menu item, every script name dropped on the window, the focus
// lost and back, typed names and the window closed. When the game ends, it starts again as the
// program loads it, on the same folder (with the saves the last run left), until the seed's frames
// are played.
//
// CI plays the seeds of kSeeds. `scripts/fuzz --explore SECONDS` plays new seeds for as long as
// asked, through TOLV_EXPLORE_SEED and TOLV_EXPLORE_FRAMES (Explorer.SeedFromEnvironment). A
// failure names its seed and frame and prints the input around it; a fault found that way keeps
// its seed as a row of kSeeds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../fixtures/PlayHere.h"
#include "../fixtures/Sandbox.h"
#include "../fixtures/SampleGame.h"
#include "core/Global.h"
#include "core/Sjis.h"
#include "game/Init.h"
#include "game/Init_state.h"
#include "game/Main.h"
#include "game/Main_state.h"
#include "kit/Headless.h"
#include "kit/Kit.h"
#include "kit/KitSound.h"
#include "present/Characters.h"
#include "present/Makescr.h"
#include "present/Makescr_state.h"
#include "present/Select.h"
#include "present/Sound.h"
#include "present/Sound_state.h"
#include "present/Transition.h"
#include "present/Win.h"
#include "screens/Config.h"
#include "screens/Config_state.h"
#include "screens/Roll.h"
#include "screens/Roll_state.h"
#include "screens/Save.h"
#include "screens/System.h"
#include "screens/Title_uniq.h"
#include "screens/View.h"
#include "script/Script.h"

namespace fs = std::filesystem;

namespace {

// The window-menu items, UTF-8.
const char* const kMenuItems[] = {"終了",   "セーブ", "ロード",     "設定",       "タイトルへ戻る",
                                  "ゲーム終了", "回想終了", "標準サイズ", "最大化"};
// The items the open screens and S0 withhold (回想終了, shown in a scene replay, with 終了 above it).
const char* const kGatedItems[] = {"セーブ", "ロード", "設定", "終了", "タイトルへ戻る", "回想終了"};

// Places where the sample game has something to click (its buttons, slots, choices, panels and
// the top bar's cells); a random click lands near one of them half of the time.
const std::array<std::array<int, 2>, 34> kHotSpots = {{
    {540, 424}, {740, 424},                                         // a panel's yes and no
    {940, 678}, {1070, 678},                                        // the settings' OK and cancel
    {50, 70},   {430, 70},  {810, 70}, {50, 170}, {430, 170},       // save slots
    {1200, 670}, {1160, 360},                                       // the dictionary's exit, next
    {640, 260}, {640, 300}, {640, 324}, {640, 228}, {640, 292},     // the title, the choices
    {900, 200}, {300, 280}, {980, 500}, {870, 200},                 // the picture select, the map
    {390, 40},  {630, 40},  {870, 40},  {180, 200},                 // the extras
    {1220, 410}, {1220, 530}, {915, 348}, {1080, 660},              // the character viewer
    {690, 685}, {750, 685}, {810, 685}, {870, 685}, {930, 685},     // the quick buttons
    {320, 270},                                                     // the popup's entries
}};

// The script names of demo/scripts.
std::vector<std::string> DemoScriptNames() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(TOLV_SOURCE_DIR "/demo/scripts"))
    if (e.path().extension() == ".txt") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A small fixed generator (splitmix64): the same seed gives the same input everywhere.
struct Rng {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
  bool Chance(int percent) { return Below(100) < percent; }
};

// Input lines for frames [0, frames), in the headless runner's format.
std::string RandomInput(Rng& rng, int frames, const std::vector<std::string>& scripts) {
  std::multimap<int, std::string> events;
  bool ctrlHeld = false;
  int f = rng.Between(20, 60);
  while (f < frames) {
    std::string e;
    const int kind = rng.Below(100);
    int x = rng.Below(1280), y = rng.Below(720);
    if (rng.Chance(50)) {
      const auto& spot = kHotSpots[static_cast<size_t>(rng.Below(int(kHotSpots.size())))];
      x = spot[0] + rng.Between(-12, 12);
      y = spot[1] + rng.Between(-8, 8);
    }
    if (kind < 8) y = rng.Below(24);              // the top strip
    else if (kind < 12) y = -rng.Between(1, 20);  // the window-menu strip
    const std::string at = std::to_string(x) + " " + std::to_string(y);
    if (kind < 40) {
      events.emplace(f, "move " + at);
      events.emplace(f + rng.Between(1, 6), std::string("click ") + at + (rng.Chance(80) ? " left" : " right"));
    } else if (kind < 48) {
      events.emplace(f, "move " + at);
    } else if (kind < 53) {
      events.emplace(f, "move " + at);
      events.emplace(f + 1, "click " + at + " right");
    } else if (kind < 58) {
      events.emplace(f, "wheel " + std::to_string(rng.Chance(50) ? rng.Between(1, 3) : -rng.Between(1, 3)));
    } else if (kind < 76) {
      static const char* const keys[] = {"pageup", "pagedown", "backspace", "esc", "enter", "up",
                                         "down",   "w",        "s",         "l",   "space", "a", "r"};
      events.emplace(f, std::string("key ") + keys[rng.Below(13)]);
    } else if (kind < 80) {
      events.emplace(f, ctrlHeld ? "keyup ctrl" : "keydown ctrl");
      ctrlHeld = !ctrlHeld;
    } else if (kind < 90) {
      events.emplace(f, std::string("menu ") + kMenuItems[rng.Below(int(std::size(kMenuItems)))]);
    } else if (kind < 94) {
      events.emplace(f, "drop " + scripts[static_cast<size_t>(rng.Below(int(scripts.size())))] + ".txt");
    } else if (kind < 97) {
      // Focus comes back soon: a window left inactive reads no input at all.
      events.emplace(f, "focus 0");
      events.emplace(f + rng.Between(1, 40), "focus 1");
    } else if (kind < 99) {
      events.emplace(f, rng.Chance(50) ? "text ナギサ" : "text x");
    } else if (rng.Chance(20)) {
      events.emplace(f, "close");
    }
    f += rng.Between(1, 12);
  }
  std::string text;
  for (const auto& [frame, e] : events)
    if (frame < frames) text += std::to_string(frame) + " " + e + "\n";
  return text;
}

// What one frame showed of the engine's state, for the checks that compare two frames.
struct Frame {
  int mode = 0, overlay = 0, panel = 0, menu = 0, wait = 0, blocking = 0, position = 0, screenMode = 0;
  std::string script;
  bool operator==(const Frame&) const = default;
};

Frame Observe() {
  Frame f;
  f.mode = gGameMode;
  f.overlay = gOverlayScreen;
  f.panel = gConfirmPanelType;
  f.menu = gSystemMenuType;
  f.wait = gWaitReason;
  f.blocking = gBlockingState;
  f.script = gScriptSlots[0].name;
  f.position = gScriptSlots[0].position;
  f.screenMode = gScreenMode;
  return f;
}

bool RollHoldsGraphs() {
  for (const StaffRollLine& line : gStaffRoll.lines)
    if (line.image != -1 || line.graph != -1) return true;
  for (const StaffRollPicture& p : gStaffRoll.pictures)
    if (p.graph != -1) return true;
  return false;
}

// Frames the state may stand still without a timed wait the script asked for, under input that
// changes something every few frames.
constexpr int kStuckFrames = 3600;
// Frames a blocking state may stand after what started it ended.
constexpr int kOrphanFrames = 3;

// What the save folder holds of slot files (saveNN.sav but the common save00.sav): names, sizes and
// times, so that a slot written or rotated between two frames shows.
std::string SlotFilesStamp(const fs::path& saveDir) {
  std::vector<std::string> entries;
  std::error_code ec;
  for (fs::directory_iterator it(saveDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < 9 || name.compare(0, 4, "save") != 0 || name == "save00.sav" ||
        name.compare(name.size() - 4, 4, ".sav") != 0)
      continue;
    std::error_code e2;
    const auto size = fs::file_size(it->path(), e2);
    const auto time = fs::last_write_time(it->path(), e2).time_since_epoch().count();
    entries.push_back(name + ":" + std::to_string(size) + ":" + std::to_string(time));
  }
  std::sort(entries.begin(), entries.end());
  std::string stamp;
  for (const std::string& e : entries) stamp += e + "\n";
  return stamp;
}

// The layer drawn on top takes the input: a question is drawn wherever it is open, the staff roll
// draws no screen, panel or menu, and a screen-mode change leaves no menu open.
class TakerInvariants {
 public:
  explicit TakerInvariants(fs::path saveDir) : saveDir_(std::move(saveDir)) {}

  template <typename Fail>
  void Check(const Frame& now, const Frame* last, Fail& fail) {
    // Under a question the keys, the window menu and a drop act as without one: a screen they open
    // lies under it, and a panel they open replaces it. The page replay alone draws no panel over
    // it, so none may be open there.
    if (now.panel != kConfirmNone && now.overlay == kOverlayPageReplay)
      fail("panel " + std::to_string(now.panel) + " open under the page replay, which does not draw it");
    const bool watchSlots = now.panel != kConfirmNone || now.mode == kModeStaffRoll;
    // The slot questions (overwrite, delete, load, overwrite by copy) act on slots by their yes,
    // and a failed action puts up its notice in their place.
    const auto slotQuestion = [](int panel) {
      return panel == kConfirmOverwriteSave || panel == kConfirmDelete || panel == kConfirmLoad ||
             panel == kConfirmOverwriteCopy;
    };
    const std::string slots = watchSlots ? SlotFilesStamp(saveDir_) : std::string();
    // Under any other panel a slot is written only by a quick save, whose saved note then stands.
    if (last && last->panel != kConfirmNone && !slotQuestion(last->panel) && now.panel != kConfirmSavedNote &&
        slotsWatched_ && watchSlots && slots != slots_)
      fail("a slot file was written under the open panel " + std::to_string(last->panel));
    // Game mode 7 draws the roll alone: no screen (the panic picture is drawn over any mode), no
    // panel, no menu; and no slot is written in it.
    // The window menu offers nothing the roll, a film or the panic picture would
    // hide or refuse.
    if (now.screenMode == kScreenWindow && (now.mode == kModeStaffRoll || IsMoviePlaying() || now.overlay == kOverlayPanic))
      for (const char* item : kGatedItems)
        if (KitMenuItemEnabled(Utf8ToSjis(item)))
          fail(std::string(item) + " enabled in game mode " + std::to_string(now.mode) + " under panel " +
               std::to_string(now.panel) + ", overlay " + std::to_string(now.overlay) +
               (IsMoviePlaying() ? ", a film playing" : ""));
    if (now.mode == kModeStaffRoll) {
      if (now.overlay != kOverlayNone && now.overlay != kOverlayPanic)
        fail("overlay " + std::to_string(now.overlay) + " open in the staff roll");
      if (now.panel != kConfirmNone) fail("panel " + std::to_string(now.panel) + " open in the staff roll");
      if (last && last->mode == kModeStaffRoll && slotsWatched_ && slots != slots_)
        fail("a slot file was written in the staff roll");
    }
    // The popup and the top bar take clicks only in game modes 1 to 5, and the top bar is shown
    // only in full screen and maximised.
    if (now.menu != kSystemMenuNone && (now.mode < kModeMessage || now.mode > kModeViewer))
      fail("system menu " + std::to_string(now.menu) + " open in game mode " + std::to_string(now.mode));
    if (now.menu == kSystemMenuTopBar && now.screenMode == kScreenWindow) fail("the top bar open in a window");
    // A screen-mode change closes the popup and the top bar.
    if (last && now.screenMode != last->screenMode && now.menu != kSystemMenuNone)
      fail("system menu " + std::to_string(now.menu) + " left open by the change to screen mode " +
           std::to_string(now.screenMode));
    slots_ = slots;
    slotsWatched_ = watchSlots;
  }

 private:
  fs::path saveDir_;
  std::string slots_;
  bool slotsWatched_ = false;
};

// The invariants, checked after every presented frame. State kept between frames is here.
class Invariants {
 public:
  explicit Invariants(fs::path saveDir) : taker_(std::move(saveDir)) {}

  // Violations of the frame just presented, each a line.
  std::vector<std::string> Check() {
    std::vector<std::string> out;
    auto fail = [&](const std::string& why) { out.push_back(why); };
    const Frame now = Observe();
    const bool first = !seen_;

    // One taker of input: the popup and the top bar are never open over an overlay screen. (Under
    // a confirm panel they may stay open: the panel takes every click and move then.)
    if (now.menu != kSystemMenuNone && now.overlay != kOverlayNone)
      fail("system menu " + std::to_string(now.menu) + " open over overlay " + std::to_string(now.overlay));

    // A screen is left only by its closing, which brings the overlay back to none: one screen
    // never replaces another. The hidden window gives way to what opens over it.
    if (!first && now.overlay != last_.overlay && last_.overlay != kOverlayNone &&
        now.overlay != kOverlayNone && last_.overlay != kOverlayWindowHidden)
      fail("overlay " + std::to_string(last_.overlay) + " became " + std::to_string(now.overlay) +
           " without closing");

    // The settings screen: its snapshot is taken once at opening, from the settings as they were.
    if (now.overlay == kOverlayConfig) {
      if (first || last_.overlay != kOverlayConfig) {
        configSnapshot_ = gConfigSnapshot;
        if (!first) {
          for (size_t i = 0; i < gConfigSnapshot.size(); ++i) {
            if (i >= kG_Mirrors && i < kG_Mirrors + 4) continue;  // read from their variables at opening
            if (gConfigSnapshot[i] != lastSettings_[i]) {
              fail("the settings' snapshot took G" + std::to_string(i) + " = " + std::to_string(gConfigSnapshot[i]) +
                   ", not the " + std::to_string(lastSettings_[i]) + " it had before the screen opened");
              break;
            }
          }
        }
      } else if (gConfigSnapshot != configSnapshot_) {
        fail("the settings' snapshot was taken again while the settings screen was open");
        configSnapshot_ = gConfigSnapshot;
      }
    }
    // Closed by cancel, the settings are the snapshot again; by OK, what the screen showed.
    if (!first && last_.overlay == kOverlayConfig && now.overlay == kOverlayNone) {
      bool cancelled = true, kept = true;
      for (size_t i = 0; i < gConfigSnapshot.size(); ++i) {
        cancelled = cancelled && gSettings[i] == configSnapshot_[i];
        kept = kept && gSettings[i] == lastSettings_[i];
      }
      if (!cancelled && !kept) fail("the settings screen closed to settings neither its snapshot nor what it showed");
    }

    // The staff roll: game mode 7 only while the script that started the roll runs, and the roll's
    // lines and pictures held only in game mode 7.
    if (now.mode == kModeStaffRoll) {
      if (first || last_.mode != kModeStaffRoll) rollScript_ = now.script;
      else if (now.script != rollScript_)
        fail("game mode 7 outlived the staff roll: " + SjisToUtf8(rollScript_) + " gave way to " +
             SjisToUtf8(now.script));
    } else if (RollHoldsGraphs()) {
      fail("the staff roll's lines are held in game mode " + std::to_string(now.mode));
    }

    // A blocking state stands only while what started it runs: a movie or a shake (1), a
    // transition (2, 3). The wait for a transition that a screen's opening ended clears the state
    // in its next frame: one frame is allowed.
    const bool orphan =
        (now.blocking == kBlockShakeOrMovie && !IsMoviePlaying() && gQuake.stepsLeft <= 0 && gTransition.type == 0) ||
        ((now.blocking == kBlockTransition || now.blocking == kBlockStandingTransition) && gTransition.type == 0);
    orphanFrames_ = orphan ? orphanFrames_ + 1 : 0;
    if (orphanFrames_ == kOrphanFrames)
      fail("blocking state " + std::to_string(now.blocking) + " stood " + std::to_string(kOrphanFrames) +
           " frames with no movie, shake or transition running");
    // A movie plays for the script that started it.
    if (IsMoviePlaying()) {
      if (!movie_) movieScript_ = now.script;
      else if (now.script != movieScript_)
        fail("a movie of " + SjisToUtf8(movieScript_) + " still plays in " + SjisToUtf8(now.script));
    }
    movie_ = IsMoviePlaying();

    CheckWindowMenu(now, fail);
    taker_.Check(now, first ? nullptr : &last_, fail);

    // The game answers: the state moves within a bounded number of frames under this input, unless
    // the script asked for a timed wait.
    if (!first && now == last_ && gWaitTimer <= 0 && now.mode != kModeStopped) {
      if (++stillFrames_ == kStuckFrames)
        fail("the state stood still for " + std::to_string(kStuckFrames) + " frames: mode " +
             std::to_string(now.mode) + ", overlay " + std::to_string(now.overlay) + ", wait " +
             std::to_string(now.wait) + ", blocking " + std::to_string(now.blocking) + ", panel " +
             std::to_string(now.panel) + ", " + SjisToUtf8(now.script));
    } else {
      stillFrames_ = 0;
    }

    last_ = now;
    lastSettings_ = gSettings;
    seen_ = true;
    return out;
  }

 private:
  template <typename Fail>
  void CheckWindowMenu(const Frame& now, Fail& fail) {
    auto has = [](const char* item) { return KitMenuHasItem(Utf8ToSjis(item)) != 0; };
    auto enabled = [](const char* item) { return KitMenuItemEnabled(Utf8ToSjis(item)) != 0; };
    if (now.screenMode != kScreenWindow) {
      for (const char* item : kMenuItems)
        if (has(item)) fail(std::string("the window menu shows ") + item + " in screen mode " + std::to_string(now.screenMode));
      return;
    }
    for (const char* item : {"終了", "セーブ", "ロード", "設定", "タイトルへ戻る", "ゲーム終了", "最大化"})
      if (!has(item)) fail(std::string("the window menu lacks ") + item);
    if (has("標準サイズ") != (gWindowScale != 1.0))
      fail(std::string("標準サイズ ") + (has("標準サイズ") ? "shown" : "missing") + " at window scale " +
           std::to_string(gWindowScale));
    if (has("回想終了") != (gSystemVars[kS_PlayState] == 2) && now.mode != kModeViewer)
      fail(std::string("回想終了 ") + (has("回想終了") ? "shown" : "missing") + " with S1 " +
           std::to_string(gSystemVars[kS_PlayState]));
    const int s0 = gSystemVars[kS_SaveControl];
    // An open screen and S0 withhold; an item shown enabled acts. (The hidden window and the panic
    // picture are no screens: a click ends them, and the settings open over the hidden window.)
    if (now.overlay >= kOverlayBacklog && now.overlay <= kOverlayDictionary)
      for (const char* item : kGatedItems)
        if (enabled(item))
          fail(std::string(item) + " enabled under overlay " + std::to_string(now.overlay));
    if (s0 >= 1 && enabled("セーブ")) fail("セーブ enabled with S0 " + std::to_string(s0));
    if (s0 >= 2 && enabled("ロード")) fail("ロード enabled with S0 " + std::to_string(s0));
    if (s0 >= 3)
      for (const char* item : kGatedItems)
        if (enabled(item)) fail(std::string(item) + " enabled with S0 3");
    // The menu follows S1 at the next command that sets it: checked where the player is asked to
    // act (a page or click wait, a choice, a map, a select, the viewer), not in the few frames a
    // script runs between setting S1 and that command.
    const bool asked = (now.mode == kModeMessage && (now.wait == kWaitPage || now.wait == kWaitClick)) ||
                       (now.mode >= kModeChoice && now.mode <= kModeViewer);
    if (asked && enabled("セーブ") && gSystemVars[kS_PlayState] != 1)
      fail("セーブ enabled outside the story (S1 " + std::to_string(gSystemVars[kS_PlayState]) + ")");
    // In the story with saving allowed and nothing open, saving and loading are offered while the
    // page waits for the player.
    if (asked && now.overlay == kOverlayNone && now.panel == kConfirmNone && s0 == 0 && gSystemVars[kS_PlayState] == 1 &&
        now.blocking == kBlockNone && now.mode != kModeViewer && now.mode != kModePictureSelect) {
      for (const char* item : {"セーブ", "ロード"})
        if (!enabled(item)) fail(std::string(item) + " grey in the story with S0 0 and no screen open");
    }
  }

  TakerInvariants taker_;
  bool seen_ = false;
  Frame last_;
  std::array<int32_t, kSettingCount> lastSettings_{};
  std::array<int32_t, 100> configSnapshot_{};
  std::string rollScript_, movieScript_;
  bool movie_ = false;
  int stillFrames_ = 0;
  int orphanFrames_ = 0;
};

// A change of script from outside it (a drop, the title, a load, the ending) leaves nothing of the
// old script running: its move takes no further step, and in the frame of the change no shake,
// window fade, music fade or timed wait is left (the new script has not run yet then). Slot 0
// always stands at a whole record of its own code, never at a place another script's record led
// to.
class ScriptChangeChecks {
 public:
  template <typename Fail>
  void Check(Fail& fail) {
    const bool changed = seen_ && gScriptChanges != changes_;
    if (changed) {
      if (gQuake.type != 0 || gQuake.stepsLeft > 0) fail("a shake of the old script runs on after the script changed");
      if (WindowFadeActive()) fail("the window's fade of the old script runs on after the script changed");
      if (gBgmFadeCounter != 0) fail("the music's fade of the old script runs on after the script changed");
      if (gWaitTimer > 0) fail("the old script's timed wait runs on after the script changed");
    }
    // The move that runs frames of its own when the script changed ends at its next frame.
    if (gMotionLoop.running && gMotionLoop.changes != gScriptChanges) {
      if (!oldMove_) oldMoveSteps_ = gMotionLoop.steps;
      else if (gMotionLoop.steps != oldMoveSteps_) fail("the old script's move took a step after the script changed");
      oldMove_ = true;
    } else {
      oldMove_ = false;
    }
    const ScriptSlot& s = gScriptSlots[0];
    if (!s.code.empty() && !IsRecordStart(s, s.position))
      fail("slot 0 stands at " + std::to_string(s.position) + ", inside a record of " + SjisToUtf8(s.name));
    changes_ = gScriptChanges;
    seen_ = true;
  }

 private:
  bool seen_ = false;
  uint32_t changes_ = 0;
  bool oldMove_ = false;
  int64_t oldMoveSteps_ = 0;
};

// The game's place of a presented frame, kept to compare a later frame with.
struct KeptPicture {
  int frame = -1, screenMode = 0, offsetX = 0, offsetY = 0, width = 0, height = 0, hoveredQuickButton = 0,
      hoveredChoice = 0;
  std::vector<uint8_t> pixels;  // the game's place only
};

void KeepGamePlace(int frame, KeptPicture* k) {
  const KitFrame f = KitPresentedFrame();
  k->frame = frame;
  k->screenMode = gScreenMode;
  k->hoveredQuickButton = gHoveredQuickButton;
  k->hoveredChoice = gHoveredChoice;
  k->offsetX = gScreenOffsetX;
  k->offsetY = gScreenOffsetY;
  k->width = std::min(gGameWidth, f.width - gScreenOffsetX);
  k->height = std::min(gGameHeight, f.height - gScreenOffsetY);
  k->pixels.clear();
  if (!f.pixels || k->width <= 0 || k->height <= 0 || gScreenOffsetX < 0 || gScreenOffsetY < 0) return;
  for (int y = 0; y < k->height; ++y) {
    const uint8_t* row = f.pixels + (size_t(y + gScreenOffsetY) * size_t(f.width) + size_t(gScreenOffsetX)) * 4;
    k->pixels.insert(k->pixels.end(), row, row + size_t(k->width) * 4);
  }
}

// "" when the game's place of f holds the kept picture; else where it first differs.
std::string CompareGamePlace(const KeptPicture& k, const KitFrame& f) {
  if (!f.pixels || k.pixels.empty()) return "";
  if (gScreenOffsetX < 0 || gScreenOffsetY < 0 || gScreenOffsetX + k.width > f.width ||
      gScreenOffsetY + k.height > f.height)
    return "the game's place no longer fits the frame";
  const size_t rowBytes = size_t(k.width) * 4;
  for (int y = 0; y < k.height; ++y) {
    const uint8_t* now = f.pixels + (size_t(y + gScreenOffsetY) * size_t(f.width) + size_t(gScreenOffsetX)) * 4;
    const uint8_t* was = k.pixels.data() + size_t(y) * rowBytes;
    if (memcmp(now, was, rowBytes) == 0) continue;
    for (int x = 0; x < k.width; ++x) {
      // The fourth byte is not shown.
      if (memcmp(now + x * 4, was + x * 4, 3) != 0) {
        char at[160];
        snprintf(at, sizeof at, "game pixel (%d, %d) was %02X%02X%02X, is %02X%02X%02X", x, y, was[x * 4 + 2],
                 was[x * 4 + 1], was[x * 4], now[x * 4 + 2], now[x * 4 + 1], now[x * 4]);
        return at;
      }
    }
  }
  return "";
}

// The input of a run by the frame it acts in: how many events act in each frame (a click and a
// key act over two, the release one frame later), the frames of a W and those of a press (a
// click or a button going down, or Enter or Esc, which click).
struct InputFrames {
  explicit InputFrames(const std::string& input) {
    std::istringstream in(input);
    for (std::string line; std::getline(in, line);) {
      std::istringstream l(line);
      int frame = 0;
      std::string event, rest;
      if (!(l >> frame >> event)) continue;
      std::getline(l, rest);
      ++events[frame];
      if (event == "click" || event == "key") ++events[frame + 1];
      if (event == "key" && rest == " w") w.insert(frame);
      if (event == "click" || event == "down" ||
          ((event == "key" || event == "keydown") && (rest == " enter" || rest == " padenter" || rest == " esc")))
        presses.insert(frame);
      if (event == "focus") focus[frame] = rest != " 0";
    }
  }
  int Events(int frame) const {
    const auto it = events.find(frame);
    return it == events.end() ? 0 : it->second;
  }
  // Whether the window is active in the frame (a window away reads no input).
  bool Active(int frame) const {
    const auto it = focus.upper_bound(frame);
    return it == focus.begin() || std::prev(it)->second;
  }
  std::map<int, int> events;
  std::set<int> w, presses;
  std::map<int, bool> focus;  // the focus events' frames and whether they bring the window back
};

// A screen-mode change (W, 最大化) shows the picture it showed before, in the game's place of the
// new frame: the graphics rebuild makes every graph again. Checked where it is practical: the W
// is the only input of its frame and of the two before it, the picture stood still over those two
// frames, nothing runs that moves by itself (a shake, a transition, a window fade, a movie, the
// saved note, the click-wait icon's turn, the staff roll, the picture select's zoom, whose
// picture the rebuild does not make again, the gallery's picture on display, which the rebuild
// closes), no popup or top bar is open (the change closes them), the quick button under the
// mouse is the one before, and the settings screen, which shows the screen mode, is not.
class ScreenModeChecks {
 public:
  explicit ScreenModeChecks(const InputFrames& input) : input_(input) {}

  // After the present of `frame`.
  template <typename Fail>
  void Check(int frame, Fail& fail) {
    // The W of `frame` is its frame's only input, and the two frames before it were alike.
    // The mouse stays where it is on the screen while the game's place moves under it: a quick
    // button it comes to lie on, or leaves, shows its hover by right. So does a choice or a tile
    // that opened under the still pointer: the W's hover test lights it before the eighth frame's.
    if (input_.w.count(frame) && input_.Events(frame) == 1 && reference_.frame == frame - 1 &&
        gScreenMode != reference_.screenMode && gHoveredQuickButton == reference_.hoveredQuickButton &&
        gHoveredChoice == reference_.hoveredChoice) {
      const std::string diff = CompareGamePlace(reference_, KitPresentedFrame());
      if (!diff.empty())
        fail("the picture changed over the screen-mode change from " + std::to_string(reference_.screenMode) +
             " to " + std::to_string(gScreenMode) + ": " + diff);
    }
    if (input_.w.count(frame + 2) && input_.Events(frame + 1) == 0) KeepGamePlace(frame, &previous_);
    if (input_.w.count(frame + 1) && input_.Events(frame) == 0 && previous_.frame == frame - 1 && Still()) {
      KeepGamePlace(frame, &reference_);
      if (reference_.pixels != previous_.pixels) reference_.frame = -1;  // it moved: no reference
    }
  }

 private:
  static bool Still() {
    // A shake's last step ends the shake but still drew its offset: the next frame moves.
    return gSystemMenuType == kSystemMenuNone && gQuake.stepsLeft <= 0 && gQuake.qx == 0 && gQuake.qy == 0 &&
           gTransition.type == 0 &&
           !WindowFadeActive() && !IsMoviePlaying() && gConfirmPanelType != kConfirmSavedNote &&
           gGameMode != kModeStaffRoll && !ClickWaitIconTurns() && gBlockingState == kBlockNone &&
           gOverlayScreen != kOverlayConfig &&  // the settings show the screen mode as one of theirs
           // the picture select's zoom runs on by itself, and its picture is not made again
           !(gGameMode == kModePictureSelect && gPictureSelect.zoomCounter != 0) &&
           // the gallery closes the picture on display when its graphs are made again
           !(gGameMode == kModeViewer && gViewer.display.openCounter != 0);
  }

  const InputFrames& input_;
  KeptPicture previous_, reference_;
};

// The film and the panic picture are drawn over everything, a question and the screens included,
// and take the input first. A press that acts alone in its frame ends the film or the picture and
// reaches nothing below: no question is answered, none opens, no screen opens or closes and the
// game does not end; under the picture, where the game runs on, the frame only takes the press
// away (the script, its wait and its timer stand). Nothing started under the picture shows or
// sounds over it: no film plays there, the game's place keeps the picture it showed when it went
// up, and only the sounds that played then may still be heard. (The window menu offers nothing
// under either: CheckWindowMenu.)
class TopLayerChecks {
 public:
  explicit TopLayerChecks(const InputFrames& input) : input_(input) {}

  // After the present of `frame`; `audio` the sound mixed for it.
  template <typename Fail>
  void Check(int frame, const std::vector<int16_t>& audio, Fail& fail) {
    const Frame now = Observe();
    const bool panic = now.overlay == kOverlayPanic;
    const bool press = input_.presses.count(frame) && input_.Events(frame) == 1 && input_.Active(frame) &&
                       gMouseY >= 0 && last_.frame == frame - 1;
    if (press && last_.film != -1) {
      if (gMovieGraph == last_.film) fail("a press did not end the film");
      if (now.panel != last_.state.panel || now.overlay != last_.state.overlay || gQuitRequested)
        fail("a press on the film reached what it hid: panel " + std::to_string(last_.state.panel) + " became " +
             std::to_string(now.panel) + ", overlay " + std::to_string(last_.state.overlay) + " became " +
             std::to_string(now.overlay) + (gQuitRequested ? ", the game ends" : ""));
    } else if (press && last_.state.overlay == kOverlayPanic) {
      if (panic) fail("a press left the panic picture up");
      if (now.panel != last_.state.panel || gQuitRequested || now.script != last_.state.script ||
          now.position != last_.state.position || now.wait != last_.state.wait || gWaitTimer != last_.waitTimer)
        fail("a press on the panic picture reached the game under it: panel " + std::to_string(last_.state.panel) +
             " became " + std::to_string(now.panel) + ", wait " + std::to_string(last_.state.wait) + " became " +
             std::to_string(now.wait) + ", timer " + std::to_string(last_.waitTimer) + " became " +
             std::to_string(gWaitTimer) + (gQuitRequested ? ", the game ends" : ""));
    }
    if (panic && !(last_.frame == frame - 1 && last_.state.overlay == kOverlayPanic)) {
      // The picture went up: what it shows and the sounds that may go on under it.
      KeepGamePlace(frame, &picture_);
      heard_.clear();
      for (KitHandle h : ChannelSounds())
        if (KitIsSoundPlaying(h) == 1) heard_.push_back(h);
    } else if (panic) {
      if (gMovieGraph != -1) fail("a film plays over the panic picture");
      const std::string diff = CompareGamePlace(picture_, KitPresentedFrame());
      if (!diff.empty()) fail("the panic picture changed: " + diff);
      const bool sounding = std::any_of(audio.begin(), audio.end(), [](int16_t v) { return v > 2 || v < -2; });
      const bool oldSoundPlays =
          std::any_of(heard_.begin(), heard_.end(), [](KitHandle h) { return KitIsSoundPlaying(h) == 1; });
      if (sounding && !oldSoundPlays) fail("a sound started under the panic picture is heard");
    }
    last_ = {frame, gMovieGraph, gWaitTimer, now};
  }

 private:
  // The channels whose sounds keep the volume they started with.
  static std::vector<KitHandle> ChannelSounds() {
    std::vector<KitHandle> all = {gVoiceHandle, gSEHandle};
    all.insert(all.end(), gSystemSEHandles.begin(), gSystemSEHandles.end());
    all.insert(all.end(), gMultiHandles.begin(), gMultiHandles.end());
    return all;
  }

  struct Last {
    int frame = -2;
    KitHandle film = -1;
    int32_t waitTimer = 0;
    Frame state;
  };
  const InputFrames& input_;
  Last last_;
  KeptPicture picture_;
  std::vector<KitHandle> heard_;
};

// The input lines of frames [frame - before, frame + 2], for a failure's report.
std::string InputAround(const std::string& input, int frame, int before) {
  std::istringstream in(input);
  std::string line, out;
  while (std::getline(in, line)) {
    const int f = std::atoi(line.c_str());
    if (f >= frame - before && f <= frame + 2) out += "  " + line + "\n";
  }
  return out;
}

struct ExploreResult {
  int frames = 0, runs = 0;
};

// Plays the game of root/game once from `input` for at most `budget` frames, checking the invariants
// after each; returns the frames presented. A violation is a test failure named by `what` and the
// frame (and `before` + frame when the run follows others), and sets *failed.
int PlayRun(const fs::path& root, const std::string& input, int budget, const std::string& what, int before,
            bool* failed) {
  std::string error;
  if (!KitHeadlessSetInput(input, &error)) {
    ADD_FAILURE() << "input: " << error;
    *failed = true;
    return 0;
  }
  Invariants invariants(root / "game" / "save");
  ScriptChangeChecks scriptChanges;
  const InputFrames inputFrames(input);
  ScreenModeChecks screenModes(inputFrames);
  TopLayerChecks topLayers(inputFrames);
  int presented = 0;
  // The sound of each frame, for the panic picture's silence.
  KitHeadlessKeepAudio(true);
  std::vector<int16_t> audio;
  KitHeadlessSetPresentHook([&](int frame) {
    audio = KitHeadlessAudio();
    KitHeadlessClearAudio();
    if (frame >= budget || *failed) return;  // nested frames running on after the quit request
    presented = frame + 1;
    std::vector<std::string> violations = invariants.Check();
    auto fail = [&](const std::string& why) { violations.push_back(why); };
    scriptChanges.Check(fail);
    screenModes.Check(frame, fail);
    topLayers.Check(frame, audio, fail);
    if (!violations.empty()) {
      std::string all;
      for (const std::string& v : violations) all += "  " + v + "\n";
      const Frame f = Observe();
      ADD_FAILURE() << what << ", frame " << frame
                    << (before > 0 ? " (" + std::to_string(before + frame) + " of the seed)" : std::string()) << ":\n"
                    << all << "state: mode " << f.mode << ", overlay " << f.overlay << ", panel " << f.panel
                    << ", menu " << f.menu << ", wait " << f.wait << ", blocking " << f.blocking << ", screen mode "
                    << f.screenMode << ", S0 " << gSystemVars[kS_SaveControl] << ", S1 "
                    << gSystemVars[kS_PlayState] << ", " << SjisToUtf8(f.script) << " at " << f.position
                    << "\ninput before it:\n"
                    << InputAround(input, frame, 120);
      *failed = true;
      gQuitRequested = 1;
    }
    if (frame + 1 >= budget) gQuitRequested = 1;
  });
  // The next run is a new process: nothing of this one is left, not a screen, a wait or a
  // picture's name whose graph went with the kit.
  PlayGameHere(root / "game");
  KitHeadlessKeepAudio(false);
  return presented;
}

// A sandbox holding a copy of the sample game in root/game; false (a test failure) when it cannot.
bool PrepareGame(EngineSandbox& sandbox) {
  if (!sandbox.ok()) {
    ADD_FAILURE() << "no temporary folder";
    return false;
  }
  std::string copyError;
  if (!CopySampleGame(sandbox.root() / "game", &copyError)) {
    ADD_FAILURE() << copyError;
    return false;
  }
  return true;
}

// Plays the sample game for `frames` frames from the seed's input, starting it again whenever it
// ends; stops at the first violation (a test failure). The input is the seed's for a play of
// `inputFrames` frames when that is longer: a run's input depends on the frames left for it.
ExploreResult Explore(uint64_t seed, int frames, int inputFrames = 0) {
  ExploreResult result;
  EngineSandbox sandbox("explore");
  if (!PrepareGame(sandbox)) return result;
  const std::vector<std::string> scripts = DemoScriptNames();
  Rng rng{seed};
  bool failed = false;
  while (result.frames < frames && !failed) {
    const int budget = frames - result.frames;
    const std::string input = RandomInput(rng, std::max(inputFrames, frames) - result.frames, scripts);
    const std::string what = "seed " + std::to_string(seed) + ", run " + std::to_string(result.runs + 1);
    const int presented = PlayRun(sandbox.root(), input, budget, what, result.frames, &failed);
    ++result.runs;
    result.frames += std::max(presented, 1);
  }
  if (failed) sandbox.Keep();  // for a look
  return result;
}

// Seeds CI plays, and the frames each.
constexpr int kCiFrames = 2500;
// A seed and how many frames of it CI plays: a fault found by the long mode keeps its seed for
// as many frames as it took to show. A fault shown after the first run keeps the long mode's
// frames as the input's (the runs before it played the input of that many frames).
struct SeedRow {
  uint64_t seed;
  int frames;
  int inputFrames = 0;
};
const SeedRow kSeeds[] = {
    {1, kCiFrames},  // the window menu's ロード chosen with the popup open: the popup stayed over the load screen
    {2, kCiFrames},  // a dropped `dict`: the window menu stayed enabled under the dictionary
    {3, kCiFrames},  // a dropped `settings` opened the settings screen under the popup
    {1797137804, 800},   // PgUp during a shake: the page replay's characters turned the shake's wait into a transition's
    {1797141784, 4100},  // the game ended during the staff roll: the next run began with the roll's handles
    {77000008, 990},  // W after a dropped `dict` had stopped: the rebuild showed a background the frame had not
    {80000018, 120},  // タイトルへ戻る and 終了 chosen while away: the second question replaces the first
    {79000005, 790},  // W over a gallery picture, which the rebuild closes: the check leaves it out
    {79000003, 4990, 20000},  // W after a drop ended the roll, whose rebuild took the background: it came back
    {82000028, 4513, 20000},  // W with the mouse still: the game moved under it onto a quick button, which lit up
    {82000034, 4584, 20000},  // a background set again after a rebuild took it away: its lamp over black, then lost
    {82000027, 5140},  // a dropped `dict` under the panic picture: the dictionary replaced the picture
    {82000050, 3440, 20000},  // the exit question took the pointer's move off a tile and closed: the tile stayed lit
    {84000004, 19780, 20000},  // W right after a shake's last step, which the check took for a still frame
    {84000011, 9630, 20000},   // W over a panned set with the script stopped: the rebuild dropped the lamp's glow
    {84000069, 11940, 20000},  // _start dropped, then another script before its SAVECTRL: セーブ stayed grey in the story
    {82000046, 12410, 20000},  // S just after a drop saved the old script's place: the load ran the new past its end
    {85000060, 14200, 20000},  // a run after one that showed a face began with the face's name but not its graph
    {86000127, 17980, 20000},  // a drop ended a zoom: the scene showed the click map's old view, not the background set
    {86000140, 10250, 20000},  // a click map opened under a still pointer: W's hover test lit its tile before the eighth frame
    {89000003, 18500, 20000},  // the wheel under the panic picture turned the page onto a pan, which drew over the picture
};

class ExplorerSeed : public ::testing::TestWithParam<SeedRow> {};

TEST_P(ExplorerSeed, KeepsTheInvariantsEveryFrame) {
  const ExploreResult r = Explore(GetParam().seed, GetParam().frames, GetParam().inputFrames);
  RecordProperty("frames", r.frames);
  RecordProperty("runs", r.runs);
}

INSTANTIATE_TEST_SUITE_P(Explorer, ExplorerSeed, ::testing::ValuesIn(kSeeds),
                         [](const ::testing::TestParamInfo<SeedRow>& info) {
                           return "Seed" + std::to_string(info.param.seed);
                         });

// Faults found by playing, each with the input that showed it, played with the invariants.
struct InputRow {
  const char* name;
  std::string input;
  int frames;
};
// Clicks every 30 frames from frame 30 to `last`: from the start, the story of _start up to the
// gull's move in `cast` (its OBJ_MOV runs its own frames from 541 to 640).
std::string ClicksUpTo(int last) {
  std::string text;
  for (int f = 30; f <= last; f += 30) text += std::to_string(f) + " click 640 400 left\n";
  return text;
}

// Two pages on, then the title question from the window menu, open from frame 180.
const std::string kTitleQuestion = "70 click 640 400 left\n140 click 640 400 left\n180 menu タイトルへ戻る\n";
const InputRow kInputRows[] = {
    // The page replay opened over the title question and hid it; the question still took the click
    // on its hidden yes.
    {"PageReplayUnderQuestion", kTitleQuestion + "220 key pageup\n260 click 536 422 left\n", 300},
    // Backspace opens the text backlog under the question, which stays drawn over it.
    {"BacklogUnderQuestion", kTitleQuestion + "220 key backspace\n", 260},
    // S quick-saves, and its saved note replaces the question as any panel opened over one does.
    {"QuickSaveUnderQuestion", kTitleQuestion + "220 key s\n", 260},
    // L loads the quick save; the question stays drawn over the loaded game.
    {"QuickLoadUnderQuestion",
     "70 click 640 400 left\n100 key s\n140 click 640 400 left\n180 menu タイトルへ戻る\n220 key l\n", 260},
    // Space hides the message window behind the question.
    {"SpaceUnderQuestion", kTitleQuestion + "220 key space\n", 260},
    // In the cape's click map, Space under the question hides the window behind it.
    {"SpaceUnderQuestionInAClickMap",
     "20 drop cape\n80 click 640 400 left\n120 click 640 400 left\n160 click 640 400 left\n200 move 300 280\n"
     "230 menu 終了\n260 key space\n290 click 640 400 right\n320 move 980 500\n",
     360},
    // A script dropped under the question changes the game; the question stays drawn over it and
    // holds the new script until it is answered.
    {"DropUnderQuestion", kTitleQuestion + "220 drop cape\n", 260},
    // The window menu opened screens and questions in the staff roll, which draws none of them: the
    // save screen wrote a slot unseen.
    {"SaveScreenInTheRoll", "60 drop roll\n120 menu セーブ\n160 click 200 100 left\n", 220},
    {"SettingsInTheRoll", "60 drop roll\n120 menu 設定\n", 160},
    {"ExitQuestionInTheRoll", "60 drop roll\n120 menu ゲーム終了\n", 160},
    {"TitleQuestionInTheRoll", "60 drop roll\n120 menu タイトルへ戻る\n160 click 540 424 left\n", 220},
    // The popup open when the roll began stayed open, unseen, for the whole roll.
    {"PopupIntoTheRoll", "70 click 640 400 left\n150 move 640 400\n151 click 640 400 right\n160 drop roll\n", 220},
    // After W W the top bar stayed open in the window and took the click meant for the page.
    {"TopBarAfterScreenModeChanges", "5 move 316 10\n60 key w\n90 key w\n130 click 316 10 left\n", 180},
    // A script dropped during the gull's move: the move's end put the old script's next place into
    // the dropped one, which stopped as damaged.
    {"DropDuringAMove", ClicksUpTo(570) + "591 drop film.txt\n", 760},
    // The title chosen from the window menu during the move: the same.
    {"TitleDuringAMove", ClicksUpTo(540) + "560 menu タイトルへ戻る\n575 click 540 423 left\n", 760},
    // A script dropped under the panic picture opened the dictionary in the picture's place.
    {"DictionaryDroppedUnderThePanic", "100 click 1160 685 left\n130 drop dict.txt\n", 170},
    // The panic picture over a screen-mode change and back: it went black.
    {"PanicOverScreenModes", "100 click 1160 685 left\n160 key w\n190 key w\n", 240},
    // A stopped script (cast dropped and read to its RETURN at depth 0), then W: the background was
    // lost.
    // 終了 chosen while the window was away, in a transition, is taken when it comes back: the
    // exit question then replaces the name entry that the script opened meanwhile, as a panel
    // opened over another does.
    {"MenuPickFromAwayOverTheNameEntry",
     "10 drop keeper.txt\n100 focus 0\n101 drop keeper.txt\n108 menu 終了\n130 focus 1\n", 160},
    // The title question's yes over the hidden window: the window comes back as its fade begins.
    {"TitleYesOverTheHiddenWindow",
     "70 click 640 400 left\n140 click 640 400 left\n160 key space\n180 menu タイトルへ戻る\n200 move 540 424\n"
     "220 click 540 424 left\n",
     300},
    {"StoppedScriptOverScreenModes", "20 drop cast.txt\n" + ClicksUpTo(360) + "420 key w\n450 key w\n", 480},
    // W during the staff roll (whose rebuild leaves no background), a script dropped that asks a
    // question at once, then W: the rebuild showed the background the story had before the roll,
    // which the frame had not.
    {"DropAfterTheRollOverScreenModes",
     "5 move 640 400\n60 drop roll.txt\n100 key w\n130 key w\n160 drop choices.txt\n400 key w\n430 key w\n", 460},
    // 終了 chosen from the window menu during the film opened the exit question unseen under it;
    // the click meant to end the film went to the hidden question, and the next, on its yes,
    // ended the game.
    {"ExitQuestionUnderTheFilm",
     "60 drop film.txt\n100 click 640 400 left\n130 menu 終了\n150 click 200 100 left\n170 click 536 422 left\n",
     220},
    // The same under the panic picture: the click meant to take the picture away ended the game.
    {"ExitQuestionUnderThePanicPicture", "100 click 1160 685 left\n140 menu 終了\n200 click 536 422 left\n", 240},
    // Under the panic picture a wheel step turned the page of a dropped script onto its film,
    // which played over the picture, heard.
    {"FilmUnderThePanicPictureByTheWheel",
     "100 click 1160 685 left\n130 drop film.txt\n160 wheel -1\n190 wheel -1\n220 wheel -1\n260 click 640 400 left\n",
     320},
    // So did holding Ctrl there.
    {"FilmUnderThePanicPictureByCtrl",
     "100 click 1160 685 left\n130 drop film.txt\n160 keydown ctrl\n230 keyup ctrl\n260 click 640 400 left\n", 320},
};

class ExplorerInput : public ::testing::TestWithParam<InputRow> {};

TEST_P(ExplorerInput, KeepsTheInvariantsEveryFrame) {
  EngineSandbox sandbox("explore");
  if (!PrepareGame(sandbox)) return;
  bool failed = false;
  PlayRun(sandbox.root(), GetParam().input, GetParam().frames, std::string("input ") + GetParam().name, 0, &failed);
  if (failed) sandbox.Keep();
}

INSTANTIATE_TEST_SUITE_P(Explorer, ExplorerInput, ::testing::ValuesIn(kInputRows),
                         [](const ::testing::TestParamInfo<InputRow>& info) { return std::string(info.param.name); });

// The long mode's seed: TOLV_EXPLORE_SEED and TOLV_EXPLORE_FRAMES (scripts/fuzz --explore).
TEST(Explorer, SeedFromEnvironment) {
  const char* seed = std::getenv("TOLV_EXPLORE_SEED");
  if (seed == nullptr) GTEST_SKIP() << "TOLV_EXPLORE_SEED is not set";
  const char* frames = std::getenv("TOLV_EXPLORE_FRAMES");
  const int n = frames ? std::clamp(std::atoi(frames), 1, 10000000) : kCiFrames;
  const ExploreResult r = Explore(std::strtoull(seed, nullptr, 10), n);
  std::printf("explored seed %s: %d frames in %d runs\n", seed, r.frames, r.runs);
}

}  // namespace
