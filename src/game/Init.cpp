// Init.cpp -- configuration loading and the start-up sequence.
#include "game/Init.h"
#include "game/Init_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "archive/Dxa.h"
#include "archive/File.h"
#include "archive/Keys.h"
#include "archive/Picture.h"
#include "core/ConfigFile.h"
#include "core/Global.h"
#include "core/Report.h"
#include "core/Sjis.h"
#include "core/Sub.h"
#include "core/SetScript.h"
#include "game/Main.h"
#include "kit/FileWrite.h"
#include "present/Debug.h"
#include "kit/Font.h"
#include "kit/Kit.h"
#include "kit/KitKeyInput.h"
#include "kit/Registry.h"
#include "script/Script.h"
#include "present/Characters.h"
#include "present/Graph.h"
#include "present/Makescr.h"
#include "present/Rest.h"
#include "present/Select.h"
#include "present/Sound.h"
#include "present/Text.h"
#include "present/Win.h"
#include "screens/Config.h"
#include "screens/Log.h"
#include "screens/Roll.h"
#include "screens/Save.h"
#include "screens/SaveScreen.h"
#include "screens/System.h"
#include "screens/Title_uniq.h"
#include "screens/View.h"

std::string gGameDirOverride;
int32_t gStartFailed = 0;
std::string gStartFailureReason;
int32_t gGameFound = 0;

namespace {

// Whether the expanded set lines hold a "#" set name (upper-cased, "#" included).
bool SetLinesHoldName(std::string_view upperName) {
  for (const auto* lines : {&gSpriteSetLines, &gBgSetLines}) {
    for (const std::string& line : *lines) {
      if (SjisEqualNoCase(line, upperName)) return true;
    }
  }
  return false;
}
}  // namespace

// [SECTION] Configuration

namespace {

// "自動" and the folder it stands for, "瑠璃燕姫QZ7", in Shift-JIS.
constexpr std::string_view kAutoDirName = "\x8e\xa9\x93\xae";
constexpr std::string_view kAutoDirTarget = "\x97\xda\x97\x9e\x89\x8d\x95\x50QZ7";

// A game size that is not positive would divide by zero everywhere; use the smallest preset.
void GuardGameSize() {
  if (gGameWidth <= 0 || gGameHeight <= 0) {
    gGameWidth = 640;
    gGameHeight = 480;
  }
  gGraphWidth = gGameWidth;
  gGraphHeight = gGameHeight;
}

}  // namespace

std::string GameFolderProblem(const std::string& dir) {
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) return "no such folder";
  if (!std::filesystem::is_directory(dir, ec)) return "not a folder";
  if (std::filesystem::directory_iterator(dir, ec); ec) return "cannot read the folder: " + ec.message();
  return "";
}

void SetGameFolder(const std::string& dir) {
  std::error_code ec;
  gGameDirOverride = std::filesystem::absolute(dir, ec).string();
}

