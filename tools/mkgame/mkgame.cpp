// mkgame -- builds a playable game folder from a game's source tree.
//   mkgame SOURCE_DIR OUT_DIR
// SOURCE_DIR holds:
//   config.txt     the game configuration description (the fields of `mkconfig --fields`)
//   scripts/*.txt  script sources, UTF-8 or Shift-JIS; the script's name is the file name
//                  without its extension ("_start.txt" is `_start`)
//   defs/*.txt     definition texts (`_sprset`, `_bgset`, `_system`...), compiled the same way
//   pictures/*.png pictures, encoded into the picture volume under their file names
//   pictures/generate  a program run as `generate TEMP_DIR` that makes more pictures (*.png),
//                  and pictures the kit loads from files (*.BMP, such as PANIC.BMP), which are
//                  copied into OUT_DIR as they are
//   sounds/voice/*.ogg, sounds/se/*.ogg  voices and effects, packed into the sound archives
//                  tv_cv.tvx and tv_se.tvx; sounds/music/M*.wav (16-bit PCM) become streamed
//                  music entries of tv_bgm.tvx
//   sounds/generate  a program run as `generate TEMP_DIR` that makes more sounds, laid out in
//                  TEMP_DIR as under sounds/
//   movies/*.mpg   MPEG movies, packed into the movie archive tv_anim.tvx under their file names
//   movies/generate  a program run as `generate TEMP_DIR` that makes more movies (*.mpg)
// OUT_DIR receives _CONFIG.TVX, tv_scr.tvx, tv_gra.tvx and the sound archives. Compile errors, and
// names a script uses that the game lacks (names.cpp), are printed as FILE:LINE: message and make
// the exit status 1; nothing is packed then. Text that does not fit is warned of (fit.cpp).
// The game is built in a folder beside OUT_DIR and put in place only when all of it was built, so
// a failed build leaves the old game whole; the archives of an old game that this build did not
// make go, the player's files there (saves, the glyph cache) stay.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/ArchiveWriter.h"
#include "archive/DxaWriter.h"
#include "archive/Keys.h"
#include "archive/Picture.h"
#include "archive/PictureWriter.h"
#include "core/ConfigFile.h"
#include "core/Global.h"
#include "core/Report.h"
#include "core/Sjis.h"
#include "kit/FileWrite.h"
#include "kit/Mixer.h"
#include "fit.h"
#include "names.h"
#include "present/Wady.h"
#include "script/Compile.h"

namespace fs = std::filesystem;

namespace {

// The extension of a path, lower-case (".OGG" -> ".ogg").
std::string LowerExtension(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return ext;
}

// The regular files of the folder whose extension is `ext` in any case, in name order.
std::vector<fs::path> FilesWithExtension(const fs::path& dir, const std::string& ext) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file() && LowerExtension(e.path()) == ext) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// What each folder of a game source takes; anything else in it is named on standard error as
// skipped, so that a file an author meant to ship is never silently left out.
struct SourceFolder {
  const char* path;      // below SOURCE_DIR; "" is SOURCE_DIR itself
  const char* takes;     // accepted names: extensions (".png") and exact names ("generate", "voice/")
  const char* why;       // said of a skipped file
};
const SourceFolder kSourceFolders[] = {
    {"", "config.txt scripts/ defs/ pictures/ sounds/ movies/", "not part of a game source"},
    {"scripts", ".txt", "scripts are .txt sources"},
    {"defs", ".txt", "definition texts are .txt sources"},
    {"pictures", ".png generate", "pictures are .png files (or made by pictures/generate)"},
    {"sounds", "voice/ se/ music/ generate", "sounds go in voice/, se/ or music/"},
    {"sounds/voice", ".ogg", "voices are Ogg Vorbis .ogg files"},
    {"sounds/se", ".ogg", "effects are Ogg Vorbis .ogg files"},
    {"sounds/music", ".wav", "music is 16-bit PCM .wav files, named M01.wav, M02.wav ..."},
    {"movies", ".mpg generate", "movies are MPEG .mpg files"},
};

