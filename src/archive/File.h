// File.h -- the engine's archives: directories of every family, the search order across them,
// compiled scripts and music entries, and media extracted to the private temporary folder.
//
// All volume paths are engine paths (Shift-JIS, "\" or "/" separators) relative to the working
// folder, which is the current folder; every open goes through KitResolvePath, so names are found
// on disk whatever their letter case. A volume that is missing, cannot be read or is refused has
// an empty directory and every lookup in it fails. Entries whose bytes would run past the file
// are left out of their directory.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/ArchiveFormat.h"

// [SECTION] Directories

extern ArchiveDirectory gJpegArchive;   // "tv_jpg.tvx"
extern std::array<int32_t, 10> gAppendPresent;  // [v] 1 when append volume v (1-9) was accepted, else 0
extern int32_t gBgmFromArchive;  // 1: music n is WADY entry "M%02d" of gBgmArchive; 0: Ogg "tv_ogm\BGM%02d.OGG"

// Reads every directory (append 1-9, script 0-2, picture 0-9, JPEG, music, Ogg music, the voice and
// effect folder strings gVoiceDirs/gSeDirs, movie), with the fallback to gDiscDir for all but the
// append volumes. Also sets gBgmArchivePath, gOggArchivePath, gMovieArchivePath and reads the
// script key. 0 success; 1 when "tv_scr.tvx" or "tv_gra.tvx" cannot be opened (with gDiscDir set,
// a file in neither folder is only absent). Safe to call again: it starts from empty directories.
int LoadArchiveDirectories();

// An entry found by a lookup; both pointers stay valid until the next LoadArchiveDirectories.
struct ArchiveHit {
  const ArchiveDirectory* dir = nullptr;
  const ArchiveEntry* entry = nullptr;
};
// Append volumes 9 down to 1; in each only the first record of the name counts, and it must have
// `kind` (kAppend*), else the search goes on. `name` in any case.
bool FindAppendEntry(std::string_view name, int kind, ArchiveHit* hit);
// Compiled scripts: append volumes 9..1 (kind 0), then script volumes 2, 1, 0.
bool FindScriptEntry(std::string_view name, ArchiveHit* hit);
// Pictures: the JPEG archive (hit->dir == &gJpegArchive), then append volumes 9..1 (kind 1), then
// picture volumes 9..0.
bool FindPictureEntry(std::string_view name, ArchiveHit* hit);
// Reads an entry's bytes from its volume file; false (and `out` empty) when the file cannot be
// opened or holds fewer bytes than the entry.
bool ReadArchiveEntry(const ArchiveHit& hit, std::vector<uint8_t>& out);

// [SECTION] Scripts and music
//
// The interpreter owns the script slots and gLineBase (script/Script.h); its LoadCompiledScript
// fills a slot with what ReadCompiledScript reads.

// Finds `name` (any case: append volumes 9..1 with kind 0, then script volumes 2, 1, 0), reads it,
// unscrambles a script-volume entry with gScriptKey and checks it (CheckCompiledImage). 0: `image`
// holds the plain image and `*lineBase` (when given) the entry's line base. 1: not found, or
// unreadable or refused (reported); `image` and `*lineBase` untouched.
int ReadCompiledScript(std::string_view name, std::vector<uint8_t>& image, int32_t* lineBase = nullptr);

// The music streamer's entry: starts the WADY stream at `offset` in the file at engine path
// `path`, the entry being `size` bytes. 0 started, non-zero failure. Installed by the sound layer;
// until then PlayArchivedBgm fails.
using BgmStreamOpener = int (*)(const std::string& path, uint32_t offset, uint32_t size);
void SetBgmStreamOpener(BgmStreamOpener opener);
// Music n (> 0) from entry "M%02d" of the music archive. 0 started; 1 no such entry, or the
// streamer failed or is not installed.
int PlayArchivedBgm(int n);

// [SECTION] Media extraction
// Copies are written only into the kit's private temporary folder, under the entry name (which
// must hold no "/", "\", ":", ".." or control bytes) plus ".mpg" or ".ogg". Each kind keeps at
// most one file: an extraction deletes the previous file of its kind when the name differs.

// Mode 0: movie-archive entry, written as NAME.mpg; mode 1: entry of the Ogg music archive (which
// is never read as an engine archive, so always empty). `name` in any case; ".MPG" in it is
// dropped once. Returns the written file's engine path, or "" (not found, refused name, or a
// failed copy, which is reported and leaves no file).
std::string ExtractArchivedMovie(std::string_view name, int mode);
// Mode 0: append entry of kind 2 (Ogg voice), written as NAME.ogg; mode 1: kind 7, NAME.mpg.
std::string ExtractAppendMedia(std::string_view name, int mode);
// Deletes both extracted files; a path is cleared once its file is gone. Also runs at exit.
void DeleteExtractedMedia();

// True for a name that may become a file name in the temporary folder.
bool IsSafeMediaName(std::string_view name);
