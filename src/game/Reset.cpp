// Reset.cpp -- ResetEngineState: every unit put back as the program loads it, for the tests. The
// one file of src/ besides a unit's own that includes the units' test-only headers
// (tests/layering_check.sh), and only for their resets.
#include "game/Init.h"

#include "archive/Dxa_state.h"
#include "archive/File_state.h"
#include "archive/Picture_state.h"
#include "core/ConfigFile_state.h"
#include "core/Global_state.h"
#include "core/Report_state.h"
#include "core/SetScript_state.h"
#include "game/Gamemain_state.h"
#include "game/Init_state.h"
#include "game/Main_state.h"
#include "present/Characters_state.h"
#include "present/Debug_state.h"
#include "present/Graph_state.h"
#include "present/Makescr_state.h"
#include "present/Mmx_state.h"
#include "present/Select_state.h"
#include "present/Sound_state.h"
#include "present/Text_state.h"
#include "present/Transition_state.h"
#include "present/Win_state.h"
#include "screens/Config_state.h"
#include "screens/Log_state.h"
#include "screens/Roll_state.h"
#include "screens/SaveScreen_state.h"
#include "screens/Save_state.h"
#include "screens/System_state.h"
#include "screens/Title_uniq_state.h"
#include "screens/View_state.h"
#include "script/Compile_state.h"
#include "script/Script_state.h"

void ResetEngineState() {
  // From the top down: a unit's reset may still release what it holds through the units below.
  ResetMainState();
  ResetInitState();
  ResetGamemainState();
  ResetViewState();
  ResetTitleUniqState();
  ResetSystemState();
  ResetSaveScreenState();
  ResetSaveState();
  ResetRollState();
  ResetLogState();
  ResetConfigState();
  ResetWinState();
  ResetTransitionState();
  ResetTextState();
  ResetSoundState();
  ResetSelectState();
  ResetMmxState();
  ResetMakescrState();
  ResetGraphState();
  ResetDebugState();
  ResetCharactersState();
  ResetScriptState();
  ResetCompileState();
  ResetPictureState();
  ResetFileState();
  ResetDxaState();
  ResetSetScriptState();
  ResetReportState();
  ResetConfigFileState();
  ResetGlobalState();
  InstallEngineHooks();
}