bool FolderTakes(const SourceFolder& folder, const fs::directory_entry& e) {
  std::error_code ec;
  std::string name = e.path().filename().string();
  if (e.is_directory(ec)) name += "/";
  std::string key = e.is_regular_file(ec) ? LowerExtension(e.path()) : std::string();
  std::string takes = std::string(" ") + folder.takes + " ";
  return takes.find(" " + name + " ") != std::string::npos ||
         (!key.empty() && takes.find(" " + key + " ") != std::string::npos);
}

void ReportSkippedFiles(const fs::path& source) {
  for (const SourceFolder& folder : kSourceFolders) {
    const fs::path dir = source / folder.path;
    std::error_code ec;
    std::vector<fs::path> skipped;
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (!FolderTakes(folder, e)) skipped.push_back(e.path());
    std::sort(skipped.begin(), skipped.end());
    for (const fs::path& p : skipped) std::fprintf(stderr, "mkgame: skipped %s: %s\n", p.c_str(), folder.why);
  }
}

// Warns of a file whose name no script can write: a blank or control byte ends or breaks a
// command's operand, and a name that is neither UTF-8 nor Shift-JIS is packed with "?" in it.
void WarnOfUnreachableName(const fs::path& file, const std::string& packedAs) {
  const std::string name = file.filename().string();
  const char* why = nullptr;
  if (!ArchiveEntryNameDecodes(file.string())) why = "the file name is not UTF-8 (nor Shift-JIS)";
  else if (std::any_of(name.begin(), name.end(), [](char c) { return uint8_t(c) <= ' ' || c == 0x7F; }))
    why = "a blank or control character in the file name";
  if (why)
    std::fprintf(stderr, "mkgame: warning: %s: packed as \"%s\", which no script can name: %s\n", file.c_str(),
                 SjisToUtf8(packedAs).c_str(), why);
}

// The archives mkgame makes; an old game's copy of one this build did not make goes.
const char* const kGameArchives[] = {"_CONFIG.TVX", "tv_scr.tvx", "tv_gra.tvx", "tv_cv.tvx",
                                     "tv_se.tvx",   "tv_bgm.tvx", "tv_anim.tvx"};

// [SECTION] Cleaning up after an interrupted build

// The folders this run made that Ctrl-C (or SIGTERM) must not leave behind: the stage beside OUT
// and a generator's temporary folder; and the generator running. Fixed buffers: the handler
// reads them, and allocates nothing.
constexpr int kMaxPath = 4096;
char sStagePath[kMaxPath];
char sAssetsPath[kMaxPath];
volatile pid_t sGenerator = 0;

// Removes a folder from the handler: fork and exec are safe there, where freeing memory is not.
void RemoveInHandler(const char* path) {
  if (path[0] == '\0') return;
  const pid_t child = fork();
  if (child == 0) {
    const char* argv[] = {"rm", "-rf", "--", path, nullptr};
    execv("/bin/rm", const_cast<char* const*>(argv));
    _exit(127);
  }
  if (child > 0) waitpid(child, nullptr, 0);
}

void OnInterrupt(int sig) {
  if (sGenerator > 0) {
    kill(sGenerator, SIGTERM);
    waitpid(sGenerator, nullptr, 0);
  }
  RemoveInHandler(sStagePath);
  RemoveInHandler(sAssetsPath);
  signal(sig, SIG_DFL);
  raise(sig);
}

void Remember(char* slot, const std::string& path) {
  if (path.size() >= kMaxPath) return;
  // Written whole before it counts: the handler sees the old text or the new, never half.
  slot[0] = '\0';
  std::memcpy(slot + 1, path.c_str() + 1, path.size());
  slot[0] = path.empty() ? '\0' : path[0];
}

void InstallInterruptCleanup() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// The pid in a name of ours after `prefix` ("mkgame-assets-123-Xy1z" -> 123); 0 when it has none.
pid_t PidAfter(const std::string& name, const std::string& prefix) {
  if (name.rfind(prefix, 0) != 0) return 0;
  size_t at = prefix.size(), end = at;
  while (end < name.size() && end - at < 9 && name[end] >= '0' && name[end] <= '9') ++end;
  if (end == at || (end < name.size() && name[end] != '-')) return 0;
  return static_cast<pid_t>(std::stol(name.substr(at, end - at)));
}