void LoadConfiguration() {
  if (!gGameDirOverride.empty()) {
    if (chdir(gGameDirOverride.c_str()) != 0) { /* the current folder stays */ }
  } else {
    std::string dir = RegistryReadString(kEngineRegistryKey, kEngineRegistrySection, "GAME_SET_DIR", "");
    if (!dir.empty()) {
      if (dir == kAutoDirName) dir = kAutoDirTarget;
      // A relative value is taken from the current folder; a folder that is missing is ignored.
      if (chdir(KitResolvePath(dir).c_str()) != 0) { /* the current folder stays */ }
    }
  }

  std::vector<uint8_t> image;
  bool opened = false;
  // One byte more than an image holds tells a longer file from one.
  KitReadFile(KitResolvePath("_CONFIG.TVX"), &image, kConfigFileSize + 1, &opened);
  if (!opened) {
    // Without the file every value stays 0 and the game key is not read; only the size is given.
    // The report tells an author why the game starts at 640 x 480 with nothing set.
    ReportScriptMessage(kReportRuntime, errno == ENOENT ? "_CONFIG.TVX \x82\xaa\x82\xc8\x82\xa2"  // がない
                                                        : "_CONFIG.TVX \x82\xaa\x93\xc7\x82\xdf\x82\xc8\x82\xa2");  // が読めない
    GuardGameSize();
    return;
  }
  // A short file leaves the rest zero; an empty one is worth a report.
  if (image.empty())
    ReportScriptMessage(kReportRuntime, "_CONFIG.TVX \x82\xaa\x93\xc7\x82\xdf\x82\xc8\x82\xa2");  // が読めない
  // Any other file is read as the engine reads one, but told: the game then starts with values
  // no author wrote (a file copied over it, a truncated download).
  else if (!ConfigImageIsWellFormed(image.data(), image.size()))
    ReportScriptMessage(kReportRuntime, "_CONFIG.TVX \x82\xcd\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b"
                                        "\x82\xc5\x82\xcd\x82\xc8\x82\xa2");  // は設定ファイルではない
  image.resize(kConfigFileSize, 0);
  ApplyConfigImage(image.data());
  GuardGameSize();
  // The engine key's debug values (dbg_editor ...) have no effect and are not read.

  if (gRegistryKey.empty()) gRegistryKey = gConfigTitle;
  if (gRegistrySection.empty()) gRegistrySection = gWindowCaption;
  const std::string key = RegistryKeyOfGame();
  const std::string& section = gRegistrySection;

  gDiscDir = RegistryReadString(key, section, "CDDir", "");
  gScreenMode = RegistryReadInt(key, section, "CFG_SCR", gGameConfig[kC_DefaultScreenMode]);
  gSettings[kG_SoundGlobal] = RegistryReadInt(key, section, "SOUND_GLOBAL", SettingDefault(kG_SoundGlobal));
  gFullScreenWidth = RegistryReadInt(key, section, "FS_X", 0);
  gFullScreenHeight = RegistryReadInt(key, section, "FS_Y", 0);
  for (int g : {kG_RightClick, kG_KeepVoiceOnClick, kG_ReadTextColour, kG_KeepSkipping, kG_WheelBacklog})
    G(g) = SettingDefault(g);
  gFontPrimitive = RegistryReadInt(key, section, "FONT_PRIMITIVE", 0);
  gNamesCustomised = 0;
  gSystemVars[kS_NamesCustomised] = 0;
  for (int i = 0; i < 4; ++i) {
    gPlayerNames[i] = RegistryReadString(key, section, "NAME" + std::to_string(i + 1),
                                         gDefaultPlayerNames[i]);
    if (gPlayerNames[i] != gDefaultPlayerNames[i]) {
      gNamesCustomised = 1;
      gSystemVars[kS_NamesCustomised] = 1;
    }
  }
  gGlyphFontName = RegistryReadString(key, section, "FONT_NAME", "");
  // A face name is short (the system the games were made for holds 31 bytes of it): a longer one
  // names no font, and only makes the font search slow, so it counts as unset.
  if (gGlyphFontName.size() > kFontNameMax) gGlyphFontName.clear();
  gSettings[kG_GlyphSizeAdjust] = RegistryReadInt(key, section, "FONT_ADJ", 0);

  // Any other adjustment leaves the size unset.
  if (const int adjust = gSettings[kG_GlyphSizeAdjust]; adjust >= 0 && adjust <= 2)
    gGlyphFontSize = GlyphSizeFor(adjust);

  // The speeds' configured zeros are already replaced (127 automatic, 100 text).
  for (int g : {kG_WindowOpacity, kG_WindowRed, kG_WindowGreen, kG_WindowBlue, kG_AutoSpeed, kG_TextSpeed,
                kG_SkipMode})
    G(g) = SettingDefault(g);
}

// [SECTION] Start-up

