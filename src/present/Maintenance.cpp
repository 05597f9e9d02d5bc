#include "present/Maintenance.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "archive/ArchiveWriter.h"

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
    std::ifstream in(imagePath, std::ios::binary);
    if (!in) {
      *error = "cannot read " + imagePath;
      return false;
    }
    ScriptVolumeEntry entry;
    entry.name = gCompileScriptNames[k];
    entry.image.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) {
      *error = "cannot read " + imagePath;
      return false;
    }
    entries.push_back(std::move(entry));
  }
  return WriteScriptVolume(path, entries, key, error);
}
