#include "core/Init.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/Global.h"
#include "core/Sjis.h"
#include "kit/Kit.h"
#include "kit/Registry.h"
#include "present/Sound.h"
#include "screens/Save.h"
#include "screens/System.h"

std::string gGameDirOverride;

// [SECTION] Configuration

void LoadConfiguration() {
  if (!gGameDirOverride.empty()) {
    if (chdir(gGameDirOverride.c_str()) != 0) { /* a failure is ignored */ }
  } else {
    std::string dir = RegistryReadString("Software\\Quindarrow", "TOLV", "GAME_SET_DIR", "");
    if (!dir.empty()) {
      if (dir == Utf8ToSjis("自動")) dir = Utf8ToSjis("瑠璃燕姫QZ7");
      // A relative value is taken from the current folder; a failure is ignored.
      if (chdir(KitResolvePath(dir).c_str()) != 0) {}
    }
  }
  // Until the configuration file is read, the game screen has the smallest preset size.
  gGameWidth = gGraphWidth = 640;
  gGameHeight = gGraphHeight = 480;
}

// [SECTION] Start-up

void InitGame() {
  KitSetLogFileEnabled(0);
  KitAllowMultipleInstances(0);
  if (KitInit() == -1) {
    // Nothing else is prepared and the common save data is never read.
    gQuitRequested = 1;
    return;
  }
  ReadRefreshRate();
  KitSetFilterMode(1);

  char cwd[4096];
  gCurrentDir = getcwd(cwd, sizeof cwd) ? Utf8ToSjis(cwd) : std::string();
  gSaveDir = gCurrentDir + "\\save";
  std::string saveDisk = KitResolvePath(gSaveDir);
  struct stat st;
  if (stat(saveDisk.c_str(), &st) != 0) mkdir(saveDisk.c_str(), 0777);

  gSettings[69] = -1;  // automatic speed and text speed: -1 until the common data gives them
  gSettings[58] = -1;
  LoadGame(0);

  // A held Shift key puts the next start back into a window.
  if (KitIsKeyDown(42) || KitIsKeyDown(54)) {
    gScreenMode = kScreenWindow;
    RegistryWriteInt("Software\\" + gRegistryKey, gRegistrySection, "CFG_SCR", 0);
    ShowBlockingMessage(Utf8ToSjis(
        "全画面モードを解除しました。\n全画面で問題が生じる環境では最大化をご利用ください。"));
    gQuitRequested = 1;
    return;
  }
  if (gScreenMode != kScreenWindow) {
    int mode = gScreenMode;
    gScreenMode = kScreenWindow;
    ChangeScreenMode(mode);
  }
  gTempDir = Utf8ToSjis(KitTempDir());
  ResetSound();

  gGameMode = kModeMessage;
}

// [SECTION] Game variable reset (not built yet)
void ResetGameVariables() {}