// Removes what an mkgame that is no longer running left in `dir`: folders named `prefix`, a pid
// and, for the temporary folders, "-" and more. A folder of a running mkgame stays.
void RemoveLeftovers(const fs::path& dir, const std::string& prefix) {
  std::error_code ec;
  std::vector<fs::path> dead;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const pid_t pid = PidAfter(e.path().filename().string(), prefix);
    if (pid > 0 && e.is_directory(ec) && kill(pid, 0) != 0 && errno == ESRCH) dead.push_back(e.path());
  }
  for (const fs::path& p : dead) fs::remove_all(p, ec);
}

// The folder the game is built in, beside OUT; removed unless the build was put in place.
struct Stage {
  fs::path dir;
  bool placed = false;
  ~Stage() {
    std::error_code ec;
    if (!placed && !dir.empty()) fs::remove_all(dir, ec);
    Remember(sStagePath, "");
  }
};

// Puts the built game in place: as OUT when there is none, else file by file over the old game,
// each file replaced whole; then the old game's archives this build did not make are removed.
bool PlaceGame(Stage& stage, const fs::path& out) {
  std::error_code ec;
  if (!fs::exists(out, ec)) {
    fs::rename(stage.dir, out, ec);
    if (ec) return false;
    stage.placed = true;
    return true;
  }
  std::vector<fs::path> built;
  for (const auto& e : fs::directory_iterator(stage.dir, ec)) built.push_back(e.path().filename());
  if (ec) return false;
  for (const fs::path& name : built) {
    fs::rename(stage.dir / name, out / name, ec);
    if (ec) return false;
  }
  for (const char* archive : kGameArchives) {
    if (std::find(built.begin(), built.end(), fs::path(archive)) == built.end()) fs::remove(out / archive, ec);
  }
  return true;
}

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes);

// The bytes of a source file; on failure a message and false.
bool ReadBytes(const fs::path& path, std::vector<uint8_t>* bytes) {
  std::string why;
  if (KitReadInputFile(path.string(), bytes, &why)) return true;
  std::fprintf(stderr, "mkgame: cannot read %s: %s\n", path.c_str(), why.c_str());
  return false;
}

// The temporary folder of the generators (TMPDIR, else /tmp).
fs::path TempRoot() {
  std::error_code ec;
  fs::path root = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : root;
}

// Runs one of the game's asset generators into a fresh temporary folder; empty on failure. The
// folder is named after this run's pid, so that a later run knows it for a leftover.
fs::path RunGenerator(const fs::path& generator) {
  std::string tmpl = (TempRoot() / ("mkgame-assets-" + std::to_string(getpid()) + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) return {};
  std::string program = generator.string(), folder = tmpl;
  Remember(sAssetsPath, folder);
  char* argv[] = {program.data(), folder.data(), nullptr};
  pid_t pid;
  int status = 0;
  bool ok = posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) == 0;
  if (ok) {
    sGenerator = pid;
    ok = waitpid(pid, &status, 0) >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    sGenerator = 0;
  }
  if (!ok) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    Remember(sAssetsPath, "");
    return {};
  }
  return folder;
}

// A generator's folder, removed when the build is done with it (or ends early).
struct MadeFolder {
  fs::path dir;
  void Remove() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
    dir.clear();
    Remember(sAssetsPath, "");
  }
  ~MadeFolder() { Remove(); }
};

// Runs `dir`/generate when the folder has one: *made is the folder it filled, empty when there is
// no generator. false (and a message) when the generator failed.
bool RunFolderGenerator(const fs::path& dir, fs::path* made) {
  made->clear();
  if (!fs::exists(dir / "generate")) return true;
  *made = RunGenerator(dir / "generate");
  if (!made->empty()) return true;
  std::fprintf(stderr, "mkgame: %s failed\n", (dir / "generate").c_str());
  return false;
}

