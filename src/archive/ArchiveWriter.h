// ArchiveWriter.h -- writers of the engine's archive volumes, shared by tvxpack and the engine's
// maintenance writer. Every script volume written here is the scrambled "TVE0" form the engine
// reads. Record size = longest name + 13 (a name of that length ends at its field's end), the
// entries follow the directory back to back in input order, header bytes 8-15 and unused name
// bytes are zero. Headers: "TVE0" script, "TVN1" picture, "TVN2" append, "TVN8" JPEG, and for the
// families the reader does not examine "TVN4" music and "TVN7" movie.
//
// Typical use (a compiler packing its images):
//   std::vector<ScriptVolumeEntry> v = {{"_start", startImage}, {"intro", introImage}};
//   std::string error;
//   if (!WriteScriptVolume("game/tv_scr.tvx", v, kDefaultScriptKey, &error)) ...
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "archive/ArchiveFormat.h"

// One entry of any family. `name` is upper-cased by the writer; it must be 1 to 65522 bytes (the
// record size is 16-bit), hold no NUL, and be unique in the volume after upper-casing.
struct ArchiveInput {
  std::string name;
  std::vector<uint8_t> data;
  int8_t kind = 0;        // append volumes: kAppendScript, kAppendPicture, kAppendOgg, kAppendMovie
  uint32_t lineBase = 0;  // append volumes: the read-text index of source line 0 (scripts)
};

// A compiled script image (the whole image: 16-byte header and payload) under its script name.
struct ScriptVolumeEntry {
  std::string name;
  std::vector<uint8_t> image;
};

// The bytes of a whole volume. Script volumes: the images are scrambled with `key`, and each
// record's line base is the sum of the source line counts (image offset 12) of the images before
// it; `kind` and `lineBase` of the inputs are ignored. Other families keep the inputs' line base
// and kind only where the family has them (append). Empty vector and `*error` set on bad input
// (no entries is fine: an empty volume).
std::vector<uint8_t> BuildArchive(ArchiveFamily family, const std::vector<ArchiveInput>& entries,
                                  const ScriptKey& key, std::string* error);

// BuildArchive, written to `path` (a disk path) through a temporary file renamed over it.
bool WriteArchive(const std::string& path, ArchiveFamily family, const std::vector<ArchiveInput>& entries,
                  const ScriptKey& key, std::string* error);

// The script volume ("tv_scr.tvx", "tv_scr2.tvx", "tv_scr3.tvx") from compiled images, in order.
// Each image must pass CheckCompiledImage (a writer never stores what the engine would refuse).
bool WriteScriptVolume(const std::string& path, const std::vector<ScriptVolumeEntry>& entries,
                       const ScriptKey& key, std::string* error);

// The entry name the tools give a file on disk: its file name (UTF-8) without the last extension,
// in Shift-JIS, upper-cased ("scripts/駅.txt" -> "駅", "bg01.png" -> "BG01", "a.b.c" -> "A.B").
// The engine looks entries up by Shift-JIS name, so every tool that packs files names them here.
// A file name in Shift-JIS (not UTF-8) is taken as it is.
std::string ArchiveEntryName(const std::string& diskPath);
// False when that file name is neither UTF-8 that Shift-JIS can spell nor Shift-JIS: its entry
// name would hold "?" where the engine looks for a character.
bool ArchiveEntryNameDecodes(const std::string& diskPath);
// The entry name under which the player finds music named `name` ("M" and a number): "M" and
// the number in at least two digits, as @MUSIC n looks it up ("M1" and "M001" -> "M01", "M123"
// -> "M123"). Empty when no @MUSIC plays it: another name, M0 (which stops the music), or a
// number past what @MUSIC holds (32767).
std::string MusicEntryNameFor(const std::string& name);