// One place, installed before anything draws, so that a screen finds its hooks however it was
// reached; the composer, RecreateAllGraphs and the rest pick by game mode and overlay which run.
// (The frame loop's own calls, gFrameCalls, are set in Main.cpp, where they are defined.)
void InstallEngineHooks() {
  ComposeHooks& h = gComposeHooks;
  h.drawTextChoices = DrawTextChoices;
  h.drawClickMap = DrawClickMap;
  h.drawPictureSelect = DrawPictureSelect;
  h.snapshotPictureSelect = SavePictureSelectBase;
  h.drawViewer = DrawViewer;
  h.drawStaffRoll = DrawStaffRoll;
  h.drawTextBacklog = DrawTextBacklog;
  h.drawConfigScreen = DrawConfigScreen;
  h.drawSaveScreen = DrawSaveScreen;
  h.drawDictionary = DrawMonsterDictionary;
  h.drawConfirmPanel = DrawConfirmPanel;
  h.drawSystemMenu = DrawSystemMenu;

  gPictureHooks.markCGSeen = MarkCGSeen;

  gRunBlockingFrame = RunBlockingFrame;
  gAutoSaveBeforeChoice = AutoSaveAndTell;
  gSetWindowMenuState = SetWindowMenuState;

  RestHooks& r = gRestHooks;
  r.pictureSelectStandsStill = PictureSelectStandsStill;
  r.viewerStandsStill = ViewerStandsStill;
  r.configStandsStill = ConfigStandsStill;
  r.saveScreenStandsStill = SaveScreenStandsStill;
  r.dictionaryStandsStill = DictionaryStandsStill;
  r.nameEntryStillSteps = NameEntryStillSteps;

  // In the order RecreateAllGraphs runs the steps.
  RegisterGraphRebuildHook(kRebuildInterfaceGraphs, RecreateWindowGraphs);
  RegisterGraphRebuildHook(kRebuildForgetGraphs, ForgetChoiceGraphs);
  RegisterGraphRebuildHook(kRebuildSceneCaches, ForgetSceneGraphs);
  RegisterGraphRebuildHook(kRebuildConfirmPanel, RebuildConfirmPanelGraphics);
  RegisterGraphRebuildHook(kRebuildLayerObjects, RebuildLayerObjects);
  RegisterGraphRebuildHook(kRebuildBacklog, RebuildTextBacklogGraphics);
  RegisterGraphRebuildHook(kRebuildConfigScreen, RebuildConfigGraphics);
  RegisterGraphRebuildHook(kRebuildSaveScreen, RebuildSaveScreenGraphics);
  RegisterGraphRebuildHook(kRebuildDictionary, RebuildDictionaryGraphics);
  RegisterGraphRebuildHook(kRebuildCharacters, RebuildCharacters);
  RegisterGraphRebuildHook(kRebuildFace, RebuildFace);
  RegisterGraphRebuildHook(kRebuildChoices, RemakeChoiceGraphs);
  RegisterGraphRebuildHook(kRebuildClickMap, RemakeChoiceGraphs);
  RegisterGraphRebuildHook(kRebuildPictureSelect, RebuildPictureSelectGraphics);
  RegisterGraphRebuildHook(kRebuildViewer, RebuildViewerGraphics);
  RegisterGraphRebuildHook(kRebuildStaffRoll, RebuildStaffRollGraphics);
  RegisterGraphRebuildHook(kEmptyCharacterCaches, EmptyCharacterCaches);
}

// Removes the temporary files that writers killed mid-write left beside the glyph-atlas cache in
// the game folder and beside the INI files in the settings folder (those of the save folder go
// with the save folder's own tidying). Nothing but those names is touched.
static void RemoveDeadWritersFilesBeside() {
  auto folderOf = [](const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  };
  KitRemoveDeadWritersFiles(folderOf(GlyphCachePath()),
                            [](std::string_view name) { return AsciiEqualNoCase(name, kGlyphCacheFileName); });
  for (const std::string& key : {RegistryKeyOfGame(), std::string(kEngineRegistryKey)}) {
    const std::string ini = RegistryKeyPath(key);
    if (ini.empty()) continue;
    KitRemoveDeadWritersFiles(folderOf(ini), [](std::string_view name) {
      return name.size() > 4 && AsciiEqualNoCase(name.substr(name.size() - 4), ".ini");
    });
  }
}

