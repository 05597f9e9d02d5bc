// File_state.h -- the directories that only the archive unit reads, its script key and the last
// extracted movie, for File.cpp, the engine's reset (game/Reset.cpp) and the tests only: no other
// file of src/ includes it (tests/layering_check.sh).
#pragma once
#include <array>
#include <string>

#include "archive/ArchiveFormat.h"
#include "archive/File.h"

extern std::array<ArchiveDirectory, 10> gAppendArchives;  // "tv_apnd%d.tvx", [1..9]; [0] never filled
extern std::array<ArchiveDirectory, 3> gScriptArchives;   // "tv_scr.tvx", "tv_scr2.tvx", "tv_scr3.tvx"
extern std::array<ArchiveDirectory, 10> gImageArchives;   // "tv_gra.tvx", "tv_gra2.tvx".."tv_gra10.tvx"
extern ArchiveDirectory gBgmArchive;    // "tv_bgm.tvx": WADY streams "M%02d"
extern ArchiveDirectory gOggArchive;    // always empty: "tv_ogm.tvx" is a sound archive, only its presence counts
extern ArchiveDirectory gMovieArchive;  // "tv_anim.tvx"
extern ScriptKey gScriptKey;     // unscrambles script volumes: setting SCRIPT_KEY, else kDefaultScriptKey

extern std::string gExtractedMoviePath;  // engine path of the last movie written; empty none

// Puts the unit back as the program loads it, for the tests (ResetEngineState).
void ResetFileState();
