// Maintenance.h -- the developers' maintenance command: recompiling every script and packing the
// script volume. The script command itself does nothing at run time.
#pragma once
#include <cstddef>
#include <string>

#include "archive/ArchiveFormat.h"
#include "script/Compile.h"

// Handler of the MAINTENANCE command (any mode): returns at once, changing nothing.
void MaintenanceExport(int mode);

// Compiles every script of the compiler's name lists, in order, with CompileScriptFile(name,
// mode) (1 only when the source is newer than its image, 2 always). Returns the length of the
// longest name, which the volume's record size follows.
size_t RecompileAllScripts(int mode, const CompilerSettings& settings);

// Packs the compiled images of every script of the name lists, in order, into the script volume
// at path (the scrambled form the engine reads; each record's line base is the sum of the source
// line counts of the images before it). False with *error set when an image is missing or bad or
// the volume cannot be written.
bool WriteScriptArchive(const std::string& path, const CompilerSettings& settings, const ScriptKey& key,
                        std::string* error);