// Packs every .ogg of the folders into a sound archive at `out` (nothing when there are none);
// the names scripts play them by go to *names.
bool PackSoundArchive(const std::vector<fs::path>& dirs, const fs::path& out, std::vector<std::string>* names,
                      std::string* error) {
  std::vector<DxaWriterFile> files;
  for (const fs::path& dir : dirs) {
    for (const fs::path& p : FilesWithExtension(dir, ".ogg")) {
      DxaWriterFile f{Utf8ToSjis(p.filename().string()), {}};
      names->push_back(f.path.substr(0, f.path.size() - 4));
      WarnOfUnreachableName(p, f.path);
      if (!ReadBytes(p, &f.data)) return false;
      // Opened as the player opens it: a voice or effect it cannot decode would be missing in play.
      if (std::string why; !KitOggVorbisPlays(f.data.data(), f.data.size(), &why)) {
        *error = p.string() + " " + why;
        return false;
      }
      files.push_back(std::move(f));
    }
  }
  if (files.empty()) return true;
  std::vector<uint8_t> image;
  if (!BuildDxaArchive(files, DxaWriteOptions{}, &image, error)) return false;
  return WriteFile(out, image) || (*error = "cannot write " + out.string(), false);
}

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  return KitReplaceFile(path.string(), {{bytes.data(), bytes.size()}});
}

void Usage(FILE* to) {
  std::fputs(
      "usage: mkgame SOURCE_DIR OUT_DIR\n"
      "Builds a game folder OUT_DIR from SOURCE_DIR: config.txt (the fields of mkconfig --fields),\n"
      "scripts/*.txt and defs/*.txt (script sources and definition texts; the file name is the\n"
      "script's name), pictures/*.png, sounds/voice/*.ogg, sounds/se/*.ogg, sounds/music/*.wav,\n"
      "movies/*.mpg, and the programs pictures/generate, sounds/generate and movies/generate that\n"
      "make more of them. Writes _CONFIG.TVX, tv_scr.tvx, tv_gra.tvx and, when there are sounds\n"
      "and movies, tv_cv.tvx, tv_se.tvx, tv_bgm.tvx and tv_anim.tvx. Errors are printed as\n"
      "FILE:LINE: message; nothing is packed then. The game is built beside OUT_DIR and put in\n"
      "place only once all of it was built; the archives of an old game that this build did not\n"
      "make go, the player's files (save/, _FONTSET.TVX) stay. Interrupted (Ctrl-C), it leaves\n"
      "the old game and removes what it made; a later run removes what an interrupted run of an\n"
      "older mkgame left (.OUT_DIR.mkgame-PID, $TMPDIR/mkgame-assets-PID-*).\n"
      "Extensions count in any case. Every other file of the source is left out and named on\n"
      "standard error with why. Music is named M01.wav, M02.wav ... (@MUSIC 1 plays M01; M1.wav\n"
      "and M001.wav are packed as M01 too); a\n"
      "stream shorter than four seconds plays once; at most 44100 Hz stereo or 88200 Hz mono. A\n"
      "source without scripts/_start.txt, and an OUT_DIR that is SOURCE_DIR, are refused; so is\n"
      "a voice or effect that does not decode as Ogg Vorbis (an MP3, WAV or Opus file), and a\n"
      "script that names a picture, voice, effect, music or movie the game lacks, or jumps to a\n"
      "script or label it lacks (FILE:LINE, with the nearest names it has). Warned of: an empty\n"
      "script, a game without the script stitle (the menus' return to the title jumps there), a\n"
      "file name with a blank, a control character or bytes not UTF-8, text that runs past the\n"
      "message window's rows and choices taller than the screen (FILE:LINE).\n"
      "Exit status: 0 built, 1 an error (nothing is packed), 2 bad usage.\n",
      to);
}

// [SECTION] The build, stage by stage

