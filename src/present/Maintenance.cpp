// Maintenance.cpp -- the maintenance command: recompiling every script and packing the volume.
#include "present/Maintenance.h"

#include <vector>

#include "archive/ArchiveWriter.h"
#include "kit/FileWrite.h"
#include "script/Bytecode.h"

void MaintenanceExport(int mode) {
  (void)mode;  // the previews and the recompile are for the developers' tools only
}

size_t RecompileAllScripts(int mode, const CompilerSettings& settings) {
  size_t longest = 0;
  for (size_t k = 0; k < gCompileScriptNames.size(); ++k) {
    std::string name = gCompileScriptNames[k];  // a copy: the lists are not to change under the call
    CompileScriptFile(name, mode, settings);
    if (name.size() > longest) longest = name.size();
  }
  return longest;
}

bool WriteScriptArchive(const std::string& path, const CompilerSettings& settings, const ScriptKey& key,
                        std::string* error) {
  std::vector<ScriptVolumeEntry> entries;
  for (size_t k = 0; k < gCompileScriptNames.size() && k < gCompileScriptPaths.size(); ++k) {
    std::string imagePath = CompiledImagePath(gCompileScriptPaths[k], settings);
    ScriptVolumeEntry entry;
    entry.name = gCompileScriptNames[k];
    std::string why;
    if (!KitReadFile(imagePath, &entry.image, kMaxScriptFileBytes + 1, nullptr, &why) ||
        entry.image.size() > kMaxScriptFileBytes) {
      *error = "cannot read " + imagePath + (why.empty() ? ": too large" : ": " + why);
      return false;
    }
    entries.push_back(std::move(entry));
  }
  return WriteScriptVolume(path, entries, key, error);
}
