// tolvc -- compiles script sources into compiled images (".CMP"), and packs them into a volume.
//   tolvc [--config _CONFIG.TVX] [--def _DEF.txt] [-o OUTDIR] [--archive OUT.tvx] SOURCE...
// Every error is printed as "SOURCE:LINE: message" (UTF-8) and compiling goes on; the exit
// status is 1 when anything was reported, 2 for a usage error. After an error the images are
// written but the volume is not: a working volume is never replaced by a broken one.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/ArchiveWriter.h"
#include "core/ConfigFile.h"
#include "core/Global.h"
#include "core/Report.h"
#include "kit/FileWrite.h"
#include "core/Sjis.h"
#include "present/Maintenance.h"
#include "script/Bytecode.h"
#include "script/Compile.h"

namespace {

void Usage(FILE* to) {
  std::fputs(
      "usage: tolvc [--config _CONFIG.TVX] [--def _DEF.txt] [-o OUTDIR] [--archive OUT.tvx] SOURCE...\n"
      "Compiles each script SOURCE (Shift-JIS, or UTF-8) into NAME.CMP beside it or in OUTDIR;\n"
      "the script's name is the file name without its extension, upper-cased.\n"
      "  --config FILE   the game's _CONFIG.TVX: the compiler takes its fields compiler_option (the\n"
      "                  name-plate form) and page_wait_mode (the implicit page wait)\n"
      "  --def FILE      the _DEF script whose \"#NAME VALUE\" lines are macros for every source\n"
      "  -o DIR          write the images into DIR\n"
      "  --archive FILE  then pack the images, in SOURCE order, into a script volume FILE\n"
      "Errors are printed as SOURCE:LINE: message; compiling goes on and every image is written,\n"
      "but the volume is then left as it was. Warnings (SOURCE:LINE: warning: ...) leave it be.\n"
      "A source in UTF-8 broken by bytes that are not UTF-8, in UTF-16 or UTF-32, or holding a NUL\n"
      "byte is refused; a source with no UTF-8 character is read as Shift-JIS.\n"
      "A source's file name may be UTF-8 or Shift-JIS; one that is neither is refused.\n"
      "Exit status: 0 no error, 1 errors reported or an input unreadable, 2 bad usage.\n",
      to);
}

// The two values the compiler takes from the game, read as the engine reads the file.
bool ReadConfigValues(const std::string& path, CompilerSettings* settings, std::string* why) {
  std::vector<uint8_t> bytes;
  if (!KitReadInputFile(path, &bytes, why, false, kConfigFileSize)) return false;
  bytes.resize(kConfigFileSize, 0);  // a shorter file leaves the rest zero
  ApplyConfigImage(bytes.data());
  settings->implicitWaitMode = gGameConfig[kC_PageWaitMode];
  settings->namePlateMode = gGameConfig[kC_CompilerOption];
  return true;
}

ScriptKey ToolScriptKey() {
  bool malformed;
  const ScriptKey key = ReadScriptKeySetting(&malformed);
  if (malformed) std::fputs("tolvc: SCRIPT_KEY setting is not 26 hex digits; using the default key\n", stderr);
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath, defPath, archivePath;
  CompilerSettings settings;
  settings.acceptUtf8 = true;
  std::vector<std::string> sources;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tolvc: %s needs a value\n", arg.c_str());
        Usage(stderr);
        return false;
      }
      *out = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else if (arg == "--config") {
      if (!value(&configPath)) return 2;
    } else if (arg == "--def") {
      if (!value(&defPath)) return 2;
    } else if (arg == "-o") {
      if (!value(&settings.outputDir)) return 2;
    } else if (arg == "--archive") {
      if (!value(&archivePath)) return 2;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "tolvc: unknown option %s\n", arg.c_str());
      Usage(stderr);
      return 2;
    } else {
      sources.push_back(arg);
    }
  }
  if (sources.empty()) {
    Usage(stderr);
    return 2;
  }

  int errors = 0;
  std::string currentFile;
  CompilerState state;
  SetReportSink([&](int kind, std::string_view text) {
    if (kind != kReportCompilerWarning) ++errors;
    std::fprintf(stderr, "%s\n",
                 CompileReportLine(currentFile, state.sourceLine, state.sourceColumn, kind, text).c_str());
  });

  // No output may replace an input: neither the volume nor an image.
  std::vector<std::string> inputs = sources;
  if (!configPath.empty()) inputs.push_back(configPath);
  if (!defPath.empty()) inputs.push_back(defPath);
  for (const std::string& input : inputs) {
    if (!archivePath.empty() && KitSameFile(input, archivePath)) {
      std::fprintf(stderr, "tolvc: the volume %s would replace its input %s\n", archivePath.c_str(), input.c_str());
      return 2;
    }
    for (const std::string& source : sources) {
      const std::string image = CompiledImagePath(source, settings);
      if (KitSameFile(input, image)) {
        std::fprintf(stderr, "tolvc: the image %s would replace its input %s\n", image.c_str(), input.c_str());
        return 2;
      }
    }
  }
  // Every input is read whole before anything is written.
  for (const std::string& input : inputs) {
    std::vector<uint8_t> bytes;
    std::string why;
    // Each bounded by what it can be, and refused before it is read when it is larger.
    const uint64_t most = input == configPath ? kConfigFileSize : kMaxScriptFileBytes;
    if (!KitReadInputFile(input, &bytes, &why, false, most)) {
      std::fprintf(stderr, "tolvc: cannot read %s: %s\n", input.c_str(), why.c_str());
      return 1;
    }
  }
  for (const std::string& source : sources) {
    if (!ArchiveEntryNameDecodes(source)) {
      std::fprintf(stderr, "tolvc: %s: the file name is neither UTF-8 that Shift-JIS can spell nor Shift-JIS; "
                   "rename the file\n", SjisToUtf8(source).c_str());
      return 1;
    }
  }
  if (!configPath.empty()) {
    std::string why;
    if (!ReadConfigValues(configPath, &settings, &why)) {
      std::fprintf(stderr, "tolvc: cannot read %s: %s\n", configPath.c_str(), why.c_str());
      return 1;
    }
  }
  if (!defPath.empty()) {
    std::vector<std::string> lines;
    std::vector<SourceProblem> problems;
    if (!ReadSourceLines(defPath, settings, &lines, &problems)) {
      if (problems.empty()) std::fprintf(stderr, "tolvc: cannot read %s\n", defPath.c_str());
      for (const SourceProblem& p : problems)
        std::fprintf(stderr, "%s\n", CompileReportLine(defPath, p.line, p.column, kReportCompiler, p.message).c_str());
      return 1;
    }
    ReadGlobalMacros(lines, settings);
  }
  if (!settings.outputDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(settings.outputDir, ec);
  }

  // The name lists hold exactly the sources given, in order, under the names the engine
  // looks them up by (Shift-JIS).
  gCompileScriptNames.clear();
  gCompileScriptPaths.clear();
  for (const std::string& source : sources) {
    std::string name = ArchiveEntryName(source);
    for (const std::string& known : gCompileScriptNames) {
      if (known == name) {
        std::fprintf(stderr, "tolvc: two sources make the script %s\n", SjisToUtf8(name).c_str());
        return 2;
      }
    }
    AddCompileScript(name, source);
  }
  for (size_t k = 0; k < gCompileScriptNames.size(); ++k) {
    currentFile = gCompileScriptPaths[k];
    state.sourceLine = -1;
    if (CompileScriptFile(gCompileScriptNames[k], 2, settings, &state) != 0 && errors == 0) ++errors;
  }
  SetReportSink({});

  if (!archivePath.empty() && errors == 0) {
    std::string error;
    if (!WriteScriptArchive(archivePath, settings, ToolScriptKey(), &error)) {
      std::fprintf(stderr, "tolvc: %s: %s\n", archivePath.c_str(), error.c_str());
      return 1;
    }
  }
  if (!archivePath.empty() && errors != 0)
    std::fprintf(stderr, "tolvc: %s not written: the sources have errors\n", archivePath.c_str());
  return errors ? 1 : 0;
}