// What the stages of one build hand on to each other.
struct Build {
  fs::path source, out;                   // SOURCE_DIR and OUT_DIR as given
  fs::path built;                         // the stage folder the game is built in
  std::vector<uint8_t> configText;        // config.txt
  std::vector<fs::path> sources;          // scripts/*.txt, then defs/*.txt
  CompilerSettings settings;
  std::vector<ScriptVolumeEntry> scripts;
  std::vector<std::string> scriptPaths;   // parallel to scripts
  GameAssets assets;                      // what the scripts may name
  TextRoom room;                          // what the text may fill
  std::vector<ArchiveInput> pictures, music, movies;
  int errors = 0;                         // errors printed so far: nothing is packed
};

// The command line: -1 to go on with SOURCE_DIR and OUT_DIR, else the exit status.
int ReadCommandLine(int argc, char** argv, Build& b) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    }
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "mkgame: unknown option %s\n", a.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (argc != 3) {
    Usage(stderr);
    return 2;
  }
  b.source = argv[1];
  b.out = argv[2];
  return -1;
}

// The source: its folders, config.txt and the script sources. -1 to go on, else the exit status.
int ReadSource(Build& b) {
  const fs::path& source = b.source;
  const fs::path& out = b.out;
  std::error_code ec;
  // Nothing is made for a source that is not there, nor into the source itself.
  if (!fs::exists(source, ec)) {
    std::fprintf(stderr, "mkgame: %s: no such folder\n", source.c_str());
    return 1;
  }
  if (!fs::is_directory(source, ec)) {
    std::fprintf(stderr, "mkgame: %s: not a folder\n", source.c_str());
    return 1;
  }
  if (KitSameFile(source.string(), out.string())) {
    std::fprintf(stderr, "mkgame: %s would replace its source %s; give another folder\n", out.c_str(),
                 source.c_str());
    return 2;
  }
  if (fs::exists(out, ec) && !fs::is_directory(out, ec)) {
    std::fprintf(stderr, "mkgame: %s: not a folder\n", out.c_str());
    return 1;
  }
  {
    std::string why;
    if (!KitReadInputFile((source / "config.txt").string(), &b.configText, &why)) {
      std::fprintf(stderr, "mkgame: cannot read %s: %s\n", (source / "config.txt").c_str(), why.c_str());
      return 1;
    }
  }
  std::vector<fs::path>& sources = b.sources;
  sources = FilesWithExtension(source / "scripts", ".txt");
  for (const fs::path& p : FilesWithExtension(source / "defs", ".txt")) sources.push_back(p);
  if (std::none_of(sources.begin(), sources.end(), [](const fs::path& p) { return ArchiveEntryName(p.string()) == "_START"; })) {
    std::fprintf(stderr, "mkgame: %s has no scripts/_start.txt: a game starts at the script _start\n",
                 source.c_str());
    return 1;
  }
  for (const fs::path& p : sources) {
    if (!ArchiveEntryNameDecodes(p.string())) {
      std::fprintf(stderr, "mkgame: %s: the file name is neither UTF-8 that Shift-JIS can spell nor Shift-JIS\n",
                   SjisToUtf8(p.string()).c_str());
      return 1;
    }
  }
  ReportSkippedFiles(source);
  if (std::none_of(sources.begin(), sources.end(), [](const fs::path& p) { return ArchiveEntryName(p.string()) == "STITLE"; }))
    std::fprintf(stderr, "mkgame: warning: the game has no script stitle: the return to the title of the menus and "
                 "of the quit question jumps to stitle, and without it the story goes on over a black screen\n");
  for (const fs::path& p : sources) WarnOfUnreachableName(p, ArchiveEntryName(p.string()));
  return -1;
}

// The stage folder beside OUT (the same file system, so that it moves into place whole); what an
// interrupted run left goes, and this run's own folders go if it is interrupted.
bool MakeStage(Build& b, Stage& stage, fs::path* outPath) {
  std::error_code ec;
  *outPath = fs::absolute(b.out, ec);
  if (!outPath->has_filename()) *outPath = outPath->parent_path();
  fs::create_directories(outPath->parent_path(), ec);
  stage.dir = outPath->parent_path() / ("." + outPath->filename().string() + ".mkgame-" + std::to_string(getpid()));
  RemoveLeftovers(outPath->parent_path(), "." + outPath->filename().string() + ".mkgame-");
  RemoveLeftovers(TempRoot(), "mkgame-assets-");
  InstallInterruptCleanup();
  Remember(sStagePath, stage.dir.string());
  fs::remove_all(stage.dir, ec);
  if (!fs::create_directory(stage.dir, ec)) {
    std::fprintf(stderr, "mkgame: cannot make %s: %s\n", stage.dir.c_str(), ec.message().c_str());
    return false;
  }
  b.built = stage.dir;
  return true;
}