void InitGame() {
  InstallEngineHooks();
  // The scripts' random numbers start from the local time of day.
  KitDateTime now = KitGetLocalDateTime();
  SeedRandom(static_cast<uint32_t>(now.day * 86400 + now.hour * 3600 + now.minute * 60 + now.second));
  KitSetLogFileEnabled(0);
  KitAllowMultipleInstances(0);
  gStartFailed = 0;
  gStartFailureReason.clear();
  gGameFound = 0;
  if (KitInit() == -1) {
    // Nothing else is prepared and the common save data is never read.
    gQuitRequested = 1;
    gStartFailed = 1;
    gStartFailureReason = "the display or the sound could not be opened";
    return;
  }
  ReadRefreshRate();
  KitSetFilterMode(1);

  char cwd[4096];
  gCurrentDir = getcwd(cwd, sizeof cwd) ? Utf8ToSjis(cwd) : std::string();
  gSaveDir = gCurrentDir + "\\save";

  gSettings[kG_AutoSpeed] = -1;  // automatic speed and text speed: -1 until the common data gives them
  gSettings[kG_TextSpeed] = -1;
  LoadGame(0);

  // A held Shift key puts the next start back into a window.
  if (KitIsKeyDown(kKeyLeftShift) || KitIsKeyDown(kKeyRightShift)) {
    gScreenMode = kScreenWindow;
    RegistryWriteInt(RegistryKeyOfGame(), gRegistrySection, "CFG_SCR", 0);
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
  gTempDir = ExpandLongDirectoryPath(Utf8ToSjis(KitTempDir()));
  ResetSound();

  // Sound archives are looked for in the game folder and the disc folder only.
  SetArchiveFolders(".", gDiscDir.empty() ? std::string() : KitResolvePath(gDiscDir));
  if (LoadArchiveDirectories() != 0) {
    ShowBlockingMessage(Utf8ToSjis("ゲームのファイルがみつかりません。"));
    gQuitRequested = 1;
    gStartFailed = 1;
    gStartFailureReason = SjisToUtf8(gCurrentDir) + ": no game here: ";
    std::string missing;
    for (const char* volume : {"tv_scr.tvx", "tv_gra.tvx"}) {
      struct stat vs;
      if (stat(KitResolvePath(volume).c_str(), &vs) != 0) missing += missing.empty() ? volume : std::string(" and ") + volume;
    }
    gStartFailureReason += missing.empty() ? "its archives could not be read"
                                           : "the folder has no " + missing + " (both tv_scr.tvx and tv_gra.tvx are needed)";
    return;
  }

  LoadSystemDefinitions();
  if (gSettings[kG_AutoSpeed] == -1) gSettings[kG_AutoSpeed] = gGameConfig[kC_DefaultAutoSpeed];
  if (gSettings[kG_TextSpeed] == -1) gSettings[kG_TextSpeed] = gGameConfig[kC_DefaultTextSpeed];

  if (LoadScriptIntoSlot("_start", 0) != 0) {
    ShowBlockingMessage(Utf8ToSjis("起動に必要なファイルがみつかりません。"));
    gQuitRequested = 1;
    gStartFailed = 1;
    gStartFailureReason = SjisToUtf8(gCurrentDir) + ": the script _start is not in the script volumes, or cannot be loaded";
    return;
  }
  // The game is found: its save folder may be made now, and a quick or automatic save that a kill
  // cut short is finished.
  gGameFound = 1;
  const std::string saveDisk = KitResolvePath(gSaveDir);
  struct stat st;
  if (stat(saveDisk.c_str(), &st) != 0) mkdir(saveDisk.c_str(), 0777);
  FinishSlotRotations();  // the save folder's half-written files go there too
  RemoveDeadWritersFilesBeside();

  LoadWindowParts();

  gInstalledJapaneseFonts.clear();
  for (const std::string& name : KitListJapaneseFonts()) {
    bool doubleByte = std::any_of(name.begin(), name.end(),
                                  [](char c) { return SjisIsLead(static_cast<unsigned char>(c)); });
    if (!name.empty() && name[0] != '@' && doubleByte) gInstalledJapaneseFonts.push_back(name);
  }
  const std::string meiryo = Utf8ToSjis("メイリオ");
  switch (gGameConfig[kC_InterfaceFont]) {
    case 0: gInterfaceFont = Utf8ToSjis("ＭＳ 明朝"); break;
    case 1: gInterfaceFont = Utf8ToSjis("ＭＳ ゴシック"); break;
    default: gInterfaceFont.clear(); break;
  }
  if (gGameConfig[kC_PreferMeiryo] != 0 &&
      std::find(gInstalledJapaneseFonts.begin(), gInstalledJapaneseFonts.end(), meiryo) !=
          gInstalledJapaneseFonts.end()) {
    gInterfaceFont = meiryo;
  }
  if (gGlyphFontName.empty()) gGlyphFontName = gInterfaceFont;
  int glyphSize = gGlyphFontSize + (gGlyphFontName == meiryo ? 1 : 0);
  SetGlyphAtlasFont(gGlyphFontName, glyphSize, gFontPrimitive);
  PrepareGlyphAtlas();  // the _FONTSET.TVX cache, or a fresh atlas that rewrites it

  BuildViewerIndex();
  LoadImageCached("", nullptr, nullptr);  // an empty image cache
  RecreateAllGraphs(0);
  gGameMode = kModeMessage;
  ResetGameVariables();
  PrepareDebugFont();
  TitleUniqInitHook();

  // The set scripts are optional: without them, "#" picture names are simply not found.
  gSpriteSetLines.clear();
  gBgSetLines.clear();
  SetPictureSetFinder(SetLinesHoldName);
  if (LoadScriptIntoSlot("_sprset", 1) == 0) ExpandSetScript(gScriptSlots[1].strings, 0);
  if (LoadScriptIntoSlot("_bgset", 1) == 0) ExpandSetScript(gScriptSlots[1].strings, 1);
}

// [SECTION] Reset for the tests

void ResetInitState() {
  gGameDirOverride.clear();
  gStartFailureReason.clear();
  gStartFailed = gGameFound = 0;
}