// Configuration: written first, since the compiler takes two of its values.
bool BuildConfiguration(Build& b) {
  b.settings.acceptUtf8 = true;
  std::vector<uint8_t> image;
  std::string error;
  if (!BuildConfigImage(std::string(b.configText.begin(), b.configText.end()), &image, &error)) {
    std::fprintf(stderr, "mkgame: %s: %s\n", (b.source / "config.txt").c_str(), error.c_str());
    return false;
  }
  if (!WriteFile(b.built / "_CONFIG.TVX", image)) {
    std::fprintf(stderr, "mkgame: cannot write %s\n", (b.out / "_CONFIG.TVX").c_str());
    return false;
  }
  ApplyConfigImage(image.data());
  b.settings.namePlateMode = gGameConfig[kC_CompilerOption];
  b.settings.implicitWaitMode = gGameConfig[kC_PageWaitMode];
  return true;
}

// Scripts and definition texts, compiled for one script volume.
void CompileScripts(Build& b) {
  std::string current;
  CompilerState state;
  SetReportSink([&](int kind, std::string_view text) {
    std::fprintf(stderr, "%s\n", CompileReportLine(current, state.sourceLine, state.sourceColumn, kind, text).c_str());
    if (kind != kReportCompilerWarning) ++b.errors;
  });
  for (const fs::path& p : b.sources) {
    current = p.string();
    std::vector<std::string> lines;
    std::vector<SourceProblem> problems;
    if (!ReadSourceLines(p.string(), b.settings, &lines, &problems)) {
      if (problems.empty()) std::fprintf(stderr, "mkgame: %s: cannot read\n", current.c_str());
      for (const SourceProblem& problem : problems)
        std::fprintf(stderr, "%s\n",
                     CompileReportLine(current, problem.line, problem.column, kReportCompiler, problem.message).c_str());
      ++b.errors;
      continue;
    }
    state = CompilerState{};
    int32_t count = CompileSourceLines(state, lines, b.settings);
    b.scripts.push_back({ArchiveEntryName(p.string()), BuildCompiledImage(state, static_cast<uint16_t>(count))});
    b.scriptPaths.push_back(current);
  }
  SetReportSink(nullptr);
}

// Jumps across the scripts: each names a script of the game, and a label that script has.
void CheckJumps(Build& b) {
  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> images;
  for (const ScriptVolumeEntry& s : b.scripts) names.push_back(s.name), images.push_back(s.image);
  for (const JumpProblem& j : CheckJumpTargets(names, images)) {
    std::fprintf(stderr, "%s:%d: %s\n", b.scriptPaths[j.script].c_str(), j.line + 1, SjisToUtf8(j.message).c_str());
    ++b.errors;
  }
}

// The room the configured message window and screen give the text.
TextRoom ConfiguredTextRoom() {
  TextRoom room;
  auto& c = gGameConfig;
  const bool derive = c[kC_DeriveCells] != 0;
  room.columns = derive && c[kC_Pitch] != 0 ? c[kC_TextArea] / c[kC_Pitch] - 1 : c[kC_Cells];
  room.rows = derive && c[kC_Pitch + 1] != 0 ? (c[kC_TextArea + 1] - 10) / c[kC_Pitch + 1] : c[kC_Cells + 1];
  room.columns1 = derive && c[kC_Pitch1] != 0 ? c[kC_TextArea1] / c[kC_Pitch1] - 1 : c[kC_Cells1];
  room.rows1 = derive && c[kC_Pitch1 + 1] != 0 ? (c[kC_TextArea1 + 1] - 10) / c[kC_Pitch1 + 1] : c[kC_Cells1 + 1];
  room.screenHeight = gGameHeight;
  if (c[kC_ChoiceSpacing] != 0) room.choiceSpacing = c[kC_ChoiceSpacing];
  return room;
}

// Pictures: encoded for the picture volume; the loose ones the generator makes are copied.
bool BuildPictures(Build& b) {
  std::error_code ec;
  b.room = ConfiguredTextRoom();
  std::vector<fs::path> pngs = FilesWithExtension(b.source / "pictures", ".png");
  MadeFolder madePictures;
  if (!RunFolderGenerator(b.source / "pictures", &madePictures.dir)) return false;
  for (const fs::path& p : FilesWithExtension(madePictures.dir, ".png")) pngs.push_back(p);
  for (const fs::path& p : FilesWithExtension(madePictures.dir, ".bmp")) {
    b.assets.pictures.push_back(ArchiveEntryName(p.string()));
    if (!fs::copy_file(p, b.built / p.filename(), fs::copy_options::overwrite_existing, ec)) {
      std::fprintf(stderr, "mkgame: cannot write %s\n", (b.out / p.filename()).c_str());
      ++b.errors;
    }
  }
  for (const fs::path& p : pngs) {
    DecodedPicture picture;
    std::string error;
    if (!ReadPngPicture(p.string(), &picture, &error)) {
      std::fprintf(stderr, "mkgame: %s: %s\n", p.c_str(), error.c_str());
      ++b.errors;
      continue;
    }
    WarnOfUnreachableName(p, ArchiveEntryName(p.string()));
    if (ArchiveEntryName(p.string()) == "SYS_SEL") b.room.choiceFrameHeight = picture.height;
    b.pictures.push_back({ArchiveEntryName(p.string()),
                          EncodeArchiveImage(picture.bgra.data(), picture.width, picture.height,
                                             kPictureRunLength | kPictureDelta)});
  }
  madePictures.Remove();
  return true;
}

// Sounds: the game's own files, and those its generator makes at build time, packed into the
// voice and effect archives and the music volume.
bool PackSounds(Build& b) {
  std::string error;
  std::vector<fs::path> soundDirs = {b.source / "sounds"};
  MadeFolder madeSounds;
  if (!RunFolderGenerator(b.source / "sounds", &madeSounds.dir)) return false;
  if (!madeSounds.dir.empty()) soundDirs.push_back(madeSounds.dir);
  std::map<std::string, std::string> musicFiles;  // entry name -> the file packed under it
  std::vector<fs::path> voices, effects;
  for (const fs::path& dir : soundDirs) {
    voices.push_back(dir / "voice");
    effects.push_back(dir / "se");
    for (const fs::path& p : FilesWithExtension(dir / "music", ".wav")) {
      std::vector<uint8_t> wav;
      if (!ReadBytes(p, &wav)) {
        ++b.errors;
        continue;
      }
      // The same encoding and checks as wadyenc: music the player cannot play is refused.
      std::vector<uint8_t> stream = EncodeWavAsWady(wav, -1, 0, 0, &error);
      if (stream.empty()) {
        std::fprintf(stderr, "mkgame: %s: %s\n", p.c_str(), error.c_str());
        error.clear();
        ++b.errors;
        continue;
      }
      // Packed under the name the player looks for: M1.wav and M001.wav are @MUSIC 1's M01.
      std::string name = ArchiveEntryName(p.string());
      if (std::string played = MusicEntryNameFor(name); !played.empty()) {
        name = played;
      } else {
        std::fprintf(stderr, "mkgame: warning: music %s is not named M and a number from 1 (M01.wav); @MUSIC "
                     "cannot play it\n", p.c_str());
      }
      if (auto same = musicFiles.find(name); same != musicFiles.end()) {
        std::fprintf(stderr, "mkgame: %s: played as %s, as %s is; keep one of them\n", p.c_str(),
                     SjisToUtf8(name).c_str(), same->second.c_str());
        ++b.errors;
        continue;
      }
      musicFiles[name] = p.string();
      b.music.push_back({name, std::move(stream)});
    }
  }
  bool ok = b.errors == 0 && PackSoundArchive(voices, b.built / "tv_cv.tvx", &b.assets.voices, &error) &&
            PackSoundArchive(effects, b.built / "tv_se.tvx", &b.assets.effects, &error) &&
            (b.music.empty() || WriteArchive((b.built / "tv_bgm.tvx").string(), ArchiveFamily::Bgm, b.music,
                                             kDefaultScriptKey, &error));
  madeSounds.Remove();
  if (!ok) {
    if (!error.empty()) std::fprintf(stderr, "mkgame: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Movies: read for the movie archive.
bool ReadMovies(Build& b) {
  std::vector<fs::path> mpgs = FilesWithExtension(b.source / "movies", ".mpg");
  MadeFolder madeMovies;
  if (!RunFolderGenerator(b.source / "movies", &madeMovies.dir)) return false;
  for (const fs::path& p : FilesWithExtension(madeMovies.dir, ".mpg")) mpgs.push_back(p);
  for (const fs::path& p : mpgs) {
    b.movies.push_back({ArchiveEntryName(p.string()), {}});
    if (!ReadBytes(p, &b.movies.back().data)) return false;
  }
  madeMovies.Remove();
  return true;
}

// Every name a script plays or shows is one the game holds; text past the window and choices
// past the screen still play, but not as written, and are warned of.
bool CheckNamesAndFits(Build& b) {
  for (const ArchiveInput& p : b.pictures) b.assets.pictures.push_back(p.name);
  for (const ArchiveInput& m : b.music) b.assets.music.push_back(m.name);
  for (const ArchiveInput& m : b.movies) b.assets.movies.push_back(m.name);
  std::vector<std::vector<uint8_t>> images;
  for (const ScriptVolumeEntry& s : b.scripts) images.push_back(s.image);
  for (const AssetProblem& a : CheckAssetNames(images, b.assets)) {
    std::fprintf(stderr, "%s:%d: %s\n", b.scriptPaths[a.script].c_str(), a.line + 1, SjisToUtf8(a.message).c_str());
    ++b.errors;
  }
  if (b.errors > 0) return false;
  for (const FitProblem& f : CheckTextFits(images, b.room))
    std::fprintf(stderr, "%s:%d: warning: %s\n", b.scriptPaths[f.script].c_str(), f.line + 1,
                 SjisToUtf8(f.message).c_str());
  return true;
}

// The movie archive, the script volume and the picture volume.
bool WriteVolumes(const Build& b) {
  std::string error;
  if (!b.movies.empty() &&
      !WriteArchive((b.built / "tv_anim.tvx").string(), ArchiveFamily::Movie, b.movies, kDefaultScriptKey, &error)) {
    std::fprintf(stderr, "mkgame: %s\n", error.c_str());
    return false;
  }
  if (!WriteScriptVolume((b.built / "tv_scr.tvx").string(), b.scripts, kDefaultScriptKey, &error) ||
      !WriteArchive((b.built / "tv_gra.tvx").string(), ArchiveFamily::Picture, b.pictures, kDefaultScriptKey, &error)) {
    std::fprintf(stderr, "mkgame: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Build b;
  if (int status = ReadCommandLine(argc, argv, b); status >= 0) return status;
  if (int status = ReadSource(b); status >= 0) return status;
  Stage stage;  // removed at every return below, unless the game was put in place
  fs::path outPath;
  if (!MakeStage(b, stage, &outPath)) return 1;
  if (!BuildConfiguration(b)) return 1;
  CompileScripts(b);
  CheckJumps(b);
  if (!BuildPictures(b) || b.errors > 0) return 1;
  if (!PackSounds(b) || !ReadMovies(b) || !CheckNamesAndFits(b) || !WriteVolumes(b)) return 1;
  if (!PlaceGame(stage, outPath)) {
    std::fprintf(stderr, "mkgame: cannot put the game in place in %s\n", b.out.c_str());
    return 1;
  }
  std::printf("mkgame: %s: %zu scripts, %zu pictures\n", b.out.c_str(), b.scripts.size(), b.pictures.size());
  return 0;
}
